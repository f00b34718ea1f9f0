// Two copies of the program started from one folder, both with
// /MultiInstance=1, during a live race: the second takes a database of its own
// and leaves the first copy's open file, and the previous run's kept one,
// where they are. Real processes (the scripted program) fed by the simulator
// on 127.0.0.1, both ended by File > Exit.

#include "main/ProgramProcess.h"

#include "feedsim/FeedServer.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace {

using namespace lv::feedsim;

using TableCounts = std::map<QString, qint64>;

// Rows of each session table in the file, read by a connection of this process.
TableCounts CountRows(const QString& file)
{
    TableCounts counts;
    lv::Database db;
    lv::Database::OpenOptions readOnly;
    readOnly.readOnly = true;
    if (!db.open(file, readOnly))
        return counts;
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        lv::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(schema.def.name));
        if (st.isValid() && st.step() == lv::Statement::Row)
            counts[schema.def.name] = st.int64Value(0);
    }
    return counts;
}

QString IntegrityCheck(const QString& file)
{
    lv::Database db;
    if (!db.open(file))
        return QStringLiteral("cannot open: ") + db.lastError();
    lv::Statement q = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (q.step() == lv::Statement::Row)
        lines << q.textValue(0);
    return lines.join(QLatin1Char('\n'));
}

class SecondCopy : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        // The scripted program, under the program's name, so that its files are the program's.
        const QString driver = QStringLiteral(LAPVANE_BINARY_DIR "/tests/app/lapvane_driven");
        ASSERT_TRUE(QFileInfo::exists(driver)) << driver.toStdString();
        QFile::remove(Exe);
        ASSERT_TRUE(QFile::copy(driver, Exe));
    }

    QProcess* StartDriven(const QString& script, const QStringList& args)
    {
        Env.insert(QStringLiteral("LAPVANE_DRIVE"), script);
        return Start(args);
    }

    QString Databases() const { return m_dir.path() + QStringLiteral("/Databases/"); }

    // The database files (and their logs) the process has open, by the names they have now.
    static QStringList OpenDatabaseFiles(QProcess* p)
    {
        QStringList open;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p->processId());
        for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            const QString target = fd.symLinkTarget();
            if (target.contains(QLatin1String(".abs")))
                open << QFileInfo(target).fileName();
        }
        open.sort();
        open.removeDuplicates();
        return open;
    }

    // Waits with the event loop running: the feed server lives in this process.
    static bool Finished(QProcess* p)
    {
        return WaitFor([p] { return p->state() == QProcess::NotRunning; }, 3 * lvtest::kWaitLimitMs);
    }

    static bool Ready(QProcess* p, QByteArray& output)
    {
        return WaitFor([&] {
            output += p->readAll();
            return output.contains("\nREADY\n") || p->state() == QProcess::NotRunning;
        }) && output.contains("\nREADY\n");
    }
};

TEST_F(SecondCopy, WithMultiInstanceLeavesTheFirstCopysFilesAlone)
{
    GeneratorOptions options;
    options.cars = 4;
    options.sections = 3;
    options.durationHours = 0.05;
    options.seed = 5;

    // The previous run: one copy alone, to File > Exit.
    FeedServer before;
    before.setGenerator(options, 0);
    ASSERT_TRUE(before.start());
    PointAtServer(m_dir.path(), before.port());
    QProcess* previous = StartDriven(QStringLiteral("cars=4;then=exit"), {});
    ASSERT_TRUE(Finished(previous)) << previous->readAll().toStdString();
    ASSERT_EQ(previous->exitCode(), 0) << previous->readAll().toStdString();
    const TableCounts previousRows = CountRows(Databases() + QStringLiteral("lapvane.abs"));
    ASSERT_GT(previousRows.at(QStringLiteral("Competitors")), 0);

    // The race both copies follow, long enough that both write while the other runs.
    FeedServer race;
    race.setGenerator(options, 6);
    ASSERT_TRUE(race.start());
    PointAtServer(m_dir.path(), race.port());
    QByteArray firstOut;
    QByteArray secondOut;
    QProcess* first = StartDriven(QStringLiteral("cars=4;await=1;then=exit"), {QStringLiteral("/MultiInstance=1")});
    ASSERT_TRUE(Ready(first, firstOut)) << firstOut.toStdString();
    const QStringList firstOpen = OpenDatabaseFiles(first);
    ASSERT_TRUE(firstOpen.contains(QStringLiteral("lapvane.abs"))) << firstOpen.join(u' ').toStdString();
    const QStringList filesBefore = QDir(Databases()).entryList({QStringLiteral("*.abs")}, QDir::Files);

    QProcess* second = StartDriven(QStringLiteral("cars=4;await=1;then=exit"), {QStringLiteral("/MultiInstance=1")});
    ASSERT_TRUE(Ready(second, secondOut)) << secondOut.toStdString();
    // A file renamed under the first copy shows under its new name.
    const QStringList firstStillOpen = OpenDatabaseFiles(first);
    EXPECT_TRUE(firstStillOpen.contains(QStringLiteral("lapvane.abs"))) << firstStillOpen.join(u' ').toStdString();
    for (const QString& name : firstStillOpen)
        EXPECT_TRUE(firstOpen.contains(name)) << name.toStdString() << " was " << firstOpen.join(u' ').toStdString();
    const QStringList secondOpen = OpenDatabaseFiles(second);
    const QStringList secondOwn = secondOpen.filter(QRegularExpression(QStringLiteral("^lapvane_\\d{4}-\\d\\d-\\d\\d_\\d{6}.*\\.abs$")));
    EXPECT_EQ(secondOwn.size(), 1) << secondOpen.join(u' ').toStdString();
    EXPECT_FALSE(secondOpen.contains(QStringLiteral("lapvane.abs"))) << secondOpen.join(u' ').toStdString();

    // Both go on with the race a while, then end by File > Exit.
    ASSERT_TRUE(WaitFor([&] {
        return CountRows(Databases() + QStringLiteral("lapvane.abs"))[QStringLiteral("Competitors")] > 0
            && CountRows(Databases() + secondOwn.value(0))[QStringLiteral("Competitors")] > 0;
    }));
    first->write("go\n");
    second->write("go\n");
    for (QProcess* p : {first, second}) {
        EXPECT_TRUE(Finished(p));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

    const QStringList filesAfter = QDir(Databases()).entryList({QStringLiteral("*.abs")}, QDir::Files);
    for (const QString& name : filesBefore)
        EXPECT_TRUE(filesAfter.contains(name)) << name.toStdString() << " gone; left: " << filesAfter.join(u' ').toStdString();
    bool previousKept = false;
    for (const QString& name : filesAfter) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(IntegrityCheck(Databases() + name), QStringLiteral("ok"));
        previousKept = previousKept || CountRows(Databases() + name) == previousRows;
    }
    EXPECT_TRUE(previousKept) << "the previous session's rows are in no file: " << filesAfter.join(u' ').toStdString();
    // Each copy's race is in its own file.
    for (const QString& name : {QStringLiteral("lapvane.abs"), secondOwn.value(0)})
        EXPECT_GT(CountRows(Databases() + name)[QStringLiteral("Competitors")], 0) << name.toStdString();
}

} // namespace
