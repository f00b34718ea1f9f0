// Appends a whole race's SectionLog rows (60 cars, 24 hours of 100-second laps,
// 15 sections) through the table cursor with the session's batching (and once
// more in one transaction), and the same rows through one plain prepared INSERT
// in one transaction; prints the rates and the ratio of the plain rate to the
// batched cursor's as "name<TAB>value<TAB>unit" lines; once more through the
// database's writer thread.
//
// With an argument (hours), a generated race of that length is first decoded
// into the model with the session database on, as the ingest benchmark does;
// the log rows it wrote (SectionLog, LineCrossingLog, SessionLog, Stints) are
// then written again into a fresh file of the same schema through one plain
// prepared INSERT per table, interleaved as the feed wrote them: what SQLite
// itself needs for exactly these rows.

#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "feedsim/RaceGenerator.h"
#include "BenchIngest.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"
#include "platform/Database.h"
#include "platform/DbTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kCars = 60;
constexpr int kSections = 15;
constexpr int kLapMs = 100000;
constexpr int kLaps = 24 * 3600 * 1000 / kLapMs;

struct Names {
    std::vector<QString> cars, drivers, sections;
    QString session = QStringLiteral("R1"), green = QStringLiteral("G"), timed = QStringLiteral("T"),
            tire = QStringLiteral("P"), empty;
    Names()
    {
        for (int c = 0; c < kCars; ++c) {
            cars.push_back(QString::number(c + 1));
            drivers.push_back(QStringLiteral("Driver %1").arg(c + 1));
        }
        for (int s = 0; s < kSections; ++s)
            sections.push_back(QStringLiteral("S%1").arg(s + 1));
    }
};

struct Row {
    int car, lap, section;
    int elapsed() const { return lap * kLapMs + (section + 1) * (kLapMs / kSections) + car * 37; }
};

template <class F>
void forEachRow(F&& f)
{
    for (int lap = 0; lap < kLaps; ++lap)
        for (int s = 0; s < kSections; ++s)
            for (int c = 0; c < kCars; ++c)
                f(Row{c, lap, s});
}

bool makeSectionLog(lv::Database& db)
{
    for (const TSessionTableSchema& s : SessionTableSchemas())
        if (s.def.name == QLatin1String("SectionLog"))
            return db.createTable(s.def);
    return false;
}

double viaLayer(const QString& file, const Names& n, int batchRows, long& rows, bool writer = false)
{
    lv::Database db;
    db.setWriterThread(writer);
    if (!db.open(file) || !makeSectionLog(db))
        return 0;
    lv::Table t(&db, QStringLiteral("SectionLog"));
    if (!t.open())
        return 0;
    db.setBatchSize(batchRows);
    rows = 0;
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    forEachRow([&](const Row& r) {
        t.append();
        t.setText(u"SessionCode", n.session);
        t.setText(u"Number", n.cars[size_t(r.car)]);
        t.setText(u"Driver", n.drivers[size_t(r.car)]);
        t.setInt(u"TransponderID", 1000 + r.car);
        t.setText(u"Section", n.sections[size_t(r.section)]);
        t.setInt(u"ElapsedTime", r.elapsed());
        t.setInt(u"TOD", int64_t(36000000) + r.elapsed());
        t.setInt(u"SectionTime", kLapMs / kSections + r.car);
        t.setInt(u"Lap", r.lap + 1);
        t.setText(u"TrackStatus", n.green);
        t.setText(u"Status", n.empty);
        t.setInt(u"GapOnTrack", 1500);
        t.setText(u"PriorCar", n.cars[size_t((r.car + 1) % kCars)]);
        t.setText(u"LapStatus", n.timed);
        t.setText(u"TireType", n.tire);
        t.setBool(u"OT_Status", false);
        t.setInt(u"Brake", 40);
        t.setInt(u"Throttle", 90);
        ok = t.post() && ok;
        ++rows;
    });
    db.commitPending();
    const double secs = double(timer.nsecsElapsed()) / 1e9;
    if (!ok || t.recordCount() != rows) {
        std::fprintf(stderr, "layer: %s\n", qPrintable(t.lastError()));
        return 0;
    }
    return double(rows) / secs;
}

