#include "model/Snapshot.h"

#include "model/SessionDatabase.h"
#include "model/TrackConfig.h"
#include "platform/BackgroundThread.h"
#include "platform/BigBlockAllocator.h"
#include "platform/OnThreads.h"
#include "platform/Zlib.h"
#include "util/TextUtils.h"

#include <QBuffer>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Records are copied member by member into the little-endian stream layout.
static_assert(std::endian::native == std::endian::little, "the stream layout is little-endian");

namespace {

const QString kReadError = QStringLiteral("Stream read error");
const QString kWriteError = QStringLiteral("Stream write error");

QString unsupportedText(const char* typeName)
{
    return QStringLiteral("Unsupported field type %1").arg(QLatin1StringView(typeName));
}

// ---- Plans: a record's fields as copy steps over its C++ members ----

enum class OpKind : uint8_t {
    Raw,          // packed bytes that are the member's bytes (numbers, characters, reserved spans)
    Bool,         // one byte 0/1
    Zero,         // object reference: 4 zero bytes, skipped on reading
    String,
    Array,
    Record,
    Unsupported,  // variants and anything else the encoding cannot carry
};

struct Plan;

struct Op {
    OpKind kind;
    int32_t width;              // packed width (Raw, Bool, Zero)
    size_t offset;              // offset of the member in the C++ record
    const Plan* record;         // Record
    const DynArrayOps* array;   // Array
    const char* typeName;       // Unsupported
};

struct Plan {
    const RecordTable* table = nullptr;
    std::vector<Op> ops;
    int64_t fixedBytes = 0;          // packed bytes of the Raw, Bool and Zero steps
    std::vector<uint32_t> managed;   // indexes of the other steps
};

const char* kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int32: return "Int32";
    case FieldKind::Int64: return "Int64";
    case FieldKind::Double: return "Double";
    case FieldKind::Bool: return "Boolean";
    case FieldKind::Char16: return "WideChar";
    case FieldKind::String: return "UnicodeString";
    case FieldKind::DynArray: return "DynArray";
    case FieldKind::ObjectRef: return "Class";
    case FieldKind::Bytes: return "Bytes";
    case FieldKind::Record: return "Record";
    case FieldKind::Variant: return "Variant";
    }
    return "Unknown";
}

// Member offsets are those of the C++ type, so a plan is made once per table
// from the first object seen and shared by every object of the table.
std::recursive_mutex gPlanMutex;
std::unordered_map<const RecordTable*, std::unique_ptr<Plan>> gPlans;

const Plan& sharedPlanFor(const RecordTable& table, const void* object)
{
    std::lock_guard lock(gPlanMutex);
    auto it = gPlans.find(&table);
    if (it != gPlans.end())
        return *it->second;

    auto plan = std::make_unique<Plan>();
    plan->table = &table;
    const auto* base = static_cast<const char*>(object);
    for (const FieldDesc& f : table) {
        const auto* member = static_cast<const char*>(f.in(object));
        Op op {OpKind::Raw, f.width, size_t(member - base), nullptr, nullptr, nullptr};
        switch (f.kind) {
        case FieldKind::Int32:
        case FieldKind::Int64:
        case FieldKind::Double:
        case FieldKind::Char16:
        case FieldKind::Bytes:
            // Neighbouring members that also lie side by side in memory are one copy.
            if (!plan->ops.empty() && plan->ops.back().kind == OpKind::Raw
                && plan->ops.back().offset + size_t(plan->ops.back().width) == op.offset) {
                plan->ops.back().width += f.width;
                plan->fixedBytes += f.width;
                continue;
            }
            break;
        case FieldKind::Bool:
            op.kind = OpKind::Bool;
            break;
        case FieldKind::ObjectRef:
            op.kind = OpKind::Zero;
            break;
        case FieldKind::String:
            op.kind = OpKind::String;
            break;
        case FieldKind::DynArray:
            op.kind = OpKind::Array;
            op.array = f.array;
            break;
        case FieldKind::Record:
            op.kind = OpKind::Record;
            op.record = &sharedPlanFor(*f.record, member);
            break;
        case FieldKind::Variant:
            op.kind = OpKind::Unsupported;
            op.typeName = kindName(f.kind);
            break;
        }
        if (op.kind == OpKind::Raw || op.kind == OpKind::Bool || op.kind == OpKind::Zero)
            plan->fixedBytes += op.width;
        else
            plan->managed.push_back(uint32_t(plan->ops.size()));
        plan->ops.push_back(op);
    }
    const Plan& result = *plan;
    gPlans.emplace(&table, std::move(plan));
    return result;
}

// Plans are made once and never freed. Encoders on several threads look one
// up at every array they meet: each thread keeps those it has seen.
const Plan& planFor(const RecordTable& table, const void* object)
{
    thread_local std::unordered_map<const RecordTable*, const Plan*> seen;
    const auto it = seen.find(&table);
    if (it != seen.end())
        return *it->second;
    const Plan& plan = sharedPlanFor(table, object);
    seen.emplace(&table, &plan);
    return plan;
}

