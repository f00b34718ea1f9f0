// A Log Path or Database Path that cannot be written: the logs and the session
// database go to the program's own "Logfiles" and "Databases" folders, where
// Load Session and the replay look, and the user is told once, at the start
// and at Apply in File > Configuration.

#include "app/WholeProgram.h"

#include "feedsim/FeedServer.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "setup/SetupWindow.h"
#include "shell/ProgramOptions.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {

using DataFolders = WholeProgram;

TEST_F(DataFolders, UnwritableFoldersGiveWayToTheProgramsOwnAndAreToldOnce)
{
    // A folder below a plain file can never be made, even by root.
    QFile blocker(Folder + QStringLiteral("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    lv::feedsim::GeneratorOptions options;
    options.cars = 4;
    options.sections = 3;
    options.durationHours = 0.02;
    options.seed = 3;
    lv::feedsim::FeedServer server;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    lv::IniFile ini = FeedIni(server.port());
    ini.writeString(QStringLiteral("Log"), QStringLiteral("Path"), Folder + QStringLiteral("blocker/logs"));
    ini.writeString(QStringLiteral("Database"), QStringLiteral("Path"), Folder + QStringLiteral("blocker/db"));
    ASSERT_TRUE(ini.updateFile());

    TfrmMain* w = Start({QStringLiteral("lapvane")});
    const QString logs = Folder + QStringLiteral("Logfiles/");
    const QString databases = Folder + QStringLiteral("Databases/");
    EXPECT_EQ(LogPath.toStdString(), logs.toStdString());
    EXPECT_EQ(DatabasePath.toStdString(), databases.toStdString());
    ASSERT_TRUE(dbSession);
    EXPECT_EQ(QFileInfo(dbSession->fileName()).absolutePath() + QLatin1Char('/'), databases);
    const QStringList told = {
        QStringLiteral("Log Path \"") + Folder + QStringLiteral("blocker/logs/\" cannot be written. The logs go to \"") + logs
            + QStringLiteral("\"."),
        QStringLiteral("Database Path \"") + Folder
            + QStringLiteral("blocker/db/\" cannot be written. The session database goes to \"") + databases
            + QStringLiteral("\".")};
    EXPECT_EQ(Messages, told);

    // The race's log and rows land there, and nothing more is said.
    FeedArrival arrival(w);
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(server); })) << arrival.Progress(server);
    EXPECT_FALSE(QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
    // Counted through the program's own connection: a second one of this
    // process would drop its locks on the file when closed.
    ASSERT_TRUE(WaitFor([] {
        CommitSessionDatabase();
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT COUNT(*) FROM Competitors"));
        return st.step() == lv::Statement::Row && st.int64Value(0) > 0;
    }));
    for (const char* other : {"logfiles", "databases"})
        EXPECT_FALSE(QFileInfo::exists(Folder + QString::fromLatin1(other))) << other;
    EXPECT_EQ(Messages, told);

    // File > Configuration: an unwritable Log Path at Apply is said once and
    // gives way; a Database Path that can be written is taken.
    w->menus().item(QStringLiteral("mnuConfiguration"))->trigger();
    ASSERT_TRUE(frmSetup);
    EXPECT_EQ(frmSetup->edtLogPath->text(), logs);
    Messages.clear();
    frmSetup->edtLogPath->setText(Folder + QStringLiteral("blocker/other"));
    frmSetup->edtDatabasePath->setText(Folder + QStringLiteral("kept"));
    frmSetup->btnApply->click();
    EXPECT_EQ(Messages, QStringList {QStringLiteral("Log Path \"") + Folder
                                     + QStringLiteral("blocker/other/\" cannot be written. The logs go to \"") + logs
                                     + QStringLiteral("\".")});
    EXPECT_EQ(frmSetup->edtLogPath->text(), logs);
    EXPECT_EQ(LogFolder, logs);
    EXPECT_EQ(DatabaseFolder, Folder + QStringLiteral("kept/"));
}

} // namespace
