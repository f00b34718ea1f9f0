// The Results decoder: one object per car and run, sent again whenever its
// standing changes. Its mirror row (with the nested driver, team and
// oval-qualifying lap rows) is kept for every run; for the followed run the
// car's standing is read back from that row, so members a record leaves out
// keep the values of earlier records. The work is a table of steps, each in a
// trap of its own that logs its failure and goes on with the next one.
//
// The mirror work and every read of the mirror (the stored row, the driver
// and team it names, the car's qualifying laps) happen where the decoder
// runs; the car's steps then run in one piece of work handed to the model's
// thread (at once in the main-thread mode), from the values read before.

#include "bridge/BridgeServers.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/LapsByTime.h"
#include "bridge/MirrorDatabase.h"
#include "feed/FeedGlobals.h"
#include "model/Crossings.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/LapApply.h"
#include "model/Registry.h"
#include "model/SecondaryOrders.h"
#include "model/SectionBests.h"
#include "model/SessionDatabase.h"
#include "model/SessionRows.h"
#include "model/TrackOrder.h"
#include "platform/Database.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/NumberText.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <limits>
#include <optional>

namespace {

using lv::TJson;
using lv::TJsonObject;
using TNum = std::optional<int64_t>;

constexpr int64_t kCap = std::numeric_limits<int32_t>::max();

// A value that does not fit the 32-bit column or field it goes to.
class ERangeError : public std::runtime_error {
public:
    ERangeError() : std::runtime_error("range check error") {}
};

int32_t Fit32(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    return int32_t(v);
}

int32_t Resolution()
{
    return KestraResolution(LiveSessionInfo.TimeResolution);
}

// Microseconds of a Results object as ticks, rounded half to even.
int64_t Ticks(int64_t micros)
{
    return KestraMicrosToTicksRounded(micros, Resolution());
}

QString Hex(int64_t v)
{
    return QString::number(quint64(v), 16).toUpper();
}

// The columns of the stored row the car's steps read, copied on the decoding thread.
const char16_t* const kRowColumns[] = {
    u"CarNo", u"Equipment", u"DriverId", u"TeamId", u"EntrantId", u"StartPosition", u"LiveRank", u"Rank", u"Laps",
    u"DiffLaps", u"DiffTime", u"GapLaps", u"GapTime", u"LiveGapBehind", u"BestLap", u"BestLapTime", u"SecondBestLap",
    u"SecondBestLapTime", u"LastLapTime", u"TotalTime", u"Status", u"OffTrack", u"TotalPitStops", u"LastPitLap",
    u"LapsSincePit", u"Marker", u"DriverPoints", u"EntrantPoints", u"EnginePoints", u"NonTowTime", u"NonTowLap",
    u"NonTowRank", u"OvalQualifyingTotalTime", u"RacePassesTotal", u"RacePassesPassed", u"OvertakeRemaining",
    u"TireType"};
constexpr size_t kRowColumnCount = std::size(kRowColumns);

// A qualifying lap of the car from the mirror's lap rows.
struct TQualifyingRow {
    int64_t Lap;
    TNum Rank, Time, Diff, Gap;
};

// The decoder's working record: the object (owned, so the car's steps can
// name its members after the decoder returned), its key, the mirror rows read
// back for the car's steps and the car, and where the mirror step looked last
// (for the error lines).
struct TResultsWork {
    TResultsWork(TBridgeDecoderContext& context, lv::JsonPtr root, QByteArrayView text)
        : ctx(context), Root(std::move(root)), Json(text.toByteArray()), obj(static_cast<const TJsonObject&>(*Root)),
          json(Json)
    {
    }
    TBridgeDecoderContext& ctx;
    lv::JsonPtr Root;
    QByteArray Json;
    const TJsonObject& obj;
    QByteArrayView json;
    int64_t Id = -1;
    int64_t RunId = -1;
    lv::Table* Results = nullptr; // the decoding thread's table: read there only
    const TJsonObject* LastObject = nullptr;
    int LastIndex = -1;
    bool Stop = false;
    int32_t Car = -1;

    // The stored row (kRowColumns), the driver and team it names and the
    // car's qualifying laps, as read before the hand-over.
    std::array<QVariant, kRowColumnCount> Row;
    struct TDriverRow {
        QString FirstName, LastName, Hometown, License;
    };
    std::optional<TDriverRow> Driver;
    std::optional<QString> TeamName;
    std::vector<TQualifyingRow> QualifyingLaps;
    bool QualifyingQueryFailed = false;

