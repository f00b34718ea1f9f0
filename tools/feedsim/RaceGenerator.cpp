/*
 * Simulates a timed race, practice or qualifying session in integer ticks and writes it as feed
 * records, keeping the true results of the same session beside them. Construction lays out the
 * track, the field and the flag plan in that order and puts the header records into a text buffer.
 * After that an event loop takes the earliest due event: a flag change, heartbeat, weather report,
 * line crossing or telemetry sweep. A crossing writes its records, closes a lap at a control line
 * and schedules the same car's next crossing. The random draws come in call order, so moving a
 * call that draws changes the session a seed gives. The caller advances time, reads the buffer and
 * clears it.
 */
#include "feedsim/RaceGenerator.h"

#include "feedsim/FeedWriter.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace lv::feedsim {

namespace {

// Marks an event that is not scheduled. As the largest value it loses every std::min against a
// real time; adding an interval to it would overflow.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerMile = 1609.344;
constexpr double kPitSpeedMps = 60.0 / 3.6; // the pit-lane speed limit
// With a start just before midnight the largest time of day is about 24 + 30 = 54 hours, which is
// 1,944,000,000 ticks of 0.1 ms and below 2^31.
constexpr double kMaxHours = 30.0;          // keeps every time of day in 32 bits at 0.1 ms

// xoshiro256** seeded through splitmix64: the same seed gives the same session on
// every platform, which std::mt19937 with std::normal_distribution would not.
class Rng
{
public:
    // splitmix advances the seed through its reference, so the four words come from four different
    // states. Its mixing is one to one, so at most one word can be zero and the generator cannot
    // start in the all-zero state, from which it would return only zeros.
    explicit Rng(uint64_t seed)
    {
        for (auto &v : m_s)
            v = splitmix(seed);
    }

