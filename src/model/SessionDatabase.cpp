#include "model/SessionDatabase.h"

#include "model/Globals.h"
#include "util/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

lv::Database* dbSession = nullptr;
lv::Database* dbWeather = nullptr;
lv::Table* tblCompetitors = nullptr;
lv::Table* tblSession = nullptr;
lv::Table* tblSessionLog = nullptr;
lv::Table* tblSessionInfo = nullptr;
lv::Table* tblSectionInfo = nullptr;
lv::Table* tblSectionLog = nullptr;
lv::Table* tblLineCrossingLog = nullptr;
lv::Table* tblTelemetry = nullptr;
lv::Table* tblStints = nullptr;
lv::Table* tblFlagTimes = nullptr;
lv::Table* tblWeather = nullptr;

std::function<void(const QString&)> ShowDatabaseMessage;

namespace {

using lv::ColumnType;

// Column lists as "Name:Type" with the types A (AutoInc), S<n> (String(n)),
// I (Integer), L (Largeint), F (Float), D (DateTime), B (Boolean).
// Index lists as "Name=Field,Field" with "-" after a descending field, "!"
// after the name of the primary index and "*" after the name of an index that
// is built when the file is closed. The live session appends about a million
// rows to the logs, and no query of the program reads these indexes: they serve
// only readers of the finished file, so one build at the end replaces keeping
// them up to date row by row. "+" after a name marks an index that only a
// query of the program reads: that query builds it, and the close does not.
struct SchemaText {
    const char* table;
    const char* currentIndex;
    const char* columns;
    const char* indexes;
};

const SchemaText kSessionTables[] = {
    {"Competitors", "Number",
     "IDX:A SessionCode:S4 Number:S4 TransponderID:I ShortName:S80 StartPosition:I Class:S20 ClassNr:I "
     "HomeTown:S40 Nation:S3 Sponsor:S80 Chassis:S20 Engine:S20 Tires:S20 Points:I Group:S10 PrevBestTime:I "
     "FullName:S80 FirstName:S80 LastName:S80 TeamName:S80 AbreviatedName:S4 QualifyingPosition:I "
     "FuelEconomy_G:F FuelEconomy_Y:F",
     "Number=Number"},
    {"Session", "Rank",
     "IDX:A SessionCode:S4 Number:S4 TransponderID:I Class:S20 Rank:I ClassRank:I Laps:I ElapsedTime:I TOD:L "
     "LapTime:I LapStatus:S1 FastTime:I FastLap:I TimeBLeader:I LapsBLeader:I TimeBPrec:I LapsBPrec:I "
     "OverallRank:I OverallBestTime:I Status:S20 TrackStatus:S1 PitStops:I LastPitLap:I StartPosition:I "
     "LapsLed:I GreenFlagStops:I PushToPass:I TireType:S3 FuelUsed:F Brake:F Throttle:F LeaderLap:I "
     "TimeStamp:D QRank:I WUTime:I L1Time:I L2Time:I L3Time:I L4Time:I QTime:I QStatus:I QLaps:I "
     "TrackTemp:F AmbTemp:F Humidity:F Pressure:F WindSpeed:F WindDirection:S10 DewPoint:F HeatIndex:F "
     "WindChill:F RainToday:F RainYesterday:F",
     "Primary!=IDX Rank=Rank CRank=OverallRank Number=Number Laps=Laps RRank=Laps,ElapsedTime-"},
    {"SessionLog", "Rank",
     "IDX:A SessionCode:S4 Number:S4 TransponderID:I Class:S20 Driver:S50 Rank:I ClassRank:I Laps:I "
     "ElapsedTime:I TOD:L LapTime:I LapStatus:S1 FastTime:I FastLap:I TimeBLeader:I LapsBLeader:I "
     "TimeBPrec:I LapsBPrec:I OverallRank:I OverallBestTime:I Status:S20 TrackStatus:S1 PitStops:I "
     "LastPitLap:I StartPosition:I LapsLed:I GapOnTrack:I PriorCar:S4 MinimumGap:I MinGapOnStraights:I "
     "LeaderLap:I ClassLeaderLap:I TimeStamp:D FuelUsed:F LapFuelUsed:F Brake:F Throttle:F TireType:S3 "
     "GreenFlagStops:I PushToPass:I DP2P:I TireSensors:S100 TrackTemp:F AmbTemp:F Humidity:F Pressure:F "
     "WindSpeed:F WindDirection:S10 WindChill:F DewPoint:F HeatIndex:F RainToday:F RainYesterday:F",
     // DriverLaps serves the graphs' per-driver reads; built at the first of them.
     // It holds every column they read (a car's rows lie scattered over the
     // table, and fetching each from it costs a page read per row; a row a lap
     // keeps it small), and IDX after the lap, so that rows come in lap and
     // then written order without a sort.
     "Primary!=IDX Rank=Rank CRank=OverallRank RRank=Laps,ElapsedTime- "
     "DriverLaps+=Number,Driver,Laps,IDX,LapTime,ElapsedTime,TOD,GapOnTrack,LapStatus,TrackStatus"},
    {"SessionInfo", "Primary",
     "IDX:A SessionCode:S4 EventName:S80 EventShortName:S20 RunName:S80 Series:S50 RunType:S1 RunNr:I "
     "StartDate:L StartTime:L StartDateTime:D QLaps:I PitLaps:I TrackName:S80 Venue:S20 TrackLength:F "
     "Sections:I",
     "Primary!=IDX"},
    {"SectionInfo", "Primary", "IDX:A SessionCode:S4 ID:I Name:S4 Length:I Start:S6 End:S6",
     "Primary!=IDX ID=ID"},
    {"SectionLog", "Primary",
     "IDX:A SessionCode:S4 Number:S4 Driver:S50 TransponderID:I Section:S5 ElapsedTime:I TOD:L "
     "SectionTime:I Lap:I TrackStatus:S1 Status:S10 GapOnTrack:I PriorCar:S4 LapStatus:S1 TireType:S3 "
     "OT_Status:B Brake:I Throttle:I",
     // CarLap serves the section record's look-up of its own row; on the single
     // fields alone SQLite scans a tenth of the table per record.
     "Primary!=IDX Number*=Number LastSection*=ElapsedTime- FastSection*=SectionTime Lap*=Lap Section*=Section "
     "CarLap=Number,Lap DriverLaps+=Number,Section,Driver,Lap"},
    {"LineCrossingLog", "Primary",
     "IDX:A SessionCode:S4 Number:S4 TransponderID:I TimeLine:S6 Source:S1 ElapsedTime:I TOD:L "
     "TrackStatus:S1 CrossingStatus:S1 Driver:S50 Lap:I LeaderLap:I GapOnTrack:I PriorCar:S4 TimeStamp:D "
     "TimeToLine:I OT_Event:I OT_Remain:I QTimeToLine:I HeartRate:F RespRate:F SkinTemp:F Speed:F Brake:F "
     "Throttle:F",
     // Only the passes recount and the qualifying line ranks query the log:
     // they build its indexes when they first run (EnsureSessionIndexes).
     // LineTime and CarLineTime answer the recount's windows without a scan.
     "Primary!=IDX Number*=Number LastLine*=ElapsedTime- ElapsedTime*=ElapsedTime TimeLine*=TimeLine "
     "LineTime+=TimeLine,ElapsedTime CarLineTime+=Number,TimeLine,ElapsedTime"},
    {"Telemetry", "Primary",
     "IDX:A Car:S4 TOD:F Distance:F Speed:F rpm:I gear:I brake:F throttle:F steering:F FLP:F FLT:F FRP:F "
     "FRT:F RLP:F RLT:F RRP:F RRT:F LongAcc:F LatAcc:F VertAcc:F FrontP:F FuelUsed:F opt1:S10 opt2:S10 "
     "opt3:S10 opt4:S10 sc1:F serverstatus:I tyretype:S4 OT_Event:F OT_Remain:F OT_Status:I FNF:I Lap:I "
     "LastLine:S5 Flag:S1 GPSAltitude:F GPSLatitude:F GPSLongitude:F",
     "Primary!=IDX Car=Car"},
    {"Stints", "Primary",
     "IDX:A SessionCode:S4 Number:S4 Class:S20 TransponderID:I DriverName:S50 StartTime:I EndTime:I "
     "StartLap:I EndLap:I Status:S10 StartTOD:D EndTOD:D StartRank:I EndRank:I",
     "Primary!=IDX Number=Number Car=Number,StartTime,EndTime"},
    {"FlagTimes", "TOD",
     "IDX:A SessionCode:S4 TrackStatus:S10 TOD:D ElapsedTime:F Leader:S4 LeaderLap:I GreenTime:I "
     "GreenLaps:I YellowTime:I YellowLaps:I RedTime:I NumYellows:I LeadChanges:I AverageSpeed:F Duration:F "
     "Comment:S80",
     "Primary!=IDX Flag=TrackStatus TOD=TOD"},
};

const SchemaText kWeatherTable = {
    "Weather", "TOD",
    "IDX:A TrackStatus:S10 TOD:D ElapsedTime:I TrackTemp:F AmbientTemp:F Pressure:F Humidity:F DewPoint:F "
    "HeatIndex:F WindSpeed:I WindDirection:S3",
    "Primary!=IDX TOD=TOD"};

TSessionTableSchema parseSchema(const SchemaText& text)
{
    TSessionTableSchema s;
    s.def.name = QString::fromLatin1(text.table);
    s.currentIndex = QString::fromLatin1(text.currentIndex);
    const QStringList cols = QString::fromLatin1(text.columns).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& c : cols) {
        const qsizetype colon = c.indexOf(QLatin1Char(':'));
        lv::ColumnDef col;
        col.name = c.left(colon);
        switch (c.at(colon + 1).toLatin1()) {
        case 'A': col.type = ColumnType::AutoInc; break;
        case 'S':
            col.type = ColumnType::String;
            col.size = c.mid(colon + 2).toInt();
            break;
        case 'I': col.type = ColumnType::Integer; break;
        case 'L': col.type = ColumnType::LargeInt; break;
        case 'F': col.type = ColumnType::Float; break;
        case 'D': col.type = ColumnType::DateTime; break;
        case 'B': col.type = ColumnType::Boolean; break;
        default: break;
        }
        s.def.columns << col;
    }
    const QStringList idx = QString::fromLatin1(text.indexes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& i : idx) {
        const qsizetype eq = i.indexOf(QLatin1Char('='));
        lv::IndexDef def;
        def.name = i.left(eq);
        if (def.name.endsWith(QLatin1Char('*'))) {
            def.name.chop(1);
            s.closingIndexes << def.name;
        }
        if (def.name.endsWith(QLatin1Char('+'))) {
            def.name.chop(1);
            s.queryIndexes << def.name;
        }
        if (def.name.endsWith(QLatin1Char('!'))) {
            def.name.chop(1);
            def.primary = true;
        }
        for (QString f : i.mid(eq + 1).split(QLatin1Char(','))) {
            const bool desc = f.endsWith(QLatin1Char('-'));
            if (desc)
                f.chop(1);
            def.fields << f;
            def.descending << desc;
        }
        s.def.indexes << def;
    }
    return s;
}