    // The mirror step's look-ups, in the object of the moment.
    const TJson* Find(const TJsonObject& in, QStringView name)
    {
        LastObject = &in;
        LastIndex = in.Find(name);
        return LastIndex < 0 ? nullptr : in.GetMemberValue(LastIndex);
    }
    // The failed step's lines: the member at the last looked-up index, of the
    // top-level object or of the object the mirror step looked in last.
    void Lines(const QString& prefix, bool topLevel)
    {
        const TJsonObject* in = topLevel ? &obj : LastObject;
        if (in)
            WriteDecoderErrorLines(ctx, prefix, *in, LastIndex, json);
    }
    // A column of the row being written (decoding thread).
    TNum RowNum(QStringView column) const
    {
        const int f = Results->fieldIndex(column);
        if (f < 0 || Results->value(f).isNull())
            return std::nullopt;
        return Results->value(f).toLongLong();
    }
    std::optional<QString> RowText(QStringView column) const
    {
        const int f = Results->fieldIndex(column);
        if (f < 0 || Results->value(f).isNull())
            return std::nullopt;
        return Results->value(f).toString();
    }
    // A column of the stored row as read before the hand-over (null: absent).
    const QVariant& Stored(QStringView column) const
    {
        for (size_t i = 0; i < kRowColumnCount; ++i)
            if (column == QStringView(kRowColumns[i]))
                return Row[i];
        throw EBridgeDecodeError("a Results column the car's steps do not read");
    }
    TNum Num(QStringView column) const
    {
        const QVariant& v = Stored(column);
        return v.isNull() ? std::nullopt : TNum(v.toLongLong());
    }
    std::optional<QString> Text(QStringView column) const
    {
        const QVariant& v = Stored(column);
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    }
    TCompetitorInfo& car() { return LiveCompetitors[Car]; }
};

void Set(lv::Table& t, QStringView column, const QVariant& value)
{
    const int f = t.fieldIndex(column);
    if (f < 0 || !t.setValue(f, value))
        throw EBridgeDecodeError(t.lastError().toStdString());
}

// The readers of the member table: num (64-bit), num32, float, text, bool.
int64_t Num(const TJson& v)
{
    return FloatToInt64(v.AsNumber());
}

int64_t Num32(const TJson& v)
{
    return Fit32(FloatToInt64(v.AsNumber()));
}

// ---------------------------------------------------------------- the object's key (Id, RunId)

void StepKey(TResultsWork& w)
{
    auto key = [&](QStringView name) -> int64_t {
        const int i = w.obj.Find(name);
        if (i < 0 || !w.obj.GetMemberValue(i)->IsNumber())
            return -1;
        return Num32(*w.obj.GetMemberValue(i));
    };
    w.Id = key(u"Id");
    w.RunId = key(u"RunId");
}

// ---------------------------------------------------------------- the mirror rows (the result, its driver and team)

void WriteDriverRow(TResultsWork& w, const TJsonObject& driver)
{
    lv::Table* t = w.ctx.Mirror().Table(u"Driver");
    const TJson* id = w.Find(driver, u"Id");
    if (!t || !id)
        return;
    try {
        const int64_t value = Num(*id);
        if (t->locate(u"Id", {qlonglong(value)}) ? !t->edit() : !t->append())
            throw EBridgeDecodeError(t->lastError().toStdString());
        Set(*t, u"Id", qlonglong(value));
        for (const char16_t* name : {u"FirstName", u"LastName", u"Hometown", u"License"}) {
            const TJson* v = w.Find(driver, name);
            if (v && v->IsString())
                Set(*t, name, v->AsString());
        }
        if (!t->post())
            throw EBridgeDecodeError(t->lastError().toStdString());
    } catch (const std::exception&) {
        t->cancel();
        w.Lines(QStringLiteral("*** ERROR Posting Driver "), false);
    }
}

void WriteTeamRow(TResultsWork& w, const TJsonObject& team, int64_t teamId)
{
    lv::Table* t = w.ctx.Mirror().Table(u"Team");
    const TJson* id = w.Find(team, u"Id");
    if (!t || !id)
        return;
    try {
        if (t->locate(u"Id", {qlonglong(teamId)}) ? !t->edit() : !t->append())
            throw EBridgeDecodeError(t->lastError().toStdString());
        Set(*t, u"Id", qlonglong(Num(*id)));
        const TJson* name = w.Find(team, u"Name");
        if (name)
            Set(*t, u"Name", name->AsString());
        if (!t->post())
            throw EBridgeDecodeError(t->lastError().toStdString());
    } catch (const std::exception&) {
        t->cancel();
        w.Lines(QStringLiteral("*** ERROR Posting Team "), true);
    }
}

// One oval-qualifying lap row (RunId, car, lap), found or made; fill sets its values.
template <class Fill>
void WriteLapRow(TResultsWork& w, const QString& carNo, int64_t lap, Fill fill)
{
    lv::Table* t = w.ctx.Mirror().Table(u"Lap");
    if (!t)
        return;
    const bool found = t->locate(u"RunId;CarNo;LapCount", {qlonglong(w.RunId), carNo, qlonglong(lap)});
    if (found ? !t->edit() : !t->append())
        throw EBridgeDecodeError(t->lastError().toStdString());
    if (!found) {
        Set(*t, u"RunId", qlonglong(w.RunId));
        Set(*t, u"CarNo", carNo);
        Set(*t, u"LapCount", qlonglong(lap));
    }
    fill(*t);
    if (!t->post()) {
        t->cancel();
        throw EBridgeDecodeError(t->lastError().toStdString());
    }
}

void WriteOvalQualifying(TResultsWork& w, lv::Table& r, const TJsonObject& oval, const QString& carNo)
{
    auto perLap = [&](QStringView name, QStringView textColumn, QStringView lapColumn, bool real) {
        const TJson* v = w.Find(oval, name);
        if (!v)
            return;
        Set(r, textColumn, v->ToString(true, false, 2));
        if (!v->IsObject())
            return;
        const auto& laps = static_cast<const TJsonObject&>(*v);
        for (int i = 0; i < laps.MemberCount(); ++i) {
            const TJson* lap = w.Find(laps, QString::number(i));
            if (!lap)
                continue;
            WriteLapRow(w, carNo, i, [&](lv::Table& t) {
                if (real)
                    Set(t, lapColumn, lap->AsNumber());
                else
                    Set(t, lapColumn, qlonglong(Num(*lap)));
            });
        }
    };
    perLap(u"Times", u"OvalQualifyingTimes", u"LapTime", false);
    perLap(u"Speeds", u"OvalQualifyingSpeeds", u"LapSpeed", true);
    auto totals = [&](const TJsonObject& from) {
        if (const TJson* v = w.Find(from, u"TotalTime"); v && v->IsNumber())
            Set(r, u"OvalQualifyingTotalTime", qlonglong(Num(*v)));
        if (const TJson* v = w.Find(from, u"Speed"); v && v->IsNumber())
            Set(r, u"OvalQualifyingSpeed", v->AsNumber());
        if (const TJson* v = w.Find(from, u"Status"); v && v->IsNumber())
            Set(r, u"OvalQualifyingStatus", qlonglong(Num(*v)));
    };
    totals(oval);
    // The heats' lap rows need two members at least; their totals replace the outer ones in any case.
    const TJson* dh = w.Find(oval, u"OvalDHQualifying");
    if (!dh || !dh->IsObject())
        return;
    const auto& runs = static_cast<const TJsonObject&>(*dh);
    if (runs.MemberCount() >= 2) {
        for (int n = 1; n <= runs.MemberCount(); ++n) {
            const TJson* lap = w.Find(runs, QString::number(n));
            if (!lap || !lap->IsObject())
                continue;
            const auto& l = static_cast<const TJsonObject&>(*lap);
            WriteLapRow(w, carNo, n, [&](lv::Table& t) {
                auto num = [&](QStringView member) {
                    const TJson* v = w.Find(l, member);
                    return v ? QVariant(qlonglong(Num(*v))) : QVariant();
                };
                Set(t, u"LapRank", num(u"Rank"));
                Set(t, u"DiffTime", num(u"Diff"));
                Set(t, u"GapTime", num(u"Gap"));
                Set(t, u"LapStatus", num(u"Status"));
            });
        }
    }
    totals(runs);
}

void StepMirror(TResultsWork& w)
{
    w.Results = w.ctx.Mirror().Table(u"Results");
    lv::Table* r = w.Results;
    if (w.Id < 0 || w.RunId < 0 || !r)
        return;
    try {
        if (r->locate(u"Id;RunId", {qlonglong(w.Id), qlonglong(w.RunId)}) ? !r->edit() : !r->append())
            throw EBridgeDecodeError(r->lastError().toStdString());
        Set(*r, u"Id", qlonglong(w.Id));
        Set(*r, u"RunId", qlonglong(w.RunId));
        const TJsonObject& o = w.obj;

        auto number = [&](const TJsonObject& in, QStringView member, QStringView column, bool tested) {
            const TJson* v = w.Find(in, member);
            if (v && (!tested || v->IsNumber()))
                Set(*r, column, qlonglong(Num(*v)));
        };
        auto real = [&](const TJsonObject& in, QStringView member, QStringView column, bool tested) {
            const TJson* v = w.Find(in, member);
            if (v && (!tested || v->IsNumber()))
                Set(*r, column, v->AsNumber());
        };
        auto boolean = [&](const TJsonObject& in, QStringView member, QStringView column) {
            const TJson* v = w.Find(in, member);
            if (v && v->IsBoolean())
                Set(*r, column, v->AsBoolean());
        };
        auto text = [&](QStringView member) {
            const TJson* v = w.Find(o, member);
            if (v && v->IsString())
                Set(*r, member, v->AsString());
        };
        auto object = [&](QStringView member) -> const TJsonObject* {
            const TJson* v = w.Find(o, member);
            return v && v->IsObject() ? static_cast<const TJsonObject*>(v) : nullptr;
        };

        text(u"CarNo");
        // The car of the record (the row's, when the record names none).
        const std::optional<QString> carNo = w.RowText(u"CarNo");
        if (!carNo)
            throw EBridgeDecodeError("a Results row without a car number");
        if (const TJson* v = w.Find(o, u"Transponder"); v && v->IsArray()) {
            // The first element as a number or as decimal text; anything else leaves the column.
            try {
                const auto& a = static_cast<const lv::TJsonArray&>(*v);
                const TJson* first = a.ElementCount() > 0 ? a.GetAt(0) : nullptr;
                if (first && first->IsNumber()) {
                    Set(*r, u"Transponder", qlonglong(Num(*first)));
                } else if (first && first->IsString()) {
                    bool ok = false;
                    const qlonglong value = first->AsString().toLongLong(&ok);
                    if (ok)
                        Set(*r, u"Transponder", value);
                }
            } catch (const std::exception&) {
            }
        }
        if (const TJsonObject* driver = object(u"Driver")) {
            if (const TJson* id = w.Find(*driver, u"Id")) {
                const int64_t value = Num(*id);
                if (value >= 0)
                    Set(*r, u"DriverId", qlonglong(value));
            }
            WriteDriverRow(w, *driver);
        }
        text(u"Equipment");
        if (const TJsonObject* team = object(u"Team")) {
            number(*team, u"Id", u"TeamId", false);
            if (w.LastIndex >= 0)
                WriteTeamRow(w, *team, w.RowNum(u"TeamId").value_or(-1));
        }
        for (const char16_t* name : {u"EntrantId", u"StartPosition", u"LiveRank", u"Rank"})
            number(o, name, name, true);
        if (const TJson* v = w.Find(o, u"Laps"); v && v->IsNumber())
            Set(*r, u"Laps", qlonglong(Num32(*v)));
        number(o, u"LapsLed", u"LapsLed", true);
        auto pair = [&](QStringView member, QStringView a, QStringView ac, QStringView b, QStringView bc) {
            if (const TJsonObject* in = object(member)) {
                number(*in, a, ac, false);
                number(*in, b, bc, false);
            }
        };
        pair(u"Diff", u"Time", u"DiffTime", u"Laps", u"DiffLaps");
        pair(u"Gap", u"Time", u"GapTime", u"Laps", u"GapLaps");
        pair(u"LiveGap", u"Ahead", u"LiveGapAhead", u"Behind", u"LiveGapBehind");
        if (const TJsonObject* best = object(u"BestLap")) {
            if (const TJson* v = w.Find(*best, u"Time"))
                Set(*r, u"BestLapTime", qlonglong(std::max<int64_t>(0, Num(*v))));
            real(*best, u"Speed", u"BestLapSpeed", false);
            number(*best, u"Number", u"BestLap", false);
            number(*best, u"RunId", u"BestLapRunId", false);
        }
        for (const char16_t* lap : {u"SecondBestLap", u"OverallBestLap"}) {
            if (const TJsonObject* in = object(lap)) {
                const QString base = QString::fromUtf16(lap);
                number(*in, u"Time", base + QStringLiteral("Time"), false);
                real(*in, u"Speed", base + QStringLiteral("Speed"), false);
                number(*in, u"Number", base, false);
                number(*in, u"RunId", base + QStringLiteral("RunId"), false);
            }
        }
        if (const TJsonObject* last = object(u"LastLap")) {
            number(*last, u"Time", u"LastLapTime", false);
            real(*last, u"Speed", u"LastLapSpeed", false);
        }
        real(o, u"AverageSpeed", u"AverageSpeed", true);
        number(o, u"TotalTime", u"TotalTime", true);
        number(o, u"Marker", u"Marker", true);
        text(u"Status");
        text(u"Comment");
        boolean(o, u"OffTrack", u"OffTrack");
        if (const TJsonObject* pits = object(u"PitStops")) {
            number(*pits, u"Total", u"TotalPitStops", false);
            number(*pits, u"PitLastLap", u"LastPitLap", false);
            number(*pits, u"LapsSincePit", u"LapsSincePit", false);
        }
        if (const TJsonObject* points = object(u"Points")) {
            number(*points, u"Driver", u"DriverPoints", false);
            number(*points, u"Entrant", u"EntrantPoints", false);
            number(*points, u"Engine", u"EnginePoints", false);
            number(*points, u"PitStopPerformance", u"PitStopPerformance", false);
        }
        if (const TJsonObject* oval = object(u"OvalQualifying"))
            WriteOvalQualifying(w, *r, *oval, *carNo);
        if (const TJsonObject* nonTow = object(u"NonTow")) {
            number(*nonTow, u"Time", u"NonTowTime", true);
            real(*nonTow, u"Speed", u"NonTownSpeed", true);
            number(*nonTow, u"Lap", u"NonTowLap", true);
            number(*nonTow, u"Rank", u"NonTowRank", true);
        }
        if (const TJsonObject* passes = object(u"RacePasses")) {
            number(*passes, u"Total", u"RacePassesTotal", true);
            number(*passes, u"Passed", u"RacePassesPassed", true);
        }
        if (const TJsonObject* telemetry = object(u"Telemetry")) {
            number(*telemetry, u"OvertakeRemaining", u"OvertakeRemaining", true);
            number(*telemetry, u"TireType", u"TireType", true);
        }
        if (const TJsonObject* corva = object(u"Corva500Qualifying")) {
            number(*corva, u"Attempt", u"Corva500QualifyingAttempt", true);
            boolean(*corva, u"OnBubble", u"Corva500QualifyingOnBubble");
            number(*corva, u"QualId", u"Corva500QualifyingQualId", true);
            number(*corva, u"Period", u"Corva500QualifyingPeriod", true);
        }
        if (!r->post())
            throw EBridgeDecodeError(r->lastError().toStdString());
    } catch (const std::exception&) {
        r->cancel();
        w.Lines(QStringLiteral("*** ERROR Posting Result "), true);
    }
}

// ---------------------------------------------------------------- the car and its gaps

// The gap rule, to the leader or to the car ahead.
void ApplyGap(const TNum& laps, const TNum& time, int32_t& lapsField, int64_t& timeField, QString& text)
{
    if (laps && *laps > 0) {
        lapsField = Fit32(*laps);
        text = QString::number(lapsField) + QStringLiteral(" L");
        if (time && *time < kCap)
            timeField = Ticks(*time);
    } else if (time && *time < kCap) {
        lapsField = 0;
        timeField = Ticks(*time);
        text = KestraTicksText(timeField, Resolution(), std::min(LiveSessionInfo.NullTime, ResultsPrecision));
    }
}

// The active-run test, then every mirror read the car's steps need, on the
// decoding thread: false when the record changes no car.
bool ReadForTheCar(TResultsWork& w)
{
    if (w.RunId != w.ctx.Module.activeRunId || w.Id < 0 || w.RunId < 0 || !w.Results)
        return false;
    // The row of this record as it stands (a failed post left its earlier values).
    lv::Table& r = *w.Results;
    if (!r.locate(u"Id;RunId", {qlonglong(w.Id), qlonglong(w.RunId)}))
        return false;
    for (size_t i = 0; i < kRowColumnCount; ++i) {
        const int f = r.fieldIndex(kRowColumns[i]);
        w.Row[i] = f < 0 ? QVariant() : r.value(f);
    }
    TKestraMirrorDatabase& mirror = w.ctx.Mirror();
    const TNum driverId = w.Num(u"DriverId");
    lv::Table* drivers = mirror.Table(u"Driver");
    if (driverId && *driverId < kCap && drivers && drivers->locate(u"Id", {qlonglong(*driverId)})) {
        // A driver without a home town (or a name) reads as empty text.
        w.Driver = TResultsWork::TDriverRow {drivers->asText(u"FirstName"), drivers->asText(u"LastName"),
                                             drivers->asText(u"Hometown"), drivers->asText(u"License")};
    }
    const TNum teamId = w.Num(u"TeamId");
    lv::Table* teams = mirror.Table(u"Team");
    if (teamId && *teamId < kCap && teams && teams->locate(u"Id", {qlonglong(*teamId)}))
        w.TeamName = teams->asText(u"Name");
    // The qualifying laps of the run and car, from the mirror's lap rows.
    lv::Table* laps = mirror.Table(u"Lap");
    const std::optional<QString> carNo = w.Text(u"CarNo");
    if (laps && carNo && !carNo->isEmpty()) {
        lv::Statement q = mirror.Database().prepare(QStringLiteral("SELECT LapCount, LapRank, LapTime, DiffTime, GapTime FROM ")
                                                    + lv::sqlQuoteIdentifier(laps->tableName())
                                                    + QStringLiteral(" WHERE RunId = ?1 AND CarNo = ?2 ORDER BY LapCount"));
        if (!q.isValid()) {
            // Said by the step that files them, in its turn.
            w.QualifyingQueryFailed = true;
        } else {
            q.bindInt(1, w.RunId);
            q.bindText(2, *carNo);
            auto num = [&](int column) -> TNum { return q.isNull(column) ? std::nullopt : TNum(q.int64Value(column)); };
            while (q.step() == lv::Statement::Row) {
                if (q.isNull(0))
                    continue;
                w.QualifyingLaps.push_back({q.int64Value(0), num(1), num(2), num(3), num(4)});
            }
        }
    }
    return true;
}

void StepIdentity(TResultsWork& w)
{
    const QString number = w.Text(u"CarNo").value_or(QString());
    {
        // A row without a car number names no car: nothing else changes.
        w.Car = number.isEmpty() ? -1 : FindOrAddCompetitor(number, -1, true, -1, -1, false);
        if (!LiveCompetitors.isValidIndex(w.Car)) {
            w.Stop = true;
            return;
        }
        TCompetitorInfo& c = w.car();
        c.CarNumber = number;
        if (c.DriverIds.length() < 12)
            c.DriverIds.setLength(12);
        if (const auto equipment = w.Text(u"Equipment")) {
            c.Make = *equipment;
            c.DriverIds[3] = *equipment;
        }
        if (w.Driver) {
            c.DriverIds[1] = Hex(*w.Num(u"DriverId"));
            c.FirstName = w.Driver->FirstName;
            c.LastName = w.Driver->LastName;
            c.DriverName = (c.FirstName + QLatin1Char(' ') + c.LastName).trimmed();
            c.IsRookie = w.Driver->License == QLatin1String("Rookie");
            c.HomeTown = w.Driver->Hometown;
        }
        if (w.TeamName) {
            c.DriverIds[6] = Hex(*w.Num(u"TeamId"));
            c.TeamName = *w.TeamName;
        }
        if (const TNum entrant = w.Num(u"EntrantId"); entrant && *entrant < kCap)
            c.DriverIds[8] = Hex(*entrant);
        if (const TNum start = w.Num(u"StartPosition"))
            c.StartPosition = *start;
        if (const TNum live = w.Num(u"LiveRank"))
            c.LiveRank = Fit32(*live);
        if (const TNum rank = w.Num(u"Rank"))
            c.Rank = Fit32(*rank);
        c.QualifyingRank = c.Rank;
        if (const TNum laps = w.Num(u"Laps"))
            c.Laps = Fit32(*laps);
        c.CurrentLapNumber = c.Laps + 1;
        ApplyGap(w.Num(u"DiffLaps"), w.Num(u"DiffTime"), c.LapsBLeader, c.TimeBLeader, c.DiffText);
        try {
            ApplyGap(w.Num(u"GapLaps"), w.Num(u"GapTime"), c.LapsBPrec, c.TimeBPrec, c.GapText);
        } catch (const std::exception&) {
            w.Lines(QStringLiteral("*** ERROR ProcessResult BehindPrec "), false);
        }
        w.ctx.Changes.addCar(c.CarNo);
        w.ctx.Changes.add(dcOrders);
    }
}

// ---------------------------------------------------------------- the car's standing

void StepStanding(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        auto capped = [&](QStringView column) -> TNum {
            const TNum v = w.Num(column);
            return v && *v < kCap ? v : std::nullopt;
        };
        if (const TNum v = capped(u"LiveGapBehind"))
            c.GapOnTrack = Fit32(Ticks(*v));
        if (const TNum v = capped(u"BestLap"))
            c.FastLap = Fit32(*v);
        if (const TNum v = capped(u"BestLapTime"))
            c.BestLapTime = Ticks(*v);
        if (const TNum v = capped(u"SecondBestLap"))
            c.SecondBestLap = Fit32(*v);
        if (const TNum v = capped(u"SecondBestLapTime"))
            c.SecondBestLapTime = Ticks(*v);
        if (const TNum v = capped(u"LastLapTime"))
            c.LastLapTime = Ticks(*v);
        if (const TNum v = capped(u"TotalTime"))
            c.ElapsedTime = Ticks(*v);
        if (const auto status = w.Text(u"Status")) {
            if (*status == QLatin1String("Active")) {
                if (c.Status.isEmpty())
                    c.Status = QStringLiteral("IN PIT");
            } else {
                c.Status = *status;
            }
        }
        if (const TNum v = capped(u"OffTrack"))
            c.OffTrack = *v != 0;
        if (const TNum v = capped(u"TotalPitStops"))
            c.PitStops = *v;
        if (const TNum v = w.Num(u"LastPitLap"))
            c.LastPitLap = *v;
        else if (const TNum since = w.Num(u"LapsSincePit"))
            c.LastPitLap = int64_t(c.Laps) - *since;
        else
            c.LastPitLap = 0;
        c.LapStatus = w.Num(u"Marker").value_or(0) == 7 ? QStringLiteral("P") : QStringLiteral("T");
        if (const TNum v = capped(u"DriverPoints")) {
            c.DriverPoints = Fit32(*v);
            c.DriverPointsTotal = c.DriverPoints;
        }
        if (const TNum v = capped(u"EntrantPoints"))
            c.EntrantPoints = Fit32(*v);
        if (const TNum v = capped(u"EnginePoints"))
            c.EnginePoints = Fit32(*v);
        if (const TNum v = capped(u"NonTowTime"))
            c.NonTowTime = Fit32(Ticks(*v));
        if (const TNum v = capped(u"NonTowLap"))
            c.NonTowLap = Fit32(*v);
        if (const TNum v = capped(u"NonTowRank"))
            c.NonTowRank = Fit32(*v);
        if (const TNum v = capped(u"OvalQualifyingTotalTime"))
            c.QTime = Fit32(Ticks(*v));
        if (const TNum v = capped(u"RacePassesTotal"))
            c.RacePassesTotal = Fit32(*v);
        if (const TNum v = capped(u"RacePassesPassed"))
            c.RacePassesPassed = Fit32(*v);
        if (const TNum v = capped(u"OvertakeRemaining"))
            c.PushToPass = Fit32(*v);
        if (const TNum v = w.Num(u"TireType")) {
            switch (*v) {
            case 0: c.TireType = QStringLiteral("P"); break;
            case 1: c.TireType = QStringLiteral("A"); break;
            case 2: c.TireType = QStringLiteral("W"); break;
            default: c.TireType = QStringLiteral("U"); break;
            }
        }
    }
}

