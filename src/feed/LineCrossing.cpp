// The line-crossing record "$L" (one car over one timing line: its line,
// section and lap, the gap to the car ahead on the road, pit status, the line's
// list of crossings with overtakes, and a LineCrossingLog row) and the
// invalid-lap record "$I".

#include "feed/CrossingListRoom.h"
#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/Crossings.h"
#include "model/LapApply.h"
#include "model/Projection.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "model/TrackConfig.h"
#include "util/DateTime.h"
#include "util/NumberText.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A value that does not fit the field it goes to ends the record.
struct TRangeError {};

int32_t Narrow(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw TRangeError {};
    return int32_t(v);
}

int32_t Resolution()
{
    return std::max(1, LiveSessionInfo.TimeResolution);
}

// The lap's list of crossings, grown to hold the line.
DynArray<TCrossingInfo>& GrowLap(TCompetitorInfo& c, int32_t lap, int32_t line)
{
    if (lap < 0 || lap > MaxLapIndex)
        throw TRangeError {};
    if (c.LapTimes.length() < lap + 1)
        c.LapTimes.setLength(lap + 1);
    DynArray<TCrossingInfo>& x = c.LapTimes[lap].Crossings;
    if (x.length() < line + 1)
        x.setLength(LiveTrackData.TimeLines.length());
    return x;
}

// The elapsed time of the car's crossing of line j on lap, 0 when it has none.
int64_t CrossingTime(const TCompetitorInfo& c, int32_t lap, int32_t j)
{
    if (lap < 0 || lap >= c.LapTimes.length())
        return 0;
    const DynArray<TCrossingInfo>& x = c.LapTimes[lap].Crossings;
    return j >= 0 && j < x.length() ? x[j].ElapsedTime : 0;
}

// Whether car C (on lap L) has just passed car D, whose crossing of line t on
// its lap dLap came later: D was ahead at an earlier line of the same lap, or,
// when D has none, at the last line of its lap before.
bool Passed(const TCompetitorInfo& c, int32_t L, const TCompetitorInfo& d, int32_t dLap, int32_t t)
{
    for (int32_t j = t - 1; j >= 0; --j) {
        const int64_t dTime = CrossingTime(d, dLap, j);
        if (dTime != 0)
            return dTime < CrossingTime(c, L, j);
    }
    // A car on its first lap has no lap before it: nothing to compare.
    if (dLap < 1 || L < 1)
        return false;
    for (int32_t k = LiveTrackData.TimeLines.length() - 1; k >= 0; --k) {
        const int64_t dTime = CrossingTime(d, dLap - 1, k);
        if (dTime != 0)
            return dTime < CrossingTime(c, L - 1, k);
    }
    return false;
}

void CountPass(TCompetitorInfo& c, int32_t L, TCompetitorInfo& d, int32_t dLap, const QString& line)
{
    if (dLap >= 0 && dLap < d.LapTimes.length())
        ++d.LapTimes[dLap].PassedBy;
    if (L >= 0 && L < c.LapTimes.length())
        ++c.LapTimes[L].Passes;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t i = 0; i < sections.length(); ++i) {
        if (sections[i].EndLine != line)
            continue;
        if (L >= 0 && L < c.LapTimes.length() && i < c.LapTimes[L].Sections.length())
            ++c.LapTimes[L].Sections[i].Passes;
        if (dLap >= 0 && dLap < d.LapTimes.length() && i < d.LapTimes[dLap].Sections.length())
            ++d.LapTimes[dLap].Sections[i].PassedBy;
    }
}

// The record's text of a field that mostly repeats (flag, crossing status,
// source): the kept text when it reads the same, so that the crossings of a
// long race share one text instead of holding a copy each.
QString KeptText(QByteArrayView bytes, QString& kept)
{
    if (bytes.isEmpty())
        return FeedToQString(bytes);
    if (!FeedEquals(kept, bytes))
        kept = FeedToQString(bytes);
    return kept;
}

