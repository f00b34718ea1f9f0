/*
 * Generates whole sessions from fixed seeds and checks the text in two ways: for the form of its
 * records, and against the ground truth that the generator keeps about the same run. checkRecord
 * judges the field count and number form of one record, while recordsOf picks out the records of
 * one letter so that a test can read their fields. The tests build their own generators, mostly
 * from smallRace with an option changed, and read truth() only after the session has been
 * generated. Some run a second generator and compare the two texts.
 */
#include "FeedLines.h"

#include "feedsim/RaceGenerator.h"
#include "feedsim/SessionLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace lv::feedsim;
using namespace feedtest;

namespace {

// Half an hour, eight cars, short stints: every kind of event happens in a few thousand lines.
GeneratorOptions smallRace()
{
    // With laps of 85 to 110 seconds, the range checked below, 1800 seconds give each car about 16
    // to 21 laps. Stints of 6 laps then lead to several stops.
    GeneratorOptions o;
    o.cars = 8;
    o.sections = 5;
    o.durationHours = 0.5;
    o.stintLaps = 6;
    o.seed = 7;
    return o;
}

// Checks the framing and the fields of one record as the decoder cuts them.
// Returns an empty text when the record is well formed.
std::string checkRecord(const Record &r, const std::string &protocol)
{
    // The length is tested first, so line[0] is not read from an empty line.
    if (r.line.size() < 8 || r.line[0] != '$')
        return "too short or no $";
    // This helper and those after it return an empty text for a pass and the reason for a failure.
    // Fields count from 1, so a record with n fields ends at field n.
    auto need = [&](size_t n) -> std::string {
        return r.fieldCount() == n ? std::string() : "field count " + std::to_string(r.fieldCount()) + " instead of " + std::to_string(n);
    };
    auto hexes = [&](std::initializer_list<size_t> fields) -> std::string {
        for (size_t n : fields) {
            if (!hexValue(r.field(n)))
                return "f" + std::to_string(n) + " is no hexadecimal number: '" + std::string(r.field(n)) + "'";
        }
        return {};
    };
    auto decs = [&](std::initializer_list<size_t> fields) -> std::string {
        for (size_t n : fields) {
            if (!isDecimalText(r.field(n)))
                return "f" + std::to_string(n) + " is no decimal number: '" + std::string(r.field(n)) + "'";
        }
        return {};
    };
    auto versioned = [&](std::initializer_list<size_t> fields) -> std::string {
        // The versions are compared as text, character by character, which puts "1.5.2" before
        // "1.5.3". The older form writes these fields in hexadecimal, the newer one in decimal.
        return protocol < "1.5.3" ? hexes(fields) : decs(fields);
    };
    std::string why;
    // All checks in the list are evaluated before one is chosen, so the order decides only which
    // reason is reported. The field count goes first because a wrong count explains the later
    // failures.
    auto first = [&](std::initializer_list<std::string> checks) {
        for (const std::string &c : checks) {
            if (!c.empty())
                return c;
        }
        return std::string();
    };
    switch (r.letter()) {
    case 'V': return first({need(8), hexes({3})});
    case 'R': return first({need(9), hexes({3, 9})});
    case 'T': {
        // f8 counts groups of four fields that follow it, with a decimal number second in each
        // group. For n = 5 there are 8 + 20 = 28 fields, and f10, f14, f18, f22 and f26 are
        // decimal.
        const int64_t n = hex(r, 8);
        if (n < 1)
            return "no section count";
        why = first({need(8 + 4 * static_cast<size_t>(n)), hexes({3, 8}), decs({7})});
        for (int64_t i = 0; why.empty() && i < n; ++i)
            why = decs({10 + 4 * static_cast<size_t>(i)});
        return why;
    }
    case 'U': {
        // Here the groups have three fields and the decimal number comes last: n = 2 gives 14
        // fields, with f11 and f14 decimal. Unlike above, a count of zero is accepted.
        const int64_t n = hex(r, 8);
        why = first({need(8 + 3 * static_cast<size_t>(n)), hexes({3, 8}), decs({7})});
        for (int64_t i = 0; why.empty() && i < n; ++i)
            why = decs({11 + 3 * static_cast<size_t>(i)});
        return why;
    }
    // f9 counts the fields that follow it, and one more comes on top: f9 = 3 means 13 fields.
    case 'E': return first({need(9 + 1 + static_cast<size_t>(hex(r, 9))), hexes({3, 6, 8, 9})});
    // f9 may be empty, as in a lap race, but must be hexadecimal when it is filled.
    case 'H': return first({need(9), hexes({3, 6, 7, 8}), r.field(9).empty() ? std::string() : hexes({9})});
    case 'L': return first({need(11), hexes({3, 6, 9}), r.field(11) == "T" || r.field(11) == "P" ? std::string() : "f11"});
    case 'S': return first({need(10), hexes({3, 6, 8, 9, 10})});
    case 'C': return first({need(26), hexes({3, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 22, 23, 24, 25})});
    case 'F': return first({need(15), hexes({3, 7, 8, 9, 10, 11, 12, 14}), decs({15})});
    case 'A': return first({need(9), hexes({3, 5, 8})});
    case 'N': return first({need(9), hexes({3, 6, 7, 8})});
    case 'G': {
        // f6 counts pairs, and both halves are hexadecimal: n = 2 gives 10 fields, with f7 to f10
        // checked.
        const int64_t n = hex(r, 6);
        why = first({need(6 + 2 * static_cast<size_t>(n)), hexes({3, 6})});
        for (int64_t i = 0; why.empty() && i < 2 * n; ++i)
            why = hexes({7 + static_cast<size_t>(i)});
        return why;
    }
    case 'W': {
        // The count itself is decimal although the numbers around it are hexadecimal. Pairs start
        // at f12 with the number second, and two more numbers close the record. For n = 2 that
        // makes 17 fields: f13 and f15 in the pairs, f16 and f17 at the end.
        const std::optional<int64_t> n = decValue(r.field(11));
        if (!n)
            return "f11 is no decimal count";
        why = first({need(11 + 2 * static_cast<size_t>(*n) + 2), hexes({3, 5, 6, 7, 8, 9, 10})});
        for (int64_t i = 0; why.empty() && i < *n; ++i)
            why = hexes({13 + 2 * static_cast<size_t>(i)});
        return why.empty() ? hexes({12 + 2 * static_cast<size_t>(*n), 13 + 2 * static_cast<size_t>(*n)}) : why;
    }
    case 'P': return first({need(37), decs({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 29, 35, 36, 37})});
    case 'Q':
        // Only f22 and f47 change their number form with the protocol version; f42 and f46 hold
        // free text that must not be empty.
        return first({need(55), hexes({3, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 26, 27, 37, 38, 40, 41, 50, 52, 53}),
                      versioned({22, 47}), r.field(42).empty() ? "f42 empty" : "", r.field(46).empty() ? "f46 empty" : ""});
    default: return std::string("unexpected record letter ") + r.letter();
    }
}

// The letter is the second character, after the '$'. Records come back in stream order, which
// callers rely on when they take the first or the last one. Callers also keep the text in a local
// variable while they use the records.
std::vector<Record> recordsOf(const std::string &text, char letter)
{
    std::vector<Record> out;
    for (std::string_view line : splitLines(text)) {
        if (line.size() > 1 && line[1] == letter)
            out.push_back(parseRecord(line));
    }
    return out;
}

} // namespace

