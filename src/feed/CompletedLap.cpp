#include "feed/CompletedLap.h"

#include "feed/FastestLaps.h"
#include "feed/FeedModel.h"
#include "feed/TimeGear.h"
#include "model/LapFlags.h"
#include "model/Orders.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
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

THandlerResult TTimeGear::ProcessCompletedLap(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    TTrackData& t = LiveTrackData;

    // Reading the record.
    QByteArrayView f[28];
    TFeedFields cut(record);
    for (int i = 1; i <= 4; ++i)
        f[i] = cut.next();
    int status = f[2] == QByteArrayView("U") ? 2 : -1;
    TCompletedLapFields fields;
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
        return THandlerResult::Status(status);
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
    const auto rank = FeedHex32(f[5]);
    const auto laps = FeedHex32(f[8]);
    const auto elapsed = FeedHex32(f[9]);
    const auto lastLap = FeedHex32(f[10]);
    const auto bestLap = FeedHex32(f[12]);
    const auto fastLap = FeedHex32(f[13]);
    const auto lapsLed = FeedHex32(f[25]);
    if (!rank || !laps || !elapsed || !lastLap || !bestLap || !fastLap || !lapsLed)
        return THandlerResult::Fail();
    if (*laps < 0 || *laps > MaxPlausibleLaps) {
        LastErrorText = QStringLiteral("Completed lap of car ") + FeedToQString(f[6]) + QStringLiteral(" ignored: ")
            + QString::number(*laps) + QStringLiteral(" laps");
        return THandlerResult::Fail();
    }
    fields.TimeBLeader = FeedHex32(f[14]);
    fields.LapsBLeader = FeedHex32(f[15]);
    fields.TimeBPrec = FeedHex32(f[16]);
    fields.LapsBPrec = FeedHex32(f[17]);
    const bool crossFilters = Filter(fsOverall) || Filter(fsQualifying) || Filter(fsSeriesHeartbeat);
    const bool useOverallRank = !f[18].isEmpty() && !crossFilters;
    std::optional<int32_t> overallRank, overallBest, pitStops, lastPitLap, startPosition, pushToPass;
    if (useOverallRank && (!(overallRank = FeedHex32(f[18])) || *overallRank < 0))
        return THandlerResult::Fail();
    if (!f[19].isEmpty() && !(overallBest = FeedHex32(f[19])))
        return THandlerResult::Fail();
    const bool pitStopsGiven = !f[22].isEmpty() && f[22] != QByteArrayView("0");
    if (pitStopsGiven && !(pitStops = FeedHex32(f[22])))
        return THandlerResult::Fail();
    const QByteArrayView flag = f[21];
    const bool greenish = flag.startsWith('G') || flag.startsWith('R') || flag.startsWith('Y');
    const bool lastPitGiven = !f[23].isEmpty() && f[23] != QByteArrayView("0") && greenish;
    if (lastPitGiven && !(lastPitLap = FeedHex32(f[23])))
        return THandlerResult::Fail();
    if (!f[24].isEmpty() && !(startPosition = FeedHex32(f[24])))
        return THandlerResult::Fail();
    if (!f[27].isEmpty() && !(pushToPass = FeedHex32(f[27])))
        return THandlerResult::Fail();
    if (FeedTrim(f[6]).isEmpty())
        return THandlerResult::Fail();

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
    const bool newLap = *laps > older.Laps || !FeedEquals(*older.LastLapRecordText, f[3])
        || *elapsed > older.ElapsedTime || *lastLap != older.LastLapTime;
    const bool race = lv::sameText(s.RunType, QLatin1String("R"));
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
    const int64_t lapElapsed = FeedHex64(f[9]).value_or(*elapsed);
    const int32_t lapSection = GetSectionIndex(QStringLiteral("LAP"));
    if (newLap) {
        if (lapSection >= 0 && (!FitsInt32(lapElapsed) || !FitsInt32(lapElapsed - *lastLap)))
            return THandlerResult::Fail();
    }
    // A best-lap number outside the car's laps costs only what needs it: the
    // lap, its times and the orders are kept.
    const bool fastLapValid = *fastLap >= 0 && *fastLap < std::max(older.LapCount, *laps + 1);
    if (!fastLapValid && *laps > 0)
        ErrorLog.writeLine(QStringLiteral("Completed lap of car ") + FeedToQString(f[6])
                           + QStringLiteral(": best-lap number ") + QString::number(*fastLap)
                           + QStringLiteral(" outside its ") + QString::number(*laps) + QStringLiteral(" laps"));

    // Competitor and position: the car found above is still the one (nothing
    // has changed since), so only a new car needs the second call.
    if (idx < 0)
        idx = FindOrAddCompetitor(number, -1, true, fields.TransponderID, -1, false);
    if (idx < 0)
        return THandlerResult::Fail();
    status = stCarChanged;
    Note.Car = idx;
    TCompetitorInfo& c = LiveCompetitors[idx];
    FeedAssign(c.CarNumber, f[6]);
    int32_t olderPosition = 0;
    if (!(!c.QStatus.isEmpty() && t.IsOval && lv::sameText(s.RunType, QLatin1String("Q")))) {
        olderPosition = c.Rank;
        c.Rank = *rank;
    }
    if (c.QualifyingRank == 0 || c.QStatus.isEmpty())
        c.QualifyingRank = *rank;

    // New lap: the position before it.
    if (newLap) {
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
    c.Laps = *laps;
    c.LastLapTime = *lastLap;
    c.BestLapTime = *bestLap;
    if (fastLapValid)
        c.FastLap = *fastLap;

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
    if (flag == QByteArrayView("U")) {
        c.ElapsedTime = -1;
        c.LastCrossingTime = s.TODTicks;
        c.CurrentLapNumber = 0;
    } else {
        c.ElapsedTime = *elapsed;
        c.LastCrossingTime = s.StartTime + c.ElapsedTime + int64_t(RoundHalfEven(resolution * s.RedTime * 1000.0));
        c.CurrentLapNumber = c.Laps + 1;
        if (race) {
            if (c.Rank == 1) {
                s.LeaderLap = c.CurrentLapNumber;
                c.LapsBLeader = 0;
            } else {
                // A car that is not ahead of the leader on time (or not running)
                // counts the full lap difference.
                const bool behind = (leader >= 0 && c.ElapsedTime >= LiveCompetitors[leader].ElapsedTime)
                    || (!lv::sameText(c.Status, QLatin1String("Active"))
                        && c.Status.compare(QLatin1String("IN PIT"), Qt::CaseInsensitive) != 0);
                if (Scoreboards[0].length() >= 2 && s.LeaderLap > 1 && behind)
                    c.LapsBLeader = std::max(0, s.LeaderLap - c.CurrentLapNumber);
                else
                    c.LapsBLeader = std::max(0, s.LeaderLap - c.CurrentLapNumber - 1);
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

    // Overall position and status.
    if (useOverallRank)
        c.OverallRank = *overallRank;
    if (overallBest)
        c.OverallBestTime = *overallBest;
    if (!KeepsStatus(c.Status, f[20]))
        FeedAssign(c.Status, f[20]);

    // Pit stops.
    QByteArrayView lapStatus = f[11];
    if (pitStopsGiven) {
        c.PitStops = *pitStops;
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
    if (lastPitGiven)
        c.LastPitLap = *lastPitLap;
    if (c.PitStops > 0 && (c.SectionTimes.isEmpty() || c.SectionTimes.last().Lap < c.LastPitLap)) {
        TSectionTimes stop;
        stop.TOD = *elapsed;
        stop.Lap = int32_t(c.LastPitLap);
        stop.Status = c.Status;
        stop.TrackStatus = s.TrackStatus;
        stop.GapOnTrack = c.GapOnTrack;
        stop.PriorCar = c.PriorCar;
        c.SectionTimes.append(std::move(stop));
    }

    // Start position, laps led, driver, push-to-pass.
    if (startPosition) {
        c.StartPosition = *startPosition;
        if (c.BP == 0 || c.BP > c.StartPosition)
            c.BP = int32_t(c.StartPosition);
        if (c.WP == 0 || c.WP < c.StartPosition)
            c.WP = int32_t(c.StartPosition);
    }
    c.LapsLed = *lapsLed;
    if (!f[26].isEmpty())
        FeedAssign(c.DriverName, f[26]);
    if (pushToPass)
        c.PushToPass = *pushToPass;
    if (c.PushToPass == 65535)
        c.PushToPass = 0;
    if (lv::sameText(c.Status, QLatin1String("IN PIT"))) {
        c.Telemetry.SectionIndex = GetSectionIndex(PitLaneLine);
        c.Telemetry.TimeLineIndex = PitInLineIndex < 0 ? 0 : PitInLineIndex;
    }

    if (newLap) {
        // Best and worst position, lap 0, telemetry.
        if (race) {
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
                FeedAssign(c.LapTimes[0].TrackStatus, flag);
        }
        if (lv::sameText(s.RunName, QLatin1String("Race")) && c.QStatus.isEmpty())
            UpdateOverallOrder();
        if (c.TrackStatus.isEmpty())
            FeedAssign(c.TrackStatus, flag);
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
        lap.LapTime = *lastLap;
        lap.ElapsedTime = lapElapsed;
        lap.TOD = s.StartTime + lap.ElapsedTime + s.PitWindowTime;
        FeedAssign(lap.LapStatus, f[11]);
        if (lap.TrackStatus.isEmpty())
            lap.TrackStatus = c.TrackStatus;
        lap.LeaderLap = s.LeaderLap - 1;
        lap.ClassLeaderLap = TeamClassLeaderLaps();

        if (lapSection >= 0) {
            t.Sections[lapSection].Usable = true;
            if (lap.Sections.length() < lapSection + 1)
                lap.Sections.setLength(lapSection + 1);
            TSectionTimes& e = lap.Sections[lapSection];
            e.Lap = lap.Lap;
            e.SectionName = QStringLiteral("LAP");
            e.SectionTime = int32_t(lap.LapTime);
            e.ElapsedTime = int32_t(lap.ElapsedTime);
            e.TOD = lap.TOD;
            e.EntryTime = int32_t(lap.ElapsedTime - lap.LapTime);
            e.ExitTime = int32_t(lap.ElapsedTime);
            e.EntryDateTime = double(lap.ElapsedTime - lap.LapTime) / 86400000.0 / resolution + s.StartDateTime;
            e.ExitDateTime = double(lap.ElapsedTime) / 86400000.0 / resolution + s.StartDateTime;
            e.Status = lv::sameText(lap.LapStatus, QLatin1String("Active")) ? QStringLiteral("T")
                : lv::sameText(lap.LapStatus, QLatin1String("In Pit"))      ? QStringLiteral("P")
                                                                 : QStringLiteral("U");
            e.TrackStatus = lap.TrackStatus;
            e.SectionRank = lap.Rank;
            UpdateRollingSectionTime(c, lapSection);
        }
        if (lap.TireType.isEmpty() && !c.TireType.isEmpty())
            lap.TireType = c.TireType;
        lap.OTRemain = c.PushToPass;
        lap.TrackTemp = s.TrackTemp;
        lap.AmbTemp = s.AmbientTemp;
        lap.Humidity = s.Humidity;
        lap.Pressure = s.Pressure;
        lap.WindSpeed = s.WindSpeed;
        lap.WindDirection = s.WindDirection;
        lap.WindChill = s.WindChill;
        lap.DewPoint = s.DewPoint;
        lap.HeatIndex = s.HeatIndex;
        if (c.Laps > 1 && c.LapTimes[c.Laps - 1].OTRemain > lap.OTRemain) {
            lap.OTUsed = c.LapTimes[c.Laps - 1].OTRemain - lap.OTRemain;
            lap.OTUsedInLap = true;
        } else {
            lap.OTUsed = 0;
            lap.OTUsedInLap = false;
        }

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
        UpdateLapFuel(c, flag);
        if (!c.LapTimes.isEmpty()) {
            RefreshFastestLaps(idx, c);
            const DynArray<TLapTimes>& fastest = c.FastestLaps;
            const int32_t n = fastest.length();
            int32_t i = 0;
            while (i < n && fastest[i].LapTime < c.BestLapTime)
                ++i;
            if (i + 1 < n) {
                c.SecondBestLap = fastest[i + 1].Lap;
                c.SecondBestLapTime = fastest[i + 1].LapTime;
            }
        }
        RefreshDisplayState(c);
        if (race && c.Rank > 0 && c.Rank <= MaxPlausiblePosition) {
            if (LapOrder.length() < c.Laps + 1)
                LapOrder.setLength(c.Laps + 1);
            DynArray<TLapInfo>& places = LapOrder[c.Laps];
            if (places.length() < c.Rank + 1)
                places.setLength(c.Rank + 1);
            TLapInfo& entry = places[c.Rank];
            entry.CarNumber = c.CarNumber;
            entry.TrackStatus = lap.TrackStatus;
            FeedAssign(entry.LapStatus, f[11]);
            entry.ElapsedTime = int32_t(c.ElapsedTime);
            if (c.Rank == 1) {
                s.LeaderLap = c.CurrentLapNumber;
                s.LeaderCarNumber = c.CarNumber;
                if (c.Laps >= LapsScratch.length())
                    LapsScratch.setLength(c.Laps + 1);
                CopyLapTimes(LapsScratch[c.Laps], lap);
            }
        }
        if (c.Laps > 0) {
            if (fastLapValid && c.LapTimes.isValidIndex(c.FastLap)) {
                CopyLapTimes(c.BestLap, std::as_const(c.LapTimes)[c.FastLap]);
                if (c.FastLap == c.Laps)
                    Changes.add(dcBestLaps);
            }
            if (c.MinGapOnStraights > MinimumCleanGap && (c.NonTowTime == 0 || c.NonTowTime > c.LastLapTime)
                && c.LastLapTime > t.MinPlausibleLapTime && c.LastLapTime >= c.BestLapTime) {
                c.NonTowTime = int32_t(c.LastLapTime);
                c.NonTowLap = c.Laps;
                CopyLapTimes(c.BestNonTowLap, c.LapTimes[c.Laps]);
                Changes.add(dcBestLaps);
            }
            UpdateNonTowOrder();
        }
        UpdateLLROrder();
        const TLapTimes& done = c.LapTimes[c.Laps];
        if (c.CurrentLap.Lap < 1 && c.Laps > 1 && c.Laps < c.LapTimes.length()
            && (lv::sameText(done.TrackStatus, QLatin1String("G")) || (t.IsOval && lv::sameText(s.RunType, QLatin1String("Q"))))
            && done.Sections.length() > 2 && done.Sections[1].SectionTime > 0 && done.Sections[1].SectionTime < 36000000)
            CopyLapTimes(c.CurrentLap, done);
        if (!c.CurrentLap.Sections.isEmpty() && (c.Rank == 1 || DefaultLap.Lap == 0)) {
            if (DefaultLap.Sections.length() < c.CurrentLap.Sections.length())
                DefaultLap.Sections.setLength(c.CurrentLap.Sections.length());
            for (int32_t i = 0; i < c.CurrentLap.Sections.length(); ++i) {
                const TSectionTimes& sec = c.CurrentLap.Sections[i];
                if (sec.SectionTime > 0 && sec.SectionTime < 36000000)
                    DefaultLap.Sections[i] = sec;
            }
            DefaultLap.Lap = c.Laps;
            DefaultLap.LapTime = c.LastLapTime;
        }
        Changes.add(dcLaps);
        if (!lv::sameText(s.RunType, QLatin1String("R")) && !lv::sameText(s.RunType, QLatin1String("U"))) {
            int32_t total = 0;
            for (const TCompetitorInfo& other : LiveCompetitors)
                total += other.Laps;
            s.FinishAtLap = total;
        }
        if (t.TimeLines.length() <= 2) {
            c.Status = QStringLiteral("Active");
            c.LineCrossingTime = c.ElapsedTime;
            c.Telemetry.LapDistance = 0;
            UpdateTrackOrder(false);
        }
    } else if (!(race && lv::sameText(c.Status, QLatin1String("Active")))) {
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

    // Every record: orders, team car, in-lap and out-lap, qualifying laps.
    if (useOverallRank && c.OverallRank <= MaxPlausiblePosition) {
        if (Scoreboards[1].length() <= c.OverallRank)
            Scoreboards[1].setLength(c.OverallRank + 1);
        Scoreboards[1][c.OverallRank].CompetitorIndex = idx;
    }
    if (c.Rank >= 0 && c.Rank < 65535 && c.Rank <= MaxPlausiblePosition) {
        if (Scoreboards[0].isEmpty() || c.Rank >= Scoreboards[0].length())
            Scoreboards[0].setLength(c.Rank + 1);
        if (c.Rank > 0)
            Scoreboards[0][c.Rank] = TScoreboard {idx, c.Laps};
    }
    if (!TeamCarNumbers.isEmpty()) {
        const qsizetype comma = TeamCarNumbers.indexOf(QLatin1Char(','));
        if (QStringView(TeamCarNumbers).left(comma < 0 ? TeamCarNumbers.size() : comma).trimmed() == c.CarNumber)
            CopyCompetitor(OwnCar, c);
    }
    if (c.Laps < c.LapTimes.length()) {
        const TLapTimes& lap = c.LapTimes[c.Laps];
        auto usable = [&lap](int32_t section) {
            return section >= 0 && section < lap.Sections.length() && lap.Sections[section].SectionTime > 0
                && lap.Sections[section].SectionTime < 36000000;
        };
        if (usable(t.InLapSectionIndex))
            CopyLapTimes(c.BestInLap, lap);
        if (usable(t.OutLapSectionIndex))
            CopyLapTimes(c.BestOutLap, lap);
    }
    if (!RPSeen) {
        c.QualifyingRank = c.Rank;
        c.QLaps = c.Laps;
        c.QTime = int32_t(c.ElapsedTime);
        c.QualifyingLaps.setLength(5);
        if (c.QLaps >= 0 && c.QLaps <= 4 && c.LapTimes.isValidIndex(c.QLaps))
            CopyLapTimes(c.QualifyingLaps[c.QLaps], c.LapTimes[c.QLaps]);
    }

    if (LogToDatabase) {
        const TLapRowsResult r = WriteCompletedLapRows(c, fields, newLap, OnCompletedLap);
        if (r == TLapRowsResult::Failed)
            return THandlerResult::Fail();
        if (r == TLapRowsResult::Stop)
            return THandlerResult::Status(status);
    }

    // Inactive marking.
    if (HideInactive && lv::sameText(c.Status, QLatin1String("Active"))) {
        const double now = s.ElapsedSeconds * 1000.0 * resolution;
        const double since = now - double(c.ElapsedTime);
        const double last = double(c.LastLapTime);
        const bool fewLines = t.TimeLines.length() < 3;
        const bool overdue = c.LastLapTime > 0
            && (since > 3.0 * last || (fewLines && since > 1.5 * last)
                || (fewLines && c.BestLapTime > 0 && since > 1.5 * double(c.BestLapTime)));
        bool mark = overdue && c.Laps > c.LastPitLap;
        if (!mark && c.LastLapTime <= 0 && Scoreboards[0].length() >= 2) {
            const int32_t l = Scoreboards[0][1].CompetitorIndex;
            if (l >= 1 && l < LiveCompetitors.length()) {
                const TCompetitorInfo& lead = LiveCompetitors[l];
                mark = lead.LastLapTime > 0 && now - double(c.Telemetry.LastCrossingTime) > 3.0 * double(lead.LastLapTime);
            }
        }
        if (mark)
            c.Status = QStringLiteral("(Active)");
    }
    return THandlerResult::Status(status);
}