// Texts a crossing mostly sets to what they hold already (the kept flag, the
// line's name, the car ahead) are assigned only when they do not share it; the
// copy is made in line rather than by the library's assignment.
void AssignText(QString& to, const QString& from)
{
    if (!to.isSharedWith(from))
        to = QString(from);
}

// The record's car number, trimmed. The numbers of a field repeat all race, so
// a number with nothing to trim is taken from a small table of the texts met
// before instead of being made again for each crossing.
// The text is held by the table (or, trimmed, by a slot of its own) until the
// next call, so the record reads it in place rather than through a copy.
const QString& CarNumberText(QByteArrayView bytes)
{
    auto plain = [](char ch) { return ch > ' ' && ch < 0x7f; };
    if (bytes.isEmpty() || !plain(bytes.front()) || !plain(bytes.back())) {
        static QString trimmed;
        trimmed = FeedToQString(bytes).trimmed();
        return trimmed;
    }
    // A few neighbouring slots are tried, so that two numbers of the field
    // landing on one slot do not make each other's text again at every turn.
    constexpr size_t kSlots = 256;
    constexpr size_t kProbe = 4;
    static QString kept[kSlots];
    size_t h = size_t(bytes.size());
    for (const char ch : bytes)
        h = h * 31 + static_cast<unsigned char>(ch);
    QString* empty = nullptr;
    for (size_t i = 0; i < kProbe; ++i) {
        QString& slot = kept[(h + i) % kSlots];
        if (FeedEquals(slot, bytes))
            return slot;
        if (!empty && slot.isEmpty())
            empty = &slot;
    }
    QString& slot = empty ? *empty : kept[h % kSlots];
    slot = FeedToQString(bytes);
    return slot;
}

// The record's line name: the timing line's own text when it is spelled the
// same, so that no text is made for each crossing. index is that line's (the
// first of that name, as GetTimeLineIndex finds it), -1 for none.
QString LineNameText(QByteArrayView bytes, int32_t& index)
{
    index = -1;
    const DynArray<TTimeLine>& lines = std::as_const(LiveTrackData.TimeLines);
    if (!bytes.isEmpty()) {
        for (int32_t i = 0; i < lines.length(); ++i) {
            if (FeedEquals(lines[i].Name, bytes)) {
                index = i;
                return lines[i].Name;
            }
        }
    }
    return FeedToQString(bytes);
}

// Whether both hold the very same characters: the same buffer, start and
// length. A kept copy holds a reference, so such a buffer cannot have been
// changed in place since.
bool SameTextView(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size()
        && const_cast<QString&>(a).data_ptr().d_ptr() == const_cast<QString&>(b).data_ptr().d_ptr();
}

// The car's status as a crossing sets it, left alone when it reads so already.
void SetStatus(TCompetitorInfo& c, bool inPit)
{
    if (inPit) {
        if (!lv::sameText(c.Status, QLatin1String("In Pit")))
            c.Status = QStringLiteral("In Pit");
    } else if (!lv::sameText(c.Status, QLatin1String("Active"))) {
        c.Status = QStringLiteral("Active");
    }
}

bool InPitWindow(int32_t t)
{
    if (PitInLineIndex == PitOutLineIndex || LiveTrackData.IsOval)
        return true;
    if (PitInLineIndex < PitOutLineIndex)
        return PitInLineIndex <= t && t < PitOutLineIndex;
    return t < PitOutLineIndex || t >= PitInLineIndex;
}

// The leader's lap when the car crossed.
int32_t LeaderLapAt(const TCompetitorInfo& c, int64_t T, int32_t L)
{
    if (T <= c.ElapsedTime)
        return std::max(LiveSessionInfo.LeaderLap, L);
    int32_t lap = std::max(0, L);
    while (lap < LapOrder.length() && LapOrder[lap].length() >= 3 && LapOrder[lap][1].ElapsedTime >= 1
           && LapOrder[lap][1].ElapsedTime <= T)
        ++lap;
    return lap;
}