// ---------------------------------------------------------------- scoreboards, laps, calculations, chart, rows, the completed lap

constexpr double kLitresPerGallon = 3.7854118;
// Positions at or beyond this bound do not size the order tables.
constexpr int64_t kRankBound = 65535;

// A lap or position from a peer that would size a list past the model's
// bound: the step says so and leaves the lists alone.
bool Refused(TResultsWork& w, const char* what, int64_t value, int64_t bound)
{
    if (value >= 0 && value < bound)
        return false;
    w.ctx.DebugLog(QStringLiteral("*** ERROR ProcessResult ") + QLatin1String(what) + QLatin1Char(' ')
                   + QString::number(value) + QStringLiteral(" beyond ") + QString::number(bound - 1)
                   + QStringLiteral(" for car ") + w.car().CarNumber + QStringLiteral(" ***"));
    return true;
}

// L, the record of the car's current lap number, when it exists.
TLapTimes* CurrentLapRecord(TCompetitorInfo& c)
{
    return c.LapTimes.isValidIndex(c.Laps) ? &c.LapTimes[c.Laps] : nullptr;
}

// The time of day of the car's elapsed time.
int64_t TimeOfDay(const TCompetitorInfo& c)
{
    return c.ElapsedTime + LiveSessionInfo.StartTime + LiveSessionInfo.PitWindowTime;
}

