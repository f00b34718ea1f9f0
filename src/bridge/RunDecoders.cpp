// The Event, Run and Series decoders: their mirror rows, and for the run the
// session follows its identity, clocks, flag totals, event and track.
#include "bridge/Decoders.h"

#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/DecoderSupport.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "bridge/RunSession.h"
#include "model/Globals.h"
#include "platform/Database.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/NumberText.h"

#include <QHash>

#include <cmath>

namespace {

// ---- Event ----

void UpdateEvent(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, lv::Table& row)
{
    // The dates only as date-times; a number there is no date.
    bool dates = false;
    for (const char16_t* name : {u"BeginDate", u"EndDate"}) {
        const lv::TJson* v = obj.GetMember(name);
        if (v && v->IsString() && v->IsDateTime()) {
            if (!dates && !row.edit())
                throw EBridgeDecodeError(row.lastError().toStdString());
            dates = true;
            row.setDouble(QStringView(name), v->AsDateTime());
        }
    }
    if (dates && !row.post())
        throw EBridgeDecodeError(row.lastError().toStdString());

    // The session shows the event of the run it follows (any event while it follows none).
    const int64_t id = row.asInt64(u"Id");
    TKestraModuleState& module = ctx.Module;
    if (module.activeRunId != 0 && id != FollowedRunEventId(module, &ctx.Mirror()))
        return;
    const QString name = row.asText(u"Name");
    const int32_t seriesId = int32_t(row.asInt64(u"SeriesId"));
    QString series;
    bool haveSeries = false;
    if (lv::Table* t = ctx.Mirror().Table(u"Series"); t && t->locate(u"Id", {qlonglong(seriesId)})) {
        series = t->asText(u"Name");
        haveSeries = true;
    }
    ctx.ui([&] {
        LiveSessionInfo.EventName = name;
        LiveSessionInfo.SeriesId = seriesId;
        if (haveSeries)
            LiveSessionInfo.Series = series;
    });
}

// A member's date-time, 0 when it has none.
double eventDate(const lv::TJsonObject& obj, const char16_t* name)
{
    const lv::TJson* v = obj.GetMember(name);
    return v && v->IsString() && v->IsDateTime() ? v->AsDateTime() : 0;
}

// On the message thread a new event names the session's event before its
// row is posted when it is the first event or no stored event shares a day
// with it (the session's followed run permitting, as after the post).
void NameNewEventFirst(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, int64_t id)
{
    lv::Table* events = ctx.Mirror().Table(u"Event");
    const lv::TJson* name = obj.GetMember(u"Name");
    if (!events || !events->isActive() || !name || !name->IsString())
        return;
    if (events->locate(u"Id", {qlonglong(id)}))
        return;
    if (events->recordCount() > 0) {
        const auto q = [](const char* n) { return lv::sqlQuoteIdentifier(QString::fromLatin1(n)); };
        lv::Statement overlap = ctx.Mirror().Database().prepare(
            QStringLiteral("SELECT ") + q("Id") + QStringLiteral(" FROM ") + lv::sqlQuoteIdentifier(events->tableName())
            + QStringLiteral(" WHERE (") + q("BeginDate") + QStringLiteral("<?) AND (") + q("EndDate") + QStringLiteral(">=?)"));
        if (!overlap.isValid())
            return;
        // Whole days: a stored event that begins before the end of this one's
        // last day and ends on or after its first day.
        overlap.bindDouble(1, std::floor(eventDate(obj, u"EndDate")) + 1);
        overlap.bindDouble(2, std::floor(eventDate(obj, u"BeginDate")));
        const bool overlaps = overlap.step() == lv::Statement::Row;
        overlap.reset();
        if (overlaps)
            return;
    }
    TKestraModuleState& module = ctx.Module;
    if (module.activeRunId != 0 && id != FollowedRunEventId(module, &ctx.Mirror()))
        return;
    const QString text = name->AsString();
    ctx.ui([&] { LiveSessionInfo.EventName = text; });
}

} // namespace

