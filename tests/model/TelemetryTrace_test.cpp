/*
 * Checks that the packed telemetry list gives back, bit for bit, the samples put into it, and that
 * it stays small. A plain vector of full samples serves as the reference: random edits are applied
 * to both, and after each edit the two are compared from front to back. A second test fixes which
 * fields of a sample survive packing and sets an upper limit on the bytes per sample for a lap of
 * feed-like data.
 */
#include "model/Records.h"
#include "model/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Compares doubles by their bytes, since == would call NaN unequal to itself and would not tell
// -0.0 from 0.0.
uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A value as the feed would give it: mostly a short decimal near the last one,
// sometimes any decimal, a long binary fraction or a value without a decimal form.
double RandomValue(std::mt19937_64& rng, double previous)
{
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> places(0, 6);
    const int kind = pick(rng);
    // In 55 of 100 draws the value moves a little and is rounded to e decimals: from 10.0 with e =
    // 1 and a draw of 25 the step is 2.5 and the result 12.5. A NaN or infinite previous value
    // stays as it is here, so such values can run on over several samples.
    if (kind < 55) {
        const int e = places(rng) % 4;
        const double step = std::uniform_int_distribution<int>(-500, 500)(rng) / std::pow(10.0, e);
        return std::round((previous + step) * std::pow(10.0, e)) / std::pow(10.0, e);
    }
    // Exact repeats, 15 of 100, cover channels that stand still between samples.
    if (kind < 70)
        return previous;
    if (kind < 85) {
        const int e = places(rng);
        const int64_t m = std::uniform_int_distribution<int64_t>(-100000000, 100000000)(rng);
        return double(m) / std::pow(10.0, e);
    }
    switch (kind) {
    case 85: return -0.0;
    case 86: return std::numeric_limits<double>::quiet_NaN();
    case 87: return std::numeric_limits<double>::infinity();
    case 88: return -std::numeric_limits<double>::infinity();
    case 89: return std::numeric_limits<double>::denorm_min();
    case 90: return 1e300;
    // The literal is 2^53 + 1, which a double cannot hold; it is stored as 9007199254740992.
    case 91: return 9007199254740993.0; // beyond the exact integers
    // Above 2^52 doubles are whole numbers, so the half is rounded away and -4503599627370498 is
    // stored.
    case 92: return -4503599627370497.5;
    case 93: return 0.1 + 0.2;
    case 94: return 1.0 / 3.0;
    default: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    }
}

TTelemetryObj RandomSample(std::mt19937_64& rng, const TTelemetryObj& previous)
{
    // Starting from a copy keeps the channels that are not drawn below equal to the previous
    // sample, so slow channels hold their value over long runs.
    TTelemetryObj o = previous;
    o.TOD = RandomValue(rng, previous.TOD);
    o.Distance = RandomValue(rng, previous.Distance);
    o.Speed = RandomValue(rng, previous.Speed);
    o.RPM = RandomValue(rng, previous.RPM);
    o.Gear = RandomValue(rng, previous.Gear);
    o.Brake = RandomValue(rng, previous.Brake);
    o.Throttle = RandomValue(rng, previous.Throttle);
    o.Steering = RandomValue(rng, previous.Steering);
    for (double* tyre : {&o.FLP, &o.FLT, &o.FRP, &o.FRT, &o.RLP, &o.RLT, &o.RRP, &o.RRT})
        if (rng() % 8 == 0)
            *tyre = RandomValue(rng, *tyre);
    if (rng() % 4 == 0)
        o.FuelUsed = RandomValue(rng, o.FuelUsed);
    o.OTStatus = rng() % 16 == 0 ? !o.OTStatus : o.OTStatus;
    // The range is -1 to 7, so a negative status is covered too.
    o.ServerStatus = rng() % 32 == 0 ? int32_t(rng() % 9) - 1 : o.ServerStatus;
    // The cast keeps 32 random bits, so the lap number can be negative or very large and jump by
    // any amount.
    o.Lap = rng() % 64 == 0 ? int32_t(rng()) : o.Lap;
    return o;
}

// Compares the channel arrays as bytes, so equal NaN patterns match and zeros of different sign do
// not.
bool SameValues(const TTelemetryObj& a, const TTelemetryObj& b)
{
    const TTraceValues x = TraceValues(a);
    const TTraceValues y = TraceValues(b);
    return std::memcmp(x.data(), y.data(), sizeof x) == 0;
}

// The full form: every sample as its own object, as the lists held them.
using FullTrace = std::vector<TTelemetryObj>;

