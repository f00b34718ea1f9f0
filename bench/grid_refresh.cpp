// Measures a full refresh of the results grid's row model: every column key
// (and a set of pattern keys) written for 60 cars of a race in progress with
// 40 laps each, sections, stints and pit stops. Prints name<TAB>value<TAB>unit.

#include "grid/ColumnKeys.h"
#include "grid/ResultsRows.h"
#include "model/Globals.h"
#include "util/NumberText.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Counts heap blocks taken while a refresh runs; QString storage comes from
// malloc, so this sees every allocation the writers make.
extern "C" void* __libc_malloc(size_t size);
// Constant-initialised, so it is ready for blocks taken by static constructors before main runs.
// Atomic because any thread may call malloc; relaxed order is enough as only the total matters.
static std::atomic<long> g_mallocs {0};
// Takes the place of the C library's malloc for the whole process and hands the request on to
// glibc's own entry point, so the library's free still matches the blocks. Nothing in here may
// allocate, or it would call itself without end.
extern "C" void* malloc(size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

constexpr int kCars = 60;
constexpr int kLaps = 40;

// A small generator with a fixed start state: every run builds the same cars, so figures from two
// builds can be compared. The multiplication wraps modulo 2^64 by design, and the shift keeps the
// upper 31 bits because the low bits of such a generator repeat after short periods.
struct Lcg {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    // One-sided despite the name: the result runs from base to base + spread - 1, so around(88000,
    // 6000) gives 88000 to 93999. The spread must be above zero, as it is the divisor.
    int32_t around(int32_t base, int32_t spread) { return base + int32_t(next() % uint32_t(spread)); }
};

TSectionTimes sectionTime(int32_t t, const char* flag)
{
    TSectionTimes s;
    s.SectionTime = t;
    s.TrackStatus = QString::fromLatin1(flag);
    return s;
}

// Only appends to the global lists, so it counts on the reset buildSession does first; a second
// call without one would double the sections and classes.
void buildTrack()
{
    const char* names[] = {"S1", "S2", "Trap", "S4", "S5", "S6"};
    // These add up to 2.5, the track length set below; keep the two in step when changing a
    // section.
    const double lengths[] = {0.6, 0.5, 0.1, 0.4, 0.3, 0.6};
    for (int i = 0; i < 6; ++i) {
        TSectionData s;
        s.Name = QString::fromLatin1(names[i]);
        s.Length = lengths[i];
        s.StartLine = QStringLiteral("L%1").arg(i);
        s.SectionType = i == 2 ? QStringLiteral("ST") : QStringLiteral("S");
        LiveTrackData.Sections.append(s);
    }
    LiveTrackData.TrackLength = 2.5;
    LiveTrackData.Venue = QStringLiteral("R");
    TSessionInfo& s = LiveSessionInfo;
    s.RunType = QStringLiteral("R");
    s.SessionState = QStringLiteral("In Progress");
    s.TrackStatus = QStringLiteral("G");
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.TrackLength = 2.5;
    s.StartTime = 50400000;
    s.LapsToGo = 60;
    s.QLaps = 4;
    s.ElapsedSeconds = 3700.0;
    for (int k = 0; k < 6; ++k) {
        // Times follow section length: 0.6 gives 21600, and the six together give 90000.
        OptimalLap.Sections.append(sectionTime(int32_t(lengths[k] * 36000), "G"));
        DefaultLap.Sections.append(sectionTime(int32_t(lengths[k] * 37000), "G"));
    }
    DefaultLap.LapTime = 92000;
    for (const char* cls : {"PRO", "AM", "GT"}) {
        TClassLeader l;
        l.ClassName = QString::fromLatin1(cls);
        // Read before the append, so the classes get leaders 0, 1 and 2. Those are the best-ranked
        // cars of each class, since makeCar assigns class i % 3 and rank i + 1.
        l.LeaderIndex = int32_t(ClassLeaders.length());
        ClassLeaders.append(l);
    }
}

// Needs the sections from buildTrack, whose lengths scale the section times. All cars draw from
// one generator, so an added or moved draw changes every value after it.
TCompetitorInfo makeCar(int i, Lcg& rng)
{
    TCompetitorInfo c;
    c.CarNumber = c.CarNo = QString::number(i + 1);
    c.FirstName = QStringLiteral("Driver");
    c.LastName = QStringLiteral("Number%1").arg(i + 1);
    c.DriverName = c.FirstName + u' ' + c.LastName;
    c.ClassNr = i % 3;
    c.TeamName = QStringLiteral("Team %1").arg(i / 2);
    c.Make = QStringLiteral("Make%1").arg(i % 4);
    c.Engine = QStringLiteral("Engine%1").arg(i % 3);
    c.Sponsor = QStringLiteral("Sponsor");
    c.Status = i % 17 == 5 ? QStringLiteral("In Pit") : QStringLiteral("Active");
    c.TrackStatus = QStringLiteral("G");
    c.Rank = i + 1;
    // Gives a mix of one place lower in number, the same and one higher, for i % 3 of 0, 1 and 2.
    c.PreviousRank = i + 1 + (i % 3) - 1;
    // 7 and 60 share no factor, so each car gets a different start position: car index 1 starts
    // 8th, index 9 starts 4th.
    c.StartPosition = (i * 7) % kCars + 1;
    // Cars 0 to 19 have 40 laps, the next twenty 39 and the last twenty 38.
    c.Laps = kLaps - i / 20;
    c.CurrentLapNumber = c.Laps + 1;
    c.TrackPosition = i + 1;
    c.GapOnTrack = rng.around(500, 4000);
    c.AverageLapTime = rng.around(90000, 3000);
    c.LapsToGo = 60;
    c.GapText = QStringLiteral("1.234");
    c.DiffText = QStringLiteral("12.345");
    c.PitStops = 2;
    c.LastPitLap = 25;
    c.TireSetLaps = 25;
    c.TireType = QStringLiteral("P");
    c.StintNumber = 2300000;
    c.FuelCapacity = 18.5;
    c.PushToPass = 150;
    c.OT_Status = i % 5 == 0;
    c.OT_Event = 3;
    c.Telemetry.SectionIndex = i % 6;
    c.Telemetry.LastLine = QStringLiteral("L%1").arg(i % 6);
    c.Telemetry.TimeLineIndex = 2;
    c.Telemetry.PctRemain = 10 + i;
    c.ProjectedTime = rng.around(88000, 4000);
    c.ProjectedPosition = i + 1;
    c.ProjectedLapPosition = i + 1;
    int64_t elapsed = 0;
    int64_t best = 0;
    // Runs from lap 0 to the lap in progress, both with a zero time, so the index in LapTimes
    // equals the lap number. For 40 laps that makes 42 entries.
    for (int lap = 0; lap <= c.Laps + 1; ++lap) {
        TLapTimes l;
        l.Lap = lap;
        l.LapTime = lap == 0 || lap > c.Laps ? 0 : rng.around(88000, 6000);
        elapsed += l.LapTime;
        l.ElapsedTime = elapsed;
        l.TrackStatus = lap % 13 == 7 ? QStringLiteral("Y") : QStringLiteral("G");
        l.LeaderLap = lap;
        l.Rank = i + 1;
        l.TireType = QStringLiteral("P");
        l.MinimumGap = rng.around(300, 3000);
        // The car one place ahead, wrapping round: index 0 gets "60", index 1 gets "1". The 59
        // stands for kCars - 1 and must change with it.
        l.MinimumGapCar = QString::number((i + 59) % kCars + 1);
        l.FuelUsed = 3.5 * lap;
        // Restarts after lap 25, matching LastPitLap: lap 26 shows 0.9 again.
        l.FuelUsedSincePit = lap > 25 ? 0.9 * (lap - 25) : 0.9 * lap;
        for (int k = 0; k < 6; ++k)
            l.Sections.append(sectionTime(int32_t(LiveTrackData.Sections[k].Length * rng.around(35000, 3000)),
                                          lap % 13 == 7 ? "Y" : "G"));
        l.Crossings.setLength(3);
        l.Crossings[2].ElapsedTime = elapsed - 30000;
        // The zero times of lap 0 and the open lap must not count as best. On a tie the earlier
        // lap stays. This comes last in the loop body because BestLap copies the lap with its
        // sections and crossings filled in.
        if (l.LapTime > 0 && (best == 0 || l.LapTime < best)) {
            best = l.LapTime;
            c.FastLap = lap;
            c.BestLap = l;
        }
        c.LapTimes.append(l);
    }
    c.ElapsedTime = elapsed;
    c.LastLapTime = c.LapTimes[c.Laps].LapTime;
    c.BestLapTime = best;
    // Length times milliseconds per hour over the lap time: a lap of 90000 gives 100. Completed
    // laps take at least 88000, so the divisor is not zero.
    c.LastLapSpeed = 2.5 * 3600000.0 / double(c.LastLapTime);
    c.BestLapSpeed = 2.5 * 3600000.0 / double(best);
    c.AverageSpeed = c.LastLapSpeed - 0.5;
    c.OptimalLap = c.BestLap;
    c.CurrentLap = c.BestLap;
    c.BestRollingLap.LapTime = best + 500;
    // Sorted as a copy because LapTimes has to stay in lap order for lookups by lap number.
    c.FastestLaps = c.LapTimes.copy();
    std::sort(c.FastestLaps.begin(), c.FastestLaps.end(),
              [](const TLapTimes& a, const TLapTimes& b) { return a.LapTime < b.LapTime; });
    // Stints cover laps 1 to 12, 13 to 24 and 25 onwards; the last keeps end lap 0 as it is still
    // running.
    for (int s = 0; s < 3; ++s) {
        TStint st;
        st.StartLap = s * 12 + 1;
        st.EndLap = s < 2 ? s * 12 + 12 : 0;
        st.TireType = s == 1 ? QStringLiteral("A") : QStringLiteral("P");
        c.Stints.append(st);
    }
    for (int p = 0; p < 2; ++p) {
        TSectionTimes stop;
        stop.EntryTime = 1000000 * (p + 1);
        stop.SectionTime = rng.around(28000, 4000);
        c.SectionTimes.append(stop);
    }
    return c;
}

// Order matters: the reset clears the model, the track comes before the cars that read it, and the
// display and own-car copies are taken once the live data is complete.
void buildSession()
{
    ResetModelState();
    SetDecimalSeparator(QChar(u'.'));
    buildTrack();
    Lcg rng;
    for (int i = 0; i < kCars; ++i)
        LiveCompetitors.append(makeCar(i, rng));
    DisplayCompetitors = LiveCompetitors;
    DisplaySessionInfo = LiveSessionInfo;
    // Places count from 1, hence the extra slot 0 left unset; car i sits at place i + 1, the same
    // as its rank.
    for (int order : {0, 1, 8}) {
        Scoreboards[order].setLength(kCars + 1);
        for (int i = 0; i < kCars; ++i)
            Scoreboards[order][i + 1].CompetitorIndex = i;
    }
    // Covers laps 0 to 41, as many as the leading cars hold, with yellow on laps 7, 20 and 33 just
    // as makeCar sets it.
    LapOrder.setLength(kLaps + 2);
    for (int lap = 0; lap < kLaps + 2; ++lap) {
        LapOrder[lap].setLength(2);
        LapOrder[lap][1].TrackStatus = lap % 13 == 7 ? QStringLiteral("Y") : QStringLiteral("G");
    }
    OwnCarIndex = 4;
    OwnCar = LiveCompetitors[4];
    ResultsOptions.ResultsPrecision = 3;
    ResultsOptions.CurrentQualifierIndex = 2;
}

// Adds keys that carry a number or a section name to the fixed table; the section names repeat
// those of buildTrack.
QStringList allTitles()
{
    QStringList titles;
    for (const TColumnKey& k : ColumnKeys())
        titles << k.Key.toString();
    titles << QStringLiteral("3rdFTime") << QStringLiteral("LAP_10") << QStringLiteral("LRank_10")
           << QStringLiteral("QRank_2") << QStringLiteral("TOP_5") << QStringLiteral("TOP_10%");
    for (const char* s : {"S1", "S2", "Trap", "S4", "S5", "S6"}) {
        const QString name = QString::fromLatin1(s);
        titles << name << QStringLiteral("BL_") + name << QStringLiteral("BLD_") + name
               << QStringLiteral("BS_") + name << QStringLiteral("BSD_") + name;
    }
    return titles;
}

double microseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main()
{
    buildSession();
    TResultsColumns columns;
    columns.setTitles(allTitles());
    // Kept across all refreshes, so later rounds write over cells that are already filled.
    std::vector<TResultsRow> rows(kCars);

    auto refresh = [&]() {
        long changed = 0;
        for (int i = 0; i < kCars; ++i)
            changed += WriteResultRow(rows[size_t(i)], columns, LiveCompetitors[i], LiveSessionInfo).ChangedCells;
        return changed;
    };

    // The first refresh fills every cell (storage is taken here).
    const auto t0 = std::chrono::steady_clock::now();
    const long firstChanged = refresh();
    const double firstUs = microseconds(std::chrono::steady_clock::now() - t0);

    // Live refreshes: the clock runs and every car's last lap and gap move,
    // so a share of the cells changes each time, as in a session.
    constexpr int kRounds = 200;
    double best = 1e300;
    double total = 0;
    long mallocs = 0;
    long changed = 0;
    for (int r = 0; r < kRounds; ++r) {
        LiveSessionInfo.ElapsedSeconds += 0.5;
        for (int i = 0; i < kCars; ++i) {
            TCompetitorInfo& c = LiveCompetitors[i];
            // Up on even rounds and down on odd ones: the value differs each time yet is back at
            // its start after two rounds, so 200 rounds cause no drift.
            c.GapOnTrack += (r % 2 == 0) ? 7 : -7;
            c.ProjectedTime += (r % 2 == 0) ? 11 : -11;
        }
        // Read after the model has been changed, so that only blocks taken during the refresh are
        // counted.
        const long before = g_mallocs.load();
        const auto start = std::chrono::steady_clock::now();
        changed += refresh();
        const double us = microseconds(std::chrono::steady_clock::now() - start);
        mallocs += g_mallocs.load() - before;
        best = std::min(best, us);
        total += us;
    }
    const double mean = total / kRounds;
    const int cells = kCars * columns.count();

    std::printf("grid_columns\t%d\tcount\n", columns.count());
    std::printf("grid_cells_per_refresh\t%d\tcount\n", cells);
    std::printf("grid_first_refresh_60_cars\t%.1f\tus\n", firstUs);
    std::printf("grid_first_refresh_changed_cells\t%ld\tcount\n", firstChanged);
    std::printf("grid_refresh_60_cars_mean\t%.1f\tus\n", mean);
    std::printf("grid_refresh_60_cars_best\t%.1f\tus\n", best);
    std::printf("grid_row_mean\t%.2f\tus\n", mean / kCars);
    // Microseconds times 1000, shared over all cells: 600 us over 6000 cells would be 100 ns.
    std::printf("grid_cell_mean\t%.1f\tns\n", mean * 1000.0 / cells);
    std::printf("grid_changed_cells_per_refresh\t%.1f\tcount\n", double(changed) / kRounds);
    std::printf("grid_mallocs_per_refresh\t%.1f\tcount\n", double(mallocs) / kRounds);
    return 0;
}
