// A new session's database: the previous session's file is kept under a dated
// name with its rows, and the new session starts from an empty file of the
// same name on the same connection object; no kept file is ever written over.

#include "RelayTestSupport.h"

#include "feed/SessionFiles.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

int64_t SessionCodes(lv::Database& db, const QString& code)
{
    lv::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM SessionInfo WHERE SessionCode = ?1"));
    if (!st.isValid())
        return -1;
    st.bindText(1, code);
    return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

class RenewDatabase : public SessionFeedTest {
protected:
    void Write(const QString& code)
    {
        lv::Statement st = dbSession->prepare(QStringLiteral("INSERT INTO SessionInfo (SessionCode) VALUES (?1)"));
        ASSERT_TRUE(st.isValid()) << dbSession->lastError().toStdString();
        st.bindText(1, code);
        ASSERT_TRUE(st.exec()) << dbSession->lastError().toStdString();
        CommitSessionDatabase();
    }

    QStringList Kept() const
    {
        return QDir(QFileInfo(m_live).absolutePath()).entryList({QStringLiteral("relay_*.abs")}, QDir::Files, QDir::Name);
    }

    QString m_live;
};

TEST_F(RenewDatabase, EachSessionKeepsThePreviousOneUnderADatedName)
{
    m_live = dbSession->fileName();
    const lv::Database* connection = dbSession;
    int sessions = 0;
    for (const char* code : {"P1.L", "Q1.L", "R1.L"}) {
        SCOPED_TRACE(code);
        Write(QString::fromLatin1(code));
        ASSERT_TRUE(RenewSessionDatabase(QStringLiteral("relay.abs")));
        ++sessions;
        // Three sessions within a second or two: each kept file has a name of its own.
        const QStringList kept = Kept();
        ASSERT_EQ(kept.size(), sessions) << kept.join(u' ').toStdString();
        EXPECT_EQ(dbSession, connection);
        EXPECT_EQ(dbSession->fileName(), m_live);
        EXPECT_EQ(SessionCodes(*dbSession, QString::fromLatin1(code)), 0) << "the new session starts empty";
        ASSERT_TRUE(tblSessionInfo);
    }
    // Every session's rows are in a kept file of its own.
    QStringList found;
    for (const QString& name : Kept()) {
        lv::Database file;
        lv::Database::OpenOptions readOnly;
        readOnly.readOnly = true;
        ASSERT_TRUE(file.open(QFileInfo(m_live).absolutePath() + QLatin1Char('/') + name, readOnly));
        for (const char* code : {"P1.L", "Q1.L", "R1.L"}) {
            if (SessionCodes(file, QString::fromLatin1(code)) == 1)
                found << QString::fromLatin1(code);
        }
    }
    found.sort();
    EXPECT_EQ(found, (QStringList {QStringLiteral("P1.L"), QStringLiteral("Q1.L"), QStringLiteral("R1.L")}));
}

// A dated name already taken (a second file kept within the same second) is
// never given again.
TEST_F(RenewDatabase, ATakenDatedNameIsNotGivenAgain)
{
    const QString file = dbSession->fileName();
    const QString first = StampedDatabaseName(file);
    EXPECT_TRUE(first.startsWith(file.chopped(4) + QLatin1Char('_')));
    EXPECT_TRUE(first.endsWith(QStringLiteral(".abs")));
    {
        QFile taken(first);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    const QString second = StampedDatabaseName(file);
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(second));
    if (second.size() > first.size())
        EXPECT_EQ(second, first.chopped(4) + QStringLiteral("_2.abs"));
}

} // namespace

