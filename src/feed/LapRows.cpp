#include "feed/CompletedLap.h"

#include "feed/FeedModel.h"
#include "feed/FeedText.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"

#include <array>

namespace {

// Column positions of a table, looked up once per table object.
template <size_t N>
struct TColumnMap {
    const lv::Table* Table = nullptr;
    std::array<int, N> Index {};
    std::array<QString, N> Names;

    // Checks the kept positions against the table (a table object may be made
    // anew, with columns in another order) and looks them up again when needed.
    void Resolve(const lv::Table& table, const std::array<const char*, N>& names)
    {
        if (Names[0].isEmpty()) {
            for (size_t i = 0; i < N; ++i)
                Names[i] = QString::fromLatin1(names[i]);
        }
        if (Table == &table) {
            bool same = true;
            for (size_t i = 0; i < N && same; ++i) {
                same = Index[i] < 0 ? table.fieldIndex(Names[i]) < 0
                                    : Index[i] < table.fieldCount()
                        && (table.field(Index[i]).name == Names[i]
                            || table.field(Index[i]).name.compare(Names[i], Qt::CaseInsensitive) == 0);
            }
            if (same)
                return;
        }
        for (size_t i = 0; i < N; ++i)
            Index[i] = table.fieldIndex(Names[i]);
        Table = &table;
    }
};

enum SessionColumn {
    sSessionCode, sNumber, sTransponderID, sRank, sClass, sLaps, sElapsedTime, sTOD, sLapTime, sLapStatus,
    sFastTime, sFastLap, sTimeBLeader, sLapsBLeader, sTimeBPrec, sLapsBPrec, sOverallRank, sOverallBestTime,
    sStatus, sTrackStatus, sPitStops, sLastPitLap, sStartPosition, sLapsLed, sTimeStamp, sGreenFlagStops,
    sPushToPass, sTireType, sFuelUsed, sBrake, sThrottle, sTrackTemp, sAmbTemp, sHumidity, sPressure, sWindSpeed,
    sWindDirection, sWindChill, sDewPoint, sHeatIndex, sLeaderLap, sSessionColumnCount
};
constexpr std::array<const char*, sSessionColumnCount> kSessionColumns = {
    "SessionCode", "Number", "TransponderID", "Rank", "Class", "Laps", "ElapsedTime", "TOD", "LapTime", "LapStatus",
    "FastTime", "FastLap", "TimeBLeader", "LapsBLeader", "TimeBPrec", "LapsBPrec", "OverallRank", "OverallBestTime",
    "Status", "TrackStatus", "PitStops", "LastPitLap", "StartPosition", "LapsLed", "TimeStamp", "GreenFlagStops",
    "PushToPass", "TireType", "FuelUsed", "Brake", "Throttle", "TrackTemp", "AmbTemp", "Humidity", "Pressure", "WindSpeed",
    "WindDirection", "WindChill", "DewPoint", "HeatIndex", "LeaderLap",
};

enum LogColumn {
    lSessionCode, lNumber, lTransponderID, lDriver, lClass, lRank, lLaps, lElapsedTime, lTOD, lLapTime, lLapStatus,
    lFastTime, lFastLap, lTimeBLeader, lLapsBLeader, lTimeBPrec, lLapsBPrec, lOverallRank, lOverallBestTime, lStatus,
    lTrackStatus, lPitStops, lLastPitLap, lStartPosition, lLapsLed, lLeaderLap, lGreenFlagStops, lPushToPass, lDP2P,
    lTireType, lGapOnTrack, lPriorCar, lMinimumGap, lMinGapOnStraights, lTimeStamp, lFuelUsed, lBrake, lThrottle,
    lLapFuelUsed, lTrackTemp, lAmbTemp, lHumidity, lPressure, lWindSpeed, lWindDirection, lWindChill, lDewPoint,
    lHeatIndex, lLogColumnCount
};
constexpr std::array<const char*, lLogColumnCount> kLogColumns = {
    "SessionCode", "Number", "TransponderID", "Driver", "Class", "Rank", "Laps", "ElapsedTime", "TOD", "LapTime",
    "LapStatus", "FastTime", "FastLap", "TimeBLeader", "LapsBLeader", "TimeBPrec", "LapsBPrec", "OverallRank",
    "OverallBestTime", "Status", "TrackStatus", "PitStops", "LastPitLap", "StartPosition", "LapsLed", "LeaderLap",
    "GreenFlagStops", "PushToPass", "DP2P", "TireType", "GapOnTrack", "PriorCar", "MinimumGap", "MinGapOnStraights",
    "TimeStamp", "FuelUsed", "Brake", "Throttle", "LapFuelUsed", "TrackTemp", "AmbTemp", "Humidity", "Pressure",
    "WindSpeed", "WindDirection", "WindChill", "DewPoint", "HeatIndex",
};

TColumnMap<sSessionColumnCount> gSessionColumns;
TColumnMap<lLogColumnCount> gLogColumns;

// Field setters that remember a failure; a row with a failed field is not posted.
struct TRowWriter {
    lv::Table& Table;
    const int* Index;
    bool Ok = true;

