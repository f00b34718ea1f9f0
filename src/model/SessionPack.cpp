#include "model/SessionPack.h"

#include "model/CarPicture.h"
#include "model/FieldTables.h"
#include "model/Registry.h"
#include "platform/BigBlockAllocator.h"
#include "platform/OnThreads.h"
#include "platform/Zlib.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// What a record holds, in its C++ layout: runs of plain bytes copied as they
// lie, and the members a copy must build (texts, arrays, objects, variants).
enum class StepKind : uint8_t { Plain, String, Array, List, Picture, Variant };

struct TStep {
    StepKind kind;
    int32_t offset;  // in the record
    int32_t size;    // Plain: the run's length
    const DynArrayOps* array;
};

struct TPlan {
    std::vector<TStep> steps;
    size_t stride = 0;
    // The record is one run of plain bytes: a whole array of it is one copy.
    bool plain = false;
};

int32_t PlainSize(const FieldDesc& f)
{
    switch (f.kind) {
    case FieldKind::Int32:
        return 4;
    case FieldKind::Int64:
    case FieldKind::Double:
        return 8;
    case FieldKind::Bool:
        return 1;
    case FieldKind::Char16:
        return 2;
    case FieldKind::Bytes:
        return f.width;
    default:
        return 0;
    }
}

void AddSteps(TPlan& plan, const RecordTable& table, const char* top, const char* record)
{
    for (const FieldDesc& f : table) {
        const char* at = static_cast<const char*>(f.in(static_cast<const void*>(record)));
        const auto offset = int32_t(at - top);
        if (const int32_t size = PlainSize(f)) {
            // Only members that lie next to each other join a run: a gap may
            // hold a member a plain copy must not touch.
            if (!plan.steps.empty() && plan.steps.back().kind == StepKind::Plain
                && plan.steps.back().offset + plan.steps.back().size == offset)
                plan.steps.back().size += size;
            else
                plan.steps.push_back({StepKind::Plain, offset, size, nullptr});
            continue;
        }
        switch (f.kind) {
        case FieldKind::String:
            plan.steps.push_back({StepKind::String, offset, 0, nullptr});
            break;
        case FieldKind::DynArray:
            plan.steps.push_back({StepKind::Array, offset, 0, f.array});
            break;
        case FieldKind::ObjectRef:
            plan.steps.push_back(
                {std::strcmp(f.name, "CarBitmap") == 0 ? StepKind::Picture : StepKind::List, offset, 0, nullptr});
            break;
        case FieldKind::Variant:
            plan.steps.push_back({StepKind::Variant, offset, 0, nullptr});
            break;
        case FieldKind::Record:
            AddSteps(plan, *f.record, top, at);
            break;
        default:
            break;
        }
    }
}

// Element access of the arrays of one element type, without the write mark
// the type-erased element access moves.
struct TArrayAccess {
    bool (*unique)(const void* handle);
    int32_t (*capacity)(const void* handle);
    void (*reserve)(void* handle, int32_t n);
    const void* (*constData)(const void* handle);
    void* (*data)(void* handle);
    const TPlan* plan;
};

template <class T>
TPlan PlanOf()
{
    TPlan plan;
    const T sample {};
    const char* top = reinterpret_cast<const char*>(&sample);
    AddSteps(plan, recordTable<T>(), top, top);
    plan.stride = sizeof(T);
    plan.plain = plan.steps.size() == 1 && plan.steps[0].kind == StepKind::Plain && plan.steps[0].offset == 0
        && size_t(plan.steps[0].size) == sizeof(T);
    return plan;
}

class TPlans {
public:
    TPlans()
    {
        Add<TSectionTimes>();
        Add<TCrossingInfo>();
        Add<TLapTimes>();
        Add<TStint>();
        Add<TTeamDriver>();
        Add<TTelemetryData>();
        Add<TCompetitorInfo>();
        Add<TValuePair>();
        Add<TSessionInfo>();
        Add<TSectionData>();
        Add<TTimeLine>();
        Add<TTrackData>();
        Add<TFlagInfo>();
        Add<ArrayOfTelemetryData>();
        Add<TScoreboard>();
        Add<TClassLeader>();
        Add<TAnnouncements>();
        Add<TLapInfo>();
        Add<TLineCrossings>();
        Add<TLapDetails>();
        Add<THeatMap>();
    }
    const TArrayAccess* Access(const RecordTable* table) const
    {
        const auto found = m_access.find(table);
        return found == m_access.end() ? nullptr : &found->second;
    }
    template <class T>
    const TPlan& Plan() const
    {
        return *m_access.at(&recordTable<T>()).plan;
    }

private:
    template <class T>
    void Add()
    {
        m_plans.push_back(std::make_unique<TPlan>(PlanOf<T>()));
        m_access.emplace(&recordTable<T>(),
                         TArrayAccess {[](const void* h) { return static_cast<const DynArray<T>*>(h)->isUnique(); },
                                       [](const void* h) { return static_cast<const DynArray<T>*>(h)->capacity(); },
                                       [](void* h, int32_t n) { static_cast<DynArray<T>*>(h)->reserve(n); },
                                       [](const void* h) -> const void* {
                                           return static_cast<const DynArray<T>*>(h)->data();
                                       },
                                       [](void* h) -> void* { return static_cast<DynArray<T>*>(h)->data(); },
                                       m_plans.back().get()});
    }
    std::vector<std::unique_ptr<TPlan>> m_plans;
    std::unordered_map<const RecordTable*, TArrayAccess> m_access;
};

const TPlans& Plans()
{
    static const TPlans plans;
    return plans;
}

template <class T>
struct IsDynArray : std::false_type {};
template <class T>
struct IsDynArray<DynArray<T>> : std::true_type {};

// The arrays whose elements are packed as pieces of their own: the bulk of a
// long race (every car's laps, every line's crossings).
template <class T>
constexpr bool kSegmented = std::is_same_v<T, TCompetitorInfo> || std::is_same_v<T, TLineCrossings>;

// Array heads: no storage, a reference to an array met before, or a length.
constexpr int32_t kNoStorage = -1;
constexpr int32_t kSharedArray = -2;
// The first of the handles of an array that more than one holds: its length follows.
constexpr int32_t kFirstOfShared = -3;
// A null text (an empty one has length 0).
constexpr int32_t kNullText = -1;
// A text written before, by its number among the texts written in full.
constexpr int32_t kTextRef = -2;
constexpr int32_t kNoObject = -1;

