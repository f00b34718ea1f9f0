/*
 * Turns one JSON object from the bridge into one posted row of a mirror table. DecodeMirrorObject,
 * UpsertMirrorRow and DecodeMirrorObjectById all lead into RunMirrorFrame, which places the row,
 * writes it, posts it and then runs the type's update, in that order. The steps share lastIndex,
 * the index of the member being handled, so that a failure is logged with the member it happened
 * at. A standard exception inside the frame ends there as a false result, while a line that does
 * not parse raises before the frame and reaches the caller.
 */
#include "bridge/DecoderFrame.h"

#include "bridge/BridgeText.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "platform/DbTable.h"
#include "util/DateTime.h"
#include "util/Json.h"
#include "util/JsonParser.h"
#include "util/NumberText.h"

#include <QVarLengthArray>

TBridgeDecoderContext::TBridgeDecoderContext(TKestraModuleState& module, TDisplayChanges& changes)
    : Module(module), Changes(changes)
{
}

TKestraMirrorDatabase& TBridgeDecoderContext::Mirror() const
{
    // Looked up on each call, so a MirrorDb set after construction takes effect at once.
    return MirrorDb ? *MirrorDb : Module.KestraDatabase;
}

void TBridgeDecoderContext::DebugLog(const QString& line) const
{
    // The lambda holds line by reference, so it must have run before ui() returns; work given to
    // post() needs a copy instead.
    ui([&] { Module.DebugLog(line); });
}

double TBridgeDecoderContext::Now() const
{
    // A clock set in the module takes precedence, and the times in the error lines follow it.
    return Module.Now ? Module.Now() : KestraNow();
}

lv::JsonPtr ParseBridgeJson(QByteArrayView json)
{
    // Malformed lines are routine on the bridge: the parse returns its
    // failure, and the one exception is raised here, not deep in the parser.
    lv::TJsonParser parser;
    lv::TJsonParseError error;
    lv::JsonPtr root = parser.TryParseUtf8(json, &error);
    if (!root)
        throw lv::EJsonError(error.Message);
    return root;
}

// A lookup that throws counts as a missing member, so callers need only test for a negative index.
int FindBridgeMember(const lv::TJsonObject& obj, QStringView name)
{
    try {
        return obj.Find(name);
    } catch (...) {
        return -1;
    }
}

// The cast is unchecked. It holds because ParseBridgeObject gives out a TBridgeObject only when
// Root is an object; one filled by hand must keep that rule.
const lv::TJsonObject& TBridgeObject::Obj() const
{
    return static_cast<const lv::TJsonObject&>(*Root);
}

// Needs a KeyIndex of 0 or more. OpenBridgeObject ensures it, but after ParseBridgeObject the
// caller must test KeyIndex first.
const lv::TJson& TBridgeObject::Key() const
{
    return *Obj().GetMemberValue(KeyIndex);
}

// Two failures differ here: bytes that do not parse raise EJsonError, while valid JSON that is no
// object, such as [1], gives nullopt.
std::optional<TBridgeObject> ParseBridgeObject(QByteArrayView json, QStringView keyMember)
{
    TBridgeObject in {ParseBridgeJson(json)};
    if (!in.Root || !in.Root->IsObject())
        return std::nullopt;
    in.KeyIndex = FindBridgeMember(in.Obj(), keyMember);
    return in;
}

std::optional<TBridgeObject> OpenBridgeObject(QByteArrayView json, QStringView keyMember)
{
    std::optional<TBridgeObject> in = ParseBridgeObject(json, keyMember);
    if (in && in->KeyIndex < 0)
        return std::nullopt;
    return in;
}