    void Int(int column, int64_t value) { Ok = Table.setValue(Index[column], QVariant(qlonglong(value))) && Ok; }
    void Real(int column, double value) { Ok = Table.setValue(Index[column], QVariant(value)) && Ok; }
    void Text(int column, const QString& value) { Ok = Table.setValue(Index[column], QVariant(value)) && Ok; }
};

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

    // Each row is posted whole or not at all (a row with a field that could not
    // be set is cancelled); the rows join the database's batched transaction.
    lv::Table& session = *tblSession;
    gSessionColumns.Resolve(session, kSessionColumns);
    if (session.locate(QStringLiteral("SessionCode;Number;TransponderID"),
                       QVariantList {s.SessionCode, number, fields.TransponderID})) {
        if (!session.edit())
            return TLapRowsResult::Failed;
    } else if (!session.append()) {
        return TLapRowsResult::Failed;
    }
    TRowWriter row {session, gSessionColumns.Index.data()};
    row.Text(sSessionCode, fields.SessionCode);
    row.Text(sNumber, number);
    row.Int(sTransponderID, fields.TransponderID);
    row.Int(sRank, c.Rank);
    row.Text(sClass, c.ClassName);
    row.Int(sLaps, c.Laps);
    row.Int(sElapsedTime, c.ElapsedTime);
    row.Int(sTOD, tod);
    row.Int(sLapTime, c.LastLapTime);
    row.Text(sLapStatus, c.LapStatus);
    row.Int(sFastTime, c.BestLapTime);
    row.Int(sFastLap, c.FastLap);
    row.Int(sTimeBLeader, *fields.TimeBLeader);
    row.Int(sLapsBLeader, *fields.LapsBLeader);
    row.Int(sTimeBPrec, *fields.TimeBPrec);
    row.Int(sLapsBPrec, *fields.LapsBPrec);
    row.Int(sOverallRank, c.OverallRank);
    row.Int(sOverallBestTime, c.OverallBestTime);
    row.Text(sStatus, status);
    row.Text(sTrackStatus, c.TrackStatus);
    row.Int(sPitStops, c.PitStops);
    row.Int(sLastPitLap, c.LastPitLap);
    row.Int(sStartPosition, c.StartPosition);
    row.Int(sLapsLed, c.LapsLed);
    row.Real(sTimeStamp, now);
    row.Int(sGreenFlagStops, c.GreenFlagStops);
    row.Int(sPushToPass, c.PushToPass);
    row.Text(sTireType, c.TireType);
    if (lap) {
        row.Real(sFuelUsed, c.Telemetry.FuelUsed);
        row.Real(sBrake, lap->Brake);
        row.Real(sThrottle, lap->Throttle);
        row.Real(sTrackTemp, lap->TrackTemp);
        row.Real(sAmbTemp, lap->AmbTemp);
        row.Real(sHumidity, lap->Humidity);
        row.Real(sPressure, lap->Pressure);
        row.Real(sWindSpeed, lap->WindSpeed);
        row.Text(sWindDirection, lap->WindDirection);
        row.Real(sWindChill, lap->WindChill);
        row.Real(sDewPoint, lap->DewPoint);
        row.Real(sHeatIndex, lap->HeatIndex);
        row.Int(sLeaderLap, lap->LeaderLap);
    }
    if (!row.Ok || !session.post()) {
        session.cancel();
        return TLapRowsResult::Failed;
    }
    if (!newLap)
        return TLapRowsResult::Continue;
    if (!tblSessionLog)
        return TLapRowsResult::Stop;