// The packed bytes are cut in pieces of this size, deflated on their own.
constexpr qsizetype kPieceBytes = qsizetype(4) << 20;

// Runs work(i) for every i below count on up to threads threads.
template <class Work>
void ForPieces(qsizetype count, int threads, const Work& work)
{
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    threads = int(std::min<qsizetype>(threads, count));
    std::atomic<qsizetype> next {0};
    lv::OnThreads(threads, [&](int) {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    });
}

} // namespace

class TSessionPacker {
public:
    // threads: the cars (and the lines' crossings) are packed on up to that
    // many threads, each into bytes of its own, joined in order afterwards.
    TSessionPacker(TPackedSession& into, qsizetype expected, int threads = 1)
        : m_into(into), m_threads(threads), m_expected(expected)
    {
        m_out.resize(std::max<qsizetype>(expected, qsizetype(1) << 20));
    }

    bool failed = false;
    // Two pieces packed apart met the same array or object: the bytes are not
    // those of a pack in order, which must be made instead.
    bool clash = false;
    // The bytes written, in pieces (each piece's bytes follow the last's).
    std::vector<TRawBytes> Take()
    {
        Flush();
        return std::move(m_done);
    }
    // Each piece's number in a room (0: a piece a room does not keep).
    std::vector<int32_t> TakePieceNumbers() { return std::move(m_donePieces); }

    template <class T>
    void Member(const DynArray<T>& array)
    {
        Array(array);
    }
    void Member(const TScoreboardSet& orders)
    {
        for (const TArrayOfScoreboard& order : orders)
            Array(order);
    }
    void Member(const int32_t& value) { Put(value); }
    template <class T>
    void Member(const T& record)
    {
        Record(reinterpret_cast<const char*>(&record), Plans().Plan<T>());
    }

private:
    // Where an array or object was first met: the piece and its number there.
    struct TArrayPlace {
        int32_t segment;
        int32_t number;
    };
    // An object number written by a piece packed apart, made a number of the
    // whole session once the pieces are joined.
    struct TPatch {
        qsizetype at;
        int32_t local;
    };
    // What a piece packed apart kept aside, in the order it met them.
    struct TApart {
        std::vector<std::pair<const TTelemetryList*, std::unique_ptr<TTelemetryList>>> lists;
        std::vector<std::pair<const TCarPicture*, std::unique_ptr<TCarPicture>>> pictures;
        std::vector<QVariant> variants;
        std::vector<TPatch> listAt, pictureAt, variantAt;
        std::unordered_map<const void*, int32_t> arrays;  // storage -> number in the piece
    };

    template <class V>
    void Put(V value)
    {
        Raw(&value, sizeof value);
    }
    void Raw(const void* bytes, size_t n)
    {
        if (m_out.size() - m_used < qsizetype(n)) [[unlikely]]
            Grow(n);
        std::memcpy(m_out.data() + m_used, bytes, n);
        m_used += qsizetype(n);
    }
    [[gnu::noinline]] void Grow(size_t n) { m_out.resize(std::max(m_out.size() * 2, m_used + qsizetype(n))); }
    // The offset of the next byte in the whole packed session.
    qsizetype Offset() const { return m_base + m_used; }
    // The bytes so far become a piece of their own.
    void Flush()
    {
        if (m_used == 0 && !m_done.empty())
            return;
        m_out.truncate(m_used);
        m_base += m_used;
        m_done.push_back(std::move(m_out));
        m_donePieces.push_back(0);
        m_out = TRawBytes();
        m_used = 0;
    }

    void Text(const QString& text)
    {
        if (text.isNull()) {
            Put(kNullText);
            return;
        }
        if (text.isEmpty()) {
            Put(int32_t(0));
            return;
        }
        // Copies of a text share its characters: the second and later are
        // written as the number of the first.
        const QChar* units = text.constData();
        auto& slot = m_texts[(reinterpret_cast<uintptr_t>(units) >> 4) % kTextSlots];
        if (slot.generation == m_generation && slot.units == units && slot.size == text.size()) {
            Put(kTextRef);
            Put(slot.number);
            return;
        }
        slot = {units, text.size(), m_textCount++, m_generation};
        Put(int32_t(text.size()));
        Raw(units, size_t(text.size()) * sizeof(QChar));
    }

    // True when the elements follow. An array that one handle alone holds
    // is met once: only the others are numbered.
    bool Head(const void* storage, bool unique, int32_t length, int32_t capacity)
    {
        if (!storage) {
            Put(kNoStorage);
            return false;
        }
        if (!unique) {
            if (const std::optional<TArrayPlace> place = MetArray(storage)) {
                // A piece that refers to another piece's arrays unpacks in order.
                if (m_segment != 0 && place->segment != m_segment)
                    m_inOrderHere = true;
                Put(kSharedArray);
                Put(place->segment);
                Put(place->number);
                return false;
            }
            NoteArray(storage);
            Put(kFirstOfShared);
        }
        Put(length);
        // The room the array had: put back with it, the session grows as the
        // one packed would have, without moving every list at its next element.
        if (length > 0)
            Put(std::max(length, capacity));
        return length > 0;
    }
    std::optional<TArrayPlace> MetArray(const void* storage) const
    {
        if (m_apart) {
            if (const auto at = m_apart->arrays.find(storage); at != m_apart->arrays.end())
                return TArrayPlace {m_segment, at->second};
            return m_main->FoundArray(storage);
        }
        return FoundArray(storage);
    }
    std::optional<TArrayPlace> FoundArray(const void* storage) const
    {
        const auto at = m_arrays.find(storage);
        return at == m_arrays.end() ? std::nullopt : std::optional<TArrayPlace>(at->second);
    }
    void NoteArray(const void* storage)
    {
        if (m_apart)
            m_apart->arrays.emplace(storage, m_arrayCount++);
        else
            m_arrays.emplace(storage, TArrayPlace {m_segment, m_arrayCount++});
    }