template <class T>
T& member(void* record, size_t offset)
{
    return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

template <class T>
const T& member(const void* record, size_t offset)
{
    return *reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

const char* unsupportedElement(const DynArrayOps& ops)
{
    switch (ops.elementKind) {
    case FieldKind::Int32:
    case FieldKind::String:
        return nullptr;
    case FieldKind::Record:
        return ops.elementTable ? nullptr : "Record";
    default:
        return kindName(ops.elementKind);
    }
}

// ---- Size ----

struct SizeError {
    const char* typeName = nullptr;
    bool tooLong = false;
};

int64_t stringSize(const QString& s, SizeError& err)
{
    if (s.size() > std::numeric_limits<int32_t>::max())
        err.tooLong = true;
    return 4 + int64_t(s.size()) * 2;
}

int64_t recordSize(const Plan& plan, const void* rec, SizeError& err);

int64_t arraySize(const DynArrayOps& ops, const void* arr, SizeError& err)
{
    const int32_t n = ops.length(arr);
    if (n <= 0)
        return 4;
    if (const char* bad = unsupportedElement(ops)) {
        err.typeName = bad;
        return 0;
    }
    void* a = const_cast<void*>(arr);
    switch (ops.elementKind) {
    case FieldKind::Int32:
        return 4 + int64_t(n) * 4;
    case FieldKind::String: {
        int64_t total = 4;
        for (int32_t i = 0; i < n; ++i)
            total += stringSize(*static_cast<const QString*>(ops.element(a, i)), err);
        return total;
    }
    default: {
        const Plan& plan = planFor(*ops.elementTable, ops.element(a, 0));
        if (plan.managed.empty())
            return 4 + int64_t(n) * plan.fixedBytes;
        int64_t total = 4;
        for (int32_t i = 0; i < n && !err.typeName; ++i)
            total += recordSize(plan, ops.element(a, i), err);
        return total;
    }
    }
}

int64_t recordSize(const Plan& plan, const void* rec, SizeError& err)
{
    int64_t total = plan.fixedBytes;
    for (uint32_t index : plan.managed) {
        const Op& op = plan.ops[index];
        switch (op.kind) {
        case OpKind::String:
            total += stringSize(member<QString>(rec, op.offset), err);
            break;
        case OpKind::Array:
            total += arraySize(*op.array, static_cast<const char*>(rec) + op.offset, err);
            break;
        case OpKind::Record:
            total += recordSize(*op.record, static_cast<const char*>(rec) + op.offset, err);
            break;
        default:
            err.typeName = op.typeName;
            break;
        }
        if (err.typeName)
            return 0;
    }
    return total;
}

int64_t payloadSize(const void* value, const TKBType& type, SizeError& err)
{
    if (type.record)
        return recordSize(planFor(*type.record, value), value, err);
    if (type.array)
        return arraySize(*type.array, value, err);
    err.typeName = "Unknown";
    return 0;
}

// ---- Encoding (the buffer has the exact size computed above) ----

inline void putInt32(uint8_t*& out, int32_t v)
{
    std::memcpy(out, &v, 4);
    out += 4;
}

void encodeString(const QString& s, uint8_t*& out)
{
    const int32_t n = int32_t(s.size());
    putInt32(out, n);
    if (n > 0) {
        // constData, not utf16(): that one copies a literal's text to end it
        // with a zero, which the stream does not hold.
        std::memcpy(out, s.constData(), size_t(n) * 2);
        out += size_t(n) * 2;
    }
}

void encodeRecord(const Plan& plan, const void* rec, uint8_t*& out);

void encodeArray(const DynArrayOps& ops, const void* arr, uint8_t*& out)
{
    const int32_t n = ops.length(arr);
    putInt32(out, n > 0 ? n : 0);
    if (n <= 0)
        return;
    void* a = const_cast<void*>(arr);
    switch (ops.elementKind) {
    case FieldKind::Int32:
        std::memcpy(out, ops.element(a, 0), size_t(n) * 4);
        out += size_t(n) * 4;
        break;
    case FieldKind::String:
        for (int32_t i = 0; i < n; ++i)
            encodeString(*static_cast<const QString*>(ops.element(a, i)), out);
        break;
    default: {
        const Plan& plan = planFor(*ops.elementTable, ops.element(a, 0));
        for (int32_t i = 0; i < n; ++i)
            encodeRecord(plan, ops.element(a, i), out);
        break;
    }
    }
}

void encodeRecord(const Plan& plan, const void* rec, uint8_t*& out)
{
    const auto* base = static_cast<const char*>(rec);
    for (const Op& op : plan.ops) {
        switch (op.kind) {
        case OpKind::Raw:
            std::memcpy(out, base + op.offset, size_t(op.width));
            out += op.width;
            break;
        case OpKind::Bool:
            *out++ = member<bool>(rec, op.offset) ? 1 : 0;
            break;
        case OpKind::Zero:
            std::memset(out, 0, size_t(op.width));
            out += op.width;
            break;
        case OpKind::String:
            encodeString(member<QString>(rec, op.offset), out);
            break;
        case OpKind::Array:
            encodeArray(*op.array, base + op.offset, out);
            break;
        case OpKind::Record:
            encodeRecord(*op.record, base + op.offset, out);
            break;
        case OpKind::Unsupported:
            break; // refused by the size pass before anything is written
        }
    }
}

// Where each element of an array of records ends in its block's payload,
// for encoding the elements on several threads.
struct ElementEnds {
    const Plan* plan = nullptr;
    std::vector<int64_t> ends; // after the count: ends[i] is element i's end
};

// Blocks of arrays of records from this size on are encoded on several threads
// when the caller leaves the number to the writer.
constexpr int64_t kParallelBlockBytes = int64_t(4) << 20;

// The array's payload size as arraySize gives it, with its elements' ends.
int64_t recordArraySize(const DynArrayOps& ops, const void* arr, ElementEnds& ends, SizeError& err)
{
    void* a = const_cast<void*>(arr);
    const int32_t n = ops.length(arr);
    ends.plan = &planFor(*ops.elementTable, ops.element(a, 0));
    ends.ends.resize(size_t(n));
    int64_t total = 4;
    for (int32_t i = 0; i < n && !err.typeName; ++i) {
        total += recordSize(*ends.plan, ops.element(a, i), err);
        ends.ends[size_t(i)] = total;
    }
    return total;
}

// The same on `threads` threads: each element's size is taken on its own
// (a long session's cars hold many laps each), then the ends are summed in order.
int64_t recordArraySizeOnThreads(const DynArrayOps& ops, const void* arr, ElementEnds& ends, SizeError& err,
                                 int threads)
{
    const int32_t n = ops.length(arr);
    if (threads <= 1 || n < 2)
        return recordArraySize(ops, arr, ends, err);
    void* a = const_cast<void*>(arr);
    ends.plan = &planFor(*ops.elementTable, ops.element(a, 0));
    ends.ends.assign(size_t(n), 0);
    const int workers = std::min(threads, int(n));
    std::vector<SizeError> errors(static_cast<size_t>(workers));
    // The first element (in array order) whose size failed, as the serial pass stops at it.
    std::atomic<int32_t> firstBad {n};
    std::atomic<int32_t> next {0};
    auto work = [&](int w) {
        SizeError& e = errors[size_t(w)];
        for (int32_t i = next++; i < n; i = next++) {
            SizeError one;
            ends.ends[size_t(i)] = recordSize(*ends.plan, ops.element(a, i), one);
            e.tooLong = e.tooLong || one.tooLong;
            if (one.typeName) {
                e.typeName = one.typeName;
                for (int32_t seen = firstBad.load(); i < seen && !firstBad.compare_exchange_weak(seen, i);) {
                }
            }
        }
    };
    lv::OnThreads(workers, work);
    const int32_t bad = firstBad.load();
    int64_t total = 4;
    for (int32_t i = 0; i < n; ++i) {
        total += ends.ends[size_t(i)];
        ends.ends[size_t(i)] = total;
    }
    for (const SizeError& e : errors)
        err.tooLong = err.tooLong || e.tooLong;
    if (bad < n) {
        SizeError one;
        recordSize(*ends.plan, ops.element(a, bad), one);
        err.typeName = one.typeName;
    }
    return total;
}

// The elements encoded by `threads` threads, each taking the next element not
// yet taken; each lands where the serial encoding puts it.
void encodeElements(const DynArrayOps& ops, const void* arr, const ElementEnds& ends, uint8_t* payload, int threads)
{
    void* a = const_cast<void*>(arr);
    const auto n = int32_t(ends.ends.size());
    uint8_t* count = payload;
    putInt32(count, n);
    std::atomic<int32_t> next {0};
    auto work = [&](int) {
        for (int32_t i = next++; i < n; i = next++) {
            uint8_t* out = payload + (i == 0 ? 4 : ends.ends[size_t(i) - 1]);
            encodeRecord(*ends.plan, ops.element(a, i), out);
        }
    };
    lv::OnThreads(std::min(threads, n), work);
}

void encodeBlock(const void* value, const TKBType& type, uint16_t dataVersion, uint8_t* out,
                 const ElementEnds* ends, int threads)
{
    out[0] = SnapshotFormatVersion;
    out[1] = kdoAlwaysSet | kdoAnsiStringCodePage;
    out[2] = uint8_t(dataVersion & 0xFF);
    out[3] = uint8_t(dataVersion >> 8);
    out += SnapshotHeaderSize;
    if (type.record)
        encodeRecord(planFor(*type.record, value), value, out);
    else if (ends)
        encodeElements(*type.array, value, *ends, out, threads);
    else
        encodeArray(*type.array, value, out);
}

// ---- Decoding ----

// Every read checks what remains first; counts are bounded by it before any
// array or text is allocated, so a hostile count costs no more memory than
// the bytes that claim to hold its elements.
struct Input {
    const uint8_t* p;
    const uint8_t* end;
    const char* unsupported = nullptr;

    size_t left() const { return size_t(end - p); }
    bool take(void* target, size_t n)
    {
        if (left() < n)
            return false;
        copyBytes(static_cast<uint8_t*>(target), p, n);
        p += n;
        return true;
    }
    // Most copies are a few numbers side by side: copied inline in two
    // overlapping words rather than by a call for each.
    static void copyBytes(uint8_t* to, const uint8_t* from, size_t n)
    {
        if (n >= 8 && n <= 16)
            copyOverlapping<uint64_t>(to, from, n);
        else if (n >= 4 && n < 8)
            copyOverlapping<uint32_t>(to, from, n);
        else
            std::memcpy(to, from, n);
    }
    // n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a head and a tail word.
    template <class Word>
    static void copyOverlapping(uint8_t* to, const uint8_t* from, size_t n)
    {
        Word head = 0;
        Word tail = 0;
        std::memcpy(&head, from, sizeof(Word));
        std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
        std::memcpy(to, &head, sizeof(Word));
        std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
    }
    bool skip(size_t n)
    {
        if (left() < n)
            return false;
        p += n;
        return true;
    }
    bool count(int32_t& n, size_t elementSize)
    {
        if (!take(&n, 4) || n < 0)
            return false;
        return uint64_t(n) * elementSize <= left();
    }
};

// Short texts recur through a session (line and section names, statuses,
// driver names): a decode on threads shares one copy of each it has met
// lately instead of allocating every one. Each thread keeps its own table
// for the block it decodes.
class TextTable {
public:
    static constexpr int32_t kLongest = 24; // characters; longer texts are rarely repeated

    // The text of n characters at p, shared when it was met lately.
    const QString* find(const uint8_t* p, int32_t n, size_t& slot) const
    {
        // Eight bytes at a time, the last word padded with zeros.
        uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(n);
        const size_t bytes = size_t(n) * 2;
        for (size_t i = 0; i < bytes; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, std::min<size_t>(8, bytes - i));
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        slot = size_t(h ^ (h >> 29)) & (kSlots - 1);
        const QString& t = m_slots[slot];
        if (t.size() == n && std::memcmp(t.constData(), p, size_t(n) * 2) == 0)
            return &t;
        return nullptr;
    }
    void keep(size_t slot, const QString& text) { m_slots[slot] = text; }

    // Texts of up to eight characters (most of a lap's: statuses, car
    // numbers, line and section names) are looked up by their units as two
    // words kept in the slot, without reading the text kept. p must have 16
    // bytes after it.
    static constexpr int32_t kShortest = 8;
    const QString& findShort(const uint8_t* p, int32_t n)
    {
        const size_t bytes = size_t(n) * 2;
        uint64_t w0 = 0;
        uint64_t w1 = 0;
        std::memcpy(&w0, p, 8);
        std::memcpy(&w1, p + 8, 8);
        if (bytes < 8) {
            w0 &= (uint64_t(1) << (bytes * 8)) - 1;
            w1 = 0;
        } else if (bytes < 16) {
            w1 &= (uint64_t(1) << ((bytes - 8) * 8)) - 1;
        }
        const uint64_t h = (w0 * 0x9E3779B97F4A7C15ull) ^ (w1 * 0xC2B2AE3D27D4EB4Full) ^ uint64_t(n);
        ShortSlot& slot = m_short[size_t(h >> 52) & (kShortSlots - 1)];
        if (slot.n != n || slot.w0 != w0 || slot.w1 != w1) {
            slot.n = n;
            slot.w0 = w0;
            slot.w1 = w1;
            slot.text = QString(n, Qt::Uninitialized);
            std::memcpy(slot.text.data(), p, bytes);
        }
        return slot.text;
    }

private:
    static constexpr size_t kSlots = 4096;
    std::vector<QString> m_slots = std::vector<QString>(kSlots);
    struct ShortSlot {
        uint64_t w0 = 0;
        uint64_t w1 = 0;
        int32_t n = 0;
        QString text;
    };
    static constexpr size_t kShortSlots = 4096;
    std::vector<ShortSlot> m_short = std::vector<ShortSlot>(kShortSlots);
};

thread_local TextTable* tTexts = nullptr;

bool decodeString(QString& s, Input& in)
{
    int32_t n = 0;
    if (!in.count(n, 2))
        return false;
    if (n == 0) {
        // A fresh record's texts are empty already.
        if (!s.isNull())
            s = QString();
        return true;
    }
    if (tTexts && n <= TextTable::kShortest && in.left() >= 16) {
        s = tTexts->findShort(in.p, n);
        in.p += size_t(n) * 2;
        return true;
    }
    if (tTexts && n <= TextTable::kLongest) {
        size_t slot = 0;
        if (const QString* seen = tTexts->find(in.p, n, slot)) {
            s = *seen;
            in.p += size_t(n) * 2;
            return true;
        }
        s = QString(n, Qt::Uninitialized);
        if (!in.take(s.data(), size_t(n) * 2))
            return false;
        tTexts->keep(slot, s);
        return true;
    }
    s = QString(n, Qt::Uninitialized);
    return in.take(s.data(), size_t(n) * 2);
}

bool decodeRecord(const Plan& plan, void* rec, Input& in);

// An array's element count, checked against the bytes left as the smallest
// elements would need them.
bool arrayCount(const DynArrayOps& ops, Input& in, int32_t& n)
{
    if (const char* bad = unsupportedElement(ops)) {
        in.unsupported = bad;
        return false;
    }
    const size_t minimum = ops.elementKind == FieldKind::Record ? size_t(ops.elementTable->size) : 4;
    return in.count(n, minimum);
}

bool decodeArray(const DynArrayOps& ops, void* arr, Input& in)
{
    int32_t n = 0;
    if (!arrayCount(ops, in, n))
        return false;
    ops.setLength(arr, n);
    if (n == 0)
        return true;
    switch (ops.elementKind) {
    case FieldKind::Int32:
        return in.take(ops.element(arr, 0), size_t(n) * 4);
    case FieldKind::String:
        for (int32_t i = 0; i < n; ++i)
            if (!decodeString(*static_cast<QString*>(ops.element(arr, i)), in))
                return false;
        return true;
    default: {
        const Plan& plan = planFor(*ops.elementTable, ops.element(arr, 0));
        for (int32_t i = 0; i < n; ++i)
            if (!decodeRecord(plan, ops.element(arr, i), in))
                return false;
        return true;
    }
    }
}

bool decodeRecord(const Plan& plan, void* rec, Input& in)
{
    auto* base = static_cast<char*>(rec);
    for (const Op& op : plan.ops) {
        switch (op.kind) {
        case OpKind::Raw:
            if (!in.take(base + op.offset, size_t(op.width)))
                return false;
            break;
        case OpKind::Bool: {
            uint8_t b = 0;
            if (!in.take(&b, 1))
                return false;
            member<bool>(rec, op.offset) = b != 0;
            break;
        }
        case OpKind::Zero:
            // The writer's pointer means nothing here: the field stays empty.
            if (!in.skip(size_t(op.width)))
                return false;
            break;
        case OpKind::String:
            if (!decodeString(member<QString>(rec, op.offset), in))
                return false;
            break;
        case OpKind::Array:
            if (!decodeArray(*op.array, base + op.offset, in))
                return false;
            break;
        case OpKind::Record:
            if (!decodeRecord(*op.record, base + op.offset, in))
                return false;
            break;
        case OpKind::Unsupported:
            in.unsupported = op.typeName;
            return false;
        }
    }
    return true;
}

// Steps over one encoded record as decodeRecord reads it, allocating
// nothing: where each element of an array starts. It fails where the decode
// fails for want of bytes; what it does not check (an unsupported field's
// name) the decode that follows a failed walk reports. The bytes follow the
// record's fields in their table's order; a skip plan joins the fixed-size
// fields between two texts or arrays (an embedded record's too) into one step.
struct SkipStep {
    int64_t fixedBefore;      // bytes of fixed-size fields before the field
    FieldKind kind;           // String, DynArray or Variant
    const DynArrayOps* array; // DynArray
};

struct SkipPlan {
    std::vector<SkipStep> steps;
    int64_t fixedAfter = 0;   // fixed bytes after the last step
};

void addSkipSteps(SkipPlan& plan, const RecordTable& table)
{
    for (const FieldDesc& f : table) {
        switch (f.kind) {
        case FieldKind::Bool:
            plan.fixedAfter += 1;
            break;
        case FieldKind::Record:
            addSkipSteps(plan, *f.record);
            break;
        case FieldKind::String:
        case FieldKind::DynArray:
        case FieldKind::Variant:
            plan.steps.push_back({plan.fixedAfter, f.kind, f.array});
            plan.fixedAfter = 0;
            break;
        default:
            plan.fixedAfter += f.width;
            break;
        }
    }
}

const SkipPlan& skipPlanFor(const RecordTable& table)
{
    thread_local std::unordered_map<const RecordTable*, const SkipPlan*> seen;
    const auto it = seen.find(&table);
    if (it != seen.end())
        return *it->second;
    static std::mutex lock;
    static std::unordered_map<const RecordTable*, std::unique_ptr<SkipPlan>> plans;
    std::lock_guard guard(lock);
    auto& plan = plans[&table];
    if (!plan) {
        plan = std::make_unique<SkipPlan>();
        addSkipSteps(*plan, table);
    }
    seen.emplace(&table, plan.get());
    return *plan;
}

bool skipRecord(const SkipPlan& plan, Input& in);

bool skipArray(const DynArrayOps& ops, Input& in)
{
    int32_t n = 0;
    if (!arrayCount(ops, in, n))
        return false;
    switch (ops.elementKind) {
    case FieldKind::Int32:
        return in.skip(size_t(n) * 4);
    case FieldKind::String:
        for (int32_t i = 0; i < n; ++i) {
            int32_t chars = 0;
            if (!in.count(chars, 2) || !in.skip(size_t(chars) * 2))
                return false;
        }
        return true;
    default: {
        const SkipPlan& plan = skipPlanFor(*ops.elementTable);
        if (plan.steps.empty())
            return in.skip(size_t(n) * size_t(plan.fixedAfter));
        for (int32_t i = 0; i < n; ++i)
            if (!skipRecord(plan, in))
                return false;
        return true;
    }
    }
}

bool skipRecord(const SkipPlan& plan, Input& in)
{
    for (const SkipStep& step : plan.steps) {
        if (!in.skip(size_t(step.fixedBefore)))
            return false;
        switch (step.kind) {
        case FieldKind::String: {
            int32_t n = 0;
            if (!in.count(n, 2) || !in.skip(size_t(n) * 2))
                return false;
            break;
        }
        case FieldKind::DynArray:
            if (!skipArray(*step.array, in))
                return false;
            break;
        default:
            in.unsupported = kindName(step.kind);
            return false;
        }
    }
    return in.skip(size_t(plan.fixedAfter));
}

std::atomic<int64_t> gBlocksReadOnThreads {0};

// An array of records decoded on `threads` threads: this thread steps over
// the elements to find where each starts while the others decode those found
// so far, each taking the next element not yet taken into its own place; the
// walk done, this thread decodes too. The result and the bytes read are
// decodeArray's; on a failure the first failing element's error stands.
bool decodeRecordsOnThreads(const DynArrayOps& ops, void* arr, Input& in, int threads)
{
    const Input start = in;
    const size_t minimum = size_t(ops.elementTable->size);
    int32_t n = 0;
    if (!in.count(n, minimum))
        return false;
    if (n == 0) {
        ops.setLength(arr, 0);
        return true;
    }
    std::vector<const uint8_t*> starts(size_t(n) + 1);
    starts[0] = in.p;
    ops.setLength(arr, n);
    const Plan& plan = planFor(*ops.elementTable, ops.element(arr, 0));
    // Elements whose end the walk has found; n + 1 when the walk failed.
    std::atomic<int32_t> found {0};
    std::atomic<int32_t> next {0};
    std::atomic<int32_t> firstBad {n};
    auto decode = [&] {
        TextTable texts;
        tTexts = &texts;
        struct Forget {
            ~Forget() { tTexts = nullptr; }
        } forget;
        try {
            for (int32_t i = next++; i < n; i = next++) {
                for (int32_t f = found.load(); f <= i; f = found.load())
                    found.wait(f);
                if (found.load() > n)
                    return;
                Input one {starts[size_t(i)], starts[size_t(i) + 1]};
                if (!decodeRecord(plan, ops.element(arr, i), one) || one.p != starts[size_t(i) + 1]) {
                    for (int32_t seen = firstBad.load(); i < seen && !firstBad.compare_exchange_weak(seen, i);) {
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            firstBad = 0;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, int(n)); ++t)
        helpers.emplace_back(decode);
    Input walk = in;
    bool walked = true;
    for (int32_t i = 0; i < n; ++i) {
        if (!skipRecord(skipPlanFor(*ops.elementTable), walk)) {
            walked = false;
            break;
        }
        starts[size_t(i) + 1] = walk.p;
        found.store(i + 1);
        found.notify_all();
    }
    if (!walked) {
        found.store(n + 1);
        found.notify_all();
    } else {
        decode();
    }
    for (std::thread& t : helpers)
        t.join();
    if (!walked || firstBad.load() < n) {
        // Decoded again in order, the failure is reported as the plain decode does.
        in = start;
        return decodeArray(ops, arr, in);
    }
    in.p = walk.p;
    ++gBlocksReadOnThreads;
    return true;
}

bool acceptedOptions(uint8_t flags)
{
    // Only UTF-16 texts with 32-bit counts are read; the code-page bit only
    // concerns 8-bit texts, which no record holds.
    return (flags & kdoAlwaysSet) && (flags & ~(kdoAlwaysSet | kdoAnsiStringCodePage)) == 0;
}

// ---- Streams ----

// The unread bytes of a device: a memory buffer is read in place, any other
// device once into memory.
struct DeviceInput {
    QIODevice& device;
    qint64 start = 0;
    QByteArray held;
    QByteArrayView data;

    explicit DeviceInput(QIODevice& d)
        : device(d)
    {
        if (!d.isReadable())
            return;
        start = d.isSequential() ? 0 : d.pos();
        if (auto* buffer = qobject_cast<QBuffer*>(&d)) {
            const QByteArray& all = buffer->data();
            if (start <= all.size())
                data = QByteArrayView(all).sliced(start);
        } else {
            held = d.readAll();
            data = held;
        }
    }
    // Leaves the device right after the bytes consumed.
    void finish(qsizetype consumed)
    {
        if (!device.isSequential())
            device.seek(start + consumed);
    }
};

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// threads: 1 encodes on this thread alone, more share an array of records
// among that many, 0 leaves it to the block's size.
bool writeBytes(QIODevice& stream, const void* value, const TKBType& type, uint16_t dataVersion,
                bool preSize, QString* error, int threads = 1)
{
    SizeError err;
    ElementEnds elementEnds;
    const bool records = type.array && type.array->elementKind == FieldKind::Record && type.array->elementTable
        && type.array->length(value) > 1;
    const int64_t size = SnapshotHeaderSize
        + (records && threads != 1
               ? recordArraySizeOnThreads(*type.array, value, elementEnds, err,
                                          threads == 0 ? std::max(1, QThread::idealThreadCount())
                                                       : threads)
               : payloadSize(value, type, err));
    if (threads == 0)
        threads = size >= kParallelBlockBytes ? std::max(1, QThread::idealThreadCount()) : 1;
    const ElementEnds* ends = records && threads > 1 ? &elementEnds : nullptr;
    if (err.typeName) {
        setError(error, unsupportedText(err.typeName));
        return false;
    }
    if (err.tooLong || size > std::numeric_limits<qsizetype>::max() / 2 || !stream.isWritable()) {
        setError(error, kWriteError);
        return false;
    }
    auto* buffer = qobject_cast<QBuffer*>(&stream);
    if (preSize && buffer && !(buffer->openMode() & QIODevice::Append)) {
        // The memory stream grows once to the block's end and the block is
        // encoded in place.
        const qint64 pos = buffer->pos();
        QByteArray& bytes = buffer->buffer();
        try {
            if (bytes.size() < pos + size)
                bytes.resize(qsizetype(pos + size));
        } catch (const std::bad_alloc&) {
            setError(error, kWriteError);
            return false;
        }
        // A long race's competitors are hundreds of MB written once on fresh
        // pages: huge pages take a fraction of the faults.
        if (size >= kParallelBlockBytes)
            lv::adviseHugePages(bytes.data() + pos, size_t(size));
        encodeBlock(value, type, dataVersion, reinterpret_cast<uint8_t*>(bytes.data()) + pos, ends, threads);
        buffer->seek(pos + size);
        return true;
    }
    QByteArray bytes;
    try {
        bytes.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        setError(error, kWriteError);
        return false;
    }
    encodeBlock(value, type, dataVersion, reinterpret_cast<uint8_t*>(bytes.data()), ends, threads);
    if (stream.write(bytes) != bytes.size()) {
        setError(error, kWriteError);
        return false;
    }
    return true;
}

// Moves the elements read into the live array's own storage, so that every
// holder of it (the display set shares LiveCompetitors) sees them.
template <class T>
void replaceElements(DynArray<T>& live, DynArray<T>& read)
{
    const int32_t n = read.length();
    live.setLength(0);
    if (n == 0)
        return;
    live.setLength(n);
    for (int32_t i = 0; i < n; ++i)
        live[i] = std::move(read[i]);
}

// Frees values on a thread of its own that yields to the load and the paint
// after it, one batch at a time; a new batch waits for the one before, and
// the program's end for the last.
class Releaser {
public:
    ~Releaser() { wait(); }
    template <class T>
    void release(std::vector<T>&& values)
    {
        wait();
        if (values.empty())
            return;
        m_thread = std::thread([held = std::move(values)]() mutable {
            lv::YieldToOtherThreads();
            std::vector<T>().swap(held);
        });
    }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

Releaser gReleaser;

// Puts the blocks read into the live model. The values they replace end with
// `read`, which frees the objects they owned.
void installSession(TModelState& read, const TSnapshotBlocks& blocks)
{
    using std::swap;
    if (blocks.TrackData)
        swap(gModel.LiveTrackData, read.LiveTrackData);
    if (blocks.SessionInfo) {
        for (TTelemetryList* list : {gModel.LiveSessionInfo.ReferenceLapA.TelemetryTrace,
                                     gModel.LiveSessionInfo.ReferenceLapB.TelemetryTrace}) {
            // The display copy of the session may still name the old lists.
            if (list && gModel.DisplaySessionInfo.ReferenceLapA.TelemetryTrace == list)
                gModel.DisplaySessionInfo.ReferenceLapA.TelemetryTrace = nullptr;
            if (list && gModel.DisplaySessionInfo.ReferenceLapB.TelemetryTrace == list)
                gModel.DisplaySessionInfo.ReferenceLapB.TelemetryTrace = nullptr;
        }
        swap(gModel.LiveSessionInfo, read.LiveSessionInfo);
    }
    if (blocks.Competitors) {
        ReleaseCompetitorObjects(gModel);
        // The cars replaced are freed on a thread of their own: after a long
        // race they are millions of small blocks, which the session read
        // need not wait for.
        std::vector<TCompetitorInfo> old;
        old.reserve(size_t(gModel.LiveCompetitors.length()));
        for (TCompetitorInfo& c : gModel.LiveCompetitors)
            old.push_back(std::move(c));
        replaceElements(gModel.LiveCompetitors, read.LiveCompetitors);
        gReleaser.release(std::move(old));
    }
    if (blocks.Flags)
        replaceElements(gModel.FlagList, read.FlagList);
}

bool readSessionSnapshot(QByteArrayView data, qsizetype& pos, QString* error)
{
    // Read into a state of its own: a stream that fails half-way leaves the
    // live session as it was.
    TSnapshotBlocks blocks;
    {
        auto read = std::make_unique<TModelState>();
        if (!ReadSnapshotBlocks(data, pos, *read, blocks, error))
            return false;
        installSession(*read, blocks);
    }
    const TSessionInfo& s = gModel.LiveSessionInfo;
    const QString name = CleanFileName(s.EventName + QLatin1Char('_') + s.SessionCode + QStringLiteral(".abs"));
    // The session's database opens while other threads re-key the cars'
    // laps to the track: it touches neither.
    bool opened = false;
    UpdateSectionTimes(true, [&] { opened = CreateSessionDatabase(name, false, false); });
    if (!opened) {
        setError(error, gModel.LastErrorText);
        return false;
    }
    return true;
}

} // namespace

int64_t KBEncodedSize(const void* value, const TKBType& type, QString* error)
{
    SizeError err;
    const int64_t size = payloadSize(value, type, err);
    if (err.typeName) {
        setError(error, unsupportedText(err.typeName));
        return -1;
    }
    return SnapshotHeaderSize + size;
}

bool KBWriteBlock(QIODevice& stream, const void* value, const TKBType& type, uint16_t dataVersion,
                  bool preSize, QString* error)
{
    return writeBytes(stream, value, type, dataVersion, preSize, error);
}

namespace {

// threads: 1 decodes on this thread alone; more share an array of records
// among that many once it is some MB long; 0 takes one per processor.
TKBReadResult readBlock(QByteArrayView data, qsizetype& pos, void* value, const TKBType& type,
                        uint16_t dataVersion, QString* error, int threads)
{
    if (pos < 0 || pos > data.size() || data.size() - pos < SnapshotHeaderSize) {
        setError(error, kReadError);
        return TKBReadResult::Failed;
    }
    const auto* header = reinterpret_cast<const uint8_t*>(data.data()) + pos;
    const uint16_t version = uint16_t(header[2] | (header[3] << 8));
    if (header[0] != SnapshotFormatVersion || version != dataVersion)
        return TKBReadResult::Rejected;
    if (!acceptedOptions(header[1]) || (!type.record && !type.array)) {
        setError(error, kReadError);
        return TKBReadResult::Failed;
    }
    Input in {header + SnapshotHeaderSize, reinterpret_cast<const uint8_t*>(data.data()) + data.size()};
    bool ok = false;
    try {
        if (type.record)
            ok = decodeRecord(planFor(*type.record, value), value, in);
        else if (type.array->elementKind == FieldKind::Record && type.array->elementTable
                 && (threads > 1 || (threads == 0 && in.left() >= size_t(kParallelBlockBytes))))
            ok = decodeRecordsOnThreads(*type.array, value, in,
                                        threads == 0 ? std::max(1, QThread::idealThreadCount()) : threads);
        else
            ok = decodeArray(*type.array, value, in);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        setError(error, in.unsupported ? unsupportedText(in.unsupported) : kReadError);
        return TKBReadResult::Failed;
    }
    pos = in.p - reinterpret_cast<const uint8_t*>(data.data());
    return TKBReadResult::Ok;
}

} // namespace

TKBReadResult KBReadBlock(QByteArrayView data, qsizetype& pos, void* value, const TKBType& type,
                          uint16_t dataVersion, QString* error)
{
    return readBlock(data, pos, value, type, dataVersion, error, 1);
}

TKBReadResult KBReadBlock(QIODevice& stream, void* value, const TKBType& type, uint16_t dataVersion,
                          QString* error)
{
    DeviceInput input(stream);
    qsizetype pos = 0;
    const TKBReadResult result = KBReadBlock(input.data, pos, value, type, dataVersion, error);
    input.finish(pos);
    return result;
}

bool WriteSnapshotBlocks(QIODevice& stream, const TModelState& state, QString* error, int threads)
{
    if (!writeBytes(stream, &state.LiveTrackData, kbRecordType<TTrackData>(), SnapshotDataVersion, true, error))
        return false;
    // The name/value pairs are variants, which the encoding cannot carry: the
    // session travels without them (and keeps them here).
    TSessionInfo info = state.LiveSessionInfo;
    info.Values.reset();
    if (!writeBytes(stream, &info, kbRecordType<TSessionInfo>(), SnapshotDataVersion, true, error))
        return false;
    if (!writeBytes(stream, &state.LiveCompetitors, kbArrayType<TCompetitorInfo>(), SnapshotDataVersion, true, error,
                    threads))
        return false;
    return writeBytes(stream, &state.FlagList, kbArrayType<TFlagInfo>(), SnapshotDataVersion, true, error);
}

bool ReadSnapshotBlocks(QByteArrayView data, qsizetype& pos, TModelState& into, TSnapshotBlocks& read,
                        QString* error, int threads)
{
    read = TSnapshotBlocks();
    auto step = [&](void* value, const TKBType& type, bool& done, int blockThreads = 1) {
        switch (readBlock(data, pos, value, type, SnapshotDataVersion, error, blockThreads)) {
        case TKBReadResult::Ok:
            done = true;
            return true;
        case TKBReadResult::Rejected:
            // The block stays unread; the next step sees the same header.
            return true;
        case TKBReadResult::Failed:
            break;
        }
        return false;
    };
    return step(&into.LiveTrackData, kbRecordType<TTrackData>(), read.TrackData)
        && step(&into.LiveSessionInfo, kbRecordType<TSessionInfo>(), read.SessionInfo)
        && step(&into.LiveCompetitors, kbArrayType<TCompetitorInfo>(), read.Competitors, threads)
        && step(&into.FlagList, kbArrayType<TFlagInfo>(), read.Flags);
}

int64_t CompetitorBlocksReadOnThreads()
{
    return gBlocksReadOnThreads.load();
}

void WaitForReplacedSession()
{
    gReleaser.wait();
}

bool WriteSessionSnapshot(QIODevice& stream, QString* error)
{
    return WriteSnapshotBlocks(stream, gModel, error, 0);
}

bool ReadSessionSnapshot(QIODevice& stream, QString* error)
{
    DeviceInput input(stream);
    qsizetype pos = 0;
    const bool ok = readSessionSnapshot(input.data, pos, error);
    input.finish(pos);
    return ok;
}

bool WriteCompressedSessionSnapshot(QIODevice& stream, QString* error)
{
    QBuffer raw;
    raw.open(QIODevice::ReadWrite);
    if (!WriteSessionSnapshot(raw, error))
        return false;
    const QByteArray packed = lv::CompressSnapshot(raw.data());
    if (packed.isEmpty() || stream.write(packed) != packed.size()) {
        setError(error, kWriteError);
        return false;
    }
    return true;
}

bool ReadCompressedSessionSnapshot(QIODevice& stream, qint64 limit, QString* error)
{
    QByteArray plain;
    QString inflateError;
    if (!lv::zlibDecompressPieces(stream.readAll(), plain, limit, &inflateError)) {
        setError(error, kReadError);
        return false;
    }
    qsizetype pos = 0;
    return readSessionSnapshot(plain, pos, error);
}

bool WriteTelemetryLog(QIODevice& stream)
{
    bool result = false;
    const ArrayOfTelemLog& logs = gModel.TelemetryLogs;
    for (int32_t i = 0; i < logs.length(); ++i) {
        const ArrayOfTelemetryData& log = logs[i];
        // The log holds the ring's first Count slots; the live ring keeps all of its samples.
        ArrayOfTelemetryData entry;
        entry.CarNumber = log.CarNumber;
        entry.Count = log.Count;
        try {
            if (log.Count == log.Samples.length()) {
                entry.Samples = log.Samples;
            } else {
                entry.Samples = log.Samples.copy(0, log.Count);
                entry.Samples.setLength(log.Count);
            }
        } catch (const std::bad_alloc&) {
            result = false;
            continue;
        }
        result = writeBytes(stream, &entry, kbRecordType<ArrayOfTelemetryData>(), SnapshotDataVersion,
                            true, nullptr);
    }
    return result;
}

void ReadTelemetryLog(QIODevice& stream)
{
    DeviceInput input(stream);
    ArrayOfTelemLog& logs = gModel.TelemetryLogs;
    const int32_t n = gModel.LiveCompetitors.length();
    logs.setLength(n);
    qsizetype pos = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Each entry is read apart, so one that fails keeps its previous content.
        ArrayOfTelemetryData entry;
        if (KBReadBlock(input.data, pos, &entry, kbRecordType<ArrayOfTelemetryData>()) != TKBReadResult::Ok)
            break;
        // Count is the ring's next write position: it must lie within the samples read.
        if (entry.Count < 0)
            entry.Count = 0;
        if (entry.Count > entry.Samples.length())
            entry.Count = entry.Samples.length();
        logs[i] = std::move(entry);
    }
    input.finish(pos);
}