std::optional<TBridgeObject> OpenNumberKeyedObject(const TBridgeDecoderContext& ctx, QByteArrayView json,
                                                   const QString& errorPrefix, QStringView keyMember)
{
    std::optional<TBridgeObject> in = OpenBridgeObject(json, keyMember);
    // An Id of "12" in quotes is text and is refused with the error lines; a missing key has
    // already been dropped silently by OpenBridgeObject.
    if (in && !in->Key().IsNumber()) {
        WriteDecoderErrorLines(ctx, errorPrefix, in->Obj(), in->KeyIndex, json);
        return std::nullopt;
    }
    return in;
}

namespace {

[[noreturn]] void refuse(const lv::Table& table, int field, const char* what)
{
    throw EBridgeDecodeError(QStringLiteral("%1 cannot go into %2.%3")
                                 .arg(QLatin1String(what), table.tableName(), table.field(field).name)
                                 .toStdString());
}

} // namespace

// The field index must be valid, as it is not checked here. Null is dealt with before the column
// type is looked at, so refuse() is not reached for it, though the table itself may still reject
// it.
void AssignMirrorColumn(lv::Table& table, int field, const lv::TJson& value)
{
    bool ok = true;
    if (value.IsNull()) {
        ok = table.setValue(field, QVariant());
    } else {
        switch (table.field(field).type) {
        case lv::ColumnType::Integer:
            if (!value.IsNumber())
                refuse(table, field, "a value that is not a number");
            ok = table.setInt(field, FloatToInt32(value.AsNumber()));
            break;
        case lv::ColumnType::LargeInt:
        case lv::ColumnType::AutoInc:
            if (!value.IsNumber())
                refuse(table, field, "a value that is not a number");
            ok = table.setInt(field, FloatToInt64(value.AsNumber()));
            break;
        case lv::ColumnType::Float:
            if (!value.IsNumber())
                refuse(table, field, "a value that is not a number");
            ok = table.setDouble(field, value.AsNumber());
            break;
        case lv::ColumnType::Boolean:
            if (!value.IsBoolean())
                refuse(table, field, "a value that is not a Boolean");
            ok = table.setBool(field, value.AsBoolean());
            break;
        // An instant comes as a number in bridge units or as text that reads as a date-time. Both
        // are stored as a double.
        case lv::ColumnType::DateTime:
            if (value.IsNumber())
                ok = table.setDouble(field, KestraUnitsToDateTime(value.AsNumber()));
            else if (value.IsString() && value.IsDateTime())
                ok = table.setDouble(field, value.AsDateTime());
            else
                refuse(table, field, "a value that is no instant");
            break;
        // A number or Boolean goes into a text column as its JSON text, so 7 becomes "7". The key
        // lookup in DecodeMirrorObject converts in the same way, which lets a stored row be found
        // again.
        case lv::ColumnType::String:
            if (value.IsString())
                ok = table.setText(field, value.AsString());
            else if (value.IsNumber() || value.IsBoolean())
                ok = table.setText(field, value.ToString());
            else
                refuse(table, field, "an object or array");
            break;
        }
    }
    // The row is still open for editing when this throws; cancelling it is left to the catch in
    // RunMirrorFrame.
    if (!ok)
        throw EBridgeDecodeError(table.lastError().toStdString());
}

void WriteDecoderErrorLines(const TBridgeDecoderContext& ctx, const QString& prefix, const lv::TJsonObject& obj,
                            int index, QByteArrayView json)
{
    if (index < 0 || index >= obj.MemberCount())
        return;
    // This runs while another failure is being handled, so trouble in building or logging the text
    // must not escape and replace that outcome.
    try {
        // With the prefix "*** ERROR Posting Lap " and a member Id at index 0 holding 12, the line
        // begins "*** ERROR Posting Lap Id (0) =12) @" and ends with the time and three stars.
        ctx.DebugLog(prefix + obj.GetMemberName(index) + QStringLiteral(" (") + QString::number(index)
                     + QStringLiteral(") =") + obj.GetMemberValue(index)->ToString(true, false, 2) + QStringLiteral(") @")
                     + KestraStamp(ctx.Now(), TStamp::DateTime) + QStringLiteral(" ***"));
        ctx.DebugLog(QStringLiteral("> ") + QString::fromUtf8(json) + QStringLiteral(" <"));
    } catch (...) {
    }
}

