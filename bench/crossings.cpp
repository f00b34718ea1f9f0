// Feeds timing-line crossings of a 60-car race through the model as the feed's
// line-crossing handler does: store the crossing, rebuild the on-track order,
// process the crossing (sections, pit passages, bests, averages, stints), and
// rebuild the display running order; a control-line crossing also completes
// the car's lap. Prints name<TAB>value<TAB>unit lines.

#include "model/Crossings.h"
#include "model/Globals.h"
#include "model/Orders.h"
#include "model/SessionDatabase.h"
#include "model/TrackOrder.h"
#include "util/IniFile.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <queue>
#include <vector>

// Every allocation of the program is counted, so that the order rebuilds can
// be shown to allocate nothing once warm.
static std::atomic<uint64_t> gAllocations{0};

// Replaces the global allocator for the whole program; the default new[] forwards here, so array
// allocations made with new are counted too.
void* operator new(std::size_t size)
{
    // Relaxed order is enough: only the total matters, and no other data is published through the
    // counter.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so a zero-byte request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCars = 60;
// Line indices follow the order in which setUpSession appends the names: 0 to 7 on track, 8 and 9
// in the pits. Tests such as line >= kPitIn depend on that order.
constexpr int kTrackLines = 8;  // SF, T1 .. T7
constexpr int kPitIn = 8;       // line index of PI
constexpr int kPitOut = 9;      // line index of PO
constexpr int64_t kStartTime = 46800000; // 13:00 in ms

struct Lcg {
    // The fixed seed gives every run the same draws, so results can be compared between runs.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 31 bits; with a power-of-two modulus the low bits of such a generator
        // repeat after short periods.
        return uint32_t(state >> 33);
    }
    // Yields 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

// Has to run before each runCrossings. The lists are filled by appending, so the reset comes
// first.
void setUpSession()
{
    ResetModelState();
    // Stays off until main has created a session database.
    LogToDatabase = false;
    TSessionInfo& s = LiveSessionInfo;
    s.TimeResolution = 1;
    s.NullTime = 3;
    s.ElapsedSeconds = 1;
    s.TrackStatus = QStringLiteral("G");
    s.RunType = QStringLiteral("R");
    s.SessionState = QStringLiteral("In Progress");
    s.StartTime = int32_t(kStartTime);
    s.SessionCode = QStringLiteral("R1");

    TTrackData& t = LiveTrackData;
    const char* lines[] = {"SF", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "PI", "PO"};
    for (const char* name : lines) {
        TTimeLine line;
        line.Name = QString::fromLatin1(name);
        t.TimeLines.append(line);
    }
    // The modulo closes the lap: for i = 7 the end line is (7 + 1) % 8 = 0, so S8 runs from T7
    // back to SF.
    for (int i = 0; i < kTrackLines; ++i) {
        TSectionData s;
        s.Name = QStringLiteral("S%1").arg(i + 1);
        s.StartLine = QString::fromLatin1(lines[i]);
        s.EndLine = QString::fromLatin1(lines[(i + 1) % kTrackLines]);
        s.SectionType = QStringLiteral("S");
        t.Sections.append(s);
    }
    TSectionData pit;
    pit.Name = QStringLiteral("L2");
    pit.StartLine = QStringLiteral("PI");
    pit.EndLine = QStringLiteral("PO");
    pit.SectionType = QStringLiteral("P");
    t.Sections.append(pit);
    t.ControlLine = QStringLiteral("SF");
    t.ControlLineIndex = 0;
    PitInLineIndex = kPitIn;
    PitOutLineIndex = kPitOut;

    for (int c = 0; c < kCars; ++c) {
        TCompetitorInfo car;
        car.CarNumber = car.CarNo = QString::number(c + 1);
        car.LastName = QStringLiteral("Driver %1").arg(c + 1);
        car.ClassName = QStringLiteral("GT");
        car.Status = QStringLiteral("Active");
        car.DriverName = car.LastName;
        car.ElapsedTime = 0;
        car.ClassNr = -1;
        car.TransponderID = c + 100;
        car.StartPosition = c + 1;
        car.Rank = c + 1;
        car.CurrentLapNumber = 1;
        LiveCompetitors.append(car);
    }
    // Taken once the live lists are complete; an earlier assignment would miss the cars.
    DisplayCompetitors = LiveCompetitors;
    DisplaySessionInfo = LiveSessionInfo;
    DisplayOrder = Scoreboards[0];
}

struct CarSim {
    int64_t lapTime = 0;
    // Elapsed time of the last lap completion. It starts at 0, so lap 1 also includes the car's
    // staggered start offset.
    int64_t lapStart = 0;
    int step = 0; // position in this lap's line sequence
    bool pitLap = false;
};

struct Event {
    int64_t at;
    int car;
    // With std::greater the queue hands out the earliest event first; equal times go to the lower
    // car index, which keeps the order repeatable.
    bool operator>(const Event& o) const { return at > o.at || (at == o.at && car > o.car); }
};

// The line at step of a lap: SF, T1..T7, then PI and PO on a pit lap.
int lineAt(const CarSim& sim, int step)
{
    if (step < kTrackLines)
        return step;
    return step == kTrackLines ? kPitIn : kPitOut;
}

int stepsOf(const CarSim& sim)
{
    // 8 steps on a normal lap, 10 on a pit lap. The caller wraps the step at this value, so lineAt
    // sees steps 8 and 9 only on pit laps.
    return kTrackLines + (sim.pitLap ? 2 : 0);
}

// Runs count crossings and returns the seconds they took.
double runCrossings(int64_t count)
{
    Lcg rng;
    std::vector<CarSim> sims(kCars);
    std::vector<Event> storage;
    // Each car has at most one event waiting, so the queue never outgrows this storage and pushes
    // do not allocate during the timing.
    storage.reserve(kCars * 2);
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> queue(std::greater<Event>(),
                                                                              std::move(storage));
    for (int c = 0; c < kCars; ++c) {
        // Nominal laps run from 88000 ms for the first car to 88000 + 59 * 40 = 90360 ms for the
        // last, so faster cars come to lap slower ones.
        sims[size_t(c)].lapTime = 88000 + c * 40;
        queue.push(Event{1000 + c * 300, c});
    }
    const QString lineNames[] = {QStringLiteral("SF"), QStringLiteral("T1"), QStringLiteral("T2"),
                                 QStringLiteral("T3"), QStringLiteral("T4"), QStringLiteral("T5"),
                                 QStringLiteral("T6"), QStringLiteral("T7"), QStringLiteral("PI"),
                                 QStringLiteral("PO")};
    const QString green = QStringLiteral("G");
    const QString onTrack = QStringLiteral("T");
    const QString inPit = QStringLiteral("P");
    const int64_t day = 86400000;

    const auto begin = std::chrono::steady_clock::now();
    for (int64_t n = 0; n < count; ++n) {
        // A copy, because pop() destroys the element that top() refers to.
        const Event e = queue.top();
        queue.pop();
        CarSim& sim = sims[size_t(e.car)];
        TCompetitorInfo& car = LiveCompetitors[e.car];
        const int line = lineAt(sim, sim.step);
        LiveSessionInfo.ElapsedSeconds = double(e.at) / 1000.0;

        // A control-line crossing completes the lap before the crossing is stored.
        if (line == 0 && e.at > 1000 + e.car * 300) {
            // A car's first SF crossing, at exactly 1000 + car * 300 ms, begins lap 1 and does not
            // get here.
            const int32_t done = car.CurrentLapNumber;
            // Laps are indexed by their number, so lap n needs a length of n + 1. The reference
            // below is taken after the resize, which may move the elements.
            if (car.LapTimes.length() <= done)
                car.LapTimes.setLength(done + 1);
            TLapTimes& lap = car.LapTimes[done];
            lap.Lap = done;
            lap.LapTime = e.at - sim.lapStart;
            lap.ElapsedTime = e.at;
            lap.TrackStatus = green;
            // pitLap still describes the lap just finished; it is overwritten for the next lap
            // further down.
            lap.LapStatus = sim.pitLap ? inPit : onTrack;
            car.Laps = done;
            car.CurrentLapNumber = done + 1;
            car.ElapsedTime = e.at;
            car.LastLapTime = lap.LapTime;
            // 0 means that no best lap is set yet.
            if (car.BestLapTime == 0 || lap.LapTime < car.BestLapTime)
                car.BestLapTime = lap.LapTime;
            sim.lapStart = e.at;
            // Chooses the type of the lap now starting, before its step count is used. Car index 0
            // pits on lap 31 (after 30 laps), index 5 on lap 26, which spreads the stops over the
            // field.
            sim.pitLap = (done + e.car) % 30 == 0;
        }

        // Store the crossing in the lap in progress, as the feed handler does.
        const int32_t lapIndex = car.CurrentLapNumber;
        if (car.LapTimes.length() <= lapIndex)
            car.LapTimes.setLength(lapIndex + 1);
        TLapTimes& current = car.LapTimes[lapIndex];
        // One slot for each timing line, pit lines included, so that the line index can address
        // the crossing directly.
        if (current.Crossings.length() < LiveTrackData.TimeLines.length())
            current.Crossings.setLength(LiveTrackData.TimeLines.length());
        // Still written after UpdateTrackOrder, so that call must not move this car's lap or
        // crossing storage.
        TCrossingInfo& x = current.Crossings[line];
        x.CarNumber = car.CarNumber;
        x.ElapsedTime = e.at;
        // Wraps at midnight: from a 13:00 start that happens at 39600000 ms, or 11 hours, of
        // elapsed time.
        x.TOD = (kStartTime + e.at) % day;
        x.TrackStatus = green;
        x.CrossingStatus = line >= kPitIn ? inPit : onTrack;
        x.Lap = lapIndex;
        x.TimeLine = lineNames[line];
        x.TimeToLine = 300 + rng.below(3000);
        car.Telemetry.TimeLineIndex = line;
        // The pit lines have no index among the track lines, so PI and PO both count as T7, index
        // 7.
        car.Telemetry.TrackLineIndex = line >= kPitIn ? kTrackLines - 1 : line;
        car.Telemetry.LastLine = lineNames[line];
        car.Telemetry.LastCrossingTime = int32_t(e.at);
        car.LineCrossingTime = e.at;
        car.Status = line == kPitIn ? QStringLiteral("IN PIT") : QStringLiteral("Active");

        // The order is rebuilt first because the crossing then records the car's new track
        // position, before its sections are processed.
        UpdateTrackOrder(false);
        x.TrackPosition = car.TrackPosition;
        RebuildSectionTimes(car, false);
        BuildDisplayOrder();

        // The next line of this car.
        sim.step = (sim.step + 1) % stepsOf(sim);
        // For a lap of 88000 ms this gives 11000 ms, varied by -200 to +199.
        const int64_t sectionTime = sim.lapTime / kTrackLines + int64_t(rng.below(400)) - 200;
        // line is the one just crossed, so PI to PO and PO to SF take 9000 ms each. A pit lap is
        // thus about 18 seconds longer than a normal one.
        const int64_t gap = line >= kPitIn ? 9000 : sectionTime;
        queue.push(Event{e.at + gap, e.car});
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Microseconds per call and allocations per call of one order rebuild.
template <class F>
void measureRebuild(const char* name, F rebuild)
{
    // Unmeasured calls let any reused buffers reach their size before allocations are counted.
    for (int i = 0; i < 100; ++i)
        rebuild();
    constexpr int kCalls = 100000;
    const uint64_t allocationsBefore = gAllocations.load();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        rebuild();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double allocations = double(gAllocations.load() - allocationsBefore) / kCalls;
    std::printf("%s_60_cars\t%.3f\tus/call\n", name, seconds * 1e6 / kCalls);
    std::printf("%s_allocations\t%.3f\tper call\n", name, allocations);
}

} // namespace

int main(int argc, char** argv)
{
    int64_t crossings = 1000000;
    // At least 1000 crossings are run; text that is not a number reads as 0 and also ends up at
    // 1000.
    if (argc > 1)
        crossings = std::max<int64_t>(1000, std::atoll(argv[1]));

    setUpSession();
    const double seconds = runCrossings(crossings);
    std::printf("crossings\t%lld\tcount\n", (long long)crossings);
    std::printf("crossings_per_second\t%.0f\tcrossings/s\n", double(crossings) / seconds);
    std::printf("crossing_with_order_rebuilds\t%.3f\tus/crossing\n", seconds * 1e6 / double(crossings));
    std::printf("laps_of_car_1\t%d\tlaps\n", LiveCompetitors[0].Laps);

    // The two order rebuilds alone, on the field as it stands at the end.
    measureRebuild("build_display_order", [] { BuildDisplayOrder(); });
    measureRebuild("update_track_order", [] { UpdateTrackOrder(false); });

    // The same road with the section log and stint rows going to an
    // in-memory session database.
    QTemporaryDir dir;
    // Starts again from a fresh field, so the logged run does not continue the laps of the first.
    setUpSession();
    ProgramFolder = dir.filePath(QStringLiteral("prog/"));
    DatabaseFolder = dir.filePath(QStringLiteral("db/"));
    SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
    // The ini file lies in this folder, so the folder must exist before the file is written.
    QDir().mkpath(ProgramFolder);
    QDir().mkpath(DatabaseFolder);
    lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), true);
    ini.updateFile();
    if (CreateSessionDatabase(QStringLiteral("Bench.abs"), true)) {
        // Switched on only once the database exists; if creation fails, the logged run and its
        // output line are left out.
        LogToDatabase = true;
        const int64_t logged = std::min<int64_t>(crossings, 200000);
        const double withLog = runCrossings(logged);
        // Runs after runCrossings has stopped its clock, so this final commit is not part of the
        // printed rate.
        CommitSessionDatabase();
        std::printf("crossings_per_second_with_section_log\t%.0f\tcrossings/s\n", double(logged) / withLog);
        CloseSessionDatabases();
    }
    return 0;
}
