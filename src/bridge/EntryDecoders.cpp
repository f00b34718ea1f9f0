// The people and entries of the race: Competitor, Driver, Entrant, Team,
// EngineMileage and TireTypeStatus objects. Each keeps its mirror row; a
// Competitor of the followed run also brings its car into the session, with
// its driver and entrant from the mirror, its entry fields, its Competitors row
// and its entry record on the output feed.

#include "bridge/EntryDecoders.h"

#include "bridge/BridgeServers.h"
#include "bridge/Decoders.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "bridge/MirrorDatabase.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/NumberText.h"

#include <limits>
#include <optional>

namespace {

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

QChar FirstOr(const QString& text, char fallback)
{
    return text.isEmpty() ? QLatin1Char(fallback) : text.at(0);
}

// What the session step reads of the mirror, taken before it runs where the model lives.
struct TCompetitorEntry {
    int64_t CompetitorId = 0;
    QString CarNo;
    std::optional<QString> ClassName;
    std::optional<int32_t> Transponder;
    // The Driver row of the competitor, when there is one.
    bool HasDriver = false;
    QString FirstName, LastName, HomeTown, License;
    // The Entrant row of the competitor, when there is one.
    bool HasEntrant = false;
    int64_t EntrantId = 0, TeamId = 0;
    QString TeamName, Engine, Chassis, Tire;
};

QString TextOf(const lv::Table& t, QStringView column)
{
    return t.isNull(column) ? QString() : t.asText(column);
}

// The model part of a Competitor's session step: the car found or added, its
// identity and its entry fields. Returns the car's index, -1 for none.
int32_t ApplyCompetitorModel(TBridgeDecoderContext& ctx, const TCompetitorEntry& e)
{
    const QString number = e.CarNo.trimmed();
    if (number.isEmpty())
        return -1;
    const int32_t index = FindOrAddCompetitor(number, -1, true);
    if (index < 0)
        return -1;
    TCompetitorInfo& c = LiveCompetitors[index];
    if (e.ClassName)
        c.ClassName = *e.ClassName;
    if (e.Transponder)
        c.TransponderID = *e.Transponder;
    if (e.HasDriver) {
        if (!e.FirstName.isEmpty())
            c.FirstName = e.FirstName;
        if (!e.LastName.isEmpty())
            c.LastName = e.LastName;
        if (!e.HomeTown.isEmpty())
            c.HomeTown = e.HomeTown;
        if (!e.License.isEmpty())
            c.IsRookie = e.License == QLatin1String("Rookie");
        c.DriverName = (c.FirstName + QLatin1Char(' ') + c.LastName).trimmed();
    }
    if (e.HasEntrant) {
        if (!e.TeamName.isEmpty())
            c.TeamName = e.TeamName;
        if (!e.Engine.isEmpty())
            c.Engine = e.Engine;
        if (!e.Chassis.isEmpty())
            c.Chassis = e.Chassis;
        if (!e.Tire.isEmpty())
            c.TireSupplier = e.Tire;
    }

    DynArray<QString> fields;
    fields.setLength(12);
    fields[0] = c.ClassName.trimmed();
    fields[1] = EntryHex(c.DriverIdIndex);
    fields[2] = QString::number(c.TransponderID);
    fields[3] = EquipmentCode(c);
    fields[4] = c.IsRookie ? QStringLiteral("Rookie") : QStringLiteral("Veteran");
    fields[5] = c.TeamName.trimmed();
    // Without an Entrant row of its own the car has no team or entrant id.
    fields[6] = e.HasEntrant ? EntryHex(e.TeamId) : QStringLiteral("0");
    fields[7] = c.Engine;
    fields[8] = e.HasEntrant ? EntryHex(e.EntrantId) : QStringLiteral("0");
    fields[9] = c.HomeTown.trimmed();
    fields[10] = c.OffTrack ? QStringLiteral("-1") : QStringLiteral("0");
    fields[11] = EntryHex(e.CompetitorId);
    c.DriverIds = fields;
    ctx.Changes.addCar(c.CarNumber);
    return index;
}

// The car's Competitors row in the session database.
void WriteCompetitorRow(const TCompetitorInfo& c)
{
    const DynArray<QString>& fields = c.DriverIds;
    auto item = [&](int i) { return i < fields.length() ? fields[i].trimmed() : QString(); };
    // The car's row is written whether the session is logged or not.
    if (tblCompetitors && tblCompetitors->isActive()) {
        lv::Table& t = *tblCompetitors;
        const QString& code = LiveSessionInfo.SessionCode;
        const bool found = t.locate(u"SessionCode;Number;TransponderID", {code, c.CarNumber, c.TransponderID});
        if (found ? t.edit() : t.append()) {
            const bool ok = t.setText(u"SessionCode", code) && t.setText(u"Number", c.CarNumber)
                && t.setInt(u"TransponderID", c.TransponderID) && t.setText(u"ShortName", c.DriverName)
                && t.setInt(u"StartPosition", c.StartPosition) && t.setText(u"FirstName", c.FirstName)
                && t.setText(u"LastName", c.LastName) && t.setText(u"FullName", c.DriverName)
                && t.setText(u"HomeTown", item(9)) && t.setText(u"Class", item(0))
                && t.setText(u"Chassis", item(3)) && t.setText(u"TeamName", item(5))
                && t.setText(u"Engine", item(7));
            if (!ok || !t.post())
                t.cancel();
        }
    }
}

void SendCompetitorEntry(TBridgeDecoderContext& ctx, const TCompetitorInfo& c)
{
    if (ctx.Module.Output)
        ctx.Module.Output->SendEntry(c);
}

// The whole session step, where the model lives.
void ApplyCompetitor(TBridgeDecoderContext& ctx, const TCompetitorEntry& e)
{
    const int32_t index = ApplyCompetitorModel(ctx, e);
    if (index < 0)
        return;
    WriteCompetitorRow(LiveCompetitors[index]);
    SendCompetitorEntry(ctx, LiveCompetitors[index]);
}

// The Driver and Entrant rows a competitor's session step reads.
void ReadCompetitorPeople(TBridgeDecoderContext& ctx, TCompetitorEntry& e, int64_t driverId, int64_t entrantId)
{
    if (lv::Table* d = ctx.Mirror().Table(u"Driver"); d && d->isActive() && d->locate(u"Id", {qlonglong(driverId)})) {
        e.HasDriver = true;
        e.FirstName = TextOf(*d, u"FirstName");
        e.LastName = TextOf(*d, u"LastName");
        e.HomeTown = TextOf(*d, u"Hometown");
        e.License = TextOf(*d, u"License");
    }
    if (lv::Table* n = ctx.Mirror().Table(u"Entrant");
        n && n->isActive() && n->locate(u"Id", {qlonglong(entrantId)})) {
        e.HasEntrant = true;
        e.EntrantId = n->asInt64(u"Id");
        e.TeamId = n->isNull(u"TeamId") ? 0 : n->asInt64(u"TeamId");
        e.TeamName = TextOf(*n, u"Name");
        e.Engine = TextOf(*n, u"Engine");
        e.Chassis = TextOf(*n, u"Chassis");
        e.Tire = TextOf(*n, u"Tire");
    }
}

bool UpsertCompetitorRow(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, QByteArrayView json, int64_t id,
                         int64_t runId)
{
    static const char16_t* const members[] = {u"Id", u"RunId", u"DriverId", u"EntrantId", u"SeriesId", u"Class",
                                              u"Transponder", u"CarNo", u"IsActive", u"IsMainTransponderOwner",
                                              u"IsBackupTransponderOwner"};
    return UpsertMirrorRow(
        ctx, QStringLiteral("Competitor"), obj, json, QStringLiteral("Id;RunId"), {qlonglong(id), qlonglong(runId)},
        [&](lv::Table& t, int& last) {
            for (const char16_t* m : members) {
                last = FindBridgeMember(obj, m);
                if (last >= 0)
                    AssignMirrorColumn(t, t.fieldIndex(m), *obj.GetMemberValue(last));
                // The bridge spells the backup transponder without its second "s".
                if (m == members[6]) {
                    last = FindBridgeMember(obj, u"TranponderBackup");
                    if (last >= 0)
                        AssignMirrorColumn(t, t.fieldIndex(u"TransponderBackup"), *obj.GetMemberValue(last));
                }
            }
        });
}

// On the message thread a competitor of the followed run is taken into the
// model from the record itself, before its mirror row is written; its
// Competitors row and entry record follow the row. Model, session-row and
// feed failures end their step quietly.
void ProcessCompetitorThreaded(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, QByteArrayView json, int64_t id,
                               int64_t runId)
{
    int32_t index = -1;
    const bool followed = runId >= 0 && runId == ctx.Module.activeRunId;
    if (followed) {
        try {
            auto member = [&](const char16_t* key) -> const lv::TJson* {
                const int i = FindBridgeMember(obj, key);
                return i < 0 ? nullptr : obj.GetMemberValue(i);
            };
            auto text = [](const lv::TJson& v) { return v.IsString() ? v.AsString() : v.IsNull() ? QString() : v.ToString(); };
            auto int32Of = [&](const char16_t* key) -> std::optional<int32_t> {
                const lv::TJson* v = member(key);
                if (!v)
                    return std::nullopt;
                if (!v->IsNumber())
                    throw EBridgeDecodeError("a competitor value that is not a number");
                return FloatToInt32(v->AsNumber());
            };
            TCompetitorEntry e;
            e.CompetitorId = id;
            if (const lv::TJson* v = member(u"CarNo"))
                e.CarNo = text(*v);
            const int32_t driverId = int32Of(u"DriverId").value_or(-1);
            const int32_t entrantId = int32Of(u"EntrantId").value_or(-1);
            if (const lv::TJson* v = member(u"Class"))
                e.ClassName = text(*v);
            e.Transponder = int32Of(u"Transponder");
            if (!e.CarNo.trimmed().isEmpty()) {
                ReadCompetitorPeople(ctx, e, driverId, entrantId);
                ctx.ui([&] { index = ApplyCompetitorModel(ctx, e); });
            }
        } catch (...) {
            return;
        }
    }
    if (id >= 0 && runId >= 0)
        UpsertCompetitorRow(ctx, obj, json, id, runId);
    if (index < 0)
        return;
    // The car list may have been cleared between the hand-overs.
    try {
        ctx.ui([&] {
            if (index < LiveCompetitors.length())
                WriteCompetitorRow(LiveCompetitors[index]);
        });
    } catch (...) {
    }
    try {
        ctx.ui([&] {
            if (index < LiveCompetitors.length())
                SendCompetitorEntry(ctx, LiveCompetitors[index]);
        });
    } catch (...) {
    }
}

} // namespace

