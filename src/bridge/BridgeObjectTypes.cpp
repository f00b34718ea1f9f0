/*
 * Holds the static table that ties each bridge object type name to its decoder, its gate or
 * telemetry box, and the mirror table with its columns and indexes. The column and index arrays
 * come first because the rows of kTypes refer to them, and everything down to that table is a
 * compile-time constant, so it can be read without a lock or any set-up call. A lookup starts from
 * the type name and gives back a row; the caller takes the decoder, gate and mirror layout from
 * there. Box names are derived from the same rows, so a type's name, gate and box name cannot
 * drift apart.
 */
#include "bridge/BridgeObjectTypes.h"

#include "bridge/Decoders.h"

#include <QByteArray>

#include <array>
#include <cstring>

namespace {

using G = TObjectGate;

// These helpers fix the column type and leave the size at 0; only Text passes a size. The name
// pointer is stored as it is given, so it must outlive the tables, which the string literals used
// here do.
constexpr TMirrorColumn Int(const char* name) { return {name, lv::ColumnType::Integer, 0}; }
constexpr TMirrorColumn Large(const char* name) { return {name, lv::ColumnType::LargeInt, 0}; }
constexpr TMirrorColumn Real(const char* name) { return {name, lv::ColumnType::Float, 0}; }
constexpr TMirrorColumn Bool(const char* name) { return {name, lv::ColumnType::Boolean, 0}; }
constexpr TMirrorColumn Stamp(const char* name) { return {name, lv::ColumnType::DateTime, 0}; }
// The size is the column's declared width and is set for each table separately: Class is 50 in the
// competitor table but 20 in the entrant table.
constexpr TMirrorColumn Text(const char* name, int size) { return {name, lv::ColumnType::String, size}; }
// Shares the String type with Text and differs only by its size of 0, so a Text column declared
// with size 0 would be the same as a Memo.
constexpr TMirrorColumn Memo(const char* name) { return {name, lv::ColumnType::String, 0}; }

// The mirror tables' columns, named as the objects' JSON members (their
// spellings, "EntrantID" and "TimeZoneOffSet", are the bridge's own), and
// their indexes.
constexpr TMirrorColumn kCompetitorColumns[] = {
    Int("Id"), Large("RunId"), Int("DriverId"), Int("EntrantID"), Int("SeriesID"), Text("Class", 50),
    Int("Transponder"), Int("TransponderBackup"), Text("CarNo", 10), Bool("IsActive"),
    Bool("IsMainTransponderOwner"), Bool("IsBackupTransponderOwner"),
};
// Each entry gives the index's name first and then the column or columns it covers. The two
// strings are often equal, but they play different roles.
constexpr TMirrorIndex kCompetitorIndexes[] = {{"Id", "Id"}, {"CarNo", "CarNo"}, {"Transponder", "Transponder"}};
// Id is a LargeInt here and DriverId is one in the results, while the competitor table holds
// DriverId as an Integer. Column types are chosen per table, so check both sides before relying on
// equal widths in a join.
constexpr TMirrorColumn kDriverColumns[] = {
    Large("Id"), Text("FirstName", 50), Text("LastName", 50), Text("Hometown", 50), Text("License", 20),
};
constexpr TMirrorIndex kDriverIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kEngineMileageColumns[] = {
    Int("Id"), Int("StartFinishLaps"), Int("PitInLaps"), Int("EntrantId"), Int("EngineId"), Large("RunId"),
    Text("CarNo", 10), Real("Miles"),
};
constexpr TMirrorIndex kEngineMileageIndexes[] = {{"Id", "Id"}, {"CarNo", "CarNo"}};
constexpr TMirrorColumn kEntrantColumns[] = {
    Large("Id"), Int("TeamId"), Int("SeriesId"), Text("Class", 20), Text("Name", 50), Text("CarNo", 10),
    Text("Engine", 20), Text("Chassis", 20), Text("Tire", 20),
};
constexpr TMirrorIndex kEntrantIndexes[] = {{"Id", "Id"}, {"TeamId", "TeamId"}, {"CarNo", "CarNo"}};
constexpr TMirrorColumn kEventColumns[] = {
    Large("Id"), Int("TrackId"), Int("SeriesId"), Text("Name", 50), Stamp("BeginDate"), Stamp("EndDate"),
    Int("Round"),
};
// BeginDate is a DateTime column, unlike the start times of the run table, which are LargeInt; the
// two indexes therefore order different kinds of value.
constexpr TMirrorIndex kEventIndexes[] = {{"Id", "Id"}, {"BeginDate", "BeginDate"}};
constexpr TMirrorColumn kFlagColumns[] = {
    Text("Id", 50), Stamp("FlagStartTime"), Stamp("FlagEndTime"), Int("FlagState"), Int("TrackState"),
    Large("RunId"),
};
// The flag table's Id is text of up to 50, not a number, so this index sorts as strings do: "10"
// comes before "9".
constexpr TMirrorIndex kFlagIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kLapColumns[] = {
    Int("Id"), Large("RunId"), Int("ResultId"), Text("CarNo", 10), Text("ElapsedTime", 50), Large("EntryTime"),
    Large("LapTime"), Real("LapSpeed"), Int("LapCount"), Int("LeaderLap"), Bool("Pit"), Int("FlagState"),
    Int("TrackState"), Bool("Manual"), Bool("TowLap"), Int("LapState"), Int("OverTakeRemaining"),
    Int("TireType"), Int("DiffTime"), Int("DiffLaps"), Int("GapTime"), Int("GapLaps"), Int("StintLap"),
    Int("LapRank"), Int("LapStatus"),
};
// Laps are indexed by Id alone; a query that picks them by RunId or CarNo has no index of this
// list to help it.
constexpr TMirrorIndex kLapIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kLineCrossingColumns[] = {
    Int("Id"), Int("RunId"), Text("CarNo", 10), Int("ResultId"), Int("LoopId"), Text("ElapsedTime", 50),
    Large("LineCrossingTimeTicks"), Int("LineCrossingType"), Int("TrackState"), Bool("IsInPit"),
    Int("TireType"), Bool("Resend"), Int("OverTakeRemaining"), Large("LiveGapAhead"), Large("LiveGapBehind"),
    Int("LapCount"), Int("LeaderLap"), Int("FlagState"),
};
// RunId is an Integer in this table, while the lap, pit stop and results tables hold it as a
// LargeInt.
constexpr TMirrorIndex kLineCrossingIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kPitStopColumns[] = {
    Int("Id"), Large("RunId"), Text("CarNo", 10), Large("PitStopTime"), Int("PitLaneTime"), Int("Lap"),
};
constexpr TMirrorIndex kPitStopIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kResultsColumns[] = {
    Large("Id"), Large("RunId"), Large("Transponder"), Text("CarNo", 10), Large("DriverId"),
    Text("Equipment", 10), Large("TeamId"), Large("EntrantId"), Int("StartPosition"), Int("LiveRank"),
    Int("Rank"), Int("Laps"), Int("LapsLed"), Int("DiffTime"), Int("DiffLaps"), Int("GapTime"), Int("GapLaps"),
    Large("LiveGapAhead"), Large("LiveGapBehind"), Large("BestLapTime"), Real("BestLapSpeed"), Int("BestLap"),
    Int("BestLapRunId"), Large("SecondBestLapTime"), Real("SecondBestLapSpeed"), Int("SecondBestLap"),
    Int("SecondBestLapRunId"), Large("OverallBestLapTime"), Real("OverallBestLapSpeed"), Int("OverallBestLap"),
    Int("OverallBestLapRunId"), Large("LastLapTime"), Real("LastLapSpeed"), Real("AverageSpeed"),
    Large("TotalTime"), Int("Marker"), Text("Status", 10), Text("Comment", 50), Bool("OffTrack"),
    Int("TotalPitStops"), Int("LastPitLap"), Int("LapsSincePit"), Int("DriverPoints"), Int("EntrantPoints"),
    Int("EnginePoints"), Int("PitStopPerformance"), Memo("OvalQualifyingTimes"), Memo("OvalQualifyingSpeeds"),
    Large("OvalQualifyingTotalTime"), Real("OvalQualifyingSpeed"), Int("OvalQualifyingStatus"),
    Memo("OvalDHQualifying"), Large("NonTowTime"), Real("NonTownSpeed"), Int("NonTowLap"), Int("NonTowRank"),
    Int("RacePassesTotal"), Int("RacePassesPassed"), Int("OvertakeRemaining"), Int("TireType"),
    Int("Corva500QualifyingAttempt"), Bool("Corva500QualifyingOnBubble"), Int("Corva500QualifyingQualId"),
    Int("Corva500QualifyingPeriod"),
};
// The second index serves reads of one run's results. Results is also one of the three rows in
// kTypes that give a fourth Mirror entry, here "Id;RunId"; the others are Competitor and Section.
constexpr TMirrorIndex kResultsIndexes[] = {{"Id", "Id"}, {"RunId", "RunId"}};
constexpr TMirrorColumn kRunColumns[] = {
    Int("Id"), Text("Name", 50), Text("Preamble", 5), Int("RunType"), Large("StartTime"),
    Large("ElapsedStartTime"), Int("FinishAtLap"), Large("TimeToGo"), Large("MinLapTime"), Bool("Active"),
    Large("EventId"), Int("TrackSolutionId"), Int("CurrentFlagState"), Int("CurrentTrackState"),
    Real("GreenTime"), Real("YellowTime"), Real("RedTime"), Int("GreenLaps"), Int("YellowLaps"),
    Int("RedLaps"),
};
// StartTime and ElapsedStartTime are both LargeInt columns, so these indexes order runs by number,
// not by a date type.
constexpr TMirrorIndex kRunIndexes[] = {
    {"Id", "Id"}, {"StartTime", "StartTime"}, {"ElapsedStartTime", "ElapsedStartTime"},
};
constexpr TMirrorColumn kSectionTimeColumns[] = {
    Int("Id"), Int("SectionId"), Large("RunId"), Int("ResultId"), Text("ElapsedTime", 20), Large("EntryTime"),
    Large("ExitTime"), Large("Time"), Real("SectionSpeed"), Int("LapCount"), Int("LeaderLap"),
    Int("FlagState"), Int("TrackState"), Int("TireType"), Bool("Resend"), Text("CarNo", 10),
};
// One index named Id over two columns, Id and then SectionId. Columns within an index are
// separated by a comma, whereas the fourth Mirror entry in kTypes, such as "Id;TrackSolutionId",
// uses a semicolon; the two forms are not interchangeable.
constexpr TMirrorIndex kSectionTimeIndexes[] = {{"Id", "Id,SectionId"}};
constexpr TMirrorColumn kTeamColumns[] = {
    Large("Id"), Text("Name", 50),
};
// Team, TireTypeStatus and Segment use DecodeMirrorRowOnly, whose template argument repeats the
// row's ObjectType string. The two spellings sit side by side in kTypes and have to be changed
// together.
constexpr TMirrorIndex kTeamIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kTireTypeStatusColumns[] = {
    Int("Id"), Large("RunId"), Text("CarNo", 10), Int("LapNo"), Int("TireTypeStatus"), Int("TireChangeStatus"),
};
constexpr TMirrorIndex kTireTypeStatusIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kLoopColumns[] = {
    Int("Id"), Text("Name", 10), Text("Description", 50), Int("SourceTimelineId"), Int("Order"),
    Int("TwoWayId"), Real("DistanceFromSF"), Bool("IsOnline"), Bool("IsInPit"), Bool("IsLapCounter"),
    Bool("IsFirstAfterPits"), Bool("IsBlendLine"), Bool("IsPitCounter"), Bool("IsPitIn"), Bool("IsPitOut"),
    Bool("IsPublic"), Int("TrackID"),
};
// The loop and section tables both have a column called Order, a reserved word in SQL, so a
// statement that names it needs the identifier quoted.
constexpr TMirrorIndex kLoopIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kSectionColumns[] = {
    Int("Id"), Int("TrackSolutionId"), Text("Name", 10), Text("Description", 50), Int("EntryLoopId"),
    Int("ExitLoopId"), Real("Length"), Int("Order"), Bool("LapSection"), Bool("UseSpeed"), Bool("Public"),
    Int("TrackID"),
};
constexpr TMirrorIndex kSectionIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kSegmentColumns[] = {
    Int("Id"), Int("TrackId"), Text("Name", 10), Text("Description", 50), Int("EntryLoopId"),
    Int("ExitLoopId"), Real("Length"),
};
constexpr TMirrorIndex kSegmentIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kSequenceColumns[] = {
    Int("Id"), Int("TrackSolutionId"), Text("Name", 10), Text("Description", 50), Int("Weight"),
    Memo("SegmentOrder"),
};
// SegmentOrder is a Memo, so unlike Name and Description in the same table it carries no declared
// width.
constexpr TMirrorIndex kSequenceIndexes[] = {{"Id", "Id"}};
// The latest sample of each car, and every sample (with "Log Telemetry").
constexpr TMirrorColumn kTelemetryColumns[] = {
    Text("Id", 50), Int("SeriesID"), Text("Number", 10), Stamp("TimeOfDay"), Real("Speed"), Int("RPM"),
    Int("Gear"), Real("Brake"), Real("Throttle"), Real("Steering"), Real("HybridRemain"), Bool("DeployActive"),
    Bool("RegenActive"), Real("LapDistance"), Real("AccelLongitudal"), Real("AccelLateral"),
    Real("AccelVertical"), Real("GPSLongitude"), Real("GPSLatitude"), Real("GPSAltitude"), Real("GPSSpeed"),
    Int("GPSSatellites"), Int("LastTimeline"), Int("SensorIdLF"), Int("SensorIdLR"), Int("SensorIdRF"),
    Int("SensorIdRR"), Real("PressureLF"), Real("PressureLR"), Real("PressureRF"), Real("PressureRR"),
    Real("TemperatureLF"), Real("TemperatureLR"), Real("TemperatureRF"), Real("TemperatureRR"),
    Int("TireType"), Int("LapNumber"), Real("FuelUsed"), Bool("PLC"), Bool("OverTakeEnabled"),
    Int("OverTakeEvent"), Int("OverTakeRemain"), Bool("OverTakeStatus"),
};
// Both tblTelemetry and tblTelemetryLog use this array and the column array above it, so a change
// to either one alters both tables at once.
constexpr TMirrorIndex kTelemetryIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kSeriesColumns[] = {
    Int("Id"), Text("Preamble", 10), Text("Name", 50), Bool("Active"),
};
constexpr TMirrorIndex kSeriesIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kTrackColumns[] = {
    Int("Id"), Text("Name", 50), Text("ShortName", 10), Int("TrackType"), Real("TrackLength"),
    Int("TimeZoneOffSet"),
};
// These are the indexes of the track table, not the columns of TrackIndex, which is an object type
// of its own with kTrackIndexColumns and kTrackIndexIndexes. The track table itself is named
// tblKestraTrack, so its name cannot be derived by putting "tbl" before the object type.
constexpr TMirrorIndex kTrackIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kTrackIndexColumns[] = {
    Int("Id"), Int("LoopId"), Text("Name", 10), Text("TimelineName", 10), Int("OrderId"),
};
// The indexes of the TrackIndex object's table; OrderId has its own so that rows can be read in
// that order without a sort.
constexpr TMirrorIndex kTrackIndexIndexes[] = {{"Id", "Id"}, {"OrderId", "OrderId"}};
constexpr TMirrorColumn kTrackSolutionColumns[] = {
    Int("Id"), Int("TrackId"), Text("Name", 20), Text("Description", 20), Real("Length"), Bool("Active"),
    Memo("LapCounter"),
};
constexpr TMirrorIndex kTrackSolutionIndexes[] = {{"Id", "Id"}, {"TrackId", "TrackId"}};
constexpr TMirrorColumn kTrackTemperatureColumns[] = {
    Int("Id"), Int("LoopId"), Text("LoopName", 10), Int("Temperature"), Real("TempFahrenheit"),
    Stamp("LastTemperatureTime"),
};
// Temperature is an Integer and TempFahrenheit a Float, so a fraction survives only in the latter.
constexpr TMirrorIndex kTrackTemperatureIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kWeatherColumns[] = {
    Int("Id"), Stamp("MessageTime"), Int("AmbientTemperature"), Int("AmbientTemperatureHigh"),
    Int("AmbientTemperatureLow"), Int("HeatIndex"), Int("DewPoint"), Int("RelativeHumidity"),
    Real("BarometricPressure"), Real("BarometricPressureN3"), Int("BarometricPressureStatus"),
    Int("WindSpeed"), Text("WindDirection", 5), Real("RainToday"), Real("RainLastHour"), Text("Location", 50),
};
constexpr TMirrorIndex kWeatherIndexes[] = {{"Id", "Id"}};
constexpr TMirrorColumn kRacePassColumns[] = {
    Int("Id"), Large("RunId"), Large("LineCrossingId"), Text("CarNo", 10), Text("CarNoPassed", 10),
    Int("LoopId"), Int("Lap"), Bool("ForPosition"), Int("Position"),
};
// LineCrossingId is a LargeInt here, although the Id of the line crossing table is an Integer.
constexpr TMirrorIndex kRacePassIndexes[] = {{"Id", "Id"}};

// Rows without a table keep nothing of their own in the mirror (the
// telemetry kinds write the Telemetry table); a TableOnly row is a table no
// line of its own name fills.
constexpr TBridgeObjectType kTypes[] = {
    {.ObjectType = "Competitor", .Decoder = &ProcessCOMPETITOR, .Gate = G::Competitor,
     .Mirror = {"tblCompetitor", kCompetitorColumns, kCompetitorIndexes, "Id;RunId"}},
    {.ObjectType = "Driver", .Decoder = &ProcessDRIVER, .Gate = G::Driver,
     .Mirror = {"tblDriver", kDriverColumns, kDriverIndexes}},
    {.ObjectType = "EngineMileage", .Decoder = &ProcessENGINEMILEAGE,
     .Mirror = {"tblEngineMileage", kEngineMileageColumns, kEngineMileageIndexes}},
    {.ObjectType = "Entrant", .Decoder = &ProcessENTRANT, .Gate = G::Entrant,
     .Mirror = {"tblEntrant", kEntrantColumns, kEntrantIndexes}},
    {.ObjectType = "Event", .Decoder = &ProcessEVENT, .Gate = G::Event,
     .Mirror = {"tblEvent", kEventColumns, kEventIndexes}},
    {.ObjectType = "Flag", .Decoder = &ProcessFLAG, .Gate = G::Flag, .Mirror = {"tblFlag", kFlagColumns, kFlagIndexes}},
    {.ObjectType = "Lap", .Decoder = &ProcessLAP, .Gate = G::Lap, .Mirror = {"tblLap", kLapColumns, kLapIndexes}},
    {.ObjectType = "LineCrossing", .Decoder = &ProcessLINECROSSING, .Gate = G::LineCrossing,
     .Mirror = {"tblLineCrossing", kLineCrossingColumns, kLineCrossingIndexes}},
    {.ObjectType = "PitStop", .Decoder = &ProcessPITSTOP, .Gate = G::PitStop,
     .Mirror = {"tblPitStop", kPitStopColumns, kPitStopIndexes}},
    {.ObjectType = "Results", .Decoder = &ProcessRESULTS, .Gate = G::Results,
     .Mirror = {"tblResults", kResultsColumns, kResultsIndexes, "Id;RunId"}},
    {.ObjectType = "Run", .Decoder = &ProcessRUN, .Mirror = {"tblRun", kRunColumns, kRunIndexes}},
    {.ObjectType = "SectionTime", .Decoder = &ProcessSECTIONTIME, .Gate = G::SectionTime,
     .Mirror = {"tblSectionTime", kSectionTimeColumns, kSectionTimeIndexes}},
    {.ObjectType = "Team", .Decoder = &DecodeMirrorRowOnly<"Team">, .Gate = G::Team,
     .Mirror = {"tblTeam", kTeamColumns, kTeamIndexes}},
    {.ObjectType = "TireTypeStatus", .Decoder = &DecodeMirrorRowOnly<"TireTypeStatus">,
     .Mirror = {"tblTireTypeStatus", kTireTypeStatusColumns, kTireTypeStatusIndexes}},
    {.ObjectType = "Loop", .Decoder = &ProcessLoop, .Mirror = {"tblLoop", kLoopColumns, kLoopIndexes}},
    {.ObjectType = "Section", .Decoder = &ProcessSection,
     .Mirror = {"tblSection", kSectionColumns, kSectionIndexes, "Id;TrackSolutionId"}},
    {.ObjectType = "Segment", .Decoder = &DecodeMirrorRowOnly<"Segment">,
     .Mirror = {"tblSegment", kSegmentColumns, kSegmentIndexes}},
    {.ObjectType = "Sequence", .Decoder = &ProcessSequence,
     .Mirror = {"tblSequence", kSequenceColumns, kSequenceIndexes}},
    {.ObjectType = "Telemetry", .TableOnly = true, .Mirror = {"tblTelemetry", kTelemetryColumns, kTelemetryIndexes}},
    {.ObjectType = "TelemetryLog", .TableOnly = true,
     .Mirror = {"tblTelemetryLog", kTelemetryColumns, kTelemetryIndexes}},
    {.ObjectType = "BaseTelemetry", .Decoder = &ProcessTelemetry, .Box = TTelemetryBox::Base},
    {.ObjectType = "TelevisionTelemetry", .Decoder = &ProcessTelemetry, .Box = TTelemetryBox::Television},
    {.ObjectType = "TPMS", .Decoder = &ProcessTelemetry, .Box = TTelemetryBox::Tire},
    {.ObjectType = "ExtendedTelemetry", .Decoder = &ProcessTelemetry, .Box = TTelemetryBox::Extended},
    {.ObjectType = "Series", .Decoder = &ProcessSERIES, .Mirror = {"tblSeries", kSeriesColumns, kSeriesIndexes}},
    {.ObjectType = "Track", .Decoder = &ProcessTrack, .Gate = G::Track, .GateLines = TGateLines::InsertedOnly,
     .Mirror = {"tblKestraTrack", kTrackColumns, kTrackIndexes}},
    {.ObjectType = "TrackIndex", .Decoder = &ProcessTrackIndex, .Gate = G::TrackIndex,
     .GateLines = TGateLines::InsertedOnly, .Mirror = {"tblTrackIndex", kTrackIndexColumns, kTrackIndexIndexes}},
    {.ObjectType = "TrackSolution", .Decoder = &ProcessTrackSolution,
     .Mirror = {"tblTrackSolution", kTrackSolutionColumns, kTrackSolutionIndexes}},
    {.ObjectType = "TrackTemperature", .Decoder = &ProcessTRACKTEMPERATURE,
     .Mirror = {"tblTrackTemperature", kTrackTemperatureColumns, kTrackTemperatureIndexes}},
    {.ObjectType = "Weather", .Decoder = &ProcessWeather, .Gate = G::Weather,
     .Mirror = {"tblWeather", kWeatherColumns, kWeatherIndexes}},
    {.ObjectType = "HeartBeat", .Decoder = &ProcessHEARTBEAT},
    {.ObjectType = "RacePass", .Decoder = &ProcessRACEPASS, .Gate = G::RacePass,
     .Mirror = {"tblRacePass", kRacePassColumns, kRacePassIndexes}},
};

} // namespace