// The objects behind the globals.
struct Objects {
    std::unique_ptr<lv::Database> session;
    std::unique_ptr<lv::Database> weather;
    std::vector<std::unique_ptr<lv::Table>> tables; // the ten of the latest call
    std::unique_ptr<lv::Table> weatherTable;
    std::unique_ptr<lv::TransactionBatcher> batcher;
    QString weatherNamed; // the weather file asked for when it was opened
    bool indexesDeferred = false; // the file's tables lack their closing indexes
    bool withoutFiles = false;    // SetSessionDatabasesWithoutFiles
    bool tablesKeepable = false;  // every session table was bound as the schema has it, not in memory
    bool weatherReady = false;    // the weather table was made or brought up to the schema by the last call
    QStringList indexesBuilt;     // tables whose closing and query indexes a query asked for early
    QString liveFile;             // LiveSessionDatabaseFile
};

Objects& objects()
{
    static Objects o;
    return o;
}

lv::Table** const kTableGlobals[] = {&tblCompetitors, &tblSession,   &tblSessionLog,      &tblSessionInfo,
                                     &tblSectionInfo, &tblSectionLog, &tblLineCrossingLog, &tblTelemetry,
                                     &tblStints,      &tblFlagTimes};

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QDir::current().filePath(QStringLiteral("lapvane"));
}