void ProcessCOMPETITOR(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const lv::JsonPtr root = ParseBridgeJson(json);
    if (!root || !root->IsObject()) {
        ctx.DebugLog(QStringLiteral("*** ERROR ProcessCOMPETITORS not Object: ") + QString::fromUtf8(json));
        return;
    }
    const auto& obj = static_cast<const lv::TJsonObject&>(*root);
    // The key: both members, each a 32-bit number; an id beyond that is a bad record.
    int64_t key[2] = {-1, -1};
    const char16_t* keyNames[2] = {u"Id", u"RunId"};
    for (int k = 0; k < 2; ++k) {
        const int i = FindBridgeMember(obj, keyNames[k]);
        if (i < 0)
            continue;
        const lv::TJson& v = *obj.GetMemberValue(i);
        if (!v.IsNumber() || !FitsInt32(FloatToInt64(v.AsNumber()))) {
            WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting Competitor "), obj, i, json);
            return;
        }
        key[k] = FloatToInt64(v.AsNumber());
    }
    if (ctx.Threaded) {
        ProcessCompetitorThreaded(ctx, obj, json, key[0], key[1]);
        return;
    }
    if (key[0] < 0 || key[1] < 0)
        return;
    if (!UpsertCompetitorRow(ctx, obj, json, key[0], key[1]))
        return;

    // The session step, on the row this object wrote; its failures end it quietly.
    try {
        lv::Table* t = ctx.Mirror().Table(u"Competitor");
        if (!t || t->isNull(u"RunId") || t->asInt64(u"RunId") != ctx.Module.activeRunId)
            return;
        if (t->isNull(u"DriverId") || t->isNull(u"EntrantID") || t->isNull(u"CarNo"))
            return;
        TCompetitorEntry e;
        e.CompetitorId = t->asInt64(u"Id");
        e.CarNo = t->asText(u"CarNo");
        e.ClassName = TextOf(*t, u"Class");
        if (!t->isNull(u"Transponder"))
            e.Transponder = int32_t(t->asInt64(u"Transponder"));
        ReadCompetitorPeople(ctx, e, t->asInt64(u"DriverId"), t->asInt64(u"EntrantID"));
        ctx.ui([&] { ApplyCompetitor(ctx, e); });
    } catch (...) {
    }
}

