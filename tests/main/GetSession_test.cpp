// Two copies of the program's main window in two processes: copy A follows a
// generated race and serves it on its relay; copy B, started once the race
// is over with another session's layout, asks A for the session with File >
// Get Session and shows the same results grid at once, columns and cells.

#include "MainFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/GetSessionClient.h"
#include "feed/RelayServer.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "main/Program.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

using namespace lv::feedsim;

constexpr int kCars = 12;

// Typed layout templates of two column sets in the folder: the race's and practice's.
void WriteTypedTemplates(const QString& folder)
{
    const auto write = [&](const char* suffix, std::initializer_list<const char*> titles) {
        lv::IniFile ini(folder + QStringLiteral("lapvane") + QLatin1String(suffix));
        int i = 0;
        for (const char* title : titles) {
            ini.writeString(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_") + QString::number(i), QLatin1String(title));
            ini.writeInteger(QStringLiteral("SessionResults"), QStringLiteral("ColumnWidth_") + QString::number(i), 60);
            ++i;
        }
        return ini.updateFile();
    };
    for (const char* kind : {"Oval", "Road"}) {
        ASSERT_TRUE(write(QByteArray("_Race").append(kind).append(".ini").constData(),
                          {"P", "Nr", "Name", "Laps", "LastTime", "Gap", "BestTime"}));
        ASSERT_TRUE(write(QByteArray("_Practice").append(kind).append(".ini").constData(), {"Nr", "BestTime", "Name", "Laps", "P"}));
    }
}

// Copy A, run by the test below in a process of its own: it follows the
// race, writes its grid to "grid.txt" in its folder, prints its relay port and
// runs until a termination signal closes it.
class GetSessionCopyA : public MainTest {};

TEST_F(GetSessionCopyA, DISABLED_FollowsTheRaceAndRelaysIt)
{
    const QString folder = qEnvironmentVariable("LV_COPY_A_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by GetSession.ClientGridEqualsServerGrid";
    Folder = folder + QLatin1Char('/');
    FeedServer server;
    GeneratorOptions options;
    options.cars = kCars;
    options.sections = 4;
    options.durationHours = 0.3;
    options.seed = 21;
    server.setGenerator(options, 0);
    ASSERT_TRUE(server.start());
    {
        lv::IniFile ini = FeedIni(server.port());
        ini.writeString(QStringLiteral("RelayServer"), QStringLiteral("Port"), QStringLiteral("0"));
        ASSERT_TRUE(ini.updateFile());
    }
    WriteTypedTemplates(Folder);
    TfrmMain* w = MakeWindow();
    const FeedArrival arrival(w);
    w->menus().setChecked(QStringLiteral("mnuRelayServer"), true);
    ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuAutoTemplate")));
    CloseOnTerminationSignals(qApp);
    w->show();
    ASSERT_TRUE(w->RelayServer && w->RelayServer->IsListening());
    // The whole race received and decoded, then shown.
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(server); })) << arrival.Progress(server);
    w->triggerUpdateDisplays();
    ASSERT_EQ(CarRows(w), kCars);
    QFile grid(Folder + QStringLiteral("grid.txt"));
    ASSERT_TRUE(grid.open(QIODevice::WriteOnly));
    grid.write(ResultsGridText(w).join(QLatin1Char('\n')).toUtf8());
    grid.close();
    std::printf("RELAY %u\n", unsigned(w->RelayServer->ServerPort()));
    std::fflush(stdout);
    EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }, 120000));
}

using GetSession = MainTest;

TEST_F(GetSession, ClientGridEqualsServerGrid)
{
    QTemporaryDir folderA;
    ASSERT_TRUE(folderA.isValid());
    QProcess copyA;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LV_COPY_A_FOLDER"), folderA.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copyA.setProcessEnvironment(env);
    // An earlier test may leave the current folder in a temporary folder that is gone.
    copyA.setWorkingDirectory(folderA.path());
    copyA.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GetSessionCopyA.DISABLED_FollowsTheRaceAndRelaysIt"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(copyA.waitForStarted(5000));
    QByteArray out;
    quint16 port = 0;
    ASSERT_TRUE(WaitFor([&] {
        out += copyA.readAllStandardOutput();
        const qsizetype at = out.indexOf("RELAY ");
        if (at >= 0 && out.indexOf('\n', at) > at)
            port = quint16(out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed().toUInt());
        return port != 0 || copyA.state() == QProcess::NotRunning;
    }, 90000)) << out.toStdString();
    ASSERT_NE(port, 0) << out.toStdString() << copyA.readAllStandardError().toStdString();
    QFile gridA(folderA.path() + QStringLiteral("/grid.txt"));
    ASSERT_TRUE(gridA.open(QIODevice::ReadOnly));
    const QStringList expected = QString::fromUtf8(gridA.readAll()).split(QLatin1Char('\n'));
    ASSERT_GT(expected.size(), kCars);

    // Copy B, in a folder of its own, started after the race with the practice layout of an earlier session.
    WriteTypedTemplates(Folder);
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    EXPECT_EQ(CarRows(w), 0);
    w->menus().item(QStringLiteral("mnuPracticeRoad"))->trigger();
    ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuAutoTemplate")));
    ASSERT_EQ(ResultsGridText(w).front(), QStringLiteral("Nr\tBestTime\tName\tLaps\tP"));
    ASSERT_EQ(expected.front(), QStringLiteral("P\tNr\tName\tLaps\tLapTime\tGap\tBestTime"));
    QStringList answers {QStringLiteral("127.0.0.1"), QString::number(port)};
    w->Dialogs.InputText = [&](const QString&, const QString&, const QString& text) -> std::optional<QString> {
        return answers.isEmpty() ? text : answers.takeFirst();
    };
    w->menus().item(QStringLiteral("mnuGetSession"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->GetSession->Busy(); }));
    ASSERT_EQ(w->GetSession->LastOutcome(), TGetSessionClient::Outcome::Processed)
        << w->GetSession->LastError().toStdString();
    // At once: no feed line has come since, and no refresh was waited for.
    EXPECT_EQ(ResultsGridText(w), expected);
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("(R1."))) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuRaceRoad")) || w->menus().checked(QStringLiteral("mnuRaceOval")));

    ::kill(pid_t(copyA.processId()), SIGTERM);
    EXPECT_TRUE(copyA.waitForFinished(20000));
    EXPECT_EQ(copyA.exitCode(), 0) << copyA.readAllStandardOutput().toStdString();
}

} // namespace