// The path with its extension (if any) replaced; an extension is a dot after
// the last path separator.
QString changeFileExt(const QString& path, const QString& ext)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString folder = path.left(path.size() - name.size());
    return folder + stem + ext;
}

bool hasFolderPart(const QString& fileName)
{
    return fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'));
}

QString withSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

QString fallbackName(const QString& fileName)
{
    return withSeparator(ProgramFolder) + QStringLiteral("Databases/") + QFileInfo(fileName).fileName();
}

QString processIdName(const QString& fileName)
{
    return changeFileExt(fileName, QStringLiteral("_%1.abs").arg(QCoreApplication::applicationPid()));
}

// Makes a new, empty database file; the fallback folder is made when missing.
bool createDatabaseFile(const QString& fileName, bool makeFolder)
{
    if (makeFolder)
        QDir().mkpath(QFileInfo(fileName).absolutePath());
    lv::Database probe;
    return probe.open(fileName, lv::Database::OpenOptions{true, 1000});
}

// Opens and closes an existing file: a held or damaged file fails here.
bool probeDatabaseFile(const QString& fileName)
{
    lv::Database probe;
    return probe.open(fileName, lv::Database::OpenOptions{false, 500});
}

void logError(const QString& message)
{
    LastErrorText = message;
    ErrorLog.writeLine(message);
}

