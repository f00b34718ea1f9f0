/*
 * Builds, edits and writes a tree of JSON values. Arrays and objects hold raw pointers that they
 * own: the public setters funnel into DoAppend, DoInsert, DoSet or Store, and removal goes through
 * ReleaseJson, which spares the statically stored literals and shared numbers. An empty slot is a
 * null pointer inside a container and is turned into JsonNullValue by orNull when it is read,
 * cloned or written. Writing appends recursively to one QString, either compact or pretty with
 * CRLF line breaks. Dates have no kind of their own: they are strings in ISO form, formatted on
 * the way in and parsed again at each request.
 */
#include "util/Json.h"

#include <QFile>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace lv {

// ---------------------------------------------------------------- errors

EJsonError::EJsonError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

// The noreturn mark lets functions with a result, such as the base getters below, end in a raise
// without a return statement.
[[noreturn]] void raise(const QString& message)
{
    throw EJsonError(message);
}

[[noreturn]] void raiseIndex(int index)
{
    raise(QStringLiteral("Incorrect index ") + QString::number(index));
}

JsonPtr own(TJson* v)
{
    return JsonPtr(v);
}

// The copy belongs to the caller as a bare pointer and has to reach an owner at once. Null stays
// null and becomes an empty slot.
TJson* cloneOrNil(const TJson* v)
{
    return v ? v->Clone().release() : nullptr;
}

// Used wherever a slot is read, so that callers can call methods on the result without testing for
// an empty slot.
TJson* orNull(TJson* v)
{
    return v ? v : JsonNullValue;
}

// A count of zero or less adds nothing, so a top-level bracket and a TabSize of 0 need no special
// case.
void appendIndent(QString& out, QChar c, int count)
{
    if (count > 0)
        out.append(QString(count, c));
}

const QLatin1String CrLf("\r\n");

} // namespace

// ---------------------------------------------------------------- literals

struct JsonLiteralStorage {
    // constinit guarantees initialisation at compile time, so the literals are usable from the
    // initialisers of other static objects, whatever their order.
    static constinit TJsonNull null;
    static constinit TJsonFalse falseValue;
    static constinit TJsonTrue trueValue;
};
constinit TJsonNull JsonLiteralStorage::null;
constinit TJsonFalse JsonLiteralStorage::falseValue;
constinit TJsonTrue JsonLiteralStorage::trueValue;

namespace {

template <size_t... I>
constexpr std::array<TJsonNumber, sizeof...(I)> makeSharedNumbers(std::index_sequence<I...>)
{
    return {{TJsonNumber(double(SharedJsonNumberLow + int(I)))...}};
}

constinit std::array<TJsonNumber, size_t(SharedJsonNumberHigh - SharedJsonNumberLow + 1)> sharedNumbers =
    makeSharedNumbers(std::make_index_sequence<size_t(SharedJsonNumberHigh - SharedJsonNumberLow + 1)>());

// Tells by address, not by value, whether the object lies in the shared table; a heap number of
// equal value is not shared. The addresses are compared as integers because < on pointers to
// unrelated objects has no specified result.
bool isSharedNumber(const TJson* value)
{
    const auto at = reinterpret_cast<std::uintptr_t>(value);
    return at >= reinterpret_cast<std::uintptr_t>(sharedNumbers.data())
        && at < reinterpret_cast<std::uintptr_t>(sharedNumbers.data() + sharedNumbers.size());
}

} // namespace

// Gives null outside the shared range, where the caller has to create a number itself. The
// subtraction comes after the range test, so the index can't wrap: SharedJsonNumberLow gives 0.
// The object may stand in several places at once, so a change to it would show in all of them.
TJsonNumber* SharedJsonNumber(int64_t value) noexcept
{
    if (value < SharedJsonNumberLow || value > SharedJsonNumberHigh)
        return nullptr;
    return &sharedNumbers[size_t(value - SharedJsonNumberLow)];
}

TJsonNull* const JsonNullValue = &JsonLiteralStorage::null;
TJsonFalse* const JsonFalseValue = &JsonLiteralStorage::falseValue;
TJsonTrue* const JsonTrueValue = &JsonLiteralStorage::trueValue;

// Null is accepted, which lets the containers release empty slots without a test. Anything else
// that is deleted here must have come from new.
void ReleaseJson(TJson* value) noexcept
{
    // The shared literals are the only literal instances and, with the shared
    // whole numbers, live for the whole program.
    if (value && !isSharedNumber(value) && !value->IsLiteral())
        delete value;
}

