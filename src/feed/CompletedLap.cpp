#include "feed/CompletedLap.h"

#include "feed/FastestLaps.h"
#include "feed/FeedModel.h"
#include "feed/TimeGear.h"
#include "model/LapApply.h"
#include "model/LapFlags.h"
#include "model/Orders.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "util/Held.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

bool IsLapCount(int32_t v)
{
    return v >= 1 && v <= 65534;
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// What the record needs of the car as it was before the record: taken from the
// live record, or the start values of a car that is not there yet. The texts
// are read in place: nothing changes the car before they are read.
struct TOlderState {
    int32_t Laps = 0;
    const QString* LastLapRecordText = &NoText();
    int64_t ElapsedTime = -1;
    int64_t LastLapTime = 0;
    int32_t LapCount = 0; // length of LapTimes
    const QString* Status = &InPitText();
    const QString* ClassName = &NoText();

    static const QString& NoText()
    {
        static const QString none;
        return none;
    }
    static const QString& InPitText()
    {
        static const QString inPit = QStringLiteral("IN PIT");
        return inPit;
    }
};

// The status the car has after the record: "Unknown" never replaces it, and
// "Active" does not replace "(Active)", "Off-Track" or "IN PIT" in any case.
bool KeepsStatus(const QString& current, QByteArrayView received)
{
    if (received == QByteArrayView("Unknown"))
        return true;
    if (received == QByteArrayView("Active")) {
        return lv::sameText(current, QLatin1String("(Active)")) || lv::sameText(current, QLatin1String("Off-Track"))
            || current.compare(QLatin1String("IN PIT"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// The gap texts take the form the display order gives them, so that a column
// never mixes the record's form with the order's.
QString LapsText(int32_t laps)
{
    return FormatLapsDownText(laps);
}

// The leader: the competitor in element 1 of the running order, when valid.
int32_t LeaderIndex()
{
    if (Scoreboards[0].length() < 2)
        return -1;
    const int32_t i = Scoreboards[0][1].CompetitorIndex;
    return LiveCompetitors.isValidIndex(i) ? i : -1;
}

} // namespace

int64_t EffectiveMaxTrackTime()
{
    return MaxTrackTime > 0 ? MaxTrackTime : int64_t(180000) * std::max(1, LiveSessionInfo.TimeResolution);
}

namespace {

// A "$C" record read into its fields, and what it is to the car it names.
struct TLapRecord {
    QByteArrayView f[28];
    TCompletedLapFields fields;
    int status = stNothing;
    std::optional<int32_t> rank, laps, elapsed, lastLap, bestLap, fastLap, lapsLed;
    std::optional<int32_t> overallRank, overallBest, pitStops, lastPitLap, startPosition, pushToPass;
    bool useOverallRank = false;
    bool pitStopsGiven = false;
    bool lastPitGiven = false;
    QByteArrayView flag;
    // Decided against the car as it was.
    bool newLap = false;
    bool race = false;
    bool fastLapValid = false;
    int64_t lapElapsed = 0;
    int32_t lapSection = -1;
};

// Reads every field the record will need before anything changes, so a record
// that cannot be read leaves the model as it was; a result when the record
// ends here.
std::optional<THandlerResult> ReadLapRecord(QByteArrayView record, bool crossFilters, TLapRecord& r)
{
    const TSessionInfo& s = LiveSessionInfo;
    QByteArrayView* f = r.f;
    TFeedFields cut(record);
    for (int i = 1; i <= 4; ++i)
        f[i] = cut.next();
    r.status = f[2] == QByteArrayView("U") ? stTrackOrder : stNothing;
    TCompletedLapFields& fields = r.fields;
    fields.SessionCodeField = f[4];
    if (f[4].size() < 3 || f[4].size() > 5 || !f[4].contains('.'))
        fields.SessionCode = s.SessionCode;
    else
        fields.SessionCode = FeedToQString(f[4]);
    for (int i = 5; i <= 25; ++i)
        f[i] = cut.next();
    if (f[20].isEmpty())
        f[20] = QByteArrayView("Active");
    if (f[25].isEmpty())
        return THandlerResult::Status(r.status);
    f[26] = cut.next();
    f[27] = cut.next();
    if (f[10].size() > 15)
        f[10] = QByteArrayView("0");
    if (f[9].size() > 15)
        f[9] = QByteArrayView("0");

    // Every field the record will need is read before anything changes, so a
    // record that cannot be read leaves the model as it was.
    const QByteArrayView transponderText = FeedTrim(f[7]);
    fields.TransponderID = transponderText.isEmpty() ? 0 : FeedHex32(transponderText).value_or(-1);
    fields.CarNumber = f[6];
    fields.Status = f[20];
    r.rank = FeedHex32(f[5]);
    r.laps = FeedHex32(f[8]);
    r.elapsed = FeedHex32(f[9]);
    r.lastLap = FeedHex32(f[10]);
    r.bestLap = FeedHex32(f[12]);
    r.fastLap = FeedHex32(f[13]);
    r.lapsLed = FeedHex32(f[25]);
    if (!r.rank || !r.laps || !r.elapsed || !r.lastLap || !r.bestLap || !r.fastLap || !r.lapsLed)
        return THandlerResult::Fail();
    if (*r.laps < 0 || *r.laps > MaxPlausibleLaps) {
        LastErrorText = QStringLiteral("Completed lap of car ") + FeedToQString(f[6]) + QStringLiteral(" ignored: ")
            + QString::number(*r.laps) + QStringLiteral(" laps");
        return THandlerResult::Fail();
    }
    fields.TimeBLeader = FeedHex32(f[14]);
    fields.LapsBLeader = FeedHex32(f[15]);
    fields.TimeBPrec = FeedHex32(f[16]);
    fields.LapsBPrec = FeedHex32(f[17]);
    r.useOverallRank = !f[18].isEmpty() && !crossFilters;
    if (r.useOverallRank && (!(r.overallRank = FeedHex32(f[18])) || *r.overallRank < 0))
        return THandlerResult::Fail();
    if (!f[19].isEmpty() && !(r.overallBest = FeedHex32(f[19])))
        return THandlerResult::Fail();
    r.pitStopsGiven = !f[22].isEmpty() && f[22] != QByteArrayView("0");
    if (r.pitStopsGiven && !(r.pitStops = FeedHex32(f[22])))
        return THandlerResult::Fail();
    r.flag = f[21];
    const QByteArrayView flag = r.flag;
    const bool greenish = flag.startsWith('G') || flag.startsWith('R') || flag.startsWith('Y');
    r.lastPitGiven = !f[23].isEmpty() && f[23] != QByteArrayView("0") && greenish;
    if (r.lastPitGiven && !(r.lastPitLap = FeedHex32(f[23])))
        return THandlerResult::Fail();
    if (!f[24].isEmpty() && !(r.startPosition = FeedHex32(f[24])))
        return THandlerResult::Fail();
    if (!f[27].isEmpty() && !(r.pushToPass = FeedHex32(f[27])))
        return THandlerResult::Fail();
    if (FeedTrim(f[6]).isEmpty())
        return THandlerResult::Fail();
    return std::nullopt;
}

// The car's place, laps, lap times, speeds, elapsed time and gaps from the record.
void ApplyLapTimes(TCompetitorInfo& c, const TLapRecord& r, int32_t olderPosition)
{
    TSessionInfo& s = LiveSessionInfo;
    const QByteArrayView* f = r.f;
    const TCompletedLapFields& fields = r.fields;
    // New lap: the position before it.
    if (r.newLap) {
        const int32_t n = c.Laps;
        if (c.LapTimes.length() > n) {
            if (n >= 0 && c.LapTimes[n].Rank > 0)
                c.PreviousRank = c.LapTimes[n].Rank;
            else if (n > 0 && c.LapTimes[n - 1].Rank > 0)
                c.PreviousRank = c.LapTimes[n - 1].Rank;
            else
                c.PreviousRank = olderPosition;
        } else {
            c.PreviousRank = olderPosition;
        }
    }
    FeedAssign(c.LastLapRecordText, f[3]);
    c.Laps = *r.laps;
    c.LastLapTime = *r.lastLap;
    c.BestLapTime = *r.bestLap;
    if (r.fastLapValid)
        c.FastLap = *r.fastLap;

    // Speeds.
    const double resolution = std::max(1, s.TimeResolution);
    c.LastLapSpeed = (s.TrackLength > 0 && c.LastLapTime > 0)
        ? s.TrackLength / (double(c.LastLapTime) / 1000.0 / resolution) * 3600.0
        : 0.0;
    const int32_t leader = LeaderIndex();
    if (leader >= 0)
        c.AverageSpeed = c.LastLapSpeed > 0 ? c.LastLapSpeed - LiveCompetitors[leader].LastLapSpeed : 0.0;
    c.BestLapSpeed = (s.TrackLength > 0 && c.BestLapTime > 0)
        ? s.TrackLength / (double(c.BestLapTime) / 1000.0 / resolution) * 3600.0
        : 0.0;

    // Elapsed time, laps behind and time gaps.
    if (r.flag == QByteArrayView("U")) {
        c.ElapsedTime = -1;
        c.LastCrossingTime = s.TODTicks;
        c.CurrentLapNumber = 0;
    } else {
        c.ElapsedTime = *r.elapsed;
        c.LastCrossingTime = s.StartTime + c.ElapsedTime + int64_t(RoundHalfEven(resolution * s.RedTime * 1000.0));
        c.CurrentLapNumber = c.Laps + 1;
        if (r.race) {
            if (c.Rank == 1) {
                s.LeaderLap = c.CurrentLapNumber;
                c.LapsBLeader = 0;
            } else {
                // A car that is not ahead of the leader on time (or not running)
                // counts the full lap difference.
                const bool behind = (leader >= 0 && c.ElapsedTime >= LiveCompetitors[leader].ElapsedTime)
                    || (!lv::sameText(c.Status, QLatin1String("Active"))
                        && c.Status.compare(QLatin1String("IN PIT"), Qt::CaseInsensitive) != 0);
                // In 64 bits: the leader's lap may be any 32-bit number the feed sent.
                const int64_t down = int64_t(s.LeaderLap) - c.CurrentLapNumber;
                const bool fullLap = Scoreboards[0].length() >= 2 && s.LeaderLap > 1 && behind;
                c.LapsBLeader = std::max(0, lv::Held32(fullLap ? down : down - 1));
            }
        } else {
            if (c.CurrentLapNumber > s.LeaderLap)
                s.LeaderLap = c.CurrentLapNumber;
            c.LapsBLeader = 0;
        }
        if (!f[14].isEmpty() && fields.TimeBLeader)
            c.TimeBLeader = *fields.TimeBLeader;
        if (!f[16].isEmpty() && fields.TimeBPrec)
            c.TimeBPrec = *fields.TimeBPrec;
    }

}

// The car's overall place, status, pit stops, start position, laps led, driver and push-to-pass.
void ApplyStatusAndStops(TCompetitorInfo& c, const TLapRecord& r)
{
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    const QByteArrayView* f = r.f;
    // Overall position and status.
    if (r.useOverallRank)
        c.OverallRank = *r.overallRank;
    if (r.overallBest)
        c.OverallBestTime = *r.overallBest;
    if (!KeepsStatus(c.Status, f[20]))
        FeedAssign(c.Status, f[20]);

    // Pit stops.
    QByteArrayView lapStatus = f[11];
    if (r.pitStopsGiven) {
        c.PitStops = *r.pitStops;
    } else {
        // Tracks without pit lines: a lap longer than any lap on track was a stop.
        if (t.SectionCount < 3 && c.Laps > 0 && c.LastLapTime > EffectiveMaxTrackTime() && c.Laps != c.LastPitLap) {
            c.PitStops += 1;
            c.LastPitLap = c.Laps;
        }
        if (c.Laps > 0 && c.Laps == c.LastPitLap)
            lapStatus = QByteArrayView("P");
    }
    if (!lapStatus.isEmpty())
        FeedAssign(c.LapStatus, lapStatus);
    if (r.lastPitGiven)
        c.LastPitLap = *r.lastPitLap;
    if (c.PitStops > 0 && (c.SectionTimes.isEmpty() || c.SectionTimes.last().Lap < c.LastPitLap)) {
        TSectionTimes stop;
        stop.TOD = *r.elapsed;
        stop.Lap = int32_t(c.LastPitLap);
        stop.Status = c.Status;
        stop.TrackStatus = s.TrackStatus;
        stop.GapOnTrack = c.GapOnTrack;
        stop.PriorCar = c.PriorCar;
        c.SectionTimes.append(std::move(stop));
    }

    // Start position, laps led, driver, push-to-pass.
    if (r.startPosition) {
        c.StartPosition = *r.startPosition;
        if (c.BP == 0 || c.BP > c.StartPosition)
            c.BP = int32_t(c.StartPosition);
        if (c.WP == 0 || c.WP < c.StartPosition)
            c.WP = int32_t(c.StartPosition);
    }
    c.LapsLed = *r.lapsLed;
    if (!f[26].isEmpty())
        FeedAssign(c.DriverName, f[26]);
    if (r.pushToPass)
        c.PushToPass = *r.pushToPass;
    if (c.PushToPass == 65535)
        c.PushToPass = 0;
    if (lv::sameText(c.Status, QLatin1String("IN PIT"))) {
        c.Telemetry.SectionIndex = GetSectionIndex(PitLaneLine);
        c.Telemetry.TimeLineIndex = PitInLineIndex < 0 ? 0 : PitInLineIndex;
    }

}

// A new lap: the car's best and worst place, its lap record with the "LAP"
// entry, the gaps on track and the gap texts, fuel, the lap chart and the
// records and orders the lap renews.
void ApplyNewLap(TCompetitorInfo& c, int32_t idx, const TLapRecord& r, TDisplayChanges& changes)
{
    TSessionInfo& s = LiveSessionInfo;
    TTrackData& t = LiveTrackData;
    const QByteArrayView* f = r.f;
    const TCompletedLapFields& fields = r.fields;
    // Best and worst position, lap 0, telemetry.
    if (r.race) {
        if (c.BP == 0 || c.Rank < c.BP)
            c.BP = c.Rank;
        if (c.WP == 0 || c.Rank > c.WP)
            c.WP = c.Rank;
    }
    if (c.Laps == 0 && c.LapTimes.length() >= 2) {
        // The car's first record counted lap 1 for lap 0: move it down.
        c.LapTimes[0] = c.LapTimes[1];
        c.LapTimes[1].Sections.reset();
        c.LapTimes[1].LapTime = 0;
        c.LapTimes[1].TelemetryTrace = nullptr; // lap 0 owns the trace now
        if (c.LapTimes[0].TrackStatus.isEmpty() || c.LapTimes[0].TrackStatus == QLatin1String("U"))
            FeedAssign(c.LapTimes[0].TrackStatus, r.flag);
    }
    if (lv::sameText(s.RunName, QLatin1String("Race")) && c.QStatus.isEmpty())
        UpdateOverallOrder();
    if (c.TrackStatus.isEmpty())
        FeedAssign(c.TrackStatus, r.flag);
    if (c.CurrentLapTelemetry)
        ArchiveLapTelemetry(c);

    // The lap record.
    if (c.LapTimes.length() < c.Laps + 1) {
        c.LapTimes.setLength(c.Laps + 1);
        TLapTimes& fresh = c.LapTimes[c.Laps];
        fresh.Sections.setLength(t.SectionCount);
        fresh.Crossings.setLength(t.TimeLines.length());
    }
    TLapTimes& lap = c.LapTimes[c.Laps];
    lap.Rank = c.Rank;
    lap.Lap = c.Laps;
    lap.LapTime = *r.lastLap;
    lap.ElapsedTime = r.lapElapsed;
    lap.TOD = s.StartTime + lap.ElapsedTime + s.PitWindowTime;
    FeedAssign(lap.LapStatus, f[11]);
    if (lap.TrackStatus.isEmpty())
        lap.TrackStatus = c.TrackStatus;
    lap.LeaderLap = lv::Held32(int64_t(s.LeaderLap) - 1);
    lap.ClassLeaderLap = TeamClassLeaderLaps();

    // The times were checked to fit before anything changed.
    if (r.lapSection >= 0)
        FillLapSectionEntry(c, lap, r.lapSection);
    StampLapRecord(c, lap);

    // Gaps on track.
    int32_t g = 0;
    if (c.Laps > 0) {
        const int32_t p = c.LapTimes[c.Laps - 1].GapOnTrack;
        const int32_t q = c.GapOnTrack;
        g = (p > 0 && q > 0) ? std::min(p, q) : std::max(p, q);
    }
    int64_t minGap = g;
    int64_t minStraight = g;
    if (t.TimeLines.length() > lap.Crossings.length() + 1)
        lap.Crossings.setLength(t.TimeLines.length());
    for (int32_t i = 0; i < t.TimeLines.length() && i < lap.Crossings.length(); ++i) {
        const int64_t tl = lap.Crossings[i].TimeToLine;
        if (tl <= 0)
            continue;
        if (minGap == 0 || tl < minGap)
            minGap = tl;
        if (IsSpeedTrapLine(i)) {
            if (minStraight == 0 || tl < minStraight)
                minStraight = tl;
        }
    }
    c.MinimumGap = minGap > 0 ? int32_t(std::min<int64_t>(minGap, INT32_MAX)) : c.GapOnTrack;
    c.MinGapOnStraights = minStraight > 0 ? int32_t(std::min<int64_t>(minStraight, INT32_MAX)) : c.GapOnTrack;
    lap.GapOnTrack = c.GapOnTrack;
    lap.MinimumGap = c.MinimumGap;
    lap.MinGapOnStraights = c.MinGapOnStraights;
    lap.PriorCar = c.PriorCar;
    lap.MinimumGapCar = c.PriorCarAtLine;
    lap.Driver = c.DriverName;

    // Gap texts.
    if (IsLapCount(*fields.LapsBLeader))
        c.DiffText = LapsText(*fields.LapsBLeader);
    else if (f[14] == QByteArrayView("0"))
        c.DiffText.clear();
    else
        c.DiffText = FormatGapText(int64_t(*fields.TimeBLeader), s);
    if (IsLapCount(*fields.LapsBPrec))
        c.GapText = LapsText(*fields.LapsBPrec);
    else if (f[16] == QByteArrayView("0"))
        c.GapText.clear();
    else
        c.GapText = FormatGapText(int64_t(*fields.TimeBPrec), s);
    lap.Diff = c.DiffText;
    lap.Gap = c.GapText;

    // Fuel, second-best lap, orders.
    UpdateLapFuel(c, r.flag);
    if (!c.LapTimes.isEmpty()) {
        RefreshFastestLaps(idx, c);
        PickSecondBestLap(c);
    }
    RefreshDisplayState(c);
    if (r.race && c.Rank > 0 && c.Rank <= MaxPlausiblePosition)
        EnterLapChart(c, &lap);
    RenewLapRecords(c, r.fastLapValid, changes);
}

// A repeated record still brings the gaps.
void ApplyRepeatedGaps(TCompetitorInfo& c, const TLapRecord& r)
{
    const TSessionInfo& s = LiveSessionInfo;
    const QByteArrayView* f = r.f;
    const TCompletedLapFields& fields = r.fields;
    // A repeated record still brings the gaps.
    if (IsLapCount(*fields.LapsBLeader)) {
        c.LapsBLeader = *fields.LapsBLeader;
        c.DiffText = LapsText(c.LapsBLeader);
    } else if (f[14] == QByteArrayView("0")) {
        c.TimeBLeader = 0;
        c.DiffText.clear();
    } else {
        c.TimeBLeader = *fields.TimeBLeader;
        c.DiffText = FormatGapText(c.TimeBLeader, s);
    }
    if (IsLapCount(*fields.LapsBPrec)) {
        c.LapsBPrec = *fields.LapsBPrec;
        c.TimeBPrec = *fields.TimeBPrec;
        c.GapText = LapsText(c.LapsBPrec);
    } else if (f[16] == QByteArrayView("0")) {
        c.TimeBPrec = 0;
        c.GapText.clear();
    } else {
        c.TimeBPrec = *fields.TimeBPrec;
        c.GapText = FormatGapText(c.TimeBPrec, s);
    }
}

} // namespace

THandlerResult TTimeGear::ProcessCompletedLap(QByteArrayView record)
{
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& t = LiveTrackData;
    TLapRecord r;
    const bool crossFilters = Filter(fsOverall) || Filter(fsQualifying) || Filter(fsSeriesHeartbeat);
    if (const std::optional<THandlerResult> early = ReadLapRecord(record, crossFilters, r))
        return *early;
    const QByteArrayView* f = r.f;
    const TCompletedLapFields& fields = r.fields;

    const QString number = FeedToQString(f[6]);
    int32_t idx = FindOrAddCompetitor(number, -1, false, fields.TransponderID, -1, false);
    TOlderState older;
    if (idx >= 0) {
        const TCompetitorInfo& c = std::as_const(LiveCompetitors)[idx];
        older.Laps = c.Laps;
        older.LastLapRecordText = &c.LastLapRecordText;
        older.ElapsedTime = c.ElapsedTime;
        older.LastLapTime = c.LastLapTime;
        older.LapCount = c.LapTimes.length();
        older.Status = &c.Status;
        older.ClassName = &c.ClassName;
    }
    const bool newLap = r.newLap = *r.laps > older.Laps || !FeedEquals(*older.LastLapRecordText, f[3])
        || *r.elapsed > older.ElapsedTime || *r.lastLap != older.LastLapTime;
    const bool race = r.race = lv::sameText(s.RunType, QLatin1String("R"));
    static const QString active = QStringLiteral("Active");
    const bool activeAfter = KeepsStatus(*older.Status, f[20]) ? lv::sameText(*older.Status, QLatin1String("Active"))
                                                               : FeedEquals(active, f[20]);
    const bool repeatedGaps = !newLap && !(race && activeAfter);
    const bool rows = LogToDatabase && tblSession && !older.ClassName->isEmpty();
    if (newLap || repeatedGaps || rows) {
        if (!fields.LapsBLeader || !fields.LapsBPrec)
            return THandlerResult::Fail();
        const bool leaderTime = rows || (!IsLapCount(*fields.LapsBLeader) && f[14] != QByteArrayView("0"));
        const bool precTime = rows
            || (newLap ? (!IsLapCount(*fields.LapsBPrec) && f[16] != QByteArrayView("0"))
                       : (IsLapCount(*fields.LapsBPrec) || f[16] != QByteArrayView("0")));
        if ((leaderTime && !fields.TimeBLeader) || (precTime && !fields.TimeBPrec))
            return THandlerResult::Fail();
    }
    const int64_t lapElapsed = r.lapElapsed = FeedHex64(f[9]).value_or(*r.elapsed);
    const int32_t lapSection = r.lapSection = GetSectionIndex(QStringLiteral("LAP"));
    if (newLap) {
        if (lapSection >= 0 && (!FitsInt32(lapElapsed) || !FitsInt32(lapElapsed - *r.lastLap)))
            return THandlerResult::Fail();
    }
    // A best-lap number outside the car's laps costs only what needs it: the
    // lap, its times and the orders are kept.
    r.fastLapValid = *r.fastLap >= 0 && *r.fastLap < std::max(older.LapCount, *r.laps + 1);
    if (!r.fastLapValid && *r.laps > 0)
        ErrorLog.writeLine(QStringLiteral("Completed lap of car ") + FeedToQString(f[6])
                           + QStringLiteral(": best-lap number ") + QString::number(*r.fastLap)
                           + QStringLiteral(" outside its ") + QString::number(*r.laps) + QStringLiteral(" laps"));

    // Competitor and position: the car found above is still the one (nothing
    // has changed since), so only a new car needs the second call.
    if (idx < 0)
        idx = FindOrAddCompetitor(number, -1, true, fields.TransponderID, -1, false);
    if (idx < 0)
        return THandlerResult::Fail();
    r.status = stCarChanged;
    Note.Car = idx;
    TCompetitorInfo& c = LiveCompetitors[idx];
    FeedAssign(c.CarNumber, f[6]);
    int32_t olderPosition = 0;
    if (!(!c.QStatus.isEmpty() && t.IsOval && lv::sameText(s.RunType, QLatin1String("Q")))) {
        olderPosition = c.Rank;
        c.Rank = *r.rank;
    }
    if (c.QualifyingRank == 0 || c.QStatus.isEmpty())
        c.QualifyingRank = *r.rank;


    ApplyLapTimes(c, r, olderPosition);
    ApplyStatusAndStops(c, r);
    if (newLap)
        ApplyNewLap(c, idx, r, Changes);
    else if (!(race && lv::sameText(c.Status, QLatin1String("Active"))))
        ApplyRepeatedGaps(c, r);

    // Every record: orders, team car, in-lap and out-lap, qualifying laps.
    if (r.useOverallRank && c.OverallRank <= MaxPlausiblePosition) {
        if (Scoreboards[1].length() <= c.OverallRank)
            Scoreboards[1].setLength(c.OverallRank + 1);
        Scoreboards[1][c.OverallRank].CompetitorIndex = idx;
    }
    EnterRunningOrder(c, idx, MaxPlausiblePosition + 1);
    CopyTeamCar(c, TeamCarNumbers);
    RenewInOutLaps(c);
    if (!RPSeen) {
        c.QualifyingRank = c.Rank;
        c.QLaps = c.Laps;
        c.QTime = int32_t(c.ElapsedTime);
        c.QualifyingLaps.setLength(5);
        if (c.QLaps >= 0 && c.QLaps <= 4 && c.LapTimes.isValidIndex(c.QLaps))
            CopyLapTimes(c.QualifyingLaps[c.QLaps], c.LapTimes[c.QLaps]);
    }

    if (LogToDatabase) {
        const TLapRowsResult rows = WriteCompletedLapRows(c, r.fields, r.newLap, OnCompletedLap);
        if (rows == TLapRowsResult::Failed)
            return THandlerResult::Fail();
        if (rows == TLapRowsResult::Stop)
            return THandlerResult::Status(r.status);
    }

    // Inactive marking: a car without lap times of its own waits three of the leader's laps.
    MarkInactiveCar(c, 3.0);
    return THandlerResult::Status(r.status);
}
