// Measures one refresh of the live-sections grid and the best-splits grid: 60
// cars on a track of 20 sections, 12 leading columns and a value and a delta
// column per section, a team car. Once with every section time changed since
// the refresh before (every cell written again), once with nothing changed.
// Prints name<TAB>value<TAB>unit (milliseconds).

#include "grid/ResultsOptions.h"
#include "main/LiveSections.h"
#include "model/Globals.h"
#include "platform/ui/StringGrid.h"
#include "util/NumberText.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Fills the global session model with a made-up race, then times a filler that writes two grid
// models from it. The input struct holds pointers into those globals, so the session is built
// first and has to stay in place while the filler runs. After one untimed fill, each round changes
// the section times, times a fill, and times a second fill with nothing altered in between. The
// sorted times give the medians and the worst case.
constexpr int kCars = 60;
constexpr int kSections = 20;
constexpr int kLaps = 30;

// The rank follows from the time alone and stays within 1 to 7 for times of zero or more: 4300
// leaves 2 when divided by 7, so its rank is 3.
TSectionTimes sectionTime(int32_t t)
{
    TSectionTimes s;
    s.SectionTime = t;
    s.TrackStatus = QStringLiteral("G");
    s.SectionRank = 1 + t % 7;
    return s;
}

void buildSession()
{
    // Has to come first: the code below appends to the global arrays, and leftovers would shift
    // the indexes it relies on.
    ResetModelState();
    SetDecimalSeparator(QChar(u'.'));
    for (int k = 0; k < kSections; ++k) {
        TSectionData s;
        s.Name = QStringLiteral("S%1").arg(k + 1);
        // Twenty sections of 0.125 add up to the track length of 2.5 set below.
        s.Length = 0.125;
        s.SectionType = k % 5 == 4 ? QStringLiteral("T") : QStringLiteral("S");
        LiveTrackData.Sections.insert(LiveTrackData.Sections.length(), s);
        // These times run from 4300 to 4319, below the 4400 at which the cars' section times
        // start, so no car beats the optimal lap in a section.
        OptimalLap.Sections.insert(OptimalLap.Sections.length(), sectionTime(4300 + k));
    }
    LiveTrackData.TrackLength = 2.5;
    TSessionInfo& s = LiveSessionInfo;
    s.RunType = QStringLiteral("R");
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.TrackLength = 2.5;
    uint32_t seed = 7;
    // A small generator with a fixed seed, so each run builds the same session. The unsigned
    // product wraps by definition, and the shift drops the low bits, which repeat after short
    // periods in such generators. Results lie in 0 to spread - 1, so spread must be positive. The
    // first draw, with a spread of 300, gives 277, which makes the first section time 4677.
    const auto rnd = [&seed](int spread) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(spread));
    };
    for (int i = 0; i < kCars; ++i) {
        TCompetitorInfo c;
        c.CarNumber = c.CarNo = QString::number(i + 1);
        c.LastName = QStringLiteral("Driver%1").arg(i + 1);
        c.Status = QStringLiteral("Active");
        c.Rank = i + 1;
        c.Laps = kLaps;
        c.CurrentLapNumber = kLaps + 1;
        // Starts at lap 0 so that an entry's index equals its lap number. Entry 31 is the running
        // lap: like lap 0 it has no lap time, but it does have sections for changeEverySection to
        // overwrite.
        for (int lap = 0; lap <= kLaps + 1; ++lap) {
            TLapTimes l;
            l.Lap = lap;
            l.LapTime = lap == 0 || lap > kLaps ? 0 : 88000 + rnd(4000);
            for (int k = 0; k < kSections; ++k)
                l.Sections.insert(l.Sections.length(), sectionTime(4400 + rnd(300)));
            c.LapTimes.insert(c.LapTimes.length(), l);
        }
        // Lap 3 is simply declared the best, without comparing times; the best time is read from
        // the same entry so that the two agree.
        c.BestLap = c.LapTimes[3];
        c.BestLapTime = c.BestLap.LapTime;
        c.LastLapTime = c.LapTimes[kLaps].LapTime;
        c.OptimalLap = c.BestLap;
        c.OptimalLapVsBest = c.BestLap;
        c.OptimalLapVsLeader = c.BestLap;
        c.BestLapVsLeader = c.BestLap;
        LiveCompetitors.insert(LiveCompetitors.length(), c);
    }
    DisplayCompetitors = LiveCompetitors;
    // Places count from 1, hence the extra slot, while CompetitorIndex counts from 0: place 1
    // points at car 0.
    Scoreboards[0].setLength(kCars + 1);
    for (int p = 1; p <= kCars; ++p)
        Scoreboards[0][p].CompetitorIndex = p - 1;
}