    // The result is taken from the state before the update. The xor steps feed on each other's new
    // values, so their order is part of the sequence.
    uint64_t next()
    {
        const uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        const uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // The top 53 bits fill a double's mantissa exactly, which gives values from 0 up to but not
    // including 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    // Both ends are included and hi must not be below lo. For -3 and 3 the remainder modulo 7 is 0
    // to 6, which lands on -3 to 3.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }

    // Box-Muller transform with mean 0 and deviation 1. Each call takes two draws and drops the
    // sine half, so no value is carried over between calls.
    double normal()
    {
        // The added 1 moves the range to above 0 and up to 1, because the logarithm of 0 would be
        // infinite.
        const double u1 = static_cast<double>((next() >> 11) + 1) * 0x1.0p-53;
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    // k must lie between 1 and 63; a shift by 64 bits is undefined.
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static uint64_t splitmix(uint64_t &x)
    {
        x += 0x9E3779B97F4A7C15ULL;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    uint64_t m_s[4];
};

const char *const kGivenNames[] = {
    "Alex", "Bruno", "Carla", "Dario", "Elena", "Felix", "Greta", "Hugo", "Ines", "Jonas",
    "Kai", "Lena", "Marco", "Nina", "Oscar", "Paula", "Quinn", "Rosa", "Sven", "Tara",
    "Ugo", "Vera", "Walt", "Xenia", "Yann", "Zoe", "Mika", "Lars", "Emil", "Noor",
};
const char *const kFamilyNames[] = {
    "Albers", "Brandt", "Castro", "Dumont", "Eriksen", "Fontaine", "Garcia", "Hale", "Ivanov", "Jansen",
    "Keller", "Lindqvist", "Moreau", "Novak", "Okafor", "Petrov", "Quintana", "Rossi", "Sato", "Tanaka",
    "Ulrich", "Varga", "Weber", "Xu", "Yilmaz", "Zanetti", "Moretti", "Nakamura", "Olsen", "Park",
    "Reyes", "Silva", "Torres", "Vogel", "Wolff", "Young", "Ziegler", "Bauer", "Costa", "Duarte",
};
const char *const kTowns[] = {"Springfield", "Riverton", "Lakewood", "Fairview", "Greenville", "Oakdale"};
const char *const kTeamWords[] = {"Falcon", "Summit", "Vortex", "Harbor", "Granite", "Meridian", "Comet", "Atlas", "Nimbus", "Ridge"};
const char kChassisLetters[] = {'C', 'D', 'H', 'L'};
const char kEngineLetters[] = {'C', 'H', 'L'};
const char kTyreLetters[] = {'B', 'C', 'F'};

// Takes the array by reference, so a plain pointer does not compile instead of giving a wrong
// count.
template <typename T, size_t N>
constexpr size_t countOf(T (&)[N])
{
    return N;
}

// Working state of one simulated car, kept apart from the CarTruth with the same index, which
// holds what is reported. Times are ticks from the start of the session, lines are indices into
// track.lines, and -1 stands for a line not crossed yet.
struct Car
{
    double pace = 1.0;          // lap-time factor of the car
    int laps = 0;
    bool onGrid = false;        // race: rolling to its start crossing
    bool finished = false;
    // lastLine with prevTick and nextLine with nextTick bound the segment the car is on. Telemetry
    // interpolates between the two ends.
    int lastLine = -1;
    int nextLine = -1;
    int64_t prevTick = 0;       // tick of the last crossing
    int64_t nextTick = 0;
    int64_t stopStart = 0;      // box stop inside the current segment (telemetry only)
    int64_t stopEnd = 0;
    // Indexed by line, -1 until the first crossing. Section times are the difference between two
    // of these entries.
    std::vector<int64_t> lastCross;
    std::vector<int32_t> lapsAtCross;  // laps completed when each line was last crossed
    std::vector<int32_t> lapSections; // section times of the lap in progress
    int64_t lapStartTick = 0;
    // Drawn by startLap and held for the whole lap, so a slow lap is slow in every track section.
    double lapFactor = 1.0;
    bool firstLap = false;
    bool outLap = false;
    // Decided when the lap starts, but acted on only at the last track line before the finish,
    // where routeNext may still withdraw it.
    bool pitThisLap = false;
    int lapsSincePit = 0;
    int stintLaps = 30;
    int64_t pitInTick = 0;
    // Length of the box stop. completeLap draws it at the pit control line, just before
    // segmentTicks needs it for the way to the pit exit.
    int64_t stopTicks = 0;
    int pitStops = 0;
    int lastPitLap = 0;
    // Tick at which the last lap was completed, not its duration. It orders cars with equal lap
    // counts.
    int64_t lastLapElapsed = 0;
};

} // namespace

// Brings every option the generator computes with into a range it can handle, so the set-up code
// divides and indexes without further checks. Takes the options by value and returns the changed
// copy.
GeneratorOptions sanitized(GeneratorOptions o)
{
    o.cars = std::clamp(o.cars, 1, 500);
    o.sections = std::clamp(o.sections, 2, 40);
    // Written as a negated comparison so that NaN, for which every comparison is false, also gets
    // the default of one minute.
    if (!(o.durationHours > 0))
        o.durationHours = 1.0 / 60.0;
    o.durationHours = std::min(o.durationHours, kMaxHours);
    o.laps = std::clamp(o.laps, 0, 20000);
    o.telemetryHz = std::clamp(o.telemetryHz, 1, 50);
    o.weatherIntervalSec = std::clamp(o.weatherIntervalSec, 1, 3600);
    if (!(o.yellowAtFraction > 0 && o.yellowAtFraction < 1))
        o.yellowAtFraction = 0.4;
    o.yellowLaps = std::clamp(o.yellowLaps, 1, 50);
    o.stintLaps = std::clamp(o.stintLaps, 0, 10000);
    o.driversPerCar = std::clamp(o.driversPerCar, 1, 3);
    // Zero means no early stop; negative values and NaN end up there too.
    if (!(o.stopAfterSec > 0))
        o.stopAfterSec = 0;
    o.stopAfterSec = std::min(o.stopAfterSec, kMaxHours * 3600.0);
    // Just two resolutions exist: 1 keeps milliseconds, and any other value becomes 10 ticks per
    // millisecond.
    o.ticksPerMs = o.ticksPerMs == 1 ? 1 : 10;
    if (!(o.trackLengthMiles >= 0.5 && o.trackLengthMiles <= 20))
        o.trackLengthMiles = 2.5;
    o.baseLapMs = std::clamp(o.baseLapMs, 20000, 900000);
    o.startUnixTime = std::clamp<int64_t>(o.startUnixTime, 86400, 4000000000LL);
    if (o.protocolVersion.empty())
        o.protocolVersion = "1.5.3";
    return o;
}

struct RaceGenerator::Impl
{
    // opt is declared before the generators, so they are seeded from the sanitized options. The
    // set-up calls depend on each other: the cars' tables are sized by the track's lines, and the
    // header lists both track and cars. Weather has its own generator, so switching it on or off
    // leaves the draws for the cars alone.
    explicit Impl(const GeneratorOptions &options)
        : opt(sanitized(options)), rng(opt.seed), weatherRng(opt.seed ^ 0x5EA7BEEFULL)
    {
        tpm = opt.ticksPerMs;
        tps = 1000 * tpm;
        runTypeLetter = opt.session == SessionType::Race ? 'R' : opt.session == SessionType::Practice ? 'P' : 'Q';
        code = opt.sessionCode.empty() ? std::string(1, runTypeLetter) + "1.L" : opt.sessionCode;
        baseLapTicks = static_cast<int64_t>(opt.baseLapMs) * tpm;
        // Rounded to whole seconds, so the end of a timed session falls on a heartbeat tick.
        durationTicks = static_cast<int64_t>(std::llround(opt.durationHours * 3600.0)) * tps;
        startTodTicks = (opt.startUnixTime % 86400) * tps;
        stopTick = opt.stopAfterSec > 0 ? static_cast<int64_t>(std::llround(opt.stopAfterSec * static_cast<double>(tps))) : -1;
        buildTrack();
        buildField();
        planFlags();
        pending.reserve(1 << 20);
        writeHeader();
        // Only a copy is taken. The header records also stay in pending and are the first thing a
        // reader of that buffer gets.
        header = pending;
    }

    // ---- set-up ----------------------------------------------------------------

    void buildTrack()
    {
        // Track lines take indices 0 to m - 1 and the pit lines follow. Section k starts at line
        // k, and routeNext and segmentTicks rely on that match, so new lines must not go in
        // between.
        const int m = opt.sections;
        track.name = opt.trackName;
        track.lengthMiles = opt.trackLengthMiles;
        track.lengthM = opt.trackLengthMiles * kMetresPerMile;
        const double L = track.lengthM;
        const double spacing = L / m;

        track.lines.push_back({"SF", 0.0, false});
        // Each line moves by at most 15 % of the spacing, so neighbours stay at least 0.7 spacings
        // apart and the lines remain in order round the lap.
        for (int k = 1; k < m; ++k)
            track.lines.push_back({"T" + std::to_string(k), k * spacing + rng.uniform(-0.15, 0.15) * spacing, false});
        const double lastTrack = track.lines.back().distanceM;
        const double firstTrack = track.lines[1].distanceM;
        // The pit entry must lie after the last track line and the exit before the first. Taking
        // at most 35 % of the section concerned ensures both: a last section of 400 m gives an
        // entry of 140 m, and from about 857 m on the 300 m cap applies.
        const double entry = std::min(300.0, 0.35 * (L - lastTrack));
        const double exit = std::min(300.0, 0.35 * firstTrack);
        track.pitInLine = static_cast<int>(track.lines.size());
        track.lines.push_back({"PI", L - entry, true});
        track.pitControlLine = static_cast<int>(track.lines.size());
        // Sits at the same distance as the control line, so a lap driven through the pit lane
        // closes at the same point of the track.
        track.lines.push_back({"SFP", 0.0, true});
        track.pitOutLine = static_cast<int>(track.lines.size());
        track.lines.push_back({"PO", exit, true});
        track.controlLine = 0;

        track.trackSectionCount = m;
        for (int k = 0; k < m; ++k) {
            const int endLine = k + 1 < m ? k + 1 : 0;
            const double endDist = k + 1 < m ? track.lines[static_cast<size_t>(k + 1)].distanceM : L;
            track.sections.push_back({"S" + std::to_string(k + 1), k, endLine, endDist - track.lines[static_cast<size_t>(k)].distanceM});
        }
        track.pitLaneSection = static_cast<int>(track.sections.size());
        // The whole pit lane overlaps the two pit sections added after it: its length is the in
        // part plus the out part. A car leaving the pits can therefore finish two sections on one
        // line.
        track.sections.push_back({"L2", track.pitInLine, track.pitOutLine, entry + exit});
        track.outLapSection = static_cast<int>(track.sections.size());
        track.sections.push_back({"L3", track.pitControlLine, track.pitOutLine, exit});
        track.inLapSection = static_cast<int>(track.sections.size());
        track.sections.push_back({"L4", track.pitInLine, track.pitControlLine, entry});

        // Each section gets its own character (slow corners, fast straights) while
        // the nominal lap keeps its length.
        segFactor.resize(static_cast<size_t>(m));
        // Scales the factors so that their average weighted by length is 1. Sections of 1000 m and
        // 3000 m with raw factors 1.2 and 0.8 weigh 3600; multiplying by 4000 / 3600 gives 1.333
        // and 0.889, and 1333 + 2667 is 4000 again.
        double weighted = 0;
        for (int k = 0; k < m; ++k) {
            segFactor[static_cast<size_t>(k)] = rng.uniform(0.8, 1.2);
            weighted += segFactor[static_cast<size_t>(k)] * track.sections[static_cast<size_t>(k)].lengthM;
        }
        for (auto &f : segFactor)
            f *= L / weighted;

        // Lists for each line the sections that end there, so a crossing looks only at those that
        // can be complete.
        endingAt.assign(track.lines.size(), {});
        for (size_t s = 0; s < track.sections.size(); ++s)
            endingAt[static_cast<size_t>(track.sections[s].endLine)].push_back(static_cast<int>(s));
        sectionCount = track.sections.size();
    }

    void buildField()
    {
        const int n = opt.cars;
        truth.cars.resize(static_cast<size_t>(n));
        cars.resize(static_cast<size_t>(n));

        // Twice as many numbers as cars, and at least 99, so every car gets a number of its own
        // and the numbers in use have gaps.
        const int pool = std::max(99, 2 * n);
        std::vector<int> numbers(static_cast<size_t>(pool));
        for (int i = 0; i < pool; ++i)
            numbers[static_cast<size_t>(i)] = i + 1;
        // Fisher-Yates shuffle with the generator above; std::shuffle may order the numbers
        // differently from one standard library to another.
        for (int i = pool - 1; i > 0; --i)
            std::swap(numbers[static_cast<size_t>(i)], numbers[static_cast<size_t>(rng.range(0, i))]);

        // Below four cars there is a single class. An odd field gives the extra car to the faster
        // class: five cars split into 3 and 2.
        const bool twoClasses = n >= 4;
        const int firstClassCount = twoClasses ? (n + 1) / 2 : n;
        std::vector<std::pair<double, int>> grid;
        for (int i = 0; i < n; ++i) {
            CarTruth &t = truth.cars[static_cast<size_t>(i)];
            Car &c = cars[static_cast<size_t>(i)];
            t.number = std::to_string(numbers[static_cast<size_t>(i)]);
            t.driver = std::string(kGivenNames[rng.range(0, static_cast<int>(countOf(kGivenNames)) - 1)]) + " "
                + kFamilyNames[(static_cast<size_t>(i) * 7 + static_cast<size_t>(rng.range(0, 3))) % countOf(kFamilyNames)];
            // The first entry is the starting driver. completeLap moves through the list by the
            // number of stops.
            t.drivers = {t.driver};
            // The co-drivers' names come from the car's place, so the random draws stay as without them.
            for (int d = 1; d < opt.driversPerCar; ++d)
                t.drivers.push_back(std::string(kGivenNames[(static_cast<size_t>(i) * 7 + static_cast<size_t>(d) * 11) % countOf(kGivenNames)])
                                    + " " + kFamilyNames[(static_cast<size_t>(i) + static_cast<size_t>(d) * 13) % countOf(kFamilyNames)]);
            const bool fast = i < firstClassCount;
            t.className = fast ? "GTP" : "GTD";
            t.team = std::string("Team ") + kTeamWords[static_cast<size_t>(rng.range(0, static_cast<int>(countOf(kTeamWords)) - 1))]
                + (fast ? " Prototype" : " Motorsport");
            t.transponder = 0x2A0000 + i * 37 + 11;
            c.pace = fast ? 1.0 + 0.025 * rng.uniform() : 1.06 + 0.03 * rng.uniform();
            // -1 rather than 0, because tick 0 is a valid time.
            c.lastCross.assign(track.lines.size(), -1);
            c.lapsAtCross.assign(track.lines.size(), 0);
            c.lapSections.assign(sectionCount, 0);
            // The noise mixes cars within a class but not the classes: the fast one reaches at
            // most 1.029 and the slow one starts at 1.056, so the whole first class is ahead on
            // the grid. Equal values fall back to the car index.
            grid.emplace_back(c.pace + rng.uniform(-0.004, 0.004), i);
        }
        std::sort(grid.begin(), grid.end());
        for (size_t p = 0; p < grid.size(); ++p)
            truth.cars[static_cast<size_t>(grid[p].second)].startPosition = static_cast<int32_t>(p + 1);

        const int64_t lapMs = opt.baseLapMs;
        for (int i = 0; i < n; ++i) {
            Car &c = cars[static_cast<size_t>(i)];
            // With no stint length given, a stint lasts about 50 minutes: a 90-second lap gives
            // 3000 / 90, rounded to 33 laps, plus or minus 3 and never under 8. A random number is
            // drawn only in this case, so setting a length changes the later draws.
            int stint = opt.stintLaps;
            if (stint <= 0) {
                const double lap = lapMs / 1000.0 * c.pace;
                stint = std::max(8, static_cast<int>(std::lround(50.0 * 60.0 / lap)) + rng.range(-3, 3));
            }
            c.stintLaps = std::max(2, stint);
        }

        // Race: a rolling start, every car crosses the line in grid order after the
        // green. Practice and qualifying: cars leave their boxes one after another.
        for (int i = 0; i < n; ++i) {
            Car &c = cars[static_cast<size_t>(i)];
            CarTruth &t = truth.cars[static_cast<size_t>(i)];
            if (opt.session == SessionType::Race) {
                c.onGrid = true;
                c.nextLine = track.controlLine;
                // The first car crosses after 1.5 s and the others 0.35 s apart, so third place
                // crosses at 2.2 s. The lap start stays 0, which makes lap 1 count from the green
                // flag and not from the car's own crossing.
                c.nextTick = tps * 3 / 2 + (t.startPosition - 1) * tps * 35 / 100;
                c.lapStartTick = 0;
                t.startTick = 0;
            } else {
                // Spreads the exits over at most 30 % of the session and no more than 20 s apart.
                // Ten cars in a 60-second session leave 1.8 s apart, the first of them after 10 s.
                const int64_t window = std::min<int64_t>(20 * tps, durationTicks * 3 / 10 / n);
                const int64_t exitTick = 10 * tps + (t.startPosition - 1) * window;
                c.lapStartTick = exitTick;
                t.startTick = exitTick;
                c.outLap = true;
                c.lastLine = track.pitControlLine; // leaves from its box, past the pit control line
                c.prevTick = exitTick;
                c.nextLine = track.pitOutLine;
                c.lapFactor = 1.0;
                // The box is taken as halfway along this stretch, so half the driving time
                // remains. The added tick keeps the arrival later than the exit.
                c.nextTick = exitTick + pitLaneTicks(distance(track.pitControlLine, track.pitOutLine)) / 2 + 1;
            }
            // The entry copies nextTick. From here on a running car has exactly one entry, which
            // crossing takes out and schedule puts back.
            heap.push({c.nextTick, i});
        }
    }

    // Fixes the yellow period in advance as three ticks: pits closed, pits open, green again. The
    // times stay at -1 when no yellow is planned.
    void planFlags()
    {
        truth.flags.push_back({'G', 0, -1});
        flagStartTick = 0;
        // A race over laps has no set duration, so its length is estimated as the lap count times
        // the base lap plus 3 %.
        const int64_t span = opt.laps > 0 ? static_cast<int64_t>(opt.laps) * baseLapTicks * 103 / 100 : durationTicks;
        // Upper bound for sessions that do not end by themselves: three times the estimate, or the
        // duration plus six laps, with an hour on top and 30 hours at most. Ten laps of 90 s give
        // 3 x 927 + 3600 = 6381 s.
        hardLimit = std::min<int64_t>(static_cast<int64_t>(kMaxHours * 3600) * tps,
                                      (opt.laps > 0 ? span * 3 : durationTicks + 6 * baseLapTicks) + 3600 * tps);
        if (!opt.yellowFlag)
            return;
        const int64_t start = static_cast<int64_t>(static_cast<double>(span) * opt.yellowAtFraction);
        // Laps under yellow take 1.6 times as long, so the period is stretched to cover the wanted
        // number of them.
        const int64_t length = static_cast<int64_t>(opt.yellowLaps) * baseLapTicks * 16 / 10;
        // The yellow needs two laps of green on each side or it is left out. With 90-second laps
        // and two yellow laps (288 s), a 600-second span at 0.4 would need 240 + 288 + 180 = 708
        // s, so it gets none.
        if (start < 2 * baseLapTicks || start + length + 2 * baseLapTicks > span)
            return;
        yellowStart = start;
        // One base lap after the start. The shortest yellow lasts 1.6 laps, so the pits open
        // before it ends and the three steps stay in order.
        pitsOpenTick = start + baseLapTicks;
        yellowEnd = start + length;
    }

    // ---- geometry and timing -------------------------------------------------------

    double distance(int from, int to) const
    {
        // Distance in driving direction. A result of zero or less means the way leads over the
        // control line, so a lap is added: from pit in at L - 140 to the pit control line at 0
        // gives 140.
        const double L = track.lengthM;
        double d = track.lines[static_cast<size_t>(to)].distanceM - track.lines[static_cast<size_t>(from)].distanceM;
        if (d <= 0)
            d += L;
        return d;
    }

    int64_t pitLaneTicks(double metres) const
    {
        return static_cast<int64_t>(metres / kPitSpeedMps * static_cast<double>(tps));
    }

    // Both lines complete a lap, whichever side of the pit wall the car is on.
    bool isControl(int line) const { return line == track.controlLine || line == track.pitControlLine; }

    // Gives the line after this one. Pit lines have a fixed successor, track lines count upwards
    // and wrap, and only the last track line offers a choice between the finish and the pit entry.
    int routeNext(Car &c, int line)
    {
        if (line == track.pitInLine)
            return track.pitControlLine;
        if (line == track.pitControlLine)
            return track.pitOutLine;
        if (line == track.pitOutLine)
            return 1; // "T1": the pit exit joins before the first track line
        const int m = track.trackSectionCount;
        const int k = line;
        const int nextK = (k + 1) % m;
        // The pit state is read once, on leaving the last track line. A closure after that no
        // longer turns back a car already on its way in.
        if (nextK == 0 && c.pitThisLap) {
            if (pitsOpen)
                return track.pitInLine;
            c.pitThisLap = false; // the pit lane closed on the way in: stay out a lap longer
        }
        return nextK;
    }

    // Driving time to the next line. It also sets the stop window in the car when the segment
    // leads past the box. The flag and pace count as they stand at the start of the segment; a
    // later flag change does not alter a crossing already scheduled.
    int64_t segmentTicks(Car &c, int from, int to, int64_t now)
    {
        const double d = distance(from, to);
        const bool pitSegment = (from == track.pitInLine || from == track.pitControlLine);
        if (pitSegment) {
            // 300 m at 60 km/h take 18 s, varied by about 2 %. The lower limit of one second
            // guards against very short pit stretches.
            int64_t t = static_cast<int64_t>(d / kPitSpeedMps * static_cast<double>(tps) * (1.0 + 0.02 * rng.normal()));
            t = std::max<int64_t>(t, tps);
            // The stop begins halfway through the driving time and is then added to it. The window
            // must be worked out before the addition, or the car would stop too late.
            if (from == track.pitControlLine) {
                c.stopStart = now + t / 2;
                c.stopEnd = c.stopStart + c.stopTicks;
                t += c.stopTicks;
            }
            return t;
        }
        // The only pit line that gets this far is the pit exit, which joins the first section and
        // so takes that section's factor.
        const int section = from < track.trackSectionCount ? from : 0;
        // A share of the base lap by length, then the factors. With a 90-second lap, 400 m of a
        // 4000 m track start from 9 s before section, car, lap and 0.6 % noise are applied.
        double f = static_cast<double>(baseLapTicks) * d / track.lengthM * segFactor[static_cast<size_t>(section)] * c.pace
            * c.lapFactor * (1.0 + 0.006 * rng.normal());
        if (flag == 'Y')
            f *= 1.6;
        if (c.outLap)
            f *= 1.03;
        if (c.firstLap)
            f *= 1.02;
        // At least one tick, so time moves forward and telemetry never divides by an empty
        // segment.
        return std::max<int64_t>(1, static_cast<int64_t>(f));
    }

    // Draws the pace of the coming lap and decides whether it ends in the pits. It reads prevTick
    // and leaderLaps, so both must be up to date when it is called.
    void startLap(Car &c)
    {
        double f = 1.0 + 0.004 * rng.normal();
        if (rng.uniform() < 0.015)
            f += rng.uniform(0.02, 0.08); // a moment off the line or a slow car in the way
        c.lapFactor = std::max(0.985, f);
        c.pitThisLap = false;
        if (!opt.pitStops || c.finished || checkered)
            return;
        // The lap about to start counts as part of the stint. With a stint of 30, a car with 29
        // laps since its stop comes in at the end of this one; with the pits closed it asks again
        // next lap.
        if (c.lapsSincePit + 1 < c.stintLaps || !pitsOpen)
            return;
        const int64_t now = c.prevTick;
        const int64_t nominalLap = static_cast<int64_t>(static_cast<double>(baseLapTicks) * c.pace);
        // No stop is begun close to the end. In a 30-lap race a car may still plan one when the
        // leader has done 27 laps, but not at 28.
        if (opt.laps > 0) {
            if (opt.laps - leaderLaps < 3)
                return;
        } else if (durationTicks - now < 3 * nominalLap) {
            return;
        }
        c.pitThisLap = true;
    }

    void schedule(int index, int line, int64_t now)
    {
        Car &c = cars[static_cast<size_t>(index)];
        c.nextLine = routeNext(c, line);
        // Cleared before segmentTicks runs, since that sets a new window for the box segment. An
        // old window left here would make telemetry show a stop out on the track.
        c.stopStart = c.stopEnd = 0;
        c.nextTick = now + segmentTicks(c, line, c.nextLine, now);
        heap.push({c.nextTick, index});
    }

    // ---- the event loop -----------------------------------------------------------

    int64_t nextFlagTick() const
    {
        // After the chequered flag no change follows, so a yellow step still planned is dropped.
        if (checkered)
            return kNever;
        int64_t t = kNever;
        // flagStep counts the steps already carried out, so exactly one of the three times is due;
        // after the third there is none.
        if (yellowStart >= 0 && flagStep == 0)
            t = yellowStart;
        else if (yellowStart >= 0 && flagStep == 1)
            t = pitsOpenTick;
        else if (yellowStart >= 0 && flagStep == 2)
            t = yellowEnd;
        // Only practice and qualifying end on the clock. In a race completeLap raises the
        // chequered flag when the leading car crosses the line.
        if (opt.session != SessionType::Race)
            t = std::min(t, durationTicks);
        return t;
    }

    // Returns the tick of the next event without carrying it out. It is not const, because it
    // clears finished cars off the top of the heap.
    int64_t peekNext()
    {
        if (ended)
            return endTick;
        // A car can finish while its next crossing is still queued. Such entries are dropped when
        // they reach the top, since the heap cannot remove them from its middle.
        while (!heap.empty() && cars[static_cast<size_t>(heap.top().second)].finished)
            heap.pop();
        int64_t t = nextHeartbeat;
        t = std::min(t, nextFlagTick());
        // Weather and telemetry end with the last car, while heartbeats go on until endTick and
        // carry the stream to its close.
        if (opt.weather && finishedCount < opt.cars)
            t = std::min(t, nextWeather);
        if (!heap.empty())
            t = std::min(t, heap.top().first);
        if (opt.telemetry && finishedCount < opt.cars)
            t = std::min(t, nextTelemetry);
        return t;
    }

    // Carries out all events up to and including limit and returns false once the stream has
    // ended. Records collect in pending, which the caller must empty.
    bool advanceTo(int64_t limit)
    {
        // Events on the same tick go in the order of the branches below: flag, heartbeat, weather,
        // crossing, telemetry. Changing the branches changes the order of the records.
        while (!ended) {
            const int64_t t = peekNext();
            // Events exactly on the stop tick are still sent. The cut also waits until the
            // caller's limit has reached that tick, so the stream does not end ahead of the
            // caller's clock.
            if (stopTick >= 0 && t > stopTick && stopTick <= limit) {
                stopNow();
                break;
            }
            if (t > limit)
                break;
            // forceEnd finishes all cars, which sets endTick and makes this condition false. The
            // loop then looks up the next event again, and only heartbeats and planned flag
            // changes remain.
            if (t > hardLimit && finishedCount < opt.cars) {
                forceEnd(hardLimit);
                continue;
            }
            // A flag change that falls on a whole second shows in that second's heartbeat.
            if (t == nextFlagTick()) {
                flagEvent(t);
            } else if (t == nextHeartbeat) {
                heartbeat(t);
                nextHeartbeat += tps;
                // endTick is a whole second, so a heartbeat falls exactly on it and is the last
                // record sent.
                if (endTick >= 0 && t >= endTick) {
                    ended = true;
                    truth.endElapsed = t;
                    finishTruth();
                }
            } else if (opt.weather && finishedCount < opt.cars && t == nextWeather) {
                weatherRecord(t);
                nextWeather += static_cast<int64_t>(opt.weatherIntervalSec) * tps;
            } else if (!heap.empty() && t == heap.top().first) {
                // The index is read and the entry removed first, because crossing pushes the car's
                // next entry onto the same heap.
                const int index = heap.top().second;
                heap.pop();
                crossing(index, t);
            } else {
                // peekNext returned the smallest time and the other kinds are ruled out above, so
                // this tick belongs to telemetry.
                telemetrySweep(t);
                // Whole ticks, never 0, as the rate is at most 50: at 1000 ticks per second that
                // still leaves 20. A rate of 30 with 10000 ticks gives 333.
                nextTelemetry += tps / opt.telemetryHz;
            }
        }
        return !ended;
    }

    // The stream ends here: the truth is what was sent up to now.
    void stopNow()
    {
        ended = true;
        endTick = stopTick;
        truth.endElapsed = stopTick;
        for (size_t i = 0; i < cars.size(); ++i) {
            const Car &c = cars[i];
            // Cars that have not reached their first line have no place on the road yet.
            if (c.lastLine < 0 || (c.onGrid && c.prevTick == 0))
                continue;
            const bool pit = c.lastLine == track.pitInLine || c.lastLine == track.pitControlLine
                || c.lastLine == track.pitOutLine;
            truth.road.push_back({static_cast<int>(i), c.lastLine, c.prevTick, pit});
        }
        // Cars on the track come before those in the pit lane. Within each group the car furthest
        // round the lap leads, and on the same line the one that crossed it first.
        std::stable_sort(truth.road.begin(), truth.road.end(), [this](const RoadPlace &a, const RoadPlace &b) {
            if (a.pitLane != b.pitLane)
                return b.pitLane;
            const double da = track.lines[static_cast<size_t>(a.line)].distanceM;
            const double db = track.lines[static_cast<size_t>(b.line)].distanceM;
            if (da != db)
                return da > db;
            return a.crossed < b.crossed;
        });
        finishTruth();
    }

    // Finishes every car at once. The last one sets endTick, so the loop closes in the normal way
    // with its heartbeats.
    void forceEnd(int64_t t)
    {
        for (size_t i = 0; i < cars.size(); ++i)
            markFinished(static_cast<int>(i), t);
        while (!heap.empty())
            heap.pop();
    }

    // May be called again for the same car; the early return keeps finishedCount exact, and
    // endTick hangs on that count.
    void markFinished(int index, int64_t t)
    {
        Car &c = cars[static_cast<size_t>(index)];
        if (c.finished)
            return;
        c.finished = true;
        truth.cars[static_cast<size_t>(index)].finished = true;
        // The last car fixes the end at a whole second between two and three seconds later. At
        // 10000 ticks per second, t = 1234567 is second 123, so the end is tick 1260000.
        if (++finishedCount == opt.cars && endTick < 0)
            endTick = (t / tps + 3) * tps;
    }

    // Derives the final order from the cars' state, so it runs once, after the last event. The
    // sorts are stable, which leaves full ties in index order.
    void finishTruth()
    {
        std::vector<int> order(cars.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        if (opt.session == SessionType::Race) {
            std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
                const Car &ca = cars[static_cast<size_t>(a)];
                const Car &cb = cars[static_cast<size_t>(b)];
                // More laps win; with equal laps the car that completed its last one earlier is
                // ahead.
                if (ca.laps != cb.laps)
                    return ca.laps > cb.laps;
                return ca.lastLapElapsed < cb.lastLapElapsed;
            });
        } else {
            std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
                const int64_t ba = truth.cars[static_cast<size_t>(a)].bestLapTime;
                const int64_t bb = truth.cars[static_cast<size_t>(b)].bestLapTime;
                // A best time of 0 means no lap was completed. Such cars go behind all others
                // instead of winning with the smallest number.
                if ((ba > 0) != (bb > 0))
                    return ba > 0;
                return ba < bb;
            });
        }
        truth.finishingOrder = order;
        for (size_t p = 0; p < order.size(); ++p)
            truth.cars[static_cast<size_t>(order[p])].finalPosition = static_cast<int32_t>(p + 1);
    }

