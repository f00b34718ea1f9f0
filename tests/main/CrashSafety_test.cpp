// A hard crash of the real program: it receives a generated race from the
// simulator on 127.0.0.1 and is killed (SIGKILL) at random moments. Its session
// database must pass SQLite's integrity check and hold the rows the same feed
// gives, up to the last commit; its feed log must hold every line it received;
// and the next start keeps the killed session's database as "lastdatabase.abs".

#include "ProgramProcess.h"

#include "feed/FeedText.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Database.h"

#include <QDirIterator>

#include <map>
#include <random>

namespace {

using namespace lv::feedsim;

// A table's rows in order of their IDX, each as the texts of its columns.
// TimeStamp columns hold the wall clock of the write and are left out.
struct TableRows {
    QStringList columns;
    std::vector<QStringList> rows;
};
using DatabaseRows = std::map<QString, TableRows>;

// The session tables whose rows are never edited once written.
const QStringList kAppendOnly = {QStringLiteral("LineCrossingLog"), QStringLiteral("SectionLog"),
                                 QStringLiteral("SessionLog"), QStringLiteral("Telemetry")};

// Opens a copy of the database (with its WAL, as the killed program left it)
// so that the original stays untouched for the next start.
QString CopyDatabase(const QString& file, const QString& into)
{
    QDir().mkpath(into);
    const QString copy = into + QLatin1Char('/') + QFileInfo(file).fileName();
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile::remove(copy + suffix);
        if (QFileInfo::exists(file + suffix))
            QFile::copy(file + suffix, copy + suffix);
    }
    return copy;
}

QString IntegrityCheck(lv::Database& db)
{
    lv::Statement q = db.prepare(QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (q.step() == lv::Statement::Row)
        lines << q.textValue(0);
    return lines.join(QLatin1Char('\n'));
}

DatabaseRows ReadRows(lv::Database& db)
{
    DatabaseRows all;
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        const QString table = schema.def.name;
        TableRows& t = all[table];
        lv::Statement q = db.prepare(QStringLiteral("SELECT * FROM %1 ORDER BY IDX").arg(lv::sqlQuoteIdentifier(table)));
        EXPECT_TRUE(q.isValid()) << table.toStdString() << ": " << db.lastError().toStdString();
        if (!q.isValid())
            continue;
        std::vector<int> kept;
        for (int c = 0; c < q.columnCount(); ++c) {
            if (q.columnName(c).compare(QLatin1String("TimeStamp"), Qt::CaseInsensitive) != 0) {
                kept.push_back(c);
                t.columns << q.columnName(c);
            }
        }
        while (q.step() == lv::Statement::Row) {
            QStringList row;
            for (int c : kept)
                row << (q.isNull(c) ? QStringLiteral("<null>") : q.textValue(c));
            t.rows.push_back(row);
        }
    }
    return all;
}

