// The live timing decoders: "Lap" fills one lap record of a car and its
// SessionLog row; "LineCrossing" moves the car over a timing line (line state,
// road order, map position, output feed), files the crossing in its lap and in
// the line's time-ordered list, counts passes in a race and writes its
// LineCrossingLog row.

#include "bridge/BridgeServers.h"
#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/FlagStates.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "feed/CrossingListRoom.h"
#include "model/Crossings.h"
#include "model/DefaultLap.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/LapChart.h"
#include "model/Projection.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "model/SessionDatabase.h"
#include "model/SessionRows.h"
#include "model/TrackOrder.h"
#include "platform/DbTable.h"
#include "util/DateTime.h"
#include "util/Held.h"
#include "util/Json.h"
#include "util/NumberText.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using lv::TJson;
using lv::TJsonObject;

// The most crossings of one line a transfer's announcement reserves room for
// (an announced total comes from outside).
constexpr int64_t MaxLineCrossingsReserve = 4'000'000;

// A column's value as the model stage reads it: absent (null) or a number.
using TNum = std::optional<int64_t>;

int32_t Resolution()
{
    return KestraResolution(LiveSessionInfo.TimeResolution);
}

const TJson* Member(const TJsonObject& obj, QStringView name)
{
    const int i = obj.Find(name);
    return i < 0 ? nullptr : obj.GetMemberValue(i);
}

// Members read before the mirror row: a number (else `otherwise`), a text.
int64_t NumberMember(const TJsonObject& obj, QStringView name, int64_t otherwise)
{
    const TJson* v = Member(obj, name);
    return v && v->IsNumber() ? FloatToInt64(v->AsNumber()) : otherwise;
}

std::optional<QString> TextMember(const TJsonObject& obj, QStringView name)
{
    const TJson* v = Member(obj, name);
    if (!v || v->IsNull())
        return std::nullopt;
    if (v->IsString())
        return v->AsString();
    if (v->IsNumber())
        return v->ToString();
    return std::nullopt;
}

TNum NumberOf(const TJson* v)
{
    if (v && v->IsNumber())
        return FloatToInt64(v->AsNumber());
    return std::nullopt;
}

TNum RowNumber(const lv::Table& t, QStringView column)
{
    const int f = t.fieldIndex(column);
    if (f < 0 || t.value(f).isNull())
        return std::nullopt;
    return t.value(f).toLongLong();
}

std::optional<QString> RowText(const lv::Table& t, QStringView column)
{
    const int f = t.fieldIndex(column);
    if (f < 0 || t.value(f).isNull())
        return std::nullopt;
    return t.value(f).toString();
}

// Writes member `member` of obj into `column` when the object has it; the
// member's index is kept for the error lines.
void Assign(lv::Table& t, const TJsonObject& obj, QStringView member, QStringView column, int& lastIndex)
{
    const int i = obj.Find(member);
    lastIndex = i;
    const int f = t.fieldIndex(column);
    if (i >= 0 && f >= 0)
        AssignMirrorColumn(t, f, *obj.GetMemberValue(i));
}

void SetColumn(lv::Table& t, QStringView column, int64_t value)
{
    const int f = t.fieldIndex(column);
    if (f >= 0 && !t.setInt(f, value))
        throw EBridgeDecodeError(t.lastError().toStdString());
}

// A nested object's members in a guard of their own: a failure gives the
// error lines and the rest of the row is still written.
void AssignNested(TBridgeDecoderContext& ctx, lv::Table& t, const TJsonObject& obj, QStringView name,
                  std::initializer_list<std::pair<QStringView, QStringView>> members, const QString& prefix,
                  QByteArrayView json)
{
    const TJson* v = Member(obj, name);
    if (!v || !v->IsObject())
        return;
    const auto& nested = static_cast<const TJsonObject&>(*v);
    int lastIndex = -1;
    try {
        for (const auto& [member, column] : members)
            Assign(t, nested, member, column, lastIndex);
    } catch (const std::exception&) {
        WriteDecoderErrorLines(ctx, prefix, nested, lastIndex, json);
    }
}

QString TimeStampText(const TBridgeDecoderContext& ctx)
{
    return KestraStamp(ctx.Now(), TStamp::DateTime);
}

void LogJsonLine(const TBridgeDecoderContext& ctx, QByteArrayView json)
{
    ctx.DebugLog(QStringLiteral("> ") + QString::fromUtf8(json) + QStringLiteral(" <"));
}

// A lap number that would size a car's list past the model's limit is a bad
// record: it is mirrored and counted, and said here, but changes no car.
bool LapInRange(const TBridgeDecoderContext& ctx, int64_t lap, const QString& what, QByteArrayView json)
{
    if (lap >= 0 && lap <= MaxLapIndex)
        return true;
    ctx.DebugLog(QStringLiteral("*** ERROR ") + what + QStringLiteral(" lap ") + QString::number(lap)
                 + QStringLiteral(" beyond ") + QString::number(MaxLapIndex) + QStringLiteral(" @") + TimeStampText(ctx)
                 + QStringLiteral(" ***"));
    LogJsonLine(ctx, json);
    return false;
}