    // ---- records -----------------------------------------------------------------

    uint32_t nextSeq() { return ++seq; }

    // Call it after the record's end(), with the size pending had before the record began. pending
    // must not be cleared in between, or the byte count is wrong.
    void counted(char letter, size_t start)
    {
        if (letter >= 'A' && letter <= 'Z')
            ++truth.recordCounts[static_cast<size_t>(letter - 'A')];
        ++truth.lines;
        truth.bytes += static_cast<int64_t>(pending.size() - start);
    }

    // Starts a record with the fields most types share. Each call uses up one sequence number; the
    // caller adds the other fields and ends the record.
    FeedWriter open(char letter, char messageClass = 'N')
    {
        FeedWriter w(pending);
        w.begin(letter).text(messageClass).hex(nextSeq()).text(code);
        return w;
    }

    int64_t unixAt(int64_t t) const { return opt.startUnixTime + t / tps; }

    void writeHeader()
    {
        size_t s = pending.size();
        FeedWriter(pending).begin('V').text('N').hex(nextSeq()).text(code).text(opt.feedVersionMajor).text(opt.feedVersionMinor)
            .text("Lapvane Feed Simulator").text(opt.protocolVersion).end();
        counted('V', s);

        s = pending.size();
        const char *runName = runTypeLetter == 'R' ? "Race" : runTypeLetter == 'P' ? "Practice" : "Qualifying";
        // This record carries a fixed 1 and takes no sequence number, so the version record is
        // number 1 and the track record number 2.
        FeedWriter(pending).begin('R').text('N').hex(1).text(code).text(opt.eventName).text(opt.eventShortName)
            .text(runName).text(runTypeLetter).hex(opt.startUnixTime).end();
        counted('R', s);

        s = pending.size();
        {
            FeedWriter w = open('T');
            w.text(track.name).text(track.typeLetter).fixed(std::llround(track.lengthMiles * 1000), 3)
                .hex(static_cast<int64_t>(track.sections.size()));
            for (const TrackSection &sec : track.sections) {
                // Lengths go out in whole inches: 100 m / 0.0254 is rounded to 3937.
                w.text(sec.name).dec(std::llround(sec.lengthM / 0.0254))
                    .text(track.lines[static_cast<size_t>(sec.startLine)].name)
                    .text(track.lines[static_cast<size_t>(sec.endLine)].name);
            }
            w.end();
        }
        counted('T', s);

        s = pending.size();
        {
            FeedWriter w = open('U');
            w.empty().empty().fixed(std::llround(track.lengthMiles * 1000), 3).hex(static_cast<int64_t>(track.lines.size()));
            for (size_t i = 0; i < track.lines.size(); ++i) {
                const TimingLine &line = track.lines[i];
                // The asterisk marks the two control lines in this list only. Crossing and section
                // records use the plain names.
                const bool startFinish = static_cast<int>(i) == track.controlLine || static_cast<int>(i) == track.pitControlLine;
                w.text(startFinish ? line.name + "*" : line.name).text(line.pit ? 'P' : 'T')
                    .dec(std::llround(line.distanceM / 0.0254));
            }
            w.end();
        }
        counted('U', s);

        for (size_t i = 0; i < cars.size(); ++i)
            entryRecord(static_cast<int>(i));
        if (opt.weather) {
            weatherRecord(0);
            // The report for tick 0 has just been written, so the loop starts one interval later.
            nextWeather = static_cast<int64_t>(opt.weatherIntervalSec) * tps;
        }
        flagRecord(0);
        if (opt.telemetry)
            nextTelemetry = 0;
    }

