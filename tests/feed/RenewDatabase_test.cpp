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
