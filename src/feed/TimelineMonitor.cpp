// The timeline monitor: timing lines that stop reporting are retired (their
// sections become unusable) and bridged by one combined section from the
// nearest live line before to the nearest live line after; a line that reports
// again is revived and its bridge taken out again.

#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/LapApply.h"
#include "model/TrackConfig.h"
#include "util/NumberText.h"

#include <algorithm>
#include <cstring>

namespace {

// The element for the new section at index e of a section-time list: the list
// grows to the section count and the elements from e on move up by one.
void OpenSlot(DynArray<TSectionTimes>& list, int32_t e, int32_t count)
{
    if (list.length() < count)
        list.setLength(count);
    for (int32_t k = list.length() - 1; k > e; --k)
        list[k] = list[k - 1];
}

// Removes element e of a section-time list that has one.
void CloseSlot(DynArray<TSectionTimes>& list, int32_t e)
{
    if (e >= 0 && e < list.length())
        list.remove(e);
}

void ClearTimes(TSectionTimes& s)
{
    s.Lap = -1;
    s.SectionTime = 0;
    s.EntryTime = 0;
    s.EntryDateTime = 0;
    s.ExitTime = 0;
    s.ExitDateTime = 0;
}

bool Fits32(int64_t v)
{
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Every section-time list of the session that follows the track's sections.
template <class Visit>
void ForEachSectionList(Visit visit)
{
    for (TCompetitorInfo& c : LiveCompetitors) {
        for (int32_t p = 0; p < c.LapTimes.length(); ++p)
            visit(c.LapTimes[p].Sections, &c, p);
        for (TLapTimes* lap : {&c.BestLap, &c.OptimalLap, &c.CurrentLap, &c.BestOutLap, &c.BestInLap})
            visit(lap->Sections, nullptr, -1);
        for (TLapTimes& lap : c.QualifyingLaps)
            visit(lap.Sections, nullptr, -1);
    }
    visit(OptimalLap.Sections, nullptr, -1);
    for (TLapTimes& lap : LapsScratch)
        visit(lap.Sections, nullptr, -1);
    visit(DefaultLap.Sections, nullptr, -2);
    visit(ReferenceLap.Sections, nullptr, -2);
}

bool IsBridge(const TSectionData& s)
{
    return s.SectionType == QLatin1String("C") && s.Name.endsWith(QLatin1Char('+'));
}

} // namespace

void TTimeGear::MonitorTimelines(int32_t timeOfDay)
{
    TTrackData& track = LiveTrackData;
    DynArray<TTimeLine>& lines = track.TimeLines;
    DynArray<TSectionData>& sections = track.Sections;
    if (!Filter(fsMonitorTimelines) || lines.isEmpty() || timeOfDay < 1)
        return;

    bool changed = false;
    const int32_t limit = std::max(20, 2 * (LiveCompetitors.length() - 1));
    for (int32_t k = 0; k + 1 < lines.length(); ++k) {
        TTimeLine& line = lines[k];
        if (timeOfDay <= LineLastCrossingTOD(line)) {
            line.MissCount = 0;
            line.Live = true;
            changed = true;
            for (TSectionData& s : sections) {
                if (s.StartLine != line.Name && s.EndLine != line.Name)
                    continue;
                const int32_t a = GetTimeLineIndex(s.StartLine, false);
                const int32_t b = GetTimeLineIndex(s.EndLine, false);
                if (a >= 0 && b >= 0 && lines[a].Live && lines[b].Live) {
                    s.Usable = true;
                    if (s.SectionType == QLatin1String("X"))
                        s.SectionType = QStringLiteral("S");
                }
            }
            continue;
        }
        if (line.MissCount < INT32_MAX)
            ++line.MissCount;
        const bool due = line.MissCount > MissCountThreshold || line.MissCount > limit;
        if (due && line.Live) {
            changed = true;
            for (TSectionData& s : sections) {
                if (s.StartLine != line.Name && s.EndLine != line.Name)
                    continue;
                s.Usable = false;
                if (s.SectionType.contains(QLatin1Char('S')))
                    s.SectionType = QStringLiteral("X");
            }
            line.Live = false;
        }
    }
    if (!changed)
        return;

    // A bridge whose ends are no longer the nearest live lines around a retired
    // line (the line came back, or a neighbour went) is taken out; the pass
    // below adds the one that is needed now.
    auto nearestLive = [&](int32_t from, int32_t step) {
        for (int32_t j = from; j >= 0 && j < lines.length(); j += step) {
            if (lines[j].Live && !lines[j].IsInPit)
                return j;
        }
        return 0;
    };
    auto bridgeNeeded = [&](const TSectionData& bridge) {
        for (int32_t i = 0; i < lines.length(); ++i) {
            const TTimeLine& l = lines[i];
            if (l.Live || l.TrackLine != l.Name)
                continue;
            if (lines[nearestLive(i - 1, -1)].Name == bridge.StartLine && lines[nearestLive(i + 1, 1)].Name == bridge.EndLine)
                return true;
        }
        return false;
    };
    for (int32_t e = sections.length() - 1; e >= 0; --e) {
        if (!IsBridge(sections[e]) || bridgeNeeded(sections[e]))
            continue;
        sections.remove(e);
        CloseSlot(SectionTimesScratch, e);
        ForEachSectionList([e](DynArray<TSectionTimes>& list, TCompetitorInfo*, int32_t) { CloseSlot(list, e); });
        if (track.LSections > 0)
            --track.LSections;
        track.SSections = track.LSections + 1;
    }

    for (int32_t i = 0; i < lines.length(); ++i) {
        if (lines[i].Live || lines[i].TrackLine != lines[i].Name)
            continue;
        const TTimeLine& before = lines[nearestLive(i - 1, -1)];
        const TTimeLine& after = lines[nearestLive(i + 1, 1)];
        bool present = false;
        for (const TSectionData& s : sections) {
            if ((s.Name.startsWith(QLatin1Char('S')) || IsBridge(s)) && s.StartLine == before.Name
                && s.EndLine == after.Name) {
                present = true;
                break;
            }
        }
        if (present || sections.isEmpty())
            continue;

        // After the last section that starts at the line before, else at 1.
        const int32_t count = sections.length() + 1;
        int32_t e = 1;
        for (int32_t j = count - 2; j >= 1; --j) {
            if (sections[j].StartLine == before.Name) {
                e = j + 1;
                break;
            }
        }
        sections.setLength(count);
        if (SectionTimesScratch.length() < count)
            SectionTimesScratch.setLength(count);
        for (int32_t k = count - 1; k > e; --k) {
            sections[k] = sections[k - 1];
            SectionTimesScratch[k] = SectionTimesScratch[k - 1];
        }
        sections[e] = sections[e - 1];
        SectionTimesScratch[e] = SectionTimesScratch[e - 1];
        TSectionData& bridge = sections[e];
        bridge.Name = sections[e - 1].Name + QLatin1Char('+');
        bridge.StartLine = before.Name;
        bridge.EndLine = after.Name;
        std::memset(bridge.Reserved40, 0, sizeof bridge.Reserved40); // the spare integer
        bridge.Usable = true;
        bridge.SectionType = QStringLiteral("C");
        bridge.StartDistance = before.LapDistance;
        bridge.LapDistance = after.LapDistance;
        // A bridge that crosses the control line ends a lap further on: its
        // length is never negative.
        if (bridge.LapDistance <= bridge.StartDistance)
            bridge.LapDistance += std::max(0.0, track.TrackLength) * MetresPerMile;
        bridge.Length = std::max(0.0, bridge.LapDistance - bridge.StartDistance) / MetresPerMile;
        SectionTimesScratch[e].SectionName = bridge.Name;
        SectionTimesScratch[e].SectionTime = FloatToInt32(RoundHalfEven(
            bridge.Length * 3600.0 / 250.0 * 1000.0 * std::max(1, LiveSessionInfo.TimeResolution)));
        ++track.LSections;
        track.SSections = track.LSections + 1;

        const QString name = bridge.Name;
        const int32_t from = GetTimeLineIndex(before.Name, false);
        const int32_t to = GetTimeLineIndex(after.Name, false);
        ForEachSectionList([&](DynArray<TSectionTimes>& list, TCompetitorInfo* car, int32_t p) {
            if (car && list.isEmpty())
                return;
            OpenSlot(list, e, count);
            TSectionTimes& s = list[e];
            if (!car) {
                ClearTimes(s);
                if (p == -2)
                    s.SectionName = name;
                return;
            }
            s.SectionName = name;
            const DynArray<TCrossingInfo>& x = car->LapTimes[p].Crossings;
            // A slot of the list without a time is no crossing.
            if (from >= 0 && to >= 0 && from < x.length() && to < x.length() && x[from].ElapsedTime != 0
                && x[to].ElapsedTime != 0 && Fits32(x[from].ElapsedTime) && Fits32(x[to].ElapsedTime)) {
                s.Lap = p;
                s.EntryTime = int32_t(x[from].ElapsedTime);
                s.EntryDateTime = x[from].CrossingDateTime;
                s.ExitTime = int32_t(x[to].ElapsedTime);
                s.ExitDateTime = x[to].CrossingDateTime;
                s.SectionTime = s.ExitTime - s.EntryTime;
                s.OTRemain = x[to].OTRemain;
                s.OTUsed = PushToPassUsed(x[from].OTRemain, x[to].OTRemain);
            } else {
                ClearTimes(s);
                s.OTRemain = 0;
                s.OTUsed = 0;
            }
        });
    }
    track.SectionCount = sections.length();
}