    void entryRecord(int index)
    {
        const CarTruth &t = truth.cars[static_cast<size_t>(index)];
        const size_t s = pending.size();
        // The letters follow from the car's index: car 5 takes entries 1, 2 and 2 and gets
        // "D-L-F". qualifyingRecord builds the same code on its own, so both places must change
        // together.
        char equipment[6] = {kChassisLetters[static_cast<size_t>(index) % 4], '-', kEngineLetters[static_cast<size_t>(index) % 3], '-',
                             kTyreLetters[static_cast<size_t>(index) % 3], 0};
        FeedWriter w = open('E');
        w.text(t.number).hex(t.transponder).text(t.driver).hex(t.startPosition).hex(9)
            .text(t.className)                         // [0] class
            .text("USA")                               // [1]
            .text("Lapvane Sim")                       // [2]
            .text(std::string_view(equipment, 5))      // [3] equipment code
            .text(index % 5 == 0 ? "Rookie" : "Pro")  // [4]
            .text(t.team)                              // [5] team
            .text(t.className == "GTP" ? "Prototype" : "GT") // [6]
            .text(t.className == "GTP" ? "V8 Hybrid" : "V6 Turbo") // [7] engine
            .text("")                                  // [8]
            .text(kTowns[static_cast<size_t>(index) % countOf(kTowns)]); // [9] home town
        w.end();
        counted('E', s);
    }

