#include "feed/CompletedLap.h"

#include "feed/FeedModel.h"
#include "feed/FeedText.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

#include <array>

namespace {

// Column positions of a table, looked up again only when the table object or
// its columns change.
template <size_t N>
struct TColumnMap {
    const lv::Table* Table = nullptr;
    uint64_t SchemaId = 0;
    std::array<int, N> Index {};

    void Resolve(const lv::Table& table, const std::array<const char16_t*, N>& names)
    {
        if (Table == &table && SchemaId == table.schemaId())
            return;
        for (size_t i = 0; i < N; ++i)
            Index[i] = table.fieldIndex(QStringView(names[i]));
        Table = &table;
        SchemaId = table.schemaId();
    }
};

// The columns the Session row and the SessionLog row share.
enum LapColumn {
    cSessionCode, cNumber, cTransponderID, cRank, cClass, cLaps, cElapsedTime, cTOD, cLapTime, cLapStatus,
    cFastTime, cFastLap, cTimeBLeader, cLapsBLeader, cTimeBPrec, cLapsBPrec, cOverallRank, cOverallBestTime,
    cStatus, cTrackStatus, cPitStops, cLastPitLap, cStartPosition, cLapsLed, cTimeStamp, cGreenFlagStops,
    cPushToPass, cTireType, cFuelUsed, cBrake, cThrottle, cTrackTemp, cAmbTemp, cHumidity, cPressure, cWindSpeed,
    cWindDirection, cWindChill, cDewPoint, cHeatIndex, cLeaderLap, cLapColumnCount
};
constexpr std::array<const char16_t*, cLapColumnCount> kLapColumns = {
    u"SessionCode", u"Number", u"TransponderID", u"Rank", u"Class", u"Laps", u"ElapsedTime", u"TOD", u"LapTime",
    u"LapStatus", u"FastTime", u"FastLap", u"TimeBLeader", u"LapsBLeader", u"TimeBPrec", u"LapsBPrec",
    u"OverallRank", u"OverallBestTime", u"Status", u"TrackStatus", u"PitStops", u"LastPitLap", u"StartPosition",
    u"LapsLed", u"TimeStamp", u"GreenFlagStops", u"PushToPass", u"TireType", u"FuelUsed", u"Brake", u"Throttle",
    u"TrackTemp", u"AmbTemp", u"Humidity", u"Pressure", u"WindSpeed", u"WindDirection", u"WindChill", u"DewPoint",
    u"HeatIndex", u"LeaderLap",
};

// The SessionLog row's own columns.
enum LogColumn { lDriver, lDP2P, lGapOnTrack, lPriorCar, lMinimumGap, lMinGapOnStraights, lLapFuelUsed, lLogColumnCount };
constexpr std::array<const char16_t*, lLogColumnCount> kLogColumns = {
    u"Driver", u"DP2P", u"GapOnTrack", u"PriorCar", u"MinimumGap", u"MinGapOnStraights", u"LapFuelUsed",
};

TColumnMap<cLapColumnCount> gSessionColumns;
TColumnMap<cLapColumnCount> gLogLapColumns;
TColumnMap<lLogColumnCount> gLogColumns;

// Field setters that remember a failure; a row with a failed field is not posted.
struct TRowWriter {
    lv::Table& Table;
    const int* Index;
    bool Ok = true;

    void Int(int column, int64_t value) { Ok = Table.setInt(Index[column], value) && Ok; }
    void Real(int column, double value) { Ok = Table.setDouble(Index[column], value) && Ok; }
    void Text(int column, const QString& value) { Ok = Table.setText(Index[column], value) && Ok; }
};

// What both rows take from the record and the car.
struct TLapRowValues {
    const TCompetitorInfo& Car;
    const TCompletedLapFields& Fields;
    const QString& Number;
    const QString& Status;
    int64_t TOD;
    double Now;
    const TLapTimes* Lap;
};

void WriteLapColumns(TRowWriter& row, const TLapRowValues& v)
{
    const TCompetitorInfo& c = v.Car;
    row.Text(cSessionCode, v.Fields.SessionCode);
    row.Text(cNumber, v.Number);
    row.Int(cTransponderID, v.Fields.TransponderID);
    row.Int(cRank, c.Rank);
    row.Text(cClass, c.ClassName);
    row.Int(cLaps, c.Laps);
    row.Int(cElapsedTime, c.ElapsedTime);
    row.Int(cTOD, v.TOD);
    row.Int(cLapTime, c.LastLapTime);
    row.Text(cLapStatus, c.LapStatus);
    row.Int(cFastTime, c.BestLapTime);
    row.Int(cFastLap, c.FastLap);
    row.Int(cTimeBLeader, *v.Fields.TimeBLeader);
    row.Int(cLapsBLeader, *v.Fields.LapsBLeader);
    row.Int(cTimeBPrec, *v.Fields.TimeBPrec);
    row.Int(cLapsBPrec, *v.Fields.LapsBPrec);
    row.Int(cOverallRank, c.OverallRank);
    row.Int(cOverallBestTime, c.OverallBestTime);
    row.Text(cStatus, v.Status);
    row.Text(cTrackStatus, c.TrackStatus);
    row.Int(cPitStops, c.PitStops);
    row.Int(cLastPitLap, c.LastPitLap);
    row.Int(cStartPosition, c.StartPosition);
    row.Int(cLapsLed, c.LapsLed);
    row.Real(cTimeStamp, v.Now);
    row.Int(cGreenFlagStops, c.GreenFlagStops);
    row.Int(cPushToPass, c.PushToPass);
    row.Text(cTireType, c.TireType);
    if (const TLapTimes* lap = v.Lap) {
        row.Real(cFuelUsed, c.Telemetry.FuelUsed);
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
        row.Int(cLeaderLap, lap->LeaderLap);
    }
}

} // namespace