    template <class T>
    void Array(const DynArray<T>& array)
    {
        const int32_t n = array.length();
        if (!Head(array.storageAddress(), array.isUnique(), n, array.capacity()))
            return;
        if constexpr (kSegmented<T>) {
            // Each car (each line's crossings) is a piece of its own that
            // unpacks on any thread.
            const TPlan& plan = Plans().Plan<T>();
            const char* data = reinterpret_cast<const char*>(array.data());
            if (m_threads > 1 && n > 1 && !m_apart) {
                PiecesApart(data, n, plan);
                return;
            }
            const Segment main = Current();
            for (int32_t i = 0; i < n; ++i) {
                Enter(int32_t(m_into.m_segments.size()) + 1);
                const qsizetype start = Offset();
                Record(data + size_t(i) * plan.stride, plan);
                m_into.m_segments.push_back({start, Offset()});
            }
            Leave(main);
        } else if constexpr (std::is_same_v<T, int32_t>) {
            Raw(array.data(), size_t(n) * sizeof(int32_t));
        } else if constexpr (std::is_same_v<T, QString>) {
            for (const QString& text : array)
                Text(text);
        } else if constexpr (IsDynArray<T>::value) {
            for (const T& inner : array)
                Array(inner);
        } else {
            Elements(reinterpret_cast<const char*>(array.data()), n, Plans().Plan<T>());
        }
    }

    // The n pieces of the elements at data packed on several threads, each
    // into bytes of its own, with what it keeps aside numbered on its own;
    // joined in order, they are the bytes a pack in order writes, unless two
    // of them met the same array or object (a clash: then they are not).
    void PiecesApart(const char* data, int32_t n, const TPlan& plan)
    {
        Flush();
        const int32_t first = int32_t(m_into.m_segments.size()) + 1;
        std::vector<TRawBytes> bytes(static_cast<size_t>(n));
        std::vector<TApart> apart(static_cast<size_t>(n));
        const int threads = std::min(m_threads, int(n));
        std::vector<std::unique_ptr<TSessionPacker>> workers(static_cast<size_t>(threads));
        std::atomic<int32_t> next {0};
        // A piece's room at first: its share of the bytes expected, so that
        // few grow and copy their bytes.
        const qsizetype room = std::max<qsizetype>(qsizetype(1) << 16, m_expected / n + m_expected / n / 4);
        lv::OnThreads(threads, [&](int w) {
            auto& worker = workers[size_t(w)];
            worker = std::make_unique<TSessionPacker>(m_into, 0, 1);
            worker->m_main = this;
            for (int32_t i = next++; i < n; i = next++) {
                worker->m_apart = &apart[size_t(i)];
                worker->Enter(first + i);
                // The block this piece had in the last pack, made ready for it.
                if (m_into.m_room)
                    worker->m_out = m_into.m_room->Take(first + i);
                worker->m_out.resize(worker->m_out.capacity() > 0 ? worker->m_out.capacity() : room);
                worker->m_used = 0;
                worker->Record(data + size_t(i) * plan.stride, plan);
                worker->m_out.truncate(worker->m_used);
                bytes[size_t(i)] = std::move(worker->m_out);
                worker->m_out = TRawBytes();
            }
        });
        for (const auto& worker : workers) {
            failed = failed || (worker && worker->failed);
            m_inOrderHere = m_inOrderHere || (worker && worker->m_inOrderHere);
        }
        // Joined in order: each piece's arrays and objects become the session's.
        for (int32_t i = 0; i < n && !clash; ++i) {
            TApart& piece = apart[size_t(i)];
            TRawBytes& out = bytes[size_t(i)];
            for (const auto& [storage, number] : piece.arrays) {
                if (!m_arrays.emplace(storage, TArrayPlace {first + i, number}).second)
                    clash = true;
            }
            Join(piece.lists, piece.listAt, m_lists, m_into.m_lists, first + i, out);
            Join(piece.pictures, piece.pictureAt, m_pictures, m_into.m_pictures, first + i, out);
            const auto variantBase = int32_t(m_into.m_variants.size());
            for (QVariant& v : piece.variants)
                m_into.m_variants.push_back(std::move(v));
            Patch(piece.variantAt, variantBase, out);
            const qsizetype start = Offset();
            m_base += out.size();
            m_into.m_segments.push_back({start, Offset()});
            m_done.push_back(std::move(out));
            m_donePieces.push_back(first + i);
        }
        m_out.resize(qsizetype(1) << 20);
        m_used = 0;
        // As after pieces packed in order: the texts met before are forgotten.
        ++m_generation;
    }
    template <class O>
    void Join(std::vector<std::pair<const O*, std::unique_ptr<O>>>& met, const std::vector<TPatch>& at,
              std::unordered_map<const O*, TArrayPlace>& numbers, std::vector<std::unique_ptr<O>>& kept,
              int32_t segment, TRawBytes& out)
    {
        const auto base = int32_t(kept.size());
        for (auto& [object, clone] : met) {
            if (!numbers.emplace(object, TArrayPlace {segment, int32_t(kept.size())}).second)
                clash = true;
            kept.push_back(std::move(clone));
        }
        Patch(at, base, out);
    }
    static void Patch(const std::vector<TPatch>& at, int32_t base, TRawBytes& out)
    {
        for (const TPatch& p : at) {
            const int32_t number = base + p.local;
            std::memcpy(out.data() + p.at, &number, sizeof number);
        }
    }

