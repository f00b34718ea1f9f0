#pragma once

// A deterministic race generator for tests, benchmarks and demonstrations. It
// simulates a session on a made-up road course and writes the records a
// timing-and-scoring server sends, in the order it sends them, together with the
// ground truth (laps, lap and section times, pit stops, flag periods) that tests
// compare a decoded model against.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace lv::feedsim {

enum class SessionType { Race, Practice, Qualifying };

struct GeneratorOptions
{
    int cars = 20;                 // 1 to 500
    int sections = 6;              // track sections S1..SM between timing lines, 2 to 40
    double durationHours = 1.0;    // length of a timed session (used when laps is 0)
    int laps = 0;                  // a race over this many laps when positive
    SessionType session = SessionType::Race;
    uint64_t seed = 1;

    bool telemetry = false;        // "$P" samples for every running car
    int telemetryHz = 10;          // samples per second per car, 1 to 50
    int telemetryServerStatus = 7; // the samples' server status: 7 a loop-antenna source ("LoA"), 2 an X2 source, 0 other
    bool weather = true;           // "$W" at every weatherIntervalSec
    int weatherIntervalSec = 60;
    bool yellowFlag = true;        // one full-course yellow, then green again
    double yellowAtFraction = 0.4; // where in the session the yellow comes out
    int yellowLaps = 3;            // its length in nominal laps
    bool pitStops = true;
    int stintLaps = 0;             // laps between stops; 0 picks about 50 minutes
    int driversPerCar = 1;         // 1 to 3: at each stop the car goes to the next of its drivers

    double stopAfterSec = 0;       // cuts the session short at this feed time (0: it runs to its end)

    int ticksPerMs = 10;           // feed time unit: 10 = 0.1 ms (the decoder's default), 1 = 1 ms
    std::string protocolVersion = "1.5.3";
    std::string feedVersionMajor = "1";
    std::string feedVersionMinor = "5";

    double trackLengthMiles = 2.5;
    int baseLapMs = 90000;         // nominal lap of the fastest car
    int64_t startUnixTime = 1718460000; // 2024-06-15 14:00:00 UTC, the green flag
    std::string eventName = "Lapvane Endurance Cup";
    std::string eventShortName = "LEC";
    std::string trackName = "Lapvane Raceway";
    std::string sessionCode;       // empty: "R1.L", "P1.L" or "Q1.L"
};

// Clamps every option into its range; the generator applies it on construction.
GeneratorOptions sanitized(GeneratorOptions options);

struct TimingLine
{
    std::string name;
    double distanceM = 0;          // from the control line along the lap
    bool pit = false;
};

struct TrackSection
{
    std::string name;
    int startLine = 0;             // index into TrackLayout::lines
    int endLine = 0;
    double lengthM = 0;
};

struct TrackLayout
{
    std::string name;
    std::string typeLetter = "R";  // road course
    double lengthMiles = 0;
    double lengthM = 0;
    std::vector<TimingLine> lines; // "SF", "T1".."T{M-1}", then "PI", "SFP", "PO"
    std::vector<TrackSection> sections; // "S1".."SM", then "L2", "L3", "L4"
    int controlLine = 0;           // "SF"
    int pitControlLine = -1;       // "SFP"
    int pitInLine = -1;            // "PI"
    int pitOutLine = -1;           // "PO"
    int trackSectionCount = 0;     // M: the "S" sections come first in `sections`
    int pitLaneSection = -1;       // "L2": pit in to pit out
    int outLapSection = -1;        // "L3": pit control line to pit out
    int inLapSection = -1;         // "L4": pit in to pit control line
};

struct LapTruth
{
    int32_t lap = 0;               // 1-based
    int64_t lapTime = 0;           // ticks
    int64_t elapsed = 0;           // session elapsed time at the control line, ticks
    int32_t position = 0;          // as sent in "$C" f5
    char flag = 'G';               // flag letter sent with the lap
    bool pitLap = false;           // completed at the pit control line
};