void ProcessEVENT(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The key must be a number; anything else stores nothing.
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in || !in->Key().IsNumber())
        return;
    const lv::TJson* id = &in->Key();
    if (ctx.Threaded) {
        try {
            NameNewEventFirst(ctx, in->Obj(), FloatToInt64(id->AsNumber()));
        } catch (...) {
            // The row's own step names the event all the same.
        }
    }
    static const TDecoderSpec spec{QStringLiteral("Event"),
                                   {QStringLiteral("Id"), QStringLiteral("TrackId"), QStringLiteral("SeriesId"),
                                    QStringLiteral("Name"), QStringLiteral("Round")},
                                   UpdateEvent};
    DecodeMirrorObject(ctx, spec, json, *in->Root);
}

namespace {

// ---- Run ----

const QString kFlags[3] = {QStringLiteral("Green"), QStringLiteral("Yellow"), QStringLiteral("Red")};

struct TRunFlagTotals {
    bool HaveTime[3] = {};
    double Seconds[3] = {};
    bool HaveLaps[3] = {};
    int32_t Laps[3] = {};
};

// The nested flag totals into the row (seconds and laps); a value that does
// not fit is said in the debug log and the others still go in.
void storeFlagTotals(TBridgeDecoderContext& ctx, const lv::TJsonObject& obj, lv::Table& row, QByteArrayView json,
                     TRunFlagTotals& totals)
{
    const lv::TJsonObject* time = JsonObjectMember(obj, u"FlagTotalTime");
    const lv::TJsonObject* laps = JsonObjectMember(obj, u"FlagTotalLaps");
    if (!time && !laps)
        return;
    if (!row.edit())
        throw EBridgeDecodeError(row.lastError().toStdString());
    if (time) {
        for (int f = 0; f < 3; ++f) {
            const int index = time->Find(kFlags[f]);
            if (index < 0)
                continue;
            const lv::TJson& v = *time->GetMemberValue(index);
            if (!v.IsNumber()) {
                BridgePostingError(ctx, QStringLiteral("Run - FlagTotalTime "), *time, index, json);
                continue;
            }
            totals.Seconds[f] = KestraUnitsToSeconds(double(FloatToInt64(v.AsNumber())));
            totals.HaveTime[f] = true;
            row.setDouble(kFlags[f] + QStringLiteral("Time"), totals.Seconds[f]);
        }
    }
    if (laps) {
        for (int f = 0; f < 3; ++f) {
            const int index = laps->Find(kFlags[f]);
            if (index < 0)
                continue;
            const lv::TJson& v = *laps->GetMemberValue(index);
            const int64_t n = v.IsNumber() ? FloatToInt64(v.AsNumber()) : 0;
            if (!v.IsNumber() || n != int64_t(int32_t(n))) {
                BridgePostingError(ctx, QStringLiteral("Run - FlagTotalLaps "), *laps, index, json);
                continue;
            }
            totals.Laps[f] = int32_t(n);
            totals.HaveLaps[f] = true;
            row.setInt(kFlags[f] + QStringLiteral("Laps"), n);
        }
    }
    if (!row.post())
        throw EBridgeDecodeError(row.lastError().toStdString());
}

} // namespace