// ---------------------------------------------------------------- Lap

// The values of a lap the model stage uses: the mirror row's after it was
// posted (so members a message leaves out keep earlier values), else the
// message's own.
struct TLapValues {
    int64_t RunId = -1;
    TNum ResultId;
    std::optional<QString> CarNo;
    std::optional<QString> ElapsedTime;
    TNum EntryTime, LapTime, LeaderLap, FlagState, TireType, OverTakeRemaining;
    TNum DiffTime, DiffLaps, GapTime, GapLaps;
    bool Pit = false;
};

TLapValues LapValuesOf(const lv::Table& t)
{
    TLapValues v;
    v.RunId = RowNumber(t, u"RunId").value_or(-1);
    v.ResultId = RowNumber(t, u"ResultId");
    v.CarNo = RowText(t, u"CarNo");
    v.ElapsedTime = RowText(t, u"ElapsedTime");
    v.EntryTime = RowNumber(t, u"EntryTime");
    v.LapTime = RowNumber(t, u"LapTime");
    v.LeaderLap = RowNumber(t, u"LeaderLap");
    v.FlagState = RowNumber(t, u"FlagState");
    v.TireType = RowNumber(t, u"TireType");
    v.OverTakeRemaining = RowNumber(t, u"OverTakeRemaining");
    v.DiffTime = RowNumber(t, u"DiffTime");
    v.DiffLaps = RowNumber(t, u"DiffLaps");
    v.GapTime = RowNumber(t, u"GapTime");
    v.GapLaps = RowNumber(t, u"GapLaps");
    v.Pit = RowNumber(t, u"Pit").value_or(0) != 0;
    return v;
}

TLapValues LapValuesOf(const TJsonObject& obj)
{
    TLapValues v;
    v.RunId = NumberMember(obj, u"RunId", -1);
    v.ResultId = NumberOf(Member(obj, u"ResultId"));
    v.CarNo = TextMember(obj, u"CarNo");
    v.ElapsedTime = TextMember(obj, u"ElapsedTime");
    v.EntryTime = NumberOf(Member(obj, u"EntryTime"));
    if (const TNum t = NumberOf(Member(obj, u"LapTime")))
        v.LapTime = std::max<int64_t>(0, *t);
    v.LeaderLap = NumberOf(Member(obj, u"LeaderLap"));
    v.FlagState = NumberOf(Member(obj, u"FlagState"));
    v.TireType = NumberOf(Member(obj, u"TireType"));
    auto nested = [&](QStringView object, QStringView member) -> TNum {
        const TJson* o = Member(obj, object);
        return o && o->IsObject() ? NumberOf(Member(static_cast<const TJsonObject&>(*o), member)) : std::nullopt;
    };
    v.OverTakeRemaining = nested(u"Telemetry", u"OvertakeRemaining");
    if (const TNum tire = nested(u"Telemetry", u"TireType"))
        v.TireType = tire;
    v.DiffTime = nested(u"Diff", u"Time");
    v.DiffLaps = nested(u"Diff", u"Laps");
    v.GapTime = nested(u"Gap", u"Time");
    v.GapLaps = nested(u"Gap", u"Laps");
    const TJson* pit = Member(obj, u"Pit");
    v.Pit = pit && pit->IsBoolean() && pit->AsBoolean();
    return v;
}

