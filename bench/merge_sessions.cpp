// Merge Sessions on a long race: a generated 24-hour, 60-car race (10 sections,
// no telemetry) is decoded into a session database, which is closed as the
// program closes it; then an empty session database is made the way the
// program makes one and the first is merged into it, every table's rows
// appended, the way the setup window's "Merge Sessions" does. Output:
// "name<TAB>value<TAB>unit" lines; argument: hours.

#include "BenchIngest.h"
#include "feedsim/RaceGenerator.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "setup/DatabaseTools.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lv::feedsim;

namespace {

int64_t CountRows(lv::Database& db, const QString& table)
{
    lv::Statement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + lv::sqlQuoteIdentifier(table));
    return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;

    const GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    RaceGenerator generator(race);
    std::string text = lv::bench::WholeLog(generator);
    lv::bench::PrintFigure("merge_sessions_hours", hours, "h");

    QTemporaryDir dir;
    lv::bench::DecodedSession session;
    if (!lv::bench::DecodeWithDatabase(generator, race.trackLengthMiles, text, dir.path(), QStringLiteral("source.abs"),
                                       session))
        return 1;
    text = std::string();
    const QString source = dbSession->fileName();
    CloseSessionDatabases();
    session = {};
    ResetModelState();

    // The rows the merge has to append.
    int64_t expected = 0;
    QStringList tables;
    {
        lv::Database db;
        lv::Database::OpenOptions options;
        options.readOnly = true;
        if (!db.open(source, options))
            return 1;
        tables = db.tableNames();
        for (const QString& t : tables)
            expected += CountRows(db, t);
    }

    if (!CreateSessionDatabase(dir.path() + QStringLiteral("/db/empty.abs"), true)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return 1;
    }
    int messages = 0;
    TSessionMergeHooks hooks;
    hooks.Message = [&messages](const QString& text) {
        if (text != QLatin1String("Database merged.")) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            ++messages;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = lv::bench::ProcessCpuSeconds();
    const TSessionMergeResult result = MergeSessionDatabase(*dbSession, source, hooks);
    CommitSessionDatabase();
    const double seconds = lv::bench::SecondsSince(start);
    const double cpu = lv::bench::ProcessCpuSeconds() - cpuStart;

    int64_t merged = 0;
    for (const QString& t : tables)
        merged += CountRows(*dbSession, t);
    std::printf("# %d tables, %lld rows expected, %lld merged, %lld failed, %d messages\n", result.Tables,
                static_cast<long long>(expected), static_cast<long long>(merged),
                static_cast<long long>(result.FailedRows), messages);
    lv::bench::PrintFigure("merge_sessions_rows", double(result.Rows), "rows");
    lv::bench::PrintFigure("merge_sessions_time", seconds, "s");
    lv::bench::PrintFigure("merge_sessions_rows_per_s", seconds > 0 ? double(result.Rows) / seconds : 0, "rows/s");
    // The processor time of all threads (the database's writer among them), for a machine under load.
    lv::bench::PrintFigure("merge_sessions_cpu_time", cpu, "s");
    CloseSessionDatabases();
    return merged == expected && result.FailedRows == 0 && messages == 0 ? 0 : 1;
}