TEST(RaceGenerator, SameSeedSameSessionAndStreamingMatchesOneRun)
{
    RaceGenerator a(smallRace());
    const std::string all = a.generateAll();

    // Pulled in uneven steps, as a paced server does.
    RaceGenerator b(smallRace());
    // The steps run 1, 4, 13, 40, 121 and so on, and the modulus keeps them between 1 and 40009.
    // The tick therefore moves on in each round, and the cuts fall at irregular places in the
    // session.
    std::string stepped;
    int64_t tick = 0;
    int64_t step = 1;
    while (b.advanceTo(tick)) {
        stepped += b.pending();
        // Emptied after each copy, so that no piece is appended twice.
        b.clearPending();
        tick += step;
        step = step * 3 % 40009 + 1;
    }
    // The call that returns false ends the loop before its output is copied, so whatever it left
    // pending is added here.
    stepped += b.pending();
    EXPECT_EQ(all, stepped);
    EXPECT_EQ(a.truth().lines, b.truth().lines);

    GeneratorOptions other = smallRace();
    other.seed = 8;
    RaceGenerator c(other);
    EXPECT_NE(all, c.generateAll());

    EXPECT_EQ(static_cast<int64_t>(all.size()), a.truth().bytes);
    EXPECT_EQ(all.compare(0, a.header().size(), a.header()), 0);
}