// The lap's mirror row: true when it was posted.
bool PostLapRow(TBridgeDecoderContext& ctx, lv::Table& t, const TJsonObject& obj, int idIndex, int64_t runId,
                int64_t lapCount, const std::optional<QString>& carNo, QByteArrayView json)
{
    const QString prefix = QStringLiteral("*** ERROR Posting Lap ");
    int lastIndex = idIndex;
    try {
        const TJson& id = *obj.GetMemberValue(idIndex);
        if (!id.IsNumber())
            throw EBridgeDecodeError("an Id that is not a number");
        bool found = t.locate(u"Id", {qlonglong(FloatToInt64(id.AsNumber()))});
        // A row made before its Id was known (an oval-qualifying lap of a Results object).
        if (!found && carNo)
            found = t.locate(u"RunId;CarNo;LapCount;Id", {qlonglong(runId), *carNo, qlonglong(lapCount), QVariant()});
        if (found ? !t.edit() : !t.append())
            throw EBridgeDecodeError(t.lastError().toStdString());

        Assign(t, obj, u"Id", u"Id", lastIndex);
        SetColumn(t, u"RunId", runId);
        Assign(t, obj, u"ResultId", u"ResultId", lastIndex);
        Assign(t, obj, u"ElapsedTime", u"ElapsedTime", lastIndex);
        const int entry = obj.Find(u"EntryTime");
        if (entry >= 0) {
            try {
                Assign(t, obj, u"EntryTime", u"EntryTime", lastIndex);
            } catch (const std::exception&) {
                WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Updating Lap.EntryTime "), obj, entry, json);
            }
        }
        const int lapTime = obj.Find(u"LapTime");
        lastIndex = lapTime;
        if (lapTime >= 0) {
            const TJson& v = *obj.GetMemberValue(lapTime);
            if (v.IsNumber())
                SetColumn(t, u"LapTime", std::max(0, FloatToInt32(v.AsNumber())));
            else
                Assign(t, obj, u"LapTime", u"LapTime", lastIndex);
        }
        Assign(t, obj, u"LapSpeed", u"LapSpeed", lastIndex);
        lastIndex = obj.Find(u"LapCount");
        SetColumn(t, u"LapCount", lapCount >= std::numeric_limits<int32_t>::max() ? 0 : lapCount);
        for (const char16_t* name : {u"LeaderLap", u"Pit", u"FlagState", u"TrackState", u"Manual", u"TowLap",
                                     u"LapState", u"TireType", u"CarNo", u"StintLap"})
            Assign(t, obj, name, name, lastIndex);
        AssignNested(ctx, t, obj, u"Telemetry",
                     {{u"OvertakeRemaining", u"OverTakeRemaining"}, {u"TireType", u"TireType"}}, prefix, json);
        AssignNested(ctx, t, obj, u"Diff", {{u"Time", u"DiffTime"}, {u"Laps", u"DiffLaps"}}, prefix, json);
        AssignNested(ctx, t, obj, u"Gap", {{u"Time", u"GapTime"}, {u"Laps", u"GapLaps"}}, prefix, json);
        if (!t.post())
            throw EBridgeDecodeError(t.lastError().toStdString());
        return true;
    } catch (const std::exception&) {
        if (t.state() == lv::Table::State::Edit || t.state() == lv::Table::State::Insert)
            t.cancel();
        WriteDecoderErrorLines(ctx, prefix, obj, lastIndex, json);
        return false;
    }
}

QString TireName(int64_t type, const QString& otherwise)
{
    switch (type) {
    case 0: return QStringLiteral("Primary");
    case 1: return QStringLiteral("Alternate");
    case 2: return QStringLiteral("Wets");
    case 3: return QStringLiteral("Unknown");
    default: return otherwise;
    }
}

QString GapText(const TNum& laps, const TNum& micros)
{
    if (laps.value_or(0) > 0)
        return QString::number(*laps) + QLatin1Char('L');
    return KestraMicrosText(micros.value_or(0), LiveSessionInfo.NullTime);
}

// The lap's SessionLog row, unless the session has one already.
void WriteSessionLogRow(const TBridgeDecoderContext& ctx, const TCompetitorInfo& c, int32_t n, const TLapValues& v)
{
    lv::Table* t = tblSessionLog;
    if (!t || !t->isActive())
        return;
    const TSessionInfo& s = LiveSessionInfo;
    if (t->locate(u"SessionCode;Number;Laps", {s.SessionCode, c.CarNumber, qlonglong(n)}))
        return;
    const TLapTimes& L = c.LapTimes[n];
    const int32_t tr = Resolution();
    // The lap object carries the lap's own values and its gaps; the car's
    // standing columns (overall rank, pit stops, laps led, the gaps on track)
    // are the Results object's to write.
    TSessionRowFacts f;
    f.SessionCode = s.SessionCode;
    f.Number = c.CarNumber;
    f.TransponderID = c.TransponderID;
    f.Driver = c.DriverName;
    f.Class = c.ClassName;
    f.Rank = L.Rank;
    f.Laps = L.Lap;
    f.ElapsedTime = L.ElapsedTime;
    f.TOD = L.TOD;
    f.LapTime = L.LapTime;
    f.LapStatus = L.LapStatus;
    f.FastTime = c.BestLapTime;
    f.FastLap = c.FastLap;
    f.TimeBLeader = KestraMicrosToTicks(v.DiffTime.value_or(0), tr);
    f.LapsBLeader = v.DiffLaps.value_or(0);
    f.TimeBPrec = KestraMicrosToTicks(v.GapTime.value_or(0), tr);
    f.LapsBPrec = v.GapLaps.value_or(0);
    f.Status = v.Pit ? QStringLiteral("In Pit") : QStringLiteral("Active");
    f.TrackStatus = L.TrackStatus;
    f.StartPosition = c.StartPosition;
    f.LeaderLap = v.LeaderLap.value_or(0);
    f.PushToPass = L.OTRemain;
    f.TireType = L.TireType;
    f.TimeStamp = ctx.Now();
    f.Lap = &L;
    f.FuelUsed = c.Telemetry.FuelUsed;
    if (n > 0) {
        const TLapTimes& before = c.LapTimes[n - 1];
        f.DP2P = int64_t(before.OTRemain) - L.OTRemain;
        f.LapFuelUsed = L.FuelUsed - before.FuelUsed;
    }
    AppendSessionLogRow(*t, f);
}