void StepScoreboards(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        // The qualifying laps, read with the row.
        if (w.QualifyingQueryFailed)
            throw EBridgeDecodeError("the qualifying laps query failed");
        {
            const std::vector<TQualifyingRow>& rows = w.QualifyingLaps;
            const int32_t tr = Resolution();
            for (const TQualifyingRow& row : rows) {
                if (Refused(w, "qualifying lap", row.Lap, MaxLapIndex + 1))
                    continue;
                const int32_t n = int32_t(row.Lap);
                if (n >= c.QualifyingLaps.length())
                    c.QualifyingLaps.setLength(std::max<int32_t>(int32_t(rows.size()), n + 1));
                TLapTimes& q = c.QualifyingLaps[n];
                if (row.Rank)
                    q.Rank = Fit32(*row.Rank);
                if (row.Time)
                    q.LapTime = KestraMicrosToTicks(*row.Time, tr);
                if (row.Diff)
                    q.Diff = KestraMicrosText(*row.Diff, LiveSessionInfo.NullTime);
                if (row.Gap)
                    q.Gap = KestraMicrosText(*row.Gap, LiveSessionInfo.NullTime);
            }
        }
        // The position tables.
        if (c.Rank >= 0 && !Refused(w, "Rank", c.Rank, kRankBound)) {
            if (c.Rank >= Scoreboards[0].length())
                Scoreboards[0].setLength(c.Rank + 1);
            Scoreboards[0][c.Rank] = TScoreboard {w.Car, c.Laps};
        }
        if (c.QualifyingRank >= 0 && !Refused(w, "QualifyingRank", c.QualifyingRank, kRankBound)) {
            if (c.QualifyingRank >= Scoreboards[2].length())
                Scoreboards[2].setLength(c.QualifyingRank + 1);
            Scoreboards[2][c.QualifyingRank] = TScoreboard {w.Car, c.Laps};
        }
        w.ctx.Changes.add(dcOrders);
    }
}