namespace {

ino_t Inode(const QString& file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// The file the session has open is the one kept, also when it was opened under
// a fallback name: the file of the name asked for is another copy's, held
// open, and is neither moved nor emptied.
TEST_F(RenewDatabase, TheOpenFileIsKeptNotTheOneNamed)
{
    const QString folder = QFileInfo(dbSession->fileName()).absolutePath() + QLatin1Char('/');
    const QString named = folder + QStringLiteral("relay.abs");
    CloseSessionDatabases();
    QFile::remove(named);
    lv::Database holder;
    ASSERT_TRUE(holder.open(named));
    ASSERT_TRUE(holder.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    ASSERT_TRUE(holder.exec(QStringLiteral("CREATE TABLE held (a INTEGER)")));
    const ino_t held = Inode(named);
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("relay.abs"), true)) << LastErrorText.toStdString();
    const QString fallback = dbSession->fileName();
    ASSERT_NE(fallback, named);
    Write(QStringLiteral("P1.L"));

    ASSERT_TRUE(RenewSessionDatabase(QStringLiteral("relay.abs")));
    EXPECT_EQ(Inode(named), held) << "the held file stays where its holder has it";
    EXPECT_EQ(dbSession->fileName().toStdString(), fallback.toStdString());
    EXPECT_EQ(SessionCodes(*dbSession, QStringLiteral("P1.L")), 0);
    const QStringList kept = QDir(folder).entryList({QFileInfo(fallback).completeBaseName() + QStringLiteral("_*.abs")});
    ASSERT_EQ(kept.size(), 1) << QDir(folder).entryList().join(u' ').toStdString();
    lv::Database file;
    ASSERT_TRUE(file.open(folder + kept.first()));
    EXPECT_EQ(SessionCodes(file, QStringLiteral("P1.L")), 1);
}

// A file that cannot be moved aside keeps every row, and no other file is
// emptied in its place: not a kept file of the dated names, all taken, nor
// the file itself.
TEST_F(RenewDatabase, AFileThatCannotBeMovedKeepsItsRows)
{
    struct Case {
        const char* what;
        bool readOnlyFolder;
    };
    for (const Case c : {Case {"every dated name taken", false}, Case {"a folder that cannot be written", true}}) {
        SCOPED_TRACE(c.what);
        if (c.readOnlyFolder && ::geteuid() == 0) {
            std::printf("skipped (root writes any folder): %s\n", c.what);
            continue;
        }
        const QString live = dbSession->fileName();
        const QString folder = QFileInfo(live).absolutePath();
        Write(QStringLiteral("P1.L"));
        QStringList keptWithRows;
        if (!c.readOnlyFolder) {
            // The seconds the renewal can fall in, each with every number taken;
            // the last number of each is a kept session with its rows.
            const QDateTime now = QDateTime::currentDateTime();
            for (int s = 0; s < 3; ++s) {
                const QString stamp = QLatin1Char('_') + now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
                const QString base = live.chopped(4) + stamp;
                for (int n = 1; n < 999; ++n) {
                    QFile taken(n == 1 ? base + QStringLiteral(".abs") : base + QStringLiteral("_%1.abs").arg(n));
                    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
                }
                const QString last = base + QStringLiteral("_999.abs");
                lv::Database kept;
                ASSERT_TRUE(kept.open(last));
                ASSERT_TRUE(kept.exec(QStringLiteral("CREATE TABLE SessionInfo (SessionCode TEXT); "
                                                     "INSERT INTO SessionInfo VALUES ('Q1.L')")));
                keptWithRows << last;
            }
        } else {
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }

        RenewSessionDatabase(QStringLiteral("relay.abs"));
        if (c.readOnlyFolder)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(tblSessionInfo) << "the session goes on";
        CloseSessionDatabases();
        lv::Database old;
        ASSERT_TRUE(old.open(live));
        EXPECT_EQ(SessionCodes(old, QStringLiteral("P1.L")), 1);
        for (const QString& file : keptWithRows) {
            lv::Database kept;
            ASSERT_TRUE(kept.open(file));
            EXPECT_EQ(SessionCodes(kept, QStringLiteral("Q1.L")), 1) << file.toStdString();
        }
        old.close();
        for (const QString& name : QDir(folder).entryList({QStringLiteral("relay_*")}, QDir::Files))
            QFile::remove(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(CreateSessionDatabase(live, true));
    }
}

} // namespace