// A lap of the followed run into the session: the car's lap record, its times,
// gaps and status, the SessionLog row, the rolling section and lap chart, and
// the change notice.
void ApplyLap(TBridgeDecoderContext& ctx, const TLapValues& v, int32_t n, QByteArrayView json)
{
    const int32_t index = FindOrAddCompetitor(*v.CarNo, -1, true, -1, -1, false);
    if (!LiveCompetitors.isValidIndex(index))
        return;
    TCompetitorInfo& c = LiveCompetitors[index];
    if (v.ResultId && *v.ResultId != c.ResultId)
        c.ResultId = int32_t(*v.ResultId);

    const int32_t tr = Resolution();
    if (n > c.LapTimes.length() - 1)
        c.LapTimes.setLength(n + 1);
    TLapTimes& L = c.LapTimes[n];
    L.Lap = n;
    L.ElapsedTime = v.ElapsedTime ? KestraTextToTicks(*v.ElapsedTime, tr) : 0;
    L.LapTime = KestraMicrosToTicks(v.LapTime.value_or(0), tr);
    if (v.EntryTime) {
        L.TOD = KestraTimeOfDayTicks(*v.EntryTime, tr);
    } else {
        ctx.DebugLog(QStringLiteral("*** ERROR setting LapTimes TOD (EntryTime) Null @") + TimeStampText(ctx)
                     + QStringLiteral(" ***"));
        LogJsonLine(ctx, json);
    }

    // A lap that brings no difference or gap leaves the texts as they were.
    const bool hasDiff = v.DiffLaps || v.DiffTime;
    const bool hasGap = v.GapLaps || v.GapTime;
    if (hasDiff)
        L.Diff = GapText(v.DiffLaps, v.DiffTime);
    if (hasGap)
        L.Gap = GapText(v.GapLaps, v.GapTime);
    L.LapStatus = v.Pit ? QStringLiteral("P") : QStringLiteral("T");
    if (v.FlagState)
        L.TrackStatus = FlagStateName(*v.FlagState);
    L.LeaderLap = int32_t(v.LeaderLap.value_or(0));
    if (v.TireType)
        L.TireType = TireName(*v.TireType, L.TireType);
    L.OTRemain = int32_t(v.OverTakeRemaining.value_or(0));

    if (n >= c.Laps) {
        c.Laps = n;
        c.ElapsedTime = L.ElapsedTime;
        c.LastLapTime = L.LapTime;
        c.LastCrossingTime = L.TOD;
        if (hasDiff)
            c.DiffText = L.Diff;
        if (hasGap)
            c.GapText = L.Gap;
        // The car's status is the flag's letter, as every reader of a car's
        // status takes it (the chequered flag "K", not the "C" of "Checkered").
        if (v.FlagState)
            c.TrackStatus = FlagStateLetter(*v.FlagState);
        c.TireType = L.TireType;
        c.PushToPass = L.OTRemain;
    }

    if (!ctx.Threaded)
        WriteSessionLogRow(ctx, c, n, v);

    if (ctx.Module.StartGetLaps <= 0) {
        const int32_t s = GetSectionIndex(QStringLiteral("LAP"));
        if (s >= 0) {
            try {
                UpdateRollingSectionTime(c, s);
                UpdateLapChart(n);
                RefreshDisplayState(c);
            } catch (...) {
            }
        }
    }
    ctx.Changes.add(dcLaps);
    ctx.Changes.addCar(c.CarNo);
}

} // namespace