void StepLapRecord(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        if (Refused(w, "Laps", c.Laps, MaxLapIndex + 1))
            return;
        if (c.LapTimes.length() < c.Laps + 1) {
            c.LapTimes.setLength(c.Laps + 1);
            TLapTimes& made = c.LapTimes[c.Laps];
            made.Sections.setLength(std::max(0, LiveTrackData.SectionCount));
            made.Crossings.setLength(LiveTrackData.TimeLines.length());
        }
        TLapTimes& L = c.LapTimes[c.Laps];
        L.Rank = c.Rank;
        L.Lap = c.Laps;
        L.LapTime = c.LastLapTime;
        L.ElapsedTime = c.ElapsedTime;
        L.TOD = c.LastCrossingTime;
        L.LapStatus = c.LapStatus;
        if (L.TrackStatus.isEmpty())
            L.TrackStatus = c.TrackStatus;
        w.ctx.Changes.add(dcLaps);

        const int32_t s = GetSectionIndex(QStringLiteral("LAP"));
        // A time beyond the 32-bit range fails the rest of the step.
        if (s >= 0 && !FillLapSectionEntry(c, L, s))
            throw ERangeError();
        StampLapRecord(c, L);

        // Fuel of the laps the car completed without a lap record.
        const TSessionInfo& si = LiveSessionInfo;
        DynArray<TLapTimes>& laps = c.LapTimes;
        if (c.FuelEconomyGreen > 0 && c.Laps >= 1 && laps[c.Laps - 1].LapTime == 0) {
            int64_t k = c.Laps - 1;
            while (k > 0 && laps[int32_t(k)].LapTime == 0)
                --k;
            if (k < c.LastPitLap)
                k = c.LastPitLap;
            const bool telemetry = c.Telemetry.HasData;
            for (int64_t a = std::max<int64_t>(k + 1, 1); a <= c.Laps - 1; ++a) {
                TLapTimes& lap = laps[int32_t(a)];
                const TLapTimes& before = laps[int32_t(a - 1)];
                double add = 0;
                if (telemetry && lap.FuelUsed > 0 && before.FuelUsed > 0)
                    add = (lap.FuelUsed - before.FuelUsed) / kLitresPerGallon;
                else if (LapOrder.isValidIndex(int32_t(a)) && LapOrder[int32_t(a)].length() >= 2
                         && LapOrder[int32_t(a)][1].TrackStatus == QLatin1String("Y"))
                    // Without a yellow economy the lap adds nothing (not an infinite amount).
                    add = c.FuelEconomyYellow > 0 ? si.TrackLength / c.FuelEconomyYellow : 0.0;
                else
                    add = si.TrackLength / c.FuelEconomyGreen;
                lap.FuelUsedSincePit = before.FuelUsedSincePit + add;
            }
        }
    }
}