// Reads the list through the sequential reader, which must deliver exactly as many samples as the
// reference and then report the end. A failed ASSERT leaves this function alone, so the caller has
// to check HasFatalFailure itself.
void ExpectSameTrace(const TTelemetryList& packed, const FullTrace& full, const char* step)
{
    ASSERT_EQ(packed.count(), int32_t(full.size())) << step;
    TTelemetryTraceReader reader(packed);
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_TRUE(reader.next()) << step;
        const TTraceValues want = TraceValues(full[i]);
        for (int c = 0; c < tcChannelCount; ++c)
            ASSERT_EQ(Bits(reader.values()[size_t(c)]), Bits(want[size_t(c)]))
                << step << ": sample " << i << " channel " << c << " " << want[size_t(c)];
    }
    EXPECT_FALSE(reader.next()) << step;
}

TEST(TelemetryTrace, ReadsBackWhatTheFullFormHeldUnderRandomEdits)
{
    // The fixed seed makes a failing run repeat with the same edits.
    std::mt19937_64 rng(20261214);
    for (int round = 0; round < 40; ++round) {
        TTelemetryList packed;
        FullTrace full;
        TTelemetryObj sample;
        for (int step = 0; step < 300; ++step) {
            const int op = int(rng() % 100);
            if (op < 80) {
                // The sample lives on through truncate and clear, so the next one added may be
                // derived from a value that is no longer the last in the list.
                sample = RandomSample(rng, sample);
                packed.add(sample);
                full.push_back(sample);
            } else if (op < 85) {
                const int32_t n = full.empty() ? 0 : int32_t(rng() % (full.size() + 1));
                packed.truncate(n);
                full.resize(size_t(n));
            } else if (op < 92) {
                // A copy of the first n samples takes the place of the list,
                // and later samples are added to the copy.
                const int32_t n = full.empty() ? 0 : int32_t(rng() % (full.size() + 2));
                std::unique_ptr<TTelemetryList> copy(packed.copyFirst(n));
                packed = *copy;
                full.resize(std::min(full.size(), size_t(n)));
            } else if (op < 94) {
                packed.clear();
                full.clear();
            } else if (!full.empty()) {
                const int32_t i = int32_t(rng() % full.size());
                // Access by index has to find a sample in the middle without reading from the
                // front as the reader does, so it is checked separately.
                EXPECT_TRUE(SameValues(packed.at(i), full[size_t(i)])) << "at " << i;
                EXPECT_TRUE(SameValues(packed.last(), full.back()));
            }
            ExpectSameTrace(packed, full, "after an edit");
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(TelemetryTrace, KeepsTheTraceChannelsOfASampleAndIsSmall)
{
    TTelemetryData s;
    s.TOD = 45296000;
    s.Distance = 1234.5;
    s.Speed = 151.2;
    s.RPM = 9100;
    s.Gear = 5;
    s.Brake = 0;
    s.Throttle = 100;
    s.Steering = -0.125;
    s.FLP = 26.5;
    s.RRT = 84;
    s.FuelUsed = 12.75;
    s.OTStatus = true;
    s.ServerStatus = 3;
    s.GPSLatitude = 39.795;
    s.Opt1 = QStringLiteral("opt");
    TTelemetryList list;
    list.add(s, 7);
    const TTelemetryObj back = list.at(0);
    const TTelemetryObj full = TTelemetryObj::FromData(s, 7);
    EXPECT_EQ(TraceValues(back), TraceValues(full));
    EXPECT_EQ(back.Distance, 1234.5);
    EXPECT_EQ(back.Steering, -0.125);
    EXPECT_EQ(back.FuelUsed, 12.75);
    EXPECT_TRUE(back.OTStatus);
    EXPECT_EQ(back.ServerStatus, 3);
    EXPECT_EQ(back.Lap, 7);
    // Not kept: what a clone drops (the position) and what no trace view reads.
    EXPECT_EQ(back.GPSLatitude, 0.0);
    EXPECT_TRUE(back.Opt1.isEmpty());

    // A lap of a feed at 10 Hz: distance, time, speed and engine change each sample.
    TTelemetryList lap;
    for (int i = 1; i <= 900; ++i) {
        s.TOD += 100;
        // Rounding to one decimal at each step keeps binary remainders from building up, so the
        // distance stays a short decimal like those of a feed.
        s.Distance = std::round((s.Distance + 6.1) * 10) / 10;
        s.Speed = 120 + (i % 300) / 10.0;
        s.RPM = 6000 + (i * 37) % 4000;
        s.Steering = ((i * 7) % 900 - 450) / 1000.0;
        s.Throttle = i % 90 < 70 ? 100 : 0;
        s.Brake = i % 90 < 80 ? 0 : 70;
        s.Gear = 3 + (i / 100) % 3;
        lap.add(s, 8);
    }
    // The eight channels changed in the loop would alone take 64 bytes per sample as plain
    // doubles, so the limit of 24 holds only if the list really packs them.
    EXPECT_LE(lap.memoryBytes() / 900, 24u);
    const std::unique_ptr<TTelemetryList> copy(lap.copyFirst(lap.count()));
    EXPECT_LE(copy->memoryBytes(), lap.memoryBytes());
}

} // namespace