void ProcessLAP(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // A lap without an Id has no mirror row but is counted all the same.
    const std::optional<TBridgeObject> in = ParseBridgeObject(json);
    if (!in)
        return;
    const TJsonObject& obj = in->Obj();
    const std::optional<QString> carNo = TextMember(obj, u"CarNo");
    const int64_t runId = NumberMember(obj, u"RunId", -1);
    const int64_t lapCount = NumberMember(obj, u"LapCount", 0);

    const int idIndex = in->KeyIndex;
    if (idIndex >= 0) {
        TLapValues values;
        bool have = false;
        if (lv::Table* t = ctx.Mirror().Table(u"Lap")) {
            have = PostLapRow(ctx, *t, obj, idIndex, runId, lapCount, carNo, json);
            if (have)
                values = LapValuesOf(*t);
        } else {
            values = LapValuesOf(obj);
            have = true;
        }
        if (have && runId == ctx.Module.activeRunId && values.CarNo
            && LapInRange(ctx, lapCount, QStringLiteral("Lap"), json)) {
            if (!ctx.Threaded) {
                ctx.ui([&] { ApplyLap(ctx, values, int32_t(lapCount), json); });
            } else {
                // On the thread the lap and the count go over with the pass's other
                // work; a failing lap is said under its own heading and is not counted.
                ctx.post([&ctx, values, lapCount, bytes = json.toByteArray()] {
                    try {
                        ApplyLap(ctx, values, int32_t(lapCount), bytes);
                    } catch (...) {
                        ctx.DebugLog(QStringLiteral("*** ERROR ProcessLap - ") + QString::fromUtf8(bytes) + QStringLiteral(" @")
                                     + TimeStampText(ctx) + QStringLiteral(" ***"));
                        LogJsonLine(ctx, bytes);
                        return;
                    }
                    ++ctx.Module.LapCount;
                });
                return;
            }
        }
    }
    // The counters live with the model: on the thread they change in a hand-over.
    ctx.post([&ctx] { ++ctx.Module.LapCount; });
}