void ProcessDRIVER(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QStringLiteral("Driver"),
                                    {QStringLiteral("Id"), QStringLiteral("FirstName"), QStringLiteral("LastName"),
                                     QStringLiteral("Hometown"), QStringLiteral("License")},
                                    {}};
    DecodeMirrorObject(ctx, spec, json);
}

namespace {

// The Entrant row's members as the type writes them.
void WriteEntrant(const lv::TJsonObject& obj, lv::Table& t, int& last)
{
    for (const char16_t* m : {u"Id", u"TeamId", u"SeriesId"}) {
        last = FindBridgeMember(obj, m);
        if (last >= 0 && obj.GetMemberValue(last)->IsNumber())
            AssignMirrorColumn(t, t.fieldIndex(m), *obj.GetMemberValue(last));
    }
    for (const char16_t* m : {u"Class", u"Name", u"CarNo", u"Engine"}) {
        last = FindBridgeMember(obj, m);
        if (last >= 0 && obj.GetMemberValue(last)->IsString())
            AssignMirrorColumn(t, t.fieldIndex(m), *obj.GetMemberValue(last));
    }
    // Every row has a chassis and a tyre make, a stored one
    // replaced when the object brings none.
    const struct {
        const char16_t* member;
        const char* fallback;
    } makes[] = {{u"Chassis", DefaultChassisMake}, {u"Tire", DefaultTireMake}};
    for (const auto& make : makes) {
        last = FindBridgeMember(obj, make.member);
        const int field = t.fieldIndex(make.member);
        if (last >= 0 && obj.GetMemberValue(last)->IsString())
            AssignMirrorColumn(t, field, *obj.GetMemberValue(last));
        else if (!t.setText(field, QString::fromLatin1(make.fallback)))
            throw EBridgeDecodeError(t.lastError().toStdString());
    }
}

} // namespace