// Cloning a literal gives the same instance again. The typed getters rely on this, as they
// recognise true and false by address, also in a cloned tree.
JsonPtr TJsonNull::Clone() const { return own(JsonNullValue); }
JsonPtr TJsonFalse::Clone() const { return own(JsonFalseValue); }
JsonPtr TJsonTrue::Clone() const { return own(JsonTrueValue); }
void TJsonNull::WriteCompact(QString& out) const { out += QLatin1String("null"); }
void TJsonFalse::WriteCompact(QString& out) const { out += QLatin1String("false"); }
void TJsonTrue::WriteCompact(QString& out) const { out += QLatin1String("true"); }

// ---------------------------------------------------------------- TJson

TJson* TJson::GetAt(int) const { raise(QStringLiteral("JSON array required")); }
// These base versions answer for kinds of value that don't support the operation; a kind that does
// overrides them, as TJsonObject does with GetItem and TJsonString with AsDateTime.
TJson* TJson::GetItem(QStringView) const { raise(QStringLiteral("JSON object required")); }
void TJson::SetAt(int, const TJson*) { raise(QStringLiteral("JSON array required")); }
void TJson::SetItem(QStringView, const TJson*) { raise(QStringLiteral("JSON object required")); }
bool TJson::AsBoolean() const { raise(QStringLiteral("JSON boolean required")); }
double TJson::AsDateTime() const { raise(QStringLiteral("JSON date/time required")); }
int TJson::AsDateTimeOffset() const { raise(QStringLiteral("JSON date/time required")); }
double TJson::AsNumber() const { raise(QStringLiteral("JSON number required")); }
QString TJson::AsString() const { raise(QStringLiteral("JSON string required")); }

// The fallback for values without children, which look the same in both styles. Arrays and objects
// override it.
void TJson::WritePretty(QString& out, QChar, int, int) const
{
    WriteCompact(out);
}

namespace {

// The cast is unchecked at run time, so ok must already prove that v is a T. raise() doesn't
// return, so the cast isn't reached for a wrong kind.
template <class T>
T* expectKind(TJson* v, bool ok, const char* message)
{
    if (!ok)
        raise(QString::fromLatin1(message));
    return static_cast<T*>(v);
}

} // namespace

// Defines seven getters that fetch a value and insist on its kind. Getter must raise for a missing
// element rather than return null, because v is dereferenced at once; GetItem does so, and hands
// out JsonNullValue for an empty slot. False and true are compared by address, which works because
// each has a single instance.
#define LV_TYPED_GETTERS(Suffix, Arg, Getter)                                                        \
    TJsonNull* TJson::GetNull##Suffix(Arg a) const                                                   \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonNull>(v, v->IsNull(), "Value 'null' expected");                      \
    }                                                                                                \
    TJsonFalse* TJson::GetFalse##Suffix(Arg a) const                                                 \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonFalse>(v, v == JsonFalseValue, "Value 'false' expected");            \
    }                                                                                                \
    TJsonTrue* TJson::GetTrue##Suffix(Arg a) const                                                   \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonTrue>(v, v == JsonTrueValue, "Value 'true' expected");               \
    }                                                                                                \
    TJsonObject* TJson::GetObject##Suffix(Arg a) const                                               \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonObject>(v, v->IsObject(), "JSON object expected");                   \
    }                                                                                                \
    TJsonString* TJson::GetString##Suffix(Arg a) const                                               \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonString>(v, v->IsString(), "JSON string expected");                   \
    }                                                                                                \
    TJsonArray* TJson::GetArray##Suffix(Arg a) const                                                 \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonArray>(v, v->IsArray(), "JSON array expected");                      \
    }                                                                                                \
    TJsonNumber* TJson::GetNumber##Suffix(Arg a) const                                               \
    {                                                                                                \
        TJson* v = Getter(a);                                                                        \
        return expectKind<TJsonNumber>(v, v->IsNumber(), "JSON number expected");                   \
    }

// The first expansion gives the getters by position, such as GetNullAt(int), the second those by
// name, such as GetNullItem(QStringView).
LV_TYPED_GETTERS(At, int, GetAt)
LV_TYPED_GETTERS(Item, QStringView, GetItem)
#undef LV_TYPED_GETTERS