TEST(RaceGenerator, EveryRecordIsFramedAndNumberedAsTheDecoderReadsIt)
{
    struct Case
    {
        const char *name;
        SessionType session;
        bool telemetry;
        const char *protocol;
        // Compared for equality with the letters seen, so a surplus kind of record fails just as a
        // missing one does. The race row, for instance, has 'N' but neither 'P' nor 'Q'.
        std::set<char> expected;
    };
    const Case cases[] = {
        {"race", SessionType::Race, false, "1.5.3", {'V', 'R', 'T', 'U', 'E', 'H', 'L', 'S', 'C', 'F', 'A', 'N', 'G', 'W'}},
        {"practice+telemetry", SessionType::Practice, true, "1.5.3", {'V', 'R', 'T', 'U', 'E', 'H', 'L', 'S', 'C', 'F', 'A', 'G', 'W', 'P'}},
        {"qualifying 1.5.2", SessionType::Qualifying, false, "1.5.2", {'V', 'R', 'T', 'U', 'E', 'H', 'L', 'S', 'C', 'F', 'A', 'G', 'W', 'Q'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GeneratorOptions o = smallRace();
        o.session = c.session;
        o.telemetry = c.telemetry;
        o.telemetryHz = 2;
        o.protocolVersion = c.protocol;
        RaceGenerator gen(o);
        const std::string text = gen.generateAll();
        bool complete = false;
        const std::vector<Record> records = parseAll(text, &complete);
        EXPECT_TRUE(complete) << "a line without CR LF";
        std::set<char> seen;
        int bad = 0;
        // The separator 0xA6 is negative where char is signed. The control character test below
        // therefore casts to unsigned char; without the cast each separator would count as less
        // than 0x20.
        for (const Record &r : records) {
            const std::string why = checkRecord(r, c.protocol);
            // The counter moves only for bad records. Five are printed at most, so one systematic
            // error does not flood the output, and the test has failed by then anyway.
            if (!why.empty() && ++bad <= 5)
                ADD_FAILURE() << why << " in: " << r.line;
            seen.insert(r.letter());
            // The decoder takes the record up to the CR: no other control character may hide in it.
            for (char ch : r.line)
                ASSERT_FALSE(static_cast<unsigned char>(ch) < 0x20) << r.line;
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(static_cast<int64_t>(records.size()), gen.truth().lines);
        const std::string code = gen.sessionCode();
        // A code such as "R1.L" fits: four characters with a dot.
        EXPECT_TRUE(code.size() >= 3 && code.size() <= 5 && code.find('.') != std::string::npos) << code;
        for (const Record &r : records) {
            // 'P' records carry no session code in f4; a decimal number stands there, as
            // checkRecord requires.
            if (r.letter() != 'P') {
                ASSERT_EQ(r.field(4), code) << r.line;
            }
        }
        const Record run = recordsOf(text, 'R').at(0);
        EXPECT_EQ(run.field(8), std::string(1, gen.runType()));
    }
}

TEST(RaceGenerator, OneHeartbeatPerSimulatedSecondAndRecordsInTimeOrder)
{
    RaceGenerator gen(smallRace());
    const std::string text = gen.generateAll();
    const int64_t tps = gen.ticksPerSecond();
    // Holds the elapsed ticks of the next heartbeat, so the second now open began at expected -
    // tps. With 10000 ticks a second, after the beat at 20000 it is 30000, and crossings must lie
    // from 20000 to 29999.
    int64_t expected = 0;
    int64_t unix0 = -1;
    int64_t lastCrossing = -1;
    int64_t heartbeats = 0;
    for (std::string_view line : splitLines(text)) {
        const Record r = parseRecord(line);
        if (r.letter() == 'H') {
            ASSERT_EQ(hex(r, 7), expected) << line;
            // The first heartbeat sets the base of the wall clock. Later ones must be exactly as
            // many whole seconds after it as the elapsed ticks say.
            if (unix0 < 0)
                unix0 = hex(r, 6);
            ASSERT_EQ(hex(r, 6), unix0 + expected / tps) << line;
            expected += tps;
            ++heartbeats;
        } else if (r.letter() == 'L') {
            const int64_t t = hex(r, 9);
            // Every crossing lies within the second that the last heartbeat opened.
            ASSERT_GE(t, expected - tps) << line;
            ASSERT_LT(t, expected) << line;
            // Two cars may cross at the same tick, so equal times are allowed and only a step back
            // fails.
            ASSERT_GE(t, lastCrossing) << line;
            lastCrossing = t;
        }
    }
    EXPECT_EQ(heartbeats, gen.truth().heartbeats);
    EXPECT_EQ(unix0, gen.options().startUnixTime);
    // Half an hour is 1800 seconds. The count must exceed that because the first beat comes at
    // tick 0 and the session runs at least to its scheduled end.
    EXPECT_GT(heartbeats, 1800);
    // The loop has already moved expected one second past the last beat, so that second is taken
    // off again.
    EXPECT_EQ(gen.truth().endElapsed, expected - tps);
}

TEST(RaceGenerator, LapSectionAndElapsedTimesAgreeWithTheStream)
{
    RaceGenerator gen(smallRace());
    const std::string text = gen.generateAll();
    const GroundTruth &truth = gen.truth();
    const TrackLayout &track = gen.track();
    const size_t sections = track.sections.size();

    // Records name cars and sections by text while the truth keeps them by index. The lookups
    // below use at(), which throws on an unknown name, so a record for a car that is not in the
    // truth fails the test.
    std::map<std::string, size_t> carIndex;
    for (size_t i = 0; i < truth.cars.size(); ++i)
        carIndex[truth.cars[i].number] = i;
    std::map<std::string, size_t> sectionIndex;
    for (size_t s = 0; s < sections; ++s)
        sectionIndex[track.sections[s].name] = s;

    // Counts the 'C' records of each car: its nth record must describe its nth lap. The bound is
    // asserted before the lap is read.
    std::vector<size_t> lapsSeen(truth.cars.size(), 0);
    for (const Record &r : recordsOf(text, 'C')) {
        const size_t car = carIndex.at(std::string(r.field(6)));
        const CarTruth &ct = truth.cars[car];
        const size_t lap = lapsSeen[car]++;
        ASSERT_LT(lap, ct.laps.size());
        const LapTruth &lt = ct.laps[lap];
        EXPECT_EQ(hex(r, 8), lt.lap);
        EXPECT_EQ(hex(r, 9), lt.elapsed);
        EXPECT_EQ(hex(r, 10), lt.lapTime);
        EXPECT_EQ(hex(r, 5), lt.position);
        EXPECT_EQ(r.field(11), lt.pitLap ? "P" : "T");
        EXPECT_EQ(r.field(21), std::string(1, lt.flag));
        EXPECT_EQ(hex(r, 7), ct.transponder);
    }
    // Catches the opposite case, a lap in the truth that was never sent.
    for (size_t i = 0; i < truth.cars.size(); ++i)
        EXPECT_EQ(lapsSeen[i], truth.cars[i].laps.size());

    // Each section record lands in the lap its f10 names (f10 + 1) with the time of the truth.
    for (const Record &r : recordsOf(text, 'S')) {
        const CarTruth &ct = truth.cars[carIndex.at(std::string(r.field(5)))];
        const size_t lapIndex = static_cast<size_t>(hex(r, 10));
        const size_t s = sectionIndex.at(std::string(r.field(7)));
        // After its last counted lap a car may still pass sections. A car with 19 laps has indices
        // 0 to 18, so a record naming index 19 has nothing to be compared with.
        if (lapIndex < ct.laps.size()) {
            EXPECT_EQ(hex(r, 9), ct.sectionTime(lapIndex, s, sections)) << r.line;
        }
    }

    for (const CarTruth &ct : truth.cars) {
        SCOPED_TRACE(ct.number);
        ASSERT_GT(ct.laps.size(), 10u);
        // The first lap has no lap before it, so its time runs from the car's own start tick.
        EXPECT_EQ(ct.laps[0].lapTime, ct.laps[0].elapsed - ct.startTick);
        int64_t best = ct.laps[0].lapTime;
        for (size_t n = 1; n < ct.laps.size(); ++n) {
            EXPECT_EQ(ct.laps[n].lap, static_cast<int32_t>(n + 1));
            EXPECT_EQ(ct.laps[n].lapTime, ct.laps[n].elapsed - ct.laps[n - 1].elapsed);
            best = std::min(best, ct.laps[n].lapTime);
            // A lap run wholly on the track is the sum of its "S" sections.
            if (!ct.laps[n].pitLap && !ct.laps[n - 1].pitLap) {
                // The lap before must be free of a stop too. A car leaves the pit lane only after
                // its lap has been counted, so the lap after a stop begins in the pit lane and not
                // in the first track section.
                int64_t sum = 0;
                for (int s = 0; s < track.trackSectionCount; ++s)
                    sum += ct.sectionTime(n, static_cast<size_t>(s), sections);
                EXPECT_EQ(sum, ct.laps[n].lapTime) << "lap " << n + 1;
            }
        }
        EXPECT_EQ(ct.bestLapTime, best);
        EXPECT_TRUE(ct.finished);
    }

    // Lap times spread like real ones: a few tenths between clean laps, not identical, not wild.
    const CarTruth &car = truth.cars[0];
    double sum = 0, sum2 = 0;
    int n = 0;
    // Starts at the third lap, and the filter keeps laps up to 5 percent above the car's best.
    // With a best of 900000 ticks, laps over 945000 are left out.
    for (size_t i = 2; i < car.laps.size(); ++i) {
        if (car.laps[i].lapTime > car.bestLapTime * 105 / 100)
            continue; // yellow, pit and out-laps
        const double s = static_cast<double>(car.laps[i].lapTime) / static_cast<double>(gen.ticksPerSecond());
        sum += s;
        sum2 += s * s;
        ++n;
    }
    // Must come before the divisions by n; it also makes sure that the spread rests on at least
    // six laps.
    ASSERT_GT(n, 5);
    const double mean = sum / n;
    // The deviation is the root of the mean square less the squared mean. Rounding can push that
    // difference just below zero, and max keeps sqrt from returning NaN.
    const double sd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    EXPECT_GT(mean, 85.0);
    EXPECT_LT(mean, 110.0);
    EXPECT_GT(sd, 0.05);
    EXPECT_LT(sd, 2.0);

    // Finishing order: laps first, then time.
    ASSERT_EQ(truth.finishingOrder.size(), truth.cars.size());
    for (size_t p = 1; p < truth.finishingOrder.size(); ++p) {
        // Each car is compared with the one directly ahead, which is enough to prove the whole
        // order. Index p stands for place p + 1.
        const CarTruth &a = truth.cars[static_cast<size_t>(truth.finishingOrder[p - 1])];
        const CarTruth &b = truth.cars[static_cast<size_t>(truth.finishingOrder[p])];
        EXPECT_TRUE(a.laps.size() > b.laps.size() || (a.laps.size() == b.laps.size() && a.laps.back().elapsed <= b.laps.back().elapsed));
        EXPECT_EQ(b.finalPosition, static_cast<int32_t>(p + 1));
    }
}

TEST(RaceGenerator, PitStopsRunThroughThePitLane)
{
    RaceGenerator gen(smallRace());
    const std::string text = gen.generateAll();
    const GroundTruth &truth = gen.truth();
    const TrackLayout &track = gen.track();
    const size_t sections = track.sections.size();

    // The layout refers to lines and sections by index. The names matter because the 'L' records
    // carry them, and the last check of this test compares against them.
    EXPECT_EQ(track.lines[static_cast<size_t>(track.controlLine)].name, "SF");
    EXPECT_EQ(track.lines[static_cast<size_t>(track.pitControlLine)].name, "SFP");
    EXPECT_EQ(track.lines[static_cast<size_t>(track.pitInLine)].name, "PI");
    EXPECT_EQ(track.lines[static_cast<size_t>(track.pitOutLine)].name, "PO");
    EXPECT_EQ(track.sections[static_cast<size_t>(track.pitLaneSection)].name, "L2");

    size_t stops = 0;
    for (const CarTruth &ct : truth.cars) {
        SCOPED_TRACE(ct.number);
        for (const PitStopTruth &p : ct.pitStops) {
            ++stops;
            // Stop laps count from 1 and are used as index lap - 1, so a 0 has to end the test
            // here.
            ASSERT_GE(p.lap, 1);
            const LapTruth &lap = ct.laps[static_cast<size_t>(p.lap - 1)];
            EXPECT_TRUE(lap.pitLap);
            // The lap ends inside the pit lane, between pit in and pit out, and the car stands
            // still after that point. If the lap ends at 100 s and the stop takes 30 s, pit out
            // must come later than 130 s.
            EXPECT_LT(p.pitInElapsed, lap.elapsed);
            EXPECT_GT(p.pitOutElapsed, lap.elapsed + p.stationary);
            // The pit lane's time runs from pit in to pit out and belongs to the lap the
            // car entered it on, the pit lap, as the lap of its last stop says.
            EXPECT_EQ(ct.sectionTime(static_cast<size_t>(p.lap - 1), static_cast<size_t>(track.pitLaneSection), sections),
                      p.pitOutElapsed - p.pitInElapsed);
            EXPECT_GE(p.stationary, 28 * gen.ticksPerSecond());
            EXPECT_LE(p.stationary, 45 * gen.ticksPerSecond());
        }
    }
    // More stops than cars means that at least one car stopped twice, so the list checked below
    // has more than one entry somewhere.
    EXPECT_GT(stops, truth.cars.size());

    // The last "$G" of each car lists all its stops, in hundredths of a second.
    std::map<std::string, Record> lastG;
    // Later records replace earlier ones, which leaves the last of each car; a plain insert would
    // keep the first.
    for (const Record &r : recordsOf(text, 'G'))
        lastG.insert_or_assign(std::string(r.field(5)), r);
    for (const CarTruth &ct : truth.cars) {
        if (ct.pitStops.empty())
            continue;
        const Record &g = lastG.at(ct.number);
        ASSERT_EQ(hex(g, 6), static_cast<int64_t>(ct.pitStops.size()));
        // Stop i takes two fields, f7 + 2i for the lap and f8 + 2i for the time. A hundredth of a
        // second is 10 ms, so at 10 ticks per ms a stop of 30 s is 300000 / 100 = 3000.
        for (size_t i = 0; i < ct.pitStops.size(); ++i) {
            EXPECT_EQ(hex(g, 7 + 2 * i), ct.pitStops[i].lap);
            EXPECT_EQ(hex(g, 8 + 2 * i), ct.pitStops[i].stationary / (10 * gen.options().ticksPerMs));
        }
    }

    // Pit-lane crossings are marked "P"; the lap is counted at the pit control line.
    for (const Record &r : recordsOf(text, 'L')) {
        const std::string_view line = r.field(7);
        EXPECT_EQ(r.field(11), (line == "PI" || line == "SFP" || line == "PO") ? "P" : "T") << r.line;
    }
}

TEST(RaceGenerator, OneYellowPeriodThenGreenThenCheckered)
{
    RaceGenerator gen(smallRace());
    const std::string text = gen.generateAll();
    const GroundTruth &truth = gen.truth();
    ASSERT_EQ(truth.flags.size(), 4u);
    EXPECT_EQ(truth.flags[0].flag, 'G');
    EXPECT_EQ(truth.flags[1].flag, 'Y');
    EXPECT_EQ(truth.flags[2].flag, 'G');
    EXPECT_EQ(truth.flags[3].flag, 'K');
    for (size_t i = 1; i < truth.flags.size(); ++i)
        EXPECT_EQ(truth.flags[i - 1].endElapsed, truth.flags[i].startElapsed);
    // The last period stays open, and -1 marks that it has no end.
    EXPECT_EQ(truth.flags.back().endElapsed, -1);
    // The hours are turned into whole seconds before the ticks are applied: 0.5 gives 1800
    // seconds. The checkered flag may come later than that, but not earlier.
    const int64_t duration = static_cast<int64_t>(gen.options().durationHours * 3600) * gen.ticksPerSecond();
    EXPECT_GE(truth.flags[3].startElapsed, duration);

    // Heartbeats show the flag of their moment; $F opens each period.
    for (const Record &r : recordsOf(text, 'H')) {
        const int64_t t = hex(r, 7);
        // The periods are in time order, so the last one that has begun by t wins. A heartbeat at
        // the very tick of a change must already show the new flag.
        char expected = 'G';
        for (const FlagPeriodTruth &p : truth.flags) {
            if (t >= p.startElapsed)
                expected = p.flag;
        }
        ASSERT_EQ(r.field(5), std::string(1, expected)) << r.line;
    }
    std::string flagSequence;
    for (const Record &r : recordsOf(text, 'F')) {
        // Repeated records of the same flag are folded into one, so G, G, Y, G, K reads as "GYGK".
        // The test for an empty text comes first because back() needs a character.
        if (flagSequence.empty() || flagSequence.back() != r.field(5)[0])
            flagSequence += r.field(5)[0];
    }
    EXPECT_EQ(flagSequence, "GYGK");
    const std::vector<Record> notes = recordsOf(text, 'A');
    ASSERT_GE(notes.size(), 3u);
    EXPECT_NE(notes[0].field(9).find("PITS ARE CLOSED"), std::string_view::npos);
    EXPECT_NE(notes[1].field(9).find("PITS ARE OPEN"), std::string_view::npos);

    // Laps under yellow are slower, and no car enters the closed pit lane.
    const int64_t closedFrom = truth.flags[1].startElapsed;
    const int64_t openAt = closedFrom + static_cast<int64_t>(gen.options().baseLapMs) * gen.options().ticksPerMs;
    for (const CarTruth &ct : truth.cars) {
        // The pit lane is closed from the start of the yellow for one base lap. Both bounds are
        // exclusive, so entering at exactly either tick is allowed.
        for (const PitStopTruth &p : ct.pitStops)
            EXPECT_FALSE(p.pitInElapsed > closedFrom && p.pitInElapsed < openAt) << ct.number;
    }
}

TEST(RaceGenerator, LapRaceEndsWhenTheLeaderCompletesTheDistance)
{
    GeneratorOptions o = smallRace();
    o.laps = 12;
    RaceGenerator gen(o);
    const std::string text = gen.generateAll();
    const GroundTruth &truth = gen.truth();
    const CarTruth &winner = truth.cars[static_cast<size_t>(truth.finishingOrder.at(0))];
    EXPECT_EQ(winner.laps.size(), 12u);
    EXPECT_EQ(winner.laps.back().flag, 'K');
    // Cars that were lapped finish on their next crossing and not at the full distance, so they
    // may have 10 or 11 laps, but their last lap must carry the checkered flag.
    for (const CarTruth &ct : truth.cars) {
        EXPECT_TRUE(ct.finished);
        EXPECT_LE(ct.laps.size(), 12u);
        EXPECT_GE(ct.laps.size(), 10u);
        EXPECT_EQ(ct.laps.back().flag, 'K') << ct.number;
    }
    // Laps to go count down in the heartbeats; a lap race sends no time to go.
    const std::vector<Record> beats = recordsOf(text, 'H');
    EXPECT_EQ(hex(beats.front(), 8), 12);
    EXPECT_EQ(hex(beats.back(), 8), 0);
    EXPECT_TRUE(beats.back().field(9).empty());
}

TEST(RaceGenerator, QualifyingSendsQRecordsInTheProtocolsNumberForm)
{
    for (const char *protocol : {"1.5.2", "1.5.3"}) {
        SCOPED_TRACE(protocol);
        GeneratorOptions o = smallRace();
        o.session = SessionType::Qualifying;
        o.durationHours = 0.25;
        o.protocolVersion = protocol;
        RaceGenerator gen(o);
        const std::string text = gen.generateAll();
        EXPECT_EQ(gen.runType(), 'Q');
        const std::vector<Record> q = recordsOf(text, 'Q');
        // Each completed lap brings one 'Q' record, so there are as many as 'C' records.
        ASSERT_EQ(q.size(), recordsOf(text, 'C').size());
        const bool decimal = std::string(protocol) >= "1.5.3";
        bool sawRunning = false, sawDone = false;
        for (const Record &r : q) {
            // Both protocols send the same two values in different form: 100 is 64 in hexadecimal,
            // and 201 is C9.
            sawRunning |= r.field(22) == (decimal ? "100" : "64");
            sawDone |= r.field(22) == (decimal ? "201" : "C9");
        }
        EXPECT_TRUE(sawRunning);
        EXPECT_TRUE(sawDone);

        // Positions follow the best laps; the car in front shows no gap.
        const GroundTruth &truth = gen.truth();
        for (const Record &r : q) {
            if (hex(r, 8) == 1) {
                EXPECT_EQ(r.field(23), "--.---");
            }
        }
        // In this session the order is by best lap, so no car may have a faster one than the first
        // in the order.
        const CarTruth &pole = truth.cars[static_cast<size_t>(truth.finishingOrder.at(0))];
        for (const CarTruth &ct : truth.cars)
            EXPECT_LE(pole.bestLapTime, ct.bestLapTime);
    }
}

TEST(RaceGenerator, TelemetryAddsSamplesWithoutChangingTheRace)
{
    GeneratorOptions o = smallRace();
    o.durationHours = 0.1;
    RaceGenerator plain(o);
    const std::string without = plain.generateAll();
    // The same options are used again with only telemetry switched on, so seed and race settings
    // are equal in both runs.
    o.telemetry = true;
    RaceGenerator withTelemetry(o);
    const std::string with = withTelemetry.generateAll();

    std::string stripped;
    int64_t samples = 0;
    for (std::string_view line : splitLines(with)) {
        if (line.size() > 1 && line[1] == 'P') {
            ++samples;
            continue;
        }
        // splitLines drops the line ends, so they are put back before the comparison. What remains
        // without the samples must equal the plain run byte for byte.
        stripped.append(line);
        stripped.append("\r\n");
    }
    EXPECT_EQ(stripped, without);
    EXPECT_EQ(samples, withTelemetry.truth().count('P'));

    // About ten samples per second for each running car.
    const double seconds = static_cast<double>(withTelemetry.truth().endElapsed) / static_cast<double>(withTelemetry.ticksPerSecond());
    // For 8 cars over 360 seconds the full rate would be 28800 samples. The lower bound is 80
    // percent of that, since cars do not send over the whole session; the upper one adds 1 for the
    // sample at the start.
    EXPECT_GT(static_cast<double>(samples), 0.8 * 10 * o.cars * seconds);
    EXPECT_LT(static_cast<double>(samples), 10.0 * o.cars * seconds + 1);

    // The distance moves on between samples of one car, within one lap.
    const std::string car = withTelemetry.truth().cars[0].number;
    double last = -1;
    int moves = 0;
    for (const Record &r : recordsOf(with, 'P')) {
        if (r.field(2) != car)
            continue;
        const double d = std::stod(std::string(r.field(4)));
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, withTelemetry.track().lengthM);
        // The distance falls back when a new lap begins, so any change counts as a move and not
        // only an increase. The -1 in last keeps the first sample from counting.
        if (last >= 0 && d != last)
            ++moves;
        last = d;
    }
    EXPECT_GT(moves, 100);
}

TEST(RaceGenerator, OutOfRangeOptionsAreClampedAndStillEnd)
{
    GeneratorOptions o;
    o.cars = 0;
    o.sections = 1000;
    o.durationHours = -5;
    o.telemetryHz = 100000;
    o.ticksPerMs = 7;
    // options() shows the values in use after clamping: 0 cars become 1, 1000 sections become 40,
    // and 7 ticks per ms become 10.
    RaceGenerator gen(o);
    EXPECT_EQ(gen.options().cars, 1);
    EXPECT_EQ(gen.options().sections, 40);
    EXPECT_EQ(gen.options().ticksPerMs, 10);
    const std::string text = gen.generateAll();
    // Even with a negative duration generateAll has to return, with the session finished and at
    // least one heartbeat sent.
    EXPECT_TRUE(gen.finished());
    EXPECT_GT(gen.truth().heartbeats, 0);
    EXPECT_EQ(gen.truth().cars.size(), 1u);
}

TEST(RaceGenerator, SessionLogFileFramesTheFeedWithMarkersAndComments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("session.log"));
    GeneratorOptions o = smallRace();
    o.durationHours = 0.05;
    RaceGenerator gen(o);
    QString error;
    ASSERT_TRUE(writeSessionLog(gen, path, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Built with the explicit size from the bytes read. The lines below are views into this
    // string, so it has to stay alive and unchanged while they are used.
    const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
    const std::vector<std::string_view> lines = splitLines(text);
    ASSERT_GT(lines.size(), 5u);
    // rfind with position 0 can match only at the very start, so it tests for a prefix. The rest
    // of the line is left unchecked.
    EXPECT_EQ(lines[0].rfind("*** New Session - Lapvane Endurance Cup (R1.L) (127.0.0.1:50005) : Lapvane ", 0), 0u) << lines[0];
    const std::string marker = std::string("$V\xA6N\xA6" "1\xA6R1.L\xA6" "0\xA6" "0\xA6");
    EXPECT_EQ(lines[1].rfind(marker + "Start Log (127.0.0.1:50005) : Lapvane ", 0), 0u);
    EXPECT_EQ(lines[2].rfind(marker + "Connected (127.0.0.1:50005) : Lapvane ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("*** Close Session - Lapvane Endurance Cup (R1.L) Lapvane ", 0), 0u);

    // The first generator has already been run by writeSessionLog, so a fresh one with the same
    // options supplies the bytes to look for.
    RaceGenerator again(o);
    const std::string feed = again.generateAll();
    const size_t start = text.find(feed);
    EXPECT_NE(start, std::string::npos);
    // The feed must be in the file as one unbroken block, followed by nothing but the closing
    // line; the 2 stands for its CR LF.
    EXPECT_EQ(text.size(), start + feed.size() + lines.back().size() + 2);
}