namespace {

// The frame's row work, the same for every decoder: the type's table, its row
// placed (found by key and edited, or appended; place may also decline, for
// an object without its key, and the frame then does nothing), written,
// posted, and the work after the post. A failure anywhere cancels the row and
// writes the two "*** ERROR Posting" lines for the member at lastIndex.
template <typename Place, typename Write, typename After>
bool RunMirrorFrame(TBridgeDecoderContext& ctx, const QString& objectType, const lv::TJsonObject& obj,
                    QByteArrayView json, int lastIndex, Place&& place, Write&& write, After&& after)
{
    // Declared outside the try because the catch needs it to cancel the row. A null table is
    // raised inside, so it is logged like other failures.
    lv::Table* table = ctx.Mirror().Table(objectType);
    try {
        if (!table)
            throw EBridgeDecodeError("no mirror table");
        // Declining skips both the cancel and the log, so place must decide before it opens a row
        // for editing.
        if (!place(*table, lastIndex))
            return false;
        write(*table, lastIndex);
        // Post the row before the session is updated from it.
        if (!table->post())
            throw EBridgeDecodeError(table->lastError().toStdString());
        // A throw from the update is also logged and returns false, but the row is posted by then
        // and is not taken back.
        after(*table);
        return true;
    } catch (const std::exception&) {
        // A failing row is cancelled and logged: one left editing would be
        // posted by the next decoder's locate in this table.
        if (table && (table->state() == lv::Table::State::Edit || table->state() == lv::Table::State::Insert))
            table->cancel();
        WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting ") + objectType + QLatin1Char(' '), obj, lastIndex,
                               json);
        return false;
    }
}

// Edits the row found, or appends one.
void EditOrAppend(lv::Table& table, bool found)
{
    if (found ? !table.edit() : !table.append())
        throw EBridgeDecodeError(table.lastError().toStdString());
}

} // namespace

bool UpsertMirrorRow(TBridgeDecoderContext& ctx, const QString& objectType, const lv::TJsonObject& obj,
                     QByteArrayView json, const QString& keyFields, const QVariantList& key,
                     const std::function<void(lv::Table&, int& lastIndex)>& write)
{
    // The member index starts at Id, so a failing locate or edit is reported against it. The
    // caller supplies the key, so placing does not decline here.
    return RunMirrorFrame(
        ctx, objectType, obj, json, FindBridgeMember(obj, u"Id"),
        [&](lv::Table& table, int&) {
            EditOrAppend(table, table.locate(keyFields, key));
            return true;
        },
        write, [](lv::Table&) {});
}

bool DecodeMirrorObjectById(
    TBridgeDecoderContext& ctx, const QString& objectType, QByteArrayView json,
    const std::function<std::optional<QVariant>(const lv::TJson& id)>& keyOf,
    const std::function<void(const TBridgeObject& in, const QVariant& key, lv::Table&, int& lastIndex)>& write)
{
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in)
        return false;
    // keyOf runs before the frame: an exception from it goes to the caller, and a refused key has
    // to be logged here.
    const std::optional<QVariant> key = keyOf(in->Key());
    if (!key) {
        WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting ") + objectType + QLatin1Char(' '), in->Obj(),
                               in->KeyIndex, json);
        return false;
    }
    // The key only searches for the row. An appended row gets its Id from write, which is why
    // write receives the key too.
    return UpsertMirrorRow(ctx, objectType, in->Obj(), json, QStringLiteral("Id"), {*key},
                           [&](lv::Table& table, int& lastIndex) { write(*in, *key, table, lastIndex); });
}

