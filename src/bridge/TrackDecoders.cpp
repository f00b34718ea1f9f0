// The track objects' decoders: their mirror rows, and at once the live
// track's name and length (Track), timing lines (Loop) and sections (Section);
// a TrackSolution defines the whole track again.
#include "bridge/Decoders.h"

#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/DecoderSupport.h"
#include "bridge/EntryDecoders.h"
#include "bridge/KestraModule.h"
#include "bridge/MirrorDatabase.h"
#include "bridge/TrackDefinition.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TrackConfig.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/NumberText.h"

#include <cmath>
#include <optional>

namespace {

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out.append(QString::fromLatin1(n));
    return out;
}

// A spec built without an update holds an empty std::function, so callers that pass none get only
// the listed members.
TDecoderSpec spec(const char* type, std::initializer_list<const char*> members,
                  std::function<void(TBridgeDecoderContext&, const lv::TJsonObject&, lv::Table&)> update = {})
{
    const QStringList m = names(members);
    return TDecoderSpec{QString::fromLatin1(type), std::vector<QString>(m.begin(), m.end()), std::move(update)};
}

// A member written as pretty JSON text (two blanks a level, member order kept).
void storeJsonText(const lv::TJsonObject& obj, lv::Table& row, const QString& member)
{
    const lv::TJson* v = JsonMember(obj, member);
    if (!v)
        return;
    // An absent member has returned by now, leaving its column as it was. A JSON null goes on and
    // writes a null QString, so the two cases differ. A refused edit, text or post throws with the
    // table's own error text.
    if (!row.edit())
        throw EBridgeDecodeError(row.lastError().toStdString());
    if (!row.setText(member, v->IsNull() ? QString() : v->ToString(true, false, 2)) || !row.post())
        throw EBridgeDecodeError(row.lastError().toStdString());
}

// Throws on a null column instead of reading it as false, so a missing flag can't pass for a
// cleared one.
bool requiredBool(const lv::Table& row, const char16_t* column)
{
    if (row.isNull(column))
        throw EBridgeDecodeError("an empty Boolean column");
    return row.asBool(column);
}

// ---- Track ----

void UpdateTrack(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, lv::Table&)
{
    // The values come from the record, not the mirror row, so a member it lacks leaves the live
    // field alone. They are applied one by one: a throw further down keeps the fields already set.
    ctx.ui([&] {
        TTrackData& t = LiveTrackData;
        if (const lv::TJson* v = JsonMember(obj, u"Name"))
            t.TrackName = v->IsString() ? v->AsString() : v->ToString();
        if (const lv::TJson* v = JsonMember(obj, u"ShortName"))
            t.Venue = v->IsString() ? v->AsString() : v->ToString();
        // Type 0 marks an oval; a type of 1 or 2 clears the flag.
        if (const lv::TJson* v = JsonMember(obj, u"TrackType"))
            t.IsOval = FloatToInt64(v->AsNumber()) == 0;
        if (const lv::TJson* v = JsonMember(obj, u"TrackLength"))
            t.TrackLength = v->AsNumber();
        // Noted before the offset is checked, so an offset that is refused still leaves the redraw
        // recorded for the name and length set above.
        ctx.Changes.addTrack(tcRedraw);
        if (const lv::TJson* v = JsonMember(obj, u"TimeZoneOffset")) {
            const int64_t hours = FloatToInt64(v->AsNumber());
            // Narrowing and widening again must give the same number: 4294967296 narrows to 0,
            // differs, and is refused, while -5 comes back as -5.
            if (hours != int64_t(int32_t(hours)))
                throw EBridgeDecodeError("a time-zone offset beyond 32 bits");
            t.TimeZoneOffset = int32_t(hours);
        }
    });
}

} // namespace

void ProcessTrack(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec s =
        spec("Track", {"Id", "Name", "ShortName", "TrackType", "TrackLength", "TimeZoneOffset"}, UpdateTrack);
    DecodeMirrorObject(ctx, s, json);
}