double viaPlainInsert(const QString& file, const Names& n, long& rows)
{
    lv::Database db;
    if (!db.open(file) || !makeSectionLog(db))
        return 0;
    rows = 0;
    QElapsedTimer timer;
    timer.start();
    db.exec(QStringLiteral("BEGIN"));
    lv::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO SectionLog (SessionCode, Number, Driver, TransponderID, Section, ElapsedTime, TOD, SectionTime, "
        "Lap, TrackStatus, Status, GapOnTrack, PriorCar, LapStatus, TireType, OT_Status, Brake, Throttle) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)"));
    bool ok = st.isValid();
    forEachRow([&](const Row& r) {
        st.bindText(1, n.session);
        st.bindText(2, n.cars[size_t(r.car)]);
        st.bindText(3, n.drivers[size_t(r.car)]);
        st.bindInt(4, 1000 + r.car);
        st.bindText(5, n.sections[size_t(r.section)]);
        st.bindInt(6, r.elapsed());
        st.bindInt(7, int64_t(36000000) + r.elapsed());
        st.bindInt(8, kLapMs / kSections + r.car);
        st.bindInt(9, r.lap + 1);
        st.bindText(10, n.green);
        st.bindText(11, n.empty);
        st.bindInt(12, 1500);
        st.bindText(13, n.cars[size_t((r.car + 1) % kCars)]);
        st.bindText(14, n.timed);
        st.bindText(15, n.tire);
        st.bindInt(16, 0);
        st.bindInt(17, 40);
        st.bindInt(18, 90);
        ok = st.exec() && ok;
        st.reset();
        ++rows;
    });
    db.exec(QStringLiteral("COMMIT"));
    const double secs = double(timer.nsecsElapsed()) / 1e9;
    if (!ok) {
        std::fprintf(stderr, "plain: %s\n", qPrintable(db.lastError()));
        return 0;
    }
    return double(rows) / secs;
}

struct LogRows {
    QString table;
    std::vector<std::vector<QVariant>> rows;
    lv::Statement insert;
    size_t next = 0;
};

// Decodes a generated race into the model with the session database on and
// keeps the rows of the four log tables, in the order they were written.
bool ingestRace(double hours, const QString& folder, std::vector<LogRows>& logs)
{
    using namespace lv::feedsim;
    GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    race.durationHours = hours;
    race.seed = 1;
    RaceGenerator generator(race);
    std::string text;
    generator.run([&text](std::string_view chunk) { text.append(chunk); });
    lv::bench::UseScratchFolders(folder);
    if (!CreateSessionDatabase(QStringLiteral("ingest.abs"), true))
        return false;
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear);
    lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);
    lv::bench::DecodeWholeLog(processor, text);
    CommitSessionDatabase();
    for (const char* table : {"SectionLog", "LineCrossingLog", "SessionLog", "Stints"}) {
        LogRows log;
        log.table = QString::fromLatin1(table);
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT * FROM ") + lv::sqlQuoteIdentifier(log.table)
                                              + QStringLiteral(" ORDER BY rowid"));
        while (st.step() == lv::Statement::Row) {
            std::vector<QVariant> row(size_t(st.columnCount()));
            for (int i = 0; i < st.columnCount(); ++i)
                row[size_t(i)] = st.value(i);
            log.rows.push_back(std::move(row));
        }
        logs.push_back(std::move(log));
    }
    CloseSessionDatabases();
    return true;
}

