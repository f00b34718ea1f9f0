#include "bridge/MirrorDatabase.h"

#include "bridge/BridgeText.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QFileInfo>

namespace {
using T = lv::ColumnType;
} // namespace

const std::vector<TMirrorTableDef>& KestraMirrorTables()
{
    static const std::vector<TMirrorTableDef> tables = {
    {"Competitor", "tblCompetitor",
     {{"Id", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"DriverId", T::Integer, 0}, {"EntrantID", T::Integer, 0}, {"SeriesID", T::Integer, 0}, {"Class", T::String, 50}, {"Transponder", T::Integer, 0}, {"TransponderBackup", T::Integer, 0}, {"CarNo", T::String, 10}, {"IsActive", T::Boolean, 0}, {"IsMainTransponderOwner", T::Boolean, 0}, {"IsBackupTransponderOwner", T::Boolean, 0}},
     {{"Id", "Id"}, {"CarNo", "CarNo"}, {"Transponder", "Transponder"}}},
    {"Driver", "tblDriver",
     {{"Id", T::LargeInt, 0}, {"FirstName", T::String, 50}, {"LastName", T::String, 50}, {"Hometown", T::String, 50}, {"License", T::String, 20}},
     {{"Id", "Id"}}},
    {"EngineMileage", "tblEngineMileage",
     {{"Id", T::Integer, 0}, {"StartFinishLaps", T::Integer, 0}, {"PitInLaps", T::Integer, 0}, {"EntrantId", T::Integer, 0}, {"EngineId", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"CarNo", T::String, 10}, {"Miles", T::Float, 0}},
     {{"Id", "Id"}, {"CarNo", "CarNo"}}},
    {"Entrant", "tblEntrant",
     {{"Id", T::LargeInt, 0}, {"TeamId", T::Integer, 0}, {"SeriesId", T::Integer, 0}, {"Class", T::String, 20}, {"Name", T::String, 50}, {"CarNo", T::String, 10}, {"Engine", T::String, 20}, {"Chassis", T::String, 20}, {"Tire", T::String, 20}},
     {{"Id", "Id"}, {"TeamId", "TeamId"}, {"CarNo", "CarNo"}}},
    {"Event", "tblEvent",
     {{"Id", T::LargeInt, 0}, {"TrackId", T::Integer, 0}, {"SeriesId", T::Integer, 0}, {"Name", T::String, 50}, {"BeginDate", T::DateTime, 0}, {"EndDate", T::DateTime, 0}, {"Round", T::Integer, 0}},
     {{"Id", "Id"}, {"BeginDate", "BeginDate"}}},
    {"Flag", "tblFlag",
     {{"Id", T::String, 50}, {"FlagStartTime", T::DateTime, 0}, {"FlagEndTime", T::DateTime, 0}, {"FlagState", T::Integer, 0}, {"TrackState", T::Integer, 0}, {"RunId", T::LargeInt, 0}},
     {{"Id", "Id"}}},
    {"Lap", "tblLap",
     {{"Id", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"ResultId", T::Integer, 0}, {"CarNo", T::String, 10}, {"ElapsedTime", T::String, 50}, {"EntryTime", T::LargeInt, 0}, {"LapTime", T::LargeInt, 0}, {"LapSpeed", T::Float, 0}, {"LapCount", T::Integer, 0}, {"LeaderLap", T::Integer, 0}, {"Pit", T::Boolean, 0}, {"FlagState", T::Integer, 0}, {"TrackState", T::Integer, 0}, {"Manual", T::Boolean, 0}, {"TowLap", T::Boolean, 0}, {"LapState", T::Integer, 0}, {"OverTakeRemaining", T::Integer, 0}, {"TireType", T::Integer, 0}, {"DiffTime", T::Integer, 0}, {"DiffLaps", T::Integer, 0}, {"GapTime", T::Integer, 0}, {"GapLaps", T::Integer, 0}, {"StintLap", T::Integer, 0}, {"LapRank", T::Integer, 0}, {"LapStatus", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"LineCrossing", "tblLineCrossing",
     {{"Id", T::Integer, 0}, {"RunId", T::Integer, 0}, {"CarNo", T::String, 10}, {"ResultId", T::Integer, 0}, {"LoopId", T::Integer, 0}, {"ElapsedTime", T::String, 50}, {"LineCrossingTimeTicks", T::LargeInt, 0}, {"LineCrossingType", T::Integer, 0}, {"TrackState", T::Integer, 0}, {"IsInPit", T::Boolean, 0}, {"TireType", T::Integer, 0}, {"Resend", T::Boolean, 0}, {"OverTakeRemaining", T::Integer, 0}, {"LiveGapAhead", T::LargeInt, 0}, {"LiveGapBehind", T::LargeInt, 0}, {"LapCount", T::Integer, 0}, {"LeaderLap", T::Integer, 0}, {"FlagState", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"PitStop", "tblPitStop",
     {{"Id", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"CarNo", T::String, 10}, {"PitStopTime", T::LargeInt, 0}, {"PitLaneTime", T::Integer, 0}, {"Lap", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"Results", "tblResults",
     {{"Id", T::LargeInt, 0}, {"RunId", T::LargeInt, 0}, {"Transponder", T::LargeInt, 0}, {"CarNo", T::String, 10}, {"DriverId", T::LargeInt, 0}, {"Equipment", T::String, 10}, {"TeamId", T::LargeInt, 0}, {"EntrantId", T::LargeInt, 0}, {"StartPosition", T::Integer, 0}, {"LiveRank", T::Integer, 0}, {"Rank", T::Integer, 0}, {"Laps", T::Integer, 0}, {"LapsLed", T::Integer, 0}, {"DiffTime", T::Integer, 0}, {"DiffLaps", T::Integer, 0}, {"GapTime", T::Integer, 0}, {"GapLaps", T::Integer, 0}, {"LiveGapAhead", T::LargeInt, 0}, {"LiveGapBehind", T::LargeInt, 0}, {"BestLapTime", T::LargeInt, 0}, {"BestLapSpeed", T::Float, 0}, {"BestLap", T::Integer, 0}, {"BestLapRunId", T::Integer, 0}, {"SecondBestLapTime", T::LargeInt, 0}, {"SecondBestLapSpeed", T::Float, 0}, {"SecondBestLap", T::Integer, 0}, {"SecondBestLapRunId", T::Integer, 0}, {"OverallBestLapTime", T::LargeInt, 0}, {"OverallBestLapSpeed", T::Float, 0}, {"OverallBestLap", T::Integer, 0}, {"OverallBestLapRunId", T::Integer, 0}, {"LastLapTime", T::LargeInt, 0}, {"LastLapSpeed", T::Float, 0}, {"AverageSpeed", T::Float, 0}, {"TotalTime", T::LargeInt, 0}, {"Marker", T::Integer, 0}, {"Status", T::String, 10}, {"Comment", T::String, 50}, {"OffTrack", T::Boolean, 0}, {"TotalPitStops", T::Integer, 0}, {"LastPitLap", T::Integer, 0}, {"LapsSincePit", T::Integer, 0}, {"DriverPoints", T::Integer, 0}, {"EntrantPoints", T::Integer, 0}, {"EnginePoints", T::Integer, 0}, {"PitStopPerformance", T::Integer, 0}, {"OvalQualifyingTimes", T::String, 0}, {"OvalQualifyingSpeeds", T::String, 0}, {"OvalQualifyingTotalTime", T::LargeInt, 0}, {"OvalQualifyingSpeed", T::Float, 0}, {"OvalQualifyingStatus", T::Integer, 0}, {"OvalDHQualifying", T::String, 0}, {"NonTowTime", T::LargeInt, 0}, {"NonTownSpeed", T::Float, 0}, {"NonTowLap", T::Integer, 0}, {"NonTowRank", T::Integer, 0}, {"RacePassesTotal", T::Integer, 0}, {"RacePassesPassed", T::Integer, 0}, {"OvertakeRemaining", T::Integer, 0}, {"TireType", T::Integer, 0}, {"Corva500QualifyingAttempt", T::Integer, 0}, {"Corva500QualifyingOnBubble", T::Boolean, 0}, {"Corva500QualifyingQualId", T::Integer, 0}, {"Corva500QualifyingPeriod", T::Integer, 0}},
     {{"Id", "Id"}, {"RunId", "RunId"}}},
    {"Run", "tblRun",
     {{"Id", T::Integer, 0}, {"Name", T::String, 50}, {"Preamble", T::String, 5}, {"RunType", T::Integer, 0}, {"StartTime", T::LargeInt, 0}, {"ElapsedStartTime", T::LargeInt, 0}, {"FinishAtLap", T::Integer, 0}, {"TimeToGo", T::LargeInt, 0}, {"MinLapTime", T::LargeInt, 0}, {"Active", T::Boolean, 0}, {"EventId", T::LargeInt, 0}, {"TrackSolutionId", T::Integer, 0}, {"CurrentFlagState", T::Integer, 0}, {"CurrentTrackState", T::Integer, 0}, {"GreenTime", T::Float, 0}, {"YellowTime", T::Float, 0}, {"RedTime", T::Float, 0}, {"GreenLaps", T::Integer, 0}, {"YellowLaps", T::Integer, 0}, {"RedLaps", T::Integer, 0}},
     {{"Id", "Id"}, {"StartTime", "StartTime"}, {"ElapsedStartTime", "ElapsedStartTime"}}},
    {"SectionTime", "tblSectionTime",
     {{"Id", T::Integer, 0}, {"SectionId", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"ResultId", T::Integer, 0}, {"ElapsedTime", T::String, 20}, {"EntryTime", T::LargeInt, 0}, {"ExitTime", T::LargeInt, 0}, {"Time", T::LargeInt, 0}, {"SectionSpeed", T::Float, 0}, {"LapCount", T::Integer, 0}, {"LeaderLap", T::Integer, 0}, {"FlagState", T::Integer, 0}, {"TrackState", T::Integer, 0}, {"TireType", T::Integer, 0}, {"Resend", T::Boolean, 0}, {"CarNo", T::String, 10}},
     {{"Id", "Id,SectionId"}}},
    {"Team", "tblTeam",
     {{"Id", T::LargeInt, 0}, {"Name", T::String, 50}},
     {{"Id", "Id"}}},
    {"TireTypeStatus", "tblTireTypeStatus",
     {{"Id", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"CarNo", T::String, 10}, {"LapNo", T::Integer, 0}, {"TireTypeStatus", T::Integer, 0}, {"TireChangeStatus", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"Loop", "tblLoop",
     {{"Id", T::Integer, 0}, {"Name", T::String, 10}, {"Description", T::String, 50}, {"SourceTimelineId", T::Integer, 0}, {"Order", T::Integer, 0}, {"TwoWayId", T::Integer, 0}, {"DistanceFromSF", T::Float, 0}, {"IsOnline", T::Boolean, 0}, {"IsInPit", T::Boolean, 0}, {"IsLapCounter", T::Boolean, 0}, {"IsFirstAfterPits", T::Boolean, 0}, {"IsBlendLine", T::Boolean, 0}, {"IsPitCounter", T::Boolean, 0}, {"IsPitIn", T::Boolean, 0}, {"IsPitOut", T::Boolean, 0}, {"IsPublic", T::Boolean, 0}, {"TrackID", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"Section", "tblSection",
     {{"Id", T::Integer, 0}, {"TrackSolutionId", T::Integer, 0}, {"Name", T::String, 10}, {"Description", T::String, 50}, {"EntryLoopId", T::Integer, 0}, {"ExitLoopId", T::Integer, 0}, {"Length", T::Float, 0}, {"Order", T::Integer, 0}, {"LapSection", T::Boolean, 0}, {"UseSpeed", T::Boolean, 0}, {"Public", T::Boolean, 0}, {"TrackID", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"Segment", "tblSegment",
     {{"Id", T::Integer, 0}, {"TrackId", T::Integer, 0}, {"Name", T::String, 10}, {"Description", T::String, 50}, {"EntryLoopId", T::Integer, 0}, {"ExitLoopId", T::Integer, 0}, {"Length", T::Float, 0}},
     {{"Id", "Id"}}},
    {"Sequence", "tblSequence",
     {{"Id", T::Integer, 0}, {"TrackSolutionId", T::Integer, 0}, {"Name", T::String, 10}, {"Description", T::String, 50}, {"Weight", T::Integer, 0}, {"SegmentOrder", T::String, 0}},
     {{"Id", "Id"}}},
    {"Telemetry", "tblTelemetry",
     {{"Id", T::String, 50}, {"SeriesID", T::Integer, 0}, {"Number", T::String, 10}, {"TimeOfDay", T::DateTime, 0}, {"Speed", T::Float, 0}, {"RPM", T::Integer, 0}, {"Gear", T::Integer, 0}, {"Brake", T::Float, 0}, {"Throttle", T::Float, 0}, {"Steering", T::Float, 0}, {"HybridRemain", T::Float, 0}, {"DeployActive", T::Boolean, 0}, {"RegenActive", T::Boolean, 0}, {"LapDistance", T::Float, 0}, {"AccelLongitudal", T::Float, 0}, {"AccelLateral", T::Float, 0}, {"AccelVertical", T::Float, 0}, {"GPSLongitude", T::Float, 0}, {"GPSLatitude", T::Float, 0}, {"GPSAltitude", T::Float, 0}, {"GPSSpeed", T::Float, 0}, {"GPSSatellites", T::Integer, 0}, {"LastTimeline", T::Integer, 0}, {"SensorIdLF", T::Integer, 0}, {"SensorIdLR", T::Integer, 0}, {"SensorIdRF", T::Integer, 0}, {"SensorIdRR", T::Integer, 0}, {"PressureLF", T::Float, 0}, {"PressureLR", T::Float, 0}, {"PressureRF", T::Float, 0}, {"PressureRR", T::Float, 0}, {"TemperatureLF", T::Float, 0}, {"TemperatureLR", T::Float, 0}, {"TemperatureRF", T::Float, 0}, {"TemperatureRR", T::Float, 0}, {"TireType", T::Integer, 0}, {"LapNumber", T::Integer, 0}, {"FuelUsed", T::Float, 0}, {"PLC", T::Boolean, 0}, {"OverTakeEnabled", T::Boolean, 0}, {"OverTakeEvent", T::Integer, 0}, {"OverTakeRemain", T::Integer, 0}, {"OverTakeStatus", T::Boolean, 0}},
     {{"Id", "Id"}}},
    {"TelemetryLog", "tblTelemetryLog",
     {{"Id", T::String, 50}, {"SeriesID", T::Integer, 0}, {"Number", T::String, 10}, {"TimeOfDay", T::DateTime, 0}, {"Speed", T::Float, 0}, {"RPM", T::Integer, 0}, {"Gear", T::Integer, 0}, {"Brake", T::Float, 0}, {"Throttle", T::Float, 0}, {"Steering", T::Float, 0}, {"HybridRemain", T::Float, 0}, {"DeployActive", T::Boolean, 0}, {"RegenActive", T::Boolean, 0}, {"LapDistance", T::Float, 0}, {"AccelLongitudal", T::Float, 0}, {"AccelLateral", T::Float, 0}, {"AccelVertical", T::Float, 0}, {"GPSLongitude", T::Float, 0}, {"GPSLatitude", T::Float, 0}, {"GPSAltitude", T::Float, 0}, {"GPSSpeed", T::Float, 0}, {"GPSSatellites", T::Integer, 0}, {"LastTimeline", T::Integer, 0}, {"SensorIdLF", T::Integer, 0}, {"SensorIdLR", T::Integer, 0}, {"SensorIdRF", T::Integer, 0}, {"SensorIdRR", T::Integer, 0}, {"PressureLF", T::Float, 0}, {"PressureLR", T::Float, 0}, {"PressureRF", T::Float, 0}, {"PressureRR", T::Float, 0}, {"TemperatureLF", T::Float, 0}, {"TemperatureLR", T::Float, 0}, {"TemperatureRF", T::Float, 0}, {"TemperatureRR", T::Float, 0}, {"TireType", T::Integer, 0}, {"LapNumber", T::Integer, 0}, {"FuelUsed", T::Float, 0}, {"PLC", T::Boolean, 0}, {"OverTakeEnabled", T::Boolean, 0}, {"OverTakeEvent", T::Integer, 0}, {"OverTakeRemain", T::Integer, 0}, {"OverTakeStatus", T::Boolean, 0}},
     {{"Id", "Id"}}},
    {"Series", "tblSeries",
     {{"Id", T::Integer, 0}, {"Preamble", T::String, 10}, {"Name", T::String, 50}, {"Active", T::Boolean, 0}},
     {{"Id", "Id"}}},
    {"Track", "tblKestraTrack",
     {{"Id", T::Integer, 0}, {"Name", T::String, 50}, {"ShortName", T::String, 10}, {"TrackType", T::Integer, 0}, {"TrackLength", T::Float, 0}, {"TimeZoneOffSet", T::Integer, 0}},
     {{"Id", "Id"}}},
    {"TrackIndex", "tblTrackIndex",
     {{"Id", T::Integer, 0}, {"LoopId", T::Integer, 0}, {"Name", T::String, 10}, {"TimelineName", T::String, 10}, {"OrderId", T::Integer, 0}},
     {{"Id", "Id"}, {"OrderId", "OrderId"}}},
    {"TrackSolution", "tblTrackSolution",
     {{"Id", T::Integer, 0}, {"TrackId", T::Integer, 0}, {"Name", T::String, 20}, {"Description", T::String, 20}, {"Length", T::Float, 0}, {"Active", T::Boolean, 0}, {"LapCounter", T::String, 0}},
     {{"Id", "Id"}, {"TrackId", "TrackId"}}},
    {"TrackTemperature", "tblTrackTemperature",
     {{"Id", T::Integer, 0}, {"LoopId", T::Integer, 0}, {"LoopName", T::String, 10}, {"Temperature", T::Integer, 0}, {"TempFahrenheit", T::Float, 0}, {"LastTemperatureTime", T::DateTime, 0}},
     {{"Id", "Id"}}},
    {"Weather", "tblWeather",
     {{"Id", T::Integer, 0}, {"MessageTime", T::DateTime, 0}, {"AmbientTemperature", T::Integer, 0}, {"AmbientTemperatureHigh", T::Integer, 0}, {"AmbientTemperatureLow", T::Integer, 0}, {"HeatIndex", T::Integer, 0}, {"DewPoint", T::Integer, 0}, {"RelativeHumidity", T::Integer, 0}, {"BarometricPressure", T::Float, 0}, {"BarometricPressureN3", T::Float, 0}, {"BarometricPressureStatus", T::Integer, 0}, {"WindSpeed", T::Integer, 0}, {"WindDirection", T::String, 5}, {"RainToday", T::Float, 0}, {"RainLastHour", T::Float, 0}, {"Location", T::String, 50}},
     {{"Id", "Id"}}},
    {"RacePass", "tblRacePass",
     {{"Id", T::Integer, 0}, {"RunId", T::LargeInt, 0}, {"LineCrossingId", T::LargeInt, 0}, {"CarNo", T::String, 10}, {"CarNoPassed", T::String, 10}, {"LoopId", T::Integer, 0}, {"Lap", T::Integer, 0}, {"ForPosition", T::Boolean, 0}, {"Position", T::Integer, 0}},
     {{"Id", "Id"}}},
    };
    return tables;
}

lv::TableDef MirrorTableDefinition(const TMirrorTableDef& def)
{
    lv::TableDef t;
    t.name = QString::fromLatin1(def.Name);
    for (const TMirrorColumn& c : def.Columns)
        t.columns.append({QString::fromLatin1(c.Name), c.Type, c.Size});
    for (const TMirrorIndex& i : def.Indexes) {
        lv::IndexDef index;
        index.name = QString::fromLatin1(i.Name);
        index.fields = lv::splitFieldList(QString::fromLatin1(i.Fields));
        t.indexes.append(index);
    }
    return t;
}

QString MirrorKeyFields(QStringView objectType)
{
    if (objectType == u"Competitor" || objectType == u"Results")
        return QStringLiteral("Id;RunId");
    if (objectType == u"Section")
        return QStringLiteral("Id;TrackSolutionId");
    return QStringLiteral("Id");
}

QString DefaultKestraDatabaseName(const QString& databaseFolder, double date)
{
    return databaseFolder + CleanFileName(QStringLiteral("KESTRA_") + KestraStamp(date, TStamp::Date) + QStringLiteral(".abs"));
}

TKestraMirrorDatabase::TKestraMirrorDatabase() = default;
TKestraMirrorDatabase::~TKestraMirrorDatabase()
{
    Close();
}

void TKestraMirrorDatabase::Close()
{
    m_tables.clear();
    if (m_db.isOpen())
        m_db.close();
}

void TKestraMirrorDatabase::Commit()
{
    if (!m_db.isOpen())
        return;
    // Alone on the file, the pass does not wait for the writer thread to
    // catch up and commit: the commit is queued behind the pass's rows.
    if (m_queuedCommits && !m_sharedWrites)
        m_db.commitQueued();
    else
        m_db.commitPending();
}

bool TKestraMirrorDatabase::OpenKestraDatabase(const QString& fileName, QString* error)
{
    Close();
    m_fileName = fileName;
    auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        Close();
        return false;
    };
    if (fileName.isEmpty()) {
        if (!m_db.openInMemory())
            return failed(m_db.lastError());
    } else {
        const QFileInfo file(fileName);
        if (!file.exists()) {
            const QString folder = file.absolutePath();
            if (!folder.isEmpty() && !QDir().mkpath(folder))
                return failed(QStringLiteral("Could not create the folder ") + folder);
        }
        if (!m_db.open(fileName))
            return failed(m_db.lastError());
    }
    m_db.setDatabaseName(QStringLiteral("KESTRADB"));
    // The file is written by a thread of the database, so that a bulk refresh
    // does not wait for SQLite row by row; the cursors are opened with it on,
    // so that their appends and edits go to it. While another connection
    // writes the file, SetSharedWrites() makes them write at once again.
    if (!fileName.isEmpty())
        m_db.setWriterThread(true);
    // The tables of a new day's file are made in one go: one write to the disk, not one per table.
    lv::Database::Transaction making(m_db);
    for (const TMirrorTableDef& def : KestraMirrorTables()) {
        const QString name = QString::fromLatin1(def.Name);
        auto table = std::make_unique<lv::Table>(&m_db, name);
        if (!table->exists() && !table->create(MirrorTableDefinition(def)))
            return failed(QStringLiteral("Could not create the table ") + name + QStringLiteral(": ") + table->lastError());
        if (!table->open())
            return failed(QStringLiteral("Could not open the table ") + name + QStringLiteral(": ") + table->lastError());
        // The decoders find their rows by key: kept in memory while the cursor
        // walks in the order rows were added (the plain look-up stays in SQL).
        table->setLocateMemo(MirrorKeyFields(name));
        // Read now: the first look-up of a table in the middle of a bulk
        // refresh would wait for every row the refresh queued before it.
        table->readLocateMemo();
        table->first();
        m_tables.push_back(std::move(table));
    }
    if (!making.commit())
        return failed(QStringLiteral("Could not create the tables: ") + m_db.lastError());
    // A pass's rows land together: the decoding pass commits at its end.
    m_db.setBatchSize(2000);
    if (!fileName.isEmpty()) {
        // A bulk refresh's WAL is copied into the file in larger steps, by a
        // thread of its own, so that no pass waits for the copy.
        m_db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        m_db.setBackgroundCheckpoints(10000);
    }
    if (m_sharedWrites)
        SetSharedWrites(true);
    return true;
}

void TKestraMirrorDatabase::SetSharedWrites(bool on)
{
    m_sharedWrites = on;
    const auto& defs = KestraMirrorTables();
    for (size_t i = 0; i < defs.size() && i < m_tables.size(); ++i) {
        const QString name = QString::fromLatin1(defs[i].Name);
        // Set again, a memo reads the table afresh at its next look-up.
        m_tables[i]->setLocateMemo(on ? QString() : MirrorKeyFields(name));
        m_tables[i]->setSharedWrites(on);
    }
}

lv::Table* TKestraMirrorDatabase::Table(QStringView objectType)
{
    const auto& defs = KestraMirrorTables();
    for (size_t i = 0; i < defs.size() && i < m_tables.size(); ++i) {
        if (objectType == QLatin1String(defs[i].Name))
            return m_tables[i].get();
    }
    return nullptr;
}
