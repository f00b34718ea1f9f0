#include "model/SectionBests.h"

#include <QLatin1StringView>

namespace {

// Sections that make up an optimal lap: typed "S" (or "L"-split "S" parts), no pit time.
bool isOptimalSection(const TSectionData& section)
{
    return section.SectionType.contains(QLatin1Char('S')) && !section.SectionType.contains(QLatin1Char('P'));
}

bool startsWithAny(const QString& s, const char* letters)
{
    if (s.isEmpty())
        return false;
    for (const char* p = letters; *p; ++p)
        if (s.front() == QLatin1Char(*p))
            return true;
    return false;
}

// A section time set under these flags may be a best (green, caution, checkered, white, yellow).
bool bestStatusAllowed(const QString& trackStatus)
{
    return trackStatus.isEmpty() || startsWithAny(trackStatus, "CGKWY");
}

bool greenOrEmpty(const QString& trackStatus)
{
    return trackStatus.isEmpty() || trackStatus.front() == QLatin1Char('G');
}

const TSectionTimes* lapSection(const TCompetitorInfo& c, int32_t lap, int32_t i)
{
    if (lap < 0 || lap >= c.LapTimes.length())
        return nullptr;
    const DynArray<TSectionTimes>& s = c.LapTimes[lap].Sections;
    return i >= 0 && i < s.length() ? &s[i] : nullptr;
}

// Grows a section list to at least n entries; new entries of the session's
// expected and reference laps carry their section's name.
void growNamed(DynArray<TSectionTimes>& list, int32_t n)
{
    const int32_t from = list.length();
    if (from >= n)
        return;
    list.setLength(n);
    for (int32_t j = from; j < n && j < LiveTrackData.Sections.length(); ++j)
        list[j].SectionName = LiveTrackData.Sections[j].Name;
}

// The car's optimal lap: its bests over the optimal-lap sections, 0 while one
// of them is missing (below 1 or the one-hour "no time").
int64_t carOptimalLapTime(const TCompetitorInfo& c)
{
    const int64_t hour = NoSectionTime();
    int64_t sum = 0;
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!isOptimalSection(sections[j]))
            continue;
        if (j >= c.OptimalLap.Sections.length())
            return 0;
        const int64_t t = c.OptimalLap.Sections[j].SectionTime;
        if (t < 1 || t >= hour)
            return 0;
        sum += t;
    }
    return sum;
}

void updateBestOfSection(TCompetitorInfo& c, int32_t i)
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    if (i < 0 || i >= sectionCount)
        return;
    if (c.OptimalLap.Sections.length() < i + 1)
        c.OptimalLap.Sections.setLength(sectionCount);
    TSectionTimes& stored = c.OptimalLap.Sections[i];

    const int64_t hour = NoSectionTime();
    int64_t best = hour;
    int32_t at = 0;
    const int32_t lastLap = std::min(c.CurrentLapNumber, c.LapTimes.length() - 1);
    for (int32_t n = 1; n <= lastLap; ++n) {
        const TSectionTimes* s = lapSection(c, n, i);
        if (!s || s->SectionTime < 1 || s->SectionTime >= best)
            continue;
        if (TowFilter && s->GapOnTrack <= MinimumCleanGap)
            continue;
        if (!bestStatusAllowed(s->TrackStatus))
            continue;
        best = s->SectionTime;
        at = n;
        stored.Lap = s->Lap;
        stored.ElapsedTime = s->ElapsedTime;
        stored.TOD = s->TOD;
    }
    if (best == stored.SectionTime)
        return;
    stored.SectionTime = int32_t(best);
    stored.Lap = at;
    const TSectionTimes* from = at > 0 ? lapSection(c, at, i) : nullptr;
    stored.ElapsedTime = from ? from->ElapsedTime : 0;
    stored.TOD = from ? from->TOD : 0;

    UpdateSessionBestSection(c, i);
    c.OptimalLap.LapTime = carOptimalLapTime(c);
}

} // namespace

int64_t NoSectionTime()
{
    const int64_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    return resolution * 3600000;
}

void UpdateBestSectionTime(TCompetitorInfo& competitor, int32_t sectionIndex)
{
    if (sectionIndex >= 0) {
        updateBestOfSection(competitor, sectionIndex);
        return;
    }
    for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i)
        updateBestOfSection(competitor, i);
    competitor.OptimalLap.LapTime = carOptimalLapTime(competitor);
}