QString TJson::ToString(bool PrettyPrint, bool UseTabChar, int TabSize) const
{
    // No large room up front: a bridge object's text is a few hundred
    // characters, and 64 K characters is a fresh mapping of the heap per call.
    QString out;
    if (PrettyPrint)
        WritePretty(out, UseTabChar ? QChar(u'\t') : QChar(u' '), 0, TabSize);
    else
        WriteCompact(out);
    return out;
}

QByteArray TJson::ToUtf8(bool PrettyPrint, bool UseTabChar, int TabSize) const
{
    return ToString(PrettyPrint, UseTabChar, TabSize).toUtf8();
}

// Writes plain UTF-8 without a byte order mark.
void TJson::ToUtf8File(const QString& FileName, bool PrettyPrint, bool UseTabChar, int TabSize) const
{
    // The whole text is built before the file is opened, since opening truncates it: an exception
    // while building leaves the old file as it was.
    const QByteArray data = ToUtf8(PrettyPrint, UseTabChar, TabSize);
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        raise(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
    if (f.write(data) != data.size())
        raise(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
}

// ---------------------------------------------------------------- number, string

JsonPtr TJsonNumber::Clone() const { return own(new TJsonNumber(FValue)); }
void TJsonNumber::WriteCompact(QString& out) const { AppendJsonNumber(out, FValue); }

JsonPtr TJsonString::Clone() const { return own(new TJsonString(FValue)); }
void TJsonString::WriteCompact(QString& out) const { WriteQuotedString(out, FValue); }

// Parses the text anew at each call; no result is kept, so it can't go stale when the string
// changes.
bool TJsonString::IsDateTime() const
{
    double dt;
    int offset;
    return TryParseIsoDateTime(FValue, dt, offset);
}

// Gives 0 for text that isn't a date, but 0 is also the valid date 30 December 1899. Use
// IsDateTime() to tell them apart, or AsDateTime(), which raises instead.
double TJsonString::DateTime() const
{
    double dt = 0;
    int offset = 0;
    return TryParseIsoDateTime(FValue, dt, offset) ? dt : 0;
}

int TJsonString::DateTimeOffset() const
{
    double dt = 0;
    int offset = 0;
    return TryParseIsoDateTime(FValue, dt, offset) ? offset : 0;
}

double TJsonString::AsDateTime() const
{
    double dt = 0;
    int offset = 0;
    if (!TryParseIsoDateTime(FValue, dt, offset))
        raise(QStringLiteral("JSON date/time required"));
    return dt;
}

int TJsonString::AsDateTimeOffset() const
{
    double dt = 0;
    int offset = 0;
    if (!TryParseIsoDateTime(FValue, dt, offset))
        raise(QStringLiteral("JSON date/time required"));
    return offset;
}

// ---------------------------------------------------------------- array

TJsonArray::TJsonArray(int ElementCount)
{
    // Tested before the cast to size_t, which would turn -1 into an enormous count.
    if (ElementCount < 0)
        raise(QStringLiteral("Value can't be negative"));
    // The slots start as null pointers; they read and print as JSON null without any object being
    // created.
    FElements.assign(size_t(ElementCount), nullptr);
}

TJsonArray::~TJsonArray()
{
    for (auto it = FElements.rbegin(); it != FElements.rend(); ++it)
        ReleaseJson(*it);
}

void TJsonArray::SetElementCount(int count)
{
    if (count < 0)
        raise(QStringLiteral("Value can't be negative"));
    // Each element is popped right after its release, so the array holds no freed pointer at any
    // step. When growing, the loop does nothing and resize adds empty slots.
    while (int(FElements.size()) > count) {
        ReleaseJson(FElements.back());
        FElements.pop_back();
    }
    FElements.resize(size_t(count), nullptr);
}

void TJsonArray::CheckIndex(int index) const
{
    if (index < 0 || index >= int(FElements.size()))
        raiseIndex(index);
}

// Doesn't return a null pointer: an empty slot gives JsonNullValue. The value stays owned by the
// array.
TJson* TJsonArray::GetElement(int index) const
{
    CheckIndex(index);
    return orNull(FElements[size_t(index)]);
}

void TJsonArray::Delete(int index)
{
    CheckIndex(index);
    ReleaseJson(FElements[size_t(index)]);
    // The later elements move down by one, so their indexes change. TJsonObject::Delete() works
    // differently.
    FElements.erase(FElements.begin() + index);
}

void TJsonArray::Swap(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FElements[size_t(index1)], FElements[size_t(index2)]);
}

// Takes ownership of value. The guard frees it if push_back throws; once it is stored, release()
// ends the guard's ownership and yields the pointer for the caller to use while the array owns it.
TJson* TJsonArray::DoAppend(TJson* value)
{
    JsonPtr guard(value);
    FElements.push_back(value);
    return guard.release();
}

TJson* TJsonArray::DoInsert(int index, TJson* value)
{
    JsonPtr guard(value);
    // An index equal to the size appends, so the valid range is one wider than for DoSet: with 3
    // elements, 3 appends and 4 raises. The guard then frees the rejected value.
    if (index == int(FElements.size()))
        FElements.push_back(value);
    else {
        CheckIndex(index);
        FElements.insert(FElements.begin() + index, value);
    }
    return guard.release();
}

// The guard is set up before the index check, so a bad index frees the new value and leaves the
// array unchanged. value must not be the object already in the slot, which is released before
// value is stored; the callers pass new objects, clones or shared literals.
TJson* TJsonArray::DoSet(int index, TJson* value)
{
    JsonPtr guard(value);
    CheckIndex(index);
    ReleaseJson(FElements[size_t(index)]);
    FElements[size_t(index)] = value;
    return guard.release();
}

void TJsonArray::AppendNull() { DoAppend(JsonNullValue); }
void TJsonArray::InsertNull(int index) { DoInsert(index, JsonNullValue); }
void TJsonArray::SetNull(int index) { DoSet(index, JsonNullValue); }
void TJsonArray::AppendFalse() { DoAppend(JsonFalseValue); }
void TJsonArray::InsertFalse(int index) { DoInsert(index, JsonFalseValue); }
void TJsonArray::SetFalse(int index) { DoSet(index, JsonFalseValue); }
void TJsonArray::AppendTrue() { DoAppend(JsonTrueValue); }
void TJsonArray::InsertTrue(int index) { DoInsert(index, JsonTrueValue); }
void TJsonArray::SetTrue(int index) { DoSet(index, JsonTrueValue); }
void TJsonArray::AppendNumber(double value) { DoAppend(new TJsonNumber(value)); }
void TJsonArray::InsertNumber(int index, double value) { DoInsert(index, new TJsonNumber(value)); }
void TJsonArray::SetNumber(int index, double value) { DoSet(index, new TJsonNumber(value)); }
void TJsonArray::AppendString(const QString& value) { DoAppend(new TJsonString(value)); }
void TJsonArray::InsertString(int index, const QString& value) { DoInsert(index, new TJsonString(value)); }
void TJsonArray::SetString(int index, const QString& value) { DoSet(index, new TJsonString(value)); }
// Stored as ISO text; offset is in minutes and is written after the time without shifting it.
void TJsonArray::AppendDateTime(double value, int offset)
{
    DoAppend(new TJsonString(FormatIsoDateTime(value, offset)));
}
void TJsonArray::InsertDateTime(int index, double value, int offset)
{
    DoInsert(index, new TJsonString(FormatIsoDateTime(value, offset)));
}
void TJsonArray::SetDateTime(int index, double value, int offset)
{
    DoSet(index, new TJsonString(FormatIsoDateTime(value, offset)));
}
// The downcast holds because DoAppend returns the very pointer it was given. A negative count
// raises in the constructor, before this array is touched.
TJsonArray* TJsonArray::AppendArray(int count) { return static_cast<TJsonArray*>(DoAppend(new TJsonArray(count))); }
TJsonArray* TJsonArray::InsertArray(int index, int count)
{
    return static_cast<TJsonArray*>(DoInsert(index, new TJsonArray(count)));
}
TJsonArray* TJsonArray::SetArray(int index, int count)
{
    return static_cast<TJsonArray*>(DoSet(index, new TJsonArray(count)));
}
TJsonObject* TJsonArray::AppendObject() { return static_cast<TJsonObject*>(DoAppend(new TJsonObject)); }
TJsonObject* TJsonArray::InsertObject(int index)
{
    return static_cast<TJsonObject*>(DoInsert(index, new TJsonObject));
}
TJsonObject* TJsonArray::SetObject(int index) { return static_cast<TJsonObject*>(DoSet(index, new TJsonObject)); }
// The array gets a copy and the caller keeps value. A null value adds an empty slot and makes this
// return a null pointer, although the element then reads as JSON null.
TJson* TJsonArray::AppendJson(const TJson* value) { return DoAppend(cloneOrNil(value)); }
TJson* TJsonArray::InsertJson(int index, const TJson* value) { return DoInsert(index, cloneOrNil(value)); }
// The clone is made before DoSet releases the old element, so value may be that element or a part
// of it.
TJson* TJsonArray::SetJson(int index, const TJson* value) { return DoSet(index, cloneOrNil(value)); }

JsonPtr TJsonArray::Clone() const
{
    // All slots exist as null pointers from the start, so a copy left half filled by an exception
    // can still be destroyed. Empty slots of the source become JsonNullValue in the copy.
    auto copy = std::make_unique<TJsonArray>(int(FElements.size()));
    for (size_t i = 0; i < FElements.size(); ++i)
        copy->FElements[i] = orNull(FElements[i])->Clone().release();
    return own(copy.release());
}

void TJsonArray::WriteCompact(QString& out) const
{
    out += u'[';
    for (size_t i = 0; i < FElements.size(); ++i) {
        if (i)
            out += u',';
        orNull(FElements[i])->WriteCompact(out);
    }
    out += u']';
}

// indent is the depth of the line on which the bracket stands; the caller has already written that
// line's indent, so it is added here just for the elements and the closing bracket. An empty array
// still takes two lines.
void TJsonArray::WritePretty(QString& out, QChar c, int indent, int step) const
{
    out += u'[';
    out += CrLf;
    const size_t n = FElements.size();
    for (size_t i = 0; i < n; ++i) {
        appendIndent(out, c, indent + step);
        orNull(FElements[i])->WritePretty(out, c, indent + step, step);
        if (i + 1 < n)
            out += u',';
        out += CrLf;
    }
    appendIndent(out, c, indent);
    out += u']';
}

// ---------------------------------------------------------------- object

TJsonObject::~TJsonObject()
{
    DeleteAll();
}

void TJsonObject::CheckIndex(int index) const
{
    if (index < 0 || index >= int(FMembers.size()))
        raiseIndex(index);
}

QString TJsonObject::GetMemberName(int index) const
{
    CheckIndex(index);
    return FMembers[size_t(index)].FName;
}

// Doesn't look for another member of that name. If there is one, both remain, and Find() picks the
// one with the higher index.
void TJsonObject::SetMemberName(int index, const QString& name)
{
    CheckIndex(index);
    FMembers[size_t(index)].FName = name;
}

TJson* TJsonObject::GetMemberValue(int index) const
{
    CheckIndex(index);
    return orNull(FMembers[size_t(index)].FValue);
}

void TJsonObject::SetMemberValue(int index, const TJson* value)
{
    CheckIndex(index);
    // Copied before the old value is released, because value may be the old value itself or lie
    // inside it.
    TJson* copy = cloneOrNil(value);
    TJson* old = FMembers[size_t(index)].FValue;
    FMembers[size_t(index)].FValue = copy;
    ReleaseJson(old);
}

// A linear, case-sensitive search from the end, so the last of several members with the same name
// wins.
int TJsonObject::Find(QStringView name) const
{
    for (int i = int(FMembers.size()) - 1; i >= 0; --i)
        if (FMembers[size_t(i)].FName == name)
            return i;
    return -1;
}

// A null pointer means that the member is absent; a member that holds null gives JsonNullValue.
// GetItem() builds on this difference.
TJson* TJsonObject::GetMember(QStringView name) const
{
    const int i = Find(name);
    return i < 0 ? nullptr : orNull(FMembers[size_t(i)].FValue);
}

TJson* TJsonObject::GetItem(QStringView name) const
{
    TJson* v = GetMember(name);
    if (!v)
        raise(QStringLiteral("Item '") + name.toString() + QStringLiteral("' not found"));
    return v;
}

// Adds without looking for the name, so it can create duplicates; Store() is the variant that
// replaces. Ownership passes only once push_back has succeeded, so callers keep a guard until
// then. Capacity starts at 16 and doubles from there.
void TJsonObject::AppendMember(QString name, TJson* value)
{
    if (FMembers.size() == FMembers.capacity())
        FMembers.reserve(FMembers.capacity() == 0 ? 16 : FMembers.capacity() * 2);
    FMembers.push_back(TJsonMember{std::move(name), value});
}

TJson* TJsonObject::Store(QStringView name, TJson* value)
{
    JsonPtr guard(value);
    const int i = Find(name);
    if (i >= 0) {
        TJsonMember& m = FMembers[size_t(i)];
        ReleaseJson(m.FValue);
        // Cleared because the name copy on the next line can throw; otherwise the member would
        // keep a freed pointer and release it again later.
        m.FValue = nullptr;
        m.FName = name.toString();
        m.FValue = value;
    } else {
        AppendMember(name.toString(), value);
    }
    return guard.release();
}

void TJsonObject::Delete(int index)
{
    CheckIndex(index);
    ReleaseJson(FMembers[size_t(index)].FValue);
    // Deleting index 1 of A, B, C, D leaves A, D, C. A loop that deletes while counting upwards
    // must therefore look at the same index again.
    const size_t last = FMembers.size() - 1;
    // The last member takes the deleted one's place; the others keep their order.
    if (size_t(index) < last)
        FMembers[size_t(index)] = std::move(FMembers[last]);
    FMembers.pop_back();
    // Gives memory back once less than half is used: with a capacity of 16, 8 members keep it and
    // 7 ask for the shrink.
    if (FMembers.capacity() > 2 * FMembers.size())
        FMembers.shrink_to_fit();
}

void TJsonObject::Delete(QStringView name)
{
    const int i = Find(name);
    if (i >= 0)
        Delete(i);
}

void TJsonObject::DeleteAll()
{
    for (auto it = FMembers.rbegin(); it != FMembers.rend(); ++it)
        ReleaseJson(it->FValue);
    // Swapping with an empty vector also frees the storage, which clear() would keep. The object
    // can be filled again afterwards.
    std::vector<TJsonMember>().swap(FMembers);
}

void TJsonObject::SetNull(QStringView name) { Store(name, JsonNullValue); }
void TJsonObject::SetFalse(QStringView name) { Store(name, JsonFalseValue); }
void TJsonObject::SetTrue(QStringView name) { Store(name, JsonTrueValue); }
void TJsonObject::SetNumber(QStringView name, double value) { Store(name, new TJsonNumber(value)); }
void TJsonObject::SetString(QStringView name, const QString& value) { Store(name, new TJsonString(value)); }
void TJsonObject::SetDateTime(QStringView name, double value, int offset)
{
    Store(name, new TJsonString(FormatIsoDateTime(value, offset)));
}
// The new array is created before Store runs, so a negative count raises while the old member is
// still in place.
TJsonArray* TJsonObject::SetArray(QStringView name, int count)
{
    return static_cast<TJsonArray*>(Store(name, new TJsonArray(count)));
}
TJsonObject* TJsonObject::SetObject(QStringView name) { return static_cast<TJsonObject*>(Store(name, new TJsonObject)); }
TJson* TJsonObject::SetJson(QStringView name, const TJson* value) { return Store(name, cloneOrNil(value)); }

JsonPtr TJsonObject::Clone() const
{
    auto copy = std::make_unique<TJsonObject>();
    for (const TJsonMember& m : FMembers) {
        JsonPtr v = orNull(m.FValue)->Clone();
        // v keeps ownership until the member is stored, so an exception in AppendMember frees the
        // clone. As AppendMember doesn't search, order and duplicate names carry over.
        copy->AppendMember(m.FName, v.get());
        v.release();
    }
    return own(copy.release());
}

void TJsonObject::WriteCompact(QString& out) const
{
    out += u'{';
    for (size_t i = 0; i < FMembers.size(); ++i) {
        if (i)
            out += u',';
        WriteQuotedString(out, FMembers[i].FName);
        out += u':';
        orNull(FMembers[i].FValue)->WriteCompact(out);
    }
    out += u'}';
}

void TJsonObject::WritePretty(QString& out, QChar c, int indent, int step) const
{
    out += u'{';
    out += CrLf;
    const size_t n = FMembers.size();
    for (size_t i = 0; i < n; ++i) {
        appendIndent(out, c, indent + step);
        WriteQuotedString(out, FMembers[i].FName);
        out += QLatin1String(": ");
        orNull(FMembers[i].FValue)->WritePretty(out, c, indent + step, step);
        if (i + 1 < n)
            out += u',';
        out += CrLf;
    }
    appendIndent(out, c, indent);
    out += u'}';
}

// ---------------------------------------------------------------- text rules

void AppendJsonNumber(QString& out, double value)
{
    // JSON has no notation for infinities or NaN, so they are written as null and come back as
    // null, not as a number.
    if (!std::isfinite(value)) {
        out += QLatin1String("null");
        return;
    }
    // Catches -0.0 as well, since it compares equal to 0, so no "-0" is written.
    if (value == 0) {
        out += u'0';
        return;
    }
    // d.dddddddddddddde±x: the value rounded once to 15 significant digits.
    char sci[40];
    // One digit before the point and 14 after it make 15. That hides binary noise: 0.1 + 0.2
    // becomes 3.00000000000000e-01 and ends up as 0.3.
    const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[16];
    int nd = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[nd++] = *p;
    int exp10 = 0;
    ++p;   // 'e'
    // from_chars accepts a minus sign but no plus, so the plus has to be skipped by hand.
    if (*p == '+')
        ++p;
    std::from_chars(p, r.ptr, exp10);
    // Drops trailing zeros but keeps at least one digit: 1200 arrives as 120000000000000 and
    // leaves as 12, with the exponent still telling its size.
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;

    char buf[48];
    int n = 0;
    if (negative)
        buf[n++] = '-';
    const int e = exp10 + 1;   // value = 0.d1d2... × 10^e
    // Plain notation covers e from -3 to 15, so 0.000123 (e = -3) is written out while 0.0000123
    // becomes 1.23E-5. At the upper end 123456789012345 stays plain and 1e15 becomes 1E15.
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            buf[n++] = '0';
            buf[n++] = '.';
            for (int k = 0; k < -e; ++k)
                buf[n++] = '0';
            for (int k = 0; k < nd; ++k)
                buf[n++] = digits[k];
        } else {
            // The first e digits form the whole part, padded with zeros when the digits run out.
            // 123.45 has digits 12345 and e = 3, giving 123 and then .45; 1200 has digits 12 and e
            // = 4, giving 1200.
            for (int k = 0; k < e; ++k)
                buf[n++] = k < nd ? digits[k] : '0';
            if (nd > e) {
                buf[n++] = '.';
                for (int k = e; k < nd; ++k)
                    buf[n++] = digits[k];
            }
        }
    } else {
        buf[n++] = digits[0];
        if (nd > 1) {
            buf[n++] = '.';
            for (int k = 1; k < nd; ++k)
                buf[n++] = digits[k];
        }
        buf[n++] = 'E';
        // e - 1 is the exponent for one digit before the point. to_chars writes it without a plus
        // sign or leading zeros.
        n = int(std::to_chars(buf + n, buf + sizeof buf, e - 1).ptr - buf);
    }
    out += QLatin1String(buf, n);
}