// Writes the kept rows into a fresh file of the session schema, each table's
// rows spread over the run as the feed spread them; seconds, 0 on a failure.
double plainInsertOfRows(const QString& file, std::vector<LogRows>& logs, int batchRows)
{
    lv::Database db;
    if (!db.open(file) || !db.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(SessionCacheKiB)))
        return 0;
    for (const TSessionTableSchema& s : SessionTableSchemas())
        if (!db.createTable(s.def))
            return 0;
    size_t total = 0;
    for (LogRows& log : logs) {
        log.next = 0;
        total += log.rows.size();
        if (log.rows.empty())
            continue;
        QString sql = QStringLiteral("INSERT INTO ") + lv::sqlQuoteIdentifier(log.table) + QStringLiteral(" VALUES (");
        for (size_t i = 0; i < log.rows.front().size(); ++i)
            sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        log.insert = db.prepare(sql + QLatin1Char(')'));
        if (!log.insert.isValid())
            return 0;
    }
    QElapsedTimer timer;
    timer.start();
    bool ok = db.exec(QStringLiteral("BEGIN"));
    int inBatch = 0;
    for (size_t done = 0; done < total && ok; ++done) {
        // The table whose next row is furthest behind its share of the run.
        LogRows* pick = nullptr;
        double behind = 2;
        for (LogRows& log : logs) {
            if (log.next >= log.rows.size())
                continue;
            const double share = double(log.next) / double(log.rows.size());
            if (share < behind) {
                behind = share;
                pick = &log;
            }
        }
        const std::vector<QVariant>& row = pick->rows[pick->next++];
        for (size_t i = 0; i < row.size(); ++i)
            pick->insert.bindValue(int(i) + 1, row[i]);
        ok = pick->insert.exec();
        pick->insert.reset();
        if (batchRows > 0 && ++inBatch >= batchRows) {
            ok = ok && db.exec(QStringLiteral("COMMIT")) && db.exec(QStringLiteral("BEGIN"));
            inBatch = 0;
        }
    }
    ok = ok && db.exec(QStringLiteral("COMMIT"));
    const double secs = double(timer.nsecsElapsed()) / 1e9;
    for (LogRows& log : logs)
        log.insert = lv::Statement();
    if (!ok)
        std::fprintf(stderr, "plain insert of the ingest rows: %s\n", qPrintable(db.lastError()));
    return ok ? secs : 0;
}

int floorOfIngestRows(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double hours = std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 24.0;
    QTemporaryDir dir;
    std::vector<LogRows> logs;
    if (!ingestRace(hours, dir.path(), logs)) {
        std::fprintf(stderr, "no session database: %s\n", qPrintable(LastErrorText));
        return 1;
    }
    size_t rows = 0;
    for (const LogRows& log : logs) {
        std::printf("ingest_rows_%s\t%zu\trows\n", qPrintable(log.table), log.rows.size());
        rows += log.rows.size();
    }
    std::printf("ingest_rows\t%zu\trows\n", rows);
    const double batched = plainInsertOfRows(dir.filePath(QStringLiteral("plain.abs")), logs, SessionBatchRows);
    const double one = plainInsertOfRows(dir.filePath(QStringLiteral("plain1.abs")), logs, 0);
    std::printf("ingest_rows_plain_insert_batched_time\t%.3f\ts\n", batched);
    std::printf("ingest_rows_plain_insert_one_transaction_time\t%.3f\ts\n", one);
    return batched > 0 && one > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        return floorOfIngestRows(argc, argv);
    QTemporaryDir dir;
    const Names names;
    long layerRows = 0, plainRows = 0;
    const double plain = viaPlainInsert(dir.filePath(QStringLiteral("plain.abs")), names, plainRows);
    // With the session's batching, and in one transaction like the plain insert.
    const double layer = viaLayer(dir.filePath(QStringLiteral("layer.abs")), names, SessionBatchRows, layerRows);
    const double layerOne = viaLayer(dir.filePath(QStringLiteral("layer1.abs")), names, kLaps * kSections * kCars, layerRows);
    std::printf("sectionlog_rows\t%ld\trows\n", layerRows);
    std::printf("sectionlog_layer_rate\t%.0f\trows/s\n", layer);
    std::printf("sectionlog_layer_one_transaction_rate\t%.0f\trows/s\n", layerOne);
    // The rate the caller sees with the rows written by the database's writer
    // thread (until the last of them is committed).
    const double layerWriter = viaLayer(dir.filePath(QStringLiteral("layerw.abs")), names, SessionBatchRows, layerRows, true);
    std::printf("sectionlog_layer_writer_thread_rate\t%.0f\trows/s\n", layerWriter);
    std::printf("sectionlog_plain_insert_rate\t%.0f\trows/s\n", plain);
    std::printf("sectionlog_plain_over_layer\t%.2f\tratio\n", layer > 0 ? plain / layer : 0.0);
    return layer > 0 && plain > 0 ? 0 : 1;
}
