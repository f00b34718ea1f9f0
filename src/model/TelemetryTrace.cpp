// Lap traces held packed. A sample is stored as a varint mask of the channels
// whose value differs (bit for bit) from the sample before, then one token per
// such channel, each a varint:
//   low bit 0: the mantissa at the channel's current decimal exponent moved by
//              the zigzag delta in the other bits;
//   low bit 1: the other bits give a new exponent e (0..kMaxExponent) followed
//              by the zigzag mantissa, or kRawToken followed by the value's 8
//              bytes, for a value no short decimal gives exactly (the channel
//              then has no exponent until the next short decimal).
// A value is m / 10^e, which IEEE division rounds exactly as a correct parse of
// the decimal text rounds it; every value is checked bit for bit before it is
// stored that way, so reading back never differs from what was added.

#include "model/Records.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxExponent = 12;
constexpr uint64_t kRawToken = kMaxExponent + 1;
constexpr double kPow10[kMaxExponent + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr double kExactIntegers = 9007199254740992.0; // 2^53

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double Decimal(int64_t m, int e)
{
    return e == 0 ? double(m) : double(m) / kPow10[e];
}

// The mantissa that gives v exactly at exponent e.
bool ExactAt(double v, int e, int64_t& m)
{
    const double scaled = v * kPow10[e];
    if (!(std::fabs(scaled) < kExactIntegers))
        return false;
    m = std::llround(scaled);
    return Bits(Decimal(m, e)) == Bits(v);
}

uint64_t ZigZag(int64_t v)
{
    return (uint64_t(v) << 1) ^ uint64_t(v >> 63);
}

int64_t UnZigZag(uint64_t u)
{
    return int64_t(u >> 1) ^ -int64_t(u & 1);
}

void PutVarint(std::vector<uint8_t>& out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(uint8_t(v) | 0x80);
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

uint64_t GetVarint(const uint8_t*& p)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (b < 0x80)
            return v;
    }
}

} // namespace

// What the next sample is encoded against: the last sample's values, and each
// channel's mantissa and exponent (-1: none).
struct TTelemetryList::State {
    TTraceValues values {};
    std::array<int64_t, tcChannelCount> mantissa {};
    std::array<int8_t, tcChannelCount> exponent {};

    void encode(const TTraceValues& v, std::vector<uint8_t>& out)
    {
        uint32_t changed = 0;
        for (int c = 0; c < tcChannelCount; ++c)
            if (Bits(v[size_t(c)]) != Bits(values[size_t(c)]))
                changed |= 1u << c;
        PutVarint(out, changed);
        for (int c = 0; changed; ++c, changed >>= 1) {
            if (!(changed & 1))
                continue;
            const double x = v[size_t(c)];
            values[size_t(c)] = x;
            int64_t m = 0;
            const int e = exponent[size_t(c)];
            if (e >= 0 && ExactAt(x, e, m)) {
                PutVarint(out, ZigZag(m - mantissa[size_t(c)]) << 1);
                mantissa[size_t(c)] = m;
                continue;
            }
            int found = -1;
            for (int k = 0; k <= kMaxExponent && found < 0; ++k)
                if (ExactAt(x, k, m))
                    found = k;
            if (found >= 0) {
                PutVarint(out, uint64_t(found) << 1 | 1);
                PutVarint(out, ZigZag(m));
                mantissa[size_t(c)] = m;
                exponent[size_t(c)] = int8_t(found);
            } else {
                PutVarint(out, kRawToken << 1 | 1);
                const uint64_t b = Bits(x);
                for (int i = 0; i < 8; ++i)
                    out.push_back(uint8_t(b >> (8 * i)));
                exponent[size_t(c)] = -1;
            }
        }
    }

    const uint8_t* decode(const uint8_t* p)
    {
        uint64_t changed = GetVarint(p);
        for (int c = 0; changed; ++c, changed >>= 1) {
            if (!(changed & 1))
                continue;
            const uint64_t token = GetVarint(p);
            if (!(token & 1)) {
                mantissa[size_t(c)] += UnZigZag(token >> 1);
            } else if ((token >> 1) == kRawToken) {
                uint64_t b = 0;
                for (int i = 0; i < 8; ++i)
                    b |= uint64_t(p[i]) << (8 * i);
                p += 8;
                std::memcpy(&values[size_t(c)], &b, sizeof b);
                exponent[size_t(c)] = -1;
                continue;
            } else {
                exponent[size_t(c)] = int8_t(token >> 1);
                mantissa[size_t(c)] = UnZigZag(GetVarint(p));
            }
            values[size_t(c)] = Decimal(mantissa[size_t(c)], exponent[size_t(c)]);
        }
        return p;
    }
};