TLapRowsResult WriteCompletedLapRows(TCompetitorInfo& c, const TCompletedLapFields& fields, bool newLap,
                                     const std::function<void(TCompetitorInfo&, int)>& onCompletedLap)
{
    if (!tblSession || !dbSession)
        return TLapRowsResult::Stop;
    if (c.ClassName.isEmpty())
        return TLapRowsResult::Stop;
    const TSessionInfo& s = LiveSessionInfo;
    // The four gap fields are written as numbers: a record without them is bad.
    if (!fields.TimeBLeader || !fields.LapsBLeader || !fields.TimeBPrec || !fields.LapsBPrec)
        return TLapRowsResult::Failed;

    const QString number = FeedToQString(fields.CarNumber);
    const QString status = FeedToQString(fields.Status);
    const int64_t tod = int64_t(s.StartTime) + c.ElapsedTime + s.PitWindowTime;
    const double now = DateTimeNow();
    const TLapTimes* lap = c.Laps >= 0 && c.Laps < c.LapTimes.length() ? &c.LapTimes[c.Laps] : nullptr;

    const TLapRowValues values {c, fields, number, status, tod, now, lap};

    // Each row is posted whole or not at all (a row with a field that could not
    // be set is cancelled); the rows join the database's batched transaction.
    lv::Table& session = *tblSession;
    gSessionColumns.Resolve(session, kLapColumns);
    if (session.locate(QStringLiteral("SessionCode;Number;TransponderID"),
                       QVariantList {s.SessionCode, number, fields.TransponderID})) {
        if (!session.edit())
            return TLapRowsResult::Failed;
    } else if (!session.append()) {
        return TLapRowsResult::Failed;
    }
    TRowWriter row {session, gSessionColumns.Index.data()};
    WriteLapColumns(row, values);
    if (!row.Ok || !session.post()) {
        session.cancel();
        return TLapRowsResult::Failed;
    }
    if (!newLap)
        return TLapRowsResult::Continue;
    if (!tblSessionLog)
        return TLapRowsResult::Stop;

    lv::Table& log = *tblSessionLog;
    gLogLapColumns.Resolve(log, kLapColumns);
    gLogColumns.Resolve(log, kLogColumns);
    if (!log.append())
        return TLapRowsResult::Failed;
    TRowWriter entry {log, gLogLapColumns.Index.data()};
    WriteLapColumns(entry, values);
    TRowWriter own {log, gLogColumns.Index.data()};
    own.Text(lDriver, c.DriverName);
    if (lap && c.Laps > 0)
        own.Int(lDP2P, c.LapTimes[c.Laps - 1].OTRemain - lap->OTRemain);
    own.Int(lGapOnTrack, c.GapOnTrack);
    own.Text(lPriorCar, c.PriorCar);
    own.Int(lMinimumGap, c.MinimumGap);
    own.Int(lMinGapOnStraights, c.MinGapOnStraights);
    if (lap && c.Laps > 0)
        own.Real(lLapFuelUsed, lap->FuelUsed - c.LapTimes[c.Laps - 1].FuelUsed);
    if (!entry.Ok || !own.Ok || !log.post()) {
        log.cancel();
        return TLapRowsResult::Failed;
    }

    // The running minima of the next lap start from the current gap.
    c.MinimumGap = c.GapOnTrack;
    c.MinGapOnStraights = c.GapOnTrack;
    if (onCompletedLap)
        onCompletedLap(c, c.Laps);
    return TLapRowsResult::Continue;
}