    void Elements(const char* data, int32_t n, const TPlan& plan)
    {
        if (plan.plain) {
            Raw(data, size_t(n) * plan.stride);
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            Record(data + size_t(i) * plan.stride, plan);
    }

    void Record(const char* record, const TPlan& plan)
    {
        for (const TStep& step : plan.steps) {
            const char* at = record + step.offset;
            switch (step.kind) {
            case StepKind::Plain:
                Raw(at, size_t(step.size));
                break;
            case StepKind::String:
                Text(*reinterpret_cast<const QString*>(at));
                break;
            case StepKind::Array:
                ArrayField(at, *step.array);
                break;
            case StepKind::List:
                Put(Object(m_lists, m_into.m_lists, *reinterpret_cast<TTelemetryList* const*>(at),
                           [](const TTelemetryList* l) { return CloneTelemetryList(l); },
                           m_apart ? &m_apart->lists : nullptr, m_apart ? &m_apart->listAt : nullptr,
                           m_main ? &m_main->m_lists : nullptr));
                break;
            case StepKind::Picture:
                Put(Object(m_pictures, m_into.m_pictures, *reinterpret_cast<TCarPicture* const*>(at),
                           [](const TCarPicture* p) { return std::make_unique<TCarPicture>(*p); },
                           m_apart ? &m_apart->pictures : nullptr, m_apart ? &m_apart->pictureAt : nullptr,
                           m_main ? &m_main->m_pictures : nullptr));
                break;
            case StepKind::Variant:
                if (m_apart) {
                    m_apart->variantAt.push_back({m_used, int32_t(m_apart->variants.size())});
                    Put(int32_t(m_apart->variants.size()));
                    m_apart->variants.push_back(*reinterpret_cast<const QVariant*>(at));
                } else {
                    Put(int32_t(m_into.m_variants.size()));
                    m_into.m_variants.push_back(*reinterpret_cast<const QVariant*>(at));
                }
                break;
            }
        }
    }

    void ArrayField(const void* handle, const DynArrayOps& ops)
    {
        switch (ops.elementKind) {
        case FieldKind::Int32:
            Array(*static_cast<const DynArray<int32_t>*>(handle));
            break;
        case FieldKind::String:
            Array(*static_cast<const DynArray<QString>*>(handle));
            break;
        default: {
            const TArrayAccess* access = Plans().Access(ops.elementTable);
            if (!access) {
                failed = true;
                return;
            }
            const int32_t n = ops.length(handle);
            if (Head(ops.storage(handle), access->unique(handle), n, access->capacity(handle)))
                Elements(static_cast<const char*>(access->constData(handle)), n, *access->plan);
            break;
        }
        }
    }

    // The object's number among those kept aside, cloned the first time it is
    // met. A piece packed apart numbers those it meets first on its own
    // (apart, patched once the pieces are joined) and finds those the main
    // pack met before it (main).
    template <class O, class Clone>
    int32_t Object(std::unordered_map<const O*, TArrayPlace>& numbers, std::vector<std::unique_ptr<O>>& kept,
                   const O* object, const Clone& clone,
                   std::vector<std::pair<const O*, std::unique_ptr<O>>>* apart = nullptr,
                   std::vector<TPatch>* patches = nullptr, const std::unordered_map<const O*, TArrayPlace>* main = nullptr)
    {
        if (!object)
            return kNoObject;
        if (apart) {
            if (const auto at = main->find(object); at != main->end()) {
                if (at->second.segment != m_segment)
                    m_inOrderHere = true;
                return at->second.number;
            }
            const auto [at, fresh] = numbers.try_emplace(object, TArrayPlace {m_segment, int32_t(apart->size())});
            if (fresh)
                apart->emplace_back(object, clone(object));
            else if (at->second.segment != m_segment)
                m_inOrderHere = true;
            patches->push_back({m_used, at->second.number});
            return at->second.number;
        }
        const auto [at, fresh] = numbers.try_emplace(object, TArrayPlace {m_segment, int32_t(kept.size())});
        if (fresh)
            kept.push_back(clone(object));
        else if (m_segment != 0 && at->second.segment != m_segment)
            m_inOrderHere = true;
        return at->second.number;
    }

    // What a piece numbers on its own: its arrays and its texts.
    struct Segment {
        int32_t segment;
        int32_t arrays;
        int32_t texts;
    };
    Segment Current() const { return {m_segment, m_arrayCount, m_textCount}; }
    void Enter(int32_t segment)
    {
        m_segment = segment;
        m_arrayCount = 0;
        m_textCount = 0;
        ++m_generation;
        if (m_apart) {
            // A worker's maps of objects hold those of its current piece only.
            m_lists.clear();
            m_pictures.clear();
        }
    }
    void Leave(const Segment& back)
    {
        m_segment = back.segment;
        m_arrayCount = back.arrays;
        m_textCount = back.texts;
        ++m_generation;
    }

    struct TTextSlot {
        const QChar* units = nullptr;
        qsizetype size = 0;
        int32_t number = 0;
        uint32_t generation = 0;
    };
    static constexpr size_t kTextSlots = 1 << 12;

public:
    // Whether a piece referred to another piece's arrays or objects.
    bool InOrder() const { return m_inOrderHere; }

private:
    TPackedSession& m_into;
    int m_threads = 1;
    qsizetype m_expected = 0;
    // A worker packing pieces apart: the pack that started it, and what the
    // piece it packs now keeps aside.
    const TSessionPacker* m_main = nullptr;
    TApart* m_apart = nullptr;
    TRawBytes m_out;
    qsizetype m_used = 0;
    qsizetype m_base = 0;            // the offset of m_out's first byte
    std::vector<TRawBytes> m_done;   // the pieces before m_out
    std::vector<int32_t> m_donePieces;
    // Slots of an older generation (another piece's) are empty.
    std::vector<TTextSlot> m_texts = std::vector<TTextSlot>(kTextSlots);
    uint32_t m_generation = 1;
    int32_t m_segment = 0;
    int32_t m_textCount = 0;
    int32_t m_arrayCount = 0;
    bool m_inOrderHere = false;
    std::unordered_map<const void*, TArrayPlace> m_arrays;
    std::unordered_map<const TTelemetryList*, TArrayPlace> m_lists;
    std::unordered_map<const TCarPicture*, TArrayPlace> m_pictures;
};

// What the unpackers of one session share: the handles of the arrays each
// piece numbered (piece 0 is the rest of the session), and the objects cloned.
struct TUnpackPlaces {
    std::vector<std::vector<const void*>> arrays;
};

namespace {

// The deflated pieces of a packed session inflated in order while the unpack
// reads the bytes inflated so far: an unpacker that runs out of bytes
// inflates the next piece itself, so every thread either inflates or unpacks,
// and each piece is read soon after it was written, still in the cache.
class TPieceInflater {
public:
    // ends: where each piece's bytes end in out.
    TPieceInflater(const std::vector<QByteArray>& pieces, std::vector<qint64> ends, char* out)
        : m_pieces(pieces), m_ends(std::move(ends)), m_out(out), m_done(m_pieces.size())
    {
    }

    // Claims the next piece nobody took and inflates it; false when every
    // piece was taken.
    bool InflateNext()
    {
        const size_t i = m_next++;
        if (i >= m_pieces.size())
            return false;
        const qint64 start = i == 0 ? 0 : m_ends[i - 1];
        if (!lv::zlibDecompressInto(m_pieces[i], m_out + start, qsizetype(m_ends[i] - start)))
            m_failed = true;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done[i] = 1;
        }
        m_changed.notify_all();
        return true;
    }