// Every car's running lap gets new section times.
void changeEverySection(int round)
{
    for (int i = 0; i < kCars; ++i) {
        TLapTimes& lap = LiveCompetitors[i].LapTimes[kLaps + 1];
        // One round adds 37 modulo 500, so a cell never keeps its value from the round before: car
        // 0, section 0 goes from 4400 to 4437. Values stay within 4400 to 4899.
        for (int k = 0; k < kSections; ++k)
            lap.Sections[k].SectionTime = 4400 + (round * 37 + i * 11 + k) % 500;
    }
}

double millis(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this must
    // precede it. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    buildSession();
    lv::StringGridModel live;
    lv::StringGridModel splits;
    const QStringList leading = {QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"),
                                 QStringLiteral("Lap"), QStringLiteral("Time"), QStringLiteral("LapSpeed"),
                                 QStringLiteral("FastSpeed"), QStringLiteral("Laps"), QStringLiteral("FastTime"),
                                 QStringLiteral("Gap"), QStringLiteral("Status"), QStringLiteral("Pits")};
    TSectionColumns cols;
    cols.Titles = leading;
    for (qsizetype i = 0; i < leading.size(); ++i)
        cols.Widths << 40;
    TSectionColumnOptions options;
    options.HideDeltas = false;
    RebuildSectionColumns(cols, LiveTrackData.Sections, options, 50);
    // Read after the rebuild, which extends the leading titles with the section columns. Row 0
    // takes the titles, and they must be in place before the first fill binds them.
    live.setColCount(int(cols.Titles.size()));
    for (int c = 0; c < cols.Titles.size(); ++c)
        live.setCell(c, 0, cols.Titles[c]);

    TLiveSectionsInput in;
    in.Competitors = &DisplayCompetitors;
    for (int i = 0; i < kCars; ++i)
        in.Rows.push_back(i);
    in.Session = &LiveSessionInfo;
    in.Options = &ResultsOptions;
    in.Reference = TDeltaReference::BestSplits;
    in.TeamCar = 4;

    TLiveSectionsFiller filler;
    filler.fill(live, splits, in); // binds the titles

    constexpr int kRounds = 200;
    std::vector<double> changing;
    std::vector<double> unchanged;
    // The change itself is made before the clock starts. The second fill must directly follow the
    // first, since any model change between them would spoil the unchanged figure.
    for (int round = 0; round < kRounds; ++round) {
        changeEverySection(round);
        auto t0 = std::chrono::steady_clock::now();
        filler.fill(live, splits, in);
        changing.push_back(millis(std::chrono::steady_clock::now() - t0));
        t0 = std::chrono::steady_clock::now();
        filler.fill(live, splits, in);
        unchanged.push_back(millis(std::chrono::steady_clock::now() - t0));
    }
    // Both the median by index and the worst case taken with back() need sorted times. With 200
    // rounds the median is entry 100, the upper of the two middle values.
    std::sort(changing.begin(), changing.end());
    std::sort(unchanged.begin(), unchanged.end());
    std::fprintf(stderr, "%d cars, %d columns (%d sections), %d rounds\n", kCars, live.colCount(), kSections, kRounds);
    std::printf("live_sections_all_changing_median\t%.4f\tms\n", changing[changing.size() / 2]);
    std::printf("live_sections_none_changing_median\t%.4f\tms\n", unchanged[unchanged.size() / 2]);
    std::printf("live_sections_all_changing_worst\t%.4f\tms\n", changing.back());
    return 0;
}