void StepLapFuel(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        TLapTimes* L = CurrentLapRecord(c);
        if (!L || c.Laps < 1)
            return;
        const TLapTimes& before = c.LapTimes[c.Laps - 1];
        const double length = LiveSessionInfo.TrackLength;
        const bool telemetry = c.Telemetry.HasData;
        if (L->LapStatus == QLatin1String("P") && PitInLineIndex >= 0 && L->Crossings.isValidIndex(PitInLineIndex)
            && L->Crossings[PitInLineIndex].TrackStatus != QLatin1String("R")) {
            if (!(telemetry && L->FuelUsedSincePit != 0))
                L->FuelUsedSincePit = 0;
        } else if (telemetry && L->FuelUsed > 0 && before.FuelUsed > 0) {
            L->FuelUsedSincePit = (L->FuelUsed - before.FuelUsed) / kLitresPerGallon + before.FuelUsedSincePit;
        } else if ((L->TrackStatus == QLatin1String("G") || L->TrackStatus == QLatin1String("W")
                    || L->TrackStatus == QLatin1String("K"))
                   && (c.Laps == 1 || before.TrackStatus == QLatin1String("G")) && c.FuelEconomyGreen > 0) {
            L->FuelUsedSincePit = length / c.FuelEconomyGreen + before.FuelUsedSincePit;
        } else if (c.FuelEconomyYellow > 0) {
            L->FuelUsedSincePit = length / c.FuelEconomyYellow + before.FuelUsedSincePit;
        }
    }
}