    // Once the bytes below end (clipped to the whole) are inflated, the end
    // of the bytes inflated from the start on; pieces are inflated here
    // meanwhile. -1 when a piece does not inflate.
    qint64 Await(qint64 end)
    {
        end = std::min(end, m_ends.empty() ? 0 : m_ends.back());
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(m_lock);
                while (m_ready < m_done.size() && m_done[m_ready])
                    ++m_ready;
                if (m_failed)
                    return -1;
                const qint64 ready = m_ready == 0 ? 0 : m_ends[m_ready - 1];
                if (ready >= end)
                    return ready;
                if (m_next >= m_pieces.size()) {
                    // Every piece is taken: the one needed is being inflated.
                    // (Another waiter may have moved m_ready past the last piece.)
                    m_changed.wait(guard, [this] { return m_ready == m_done.size() || m_done[m_ready] != 0; });
                    continue;
                }
            }
            InflateNext();
        }
    }

    bool Failed() const { return m_failed; }

private:
    const std::vector<QByteArray>& m_pieces;
    const std::vector<qint64> m_ends;
    char* const m_out;
    std::atomic<size_t> m_next {0};
    std::atomic<bool> m_failed {false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_done;  // under m_lock
    size_t m_ready = 0;           // the pieces inflated from the first on, under m_lock
};

} // namespace

class TSessionUnpacker {
public:
    // inflater: where the bytes are still being inflated (none: all are there).
    TSessionUnpacker(const TPackedSession& from, QByteArrayView bytes, TUnpackPlaces& places, int threads,
                     TPieceInflater* inflater = nullptr)
        : m_from(from), m_bytes(bytes), m_places(places), m_threads(threads), m_inflater(inflater),
          m_at(bytes.data()), m_end(bytes.data() + bytes.size()), m_ready(inflater ? m_at : m_end)
    {
    }

    bool failed = false;
    bool AtEnd() const { return m_at == m_end; }

    template <class T>
    void Member(DynArray<T>& array)
    {
        Array(array);
    }
    void Member(TScoreboardSet& orders)
    {
        for (TArrayOfScoreboard& order : orders)
            Array(order);
    }
    void Member(int32_t& value) { value = Get<int32_t>(); }
    template <class T>
    void Member(T& record)
    {
        Record(reinterpret_cast<char*>(&record), Plans().Plan<T>());
    }

private:
    // A piece's record, read on this unpacker (a worker's): its own numbers
    // start afresh.
    void Piece(int32_t segment, char* record, const TPlan& plan)
    {
        const auto& [start, end] = m_from.m_segments[size_t(segment) - 1];
        m_at = m_bytes.data() + start;
        m_end = m_bytes.data() + end;
        m_segment = segment;
        m_written.clear();
        Record(record, plan);
        if (m_at != m_end)
            failed = true;
    }