    void heartbeat(int64_t t)
    {
        const size_t s = pending.size();
        FeedWriter w = open('H');
        w.text(flag).hex(unixAt(t)).hex(t);
        // A race over laps reports the laps to go and leaves the time empty; a timed session
        // reports 0 laps and the time left. Both stop at zero when cars are still running after
        // the end.
        if (opt.laps > 0) {
            w.hex(std::max(0, opt.laps - leaderLaps)).empty();
        } else {
            w.text('0').hex(std::max<int64_t>(0, durationTicks - t));
        }
        w.end();
        counted('H', s);
        ++truth.heartbeats;
    }

    void flagRecord(int64_t t)
    {
        const size_t s = pending.size();
        // The banked totals do not include the flag now showing, so its running time is added for
        // the record only. Right after changeFlag this part is 0.
        const int64_t running = t - flagStartTick;
        const int64_t green = greenTicks + (flag == 'G' ? running : 0);
        const int64_t yellow = yellowTicks + (flag == 'Y' ? running : 0);
        std::string leaderNumber = leaderCar >= 0 ? truth.cars[static_cast<size_t>(leaderCar)].number : std::string();
        int64_t speed = 0;
        if (leaderCar >= 0 && cars[static_cast<size_t>(leaderCar)].lastLapElapsed > 0) {
            // The leader's average over the session so far, in thousandths of a mile per hour. Ten
            // laps of 2.5 miles completed after 900 s are 25 miles in 0.25 hours, sent as 100000.
            const double hours = static_cast<double>(cars[static_cast<size_t>(leaderCar)].lastLapElapsed) / tps / 3600.0;
            speed = std::llround(leaderLaps * track.lengthMiles / hours * 1000.0);
        }
        FeedWriter w = open('F');
        w.text(flag).empty().hex(green).hex(greenLaps).hex(yellow).hex(yellowLaps).hex(0).hex(numYellows)
            .text(leaderNumber).hex(leadChanges).fixed(speed, 3);
        w.end();
        counted('F', s);
    }

    void announcement(int64_t t, std::string_view text)
    {
        const size_t s = pending.size();
        FeedWriter w = open('A');
        w.hex(++announcementNo).empty().text("Race Control").hex(unixAt(t)).text(text);
        w.end();
        counted('A', s);
    }

    // The time under the old flag must be banked before flag and flagStartTick are overwritten.
    // The record comes last, so it shows the new flag and the raised yellow count.
    void changeFlag(char to, int64_t t)
    {
        if (flag == 'G')
            greenTicks += t - flagStartTick;
        else if (flag == 'Y')
            yellowTicks += t - flagStartTick;
        flag = to;
        flagStartTick = t;
        if (!truth.flags.empty())
            truth.flags.back().endElapsed = t;
        // -1 means the period is still open; the next change fills in its end.
        truth.flags.push_back({to, t, -1});
        if (to == 'Y')
            ++numYellows;
        flagRecord(t);
    }

    void flagEvent(int64_t t)
    {
        // The end of the session goes before any yellow step that is due.
        if (opt.session != SessionType::Race && t >= durationTicks) {
            raiseCheckered(t);
            return;
        }
        // Counting up here makes nextFlagTick move on to the next planned time. Without it the
        // same step would come round again on the same tick.
        switch (flagStep++) {
        case 0:
            pitsOpen = false;
            changeFlag('Y', t);
            announcement(t, "FULL COURSE YELLOW - PITS ARE CLOSED");
            break;
        case 1:
            pitsOpen = true;
            announcement(t, "PITS ARE OPEN");
            break;
        default:
            changeFlag('G', t);
            announcement(t, "GREEN FLAG");
            break;
        }
    }

    // Shows the flag but does not stop cars on the track: each of them finishes in completeLap
    // when it next reaches a control line.
    void raiseCheckered(int64_t t)
    {
        if (checkered)
            return;
        checkered = true;
        pitsOpen = true;
        changeFlag('K', t);
        announcement(t, "CHECKERED FLAG");
        if (opt.session != SessionType::Race) {
            // Cars still in their boxes, or not yet out, have finished their session.
            for (size_t i = 0; i < cars.size(); ++i) {
                // A car past the pit control line would otherwise have to drive a whole lap before
                // it could finish. Its queued crossing is dropped later by peekNext.
                const Car &c = cars[i];
                if (!c.finished && c.lastLine == track.pitControlLine)
                    markFinished(static_cast<int>(i), t);
            }
        }
    }

    // Each value takes a small random step from the previous one and is held within limits, so
    // reports change gradually. The draws come from weatherRng alone.
    void weatherRecord(int64_t t)
    {
        const size_t s = pending.size();
        ambient = std::clamp(ambient + 0.08 * weatherRng.normal(), 55.0, 95.0);
        humidity = std::clamp(humidity + 0.3 * weatherRng.normal(), 20.0, 95.0);
        pressure = std::clamp(pressure + 0.2 * weatherRng.normal(), 2950.0, 3050.0);
        wind = std::clamp(wind + 0.2 * weatherRng.normal(), 0.0, 25.0);
        // Adding 256 before the remainder keeps the value from turning negative: 1 - 3 + 256 gives
        // 254.
        windDir = (windDir + weatherRng.range(-3, 3) + 256) % 256;
        trackTemp = std::clamp(trackTemp + 0.05 * weatherRng.normal(), 15.0, 55.0);
        const std::string &second = track.lines[static_cast<size_t>(track.trackSectionCount / 2)].name;
        FeedWriter w = open('W');
        // This time of day runs on past midnight, whereas telemetry wraps at 24 hours.
        w.hex(startTodTicks + t).hex(std::lround(ambient)).hex(std::lround(humidity)).hex(std::lround(pressure))
            .hex(std::lround(wind)).hex(windDir).dec(2)
            .text("SF").hex(std::lround(trackTemp * 100.0))
            .text(second).hex(std::lround((trackTemp + 1.5) * 100.0))
            .hex(std::lround(ambient + 2)).hex(std::lround(ambient - 15));
        w.end();
        counted('W', s);
    }

