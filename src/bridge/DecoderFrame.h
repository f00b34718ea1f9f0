#pragma once
// What every object decoder works with, and the frame they all follow: the
// object's JSON is parsed from the received bytes, its row in the type's
// mirror table is found by its key and updated (or appended), the members are
// written into the columns of the same names, the row is posted, and the
// type's own update of the session follows. A failing row gives the two
// "*** ERROR Posting" lines in the debug log and is cancelled.
//
// Decoders touch the data model, session tables, output and windows only
// inside ctx.ui(fn) or ctx.post(fn): at once in main-thread mode, a hand-over
// to the user-interface thread in the threaded mode.

#include "model/DisplayChanges.h"
#include "util/Json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lv {
class Table;
class TJsonObject;
class TJson;
} // namespace lv
class TKestraModuleState;
class TKestraMirrorDatabase;

class TBridgeDecoderContext {
public:
    TBridgeDecoderContext(TKestraModuleState& module, TDisplayChanges& changes);

    TKestraModuleState& Module;
    TDisplayChanges& Changes;
    // The mirror the rows go to: the module's, or the message thread's own
    // connection to the same file in the threaded mode.
    TKestraMirrorDatabase* MirrorDb = nullptr;
    TKestraMirrorDatabase& Mirror() const;

    // Headings of the framing's error lines: "4-"/"5-"/"6-" here; the threaded
    // decoder uses its own.
    QString ModifiedHeading = QStringLiteral("4-");
    QString OtherHeading = QStringLiteral("5-");
    QString InsertedHeading = QStringLiteral("6-");
    // Set on the message thread: the few record kinds that act differently there
    // (no Lap/LineCrossing session rows, section lines sent once confirmed) ask it.
    bool Threaded = false;

    // One line in the debug log, where the log is written (through ui()).
    void DebugLog(const QString& line) const;
    double Now() const;

    // Runs fn where the model lives; the threaded decoder sets a hand-over.
    std::function<void(const std::function<void()>&)> UiRunner;
    void ui(const std::function<void()>& fn) const
    {
        if (UiRunner)
            UiRunner(fn);
        else
            fn();
    }
    // The same for work whose outcome the decoder no longer needs, as its last
    // act: on the message thread it joins the pass's next hand-over, in order
    // with all other work there, so it holds what it uses by value (the
    // context lives as long as the pass). What escapes it is said as the
    // decoder's failure.
    std::function<void(std::function<void()>)> Poster;
    void post(std::function<void()> fn) const
    {
        if (Poster)
            Poster(std::move(fn));
        else
            fn();
    }
};

using TBridgeDecoder = void (*)(TBridgeDecoderContext& ctx, QByteArrayView json);

// A value that could not be written into its column.
class EBridgeDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One type's decoding. Members: the type's JSON keys in their fixed order
// (empty: the mirror table's columns, in order). Update: the type's own model
// and session-database work, after the row is posted; it may raise. Write:
// for a type whose members need more than their columns' types say, its own
// writing of the row in place of Members, keeping lastIndex at the member it
// is writing (for the error lines); it may raise.
struct TDecoderSpec {
    QString ObjectType;
    std::vector<QString> Members {};
    std::function<void(TBridgeDecoderContext&, const lv::TJsonObject&, lv::Table&)> Update {};
    std::function<void(const lv::TJsonObject&, lv::Table&, int& lastIndex)> Write {};
};

// The received bytes as JSON (EJsonError when they do not parse), and a member's
// index in an object (-1 when it has none), for decoders that look before the frame.
lv::JsonPtr ParseBridgeJson(QByteArrayView json);
int FindBridgeMember(const lv::TJsonObject& obj, QStringView name);

// The object a decoder works on, as the preamble every decoder starts with
// leaves it: parsed from the received bytes, with the index of its key member.
struct TBridgeObject {
    lv::JsonPtr Root;
    int KeyIndex = -1;
    const lv::TJsonObject& Obj() const;
    const lv::TJson& Key() const;
};

// Parses the bytes and finds the key member; nothing (and no word in the log)
// when they are no JSON object or the member is missing.
std::optional<TBridgeObject> OpenBridgeObject(QByteArrayView json, QStringView keyMember = u"Id");
// The same for a decoder that works on an object without its key too: nothing
// when the bytes are no JSON object, KeyIndex -1 when the member is missing.
std::optional<TBridgeObject> ParseBridgeObject(QByteArrayView json, QStringView keyMember = u"Id");

// The same, and the key must be a number: when it is none, the two error lines
// with errorPrefix (such as "*** ERROR Posting Weather ") and nothing.
std::optional<TBridgeObject> OpenNumberKeyedObject(const TBridgeDecoderContext& ctx, QByteArrayView json,
                                                   const QString& errorPrefix, QStringView keyMember = u"Id");

// Runs the frame for one object. Returns true when the row was posted.
bool DecodeMirrorObject(TBridgeDecoderContext& ctx, const TDecoderSpec& spec, QByteArrayView json);
// The same for bytes the decoder has parsed already (root is their JSON), so
// that a line is parsed once: nothing when root is no object or has no "Id".
bool DecodeMirrorObject(TBridgeDecoderContext& ctx, const TDecoderSpec& spec, QByteArrayView json,
                        const lv::TJson& root);

// The same frame for an object a decoder opened itself and a key it worked
// out: finds the objectType row by keyFields/key (edit, or append when
// missing), runs write (which keeps lastIndex at the member it is writing)
// and posts. A failure cancels the row and writes the posting lines; false then.
bool UpsertMirrorRow(TBridgeDecoderContext& ctx, const QString& objectType, const lv::TJsonObject& obj,
                     QByteArrayView json, const QString& keyFields, const QVariantList& key,
                     const std::function<void(lv::Table&, int& lastIndex)>& write);

// The frame for a type whose rows are found by an Id it works out by a rule
// of its own: the object is opened (nothing without one or without its Id),
// keyOf gives the row's key from the Id (none: the Id is refused with the
// posting lines), and the row is placed by Id, written by write and posted as
// UpsertMirrorRow does. True when the row was posted.
bool DecodeMirrorObjectById(
    TBridgeDecoderContext& ctx, const QString& objectType, QByteArrayView json,
    const std::function<std::optional<QVariant>(const lv::TJson& id)>& keyOf,
    const std::function<void(const TBridgeObject& in, const QVariant& key, lv::Table&, int& lastIndex)>& write);

// The two debug-log lines of a failed step: prefix (such as "*** ERROR Posting
// Lap "), the member at index with its value and the time, then the object's
// JSON. Nothing when index names no member; never raises.
void WriteDecoderErrorLines(const TBridgeDecoderContext& ctx, const QString& prefix, const lv::TJsonObject& obj,
                            int index, QByteArrayView json);

// Writes one JSON value into a column by the column's type (numbers through
// FloatToInt64/FloatToInt32, instants in 100 ns since 1970 or as ISO text into
// date-time columns); raises EBridgeDecodeError when it does not fit.
void AssignMirrorColumn(lv::Table& table, int field, const lv::TJson& value);