    // Reads the pieces of count elements of stride bytes at data, each
    // numbered from first on; on several threads unless one refers to
    // another's arrays.
    void Pieces(char* data, int32_t count, const TPlan& plan)
    {
        const size_t first = m_nextSegment;
        if (first + size_t(count) > m_from.m_segments.size()) {
            failed = true;
            return;
        }
        m_nextSegment += size_t(count);
        const int threads = m_from.m_inOrder ? 1 : m_threads;
        if (threads == 1 || count < 2) {
            // In order on this thread, sharing this unpacker's objects.
            const char* at = m_at;
            const char* end = m_end;
            const int32_t segment = m_segment;
            std::vector<QString> written = std::move(m_written);
            for (int32_t i = 0; i < count && !failed; ++i)
                Piece(int32_t(first) + i + 1, data + size_t(i) * plan.stride, plan);
            m_at = at;
            m_end = end;
            m_segment = segment;
            m_written = std::move(written);
        } else {
            std::vector<std::unique_ptr<TSessionUnpacker>> workers;
            std::mutex lock;
            ForPieces(count, threads, [&](qsizetype i) {
                // One unpacker a thread, so its texts serve the pieces it reads.
                TSessionUnpacker* worker = nullptr;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    auto found = std::find_if(workers.begin(), workers.end(), [](const auto& w) {
                        return w->m_owner == std::this_thread::get_id();
                    });
                    if (found == workers.end()) {
                        workers.push_back(std::make_unique<TSessionUnpacker>(m_from, m_bytes, m_places, 1, m_inflater));
                        workers.back()->m_owner = std::this_thread::get_id();
                        found = workers.end() - 1;
                    }
                    worker = found->get();
                }
                worker->Piece(int32_t(first + size_t(i)) + 1, data + size_t(i) * plan.stride, plan);
            });
            // What the pieces cloned serves the rest of the session too.
            for (const auto& worker : workers) {
                failed = failed || worker->failed;
                m_lists.insert(worker->m_lists.begin(), worker->m_lists.end());
                m_pictures.insert(worker->m_pictures.begin(), worker->m_pictures.end());
            }
        }
        m_at = m_bytes.data() + m_from.m_segments[first + size_t(count) - 1].second;
    }

    template <class V>
    V Get()
    {
        V value {};
        if (m_end - m_at < qsizetype(sizeof value)) {
            failed = true;
            m_at = m_end;
            return value;
        }
        if (m_ready - m_at < qsizetype(sizeof value) && !Await(sizeof value))
            return value;
        std::memcpy(&value, m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }
    void Raw(void* to, size_t n)
    {
        if (size_t(m_end - m_at) < n) {
            failed = true;
            m_at = m_end;
            return;
        }
        if (m_ready - m_at < qsizetype(n) && !Await(n))
            return;
        std::memcpy(to, m_at, n);
        m_at += n;
    }
    // Waits until the next n bytes are inflated; false (failed) when a piece
    // does not inflate.
    bool Await(size_t n)
    {
        const qint64 ready = m_inflater ? m_inflater->Await(qint64(m_at - m_bytes.data()) + qint64(n)) : -1;
        if (ready < 0) {
            failed = true;
            m_at = m_end;
            return false;
        }
        m_ready = m_bytes.data() + ready;
        return true;
    }

    QString Text()
    {
        const auto n = Get<int32_t>();
        if (n == kNullText)
            return {};
        if (n == 0)
            return QStringLiteral("");
        if (n == kTextRef) {
            const auto number = Get<int32_t>();
            if (number < 0 || size_t(number) >= m_written.size()) {
                failed = true;
                return {};
            }
            return m_written[size_t(number)];
        }
        m_written.push_back(NewText(n));
        return m_written.back();
    }
    QString NewText(int32_t n)
    {
        if (n < 0 || size_t(m_end - m_at) / sizeof(QChar) < size_t(n)) {
            failed = true;
            m_at = m_end;
            return {};
        }
        // The text's units follow whatever came before them, so they need
        // not be aligned: they are copied byte by byte, never read as QChars.
        const size_t bytes = size_t(n) * sizeof(QChar);
        if (m_ready - m_at < qsizetype(bytes) && !Await(bytes))
            return {};
        const char* units = m_at;
        m_at += bytes;
        const auto copy = [&] {
            QString text(n, Qt::Uninitialized);
            std::memcpy(text.data(), units, bytes);
            return text;
        };
        if (n > kInternLength)
            return copy();
        // Short texts (names, statuses, gaps) come again and again: one
        // string serves every place that holds the same one.
        size_t hash = size_t(n);
        for (int32_t i = 0; i < n; ++i) {
            char16_t unit;
            std::memcpy(&unit, units + size_t(i) * sizeof(QChar), sizeof(unit));
            hash = hash * 31 + unit;
        }
        QString& kept = m_texts[hash % kInternSlots];
        if (kept.size() != n || std::memcmp(kept.constData(), units, bytes) != 0)
            kept = copy();
        return kept;
    }

    // The length of the elements that follow, or -1 when none follow: the
    // handle then has no storage or shares an array read before. room: the
    // elements the array had room for (at least the length).
    template <class Share>
    int32_t Head(void* handle, const Share& share, int32_t& room)
    {
        const auto n = Get<int32_t>();
        if (n == kNoStorage)
            return -1;
        if (n == kSharedArray) {
            const auto segment = Get<int32_t>();
            const auto number = Get<int32_t>();
            // A piece read on a thread refers only to its own arrays.
            if (segment < 0 || size_t(segment) >= m_places.arrays.size()
                || (segment != m_segment && m_segment != 0 && !m_from.m_inOrder)) {
                failed = true;
                return -1;
            }
            const std::vector<const void*>& arrays = m_places.arrays[size_t(segment)];
            if (number < 0 || size_t(number) >= arrays.size()) {
                failed = true;
                return -1;
            }
            share(handle, arrays[size_t(number)]);
            return -1;
        }
        const bool shared = n == kFirstOfShared;
        const auto length = shared ? Get<int32_t>() : n;
        // Every element takes at least one byte.
        if (length < 0 || length > m_end - m_at) {
            failed = true;
            return -1;
        }
        room = length;
        if (length > 0) {
            // Room far beyond the length (a list reserved ahead for the rest
            // of the session) is held to four times it: the list reserves
            // again once it fills, and a wrong count holds no memory.
            const auto had = Get<int32_t>();
            room = int32_t(std::clamp<int64_t>(had, length, int64_t(length) * 4 + 1024));
        }
        if (shared)
            m_places.arrays[size_t(m_segment)].push_back(handle);
        return length;
    }

    // Storage of n elements (storage also for none, as the source had).
    template <class T>
    static void Size(DynArray<T>& array, int32_t n, int32_t room)
    {
        if (n > 0)
            array.reserve(room);
        array.setLength(n > 0 ? n : 1);
        if (n == 0)
            array.setLength(0);
    }

    template <class T>
    void Array(DynArray<T>& array)
    {
        array.reset();
        int32_t room = 0;
        const int32_t n = Head(
            &array, [](void* to, const void* from) { *static_cast<DynArray<T>*>(to) = *static_cast<const DynArray<T>*>(from); },
            room);
        if (n < 0)
            return;
        Size(array, n, room);
        if (n == 0)
            return;
        if constexpr (kSegmented<T>) {
            Pieces(reinterpret_cast<char*>(array.data()), n, Plans().Plan<T>());
        } else if constexpr (std::is_same_v<T, int32_t>) {
            Raw(array.data(), size_t(n) * sizeof(int32_t));
        } else if constexpr (std::is_same_v<T, QString>) {
            for (QString& text : array)
                text = Text();
        } else if constexpr (IsDynArray<T>::value) {
            for (T& inner : array)
                Array(inner);
        } else {
            Elements(reinterpret_cast<char*>(array.data()), n, Plans().Plan<T>());
        }
    }

    void Elements(char* data, int32_t n, const TPlan& plan)
    {
        if (plan.plain) {
            Raw(data, size_t(n) * plan.stride);
            return;
        }
        for (int32_t i = 0; i < n && !failed; ++i)
            Record(data + size_t(i) * plan.stride, plan);
    }

    void Record(char* record, const TPlan& plan)
    {
        for (const TStep& step : plan.steps) {
            char* at = record + step.offset;
            switch (step.kind) {
            case StepKind::Plain:
                Raw(at, size_t(step.size));
                break;
            case StepKind::String:
                *reinterpret_cast<QString*>(at) = Text();
                break;
            case StepKind::Array:
                ArrayField(at, *step.array);
                break;
            case StepKind::List:
                *reinterpret_cast<TTelemetryList**>(at) = Object(m_lists, m_from.m_lists, [](const TTelemetryList* l) {
                    return CloneTelemetryList(l).release();
                });
                break;
            case StepKind::Picture:
                *reinterpret_cast<TCarPicture**>(at) = Object(
                    m_pictures, m_from.m_pictures, [](const TCarPicture* p) { return new TCarPicture(*p); });
                break;
            case StepKind::Variant: {
                const auto number = Get<int32_t>();
                if (number < 0 || size_t(number) >= m_from.m_variants.size())
                    failed = true;
                else
                    *reinterpret_cast<QVariant*>(at) = m_from.m_variants[size_t(number)];
                break;
            }
            }
        }
    }

    void ArrayField(void* handle, const DynArrayOps& ops)
    {
        switch (ops.elementKind) {
        case FieldKind::Int32:
            Array(*static_cast<DynArray<int32_t>*>(handle));
            break;
        case FieldKind::String:
            Array(*static_cast<DynArray<QString>*>(handle));
            break;
        default: {
            int32_t room = 0;
            const int32_t n = Head(handle, [&ops](void* to, const void* from) { ops.share(to, from); }, room);
            if (n < 0)
                return;
            const TArrayAccess* access = Plans().Access(ops.elementTable);
            if (!access) {
                failed = true;
                return;
            }
            if (n > 0)
                access->reserve(handle, room);
            ops.setLength(handle, n > 0 ? n : 1);
            if (n == 0) {
                ops.setLength(handle, 0);
                return;
            }
            Elements(static_cast<char*>(access->data(handle)), n, *access->plan);
            break;
        }
        }
    }

    // A clone of kept object number n of this unpack, made the first time it is met.
    template <class O, class Clone>
    O* Object(std::unordered_map<int32_t, O*>& made, const std::vector<std::unique_ptr<O>>& kept,
              const Clone& clone)
    {
        const auto number = Get<int32_t>();
        if (number == kNoObject)
            return nullptr;
        if (number < 0 || size_t(number) >= kept.size()) {
            failed = true;
            return nullptr;
        }
        const auto [at, fresh] = made.try_emplace(number, nullptr);
        if (fresh)
            at->second = clone(kept[size_t(number)].get());
        return at->second;
    }

    static constexpr int32_t kInternLength = 24;
    static constexpr size_t kInternSlots = 4096;

    const TPackedSession& m_from;
    QByteArrayView m_bytes;
    TUnpackPlaces& m_places;
    int m_threads;
    TPieceInflater* m_inflater;
    std::thread::id m_owner;
    const char* m_at;
    const char* m_end;
    const char* m_ready;  // the end of the bytes known to be inflated
    int32_t m_segment = 0;
    size_t m_nextSegment = 0;
    std::unordered_map<int32_t, TTelemetryList*> m_lists;
    std::unordered_map<int32_t, TCarPicture*> m_pictures;
    std::vector<QString> m_texts = std::vector<QString>(kInternSlots);
    std::vector<QString> m_written;
};