namespace {

// A sample object and a sample record name their channels alike.
template <class Sample>
TTraceValues ChannelsOf(const Sample& s, int32_t lap)
{
    TTraceValues v {};
    v[tcTOD] = s.TOD;
    v[tcDistance] = s.Distance;
    v[tcSpeed] = s.Speed;
    v[tcRPM] = s.RPM;
    v[tcSteering] = s.Steering;
    v[tcThrottle] = s.Throttle;
    v[tcBrake] = s.Brake;
    v[tcGear] = s.Gear;
    v[tcFLP] = s.FLP;
    v[tcFLT] = s.FLT;
    v[tcFRP] = s.FRP;
    v[tcFRT] = s.FRT;
    v[tcRLP] = s.RLP;
    v[tcRLT] = s.RLT;
    v[tcRRP] = s.RRP;
    v[tcRRT] = s.RRT;
    v[tcFuelUsed] = s.FuelUsed;
    v[tcOTStatus] = s.OTStatus ? 1 : 0;
    v[tcServerStatus] = s.ServerStatus;
    v[tcLap] = lap;
    return v;
}

} // namespace

TTraceValues TraceValues(const TTelemetryObj& o)
{
    return ChannelsOf(o, o.Lap);
}

TTraceValues TraceValues(const TTelemetryData& s, int32_t lap)
{
    return ChannelsOf(s, lap);
}

TTelemetryObj TraceSample(const TTraceValues& v)
{
    TTelemetryObj o;
    o.TOD = v[tcTOD];
    o.Distance = v[tcDistance];
    o.Speed = v[tcSpeed];
    o.RPM = v[tcRPM];
    o.Steering = v[tcSteering];
    o.Throttle = v[tcThrottle];
    o.Brake = v[tcBrake];
    o.Gear = v[tcGear];
    o.FLP = v[tcFLP];
    o.FLT = v[tcFLT];
    o.FRP = v[tcFRP];
    o.FRT = v[tcFRT];
    o.RLP = v[tcRLP];
    o.RLT = v[tcRLT];
    o.RRP = v[tcRRP];
    o.RRT = v[tcRRT];
    o.FuelUsed = v[tcFuelUsed];
    o.OTStatus = v[tcOTStatus] != 0;
    o.ServerStatus = int32_t(v[tcServerStatus]);
    o.Lap = int32_t(v[tcLap]);
    return o;
}

TTelemetryList::TTelemetryList() = default;
TTelemetryList::~TTelemetryList() = default;

TTelemetryList::TTelemetryList(const TTelemetryList& other) : m_count(other.m_count), m_bytes(other.m_bytes)
{
}

TTelemetryList& TTelemetryList::operator=(const TTelemetryList& other)
{
    if (this != &other) {
        m_count = other.m_count;
        m_bytes = other.m_bytes;
        m_tail.reset();
    }
    return *this;
}

TTelemetryList::State& TTelemetryList::tail()
{
    if (!m_tail) {
        // A copy or a cut list appends after its last sample as it stands.
        auto state = std::make_unique<State>();
        const uint8_t* p = m_bytes.data();
        for (int32_t i = 0; i < m_count; ++i)
            p = state->decode(p);
        m_tail = std::move(state);
    }
    return *m_tail;
}

void TTelemetryList::add(const TTraceValues& values)
{
    tail().encode(values, m_bytes);
    ++m_count;
}

TTelemetryObj TTelemetryList::at(int32_t i) const
{
    if (i < 0 || i >= m_count)
        return {};
    if (i == m_count - 1 && m_tail)
        return TraceSample(m_tail->values);
    TTelemetryTraceReader reader(*this);
    while (reader.index() <= i)
        reader.next();
    return reader.sample();
}

void TTelemetryList::truncate(int32_t n)
{
    if (n >= m_count)
        return;
    if (n <= 0) {
        clear();
        return;
    }
    TTelemetryTraceReader reader(*this);
    while (reader.index() < n)
        reader.next();
    m_bytes.resize(reader.offset());
    m_count = n;
    m_tail.reset();
}

void TTelemetryList::clear()
{
    m_bytes.clear();
    m_count = 0;
    m_tail.reset();
}

void TTelemetryList::reserve(int32_t n)
{
    // A sample of the usual feed takes 10 to 20 bytes.
    if (n > 0)
        m_bytes.reserve(m_bytes.size() + size_t(n) * 16);
}

TTelemetryList* TTelemetryList::copyFirst(int32_t n) const
{
    auto copy = std::make_unique<TTelemetryList>();
    if (n >= m_count) {
        copy->m_bytes = m_bytes;
        copy->m_count = m_count;
    } else if (n > 0) {
        TTelemetryTraceReader reader(*this);
        while (reader.index() < n)
            reader.next();
        copy->m_bytes.assign(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(reader.offset()));
        copy->m_count = n;
    }
    return copy.release();
}

size_t TTelemetryList::memoryBytes() const
{
    return sizeof *this + m_bytes.capacity() + (m_tail ? sizeof(State) : 0);
}

TTelemetryTraceReader::TTelemetryTraceReader(const TTelemetryList& list)
    : m_list(list), m_state(std::make_unique<TTelemetryList::State>())
{
}

TTelemetryTraceReader::~TTelemetryTraceReader() = default;

bool TTelemetryTraceReader::next()
{
    if (m_read >= m_list.m_count)
        return false;
    m_at = size_t(m_state->decode(m_list.m_bytes.data() + m_at) - m_list.m_bytes.data());
    ++m_read;
    return true;
}

const TTraceValues& TTelemetryTraceReader::values() const
{
    return m_state->values;
}
