// The live session's databases keep their locks whatever the user does with
// files: the file dialogs that list Databases/, Load Session of a file that is
// not a session, Replay > Load File of the database itself, Copy Database and
// Package and Send. Another process then reads every open database again and
// again while the feed writes, and the program goes on.

#include "RaceFixture.h"

#include "support/ProcLocks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QTimer>

namespace {

// A user at the next file dialog: goes to `folder`, waits until the dialog
// lists every file there with its type (it has asked for each one's type and
// icon), and cancels. Acts on a timer of its own, inside the dialog's loop.
class TDialogCancel : public QObject {
public:
    explicit TDialogCancel(QString folder) : m_folder(std::move(folder))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(20);
        m_since.start();
    }
    QString Title;
    bool Listed = false;
    QStringList Missing; // what the dialog had not listed when the hang guard cancelled it

private:
    void look()
    {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        }
        if (!dialog)
            return;
        Title = dialog->windowTitle();
        if (dialog != m_dialog) {
            m_dialog = dialog;
            dialog->setNameFilter(QStringLiteral("All Files (*)"));
            dialog->setDirectory(m_folder);
        }
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!model)
            return;
        Missing.clear();
        for (const QString& name : QDir(m_folder).entryList(QDir::Files)) {
            const QModelIndex at = model->index(QDir(m_folder).filePath(name));
            if (!at.isValid() || model->type(at).isEmpty())
                Missing << name;
        }
        if (!Missing.isEmpty() && m_since.elapsed() < lvtest::kWaitLimitMs)
            return;
        Listed = Missing.isEmpty();
        m_timer.stop();
        dialog->reject();
    }

    QString m_folder;
    QFileDialog* m_dialog = nullptr;
    QTimer m_timer;
    QElapsedTimer m_since;
};

// Opens each database named after the seconds read-only, counts the rows of
// all its tables, again every quarter second for that long; then prints
// "first last integrity" per file.
const char* const kReader = R"(
import sqlite3, sys, time, urllib.parse
seconds = float(sys.argv[1]); files = sys.argv[2:]
def connect(f):
    return sqlite3.connect('file:' + urllib.parse.quote(f) + '?mode=ro', uri=True, timeout=30)
first = {}; last = {}
end = time.time() + seconds
while time.time() < end:
    for f in files:
        c = connect(f)
        n = 0
        for (t,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'table'").fetchall():
            n += c.execute('SELECT count(*) FROM "%s"' % t.replace('"', '""')).fetchone()[0]
        c.close()
        first.setdefault(f, n); last[f] = n
    time.sleep(0.25)
for f in files:
    c = connect(f)
    print(first[f], last[f], c.execute('PRAGMA integrity_check').fetchone()[0])
    c.close()
)";

class DatabaseLocks : public RaceTest {
protected:
    QStringList HeldDatabases() const
    {
        QStringList files;
        for (const lv::Database* db : {dbSession, dbWeather}) {
            if (db && db->isOpen() && !db->isInMemory())
                files << db->fileName();
        }
        return files;
    }
    // The databases whose "-shm" the program no longer holds a lock on.
    QStringList Unlocked() const
    {
        QStringList out;
        for (const QString& f : HeldDatabases()) {
            if (!lvtest::HoldsPosixLock(f + QStringLiteral("-shm")))
                out << f;
        }
        return out;
    }
};