// Gives every row in table order, including those a plain walk may not expect. Telemetry and
// TelemetryLog are TableOnly and name no decoder, while HeartBeat and the four telemetry kinds
// that share ProcessTelemetry name no mirror table, so a caller has to check the part it needs
// before using it.
std::span<const TBridgeObjectType> BridgeObjectTypes()
{
    // The span points into the constant array, so it stays valid for the life of the program and
    // nothing is copied.
    return kTypes;
}

// Returns the row whose name equals the given bytes exactly, case included, or null for an unknown
// or empty name. TableOnly rows are found too: "Telemetry" returns a row without a decoder, so a
// non-null result alone does not mean that a line can be decoded. The pointer refers to the
// constant table and must not be freed.
const TBridgeObjectType* FindBridgeObjectType(QByteArrayView objectType)
{
    // A linear search is enough for a table this short. The names are all different, so the order
    // of the rows does not affect the result.
    for (const TBridgeObjectType& type : kTypes) {
        // The view need not end in a zero byte, so lengths are compared along with the bytes.
        // "TrackIndex" passes over the "Track" row because 10 bytes differ from 5, and goes on to
        // its own row.
        if (objectType == QByteArrayView(type.ObjectType, qsizetype(std::strlen(type.ObjectType))))
            return &type;
    }
    return nullptr;
}

