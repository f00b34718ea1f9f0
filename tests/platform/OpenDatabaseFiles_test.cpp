// Files the process holds open as databases are known by the platform layer,
// and whatever would read, replace or move them by a descriptor of its own
// (the zip packer, the archive extraction, the database copy's target, the
// move of a database file) refuses them: closing such a descriptor would drop
// SQLite's locks on the file.

#include "platform/Database.h"
#include "platform/DatabaseCopy.h"
#include "platform/Zip.h"
#include "platform/ZipPack.h"

#include "support/ProcLocks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class OpenDatabaseFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("live.abs"));
        ASSERT_TRUE(db.open(file));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)")));
        QFile other(dir.filePath(QStringLiteral("other.log")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("a line\n");
    }

    bool locked() const { return lvtest::HoldsPosixLock(file + QStringLiteral("-shm")); }

    QTemporaryDir dir;
    QString file;
    lv::Database db;
};

TEST_F(OpenDatabaseFiles, KnownByEveryNameWhileOpen)
{
    const QString link = dir.filePath(QStringLiteral("linked.abs"));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    struct Case
    {
        QString name;
        bool open;
    };
    const Case cases[] = {
        {file, true},
        {file + QStringLiteral("-wal"), true},
        {file + QStringLiteral("-shm"), true},
        {link, true}, // another name of the same file
        {dir.filePath(QStringLiteral("other.log")), false},
        {dir.filePath(QStringLiteral("missing.abs")), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lv::isOpenDatabaseFile(c.name), c.open) << c.name.toStdString();
    // A second connection closing leaves the file known through the first.
    {
        lv::Database second;
        ASSERT_TRUE(second.open(file));
    }
    EXPECT_TRUE(lv::isOpenDatabaseFile(file));
    db.close();
    EXPECT_FALSE(lv::isOpenDatabaseFile(file));
    EXPECT_FALSE(lv::isOpenDatabaseFile(link));
}

TEST_F(OpenDatabaseFiles, CopiedPackedAndMovedOnlyThroughTheDatabase)
{
    QString error;
    // The packer refuses the database and its companions and packs the rest.
    lv::ZipPacker zip;
    ASSERT_TRUE(zip.create(dir.filePath(QStringLiteral("out.zip")), &error));
    for (const QString& name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        EXPECT_FALSE(zip.addFile(name, QFileInfo(name).fileName(), &error)) << name.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("in use"))) << error.toStdString();
    EXPECT_TRUE(zip.addFile(dir.filePath(QStringLiteral("other.log")), QStringLiteral("other.log"), &error));
    ASSERT_TRUE(zip.close(&error)) << error.toStdString();

    // An archive holding an entry of the database's name is not unpacked over it.
    QList<lv::ZipWriteEntry> entries;
    entries.append({QStringLiteral("live.abs"), QByteArray("not a database"), false});
    ASSERT_TRUE(lv::writeZipArchive(dir.filePath(QStringLiteral("over.zip")), entries, &error));
    EXPECT_FALSE(lv::ExtractUpdateArchive(dir.filePath(QStringLiteral("over.zip")), dir.path(), &error));
    EXPECT_FALSE(lv::ExtractArchiveInPlace(dir.filePath(QStringLiteral("over.zip")), dir.path(), &error));

    // The database's copy reads it through SQLite; a copy onto a database in use is refused.
    EXPECT_TRUE(lv::CopyDatabaseTables(dir.filePath(QStringLiteral("copy.abs")), db, &error)) << error.toStdString();
    EXPECT_FALSE(lv::CopyDatabaseTables(file, db, &error));

    // It is not moved while open; once closed it is.
    EXPECT_FALSE(lv::moveDatabaseFile(file, dir.filePath(QStringLiteral("kept.abs"))));
    EXPECT_TRUE(QFile::exists(file));

    EXPECT_TRUE(locked());
    lv::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.value(0).toInt(), 1);
    st = {};
    db.close();
    EXPECT_TRUE(lv::moveDatabaseFile(file, dir.filePath(QStringLiteral("kept.abs"))));
}

// A program killed with rows only in its log leaves "-wal" and "-shm" files;
// the file moved aside with them gets those rows, and no log files stay.
TEST(MoveDatabaseFile, ReadsALeftLogIntoTheMovedFile)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("lapvane.abs"));
    const QString to = dir.filePath(QStringLiteral("lapvane_kept.abs"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lv::Database db;
        const bool ok = db.open(from) && db.exec(QStringLiteral("CREATE TABLE t (a INTEGER)"))
            && db.exec(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));
        ::_exit(ok ? 0 : 1); // ends without closing: the rows are in the log alone
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(from + QStringLiteral("-wal")));

    ASSERT_TRUE(lv::moveDatabaseFile(from, to));
    for (const QString& name : {from, from + QStringLiteral("-wal"), from + QStringLiteral("-shm"),
                                to + QStringLiteral("-wal"), to + QStringLiteral("-shm")})
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    lv::Database kept;
    ASSERT_TRUE(kept.open(to));
    lv::Statement st = kept.prepare(QStringLiteral("SELECT count(*) FROM t"));
    ASSERT_EQ(st.step(), lv::Statement::Row);
    EXPECT_EQ(st.value(0).toInt(), 3);
}

} // namespace
