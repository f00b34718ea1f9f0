#include "model/SessionCopy.h"

#include "model/CarPicture.h"
#include "model/FieldTables.h"
#include "model/Registry.h"

#include <cstring>
#include <unordered_map>

namespace {

class TSessionCopier {
public:
    // A handle that still shares the source's storage becomes a handle of the
    // copy: a copy of its own the first time that storage is met, a share of
    // that copy every time after.
    template <class T>
    void Array(DynArray<T>& array)
    {
        const void* source = array.storageAddress();
        if (!source)
            return;
        if (const auto found = m_arrays.find(source); found != m_arrays.end()) {
            array = *static_cast<const DynArray<T>*>(found->second);
            return;
        }
        array = CopyWithStorage(array);
        m_arrays.emplace(source, &array);
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, QString>) {
            // Values only.
        } else if constexpr (IsDynArray<T>::value) {
            for (T& inner : array)
                Array(inner);
        } else {
            const RecordTable& table = recordTable<T>();
            if (Walks(table)) {
                for (T& element : array)
                    Record(&element, table);
            }
        }
    }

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
    void Member(int32_t&) {}
    template <class T>
    void Member(T& record)
    {
        Record(&record, recordTable<T>());
    }

    void Record(void* record, const RecordTable& table)
    {
        for (const FieldDesc& f : table) {
            switch (f.kind) {
            case FieldKind::DynArray:
                ArrayField(f.in(record), *f.array);
                break;
            case FieldKind::Record:
                if (Walks(*f.record))
                    Record(f.in(record), *f.record);
                break;
            case FieldKind::ObjectRef:
                ObjectField(f.in(record), f.name);
                break;
            default:
                break;
            }
        }
    }

private:
    template <class T>
    struct IsDynArray : std::false_type {};
    template <class T>
    struct IsDynArray<DynArray<T>> : std::true_type {};

    void ArrayField(void* handle, const DynArrayOps& ops)
    {
        const void* source = ops.storage(handle);
        if (!source)
            return;
        if (const auto found = m_arrays.find(source); found != m_arrays.end()) {
            ops.share(handle, found->second);
            return;
        }
        ops.detach(handle);
        m_arrays.emplace(source, handle);
        if (ops.elementKind != FieldKind::Record || !Walks(*ops.elementTable))
            return;
        const int32_t n = ops.length(handle);
        for (int32_t i = 0; i < n; ++i)
            Record(ops.element(handle, i), *ops.elementTable);
    }

    void ObjectField(void* field, const char* name)
    {
        if (std::strcmp(name, "CarBitmap") == 0) {
            auto*& picture = *static_cast<TCarPicture**>(field);
            picture = Cloned(m_pictures, picture, [](const TCarPicture* p) { return new TCarPicture(*p); });
        } else {
            auto*& list = *static_cast<TTelemetryList**>(field);
            list = Cloned(m_lists, list, [](const TTelemetryList* l) { return CloneTelemetryList(l).release(); });
        }
    }

    template <class O, class Make>
    static O* Cloned(std::unordered_map<const O*, O*>& made, O* source, Make make)
    {
        if (!source)
            return nullptr;
        auto [at, fresh] = made.try_emplace(source, nullptr);
        if (fresh)
            at->second = make(source);
        return at->second;
    }

    // A record is walked when it holds anything a copy must not share.
    bool Walks(const RecordTable& table)
    {
        auto [at, fresh] = m_walks.try_emplace(&table, false);
        if (fresh) {
            bool walks = false;
            for (const FieldDesc& f : table) {
                walks = walks || f.kind == FieldKind::DynArray || f.kind == FieldKind::ObjectRef
                    || (f.kind == FieldKind::Record && Walks(*f.record));
            }
            at->second = walks;
        }
        return at->second;
    }

    // Source storage -> the handle in the copy that holds its copy.
    std::unordered_map<const void*, const void*> m_arrays;
    std::unordered_map<const TTelemetryList*, TTelemetryList*> m_lists;
    std::unordered_map<const TCarPicture*, TCarPicture*> m_pictures;
    std::unordered_map<const RecordTable*, bool> m_walks;
};

} // namespace

void CopySessionState(const TModelState& from, TModelState& into)
{
    // Plain copies first: every handle shares the source until the walk below
    // gives it its copy.
#define LV_COPY_MODEL_MEMBER(type, name, init) into.name = from.name;
    LV_MODEL_SESSION_MEMBERS(LV_COPY_MODEL_MEMBER)
#undef LV_COPY_MODEL_MEMBER

    TSessionCopier copier;
    // In the members' order: the live cars come before the display set and
    // the own car's copies, so that those resolve to the live arrays' copies.
#define LV_WALK_MODEL_MEMBER(type, name, init) copier.Member(into.name);
    LV_MODEL_SESSION_MEMBERS(LV_WALK_MODEL_MEMBER)
#undef LV_WALK_MODEL_MEMBER
}