void ProcessTrackIndex(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The key is the Id's text, whether the bridge sends it as a number or as
    // a text; the column holds it as a number, so a text that is none is refused.
    auto keyOf = [](const lv::TJson& id) -> std::optional<QVariant> {
        int32_t key = 0;
        // An Id of another kind, such as null or a Boolean, yields no key.
        if (!(id.IsString() || id.IsNumber()))
            return std::nullopt;
        if (!TryParseInt32((id.IsString() ? id.AsString() : id.ToString()).trimmed(), key))
            return std::nullopt;
        return QVariant(key);
    };
    DecodeMirrorObjectById(ctx, QStringLiteral("TrackIndex"), json, keyOf,
                           [](const TBridgeObject& in, const QVariant& key, lv::Table& t, int& last) {
        // last is the caller's variable, taken by reference. It is moved to each member before
        // that member is written, so after a throw it still holds the index of the one that
        // failed.
        last = in.KeyIndex;
        if (!t.setInt(u"Id", key.toInt()))
            throw EBridgeDecodeError(t.lastError().toStdString());
        for (const char16_t* m : {u"LoopId", u"Name", u"TimelineName", u"OrderId"}) {
            last = FindBridgeMember(in.Obj(), m);
            // A negative index means the record lacks the member; its column is not assigned.
            if (last >= 0)
                AssignMirrorColumn(t, t.fieldIndex(m), *in.Obj().GetMemberValue(last));
        }
    });
}

void ProcessSequence(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec s = spec("Sequence", {"Id", "TrackSolutionId", "Name", "Description", "Weight"},
                                       [](TBridgeDecoderContext&, const lv::TJsonObject& obj, lv::Table& row) {
                                           // SegmentOrder is not among the listed members because
                                           // it is stored as JSON text, in an edit and post of its
                                           // own.
                                           storeJsonText(obj, row, QStringLiteral("SegmentOrder"));
                                       });
    DecodeMirrorObject(ctx, s, json);
}

namespace {

// ---- TrackSolution ----

void DefineTrackNow(TBridgeDecoderContext& ctx)
{
    // The definition reads the mirror where the model lives, through the
    // module's connection: the message thread's rows are committed first, so
    // it sees them all. A thread's mirror without a file is seen only by it.
    TKestraMirrorDatabase* from = nullptr;
    // With no mirror in the context, or with the module's own, there is nothing to commit and from
    // stays null. It is set only for a separate mirror that has no file name.
    if (ctx.MirrorDb && ctx.MirrorDb != &ctx.Module.KestraDatabase) {
        ctx.MirrorDb->Commit();
        if (ctx.MirrorDb->FileName().isEmpty())
            from = ctx.MirrorDb;
    }
    ctx.ui([&] { DefineKestraTrack(ctx.Module, ctx.Changes, from); });
}

} // namespace

void ProcessTrackSolution(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec s =
        spec("TrackSolution", {"Id", "TrackId", "Name", "Description", "Length", "Active"},
             [](TBridgeDecoderContext& c, const lv::TJsonObject& obj, lv::Table& row) {
                 storeJsonText(obj, row, QStringLiteral("LapCounter"));
                 // An active solution defines the track here, during its row's update, and again
                 // at the end of ProcessTrackSolution; an inactive one is defined only there. An
                 // empty Active throws after LapCounter has been stored.
                 if (requiredBool(row, u"Active"))
                     DefineTrackNow(c);
             });
    const lv::JsonPtr root = ParseBridgeJson(json);
    DecodeMirrorObject(ctx, s, json, *root);
    // Once more for every solution, whatever became of its row.
    DefineTrackNow(ctx);
}

