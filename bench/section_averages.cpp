// The averages a section exit renews (the car's green average of the section,
// or its caution reference) on a car 1,000 laps into a race, for a pit-lane
// section whose passages never count and a track section whose laps do: the
// walk that stops at the laps' kept floor against the walk over every lap
// (the reference). Prints name<TAB>value<TAB>unit.

#include "model/Crossings.h"
#include "model/Globals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kLaps = 1000;
constexpr int kRounds = 2000;

void setUp()
{
    ResetModelState();
    TTrackData& t = LiveTrackData;
    for (const char* name : {"SF", "T1", "PI", "PO"}) {
        TTimeLine line;
        line.Name = QString::fromLatin1(name);
        t.TimeLines.append(line);
    }
    for (const auto& [name, from, to, type] : {std::tuple {"S1", "SF", "T1", "S"}, std::tuple {"S2", "T1", "SF", "S"},
                                               std::tuple {"L2", "PI", "PO", "P"}}) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.StartLine = QString::fromLatin1(from);
        s.EndLine = QString::fromLatin1(to);
        s.SectionType = QString::fromLatin1(type);
        t.Sections.append(s);
    }
    t.ControlLine = QStringLiteral("SF");
    TCompetitorInfo c;
    c.CarNumber = QStringLiteral("7");
    c.Rank = 1;
    c.Laps = kLaps - 1;
    c.LapTimes.setLength(kLaps + 1);
    for (int32_t n = 1; n <= kLaps; ++n) {
        TLapTimes& lap = c.LapTimes[n];
        lap.Sections.setLength(3);
        for (int32_t i = 0; i < 2; ++i) {
            lap.Sections[i].SectionTime = 30000 + n % 17 * 10;
            lap.Sections[i].Status = QStringLiteral("T");
            lap.Sections[i].TrackStatus = QStringLiteral("G");
        }
        // A passage every 30 laps, timed under the pit's own status.
        if (n % 30 == 0) {
            lap.Sections[2].SectionTime = 60000;
            lap.Sections[2].Status = QStringLiteral("P");
            lap.Sections[2].TrackStatus = QStringLiteral("G");
        }
    }
    LiveCompetitors.append(c);
}

template <class Update>
double medianUs(int32_t section, Update update)
{
    TCompetitorInfo& c = LiveCompetitors[0];
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        // Each exit writes the latest lap, as a crossing does.
        c.LapTimes[kLaps].Sections[2].TrackStatus = QStringLiteral("G");
        const auto t0 = std::chrono::steady_clock::now();
        update(c, section);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(times.begin(), times.begin() + kRounds / 2, times.end());
    return times[kRounds / 2];
}

} // namespace

int main()
{
    setUp();
    for (const auto& [name, section] : {std::pair {"pit_lane", 2}, std::pair {"track", 0}}) {
        const double plain = medianUs(section, UpdateSectionAveragesPlain);
        const double kept = medianUs(section, UpdateSectionAverages);
        std::printf("section_averages_%s_1000_laps_plain_median\t%.2f\tus\n", name, plain);
        std::printf("section_averages_%s_1000_laps_median\t%.2f\tus\n", name, kept);
    }
    return 0;
}