// The crossing log's columns, by number: a row sets all of them.
enum TCrossingColumn {
    xSessionCode, xNumber, xTransponderID, xDriver, xTimeLine, xSource, xElapsedTime, xTOD, xTrackStatus,
    xCrossingStatus, xLap, xLeaderLap, xOT_Event, xOT_Remain, xGapOnTrack, xPriorCar, xTimeToLine, xQTimeToLine,
    xHeartRate, xRespRate, xSkinTemp, xSpeed, xBrake, xThrottle, xTimeStamp, xCrossingColumnCount
};
lv::FieldMap<xCrossingColumnCount> gCrossingColumns({
    u"SessionCode", u"Number", u"TransponderID", u"Driver", u"TimeLine", u"Source", u"ElapsedTime", u"TOD",
    u"TrackStatus", u"CrossingStatus", u"Lap", u"LeaderLap", u"OT_Event", u"OT_Remain", u"GapOnTrack", u"PriorCar",
    u"TimeToLine", u"QTimeToLine", u"HeartRate", u"RespRate", u"SkinTemp", u"Speed", u"Brake", u"Throttle",
    u"TimeStamp",
});

void WriteCrossingRow(const QString& code, int32_t transponder, const TCompetitorInfo& c,
                      const TCrossingInfo& x, int64_t T, int32_t L)
{
    lv::Table& t = *tblLineCrossingLog;
    if (!t.append())
        return;
    const int* n = gCrossingColumns.of(t);
    t.setText(n[xSessionCode], code);
    t.setText(n[xNumber], x.CarNumber);
    t.setInt(n[xTransponderID], transponder);
    t.setText(n[xDriver], c.DriverName);
    t.setText(n[xTimeLine], x.TimeLine);
    t.setText(n[xSource], x.Source);
    t.setInt(n[xElapsedTime], T);
    t.setInt(n[xTOD], x.TOD);
    t.setText(n[xTrackStatus], x.TrackStatus);
    t.setText(n[xCrossingStatus], x.CrossingStatus);
    t.setInt(n[xLap], L);
    t.setInt(n[xLeaderLap], LeaderLapAt(c, T, L));
    t.setInt(n[xOT_Event], c.OT_Event);
    t.setInt(n[xOT_Remain], c.PushToPass);
    t.setInt(n[xGapOnTrack], c.GapOnTrack);
    t.setText(n[xPriorCar], c.PriorCar);
    t.setInt(n[xTimeToLine], c.TimeToLine);
    t.setInt(n[xQTimeToLine], int64_t(c.QTime) + c.TimeToLine);
    t.setDouble(n[xHeartRate], c.Telemetry.HeartRate);
    t.setDouble(n[xRespRate], c.Telemetry.RespRate);
    t.setDouble(n[xSkinTemp], c.Telemetry.SkinTemp);
    t.setDouble(n[xSpeed], c.Telemetry.Speed);
    t.setDouble(n[xBrake], c.Telemetry.LapBrakeTime);
    t.setDouble(n[xThrottle], c.Telemetry.LapThrottleTime);
    t.setDouble(n[xTimeStamp], DateTimeNow());
    if (!t.post())
        t.cancel();
}

} // namespace