namespace {

// ---- Loop ----

void UpdateLoop(TBridgeDecoderContext& ctx, const lv::TJsonObject&, lv::Table& row)
{
    // The name is trimmed only for the blank test; the timing line gets it as stored, outer blanks
    // included.
    const QString name = row.asText(u"Name");
    if (name.trimmed().isEmpty())
        return;
    // The row is read here, where it is written; an empty Boolean ends the
    // update at its own step, the steps before it done.
    const double distance = row.asDouble(u"DistanceFromSF") * MetresPerMile;
    // The enumerators index both arrays below, and Flags is their count. Their order must match
    // the order of the need() calls, since reading stops at the first empty column.
    enum { InPit, Online, PitIn, PitOut, PitCounter, Flags };
    const char16_t* columns[Flags] = {u"IsInPit", u"IsOnline", u"IsPitIn", u"IsPitOut", u"IsPitCounter"};
    int known = 0;
    bool flag[Flags] = {};
    // If IsOnline is null, known ends at 1: need(InPit) still answers, and need(Online) throws
    // once the distance, track line and pit flag are set but before the change is recorded.
    while (known < Flags && !row.isNull(columns[known])) {
        flag[known] = row.asBool(columns[known]);
        ++known;
    }
    ctx.ui([&] {
        auto need = [&](int step) {
            if (step >= known)
                throw EBridgeDecodeError("an empty Boolean column");
            return flag[step];
        };
        const int32_t i = GetTimeLineIndex(name, true);
        TTimeLine& line = LiveTrackData.TimeLines[i];
        line.Name = name;
        line.LapDistance = distance;
        const bool inPit = need(InPit);
        // A pit loop keeps the track line it had.
        if (!inPit)
            line.TrackLine = name;
        line.IsInPit = inPit;
        line.Live = need(Online);
        // Recorded before the three pit names, so an empty IsPitIn, IsPitOut or IsPitCounter can
        // no longer suppress it.
        ctx.Changes.addTrack(tcDefinition);
        if (need(PitIn))
            PitInLine = name;
        if (need(PitOut))
            PitOutLine = name;
        if (need(PitCounter))
            LiveTrackData.PitControlLine = name;
    });
}

// Shared by both loop paths, so the mirror rows take the same members whichever thread decodes
// them.
const QStringList& LoopMembers()
{
    static const QStringList m = names({"Id", "Name", "Description", "SourceTimelineId", "Order", "TwoWayId",
                                        "DistanceFromSF", "IsOnline", "IsInPit", "IsLapCounter", "IsFirstAfterPits",
                                        "IsBlendLine", "IsPitCounter", "IsPitIn", "IsPitOut", "IsPublic"});
    return m;
}

// On the message thread the timing line comes first, straight from the record
// (with the loop's id, which the timing path looks lines up by), and the
// mirror row after it; a loop without a name stores nothing.
void ProcessLoopThreaded(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in)
        return;
    const lv::TJsonObject& obj = in->Obj();
    const int idIndex = in->KeyIndex;
    // Index of the member being worked on, for the error lines in the catch below; -1 while there
    // is none.
    int last = -1;
    try {
        last = obj.Find(u"Name");
        QString name;
        if (last >= 0) {
            const lv::TJson& v = *obj.GetMemberValue(last);
            // A number as name becomes its text; a null or absent name becomes an empty string,
            // which the index test below turns into an error.
            name = v.IsString() ? v.AsString() : v.IsNull() ? QString() : v.ToString();
        }
        // Back to the id, so that a bad id is reported against its own member and not against the
        // name.
        last = idIndex;
        const lv::TJson& idValue = *obj.GetMemberValue(idIndex);
        if (!idValue.IsNumber())
            throw EBridgeDecodeError("a loop id that is not a number");
        const int64_t id = FloatToInt64(idValue.AsNumber());
        if (id != int64_t(int32_t(id)))
            throw EBridgeDecodeError("a loop id beyond 32 bits");
        // The lambda uses locals by reference and its exceptions are meant for the catch below, so
        // ctx.ui must have finished running it before it returns.
        ctx.ui([&] {
            const int32_t i = GetTimeLineIndex(name, true);
            if (i < 0)
                throw EBridgeDecodeError("a loop without a name");
            TTimeLine& line = LiveTrackData.TimeLines[i];
            line.Name = name;
            line.ZorvikLoopIndex = int32_t(id);
            // Moves last only when the member exists, so an error points at a member the record
            // really has.
            auto member = [&](const char16_t* key) -> const lv::TJson* {
                const int index = obj.Find(key);
                if (index < 0)
                    return nullptr;
                last = index;
                return obj.GetMemberValue(index);
            };
            // Three outcomes: absent gives nullopt and leaves the line's field as it was, a
            // Boolean gives its value, and anything else, null included, throws.
            auto flag = [&](const char16_t* key) -> std::optional<bool> {
                const lv::TJson* v = member(key);
                if (!v)
                    return std::nullopt;
                if (!v->IsBoolean())
                    throw EBridgeDecodeError("a loop flag that is not a Boolean");
                return v->AsBoolean();
            };
            if (const lv::TJson* v = member(u"DistanceFromSF")) {
                if (!v->IsNumber())
                    throw EBridgeDecodeError("a loop distance that is not a number");
                line.LapDistance = v->AsNumber() * MetresPerMile;
            }
            if (const auto online = flag(u"IsOnline"))
                line.Live = *online;
            if (const auto inPit = flag(u"IsInPit")) {
                // A pit loop keeps the track line it had.
                if (!*inPit)
                    line.TrackLine = name;
                line.IsInPit = *inPit;
            }
            ctx.Changes.addTrack(tcDefinition);
            // Only a true flag writes the name. False or absent leaves the former one, so a loop
            // that stops being the pit counter doesn't clear it; the two flags below work alike.
            if (flag(u"IsPitCounter").value_or(false))
                LiveTrackData.PitControlLine = name;
            if (flag(u"IsPitIn").value_or(false))
                PitInLine = name;
            if (flag(u"IsPitOut").value_or(false))
                PitOutLine = name;
        });
    } catch (const std::exception&) {
        // Returning here skips the mirror row too. Fields set on the timing line before the throw
        // are not undone.
        WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting Loop "), obj, last, json);
        return;
    }
    // No update function: the timing line is already set, and only the row remains to be written.
    static const TDecoderSpec rows {QStringLiteral("Loop"),
                                    std::vector<QString>(LoopMembers().begin(), LoopMembers().end()), {}};
    DecodeMirrorObject(ctx, rows, json, *in->Root);
}

} // namespace