struct PitStopTruth
{
    int32_t lap = 0;               // the lap completed in the pit lane
    int64_t pitInElapsed = 0;      // crossing of "PI"
    int64_t pitOutElapsed = 0;     // crossing of "PO"
    int64_t stationary = 0;        // time stopped in the box, ticks
};

struct CarTruth
{
    std::string number;
    std::string driver;            // the driver in the car (at the end of the session)
    std::vector<std::string> drivers; // every driver of the car in turn, the starting one first
    std::string className;
    std::string team;
    int32_t transponder = 0;
    int32_t startPosition = 0;
    int64_t startTick = 0;         // race: 0 (the green); otherwise the car's exit from its box
    std::vector<LapTruth> laps;    // laps[i] is lap i + 1
    // Section times per lap, laps.size() rows of TrackLayout::sections.size(); 0 = not timed.
    std::vector<int32_t> sectionTimes;
    std::vector<PitStopTruth> pitStops;
    int64_t bestLapTime = 0;
    int32_t bestLap = 0;
    int32_t lapsLed = 0;
    int32_t finalPosition = 0;
    bool finished = false;

    int32_t sectionTime(size_t lapIndex, size_t section, size_t sectionCount) const
    {
        const size_t i = lapIndex * sectionCount + section;
        return i < sectionTimes.size() ? sectionTimes[i] : 0;
    }
};

struct FlagPeriodTruth
{
    char flag = 'G';
    int64_t startElapsed = 0;
    int64_t endElapsed = -1;       // -1 while it runs
};

// A car's place on the road when the stream ended: its last timing line and
// when it crossed it.
struct RoadPlace
{
    int car = 0;                   // index into GroundTruth::cars
    int line = 0;                  // index into TrackLayout::lines
    int64_t crossed = 0;           // session elapsed time of that crossing
    bool pitLane = false;          // the line is one of the pit lane's
};

struct GroundTruth
{
    std::vector<CarTruth> cars;
    std::vector<FlagPeriodTruth> flags;
    std::vector<int> finishingOrder;     // car indexes, winner first
    int64_t heartbeats = 0;
    int64_t endElapsed = 0;              // elapsed time of the last record
    // The cars that crossed a line, in road order when the stream ended: the
    // later line of the lap first, at the same line the earlier crossing.
    std::vector<RoadPlace> road;
    int32_t leadChanges = 0;
    std::array<int64_t, 26> recordCounts{}; // per record letter A..Z
    int64_t lines = 0;
    int64_t bytes = 0;

    int64_t count(char letter) const
    {
        return letter >= 'A' && letter <= 'Z' ? recordCounts[static_cast<size_t>(letter - 'A')] : 0;
    }
};

class RaceGenerator
{
public:
    explicit RaceGenerator(const GeneratorOptions &options = {});
    ~RaceGenerator();
    RaceGenerator(const RaceGenerator &) = delete;
    RaceGenerator &operator=(const RaceGenerator &) = delete;

    const GeneratorOptions &options() const;
    const TrackLayout &track() const;
    const GroundTruth &truth() const;
    std::string sessionCode() const;
    char runType() const;                 // 'R', 'P' or 'Q'
    int64_t ticksPerSecond() const;

    // The records that open the session ($V, $R, $T, $U, $E, first $W and $F): the
    // first bytes of the stream; a server repeats them to a client that joins late.
    const std::string &header() const;

    // Generates every record whose feed time (session elapsed ticks) is at or before
    // `tick` into pending(). Returns false once the session has ended.
    bool advanceTo(int64_t tick);
    bool finished() const;
    // Feed time of the next record still to come (the end tick when finished).
    int64_t nextTick() const;

    std::string &pending();
    void clearPending();

    // Runs the whole session, handing the text over in chunks of about chunkBytes.
    void run(const std::function<void(std::string_view)> &sink, size_t chunkBytes = 1 << 20);
    // Runs the whole session into a device; returns the bytes written, -1 on a write error.
    int64_t run(QIODevice &device);
    // Runs the whole session into one string (tests and small sessions).
    std::string generateAll();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lv::feedsim