// The two messages the user is shown.
void report(const QString& message)
{
    LastErrorText = message;
    ErrorLog.writeLine(message);
    if (ShowDatabaseMessage)
        ShowDatabaseMessage(message);
}

// Steps 5 and 8 share this: create the file when missing, else in the
// fallback folder. Returns the file in use, empty when both failed.
QString createOrFallback(const QString& fileName, const QString& fallbackBase, bool moveDatabaseFolder)
{
    if (QFileInfo::exists(fileName) || createDatabaseFile(fileName, false))
        return fileName;
    const QString fb = fallbackName(fallbackBase);
    if (QFileInfo::exists(fb))
        return fb;
    if (!createDatabaseFile(fb, true))
        return {};
    if (moveDatabaseFolder)
        DatabaseFolder = withSeparator(QFileInfo(fb).absolutePath());
    return fb;
}

// Binds one table: made in memory or when the file lacks it, else brought up
// to the schema (unless kept: made by the last call on this connection as the
// schema has it); then its current index, emptied when asked, first row.
// made tells whether the table is there as the schema has it.
std::unique_ptr<lv::Table> bindTable(lv::Database& db, const TSessionTableSchema& schema, bool inMemory,
                                     bool emptyTable, bool kept, bool& made)
{
    auto t = std::make_unique<lv::Table>(&db, schema.def.name);
    t->setInMemory(inMemory);
    bool ok = true;
    // A kept table is there as the schema has it: nothing to make of the definition.
    if (!kept) {
        const lv::TableDef live = LiveTableDefinition(schema);
        if (inMemory || !t->exists())
            ok = t->create(live);
        else
            // A file of an earlier run has them: they would be kept up to date again.
            ok = db.ensureTable(live, t->schema())
                && db.dropIndexes(live.name, schema.closingIndexes + schema.queryIndexes, t->schema());
    }
    if (!ok)
        ErrorLog.writeLine(QStringLiteral("Session database: table %1: %2").arg(schema.def.name, db.lastError()));
    made = ok;
    t->setIndexName(schema.currentIndex);
    if (schema.def.name == QLatin1String("SectionLog"))
        t->setLocateMemo(SectionLogRowKey);
    // A section's row, written at its exit line, is completed by the section
    // record that follows: the file gets it once.
    t->setEditsJoinAppends(true);
    if (emptyTable && !t->emptyTable())
        ErrorLog.writeLine(QStringLiteral("Session database: emptying %1: %2").arg(schema.def.name, t->lastError()));
    if (!t->open())
        ErrorLog.writeLine(QStringLiteral("Session database: opening %1: %2").arg(schema.def.name, t->lastError()));
    return t;
}

// Builds the indexes the session file was bound without, before the file is
// closed; in-memory tables vanish with the connection and get none.
// Every closing index in one transaction; the table that failed on error.
bool createClosingIndexes(lv::Database& db, QString& failed)
{
    lv::Database::Transaction tx(db);
    for (const TSessionTableSchema& schema : SessionTableSchemas())
        if (!schema.closingIndexes.isEmpty() && !db.createIndexes(schema.def, schema.closingIndexes)) {
            failed = schema.def.name;
            return false;
        }
    failed = QStringLiteral("the session");
    return tx.commit();
}

TClosingIndexBuild lastBuild;