void ProcessLoop(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The two paths treat gaps differently. The threaded one skips an absent flag and also sets
    // ZorvikLoopIndex; the other reads the flags back from the stored row, where an empty one ends
    // the update with an error.
    if (ctx.Threaded) {
        ProcessLoopThreaded(ctx, json);
        return;
    }
    static const TDecoderSpec s {QStringLiteral("Loop"), std::vector<QString>(LoopMembers().begin(), LoopMembers().end()),
                                 UpdateLoop};
    DecodeMirrorObject(ctx, s, json);
}

namespace {

// ---- Section ----

QString withLast(QString type, QChar letter)
{
    // Removing first keeps the letter single and moves it to the end: "PT" with P gives "TP", and
    // "P" with P stays "P".
    type.remove(letter);
    return type + letter;
}

void writeSectionInfo(TBridgeDecoderContext& ctx, const TSectionData& section, int32_t index, QByteArrayView json)
{
    // Without an open table the section is simply not written, and nothing is logged. Other
    // failures are logged below and not thrown, so the live section stands.
    lv::Table* t = tblSectionInfo;
    if (!t || !t->isActive())
        return;
    bool ok = false;
    try {
        // The name is the key: a known section's row is edited, a new one appended.
        const bool found = t->locate(u"Name", {section.Name});
        if (found ? t->edit() : t->append()) {
            // The chain stops at the first refusal, and the half-filled row is then cancelled.
            // Length is scaled and rounded to a whole number: 0.5 is stored as 31680.
            ok = t->setText(u"Name", section.Name) && t->setText(u"SessionCode", LiveSessionInfo.SessionCode)
                 && t->setInt(u"ID", index) && t->setInt(u"Length", std::llround(section.Length * 63360.0))
                 && t->setText(u"Start", section.StartLine) && t->setText(u"End", section.EndLine) && t->post();
            if (!ok)
                t->cancel();
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        const QString text = QString::fromUtf8(json);
        ctx.DebugLog(QStringLiteral("*** ERROR Posting SectionInfo - ") + text + QStringLiteral(" @")
                     + KestraStamp(ctx.Now(), TStamp::DateTime) + QStringLiteral(" ***"));
        ctx.DebugLog(QStringLiteral("> ") + text + QStringLiteral(" <"));
    }
}

void UpdateSection(TBridgeDecoderContext& ctx, const lv::TJsonObject&, lv::Table& row, QByteArrayView json)
{
    const QString name = row.asText(u"Name");
    if (name.trimmed().isEmpty())
        return;
    // Thrown before any live data is touched, so the section keeps its former values.
    if (row.isNull(u"Length"))
        throw EBridgeDecodeError("a section without its length");
    const QString description = row.asText(u"Description");
    const double length = row.asDouble(u"Length");
    // -1 stands for no loop; loopOf returns an unfound end for any negative id.
    const int64_t entry = row.isNull(u"EntryLoopId") ? -1 : row.asInt64(u"EntryLoopId");
    const int64_t exit = row.isNull(u"ExitLoopId") ? -1 : row.asInt64(u"ExitLoopId");
    // Here an empty flag counts as false, unlike the loop flags, which throw.
    const bool lapSection = !row.isNull(u"LapSection") && row.asBool(u"LapSection");
    const bool useSpeed = !row.isNull(u"UseSpeed") && row.asBool(u"UseSpeed");
    // The ends are looked up among the stored loops, so a loop must be in the mirror before the
    // sections that use it. Otherwise that end is not found and the live section keeps the one it
    // had.
    lv::Table* loops = ctx.Mirror().Table(u"Loop");
    struct TLoopEnd {
        bool Found = false;
        QString Name;
        double Distance = 0;
        bool InPit = false;
    };
    auto loopOf = [&](int64_t id) {
        TLoopEnd end;
        if (id < 0 || !loops || !loops->locate(u"Id", {qlonglong(id)}))
            return end;
        if (loops->isNull(u"Name") || loops->isNull(u"DistanceFromSF"))
            throw EBridgeDecodeError("a loop without its name or distance");
        end.Found = true;
        end.Name = loops->asText(u"Name");
        // Metres, as the timing lines keep them.
        end.Distance = loops->asDouble(u"DistanceFromSF") * MetresPerMile;
        end.InPit = !loops->isNull(u"IsInPit") && loops->asBool(u"IsInPit");
        return end;
    };
    // Both ends are resolved before ctx.ui, so a loop without name or distance throws while the
    // live section is still unchanged.
    const TLoopEnd from = loopOf(entry);
    const TLoopEnd to = loopOf(exit);
    ctx.ui([&] {
        auto& sections = LiveTrackData.Sections;
        int32_t i = GetSectionIndex(name);
        if (i < 0)
            i = sections.append(TSectionData());
        TSectionData& s = sections[i];
        s.Name = name;
        // The description fills an empty alias only; one already set is never overwritten.
        if (!description.isEmpty() && s.Alias.isEmpty())
            s.Alias = description;
        s.Length = length;
        if (from.Found) {
            s.StartLine = from.Name;
            s.StartDistance = from.Distance;
            if (from.InPit)
                s.SectionType = withLast(s.SectionType, QLatin1Char('P'));
        }
        if (to.Found) {
            s.EndLine = to.Name;
            s.LapDistance = to.Distance;
            if (to.InPit)
                s.SectionType = withLast(s.SectionType, QLatin1Char('P'));
        }
        // Replaces the whole type, so it must come after the P letters and before T: a lap section
        // with a pit end and speed goes "P", "S", "ST".
        if (lapSection)
            s.SectionType = QStringLiteral("S");
        if (useSpeed)
            s.SectionType = withLast(s.SectionType, QLatin1Char('T'));
        ctx.Changes.addTrack(tcDefinition);
        writeSectionInfo(ctx, s, i, json);
    });
}

} // namespace

void ProcessSection(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // Both key members must be 32-bit numbers.
    lv::JsonPtr root = ParseBridgeJson(json);
    if (!root || !root->IsObject())
        return;
    const auto& obj = static_cast<const lv::TJsonObject&>(*root);
    for (const char16_t* key : {u"Id", u"TrackSolutionId"}) {
        const int index = obj.Find(key);
        // A missing key drops the section without a log line, whereas a key of the wrong kind or
        // size is reported.
        if (index < 0)
            return;
        const lv::TJson& v = *obj.GetMemberValue(index);
        const int64_t n = v.IsNumber() ? FloatToInt64(v.AsNumber()) : 0;
        if (!v.IsNumber() || n != int64_t(int32_t(n))) {
            BridgePostingError(ctx, QStringLiteral("Section "), obj, index, json);
            return;
        }
    }
    // Built on every call, not static like the others: its lambda captures this call's json view,
    // which a kept spec would hold beyond the data's life.
    const TDecoderSpec s = spec("Section",
                                {"Id", "TrackSolutionId", "Name", "Description", "EntryLoopId", "ExitLoopId", "Length",
                                 "Order", "LapSection", "UseSpeed", "Public"},
                                [json](TBridgeDecoderContext& c, const lv::TJsonObject& o, lv::Table& row) {
                                    UpdateSection(c, o, row, json);
                                });
    DecodeMirrorObject(ctx, s, json, *root);
}