// The feed lines of a log's text: every line but the program's own ("***"
// notes and the "$V" connection markers), each with its CR LF.
std::vector<QByteArray> FeedLines(const QByteArray& log, bool* whole)
{
    std::vector<QByteArray> lines;
    qsizetype at = 0;
    while (at < log.size()) {
        const qsizetype end = log.indexOf("\r\n", at);
        if (end < 0) {
            *whole = false;
            break;
        }
        const QByteArray line = log.mid(at, end + 2 - at);
        at = end + 2;
        if (!line.startsWith("***") && !line.startsWith("$V"))
            lines.push_back(line);
    }
    return lines;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

std::vector<QByteArray> StreamLines(const std::string& stream)
{
    bool whole = true;
    return FeedLines(QByteArray::fromStdString(stream), &whole);
}

class KilledProgram : public Program {
protected:
    QString Path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // The rows the program writes for these lines when it gets to commit them
    // all: a second copy in a folder of its own is sent just these lines, as
    // fast as it reads, then an entry of a car the race does not have. That
    // car's row is posted after every row of the lines before it and the
    // batches commit in order, so once our own connection sees it, the rest
    // is committed too; it is taken out again before the rows are compared.
    DatabaseRows ReferenceRows(const std::vector<QByteArray>& lines, int round)
    {
        const QString folder = Path(QStringLiteral("reference%1").arg(round));
        QDir().mkpath(folder);
        const QString exe = folder + QStringLiteral("/lapvane");
        EXPECT_TRUE(QFile::copy(Exe, exe));
        QByteArray all;
        for (const QByteArray& line : lines)
            all += line;
        const QByteArray sentinel = SentinelEntry(lines);
        EXPECT_FALSE(sentinel.isEmpty()) << "no entry among the logged lines";
        all += sentinel;
        WriteBytes(folder + QStringLiteral("/feed.log"), all);
        FeedServer server;
        EXPECT_TRUE(server.setLogFile(folder + QStringLiteral("/feed.log"), 0));
        EXPECT_TRUE(server.start());
        PointAtServer(folder, server.port());
        QProcess* program = Start({}, exe, folder);
        const QString file = folder + QStringLiteral("/Databases/lapvane.abs");
        const auto sentinelCommitted = [&file] {
            lv::Database live;
            if (!live.open(file, ReaderOptions()))
                return false;
            lv::Statement q = live.prepare(QStringLiteral("SELECT count(*) FROM Competitors WHERE Number = ?1"));
            if (!q.isValid())
                return false;
            q.bindText(1, kSentinelCar);
            return q.step() == lv::Statement::Row && q.int64Value(0) > 0;
        };
        EXPECT_TRUE(WaitFor(sentinelCommitted, 3 * lvtest::kWaitLimitMs)) << program->readAll().toStdString();
        program->kill();
        program->waitForFinished(5000);
        lv::Database db;
        EXPECT_TRUE(db.open(CopyDatabase(file, folder + QStringLiteral("/check"))));
        for (const TSessionTableSchema& schema : SessionTableSchemas()) {
            // Only the tables with a car number can hold the extra car's rows.
            lv::Statement del = db.prepare(QStringLiteral("DELETE FROM %1 WHERE Number = ?1").arg(lv::sqlQuoteIdentifier(schema.def.name)));
            if (!del.isValid())
                continue;
            del.bindText(1, kSentinelCar);
            EXPECT_TRUE(del.exec()) << schema.def.name.toStdString();
        }
        return ReadRows(db);
    }

    // The first entry of the lines, for a car number no generated race uses.
    static QByteArray SentinelEntry(const std::vector<QByteArray>& lines)
    {
        for (const QByteArray& line : lines) {
            if (!line.startsWith("$E"))
                continue;
            QList<QByteArray> fields = line.chopped(2).split(FeedFieldSeparator);
            if (fields.size() < 6)
                continue;
            fields[4] = kSentinelCar.toLatin1();
            fields[5] = "F423F";
            return fields.join(FeedFieldSeparator) + "\r\n";
        }
        return {};
    }
    static inline const QString kSentinelCar = QStringLiteral("999");

    // Sizes of the session logs, to tell the lines a run adds.
    std::map<QString, qint64> LogSizes() const
    {
        std::map<QString, qint64> sizes;
        QDirIterator it(Path(QStringLiteral("Logfiles")), {QStringLiteral("*.log")}, QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            // The bridge module's daily logs share the folder.
            if (!QFileInfo(f).fileName().startsWith(QLatin1String("KESTRA_")))
                sizes[f] = QFileInfo(f).size();
        }
        return sizes;
    }
    // What the logs gained since `before`, the file written first coming first.
    QByteArray LogGrowth(const std::map<QString, qint64>& before) const
    {
        std::vector<std::pair<QDateTime, QByteArray>> parts;
        for (const auto& [file, size] : LogSizes()) {
            const auto was = before.find(file);
            const qint64 from = was == before.end() ? 0 : was->second;
            if (size <= from)
                continue;
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            f.seek(from);
            parts.emplace_back(QFileInfo(file).fileTime(QFileDevice::FileBirthTime), f.readAll());
        }
        std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QByteArray all;
        for (const auto& p : parts)
            all += p.second;
        return all;
    }
};

TEST_F(KilledProgram, KeepsEveryCommittedRowAndEveryLoggedLine)
{
    GeneratorOptions options;
    options.cars = 30;
    options.sections = 6;
    options.durationHours = 1;
    options.weather = false;
    options.seed = 5;
    const double speed = 150;
    const std::vector<QByteArray> stream = StreamLines(RaceGenerator(options).generateAll());
    ASSERT_GT(stream.size(), 1000u);

    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("kill moments from seed " + std::to_string(seed));

    DatabaseRows previous;
    int64_t mostLost = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FeedServer server;
        server.setGenerator(options, speed);
        ASSERT_TRUE(server.start());
        PointAtServer(m_dir.path(), server.port());
        const std::map<QString, qint64> logsBefore = LogSizes();
        QProcess* program = Start({});
        ASSERT_TRUE(WaitFor([&] { return server.bytesStreamed() > 0; })) << program->readAll().toStdString();

        if (round > 0) {
            // The start kept the killed session, with every row it had.
            const QString last = Path(QStringLiteral("Databases/lastdatabase.abs"));
            ASSERT_TRUE(QFileInfo::exists(last));
            lv::Database kept;
            ASSERT_TRUE(kept.open(CopyDatabase(last, Path(QStringLiteral("check/last")))));
            EXPECT_EQ(IntegrityCheck(kept), QStringLiteral("ok"));
            const DatabaseRows rows = ReadRows(kept);
            for (const auto& [table, t] : previous)
                EXPECT_EQ(rows.at(table).rows, t.rows) << table.toStdString();
        }

        const int killAfterMs = std::uniform_int_distribution<int>(300, 3000)(random);
        const qint64 streamedAt = server.bytesStreamed();
        WaitFor([] { return false; }, killAfterMs);
        ASSERT_EQ(program->state(), QProcess::Running) << program->readAll().toStdString();
        program->kill();
        ASSERT_TRUE(program->waitForFinished(5000));
        server.stop();
        const qint64 streamed = server.bytesStreamed();
        ASSERT_GT(streamed, streamedAt) << "the feed went on until the kill";

        // The log: every line received, whole and in order, up to the last write.
        bool whole = true;
        const std::vector<QByteArray> logged = FeedLines(LogGrowth(logsBefore), &whole);
        EXPECT_TRUE(whole) << "the log ends in a whole line";
        ASSERT_LE(logged.size(), stream.size());
        ASSERT_FALSE(logged.empty());
        for (size_t i = 0; i < logged.size(); ++i)
            ASSERT_EQ(logged[i], stream[i]) << "log line " << i;

        // The database: sound, and a prefix of what the logged lines give.
        lv::Database killed;
        ASSERT_TRUE(killed.open(CopyDatabase(Path(QStringLiteral("Databases/lapvane.abs")), Path(QStringLiteral("check/killed")))));
        EXPECT_EQ(IntegrityCheck(killed), QStringLiteral("ok"));
        const DatabaseRows got = ReadRows(killed);
        killed.close();
        const DatabaseRows expected = ReferenceRows(logged, round);

        // The logs are only appended to: what the killed program committed is
        // the reference's first rows, column for column. Rows of the other
        // tables are edited as the session goes on: they are the same rows
        // (same car, same session), in an earlier state.
        int64_t lost = 0;
        int64_t kept = 0;
        for (const auto& [table, want] : expected) {
            SCOPED_TRACE(table.toStdString());
            const TableRows& have = got.at(table);
            ASSERT_EQ(have.columns, want.columns);
            ASSERT_LE(have.rows.size(), want.rows.size());
            const bool appendOnly = kAppendOnly.contains(table);
            for (size_t i = 0; i < have.rows.size(); ++i) {
                if (appendOnly) {
                    ASSERT_EQ(have.rows[i], want.rows[i]) << "row " << i + 1;
                    continue;
                }
                for (const char* key : {"IDX", "SessionCode", "Number", "TransponderID"}) {
                    const qsizetype c = want.columns.indexOf(QLatin1String(key));
                    if (c >= 0)
                        ASSERT_EQ(have.rows[i][c], want.rows[i][c]) << "row " << i + 1 << " " << key;
                }
            }
            kept += int64_t(have.rows.size());
            lost += int64_t(want.rows.size() - have.rows.size());
        }
        std::printf("kill %d after %d ms: %zu lines logged, %lld rows committed, %lld rows of those lines lost\n",
                    round + 1, killAfterMs, logged.size(), (long long)kept, (long long)lost);
        // At most a batch: rows wait for at most SessionBatchIntervalMs or
        // SessionBatchRows, whichever comes first.
        EXPECT_LE(lost, SessionBatchRows);
        mostLost = std::max(mostLost, lost);
        previous = got;
    }
    std::printf("most rows lost by a kill: %lld\n", (long long)mostLost);
}

} // namespace