struct FileRelease {
    int id;
    std::function<void(bool)> release;
};
std::vector<FileRelease>& fileReleases()
{
    static std::vector<FileRelease> releases;
    return releases;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void buildClosingIndexes(Objects& o)
{
    if (!o.indexesDeferred || !o.session || !o.session->isOpen())
        return;
    o.indexesDeferred = false;
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuSeconds();
    lv::Database& db = *o.session;
    db.commitPending();
    // The new index pages go straight into the file (the log would hold them
    // and then copy them there at the close); where a reader holds the file
    // the log stays, and the build takes longer.
    const bool rollback = db.setJournal(lv::Database::Journal::Rollback);
    // The logs' keys sorted in runs take a fraction of the time of one sort
    // in memory; should the temporary files the runs need fail, the build is
    // made again the plain way.
    const bool runs = db.setIndexSort(lv::Database::IndexSort::Runs);
    QString failed;
    bool built = createClosingIndexes(db, failed);
    if (runs) {
        db.setIndexSort(lv::Database::IndexSort::Plain);
        if (!built)
            built = createClosingIndexes(db, failed);
    }
    if (!built)
        ErrorLog.writeLine(QStringLiteral("Session database: indexes of %1: %2").arg(failed, db.lastError()));
    // Readers of the file and the writer thread expect the log again.
    if (rollback && !db.setJournal(lv::Database::Journal::Wal))
        ErrorLog.writeLine(QStringLiteral("Session database: back to its log: %1").arg(db.lastError()));
    lastBuild = {double(wall.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu, rollback, lastBuild.Count + 1};
}

} // namespace

lv::TableDef LiveTableDefinition(const TSessionTableSchema& schema)
{
    lv::TableDef live = schema.def;
    live.indexes.removeIf([&](const lv::IndexDef& i) {
        return schema.closingIndexes.contains(i.name) || schema.queryIndexes.contains(i.name);
    });
    return live;
}

bool EnsureSessionIndexes(const lv::Table* table)
{
    Objects& o = objects();
    if (!table || !o.session || !o.session->isOpen() || table->database() != o.session.get())
        return false;
    const QString name = table->tableName();
    if (o.indexesBuilt.contains(name, Qt::CaseInsensitive))
        return true;
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        if (schema.def.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList deferred = schema.closingIndexes + schema.queryIndexes;
        if (!deferred.isEmpty() && !o.session->createIndexes(schema.def, deferred, table->schema())) {
            ErrorLog.writeLine(
                QStringLiteral("Session database: indexes of %1: %2").arg(schema.def.name, o.session->lastError()));
            return false;
        }
        o.indexesBuilt << name;
        return true;
    }
    return false;
}

bool EnsureSessionIndex(const lv::Table* table, const QString& index)
{
    Objects& o = objects();
    if (!table || !o.session || !o.session->isOpen() || table->database() != o.session.get())
        return false;
    const QString name = table->tableName();
    const QString key = name + u'.' + index;
    if (o.indexesBuilt.contains(name, Qt::CaseInsensitive) || o.indexesBuilt.contains(key, Qt::CaseInsensitive))
        return true;
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        if (schema.def.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!schema.closingIndexes.contains(index) && !schema.queryIndexes.contains(index))
            return false;
        if (!o.session->createIndexes(schema.def, {index}, table->schema())) {
            ErrorLog.writeLine(
                QStringLiteral("Session database: index %1 of %2: %3").arg(index, schema.def.name, o.session->lastError()));
            return false;
        }
        o.indexesBuilt << key;
        return true;
    }
    return false;
}

const QList<TSessionTableSchema>& SessionTableSchemas()
{
    static const QList<TSessionTableSchema> schemas = [] {
        QList<TSessionTableSchema> out;
        for (const SchemaText& t : kSessionTables)
            out << parseSchema(t);
        return out;
    }();
    return schemas;
}

const TSessionTableSchema& WeatherTableSchema()
{
    static const TSessionTableSchema schema = parseSchema(kWeatherTable);
    return schema;
}

bool SessionDatabaseInMemory()
{
    QString ini = SettingsBaseName + QStringLiteral(".ini");
    if (!QFileInfo::exists(ini)) {
        const QString exeIni = changeFileExt(executablePath(), QStringLiteral(".ini"));
        if (QFileInfo::exists(exeIni))
            ini = exeIni;
    }
    const lv::IniFile settings(ini);
    return settings.readBool(QStringLiteral("Database"), QStringLiteral("InMemory"), false);
}

bool SessionTablesInMemory()
{
    const Objects& o = objects();
    if (!o.session || !o.session->isOpen())
        return false;
    return o.session->isInMemory() || (!o.tables.empty() && o.tables.front()->isInMemory());
}

