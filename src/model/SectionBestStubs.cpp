// Stand-ins for the session's best and rolling section times until their own
// module is in the library; weak, so that the real definitions take over.

#include "model/Globals.h"

#include <QLatin1StringView>

namespace {

// Keeps shared per-section times up to date as cars complete sections. One path offers a car's own
// best of a section, which must already be in its OptimalLap, to the session-wide OptimalLap and
// adds up that lap again. The other averages the car's recent laps of a section: green running
// feeds the car's CurrentLap and the shared DefaultLap, anything else can fill the shared
// ReferenceLap. The shared section lists grow on demand, and a section time of 0 stands for no
// time yet.
bool optimalSection(const TSectionData& section)
{
    return section.SectionType.contains(QLatin1Char('S')) && !section.SectionType.contains(QLatin1Char('P'));
}

bool greenOrEmpty(const QString& status)
{
    return status.isEmpty() || status.front() == QLatin1Char('G');
}

} // namespace

__attribute__((weak)) void UpdateSessionBestSection(TCompetitorInfo& c, int32_t i)
{
    const int32_t sections = LiveTrackData.Sections.length();
    if (OptimalLap.Sections.length() < sections)
        OptimalLap.Sections.setLength(sections);
    if (i < 0 || i >= c.OptimalLap.Sections.length() || i >= OptimalLap.Sections.length())
        return;
    const TSectionTimes& mine = c.OptimalLap.Sections[i];
    TSectionTimes& best = OptimalLap.Sections[i];
    // An equal time does not replace the holder, so the first car to set a best keeps it.
    if (mine.SectionTime <= 0 || (best.SectionTime != 0 && mine.SectionTime >= best.SectionTime))
        return;
    // In this list SectionName carries the number of the car holding the best, not the section's
    // name.
    best.SectionName = c.CarNumber;
    best.SectionTime = mine.SectionTime;
    best.Lap = mine.Lap;
    best.ElapsedTime = mine.ElapsedTime;
    int64_t sum = 0;
    for (int32_t j = 0; j < sections && j < OptimalLap.Sections.length(); ++j) {
        if (!optimalSection(LiveTrackData.Sections[j]))
            continue;
        // One missing section voids the whole sum: bests of 20000, 0 and 30000 give a lap time of
        // 0, not 50000.
        if (OptimalLap.Sections[j].SectionTime < 1) {
            sum = 0;
            break;
        }
        sum += OptimalLap.Sections[j].SectionTime;
    }
    OptimalLap.LapTime = sum;
}

__attribute__((weak)) void UpdateRollingSectionTime(TCompetitorInfo& c, int32_t i)
{
    if (i < 0 || i >= LiveTrackData.Sections.length())
        return;
    // Laps can hold section lists of different lengths, so each look-up checks both indexes and
    // gives null for a gap.
    auto sectionOf = [&c, i](int32_t n) -> const TSectionTimes* {
        if (n < 0 || n >= c.LapTimes.length() || i >= c.LapTimes[n].Sections.length())
            return nullptr;
        return &c.LapTimes[n].Sections[i];
    };
    int32_t n = c.LapTimes.length() - 1;
    // Walks back to the newest lap with a time here; with no laps n is -1, latest is null and no
    // average is made.
    while (n > 0 && (!sectionOf(n) || sectionOf(n)->SectionTime <= 0))
        --n;
    const TSectionTimes* latest = sectionOf(n);
    // Oval qualifying takes this branch under any flag, yet the loop below still accepts only laps
    // whose section is green or has no flag.
    const bool green = latest
        && (greenOrEmpty(latest->TrackStatus)
            || (LiveTrackData.IsOval && LiveSessionInfo.RunType == QLatin1StringView("Q")));
    if (green) {
        const int32_t rolling = i < c.CurrentLap.Sections.length() ? c.CurrentLap.Sections[i].SectionTime : 0;
        const bool pitSection = LiveTrackData.Sections[i].SectionType.contains(QLatin1Char('P'));
        int64_t sum = 0;
        int32_t count = 0;
        // Rejected laps do not use up the count, so the walk reaches further back. With a stored
        // average of 20000, a time of 29999 counts and 30000 does not.
        for (int32_t m = n; m >= 1 && count < LapsToAverage; --m) {
            const TSectionTimes* s = sectionOf(m);
            const QString& lapStatus = c.LapTimes[m].LapStatus;
            if (!s || s->SectionTime <= 0 || pitSection
                || !(lapStatus.isEmpty() || lapStatus == QLatin1StringView("T")) || !greenOrEmpty(s->TrackStatus)
                || (rolling != 0 && !(double(s->SectionTime) < 1.5 * rolling)))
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
        // A set expected time with Lap 0 or more is renewed only by the car ranked first; a
        // missing one, or one with a negative Lap, takes any car's average.
        if (i < DefaultLap.Sections.length() && DefaultLap.Sections[i].SectionTime != 0
            && DefaultLap.Sections[i].Lap >= 0 && c.Rank != 1)
            return;
        const int32_t from = DefaultLap.Sections.length();
        if (from < i + 1) {
            DefaultLap.Sections.setLength(i + 1);
            for (int32_t j = from; j <= i; ++j)
                DefaultLap.Sections[j].SectionName = LiveTrackData.Sections[j].Name;
        }
        DefaultLap.Sections[i].SectionTime = avg;
        DefaultLap.Sections[i].Lap = c.CurrentLapNumber;
        int64_t total = 0;
        for (int32_t j = 0; j < LiveTrackData.Sections.length() && j < DefaultLap.Sections.length(); ++j) {
            // Only the exact type "S" counts here, a narrower test than optimalSection.
            if (LiveTrackData.Sections[j].SectionType == QLatin1StringView("S"))
                total += DefaultLap.Sections[j].SectionTime;
        }
        DefaultLap.LapTime = total;
        return;
    }

    if (i < ReferenceLap.Sections.length() && ReferenceLap.Sections[i].SectionTime != 0 && c.Rank != 1)
        return;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t m = n; m >= 1 && count < ReferenceLapCount; --m) {
        const TSectionTimes* s = sectionOf(m);
        // Here the section's own Status must be "T", where the green average looks at the lap's
        // status.
        if (!s || s->SectionTime <= 0 || s->Status != QLatin1StringView("T")
            || s->TrackStatus != QLatin1StringView("Y"))
            continue;
        sum += s->SectionTime;
        ++count;
    }
    if (count == 0)
        return;
    const int32_t from = ReferenceLap.Sections.length();
    if (from < i + 1) {
        ReferenceLap.Sections.setLength(i + 1);
        for (int32_t j = from; j <= i; ++j)
            ReferenceLap.Sections[j].SectionName = LiveTrackData.Sections[j].Name;
    }
    // Fills a missing time only, so a stored reference stays even when the leader gets this far.
    if (ReferenceLap.Sections[i].SectionTime == 0)
        ReferenceLap.Sections[i].SectionTime = int32_t(sum / count);
}