void StepCalculations(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        if (!c.LapTimes.isEmpty()) {
            // A copy of its own: the sort must not reorder the car's laps.
            TLapTimeOrder* kept = KeptLapTimeOrder(w.Car);
            c.FastestLaps = kept ? LapsByTime(c.LapTimes, *kept) : LapsByTimePlain(c.LapTimes);
            PickSecondBestLap(c);
        }
        RefreshDisplayState(c);
    }
}

void StepLapChart(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        if (LiveSessionInfo.RunType != QLatin1String("R") || c.Rank < 1)
            return;
        if (Refused(w, "Laps", c.Laps, MaxLapIndex + 1) || Refused(w, "Rank", c.Rank, kRankBound))
            return;
        const TLapTimes* L = CurrentLapRecord(c);
        // An elapsed time beyond the 32-bit range fails the step before the entry is made.
        (void)Fit32(c.ElapsedTime);
        TLapInfo& e = EnterLapChart(c, L);
        // The entry's 64-bit time of day.
        const int64_t tod = TimeOfDay(c);
        std::memcpy(e.LapValue, &tod, sizeof e.LapValue);
    }
}

void StepLapRecords(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        RenewLapRecords(c, true, w.ctx.Changes);
        EnterRunningOrder(c, w.Car, kRankBound);
        CopyTeamCar(c, TeamCarNumbers);
        RenewInOutLaps(c);
    }
}