int AddSessionFileRelease(std::function<void(bool sessionCloses)> release)
{
    static int lastId = 0;
    fileReleases().push_back({++lastId, std::move(release)});
    return lastId;
}

void RemoveSessionFileRelease(int id)
{
    std::erase_if(fileReleases(), [id](const FileRelease& r) { return r.id == id; });
}

void ReleaseSessionFile(bool sessionCloses)
{
    // A release may add or remove others: those present when it began run,
    // each while it is still there.
    std::vector<int> ids;
    for (const FileRelease& r : fileReleases())
        ids.push_back(r.id);
    for (const int id : ids) {
        const auto it = std::find_if(fileReleases().begin(), fileReleases().end(),
                                     [id](const FileRelease& r) { return r.id == id; });
        if (it == fileReleases().end() || !it->release)
            continue;
        const std::function<void(bool)> release = it->release;
        release(sessionCloses);
    }
}

namespace {

// The session tables on the open session database, and the weather table.
bool bindSessionTables(Objects& o, bool inMemory, bool emptyTables, bool kept = false)
{
    // Session tables, made anew on every call.
    {
        lv::Database::Transaction tx(*o.session);
        const QList<TSessionTableSchema>& schemas = SessionTableSchemas();
        bool allMade = true;
        for (int i = 0; i < schemas.size(); ++i) {
            bool made = false;
            o.tables.push_back(bindTable(*o.session, schemas[i], inMemory, emptyTables, kept, made));
            *kTableGlobals[i] = o.tables.back().get();
            allMade = allMade && made;
        }
        o.tablesKeepable = tx.commit() && allMade && !inMemory;
        o.indexesDeferred = !inMemory;
        o.indexesBuilt.clear();
    }

    // The weather table object is made once and keeps its rows; failures here
    // leave the session tables usable.
    if (!o.weatherTable) {
        o.weatherTable = std::make_unique<lv::Table>(o.weather.get(), WeatherTableSchema().def.name);
        o.weatherTable->setInMemory(inMemory);
    }
    // A kept session keeps the weather connection too, whose table the call
    // before brought up to the schema: reading its schema again took a quarter
    // of the time of binding the kept session.
    if (!kept || !o.weatherReady) {
        o.weatherReady = o.weatherTable->exists()
            ? o.weather->ensureTable(WeatherTableSchema().def, o.weatherTable->schema())
            : o.weatherTable->create(WeatherTableSchema().def);
        if (!o.weatherReady)
            ErrorLog.writeLine(QStringLiteral("Weather database: %1").arg(o.weather->lastError()));
    }
    // Open already, the table would look its index's order up here and again
    // in open() below; with the same index, open() alone gives the same order.
    if (o.weatherTable->indexName() != WeatherTableSchema().currentIndex)
        o.weatherTable->setIndexName(WeatherTableSchema().currentIndex);
    if (!o.weatherTable->open())
        ErrorLog.writeLine(QStringLiteral("Weather database: %1").arg(o.weatherTable->lastError()));
    tblWeather = o.weatherTable.get();

    // Rows are written in batches; the timer needs the program's event loop.
    if (QCoreApplication::instance()) {
        o.batcher = std::make_unique<lv::TransactionBatcher>(*o.session, SessionBatchRows, SessionBatchIntervalMs);
        // The session's file has no other writer (its readers beside it only
        // read), so the interface thread's timer hands the commit to the
        // writer thread instead of waiting for the queue and writing the file.
        o.batcher->setQueuedCommits(true);
    } else
        o.session->setBatchSize(SessionBatchRows);
    return true;
}

bool bindWithoutFiles(Objects& o, bool inMemory, bool emptyTables, bool kept = false)
{
    const bool bound = bindSessionTables(o, inMemory, emptyTables, kept);
    // Nothing reads a connection in memory after its close.
    o.indexesDeferred = false;
    return bound;
}

// Both databases in memory, for SetSessionDatabasesWithoutFiles: the weather
// connection stays open from call to call, as its file would.
bool openWithoutFiles(Objects& o, bool inMemory, bool emptyTables)
{
    if (!o.session->openInMemory()) {
        logError(QStringLiteral("Could not open database in memory: ") + o.session->lastError());
        return false;
    }
    if (!o.weather->isOpen() || !o.weather->isInMemory()) {
        if (o.weatherTable)
            o.weatherTable->close();
        if (!o.weather->openInMemory()) {
            logError(QStringLiteral("Could not open database in memory: ") + o.weather->lastError());
            return false;
        }
        o.weatherNamed.clear();
    }
    return bindWithoutFiles(o, inMemory, emptyTables);
}

// Without files, the next session keeps the open connection in memory and
// its tables, emptied when they are bound again: the ten tables and their
// indexes made anew cost more than the rest of a short session. The tables'
// own row ids start again at one, as in a new connection. Not for the
// "InMemory" setting's tables, which are made anew on every call anyway, nor
// after a switch between that setting and the plain tables, nor when a table
// failed to be made.
bool keepWithoutFiles(Objects& o, bool inMemory)
{
    if (inMemory || !o.tablesKeepable || !o.session->isOpen() || !o.session->isInMemory() || !o.weather->isOpen()
        || !o.weather->isInMemory())
        return false;
    o.session->commitPending();
    // The indexes a query asked for early go, as a new connection lacks them.
    for (const TSessionTableSchema& schema : SessionTableSchemas()) {
        const QString prefix = schema.def.name + u'.';
        const bool built = std::any_of(o.indexesBuilt.begin(), o.indexesBuilt.end(), [&](const QString& b) {
            return b.compare(schema.def.name, Qt::CaseInsensitive) == 0 || b.startsWith(prefix, Qt::CaseInsensitive);
        });
        if (built && !o.session->dropIndexes(schema.def.name, schema.closingIndexes + schema.queryIndexes))
            return false;
    }
    return true;
}

} // namespace

