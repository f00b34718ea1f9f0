/*
 * Copies a car's standing into a set of plain values and writes that set as a Session or
 * SessionLog row. SessionRowFactsOf gathers the values from the competitor and LiveSessionInfo.
 * WriteSessionRow and AppendSessionLogRow then open a row and hand over to PostRow, which finds
 * the column positions, sets the fields and posts the row or cancels it. The positions are kept
 * between calls in two global maps without a lock, so writers of one table must take turns.
 */
#include "model/SessionRows.h"

#include "model/Globals.h"
#include "platform/DbTable.h"

#include <QVariantList>

#include <array>

namespace {

// The columns of the two rows; the SessionLog row's own ones come last.
enum TRowColumn {
    // Each value is an index into both kRowColumns and TColumnMap::Index, so the two lists must
    // keep the same order: cNumber is 1, and kRowColumns[1] is "Number".
    cSessionCode, cNumber, cTransponderID, cRank, cClass, cLaps, cElapsedTime, cTOD, cLapTime, cLapStatus,
    cFastTime, cFastLap, cTimeBLeader, cLapsBLeader, cTimeBPrec, cLapsBPrec, cOverallRank, cOverallBestTime,
    cStatus, cTrackStatus, cPitStops, cLastPitLap, cStartPosition, cLapsLed, cTimeStamp, cGreenFlagStops,
    cPushToPass, cTireType, cFuelUsed, cBrake, cThrottle, cTrackTemp, cAmbTemp, cHumidity, cPressure, cWindSpeed,
    cWindDirection, cWindChill, cDewPoint, cHeatIndex, cLeaderLap,
    // cRowColumnCount has to stay last, since it sizes both arrays.
    cDriver, cDP2P, cGapOnTrack, cPriorCar, cMinimumGap, cMinGapOnStraights, cLapFuelUsed, cRowColumnCount
};
// A name too many does not compile, but a missing one leaves a null pointer at the end, and two
// swapped names would send values to each other's column.
constexpr std::array<const char16_t*, cRowColumnCount> kRowColumns = {
    u"SessionCode", u"Number", u"TransponderID", u"Rank", u"Class", u"Laps", u"ElapsedTime", u"TOD", u"LapTime",
    u"LapStatus", u"FastTime", u"FastLap", u"TimeBLeader", u"LapsBLeader", u"TimeBPrec", u"LapsBPrec",
    u"OverallRank", u"OverallBestTime", u"Status", u"TrackStatus", u"PitStops", u"LastPitLap", u"StartPosition",
    u"LapsLed", u"TimeStamp", u"GreenFlagStops", u"PushToPass", u"TireType", u"FuelUsed", u"Brake", u"Throttle",
    u"TrackTemp", u"AmbTemp", u"Humidity", u"Pressure", u"WindSpeed", u"WindDirection", u"WindChill", u"DewPoint",
    u"HeatIndex", u"LeaderLap",
    u"Driver", u"DP2P", u"GapOnTrack", u"PriorCar", u"MinimumGap", u"MinGapOnStraights", u"LapFuelUsed",
};

// Column positions of a table, looked up again only when the table object or
// its columns change.
struct TColumnMap {
    // Compared by address only, never read through; null at first, so the first Resolve looks the
    // columns up.
    const lv::Table* Table = nullptr;
    uint64_t SchemaId = 0;
    std::array<int, cRowColumnCount> Index {};

    // The pointer returned leads into this map, and a later Resolve that finds a change overwrites
    // the positions behind it.
    const int* Resolve(const lv::Table& table)
    {
        if (Table != &table || SchemaId != table.schemaId()) {
            for (size_t i = 0; i < kRowColumns.size(); ++i)
                Index[i] = table.fieldIndex(QStringView(kRowColumns[i]));
            Table = &table;
            SchemaId = table.schemaId();
        }
        return Index.data();
    }
};

// One map for each table: with a shared one, writing the two tables in turn would look up every
// column again for each row.
TColumnMap gSessionColumns;
TColumnMap gLogColumns;

// Field setters that remember a failure; a row with a failed field is not posted.
struct TRowWriter {
    lv::Table& Table;
    const int* Index;
    bool Ok = true;