void ProcessRUN(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec{
        QStringLiteral("Run"),
        {QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("Preamble"), QStringLiteral("RunType"),
         QStringLiteral("StartTime"), QStringLiteral("ElapsedStartTime"), QStringLiteral("FinishAtLap"),
         QStringLiteral("TimeToGo"), QStringLiteral("MinLapTime"), QStringLiteral("Active"), QStringLiteral("EventId"),
         QStringLiteral("TrackSolutionId"), QStringLiteral("CurrentFlagState"), QStringLiteral("CurrentTrackState")},
        {}};
    TRunFlagTotals totals;
    TDecoderSpec withTotals = spec;
    withTotals.Update = [&](TBridgeDecoderContext& c, const lv::TJsonObject& obj, lv::Table& row) {
        storeFlagTotals(c, obj, row, json, totals);
    };
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in)
        return;
    DecodeMirrorObject(ctx, withTotals, json, *in->Root);

    // The session step reads the object's own row: the frame may have left
    // the cursor elsewhere when it failed before reaching it.
    lv::Table* row = ctx.Mirror().Table(u"Run");
    if (!in->Key().IsNumber() || !row)
        return;
    const int64_t id = FloatToInt64(in->Key().AsNumber());
    if (!row->hasRow() || row->isNull(u"Id") || row->asInt64(u"Id") != id)
        return;

    TKestraModuleState& module = ctx.Module;
    if (module.overrideRun && id != module.activeRunId)
        return;
    // A run sent without Active is an inactive one.
    const bool active = !row->isNull(u"Active") && row->asBool(u"Active");
    const int64_t trackState = row->isNull(u"CurrentTrackState") ? -1 : row->asInt64(u"CurrentTrackState");
    const double storedGreen = row->isNull(u"GreenTime") ? 0 : row->asDouble(u"GreenTime");
    // The row and what its look-ups find are read here, where the mirror is
    // written; the hand-over gets them as values.
    QHash<QString, QVariant> columns;
    for (int f = 0; f < row->fieldCount(); ++f)
        columns.insert(row->field(f).name, row->value(f));
    const TRunColumn run = [&columns](const QString& column) { return columns.value(column); };
    const TRunLookups lookups = ReadRunLookups(ctx.Mirror(), RunEventId(run), RunTrackSolutionId(run));
    bool follows = false;
    ctx.ui([&] {
        if (!active && !LiveSessionInfo.SessionCode.isEmpty()) {
            follows = id == module.activeRunId;
            return;
        }
        // Another run: its session starts empty, as when it is picked by hand,
        // and says so as a new session of the feed does.
        const bool another = module.activeRunId != 0 && module.activeRunId != id;
        if (another)
            ClearSessionForRun(module, ctx.Changes);
        module.activeRunId = id;
        follows = true;
        ApplyRunToSession(module, run, ctx.Changes, lookups);
        if (another)
            AnnounceRunSession();
    });
    if (!follows)
        return;
    // The followed run's flag totals; the total of the flag shown now runs on
    // in the session's own clock and is left to it.
    ctx.ui([&] {
        TSessionInfo& s = LiveSessionInfo;
        if (totals.HaveTime[0] && trackState != 0 && storedGreen < 2147483647.0)
            s.GreenTime = totals.Seconds[0];
        if (totals.HaveTime[1] && trackState != 1)
            s.YellowTime = totals.Seconds[1];
        if (totals.HaveTime[2] && trackState != 2)
            s.RedTime = totals.Seconds[2];
        if (totals.HaveLaps[0])
            s.GreenLaps = totals.Laps[0];
        if (totals.HaveLaps[1])
            s.YellowLaps = totals.Laps[1];
        if (totals.HaveLaps[2])
            s.RedLaps = totals.Laps[2];
        ctx.Changes.add(dcFlags);
    });
}

namespace {

// ---- Series ----

} // namespace

void ProcessSERIES(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec{QStringLiteral("Series"),
                                   {QStringLiteral("Id"), QStringLiteral("Preamble"), QStringLiteral("Name"),
                                    QStringLiteral("Active")},
                                   {}};
    lv::JsonPtr root = ParseBridgeJson(json);
    if (!root)
        return;
    if (root->IsObject()) {
        DecodeMirrorObject(ctx, spec, json, *root);
        return;
    }
    if (!root->IsArray())
        return;
    // Each element on its own: one that fails leaves the next alone.
    const auto& items = static_cast<const lv::TJsonArray&>(*root);
    for (int i = 0; i < items.ElementCount(); ++i) {
        const lv::TJson* item = items.GetElement(i);
        if (item && item->IsObject())
            DecodeMirrorObject(ctx, spec, item->ToUtf8());
    }
}