// Every crossing and every completed lap asks, so the list is walked by hand
// without making the ",name," text.
bool InCommaList(const QString& list, QStringView name)
{
    const qsizetype n = name.size();
    const qsizetype size = list.size();
    const QChar* l = list.constData();
    const QChar* w = name.constData();
    for (qsizetype at = 1; at + n < size; ++at) {
        if (l[at - 1] != QLatin1Char(',') || l[at + n] != QLatin1Char(','))
            continue;
        qsizetype i = 0;
        while (i < n && l[at + i] == w[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

bool IsSpeedTrapLine(int32_t lineIndex)
{
    if (SpeedTrapLines.isEmpty())
        return true;
    const DynArray<TTimeLine>& lines = std::as_const(LiveTrackData.TimeLines);
    if (!lines.isValidIndex(lineIndex))
        return false;
    const QString& name = lines[lineIndex].Name;
    // The answer per line, kept with copies of the list and the name it was
    // found for: while both are the same texts, it stands.
    struct TKept {
        QString List;
        QString Name;
        bool Answer = false;
    };
    static std::vector<TKept> kept;
    if (kept.size() <= size_t(lineIndex))
        kept.resize(size_t(lineIndex) + 1);
    TKept& k = kept[size_t(lineIndex)];
    if (!SameTextView(k.List, SpeedTrapLines) || !SameTextView(k.Name, name)) {
        k.List = SpeedTrapLines;
        k.Name = name;
        k.Answer = InCommaList(SpeedTrapLines, name);
    }
    return k.Answer;
}

// Cuts the record's fields f1..f11; an empty status (f11) reads as the
// line's: "P" on a pit line, else "T". True when f4 is a session code of the
// record's own (made a text only for the database row).
bool ReadCrossingFields(QByteArrayView record, QByteArrayView (&f)[12])
{
    TFeedFields cut(record);
    for (int i = 1; i <= 11; ++i)
        f[i] = cut.next();
    if (f[11].isEmpty())
        f[11] = f[7].contains('P') ? QByteArrayView("P") : QByteArrayView("T");
    return f[4].size() >= 3 && f[4].size() <= 5 && f[4].contains('.');
}

// The crossing time: session ticks, or a stamp in microseconds since 1970;
// none when the stamp cannot be read. An unknown session start is taken
// from the feed's own clock (the latest heartbeat less the session time it
// gave, or the stamp itself before any heartbeat), never from this
// computer's clock: a feed dated on another day, or joined in the middle of
// its session, would otherwise put the start days or hours off.
std::optional<int64_t> CrossingTimeOf(const QByteArrayView (&f)[12])
{
    TSessionInfo& s = LiveSessionInfo;
    const bool dated = f[6] == QByteArrayView("-1") || f[9].size() > 8;
    if (!dated)
        return FeedHex32(f[9]).value_or(0);
    const auto micro = FeedHex64(f[9]);
    if (!micro)
        return std::nullopt;
    const double d = double(*micro) / 86400000.0 / 1000.0 + kUnixEpochDateTime;
    if (s.StartDateTime == 0)
        s.StartDateTime = s.FeedDateTime > 0 ? s.FeedDateTime - std::max(0.0, s.ElapsedSeconds) / 86400.0 : d;
    const double minutes = std::trunc((d - s.FeedDateTime) * 86400.0 / 60.0);
    const double offset = minutes * 60.0 * 1000.0 * Resolution();
    return FloatToInt64(std::trunc((d - s.StartDateTime) * 86400000.0 * Resolution()) - offset);
}

// The line before the control line learns its distance when the car comes
// round and no timeline record gave distances; the rebuild that follows orders
// the lines by distance, so the line's index `t` is found again (false: gone).
bool LearnLineDistance(const TCompetitorInfo& c, const QString& lineName, int32_t& t)
{
    TTrackData& track = LiveTrackData;
    if (track.TimelineRecordText.isEmpty() && t < c.Telemetry.TimeLineIndex && track.TimeLines[t].LapDistance == 0
        && track.TimeLines.isValidIndex(c.Telemetry.TimeLineIndex)
        && track.TimeLines[c.Telemetry.TimeLineIndex].LapDistance == 0) {
        track.TimeLines[c.Telemetry.TimeLineIndex].LapDistance = track.TrackLength * MetresPerMile - 10;
        UpdateSectionTimes(false);
        t = GetTimeLineIndex(lineName, false);
    }
    return t >= 0;
}

// Before the session clock runs, a car crossing a line of the section it is
// in tells the session's start: the section's time of day less the crossing's.
void LearnStartTime(const TCompetitorInfo& c, int64_t T, const QString& lineName)
{
    TSessionInfo& s = LiveSessionInfo;
    const TTrackData& track = LiveTrackData;
    const int32_t si = c.Telemetry.SectionIndex;
    if (s.StartTime < 1 && T > 0 && track.Sections.isValidIndex(si)) {
        const TSectionTimes* e = nullptr;
        if (c.LapTimes.isValidIndex(c.CurrentLapNumber) && si < c.LapTimes[c.CurrentLapNumber].Sections.length())
            e = &c.LapTimes[c.CurrentLapNumber].Sections[si];
        if (e && e->TOD > 0 && e->TOD - T > 0
            && (track.Sections[si].StartLine == lineName || track.Sections[si].EndLine == lineName))
            s.StartTime = Narrow(e->TOD - T);
    }
}

// The car over the control line: the lap's brake and throttle totals, the
// completed lap with its flag, and the lap the crossing opens.
void CrossControlLine(TCompetitorInfo& c, int64_t T, const QString& flag, const QString& prior, int32_t& L)
{
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& track = LiveTrackData;
    c.PrevLineCrossingTime = T;
    AssignText(c.PriorCar, prior);
    if (!lv::sameText(flag, QLatin1String("C")))
        AssignText(c.TrackStatus, flag);
    TTelemetryData& tm = c.Telemetry;
    if (tm.Brake >= BrakeThreshold) {
        tm.LapBrakeTime += (tm.TimeOfDayMs - tm.BrakeOnTOD) * Resolution();
        tm.BrakeOnTOD = tm.TimeOfDayMs;
    }
    if (tm.Throttle >= ThrottleThreshold) {
        tm.LapThrottleTime += (tm.TimeOfDayMs - tm.ThrottleOnTOD) * Resolution();
        tm.ThrottleOnTOD = tm.TimeOfDayMs;
    }
    c.LapTimes.last().Brake = tm.LapBrakeTime;
    c.LapTimes.last().Throttle = tm.LapThrottleTime;
    tm.LapBrakeTime = 0;
    tm.LapThrottleTime = 0;
    if (c.ElapsedTime < T && !(c.Laps <= 0 && T <= track.MinPlausibleLapTime)) {
        if (!lv::sameText(c.TrackStatus, QLatin1String("K")))
            ++c.Laps;
        if (!lv::sameText(s.TrackStatus, QLatin1String("U")) && !lv::sameText(s.TrackStatus, QLatin1String("R"))) {
            c.ElapsedTime = T;
            c.LastCrossingTime = int64_t(s.StartTime) + T
                + int64_t(RoundHalfEven(Resolution() * s.RedTime * 1000.0));
        } else {
            c.ElapsedTime = -1;
            c.LastCrossingTime = s.TODTicks;
        }
        if (!lv::sameText(flag, QLatin1String("C")))
            AssignText(c.TrackStatus, flag);
        AssignText(c.LapTimes.last().TrackStatus, flag);
    }
    if ((c.ElapsedTime == T || c.ElapsedTime == -1) && !lv::sameText(s.TrackStatus, QLatin1String("U"))
        && !(track.IsOval && lv::sameText(s.RunType, QLatin1String("Q"))
             && lv::sameText(s.TrackStatus, QLatin1String("YELLOW"))
             && c.CurrentLapNumber <= 0)) {
        ++L;
        ++c.CurrentLapNumber;
    }
}

// The car at the line on the map and in the track order: its line, section
// and crossing of the lap, and its section times from there.
void MoveCarToLine(TCompetitorInfo& c, const TCrossingInfo& x, const TTimeLine& line, int32_t t, int32_t L,
                   const QString& lineName, const QString& flag, double wallClock)
{
    const TSessionInfo& s = LiveSessionInfo;
    const TTrackData& track = LiveTrackData;
    TTelemetryData& tm = c.Telemetry;
    tm.LastCrossingTime = Narrow(x.ElapsedTime);
    tm.PositionUpdatedAt = wallClock;
    AssignText(tm.LastLine, x.TimeLine);
    tm.TimeLineIndex = t;
    if (lv::sameText(lineName, PitInCommitLine)) {
        c.PitInCommitTime = Narrow(x.ElapsedTime);
        const QChar pitLane(s.PitLaneStatus);
        if (c.MapLabel.size() != flag.size() + 1 || !c.MapLabel.startsWith(flag) || c.MapLabel.back() != pitLane)
            c.MapLabel = flag + pitLane;
    }
    if (lv::sameText(lineName, PitInLine) && lv::beginsWithOneOf(flag, "GKRY")
        && lv::sameText(track.ControlLine, track.PitControlLine))
        ++c.PitStops;
    tm.TrackLineIndex = lv::sameText(line.TrackLine, line.Name) ? t : GetTimeLineIndex(line.TrackLine, false);
    AssignText(tm.LastLineInfo, flag);
    // A copy moved in: the texts are copied in line, and the slot's old
    // ones (mostly none) go with the temporary.
    GrowLap(c, L, t)[t] = TCrossingInfo(x);
    SetGapOnTrackText(c);
    tm.LapDistance = line.LapDistance;

    const DynArray<TSectionData>& sections = track.Sections;
    int32_t next = -1;
    for (int32_t i = 0; i < sections.length(); ++i) {
        const TSectionData& sec = sections[i];
        if (lv::sameText(sec.StartLine, lineName) && sec.Usable && sec.Length != 0
            && (!lv::hasChar(sec.EndLine, u'P') || line.IsInPit)) {
            next = i;
            break;
        }
    }
    if (next < 0 && tm.SectionIndex >= 0 && tm.SectionIndex < sections.length()) {
        const QString& start = sections[tm.SectionIndex].StartLine;
        for (int32_t i = tm.SectionIndex + 1; i < sections.length(); ++i) {
            if (sections[i].Usable && lv::sameText(sections[i].StartLine, start)) {
                next = i;
                break;
            }
        }
    }
    tm.SectionIndex = next < 0 ? 0 : next;

    UpdateTrackOrder(false);
    c.LapTimes[L].Crossings[t].TrackPosition = c.TrackPosition;
    RebuildSectionTimes(c, false);
}

THandlerResult TTimeGear::ProcessLineCrossing(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    QByteArrayView f[12];
    const bool ownCode = ReadCrossingFields(record, f);
    try {
        const std::optional<int64_t> crossingTime = CrossingTimeOf(f);
        if (!crossingTime)
            return THandlerResult::Fail();
        const int64_t T = *crossingTime;

        int32_t t = -1;
        const QString lineName = LineNameText(f[7], t);
        const QString& number = CarNumberText(f[5]);
        if (t < 0 || number.isEmpty())
            return THandlerResult::Status(stNothing);
        const int32_t transponder = FeedHex32(FeedTrim(f[6])).value_or(-1);
        int32_t index = FindOrAddCompetitor(number, -1, true, transponder, -1, false);
        if (index >= 0 && lv::sameText(s.RunName, QLatin1String("Corva Qualifying"))) {
            std::vector<int32_t> found(size_t(LiveCompetitors.length()));
            const int32_t n = FindCompetitorsByNumber(number, found, -1, transponder, -1);
            if (n >= 2) {
                for (int32_t k = 0; k < n && k < int32_t(found.size()); ++k) {
                    if (LiveCompetitors[found[k]].QStatus == QLatin1String("Qualifying"))
                        index = found[k];
                }
            }
        }
        if (index < 0)
            return THandlerResult::Status(stNothing);
        TCompetitorInfo& c = LiveCompetitors[index];
        TTrackData& track = LiveTrackData;
        // The number as the car's own text when it reads the same (see KeptText).
        const QString carNumber = lv::sameText(c.CarNumber, number) ? c.CarNumber : number;

        QString& lastCar = LineLastCarNumber(lineName);
        QString prior = std::move(lastCar);
        lastCar = QString(carNumber);

        if (!LearnLineDistance(c, lineName, t))
            return THandlerResult::Status(stNothing);

        LearnStartTime(c, T, lineName);

        if (c.Telemetry.Speed == 0 || c.Telemetry.RPM == 0)
            c.Telemetry.HasData = false;

        // The crossing's wall-clock stamps are one reading of the clock.
        double wallClock = 0;
        auto WallClock = [&wallClock] {
            if (wallClock == 0)
                wallClock = DateTimeNow();
            return wallClock;
        };

        int32_t L = c.CurrentLapNumber;
        static QString keptFlag;
        QString flag = KeptText(f[10], keptFlag);
        const int64_t clock = int64_t(s.ElapsedSeconds * 1000.0 * Resolution());
        if (T < c.LineCrossingTime && f[6] != QByteArrayView("-1") && clock >= c.LineCrossingTime) {
            // A late crossing goes to the lap and flag period it belongs to.
            while (L >= 1 && L < c.LapTimes.length() && T < c.LapTimes[L - 1].ElapsedTime)
                --L;
            if (!FlagList.isEmpty()) {
                int32_t j = 0;
                while (j + 1 < FlagList.length() - 1 && FlagList[j + 1].StartTime < T)
                    ++j;
                flag = FlagList[j].TrackStatus;
            }
        }

        TTimeLine& line = track.TimeLines[t];
        int64_t gap = 0;
        if (T >= line.LastCrossingElapsed)
            gap = T - line.LastCrossingElapsed;
        else
            prior.clear();
        // Every track line is passed at least once a lap, but a pit-lane line
        // may have seen no car for an hour: a car that finds it unused, or last
        // used longer ago than its own last lap, has no car ahead there, and
        // the time since that crossing is no gap on track.
        if (line.IsInPit && gap > 0 && (line.LastCrossingElapsed <= 0 || (c.LastLapTime > 0 && gap > c.LastLapTime))) {
            gap = 0;
            prior.clear();
        }
        if (lv::sameText(s.RunType, QLatin1String("R")) || !line.IsInPit) {
            c.GapOnTrack = Narrow(gap);
            AssignText(c.PriorCar, prior);
        }
        GrowLap(c, L, t);

        if (IsSpeedTrapLine(t) && (c.MinGapOnStraights == 0 || gap < c.MinGapOnStraights))
            c.MinGapOnStraights = Narrow(gap);

        if (T >= line.LastCrossingElapsed) {
            line.LastCrossingElapsed = Narrow(T);
            SetLineLastCrossingTOD(line, int64_t(s.StartTime) + T);
            SetLineLastCrossingAt(line, WallClock());
            if (!line.Live) {
                line.Live = true;
                const int64_t lapStart = int64_t(s.StartTime) + s.PitWindowTime + c.ElapsedTime - c.LastLapTime;
                MonitorTimelines(Narrow(lapStart));
            }
        }
        track.TimeLines[t].MissCount = 0;

        if (!(c.LineCrossingTime >= T && c.LineCrossingTime <= clock))
            c.LineCrossingTime = T;

        // The control line: lap totals, the completed lap and the new lap.
        if (T > c.PrevLineCrossingTime && (t == track.ControlLineIndex || t == track.PitControlLineIndex)) {
            CrossControlLine(c, T, flag, prior, L);
        }

        if (lv::sameText(c.Status, QLatin1String("In Pit"))
            && (lineName == QLatin1String("SS2") || lineName == QLatin1String("T3") || lineName == QLatin1String("T3T")
                || lineName == QLatin1String("T4") || lineName == QLatin1String("T4T")))
            f[11] = QByteArrayView("P");
        if (lv::beginsWithOneOf(flag, "GKRUY")) {
            if (f[11] != QByteArrayView("P"))
                SetStatus(c, false);
            else
                SetStatus(c, InPitWindow(t));
        }

        // The crossing is built in place: its texts are copied in, not
        // assigned over empty ones.
        static QString keptStatus;
        static QString keptSource;
        TCrossingInfo x {
            .CarNumber = carNumber,
            .ElapsedTime = T,
            .TOD = T <= 0 ? s.TODTicks : int64_t(s.StartTime) + T + s.PitWindowTime,
            .TrackStatus = flag,
            .CrossingStatus = KeptText(f[11], keptStatus),
            .Source = KeptText(f[8], keptSource),
            .Lap = L,
            .PriorCar = prior,
            .TimeToLine = gap,
            .OTRemain = c.PushToPass,
            .TimeLine = lv::sameText(line.Name, lineName) ? line.Name : lineName,
            .Brake = RoundHalfEven(c.Telemetry.LapBrakeTime),
            .Throttle = RoundHalfEven(c.Telemetry.LapThrottleTime),
            .CrossingDateTime = s.SessionDate + double(int64_t(s.StartTime) + T) / 86400000.0 / Resolution(),
        };

        c.TimeToLine = c.LineCrossingTime - c.PrevLineCrossingTime;

        if (LogToDatabase) {
            if (!tblLineCrossingLog || !tblLineCrossingLog->isActive())
                return THandlerResult::Status(index);
            // The record's own code is kept between records (it stays the
            // same all session), so the row shares it instead of a new text.
            static QString keptCode;
            WriteCrossingRow(ownCode ? KeptText(f[4], keptCode) : s.SessionCode, transponder, c, x, T, L);
        }

        bool repeated = false;
        if (s.StartTime >= 0 && c.Telemetry.LastCrossingTime >= T && L >= 3) {
            L = c.CurrentLapNumber;
            while (L >= 1 && L < c.LapTimes.length() && !(c.LapTimes[L].ElapsedTime != 0 && T >= c.LapTimes[L].ElapsedTime))
                --L;
            ++L;
            repeated = true;
        }
        if (!repeated && line.LapDistance > -1)
            MoveCarToLine(c, x, line, t, L, lineName, flag, WallClock());

        UpdateProjectedPosition(c);

        // The line's crossings in time order; a crossing filed before later ones
        // in a race is an overtake of each of those cars.
        if (LineCrossings.length() < track.TimeLines.length())
            LineCrossings.setLength(track.TimeLines.length());
        TLineCrossings& lc = LineCrossings[t];
        if (lc.LastElapsedTime < T) {
            lc.LastElapsedTime = T;
            lc.LastTOD = T + s.StartTime;
            AssignText(lc.LastCarNumber, carNumber);
            AssignText(lc.LineName, x.TimeLine);
        }
        DynArray<TCrossingInfo>& list = lc.Crossings;
        // Room for the rest of the session while the list is small, so that
        // it does not double late with tens of thousands of crossings.
        ReserveCrossingListRoom(list);
        const bool race = s.RunType == QLatin1String("R");
        FileLineCrossing(list, std::move(x), [&](const TCrossingInfo& y) {
            if (!race)
                return;
            const int32_t d = FindOrAddCompetitor(y.CarNumber, -1, false, -1, -1, false);
            if (d >= 0 && d != index && Passed(c, L, LiveCompetitors[d], y.Lap, t))
                CountPass(c, L, LiveCompetitors[d], y.Lap, lineName);
        });

        CopyTeamCar(c, TeamCarNumbers);
        return THandlerResult::Status(index);
    } catch (const TRangeError&) {
        return THandlerResult::Fail();
    }
}

THandlerResult TTimeGear::ProcessInvalidLap(QByteArrayView record)
{
    QByteArrayView f[8];
    TFeedFields cut(record);
    for (int i = 1; i <= 7; ++i)
        f[i] = cut.next();
    if (!LogToDatabase || f[2] != QByteArrayView("N") || !tblSessionLog || !tblSessionLog->isActive())
        return THandlerResult::Status(stNothing);
    const auto elapsed = FeedHex32(f[7]);
    const auto transponder = FeedHex32(FeedTrim(f[6]));
    if (!elapsed || !transponder) {
        ++ErrorCount;
        return THandlerResult::Status(stNothing);
    }
    lv::Table& t = *tblSessionLog;
    if (t.locate(u"SessionCode;Number;ElapsedTime;TransponderID",
                 {FeedToQString(f[4]), FeedToQString(f[5]), *elapsed, *transponder})) {
        if (!t.edit() || !t.setText(u"Status", QStringLiteral("Invalidated")) || !t.post()) {
            t.cancel();
            ++ErrorCount;
        }
    }
    return THandlerResult::Status(stNothing);
}