    lv::Table& log = *tblSessionLog;
    gLogColumns.Resolve(log, kLogColumns);
    if (!log.append())
        return TLapRowsResult::Failed;
    TRowWriter entry {log, gLogColumns.Index.data()};
    entry.Text(lSessionCode, fields.SessionCode);
    entry.Text(lNumber, number);
    entry.Int(lTransponderID, fields.TransponderID);
    entry.Text(lDriver, c.DriverName);
    entry.Text(lClass, c.ClassName);
    entry.Int(lRank, c.Rank);
    entry.Int(lLaps, c.Laps);
    entry.Int(lElapsedTime, c.ElapsedTime);
    entry.Int(lTOD, tod);
    entry.Int(lLapTime, c.LastLapTime);
    entry.Text(lLapStatus, c.LapStatus);
    entry.Int(lFastTime, c.BestLapTime);
    entry.Int(lFastLap, c.FastLap);
    entry.Int(lTimeBLeader, *fields.TimeBLeader);
    entry.Int(lLapsBLeader, *fields.LapsBLeader);
    entry.Int(lTimeBPrec, *fields.TimeBPrec);
    entry.Int(lLapsBPrec, *fields.LapsBPrec);
    entry.Int(lOverallRank, c.OverallRank);
    entry.Int(lOverallBestTime, c.OverallBestTime);
    entry.Text(lStatus, status);
    entry.Text(lTrackStatus, c.TrackStatus);
    entry.Int(lPitStops, c.PitStops);
    entry.Int(lLastPitLap, c.LastPitLap);
    entry.Int(lStartPosition, c.StartPosition);
    entry.Int(lLapsLed, c.LapsLed);
    if (lap)
        entry.Int(lLeaderLap, lap->LeaderLap);
    entry.Int(lGreenFlagStops, c.GreenFlagStops);
    entry.Int(lPushToPass, c.PushToPass);
    if (lap && c.Laps > 0)
        entry.Int(lDP2P, c.LapTimes[c.Laps - 1].OTRemain - lap->OTRemain);
    entry.Text(lTireType, c.TireType);
    entry.Int(lGapOnTrack, c.GapOnTrack);
    entry.Text(lPriorCar, c.PriorCar);
    entry.Int(lMinimumGap, c.MinimumGap);
    entry.Int(lMinGapOnStraights, c.MinGapOnStraights);
    entry.Real(lTimeStamp, now);
    if (lap) {
        entry.Real(lFuelUsed, c.Telemetry.FuelUsed);
        entry.Real(lBrake, lap->Brake);
        entry.Real(lThrottle, lap->Throttle);
        if (c.Laps > 0)
            entry.Real(lLapFuelUsed, lap->FuelUsed - c.LapTimes[c.Laps - 1].FuelUsed);
        entry.Real(lTrackTemp, lap->TrackTemp);
        entry.Real(lAmbTemp, lap->AmbTemp);
        entry.Real(lHumidity, lap->Humidity);
        entry.Real(lPressure, lap->Pressure);
        entry.Real(lWindSpeed, lap->WindSpeed);
        entry.Text(lWindDirection, lap->WindDirection);
        entry.Real(lWindChill, lap->WindChill);
        entry.Real(lDewPoint, lap->DewPoint);
        entry.Real(lHeatIndex, lap->HeatIndex);
    }
    if (!entry.Ok || !log.post()) {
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