QString FormatJsonNumber(double value)
{
    QString out;
    AppendJsonNumber(out, value);
    return out;
}

// Copies stretches of ordinary characters in one go and breaks them just where an escape is
// needed; runStart marks the first character not yet copied.
void WriteQuotedString(QString& out, QStringView text)
{
    out += u'"';
    const QChar* p = text.data();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        // Control characters below 0x20, the quote and the backslash are escaped. Everything else,
        // including non-ASCII text, passes through unchanged.
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out.append(p + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case 0x08: out += QLatin1String("\\b"); break;
        case 0x09: out += QLatin1String("\\t"); break;
        case 0x0A: out += QLatin1String("\\n"); break;
        case 0x0C: out += QLatin1String("\\f"); break;
        case 0x0D: out += QLatin1String("\\r"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default: {
            static const char hex[] = "0123456789ABCDEF";
            const char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
            out += QLatin1String(esc, 6);
        }
        }
    }
    out.append(p + runStart, n - runStart);
    out += u'"';
}

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the previous year and the
    // leap day falls at its end, where it shifts no other month.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // (153 * month + 2) / 5 counts the days before a month, with March as 0: April gives 31 and
    // May 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
    // 1970. For that date era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years; z may be negative.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year isn't counted
    // into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Turns the month back from March = 0: 0 to 9 become March to December, 10 and 11 January and
    // February, for which the next line adds the year back.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr int64_t UnixDaysOfDelphiEpoch = -25569;   // 30 December 1899