    // Handles one car reaching its next line: the crossing record, the sections that end here, the
    // lap if this is a control line, then the next crossing. The section times need the car's old
    // entries, so those are updated only after the loop.
    void crossing(int index, int64_t t)
    {
        Car &c = cars[static_cast<size_t>(index)];
        CarTruth &ct = truth.cars[static_cast<size_t>(index)];
        const int line = c.nextLine;
        const TimingLine &tl = track.lines[static_cast<size_t>(line)];

        size_t s = pending.size();
        {
            FeedWriter w = open('L');
            w.text(ct.number).hex(ct.transponder).text(tl.name).text('A').hex(t).text(flag).text(tl.pit ? 'P' : 'T');
            w.end();
        }
        counted('L', s);

        for (int sec : endingAt[static_cast<size_t>(line)]) {
            const TrackSection &ts = track.sections[static_cast<size_t>(sec)];
            const int64_t start = c.lastCross[static_cast<size_t>(ts.startLine)];
            // A section counts only if its start line was crossed after the last arrival at this
            // line. A car coming from the pits reaches T1 without passing SF; its SF time is older
            // than its last T1 time, so no S1 is reported.
            if (start < 0 || start <= c.lastCross[static_cast<size_t>(line)])
                continue;
            const int64_t time = t - start;
            const int32_t lapBegun = c.lapsAtCross[static_cast<size_t>(ts.startLine)];
            // Row n of sectionTimes belongs to lap n + 1. A car entering the pits with 5 laps
            // completes its sixth at the pit control line; at the pit exit lapBegun is 5 and laps
            // is 6, so the pit lane time goes into row 5, that of lap 6.
            if (lapBegun < c.laps) // begun in a lap that is complete already: its truth row exists
                ct.sectionTimes[static_cast<size_t>(lapBegun) * track.sections.size() + static_cast<size_t>(sec)] =
                    static_cast<int32_t>(time);
            else
                c.lapSections[static_cast<size_t>(sec)] = static_cast<int32_t>(time);
            s = pending.size();
            FeedWriter w = open('S');
            // A section belongs to the lap it began in: the pit lane, entered on the
            // in-lap and left after the pit control line, is filed under the pit lap.
            w.text(ct.number).hex(ct.transponder).text(ts.name).hex(startTodTicks + t).hex(time)
                .hex(c.lapsAtCross[static_cast<size_t>(ts.startLine)]);
            w.end();
            counted('S', s);
        }
        // Must follow the loop above, which compares the start times with the previous crossing of
        // this line.
        c.lastCross[static_cast<size_t>(line)] = t;
        c.lastLine = line;
        c.prevTick = t;

        if (line == track.pitInLine)
            c.pitInTick = t;

        if (isControl(line)) {
            // The first crossing of a race only starts the lap. completeLap would count a lap that
            // was never driven.
            if (c.onGrid) {
                c.onGrid = false;
                c.firstLap = true;
                startLap(c);
            } else {
                completeLap(index, t, line == track.pitControlLine);
            }
        }
        // Comes after completeLap, so a section starting at a control line belongs to the new lap.
        c.lapsAtCross[static_cast<size_t>(line)] = c.laps;
        // A pit-out time of 0 marks a stop still open. A car leaving its box for the first time in
        // practice has no stop on record and is passed over.
        if (line == track.pitOutLine && c.pitStops > 0 && c.lastPitLap > 0 && !ct.pitStops.empty()
            && ct.pitStops.back().pitOutElapsed == 0) {
            ct.pitStops.back().pitOutElapsed = t;
            pitStopTimes(index);
        }

        // A finished car is not scheduled again, so it sends no more crossings.
        if (!c.finished)
            schedule(index, line, t);
    }

    // Closes a lap at either control line. First it updates the car and the flag, then works out
    // position and gaps, stores the truth and writes the records. The records read what the
    // earlier steps have stored, so the order matters.
    void completeLap(int index, int64_t t, bool pitLap)
    {
        Car &c = cars[static_cast<size_t>(index)];
        CarTruth &ct = truth.cars[static_cast<size_t>(index)];
        // Taken before lapStartTick is moved on. In a pit lap the box lies beyond this line, so
        // the stop itself counts towards the next lap.
        const int64_t lapTime = t - c.lapStartTick;
        ++c.laps;
        c.lastLapElapsed = t;
        c.lapStartTick = t;
        c.firstLap = false;
        c.outLap = false;
        if (pitLap) {
            ++c.pitStops;
            c.lastPitLap = c.laps;
            c.lapsSincePit = 0;
            c.stopTicks = static_cast<int64_t>(rng.uniform(28.0, 45.0) * static_cast<double>(tps));
            // The 0 is the pit-out time, filled in when the car crosses the pit exit.
            ct.pitStops.push_back({c.laps, c.pitInTick, 0, c.stopTicks});
            c.outLap = true;
            // The next driver gets in: the pit lap's record already names them.
            if (ct.drivers.size() > 1)
                ct.driver = ct.drivers[ct.pitStops.size() % ct.drivers.size()];
        } else {
            ++c.lapsSincePit;
        }

        int maxOtherLaps = 0;
        for (size_t i = 0; i < cars.size(); ++i) {
            if (static_cast<int>(i) != index)
                maxOtherLaps = std::max(maxOtherLaps, cars[i].laps);
        }
        // Only a car with more laps than all others can end the race, which means the first to
        // complete that lap number. A lapped car crossing after time is up does not bring out the
        // flag.
        if (!checkered && opt.session == SessionType::Race && c.laps > maxOtherLaps
            && ((opt.laps > 0 && c.laps >= opt.laps) || (opt.laps == 0 && t >= durationTicks)))
            raiseCheckered(t);
        // This also covers the car that has just raised the flag, so the winner finishes on the
        // same crossing.
        if (checkered)
            markFinished(index, t);

        // Holds for each lap number the time the first car completed it. The list grows as laps
        // are reached, and slot 0 stays unused.
        if (static_cast<size_t>(c.laps) >= lapLeaderElapsed.size())
            lapLeaderElapsed.resize(static_cast<size_t>(c.laps) + 1, -1);
        if (lapLeaderElapsed[static_cast<size_t>(c.laps)] < 0)
            lapLeaderElapsed[static_cast<size_t>(c.laps)] = t;

        // 0 means no time yet. An equal time does not replace the earlier lap.
        if (ct.bestLapTime == 0 || lapTime < ct.bestLapTime) {
            ct.bestLapTime = lapTime;
            ct.bestLap = c.laps;
        }

        // Position and gaps as the timing system would show them at this line.
        int position = 1;
        int64_t behindLeader = 0, behindAhead = 0;
        int lapsBehindLeader = 0, lapsBehindAhead = 0;
        if (opt.session == SessionType::Race) {
            int ahead = -1;
            for (size_t i = 0; i < cars.size(); ++i) {
                if (static_cast<int>(i) == index)
                    continue;
                const Car &o = cars[i];
                // This car crosses right now, so any car with the same lap count got there before
                // it and is ahead. Only cars with fewer laps are behind.
                if (o.laps < c.laps)
                    continue;
                ++position;
                // The car directly ahead has the fewest laps among those in front and, where these
                // are equal, the latest crossing.
                if (ahead < 0 || o.laps < cars[static_cast<size_t>(ahead)].laps
                    || (o.laps == cars[static_cast<size_t>(ahead)].laps && o.lastLapElapsed > cars[static_cast<size_t>(ahead)].lastLapElapsed))
                    ahead = static_cast<int>(i);
            }
            lapsBehindLeader = std::max(0, maxOtherLaps - c.laps);
            // Gaps compare the same lap number: if the first car completed lap 10 at 900.0 s and
            // this one at 912.5 s, the gap is 12.5 s, even if the leader is further on by now.
            behindLeader = t - lapLeaderElapsed[static_cast<size_t>(c.laps)];
            if (ahead >= 0) {
                const CarTruth &at = truth.cars[static_cast<size_t>(ahead)];
                lapsBehindAhead = cars[static_cast<size_t>(ahead)].laps - c.laps;
                // The car ahead has at least as many laps, so its entry for this lap exists.
                behindAhead = t - at.laps[static_cast<size_t>(c.laps - 1)].elapsed;
            }
        } else {
            // Outside a race the order goes by best lap. Equal times are settled by the lower
            // index, as in the final order, and cars without a time are left out.
            int ahead = -1;
            int64_t leaderBest = ct.bestLapTime;
            for (size_t i = 0; i < cars.size(); ++i) {
                if (static_cast<int>(i) == index)
                    continue;
                const int64_t ob = truth.cars[i].bestLapTime;
                if (ob <= 0)
                    continue;
                if (ob < ct.bestLapTime || (ob == ct.bestLapTime && static_cast<int>(i) < index)) {
                    ++position;
                    leaderBest = std::min(leaderBest, ob);
                    if (ahead < 0 || ob > truth.cars[static_cast<size_t>(ahead)].bestLapTime)
                        ahead = static_cast<int>(i);
                }
            }
            behindLeader = ct.bestLapTime - leaderBest;
            if (ahead >= 0)
                behindAhead = ct.bestLapTime - truth.cars[static_cast<size_t>(ahead)].bestLapTime;
        }

        // Read after raiseCheckered, so the lap that ends a race is filed under 'K', while its
        // crossing record, written earlier, still shows the flag before it.
        const char lapFlag = flag;
        ct.laps.push_back({c.laps, lapTime, t, position, lapFlag, pitLap});
        // One row of all sections is added with each lap. The late write in crossing needs that,
        // since it finds its place from the lap number alone.
        ct.sectionTimes.insert(ct.sectionTimes.end(), c.lapSections.begin(), c.lapSections.end());
        std::fill(c.lapSections.begin(), c.lapSections.end(), 0);

        bool leaderLap = false;
        if (opt.session == SessionType::Race && position == 1) {
            ++ct.lapsLed;
            leaderLap = true;
            if (leaderCar != index) {
                // The first car to lead takes over from nobody, so that is not counted as a lead
                // change.
                if (leaderCar >= 0) {
                    ++leadChanges;
                    ++truth.leadChanges;
                }
                leaderCar = index;
                newLeaderRecord(index, t);
            }
            leaderLaps = c.laps;
            if (lapFlag == 'Y')
                ++yellowLaps;
            else
                ++greenLaps;
        } else if (opt.session != SessionType::Race) {
            leaderLaps = std::max(leaderLaps, c.laps);
            if (position == 1)
                leaderCar = index;
        }

        const size_t s = pending.size();
        {
            FeedWriter w = open('C');
            w.hex(position).text(ct.number).hex(ct.transponder).hex(c.laps).hex(t).hex(lapTime).text(pitLap ? 'P' : 'T')
                .hex(ct.bestLapTime).hex(ct.bestLap);
            if (behindLeader > 0)
                w.hex(behindLeader);
            else
                w.text('0');
            w.hex(lapsBehindLeader);
            if (behindAhead > 0)
                w.hex(behindAhead);
            else
                w.text('0');
            w.hex(lapsBehindAhead).empty().empty().text(pitLap ? "In Pit" : "Active").text(lapFlag).hex(c.pitStops)
                .hex(c.lastPitLap).hex(ct.startPosition).hex(ct.lapsLed).text(ct.driver);
            w.end();
        }
        counted('C', s);

        if (opt.session == SessionType::Qualifying)
            qualifyingRecord(index, position, behindLeader, behindAhead, t);
        // Written after the lap record, when leader, laps and flag totals already include this
        // lap.
        if (leaderLap)
            flagRecord(t);

        // Comes last because startLap uses leaderLaps, which this lap may have raised.
        if (!c.finished)
            startLap(c);
    }