namespace {

// Room for an inflated session (a hundred MB and more for a long race),
// written once onto fresh pages: in huge pages it costs a fraction of the faults.
struct TInflated {
    explicit TInflated(size_t bytes) : size(bytes)
    {
        if (bytes)
            data = lv::BigBlockAllocator<char>().allocate(bytes);
    }
    ~TInflated()
    {
        if (data)
            lv::BigBlockAllocator<char>().deallocate(data, size);
    }
    TInflated(const TInflated&) = delete;
    TInflated& operator=(const TInflated&) = delete;
    size_t size = 0;
    char* data = nullptr;
};

// Raw blocks from 64 kB on are mapped: a frame's raw bytes are freed once
// deflated (or when the room goes), and in the heap their memory would stay
// with the process. Smaller ones come from the heap.
constexpr qsizetype kMappedRaw = qsizetype(64) << 10;

qsizetype RawCapacity(qsizetype bytes)
{
    return bytes < kMappedRaw ? bytes : qsizetype(lv::wholePages(size_t(bytes)));
}

char* AllocateRaw(qsizetype capacity)
{
    return capacity < kMappedRaw ? static_cast<char*>(::operator new(size_t(capacity))) : lv::mapPages(size_t(capacity));
}

void FreeRaw(char* data, qsizetype capacity) noexcept
{
    if (capacity < kMappedRaw)
        ::operator delete(data);
    else
        lv::unmapPages(data, size_t(capacity));
}

} // namespace

TPackedSession::TPackedSession() = default;
TPackedSession::~TPackedSession() = default;

TRawBytes::~TRawBytes()
{
    Free();
}

void TRawBytes::Free() noexcept
{
    if (m_data)
        FreeRaw(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

TRawBytes::TRawBytes(TRawBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

TRawBytes& TRawBytes::operator=(TRawBytes&& other) noexcept
{
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void TRawBytes::resize(qsizetype size)
{
    if (size > m_capacity) {
        const qsizetype capacity = RawCapacity(size);
        char* data = AllocateRaw(capacity);
        if (m_size > 0)
            std::memcpy(data, m_data, size_t(m_size));
        if (m_data)
            FreeRaw(m_data, m_capacity);
        m_data = data;
        m_capacity = capacity;
    }
    m_size = size;
}

TRawBytes TRawRoom::Take(int32_t piece)
{
    TRawBytes block;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto at = m_kept.find(piece);
        if (at == m_kept.end())
            return block;
        block = std::move(at->second.block);
        m_kept.erase(at);
    }
    block.truncate(0);
    return block;
}

uint64_t TRawRoom::BeginPack()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ++m_packs;
}

void TRawRoom::Give(int32_t piece, TRawBytes&& block, uint64_t pack)
{
    TRawBytes freed;  // freed out of the lock
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_released || pack != m_packs) {
        freed = std::move(block);
        return;
    }
    TKept& kept = m_kept[piece];
    freed = std::move(kept.block);
    kept.held = block.size();
    kept.block = std::move(block);
}

void TRawRoom::Prepare(double ratio)
{
    std::vector<int32_t> pieces;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [piece, kept] : m_kept)
            pieces.push_back(piece);
    }
    for (const int32_t piece : pieces) {
        TKept kept;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const auto at = m_kept.find(piece);
            if (m_released || at == m_kept.end())
                continue;
            kept = std::move(at->second);
            m_kept.erase(at);
        }
        // A little over the bytes expected, so that few pieces outgrow it, and
        // no more: a frame of a short session has many pieces of some tens of
        // kB, for which a block of whole huge pages would hold far more than
        // the session itself. A block far larger than expected (a first
        // pack's guess) is made anew too.
        const auto want = qsizetype(double(kept.held) * ratio * 1.1) + 4096;
        if (kept.block.capacity() < want || kept.block.capacity() > 2 * want) {
            kept.block = TRawBytes();  // its pages go back before new ones are taken
            kept.block.resize(want);
        }
        lv::faultIn(kept.block.data(), size_t(want));
        kept.block.truncate(0);
        TRawBytes freed;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_released) {
            freed = std::move(kept.block);
            continue;
        }
        m_kept[piece] = std::move(kept);
    }
}

void TRawRoom::Release()
{
    std::unordered_map<int32_t, TKept> freed;
    std::lock_guard<std::mutex> lock(m_lock);
    m_released = true;
    freed.swap(m_kept);
}