void StepSessionRows(TResultsWork& w)
{
    if (!LogToDatabase)
        return;
    {
        TCompetitorInfo& c = w.car();
        lv::Table* session = tblSession;
        // A car without a class has no rows; the rest of the record goes on.
        if (!session || !session->isActive() || c.ClassName.isEmpty())
            return;
        const TSessionRowFacts facts = SessionRowFactsOf(c, w.ctx.Now());
        if (!WriteSessionRow(*session, facts))
            throw EBridgeDecodeError(session->lastError().toStdString());
        lv::Table* log = tblSessionLog;
        if (!log || !log->isActive())
            return;
        if (!AppendSessionLogRow(*log, facts))
            throw EBridgeDecodeError(log->lastError().toStdString());
        c.MinimumGap = c.GapOnTrack;
        c.MinGapOnStraights = c.GapOnTrack;
    }
}

void StepStaleMark(TResultsWork& w)
{
    // Without a lap time of its own the car waits one of the leader's laps.
    MarkInactiveCar(w.car(), 1.0);
}

void StepCompletedLap(TResultsWork& w)
{
    {
        TCompetitorInfo& c = w.car();
        if (!w.ctx.Module.Output)
            return;
        static const TLapTimes kNoLap;
        const TLapTimes* L = CurrentLapRecord(c);
        w.ctx.Module.Output->SendCompletedLap(c, L ? *L : kNoLap);
    }
}

// ---------------------------------------------------------------- the steps

struct TResultsStep {
    int Number;
    const char* Prefix; // the trap's error line; none: a failure leaves the decoder
    void (*Run)(TResultsWork&);
    bool TopLevel; // the error line names the top-level object's member
};

// The order of work; a failing step logs its lines and the next one runs.
const TResultsStep kResultsSteps[] = {
    {1, "*** ERROR ProcessResults getting Id/RunId ", StepKey, false},
    {2, nullptr, StepMirror, true}, // traps of its own
    {3, "*** ERROR ProcessResult activeRun Assign to Competitors 1 ", StepIdentity, false},
    {4, "*** ERROR ProcessResult activeRun Assign to Competitors 2 ", StepStanding, false},
    {5, "*** ERROR ProcessResult activeRun updateScoreboards ", StepScoreboards, false},
    {6, "*** ERROR ProcessResult activeRun LapTimes 1 ", StepLapRecord, false},
    {7, "*** ERROR ProcessResult activeRun LapTimes 2 ", StepLapFuel, false},
    {8, "*** ERROR ProcessResult activeRun Calculations ", StepCalculations, false},
    {9, "*** ERROR ProcessResult activeRun Update Lap Chart ", StepLapChart, false},
    {10, "*** ERROR ProcessResult active Run ", StepLapRecords, false},
    {11, "*** ERROR ProcessResult update SessionLogs ", StepSessionRows, false},
    {12, nullptr, StepStaleMark, false},
    {13, nullptr, StepCompletedLap, false},
};

// Runs the steps from..to of the table (by their numbers) in order.
void RunSteps(TResultsWork& w, int from, int to)
{
    for (const TResultsStep& step : kResultsSteps) {
        if (step.Number < from || step.Number > to)
            continue;
        // From the standing on the work is the car's: none was found, nothing follows.
        if (w.Stop || (step.Number >= 4 && !LiveCompetitors.isValidIndex(w.Car)))
            break;
        if (!step.Prefix) {
            step.Run(w);
            continue;
        }
        try {
            step.Run(w);
        } catch (const std::exception&) {
            w.Lines(QString::fromLatin1(step.Prefix), step.TopLevel);
        }
    }
}

} // namespace

void ProcessRESULTS(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    lv::JsonPtr root = ParseBridgeJson(json);
    if (!root || !root->IsObject())
        return;
    // Shared with the car's steps, which may run after this returns.
    auto w = std::make_shared<TResultsWork>(ctx, std::move(root), json);
    RunSteps(*w, 1, 2);
    if (!ReadForTheCar(*w))
        return;
    // The car's steps in one piece: what escapes it is the decoder's failure.
    ctx.post([w] { RunSteps(*w, 3, 13); });
}