void ProcessENTRANT(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QStringLiteral("Entrant"), {}, {}, WriteEntrant};
    DecodeMirrorObject(ctx, spec, json);
}

void ProcessENGINEMILEAGE(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The id comes as a number or as its decimal text.
    auto keyOf = [](const lv::TJson& id) -> std::optional<QVariant> {
        int32_t key = 0;
        if (id.IsNumber())
            key = FloatToInt32(id.AsNumber());
        else if (id.IsString() && !TryParseInt32(id.AsString().trimmed(), key))
            return std::nullopt;
        return QVariant(key);
    };
    DecodeMirrorObjectById(ctx, QStringLiteral("EngineMileage"), json, keyOf,
                           [](const TBridgeObject& in, const QVariant&, lv::Table& t, int& last) {
        const lv::TJsonObject& obj = in.Obj();
        for (const char16_t* m :
             {u"Id", u"StartFinishLaps", u"PitInLaps", u"EntrantId", u"EngineId", u"RunId", u"Miles"}) {
            last = FindBridgeMember(obj, m);
            if (last < 0 || !obj.GetMemberValue(last)->IsNumber())
                continue;
            // Whole numbers, the miles too.
            const int field = t.fieldIndex(m);
            const int64_t v = FloatToInt64(obj.GetMemberValue(last)->AsNumber());
            if (t.field(field).type == lv::ColumnType::Integer && !FitsInt32(v))
                throw EBridgeDecodeError("a number beyond the column");
            if (!t.setInt(field, v))
                throw EBridgeDecodeError(t.lastError().toStdString());
        }
        last = FindBridgeMember(obj, u"CarNo");
        if (last >= 0 && obj.GetMemberValue(last)->IsString())
            AssignMirrorColumn(t, t.fieldIndex(u"CarNo"), *obj.GetMemberValue(last));
    });
}

QString EntryHex(int64_t value)
{
    return QString::number(qulonglong(value), 16).toUpper();
}

QString EquipmentCode(const TCompetitorInfo& c)
{
    return QString(FirstOr(c.Chassis, 'D')) + QLatin1Char('/') + FirstOr(c.Aero, 'D') + QLatin1Char('/')
        + FirstOr(c.Engine, 'U') + QLatin1Char('/') + FirstOr(c.TireSupplier, 'F');
}