TEST_F(DatabaseLocks, FilesDialogsCopiesAndPackagesLeaveTheLiveDatabasesLocked)
{
    ServeRace(16, 10.0, 1.0);
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(WaitFor([&] { return dbSession && dbSession->isOpen() && CarRows(w) == 16; }));
    const QStringList held = HeldDatabases();
    ASSERT_EQ(held.size(), 2) << held.join(u' ').toStdString();
    const QString databases = QFileInfo(held.front()).absolutePath();
    ASSERT_TRUE(Unlocked().isEmpty());

    // Each dialog that can show Databases/, opened through its menu item and cancelled there.
    for (const char* item : {"mnuSaveStream", "mnuLoadStream", "mnuCopyDatabase", "mnuLoadFile", "mnuSaveTelemetry",
                             "mnuLoadTelemetry", "mnuSaveEntryList"}) {
        TDialogCancel user(databases);
        w->menus().item(QString::fromLatin1(item))->trigger();
        EXPECT_TRUE(user.Listed) << item << " " << user.Title.toStdString() << " did not list "
                                 << user.Missing.join(u' ').toStdString();
        EXPECT_EQ(Unlocked(), QStringList()) << "after the dialog of " << item;
    }

    // The commands that open files, answered as a user would.
    w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) { return held.front(); };
    w->menus().item(QStringLiteral("mnuLoadStream"))->trigger();
    w->menus().item(QStringLiteral("mnuLoadFile"))->trigger();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring"))) << "the live feed goes on";
    const QString copy = QDir(databases).filePath(QStringLiteral("copy.abs"));
    w->Dialogs.SaveFile = [&](const QString&, const QString&, const QString&) { return copy; };
    w->menus().item(QStringLiteral("mnuCopyDatabase"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(copy));
    w->menus().item(QStringLiteral("mnuPackageFiles"))->trigger();
    EXPECT_TRUE(Questions.contains(QStringLiteral("Include Log files?")));
    ASSERT_EQ(Unlocked(), QStringList());

    // Another program reads every open database for half a minute while the feed writes.
    QProcess reader;
    reader.start(QStringLiteral("python3"), QStringList {QStringLiteral("-c"), QString::fromLatin1(kReader),
                                                         QStringLiteral("30")} + held);
    ASSERT_TRUE(reader.waitForStarted());
    QStringList lost;
    ASSERT_TRUE(WaitFor([&] {
        lost << Unlocked();
        return reader.state() == QProcess::NotRunning;
    }, 120000));
    EXPECT_EQ(lost, QStringList());
    const QString err = QString::fromLocal8Bit(reader.readAllStandardError());
    ASSERT_EQ(reader.exitCode(), 0) << err.toStdString();
    const QStringList lines = QString::fromLatin1(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), held.size()) << err.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(u' ');
        ASSERT_EQ(f.size(), 3) << lines.at(i).toStdString();
        EXPECT_EQ(f.at(2), QStringLiteral("ok")) << held.at(i).toStdString();
        if (i == 0)
            EXPECT_GT(f.at(1).toLongLong(), f.at(0).toLongLong()) << "the session's rows grow while read";
    }
    EXPECT_TRUE(w->InputThread->isRunning());
}

} // namespace

namespace {

// The "-wal" and "-shm" files in `folder`.
QStringList LogFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*-wal"), QStringLiteral("*-shm")}, QDir::Files);
}

// A closed database has no connection left in the program: SQLite removes
// its log files when the last one closes. File > New Database keeps the old
// file under a dated name, and File > Exit closes them all.
TEST_F(DatabaseLocks, ClosedDatabasesKeepNoLogFiles)
{
    ServeRace(8, 10.0);
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(WaitFor([&] { return dbSession && dbSession->isOpen() && CarRows(w) == 8; }));
    const QString databases = QFileInfo(dbSession->fileName()).absolutePath();
    const QString first = dbSession->fileName();
    w->menus().item(QStringLiteral("mnuNewDatabase"))->trigger();
    ASSERT_TRUE(dbSession->isOpen());
    QStringList kept = QDir(databases).entryList({QStringLiteral("*_20*.abs")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << QDir(databases).entryList().join(u' ').toStdString();
    EXPECT_FALSE(lv::isOpenDatabaseFile(QDir(databases).filePath(kept.front())));
    const QStringList open {QFileInfo(first).fileName(), QFileInfo(dbWeather->fileName()).fileName()};
    for (const QString& name : LogFilesIn(databases))
        EXPECT_TRUE(open.contains(name.chopped(4))) << name.toStdString() << " beside a closed database";
    w->menus().item(QStringLiteral("mnuExit"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }));
    CloseWindow();
    EXPECT_EQ(LogFilesIn(databases), QStringList()) << "after File > Exit";
}

} // namespace