// Builds the box name as "ck" plus the object type, so the gate of the "Lap" row gives "ckLap". A
// gate that no row uses, None among them, gives an empty string and never null. The caller does
// not own the pointer, which stays valid until the program's static objects are destroyed.
const char* ObjectGateBoxName(TObjectGate gate)
{
    // Filled once, on the first call; the language makes that initialisation safe when several
    // threads arrive together, and afterwards the array is only read. Static storage also keeps
    // the returned pointers alive after the function ends.
    static const std::array<QByteArray, kObjectGateCount> names = [] {
        std::array<QByteArray, kObjectGateCount> out;
        // Each gate other than None belongs to a single row. If two rows shared one, the later row
        // would overwrite the name set by the earlier.
        for (const TBridgeObjectType& type : kTypes) {
            // Rows without a gate, such as Run or Loop, are skipped; otherwise each would write
            // its name into the slot for None. The write below is not range-checked, so
            // kObjectGateCount has to be greater than the value of every gate used in the table.
            if (type.Gate != TObjectGate::None)
                out[size_t(type.Gate)] = QByteArray("ck") + type.ObjectType;
        }
        return out;
    }();
    // The range check covers a gate value at or past kObjectGateCount. A slot that was never
    // filled holds a default QByteArray, whose constData() points to an empty string, so both
    // cases look the same to the caller.
    return size_t(gate) < names.size() ? names[size_t(gate)].constData() : "";
}