constexpr int64_t MsPerDay = 86400000;

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

} // namespace

// Accepts yyyy-mm-dd, then T, t or a space, hh:mm:ss, an optional fraction and a mandatory zone.
// dateTime and offset are set just on success, so callers needing a value on failure must
// initialise them.
bool TryParseIsoDateTime(QStringView text, double& dateTime, int& offset)
{
    const qsizetype n = text.size();
    // 19 characters for date and time plus at least one for the zone. This also keeps all the
    // fixed positions read below, up to index 19, within the text.
    if (n < 20)
        return false;
    auto digit = [&](qsizetype i) { return text[i] >= u'0' && text[i] <= u'9'; };
    auto num = [&](qsizetype i, int count, int& out) {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (!digit(i + k))
                return false;
            out = out * 10 + (text[i + k].unicode() - u'0');
        }
        return true;
    };
    int year, month, day, hour, minute, second, ms = 0;
    if (!num(0, 4, year) || text[4] != u'-' || !num(5, 2, month) || text[7] != u'-' || !num(8, 2, day))
        return false;
    if (text[10] != u'T' && text[10] != u't' && text[10] != u' ')
        return false;
    if (!num(11, 2, hour) || text[13] != u':' || !num(14, 2, minute) || text[16] != u':' || !num(17, 2, second))
        return false;
    qsizetype i = 19;
    if (text[i] == u'.') {
        ++i;
        if (i >= n || !digit(i))
            return false;
        // The first three digits count as milliseconds and further ones are read but add nothing,
        // as weight falls to 0: .5 gives 500 and .1239 gives 123.
        int weight = 100;
        for (; i < n && digit(i); ++i) {
            ms += weight * (text[i].unicode() - u'0');
            weight /= 10;
        }
    }
    // The order matters: daysInMonth indexes a table by month, so the month must be checked first.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)
        || hour > 23 || minute > 59 || second > 59)
        return false;

    // What remains must be exactly Z or a signed hh:mm. +05:30 gives 330 minutes and -01:15 gives
    // -75; no zone at all, or one without the colon, fails.
    const qsizetype rest = n - i;
    int zone = 0;
    if (rest == 1) {
        if (text[i] != u'Z' && text[i] != u'z')
            return false;
    } else if (rest == 6) {
        const QChar sign = text[i];
        int zh, zm;
        if ((sign != u'+' && sign != u'-') || !num(i + 1, 2, zh) || text[i + 3] != u':' || !num(i + 4, 2, zm)
            || zh > 23 || zm > 59)
            return false;
        zone = zh * 60 + zm;
        if (sign == u'-')
            zone = -zone;
    } else {
        return false;
    }

    // Whole days since 30 December 1899, so 1 January 1970 gives 25569. The zone isn't applied:
    // dateTime holds the clock time as written, and offset goes alongside it.
    const double date = double(daysFromCivil(year, unsigned(month), unsigned(day)) - UnixDaysOfDelphiEpoch);
    const double time = double(((hour * 60 + minute) * 60 + second) * 1000 + ms) / double(MsPerDay);
    // Before the epoch the time of day counts away from zero, as the date-time type stores it.
    dateTime = date < 0 ? date - time : date + time;
    offset = zone;
    return true;
}