void UpdateSessionBestSection(TCompetitorInfo& c, int32_t i)
{
    const int32_t sectionCount = LiveTrackData.Sections.length();
    if (OptimalLap.Sections.length() < sectionCount)
        OptimalLap.Sections.setLength(sectionCount);
    if (i < 0 || i >= OptimalLap.Sections.length() || i >= c.OptimalLap.Sections.length())
        return;
    const TSectionTimes& mine = c.OptimalLap.Sections[i];
    TSectionTimes& best = OptimalLap.Sections[i];
    // The one-hour value means the car has no time here; it must not hold a session best.
    if (mine.SectionTime <= 0 || mine.SectionTime >= NoSectionTime())
        return;
    if (best.SectionTime != 0 && mine.SectionTime >= best.SectionTime)
        return;
    best.SectionName = c.CarNumber;
    best.SectionTime = mine.SectionTime;
    best.Lap = mine.Lap;
    best.ElapsedTime = mine.ElapsedTime;

    int64_t sum = 0;
    for (int32_t j = 0; j < sectionCount; ++j) {
        if (!isOptimalSection(LiveTrackData.Sections[j]))
            continue;
        if (j >= OptimalLap.Sections.length() || OptimalLap.Sections[j].SectionTime < 1) {
            sum = 0;
            break;
        }
        sum += OptimalLap.Sections[j].SectionTime;
    }
    OptimalLap.LapTime = sum;
}

void UpdateRollingSectionTime(TCompetitorInfo& c, int32_t i)
{
    if (i < 0 || i >= LiveTrackData.Sections.length() || c.LapTimes.isEmpty())
        return;
    int32_t n = c.LapTimes.length() - 1;
    while (n > 0) {
        const TSectionTimes* s = lapSection(c, n, i);
        if (s && s->SectionTime > 0)
            break;
        --n;
    }
    const TSectionTimes* latest = lapSection(c, n, i);
    const bool green = latest
        && (greenOrEmpty(latest->TrackStatus)
            || (LiveTrackData.IsOval && LiveSessionInfo.RunType == QLatin1StringView("Q")));

    if (green) {
        const int32_t rolling = i < c.CurrentLap.Sections.length() ? c.CurrentLap.Sections[i].SectionTime : 0;
        const bool pitSection = LiveTrackData.Sections[i].SectionType.contains(QLatin1Char('P'));
        int64_t sum = 0;
        int32_t count = 0;
        for (int32_t m = n; m >= 1 && count < LapsToAverage; --m) {
            const TSectionTimes* s = lapSection(c, m, i);
            if (!s || s->SectionTime <= 0 || pitSection)
                continue;
            const QString& lapStatus = c.LapTimes[m].LapStatus;
            if (!(lapStatus.isEmpty() || lapStatus == QLatin1StringView("T")) || !greenOrEmpty(s->TrackStatus))
                continue;
            // Below 1.5 times the stored average, in integers: a slow lap stays out.
            if (rolling != 0 && !(int64_t(s->SectionTime) * 2 < int64_t(rolling) * 3))
                continue;
            sum += s->SectionTime;
            ++count;
        }
        if (count == 0)
            return;
        const int32_t avg = int32_t(sum / count);
        if (c.CurrentLap.Sections.length() < i + 1)
            c.CurrentLap.Sections.setLength(i + 1);
        c.CurrentLap.Sections[i].SectionTime = avg;
        c.CurrentLap.Sections[i].Lap = c.Laps + 1;
        c.CurrentLap.Lap = c.Laps + 1;

        growNamed(DefaultLap.Sections, i + 1);
        TSectionTimes& expected = DefaultLap.Sections[i];
        // A time from the default lap file (Lap below 0) gives way to the first
        // live average; after that only the leader's average renews it.
        if (expected.SectionTime != 0 && expected.Lap >= 0 && c.Rank != 1)
            return;
        expected.SectionTime = avg;
        expected.Lap = c.CurrentLapNumber;
        int64_t total = 0;
        for (int32_t j = 0; j < LiveTrackData.Sections.length() && j < DefaultLap.Sections.length(); ++j)
            if (LiveTrackData.Sections[j].SectionType == QLatin1StringView("S"))
                total += DefaultLap.Sections[j].SectionTime;
        DefaultLap.LapTime = total;
        return;
    }

    growNamed(ReferenceLap.Sections, i + 1);
    if (ReferenceLap.Sections[i].SectionTime != 0 && c.Rank != 1)
        return;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t m = n; m >= 1 && count < ReferenceLapCount; --m) {
        const TSectionTimes* s = lapSection(c, m, i);
        if (!s || s->SectionTime <= 0 || s->Status != QLatin1StringView("T") || s->TrackStatus != QLatin1StringView("Y"))
            continue;
        sum += s->SectionTime;
        ++count;
    }
    if (count == 0)
        return;
    if (ReferenceLap.Sections[i].SectionTime == 0)
        ReferenceLap.Sections[i].SectionTime = int32_t(sum / count);
}