QString LiveSessionDatabaseFile()
{
    return objects().liveFile;
}

void SetSessionDatabasesWithoutFiles(bool on)
{
    objects().withoutFiles = on;
}

bool CreateSessionDatabase(const QString& fileName, bool emptyTables, bool live)
{
    Objects& o = objects();
    const bool inMemory = SessionDatabaseInMemory();

    if (!o.session)
        o.session = std::make_unique<lv::Database>();
    if (!o.weather)
        o.weather = std::make_unique<lv::Database>();
    dbSession = o.session.get();
    dbWeather = o.weather.get();
    o.batcher.reset();
    // The tables of the previous call must not outlive the connection they use.
    for (lv::Table** g : kTableGlobals)
        *g = nullptr;
    o.tables.clear();
    if (o.session->isOpen())
        ReleaseSessionFile(true);
    if (o.withoutFiles && keepWithoutFiles(o, inMemory))
        return bindWithoutFiles(o, inMemory, true, true);
    buildClosingIndexes(o);
    o.session->close();
    o.session->setDatabaseName(QStringLiteral("TnS"));
    o.weather->setDatabaseName(QStringLiteral("Weather"));

    if (o.withoutFiles)
        return openWithoutFiles(o, inMemory, emptyTables);

    // Session database file.
    const QString named = hasFolderPart(fileName) ? fileName : DatabaseFolder + fileName;
    QString file = named;
    if (!QFileInfo::exists(file)) {
        const QString made = createOrFallback(file, named, true);
        if (made.isEmpty()) {
            report(QStringLiteral("Could not create database. Please check database path."));
            file = fallbackName(named);
        } else {
            file = made;
        }
    }
    const QString beforeProbe = file;
    if (QFileInfo::exists(file) && !probeDatabaseFile(file))
        file = processIdName(file);
    if (!QFileInfo::exists(file)) {
        file = createOrFallback(file, beforeProbe, false);
        if (file.isEmpty()) {
            report(QStringLiteral("Could not create database %1. Please check database path and file for write permission")
                       .arg(fallbackName(beforeProbe)));
            return false;
        }
    }
    if (!o.session->open(file)) {
        logError(QStringLiteral("Could not open database %1: %2").arg(file, o.session->lastError()));
        return false;
    }
    if (live)
        o.liveFile = file;
    // The live session's rows are written by the database's own thread while
    // the feed goes on; a failed write is reported when the queue is next
    // waited for, and writes are made at once from then on.
    o.session->setQueuedErrorHandler(
        [](const QString& message) { logError(QStringLiteral("Session database: ") + message); });
    o.session->setWriterThread(true);
    // The logs' indexes of a long race outgrow SQLite's default page cache, and
    // each row written then reads index pages back from the file.
    o.session->exec(QStringLiteral("PRAGMA cache_size = -%1").arg(SessionCacheKiB));
    // A long race's WAL is copied into the file less often (each copy writes
    // the pages rewritten since), and pages are read through a mapping.
    o.session->exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1; PRAGMA mmap_size = %2")
                        .arg(SessionCheckpointPages)
                        .arg(qint64(SessionMapBytes)));
    // The copy of the log into the file (tens of megabytes, and a disk sync)
    // is made by a thread of its own rather than in the writer's commit that
    // fills the log: that commit took hundreds of milliseconds, and a read on
    // the interface thread that waited for the queue waited for it too.
    o.session->setBackgroundCheckpoints(SessionCheckpointPages);

    // Weather database. It stays connected while its file stays the same, so
    // that its in-memory table (with the "InMemory" setting) keeps its rows.
    const QString exe = QFileInfo(executablePath()).fileName();
    const QString weatherNamed = DatabaseFolder + changeFileExt(exe, QStringLiteral("_Weather.abs"));
    if (!o.weather->isOpen() || o.weatherNamed != weatherNamed) {
        if (o.weatherTable)
            o.weatherTable->close();
        o.weather->close();
        QString weatherFile = createOrFallback(weatherNamed, weatherNamed, false);
        if (weatherFile.isEmpty()) {
            report(QStringLiteral("Could not create database %1. Please check database path and file for write permission")
                       .arg(fallbackName(weatherNamed)));
            return false;
        }
        if (!probeDatabaseFile(weatherFile))
            weatherFile = DatabaseFolder
                + changeFileExt(exe, QStringLiteral("_Weather_%1.abs").arg(QCoreApplication::applicationPid()));
        if (!o.weather->open(weatherFile)) {
            logError(QStringLiteral("Could not open database %1: %2").arg(weatherFile, o.weather->lastError()));
            return false;
        }
        o.weatherNamed = weatherNamed;
        // Its rows are written by the database's own thread too, so that the
        // feed's processing pass never writes the file itself.
        o.weather->setQueuedErrorHandler(
            [](const QString& message) { logError(QStringLiteral("Weather database: ") + message); });
        o.weather->setWriterThread(true);
    }

    return bindSessionTables(o, inMemory, emptyTables);
}