namespace {

// ---------------------------------------------------------------- LineCrossing

struct TCrossingValues {
    int64_t RunId = -1;
    std::optional<QString> CarNo;
    TNum ResultId, LoopId, LineCrossingTimeTicks, LineCrossingType, TrackState, LapCount, LeaderLap, LiveGapAhead;
    std::optional<QString> ElapsedTime;
    bool IsInPit = false;
};

TCrossingValues CrossingValuesOf(const lv::Table& t)
{
    TCrossingValues v;
    // The column is 32-bit: its value sign-extended.
    v.RunId = RowNumber(t, u"RunId").value_or(-1);
    v.CarNo = RowText(t, u"CarNo");
    v.ResultId = RowNumber(t, u"ResultId");
    v.LoopId = RowNumber(t, u"LoopId");
    v.ElapsedTime = RowText(t, u"ElapsedTime");
    v.LineCrossingTimeTicks = RowNumber(t, u"LineCrossingTimeTicks");
    v.LineCrossingType = RowNumber(t, u"LineCrossingType");
    v.TrackState = RowNumber(t, u"TrackState");
    v.IsInPit = RowNumber(t, u"IsInPit").value_or(0) != 0;
    v.LapCount = RowNumber(t, u"LapCount");
    v.LeaderLap = RowNumber(t, u"LeaderLap");
    v.LiveGapAhead = RowNumber(t, u"LiveGapAhead");
    return v;
}

TCrossingValues CrossingValuesOf(const TJsonObject& obj)
{
    TCrossingValues v;
    v.RunId = FloatToInt32(double(NumberMember(obj, u"RunId", -1)));
    v.CarNo = TextMember(obj, u"CarNo");
    v.ResultId = NumberOf(Member(obj, u"ResultId"));
    v.LoopId = NumberOf(Member(obj, u"LoopId"));
    v.ElapsedTime = TextMember(obj, u"ElapsedTime");
    v.LineCrossingTimeTicks = NumberOf(Member(obj, u"LineCrossingTimeTicks"));
    v.LineCrossingType = NumberOf(Member(obj, u"LineCrossingType"));
    v.TrackState = NumberOf(Member(obj, u"TrackState"));
    const TJson* pit = Member(obj, u"IsInPit");
    v.IsInPit = pit && pit->IsBoolean() && pit->AsBoolean();
    v.LapCount = NumberOf(Member(obj, u"LapCount"));
    v.LeaderLap = NumberOf(Member(obj, u"LeaderLap"));
    const TJson* gap = Member(obj, u"LiveGap");
    if (gap && gap->IsObject())
        v.LiveGapAhead = NumberOf(Member(static_cast<const TJsonObject&>(*gap), u"Ahead"));
    return v;
}

bool PostCrossingRow(TBridgeDecoderContext& ctx, lv::Table& t, const TJsonObject& obj, int idIndex,
                     QByteArrayView json)
{
    const QString prefix = QStringLiteral("*** ERROR Posting LineCrossing ");
    int lastIndex = idIndex;
    try {
        const TJson& id = *obj.GetMemberValue(idIndex);
        if (!id.IsNumber())
            throw EBridgeDecodeError("an Id that is not a number");
        if (t.locate(u"Id", {qlonglong(FloatToInt64(id.AsNumber()))}) ? !t.edit() : !t.append())
            throw EBridgeDecodeError(t.lastError().toStdString());
        for (const char16_t* name : {u"Id", u"RunId", u"CarNo", u"ResultId", u"LoopId", u"ElapsedTime",
                                     u"LineCrossingTimeTicks", u"LineCrossingType", u"TrackState", u"IsInPit",
                                     u"TireType", u"Resend", u"LapCount", u"LeaderLap"})
            Assign(t, obj, name, name, lastIndex);
        // The flag state of a crossing is its track state.
        Assign(t, obj, u"TrackState", u"FlagState", lastIndex);
        if (const TJson* tm = Member(obj, u"Telemetry"); tm && tm->IsObject()) {
            const auto& nested = static_cast<const TJsonObject&>(*tm);
            Assign(t, nested, u"OvertakeRemaining", u"OverTakeRemaining", lastIndex);
            Assign(t, nested, u"TireType", u"TireType", lastIndex);
        }
        if (const TJson* gap = Member(obj, u"LiveGap"); gap && gap->IsObject()) {
            const auto& nested = static_cast<const TJsonObject&>(*gap);
            Assign(t, nested, u"Ahead", u"LiveGapAhead", lastIndex);
            Assign(t, nested, u"Behind", u"LiveGapBehind", lastIndex);
        }
        if (!t.post())
            throw EBridgeDecodeError(t.lastError().toStdString());
        return true;
    } catch (const std::exception&) {
        if (t.state() == lv::Table::State::Edit || t.state() == lv::Table::State::Insert)
            t.cancel();
        WriteDecoderErrorLines(ctx, prefix, obj, lastIndex, json);
        return false;
    }
}

QString LoopName(TBridgeDecoderContext& ctx, const TNum& loopId)
{
    lv::Table* loops = ctx.Mirror().Table(u"Loop");
    if (!loops || !loopId || !loops->locate(u"Id", {qlonglong(*loopId)}))
        return {};
    return loops->asText(u"Name");
}

QString SourceLetter(const TNum& type)
{
    switch (type.value_or(-1)) {
    case 0: return QStringLiteral("A");
    case 1: return QStringLiteral("M");
    case 2: return QStringLiteral("P");
    default: return QStringLiteral("U");
    }
}

// The elapsed time of a car's crossing of line j in lap, 0 when it has none.
int64_t CrossingElapsed(const TCompetitorInfo& c, int32_t lap, int32_t j)
{
    if (!c.LapTimes.isValidIndex(lap))
        return 0;
    const DynArray<TCrossingInfo>& x = c.LapTimes[lap].Crossings;
    return x.isValidIndex(j) ? x[j].ElapsedTime : 0;
}

void WriteCrossingLogRow(const TBridgeDecoderContext& ctx, const TCompetitorInfo& c, const TCrossingInfo& x,
                         const TCrossingValues& v)
{
    lv::Table* t = tblLineCrossingLog;
    if (!LogToDatabase || !t || !t->isActive() || !t->append())
        return;
    t->setText(u"SessionCode", LiveSessionInfo.SessionCode);
    t->setText(u"Number", c.CarNumber);
    t->setInt(u"TransponderID", c.TransponderID);
    t->setText(u"Driver", c.DriverName);
    t->setText(u"TimeLine", x.TimeLine);
    t->setText(u"Source", x.Source);
    t->setInt(u"ElapsedTime", x.ElapsedTime);
    t->setInt(u"TOD", x.TOD);
    t->setText(u"TrackStatus", x.TrackStatus);
    t->setText(u"CrossingStatus", x.CrossingStatus);
    t->setInt(u"Lap", x.Lap);
    t->setInt(u"LeaderLap", v.LeaderLap.value_or(0));
    t->setInt(u"OT_Event", c.OT_Event);
    t->setInt(u"OT_Remain", c.PushToPass);
    t->setInt(u"GapOnTrack", c.GapOnTrack);
    t->setText(u"PriorCar", c.PriorCar);
    t->setInt(u"TimeToLine", c.TimeToLine);
    t->setInt(u"QTimeToLine", int64_t(c.QTime) + c.TimeToLine);
    t->setDouble(u"HeartRate", c.Telemetry.HeartRate);
    t->setDouble(u"RespRate", c.Telemetry.RespRate);
    t->setDouble(u"SkinTemp", c.Telemetry.SkinTemp);
    t->setDouble(u"Speed", c.Telemetry.Speed);
    t->setDouble(u"Brake", c.Telemetry.LapBrakeTime);
    t->setDouble(u"Throttle", c.Telemetry.LapThrottleTime);
    t->setDouble(u"TimeStamp", ctx.Now());
    if (!t->post())
        t->cancel();
}

// A bulk transfer's crossings fill the lines' lists one after another: a full
// list gets room for its share of the rest of the transfer at once, where
// doubling it would move every crossing it holds (and a moved list of tens of
// thousands holds the pass up). Lines are not crossed alike (a pit line seldom,
// the others more than their even share), so a list first gets twice the even
// share (room it does not fill is never touched, so it costs no memory), and
// once the transfer has shown the list's own share, that share is projected.
// A projection that falls short still grows the list by half, so that it
// moves only a few times.
int64_t TransferRoom(int64_t length, int64_t received, int64_t total, int64_t lines)
{
    const int64_t rest = total - received;
    if (rest <= 0 || lines <= 0)
        return 0;
    int64_t share = std::min(rest, 2 * rest / lines);
    if (received >= 2048 && length > 0)
        share = int64_t(double(rest) * std::min(1.0, double(length) / double(received)));
    int64_t room = length + share + share / 8 + 64;
    room = std::max(room, length + length / 2);
    return std::min({room, length + rest + 64, MaxLineCrossingsReserve});
}

void ReserveCrossingRoom(const TBridgeDecoderContext& ctx, DynArray<TCrossingInfo>& list, int32_t lines)
{
    if (list.length() < list.capacity())
        return;
    // The transfer's figures are the message thread's own in the threaded mode.
    const TKestraModuleState& m = ctx.Module;
    if (!ctx.Threaded && m.StartGetLineCrossings > 0) {
        const int64_t room = TransferRoom(list.length(), m.LineCrossingsCount, m.LineCrossingsTotal, lines);
        if (room > list.length() + 1)
            list.reserve(int32_t(room));
        return;
    }
    // A live crossing: room for the rest of the session while the list is
    // small, as the feed's crossings get, so that it does not double late.
    ReserveCrossingListRoom(list);
}

// A crossing of the followed run into the session: the crossing in the car's
// list, its line state, the track order and gap, the re-served crossing and the
// change notice.
void ApplyCrossing(TBridgeDecoderContext& ctx, const TCrossingValues& v, const QString& loopName, QByteArrayView json)
{
    const int32_t tr = Resolution();
    TCrossingInfo x;
    x.CarNumber = v.CarNo.value_or(QString());
    x.TimeLine = loopName;
    const int32_t line = GetTimeLineIndex(x.TimeLine, false);
    x.ElapsedTime = v.ElapsedTime ? KestraTextToTicks(*v.ElapsedTime, tr) : 0;
    x.TOD = KestraTimeOfDayTicks(v.LineCrossingTimeTicks.value_or(0), tr);
    x.CrossingDateTime = KestraUnitsToDateTime(double(v.LineCrossingTimeTicks.value_or(0)));
    if (v.TrackState)
        x.TrackStatus = FlagStateLetter(*v.TrackState);
    // Held to the lap's 32 bits before the one is added: the count may be any 64-bit number.
    const int64_t lap = std::min<int64_t>(v.LapCount.value_or(0), std::numeric_limits<int32_t>::max()) + 1;
    x.Lap = lv::Held32(lap);
    if (v.LiveGapAhead && *v.LiveGapAhead < std::numeric_limits<int32_t>::max())
        x.TimeToLine = KestraUnitsToTicks(*v.LiveGapAhead, tr);
    x.Source = SourceLetter(v.LineCrossingType);
    x.CrossingStatus = v.IsInPit ? QStringLiteral("P") : QStringLiteral("T");

    const int32_t index = FindOrAddCompetitor(x.CarNumber, -1, true, -1, -1, false);
    if (line < 0 || x.CarNumber.isEmpty() || !LiveCompetitors.isValidIndex(index))
        return;
    if (!LapInRange(ctx, lap, QStringLiteral("LineCrossing"), json))
        return;
    TCompetitorInfo& c = LiveCompetitors[index];
    if (v.ResultId && *v.ResultId < std::numeric_limits<int32_t>::max() && *v.ResultId != c.ResultId)
        c.ResultId = int32_t(*v.ResultId);

    TTrackData& track = LiveTrackData;
    // Made only for a failure: the texts cost more than the crossing.
    auto errorLines = [&](const char* what) {
        const QString jsonText = QString::fromUtf8(json);
        ctx.DebugLog(QStringLiteral("*** ERROR ProcessLineCrossing, ") + QLatin1String(what) + QStringLiteral(" - ")
                     + jsonText + QStringLiteral(" @") + TimeStampText(ctx) + QStringLiteral(" ***"));
        ctx.DebugLog(QStringLiteral("> ") + jsonText + QStringLiteral(" <"));
    };

    // A newer crossing moves the car's line state.
    if (c.LineCrossingTime < x.ElapsedTime) {
        TTelemetryData& tm = c.Telemetry;
        c.LineCrossingTime = x.ElapsedTime;
        tm.LastLine = x.TimeLine;
        tm.TimeLineIndex = GetTimeLineIndex(x.TimeLine, false);
        c.GapOnTrack = int32_t(uint32_t(uint64_t(x.TimeToLine)));
        c.Status = v.IsInPit ? QStringLiteral("In Pit") : QStringLiteral("Active");
        c.TimeToLine = c.LineCrossingTime - c.PrevLineCrossingTime;
        if (line == track.ControlLineIndex || line == track.PitControlLineIndex) {
            c.PrevLineCrossingTime = x.ElapsedTime;
            c.ElapsedTime = x.ElapsedTime;
            c.LastCrossingTime = x.TOD;
        }
        // The map places the car at the line and runs it on from there.
        const TTimeLine& at = track.TimeLines[line];
        if (at.LapDistance > -1) {
            tm.LastCrossingTime = int32_t(std::clamp<int64_t>(x.ElapsedTime, 0, std::numeric_limits<int32_t>::max()));
            tm.LapDistance = at.LapDistance;
            tm.PositionUpdatedAt = ctx.Now();
        }
        try {
            ResolveCarLine(c);
            UpdateTrackOrder(false);
            x.TrackPosition = c.TrackPosition;
            SetGapOnTrackText(c);
            if (track.Sections.length() < 3 && track.TimeLines.length() < 3)
                RebuildSectionTimes(c, false);
            if (ctx.Module.Output)
                ctx.Module.Output->SendLineCrossing(c, x);
            UpdateProjectedPosition(c);
        } catch (...) {
            errorLines("Synchronize");
        }
        ctx.Changes.add(dcOrders);
    }
    ctx.Changes.addCar(c.CarNo);

    // The crossing in its lap.
    try {
        if (c.LapTimes.length() < x.Lap + 1)
            c.LapTimes.setLength(x.Lap + 1);
        DynArray<TCrossingInfo>& crossings = c.LapTimes[x.Lap].Crossings;
        if (crossings.length() <= line)
            crossings.setLength(std::max(line + 1, track.TimeLines.length()));
        crossings[line] = x;
    } catch (...) {
        errorLines("update LapTimes");
    }

    if (line < track.TimeLines.length()) {
        if (LineCrossings.length() < track.TimeLines.length())
            LineCrossings.setLength(track.TimeLines.length());
        TLineCrossings& T = LineCrossings[line];
        try {
            if (T.LastElapsedTime < x.ElapsedTime) {
                T.LastElapsedTime = x.ElapsedTime;
                T.LastTOD = x.TOD;
                T.LastCarNumber = x.CarNumber;
                T.LineName = c.Telemetry.LastLine;
            }
            // In time order; equal times keep the earlier arrival first. Each
            // crossing moved up is a car this one crossed the line ahead of.
            DynArray<TCrossingInfo>& list = T.Crossings;
            ReserveCrossingRoom(ctx, list, track.TimeLines.length());
            const bool race = LiveSessionInfo.RunType == QLatin1String("R");
            FileLineCrossing(list, TCrossingInfo(x), [&](const TCrossingInfo& y) {
                if (!race)
                    return;
                const int32_t d = FindOrAddCompetitor(y.CarNumber, -1, false, -1, -1, false);
                if (!LiveCompetitors.isValidIndex(d) || d == index)
                    return;
                TCompetitorInfo& other = LiveCompetitors[d];
                for (int32_t i = line - 1; i >= 0; --i) {
                    const int64_t theirs = CrossingElapsed(other, y.Lap, i);
                    if (theirs == 0)
                        continue;
                    if (theirs < CrossingElapsed(c, x.Lap, i) && other.LapTimes.isValidIndex(y.Lap))
                        ++other.LapTimes[y.Lap].PassedBy;
                    break;
                }
            });
        } catch (...) {
            errorLines("update LineCrossing");
        }
    }

    if (!ctx.Threaded)
        WriteCrossingLogRow(ctx, c, x, v);
}

} // namespace