bool DecodeMirrorObject(TBridgeDecoderContext& ctx, const TDecoderSpec& spec, QByteArrayView json)
{
    // Parsed as received (UTF-8), so no code page loses a name.
    const lv::JsonPtr root = ParseBridgeJson(json);
    return DecodeMirrorObject(ctx, spec, json, *root);
}

bool DecodeMirrorObject(TBridgeDecoderContext& ctx, const TDecoderSpec& spec, QByteArrayView json,
                        const lv::TJson& root)
{
    // An object without an "Id" has no row to go to and is skipped.
    if (!root.IsObject())
        return false;
    const lv::TJsonObject& obj = static_cast<const lv::TJsonObject&>(root);
    const int keyIndex = FindBridgeMember(obj, u"Id");
    if (keyIndex < 0)
        return false;
    // Find the type's row by its key column(s), exact match.
    auto place = [&](lv::Table& table, int& lastIndex) {
        // A list of one or more columns parted by semicolons, such as Id or Id;RunId.
        const QString keyFields = MirrorKeyFields(spec.ObjectType);
        auto keyValue = [&](const QString& key) -> QVariant {
            lastIndex = obj.Find(key);
            if (lastIndex < 0)
                return {};
            const lv::TJson& v = *obj.GetMemberValue(lastIndex);
            const int field = table.fieldIndex(key);
            // The search value must suit the column: text for a text column, otherwise a whole
            // number. A column the table lacks also takes the number path.
            if (field >= 0 && table.field(field).type == lv::ColumnType::String)
                return v.IsString() ? v.AsString() : v.ToString();
            if (!v.IsNumber())
                throw EBridgeDecodeError("a key that is not a number");
            return qlonglong(FloatToInt64(v.AsNumber()));
        };
        bool found = false;
        if (keyFields == QLatin1String("Id")) {
            const QVariant id = keyValue(QStringLiteral("Id"));
            // keyValue gives either a qlonglong or text here. Id is known to be present from
            // keyIndex, so lastIndex needs no test.
            found = id.typeId() == QMetaType::LongLong ? table.locate(keyFields, {qlonglong(id.toLongLong())})
                                                       : table.locate(keyFields, {id.toString()});
        } else {
            // A composite key needs all its members.
            QVariantList values;
            for (const QString& key : lv::splitFieldList(keyFields)) {
                values.append(keyValue(key));
                // With the key Id;RunId and no RunId in the object, the second pass sets lastIndex
                // to -1 and the frame ends before any row is touched.
                if (lastIndex < 0)
                    return false;
            }
            found = table.locate(keyFields, values);
        }
        EditOrAppend(table, found);
        return true;
    };
    // Write each member, in the type's order, into the column of its name (or as the type writes them).
    auto write = [&](lv::Table& table, int& lastIndex) {
        if (spec.Write) {
            spec.Write(obj, table, lastIndex);
            return;
        }
        auto assign = [&](const QString& member, int field) {
            const int index = obj.Find(member);
            // Set before the write, so that a throw names this member. A missing member leaves its
            // column alone, and an edited row keeps the stored value, whereas a JSON null is
            // passed on to the column.
            lastIndex = index;
            if (index >= 0 && field >= 0)
                AssignMirrorColumn(table, field, *obj.GetMemberValue(index));
        };
        // Here the table's columns lead, so a JSON member without a column of its name is ignored.
        if (spec.Members.empty()) {
            for (int f = 0; f < table.fieldCount(); ++f)
                assign(table.field(f).name, f);
        } else {
            for (const QString& member : spec.Members)
                assign(member, table.fieldIndex(member));
        }
    };
    // The type's own update of the model and the session database.
    auto after = [&](lv::Table& table) {
        if (spec.Update)
            spec.Update(ctx, obj, table);
    };
    // Starting at keyIndex means a failure before any key is read, such as a missing table, is
    // logged against Id.
    return RunMirrorFrame(ctx, spec.ObjectType, obj, json, keyIndex, place, write, after);
}