qint64 TRawRoom::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    qint64 bytes = 0;
    for (const auto& [piece, kept] : m_kept)
        bytes += kept.block.capacity();
    return bytes;
}

QByteArray TPackedSession::RawBytes() const
{
    QByteArray bytes;
    for (const TRawBytes& piece : m_raw)
        bytes.append(piece.view());
    return bytes;
}

bool TPackedSession::Pack(const TModelState& from, qint64 expectedBytes, int threads)
{
    m_raw.clear();
    m_rawPieces.clear();
    m_pieces.clear();
    m_pieceSizes.clear();
    m_compressed = false;
    m_pictures.clear();
    m_lists.clear();
    m_variants.clear();
    m_segments.clear();
    m_inOrder = false;
    if (m_room)
        m_roomPack = m_room->BeginPack();
    TSessionPacker packer(*this, qsizetype(expectedBytes), std::max(1, threads));
#define LV_PACK_MODEL_MEMBER(type, name, init) packer.Member(from.name);
    LV_MODEL_SESSION_MEMBERS(LV_PACK_MODEL_MEMBER)
#undef LV_PACK_MODEL_MEMBER
    if (packer.clash) {
        // Pieces packed apart shared what a pack in order writes once.
        return Pack(from, expectedBytes, 1);
    }
    if (packer.failed) {
        m_pictures.clear();
        m_lists.clear();
        m_variants.clear();
        m_segments.clear();
        m_rawSize = 0;
        return false;
    }
    m_inOrder = packer.InOrder();
    m_raw = packer.Take();
    m_rawPieces = packer.TakePieceNumbers();
    m_rawSize = 0;
    for (const TRawBytes& piece : m_raw) {
        m_pieceSizes.push_back(piece.size());
        m_rawSize += piece.size();
    }
    return true;
}

bool TPackedSession::Compress(int threads, qint64 pieceBytes)
{
    if (m_compressed || m_raw.empty())
        return true;
    // Each raw piece is cut in parts of at most pieceBytes, deflated on their own.
    const qsizetype most = pieceBytes > 0 ? qsizetype(pieceBytes) : kPieceBytes;
    struct TPart {
        size_t raw;
        qsizetype from;
        qsizetype size;
    };
    std::vector<TPart> parts;
    for (size_t r = 0; r < m_raw.size(); ++r) {
        const qsizetype n = m_raw[r].size();
        for (qsizetype from = 0; from < n; from += most)
            parts.push_back({r, from, std::min(most, n - from)});
    }
    const auto count = qsizetype(parts.size());
    std::vector<QByteArray> pieces(static_cast<size_t>(count));
    std::vector<qint64> sizes(static_cast<size_t>(count));
    std::atomic<bool> failed {false};
    ForPieces(count, threads, [&](qsizetype i) {
        const TPart& part = parts[size_t(i)];
        sizes[size_t(i)] = part.size;
        pieces[size_t(i)] = lv::zlibCompressFast(m_raw[part.raw].view().sliced(part.from, part.size), 1, 1);
        if (pieces[size_t(i)].isEmpty())
            failed = true;
    });
    // On failure the raw bytes stay: the session still unpacks.
    if (failed)
        return false;
    m_pieces = std::move(pieces);
    m_pieceSizes = std::move(sizes);
    if (m_room) {
        for (size_t r = 0; r < m_raw.size() && r < m_rawPieces.size(); ++r)
            if (m_rawPieces[r] > 0)
                m_room->Give(m_rawPieces[r], std::move(m_raw[r]), m_roomPack);
    }
    m_raw.clear();
    m_rawPieces.clear();
    m_compressed = true;
    return true;
}

bool TPackedSession::Unpack(TModelState& into, QString* error, int threads, bool inflateFirst) const
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_compressed ? m_pieces.empty() : m_raw.empty())
        return fail(QStringLiteral("no packed session"));
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    const bool joined = !m_compressed && m_raw.size() == 1;
    const TInflated inflated(joined ? 0 : size_t(m_rawSize));
    QByteArrayView bytes = joined ? m_raw.front().view() : QByteArrayView();
    std::optional<TPieceInflater> inflater;
    if (m_compressed) {
        std::vector<qint64> ends(m_pieceSizes.size());
        qint64 at = 0;
        for (size_t i = 0; i < ends.size(); ++i)
            ends[i] = at += m_pieceSizes[i];
        inflater.emplace(m_pieces, std::move(ends), inflated.data);
        if (inflateFirst) {
            ForPieces(qsizetype(m_pieces.size()), threads, [&](qsizetype) { inflater->InflateNext(); });
            if (inflater->Failed())
                return fail(QStringLiteral("a packed piece does not inflate"));
            inflater.reset();
        }
        bytes = QByteArrayView(inflated.data, qsizetype(m_rawSize));
    } else if (!joined) {
        // Raw pieces (not deflated yet) are read as one run of bytes.
        char* to = inflated.data;
        for (const TRawBytes& piece : m_raw) {
            if (piece.size() > 0)
                std::memcpy(to, piece.data(), size_t(piece.size()));
            to += piece.size();
        }
        bytes = QByteArrayView(inflated.data, qsizetype(m_rawSize));
    }
    TUnpackPlaces places;
    places.arrays.resize(m_segments.size() + 1);
    TSessionUnpacker unpacker(*this, bytes, places, threads, inflater ? &*inflater : nullptr);
#define LV_UNPACK_MODEL_MEMBER(type, name, init) unpacker.Member(into.name);
    LV_MODEL_SESSION_MEMBERS(LV_UNPACK_MODEL_MEMBER)
#undef LV_UNPACK_MODEL_MEMBER
    if (inflater && inflater->Failed())
        return fail(QStringLiteral("a packed piece does not inflate"));
    if (unpacker.failed || !unpacker.AtEnd())
        return fail(QStringLiteral("the packed session does not read"));
    return true;
}

qint64 TPackedSession::HeldBytes() const
{
    qint64 bytes = 0;
    for (const TRawBytes& piece : m_raw)
        bytes += piece.size();
    for (const QByteArray& piece : m_pieces)
        bytes += piece.capacity();
    for (const auto& list : m_lists)
        bytes += qint64(list->memoryBytes());
    return bytes + qint64(m_pictures.size() * sizeof(TCarPicture)) + qint64(m_variants.size() * sizeof(QVariant));
}