void ProcessLINECROSSING(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const std::optional<TBridgeObject> in = ParseBridgeObject(json);
    if (!in)
        return;
    const TJsonObject& obj = in->Obj();
    const int idIndex = in->KeyIndex;
    // Without an Id (or a mirror) the message's own members stand; a row that
    // failed to post changes nothing.
    TCrossingValues values = CrossingValuesOf(obj);
    bool have = true;
    if (lv::Table* t = ctx.Mirror().Table(u"LineCrossing"); t && idIndex >= 0) {
        have = PostCrossingRow(ctx, *t, obj, idIndex, json);
        if (have)
            values = CrossingValuesOf(*t);
    }
    if (have && values.RunId == ctx.Module.activeRunId && values.CarNo) {
        // The loop's mirror row is read here, on the connection of the decoding thread.
        const QString loopName = LoopName(ctx, values.LoopId);
        if (!ctx.Threaded) {
            ctx.ui([&] { ApplyCrossing(ctx, values, loopName, json); });
        } else {
            // On the thread the crossing and the count go over with the pass's other work.
            ctx.post([&ctx, values, loopName, bytes = json.toByteArray()] {
                ApplyCrossing(ctx, values, loopName, bytes);
                ++ctx.Module.LineCrossingsCount;
            });
            return;
        }
    }
    ctx.post([&ctx] { ++ctx.Module.LineCrossingsCount; });
}