    // The setter stands before "&& Ok" so that it runs even after an earlier failure, while Ok,
    // once false, stays false.
    void Int(int column, int64_t value) { Ok = Table.setInt(Index[column], value) && Ok; }
    void Real(int column, double value) { Ok = Table.setDouble(Index[column], value) && Ok; }
    void Text(int column, const QString& value) { Ok = Table.setText(Index[column], value) && Ok; }
    // An empty value touches neither the field nor Ok. The setter is passed as a member pointer
    // because the value's type alone does not choose the column's type.
    template <class T, class Set>
    void Maybe(int column, const std::optional<T>& value, Set set)
    {
        if (value)
            (this->*set)(column, *value);
    }
};

void WriteColumns(TRowWriter& row, const TSessionRowFacts& f, bool log)
{
    row.Text(cSessionCode, f.SessionCode);
    row.Text(cNumber, f.Number);
    row.Int(cTransponderID, f.TransponderID);
    row.Int(cRank, f.Rank);
    row.Text(cClass, f.Class);
    row.Int(cLaps, f.Laps);
    row.Int(cElapsedTime, f.ElapsedTime);
    row.Int(cTOD, f.TOD);
    row.Int(cLapTime, f.LapTime);
    row.Text(cLapStatus, f.LapStatus);
    row.Int(cFastTime, f.FastTime);
    row.Int(cFastLap, f.FastLap);
    row.Int(cTimeBLeader, f.TimeBLeader);
    row.Int(cLapsBLeader, f.LapsBLeader);
    row.Int(cTimeBPrec, f.TimeBPrec);
    row.Int(cLapsBPrec, f.LapsBPrec);
    row.Maybe(cOverallRank, f.OverallRank, &TRowWriter::Int);
    row.Maybe(cOverallBestTime, f.OverallBestTime, &TRowWriter::Int);
    row.Text(cStatus, f.Status);
    row.Text(cTrackStatus, f.TrackStatus);
    row.Maybe(cPitStops, f.PitStops, &TRowWriter::Int);
    row.Maybe(cLastPitLap, f.LastPitLap, &TRowWriter::Int);
    row.Int(cStartPosition, f.StartPosition);
    row.Maybe(cLapsLed, f.LapsLed, &TRowWriter::Int);
    row.Real(cTimeStamp, f.TimeStamp);
    row.Maybe(cGreenFlagStops, f.GreenFlagStops, &TRowWriter::Int);
    row.Int(cPushToPass, f.PushToPass);
    row.Text(cTireType, f.TireType);
    // Without a lap record the fuel column is left alone too, although its value comes from the
    // facts and not from the lap.
    if (const TLapTimes* lap = f.Lap) {
        row.Real(cFuelUsed, f.FuelUsed);
        row.Real(cBrake, lap->Brake);
        row.Real(cThrottle, lap->Throttle);
        row.Real(cTrackTemp, lap->TrackTemp);
        row.Real(cAmbTemp, lap->AmbTemp);
        row.Real(cHumidity, lap->Humidity);
        row.Real(cPressure, lap->Pressure);
        row.Real(cWindSpeed, lap->WindSpeed);
        row.Text(cWindDirection, lap->WindDirection);
        row.Real(cWindChill, lap->WindChill);
        row.Real(cDewPoint, lap->DewPoint);
        row.Real(cHeatIndex, lap->HeatIndex);
        // A leader lap given apart wins: with 12 there and 11 in the lap record, only 12 is
        // written, below, and that also happens when there is no lap record.
        if (!f.LeaderLap)
            row.Int(cLeaderLap, lap->LeaderLap);
    }
    row.Maybe(cLeaderLap, f.LeaderLap, &TRowWriter::Int);
    // Resolve looks up the log's own columns in the Session table as well; returning here keeps
    // those positions unused.
    if (!log)
        return;
    row.Text(cDriver, f.Driver);
    row.Maybe(cDP2P, f.DP2P, &TRowWriter::Int);
    row.Maybe(cGapOnTrack, f.GapOnTrack, &TRowWriter::Int);
    row.Maybe(cPriorCar, f.PriorCar, &TRowWriter::Text);
    row.Maybe(cMinimumGap, f.MinimumGap, &TRowWriter::Int);
    row.Maybe(cMinGapOnStraights, f.MinGapOnStraights, &TRowWriter::Int);
    row.Maybe(cLapFuelUsed, f.LapFuelUsed, &TRowWriter::Real);
}

// The caller must have put the table into edit or append first.
bool PostRow(lv::Table& table, TColumnMap& columns, const TSessionRowFacts& facts, bool log)
{
    TRowWriter row {table, columns.Resolve(table)};
    WriteColumns(row, facts, log);
    // A failed field means post is not even tried; either failure cancels the pending row.
    if (!row.Ok || !table.post()) {
        table.cancel();
        return false;
    }
    return true;
}

} // namespace