QString FormatIsoDateTime(double value, int offset)
{
    // Beyond year 9999 in either direction there is no date to write.
    if (!std::isfinite(value) || std::fabs(value) > 2958466.0)
        value = 0;
    // Rounding to whole milliseconds before splitting lets a carry run through all the fields:
    // 0.999999999999 becomes 86400000 ms, which is midnight of the next day and not 23:59:59 with
    // 1000 ms.
    const int64_t total = std::llround(value * double(MsPerDay));
    const int64_t days = total / MsPerDay;   // truncates towards zero, like the date part
    // The time is taken from the absolute value, matching the parser's storage before the epoch:
    // -1.25 is day -1 with a quarter of a day, 29 December 1899 06:00.
    const int64_t timeMs = (total < 0 ? -total : total) % MsPerDay;
    int64_t y;
    unsigned m, d;
    civilFromDays(days + UnixDaysOfDelphiEpoch, y, m, d);
    const int hh = int(timeMs / 3600000), mi = int(timeMs / 60000 % 60), ss = int(timeMs / 1000 % 60),
              ms = int(timeMs % 1000);
    // Widened before negating, since the lowest int has no positive counterpart in int.
    const int64_t absOffset = offset < 0 ? -int64_t(offset) : int64_t(offset);
    char frac[8] = "";
    // Whole seconds get no fraction; otherwise there are three digits, so 5 ms is written as .005.
    if (ms != 0)
        std::snprintf(frac, sizeof frac, ".%.3d", ms);
    char buf[64];
    // The sign is written apart from the digits, so -75 gives -01:15. An offset of 0 gives +00:00,
    // not Z; the parser reads both as 0.
    const int len = std::snprintf(buf, sizeof buf, "%.4d-%.2u-%.2uT%.2d:%.2d:%.2d%s%s%.2d:%.2d", int(y), m, d, hh, mi,
                                  ss, frac, offset < 0 ? "-" : "+", int(absOffset / 60 % 24), int(absOffset % 60));
    return QString::fromLatin1(buf, len);
}

} // namespace lv