    void newLeaderRecord(int index, int64_t t)
    {
        const CarTruth &ct = truth.cars[static_cast<size_t>(index)];
        const size_t s = pending.size();
        FeedWriter w = open('N');
        w.text(ct.number).hex(cars[static_cast<size_t>(index)].laps).hex(t).hex(leadChanges).text(ct.driver);
        w.end();
        counted('N', s);
    }

    // Sends all stops of the car again each time it leaves the pits, not just the latest.
    void pitStopTimes(int index)
    {
        const CarTruth &ct = truth.cars[static_cast<size_t>(index)];
        const size_t s = pending.size();
        FeedWriter w = open('G');
        w.text(ct.number).hex(static_cast<int64_t>(ct.pitStops.size()));
        for (const PitStopTruth &p : ct.pitStops) {
            // Stop times under 200 s go as hundredths of a second, longer ones in time units.
            const int64_t hundredths = p.stationary / (10 * tpm);
            // 35 s at 0.1 ms are 350,000 ticks, sent as 3500. The two units cannot be confused: a
            // stop of 200 s is at least 200,000 ticks, far above the limit of 20000.
            w.hex(p.lap).hex(hundredths < 20000 ? hundredths : p.stationary);
        }
        w.end();
        counted('G', s);
    }

    // Numbers of "$Q" are hexadecimal, except the status code and the passes count,
    // which follow the protocol version.
    void versionNumber(FeedWriter &w, int64_t v) const
    {
        if (opt.protocolVersion < std::string("1.5.3"))
            w.hex(v);
        else
            w.dec(v);
    }

    // Cuts ticks down to whole milliseconds: 125,004 ticks at 10 per millisecond become 12500 with
    // three decimals. The caller's buffer is emptied first, so one string can serve several fields
    // in turn.
    static void secondsText(std::string &buf, int64_t ticks, int64_t tpmValue)
    {
        buf.clear();
        FeedWriter::appendFixed(buf, ticks / tpmValue, 3);
    }

    // Call it after the lap has been added to the truth, since it reads the last entry of ct.laps.
    void qualifyingRecord(int index, int position, int64_t behindLeader, int64_t behindAhead, int64_t t)
    {
        const Car &c = cars[static_cast<size_t>(index)];
        const CarTruth &ct = truth.cars[static_cast<size_t>(index)];
        const size_t s = pending.size();
        // Splits the name at its first blank. Without a blank the whole name is the first name and
        // the last name stays empty.
        const size_t blank = ct.driver.find(' ');
        const std::string_view first = std::string_view(ct.driver).substr(0, blank);
        const std::string_view last = blank == std::string::npos ? std::string_view() : std::string_view(ct.driver).substr(blank + 1);
        char equipment[6] = {kChassisLetters[static_cast<size_t>(index) % 4], '-', kEngineLetters[static_cast<size_t>(index) % 3], '-',
                             kTyreLetters[static_cast<size_t>(index) % 3], 0};
        FeedWriter w = open('Q');
        w.hex(ct.transponder).empty().empty()                      // f5 to f7
            .hex(position).hex(position).hex(ct.startPosition)     // f8 to f10
            .hex(ct.bestLapTime).hex(ct.bestLap).hex(ct.laps.back().lapTime) // f11 to f13
            .hex(c.laps).hex(t);                                    // f14, f15
        // Always five fields, empty for laps not driven yet, so the fields behind them keep their
        // places.
        for (size_t i = 0; i < 5; ++i) {                            // f16 to f20
            if (i < ct.laps.size())
                w.hex(ct.laps[i].lapTime);
            else
                w.empty();
        }
        w.hex(ct.bestLapTime);                                      // f21
        versionNumber(w, c.finished ? 201 : 100);                   // f22
        if (position == 1) {
            w.text("--.---").text("--.---");                       // f23, f24
        } else {
            secondsText(scratch, behindLeader, tpm);
            w.text(scratch);
            secondsText(scratch, behindAhead, tpm);
            w.text(scratch);
        }
        w.empty().hex(c.pitStops).hex(c.lastPitLap).empty().empty() // f25 to f29
            .text(ct.number).text(first).text(last).text(ct.className) // f30 to f33
            .text(std::string_view(equipment, 5)).text(index % 5 == 0 ? "Rookie" : "Pro").text(ct.team) // f34 to f36
            .hex(0).hex(0).empty().hex(0).hex(0).text('0')          // f37 to f42
            .empty().empty().empty().text('0');                     // f43 to f46
        versionNumber(w, 0);                                        // f47
        w.empty().empty().hex(1).text('0').hex(index + 1).hex(1)    // f48 to f53
            .empty().empty();                                       // f54, f55
        w.end();
        counted('Q', s);
    }