// The result's Lap points into the competitor's own LapTimes, so use the facts before that array
// changes or goes away. LeaderLap stays empty here, which makes WriteColumns take it from the lap
// record.
TSessionRowFacts SessionRowFactsOf(const TCompetitorInfo& c, double timeStamp)
{
    const TSessionInfo& s = LiveSessionInfo;
    TSessionRowFacts f;
    f.SessionCode = s.SessionCode;
    f.Number = c.CarNumber;
    f.TransponderID = c.TransponderID;
    f.Class = c.ClassName;
    f.Rank = c.Rank;
    f.Laps = c.Laps;
    f.ElapsedTime = c.ElapsedTime;
    // Widened before adding, so the sum is made in 64 bits.
    f.TOD = int64_t(s.StartTime) + c.ElapsedTime + s.PitWindowTime;
    f.LapTime = c.LastLapTime;
    f.LapStatus = c.LapStatus;
    f.FastTime = c.BestLapTime;
    f.FastLap = c.FastLap;
    f.TimeBLeader = c.TimeBLeader;
    f.LapsBLeader = c.LapsBLeader;
    f.TimeBPrec = c.TimeBPrec;
    f.LapsBPrec = c.LapsBPrec;
    f.OverallRank = c.OverallRank;
    f.OverallBestTime = c.OverallBestTime;
    f.Status = c.Status;
    f.TrackStatus = c.TrackStatus;
    f.PitStops = c.PitStops;
    f.LastPitLap = c.LastPitLap;
    f.StartPosition = c.StartPosition;
    f.LapsLed = c.LapsLed;
    f.TimeStamp = timeStamp;
    f.GreenFlagStops = c.GreenFlagStops;
    f.PushToPass = c.PushToPass;
    f.TireType = c.TireType;
    // The lap count is itself the index: with 6 records, 5 laps give LapTimes[5], while 6 laps
    // give no record.
    const bool hasLap = c.Laps >= 0 && c.Laps < c.LapTimes.length();
    f.Lap = hasLap ? &c.LapTimes[c.Laps] : nullptr;
    f.FuelUsed = c.Telemetry.FuelUsed;
    f.Driver = c.DriverName;
    // Lap 0 has no lap before it, so both differences stay empty.
    if (f.Lap && c.Laps > 0) {
        const TLapTimes& before = c.LapTimes[c.Laps - 1];
        // OTRemain is what is left, so the earlier value comes first: 120 before and 105 now give
        // 15. FuelUsed is a running total and is subtracted the other way round.
        f.DP2P = int64_t(before.OTRemain) - f.Lap->OTRemain;
        f.LapFuelUsed = f.Lap->FuelUsed - before.FuelUsed;
    }
    f.GapOnTrack = c.GapOnTrack;
    f.PriorCar = c.PriorCar;
    f.MinimumGap = c.MinimumGap;
    f.MinGapOnStraights = c.MinGapOnStraights;
    return f;
}

bool WriteSessionRow(lv::Table& session, const TSessionRowFacts& facts)
{
    // The values must follow the order of the names in the key.
    const bool found = session.locate(QStringLiteral("SessionCode;Number;TransponderID"),
                                      QVariantList {facts.SessionCode, facts.Number, facts.TransponderID});
    // An existing row is edited, so columns not written keep their content; if the row cannot be
    // opened, no field is set.
    if (found ? !session.edit() : !session.append())
        return false;
    return PostRow(session, gSessionColumns, facts, false);
}

// There is no lookup here: a second call with the same facts asks for a second row.
bool AppendSessionLogRow(lv::Table& log, const TSessionRowFacts& facts)
{
    if (!log.append())
        return false;
    return PostRow(log, gLogColumns, facts, true);
}