double SessionWritersQueueFill()
{
    return std::max(dbSession ? dbSession->writerQueueFill() : 0.0, dbWeather ? dbWeather->writerQueueFill() : 0.0);
}

void CommitSessionDatabase()
{
    if (!dbSession)
        return;
    // While the program's event loop runs (the batcher is there), the commit
    // joins the writer thread's queue behind the rows, as the batcher's does:
    // the interface thread's refresh neither waits for them nor writes the
    // file, and the next use of the connection waits for the commit.
    if (objects().batcher)
        dbSession->commitQueued();
    else
        dbSession->commitPending();
}

void CloseSessionDatabases()
{
    Objects& o = objects();
    o.batcher.reset();
    for (lv::Table** g : kTableGlobals)
        *g = nullptr;
    tblWeather = nullptr;
    o.tables.clear();
    o.tablesKeepable = false;
    o.weatherTable.reset();
    if (o.session && o.session->isOpen())
        ReleaseSessionFile(true);
    buildClosingIndexes(o);
    if (o.session)
        o.session->close();
    if (o.weather)
        o.weather->close();
    o.session.reset();
    o.weather.reset();
    dbSession = nullptr;
    dbWeather = nullptr;
}

void CloseSessionDatabaseFile()
{
    Objects& o = objects();
    if (!o.session || !o.session->isOpen())
        return;
    o.batcher.reset();
    // The tables must not outlive the connection they use.
    for (lv::Table** g : kTableGlobals)
        *g = nullptr;
    o.tables.clear();
    o.tablesKeepable = false;
    ReleaseSessionFile(true);
    buildClosingIndexes(o);
    o.session->close();
}

void BuildClosingSessionIndexes()
{
    buildClosingIndexes(objects());
}

TClosingIndexBuild LastClosingIndexBuild()
{
    return lastBuild;
}

const int* SectionLogColumns(const lv::Table& table)
{
    static lv::FieldMap<sSectionLogColumnCount> columns({
        u"SessionCode", u"Number", u"Driver", u"TransponderID", u"Section", u"ElapsedTime", u"TOD", u"SectionTime",
        u"Lap", u"Status", u"LapStatus", u"TrackStatus", u"GapOnTrack", u"PriorCar", u"TireType", u"OT_Status",
        u"Brake", u"Throttle",
    });
    return columns.of(table);
}