    // Writes one position record for each car under way, interpolated between its last and next
    // crossing. It takes no random draw and no sequence number, so other records stay the same
    // with telemetry on or off.
    void telemetrySweep(int64_t t)
    {
        const double L = track.lengthM;
        const int64_t todMs = ((startTodTicks + t) / tpm) % 86400000;
        for (size_t i = 0; i < cars.size(); ++i) {
            const Car &c = cars[i];
            // Leaves out finished cars, cars before their first line and cars whose exit from the
            // box is still to come.
            if (c.finished || c.lastLine < 0 || t < c.prevTick || c.nextTick <= c.prevTick)
                continue;
            const double segTicks = static_cast<double>(c.nextTick - c.prevTick);
            double frac = static_cast<double>(t - c.prevTick) / segTicks;
            double moving = segTicks;
            bool stopped = false;
            // The stop is taken out of the segment so that progress follows driving time only.
            // With 20 s of driving and a 40 s stop from second 10 to 50, the car stays at 0.5
            // during the stop; at second 55 it has driven 15 of 20 s and is at 0.75.
            if (c.stopEnd > c.stopStart) {
                moving = segTicks - static_cast<double>(c.stopEnd - c.stopStart);
                if (t >= c.stopStart && t < c.stopEnd) {
                    stopped = true;
                    frac = 0.5;
                } else {
                    const double done = static_cast<double>(t - c.prevTick) - (t >= c.stopEnd ? static_cast<double>(c.stopEnd - c.stopStart) : 0.0);
                    frac = moving > 0 ? done / moving : 0.0;
                }
            }
            frac = std::clamp(frac, 0.0, 1.0);
            const double d = distance(c.lastLine, c.nextLine);
            // The remainder brings positions past the control line back to the start of the lap.
            double dist = std::fmod(track.lines[static_cast<size_t>(c.lastLine)].distanceM + frac * d, L);
            const bool pit = c.lastLine == track.pitInLine || c.lastLine == track.pitControlLine;
            double mps = moving > 0 ? d / (moving / static_cast<double>(tps)) : 0.0;
            double brake = 0, throttle = 0;
            if (stopped) {
                mps = 0;
            } else if (!pit) {
                // Varies the shown speed by up to 12 % round the segment's average. The position
                // still moves evenly, so the crossing times are unaffected.
                const double wave = std::sin(2.0 * kPi * frac);
                mps *= 1.0 + 0.12 * wave;
                if (frac > 0.86) {
                    brake = 70;
                } else {
                    throttle = frac < 0.7 ? 100 : 55;
                }
            } else {
                throttle = 20;
            }
            const double mph = mps * 2.2369363;
            // One gear for each 32 mph: 100 mph is gear 4, and the 4 mph left over give 5200 + 600
            // = 5800 rpm.
            const int gear = stopped ? 0 : std::min(6, 1 + static_cast<int>(mph / 32.0));
            const int rpm = stopped ? 1200 : 5200 + static_cast<int>(std::fmod(mph, 32.0) / 32.0 * 4800.0);
            const double steer = pit ? 0.0 : 0.45 * std::sin(2.0 * kPi * 7.0 * dist / L);
            // The car is placed on a circle whose circumference is the lap length, so its share of
            // the lap is the angle. The longitude is divided by a further factor because degrees
            // of longitude are shorter than degrees of latitude there.
            const double angle = 2.0 * kPi * dist / L;
            const double radius = L / (2.0 * kPi);
            const double lat = 39.7950 + radius * std::cos(angle) / 111320.0;
            const double lon = -86.2350 + radius * std::sin(angle) / (111320.0 * 0.7683);
            const int tyreWarm = 80 + static_cast<int>(i % 7);

            const CarTruth &ct = truth.cars[i];
            const size_t s = pending.size();
            FeedWriter w(pending);
            w.begin('P').text(ct.number).dec(todMs)                                  // f2, f3
                .fixed(std::llround(dist * 10), 1).fixed(std::llround(mph * 10), 1) // f4, f5
                .dec(rpm).dec(gear).dec(static_cast<int64_t>(brake)).dec(static_cast<int64_t>(throttle)) // f6 to f9
                .fixed(std::llround(steer * 1000), 3)                               // f10
                .fixed(265, 1).dec(tyreWarm).fixed(266, 1).dec(tyreWarm + 2)        // f11 to f14
                .fixed(255, 1).dec(tyreWarm - 3).fixed(256, 1).dec(tyreWarm - 1)    // f15 to f18
                .empty().empty().empty().empty().empty()                            // f19 to f23
                .empty().empty().empty().empty().empty()                            // f24 to f28
                .dec(opt.telemetryServerStatus).text('P').text('0').text('0').text('0').empty() // f29 to f34
                .fixed(2150, 1).fixed(std::llround(lat * 1e6), 6).fixed(std::llround(lon * 1e6), 6); // f35 to f37
            w.end();
            counted('P', s);
        }
    }

    // ---- state ---------------------------------------------------------------------

    GeneratorOptions opt;
    // Declared after opt, as members are initialised in this order and the seed is read from opt.
    Rng rng;
    Rng weatherRng;
    TrackLayout track;
    GroundTruth truth;
    std::string header;
    // Records not yet collected. They are only ever appended here; clearing is left to the caller
    // or to run, between calls to advanceTo.
    std::string pending;
    std::string scratch;
    std::string code;
    char runTypeLetter = 'R';
    int64_t tpm = 10;
    int64_t tps = 10000;
    int64_t baseLapTicks = 0;
    int64_t durationTicks = 0;
    int64_t startTodTicks = 0;
    int64_t hardLimit = 0;
    int64_t stopTick = -1;
    size_t sectionCount = 0;
    std::vector<double> segFactor;
    std::vector<std::vector<int>> endingAt;
    std::vector<Car> cars;
    // std::greater puts the earliest crossing on top. Crossings on the same tick come out by car
    // index, which keeps the output repeatable.
    std::priority_queue<std::pair<int64_t, int>, std::vector<std::pair<int64_t, int>>, std::greater<>> heap;

    int64_t nextHeartbeat = 0;
    int64_t nextWeather = kNever;
    int64_t nextTelemetry = kNever;
    int64_t yellowStart = -1;
    int64_t pitsOpenTick = -1;
    int64_t yellowEnd = -1;
    // Number of yellow steps done: 0 waits for the yellow, 1 for the pits to open, 2 for the
    // green, 3 for nothing more.
    int flagStep = 0;
    bool pitsOpen = true;
    bool checkered = false;
    char flag = 'G';
    int64_t flagStartTick = 0;
    int64_t greenTicks = 0;
    int64_t yellowTicks = 0;
    int greenLaps = 0;
    int yellowLaps = 0;
    int numYellows = 0;
    int leadChanges = 0;
    int leaderCar = -1;
    int leaderLaps = 0;
    int announcementNo = 0;
    int finishedCount = 0;
    // Stays -1 until the last car has finished or the stream is stopped early.
    int64_t endTick = -1;
    bool ended = false;
    uint32_t seq = 0;
    std::vector<int64_t> lapLeaderElapsed;

    double ambient = 75.0;
    double humidity = 45.0;
    double pressure = 2992.0;
    double wind = 6.0;
    int windDir = 40;
    double trackTemp = 31.0;
};

// All set-up happens here, so track, entry list and header can be read before time is first
// advanced.
RaceGenerator::RaceGenerator(const GeneratorOptions &options) : d(std::make_unique<Impl>(options)) {}

RaceGenerator::~RaceGenerator() = default;

// These are the sanitized options, which can differ from those passed in.
const GeneratorOptions &RaceGenerator::options() const { return d->opt; }
const TrackLayout &RaceGenerator::track() const { return d->track; }
const GroundTruth &RaceGenerator::truth() const { return d->truth; }
std::string RaceGenerator::sessionCode() const { return d->code; }
char RaceGenerator::runType() const { return d->runTypeLetter; }
int64_t RaceGenerator::ticksPerSecond() const { return d->tps; }
const std::string &RaceGenerator::header() const { return d->header; }
bool RaceGenerator::advanceTo(int64_t tick) { return d->advanceTo(tick); }
bool RaceGenerator::finished() const { return d->ended; }
int64_t RaceGenerator::nextTick() const { return d->peekNext(); }
// Gives access to the live buffer, not a copy; the next advanceTo appends to it.
std::string &RaceGenerator::pending() { return d->pending; }
void RaceGenerator::clearPending() { d->pending.clear(); }

// Runs the session to its end and hands over the text in pieces. A piece has at least chunkBytes
// bytes, except possibly the last. The view is valid only during the call, since the buffer is
// cleared right after it.
void RaceGenerator::run(const std::function<void(std::string_view)> &sink, size_t chunkBytes)
{
    const int64_t step = 60 * d->tps;
    int64_t target = 0;
    while (true) {
        const bool more = d->advanceTo(target);
        // The second condition sends what is left when the session ends, however short.
        if (d->pending.size() >= chunkBytes || (!more && !d->pending.empty())) {
            sink(d->pending);
            d->pending.clear();
        }
        if (!more)
            break;
        // Moves on by at least a minute, or straight to the next event if that is later, so every
        // round has something to do.
        target = std::max(target + step, d->peekNext());
    }
}

// Returns the number of bytes written, or -1 if the device took less than a whole piece.
int64_t RaceGenerator::run(QIODevice &device)
{
    int64_t written = 0;
    bool failed = false;
    run([&](std::string_view chunk) {
        // After a failed write the remaining pieces are dropped, but the simulation still runs to
        // its end, so the truth is complete even then.
        if (failed)
            return;
        const qint64 n = device.write(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n != static_cast<qint64>(chunk.size()))
            failed = true;
        else
            written += n;
    });
    return failed ? -1 : written;
}

// Holds the whole session in memory, the header records included.
std::string RaceGenerator::generateAll()
{
    std::string all;
    run([&all](std::string_view chunk) { all.append(chunk); });
    return all;
}

} // namespace lv::feedsim
