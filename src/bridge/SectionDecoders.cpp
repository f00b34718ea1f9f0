// Section times, flag periods, pit stops and passes. A section time of the
// followed run fills the car's lap record, its pit-lane log and its SectionLog
// row and is re-served when it changed; a flag period of the followed run
// keeps the current flag's start and the session's flag list. Pit stops and
// passes are mirrored only.

#include "bridge/BridgeServers.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/EntryDecoders.h"
#include "bridge/FlagStates.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "model/Crossings.h"
#include "model/Globals.h"
#include "model/LapDeltas.h"
#include "model/PitLaneLog.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "model/SessionDatabase.h"
#include "model/TextCompare.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

bool FitsInt32(int64_t v)
{
    // Both ends of the 32-bit range are included. Callers test the 64-bit value before they narrow
    // it.
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A JSON number's low 32 bits, sign-extended.
int32_t Low32(double v)
{
    // The way through unsigned types drops the high bits: 4294967297 becomes 1 and 4294967295
    // becomes -1. ProcessSECTIONTIME takes a negative run id as no run to follow.
    return int32_t(uint32_t(uint64_t(FloatToInt64(v))));
}

// Never returns, so the code after a call can rely on the tested condition. The text names the
// step; the member at fault is known from the caller's `last`.
void Fail(const char* what)
{
    throw EBridgeDecodeError(what);
}

// Keeps an empty column apart from a stored 0, so each caller picks its own default: 0 for
// LapCount and Time, -1 for the states of a flag, and none at all for ResultId and ExitTime.
std::optional<int64_t> IntOf(const lv::Table& t, QStringView column)
{
    if (t.isNull(column))
        return std::nullopt;
    return t.asInt64(column);
}

// The track status letter of a section by its flag state; others keep the letter.
std::optional<QString> SectionFlagLetter(int64_t state)
{
    // State 6 gives "W" just as 3 does, whereas KestraTrackStatus answers "U" for 6. The limit
    // below is the last index of this array, so the two change together.
    static const char* const letters[] = {"G", "Y", "R", "W", "K", "C", "W"};
    if (state < 0 || state > 6)
        return std::nullopt;
    return QString::fromLatin1(letters[state]);
}

// ---- SectionTime ----

// What one section time brings, read from its posted mirror row.
struct TSectionMessage {
    QString CarNo;
    std::optional<int64_t> ResultId;
    int64_t LapCount = 0;
    // True only when the section's id was found in the mirror's Section table. Without it
    // ApplySectionTime stops once the car's ResultId and the room for the lap are in place.
    bool HasSection = false;
    QString SectionName;
    int64_t Time = 0; // microseconds
    QString ElapsedText;
    std::optional<int64_t> ExitTime; // microseconds
    std::optional<int64_t> FlagState;
};

// Works on the live model, so it is called through ctx.ui. Before a value is used, `last` is set
// to the index of the JSON member it comes from, which lets the catch at the end report the member
// at hand. Nothing is rolled back: what was written before a failure stays in the lap record.
void ApplySectionTime(TBridgeDecoderContext& ctx, const TSectionMessage& m, const lv::TJsonObject& obj,
                      QByteArrayView json)
{
    const int32_t index = FindOrAddCompetitor(m.CarNo, -1, false);
    if (index < 0)
        return;
    TSessionInfo& s = LiveSessionInfo;
    const int32_t tr = KestraResolution(s.TimeResolution);
    // While this holds, the section still goes into the lap record, the pit-lane log and the
    // SectionLog row, but the bests, the rolling times and the lap deltas are left alone.
    const bool transfer = ctx.Module.StartGetSectionTimes > 0;
    int last = FindBridgeMember(obj, u"CarNo");
    try {
        TCompetitorInfo& c = LiveCompetitors[index];
        last = FindBridgeMember(obj, u"ResultId");
        if (m.ResultId && *m.ResultId != c.ResultId)
            c.ResultId = int32_t(*m.ResultId);
        // The lap in progress; a lap the model cannot hold is a bad record.
        last = FindBridgeMember(obj, u"LapCount");
        // Tested in 64 bits, before the narrowing below. LapCount counts completed laps, so a
        // count of 41 files the section under lap 42, and the list then needs 43 elements.
        if (m.LapCount < 0 || m.LapCount + 1 > MaxLapIndex)
            Fail("a lap beyond the model's limit");
        const int32_t lap = int32_t(m.LapCount + 1);
        if (c.LapTimes.length() <= lap)
            c.LapTimes.setLength(lap + 1);
        last = FindBridgeMember(obj, u"SectionId");
        if (!m.HasSection)
            return;
        const int32_t si = GetSectionIndex(m.SectionName);
        if (si < 0)
            return;
        if (c.LapTimes[lap].Sections.length() <= si) {
            // Room for every section of the track at once: grown one by one,
            // the lap's list would be allocated and moved again and again.
            c.LapTimes[lap].Sections.reserve(std::max(si + 1, LiveTrackData.Sections.length()));
            c.LapTimes[lap].Sections.setLength(si + 1);
        }
        // S refers to an element inside the lap's list. Growing LapTimes or this Sections list
        // could move that element, so both are brought to size before this line and must not be
        // resized while S is in use.
        TSectionTimes& S = c.LapTimes[lap].Sections[si];

        last = FindBridgeMember(obj, u"Time");
        // Microseconds to ticks, with tr ticks to the millisecond. With tr at 10, 25123450
        // microseconds make 251234.5 ticks, which rounds to the even 251234. The range is checked
        // on the rounded value, before it is cast to 32 bits.
        const double ticks = RoundHalfEven(double(m.Time) * tr / 1000.0);
        if (!FitsInt32(int64_t(ticks)))
            Fail("a section time beyond 32 bits");
        // Compared as stored: a repeat of the same time is no change.
        const bool changed = S.SectionTime != int32_t(ticks);
        S.Lap = lap;
        S.SectionName = m.SectionName;
        // `changed` has to be worked out before this store, since afterwards the old time is gone
        // and the comparison would always find them equal.
        S.SectionTime = int32_t(ticks);
        last = FindBridgeMember(obj, u"ElapsedTime");
        // The text is read as seconds, so with tr at 10 a text of 12.5 seconds gives 125000 ticks.
        // A fraction of a tick is cut off, not rounded, and only the low 32 bits are kept.
        S.ElapsedTime = int32_t(uint32_t(uint64_t(FloatToInt64(std::trunc(ParseTimeText(m.ElapsedText) * 1000.0 * tr)))));
        // The exit is an instant in microseconds: its time of day, as the crossings keep it.
        last = FindBridgeMember(obj, u"ExitTime");
        // Without an exit time the time of day is 0, and the pit-lane pass and the SectionLog row
        // below take over that 0.
        S.TOD = m.ExitTime ? KestraMicrosTimeOfDayTicks(*m.ExitTime, tr) : 0;
        // si must be an index into the track's own section list too, as it is used on
        // LiveTrackData here. A "P" anywhere in the section's type marks it as a pit section.
        S.Status = LiveTrackData.Sections[si].SectionType.contains(QLatin1Char('P')) ? QStringLiteral("P")
                                                                                     : QStringLiteral("T");
        last = FindBridgeMember(obj, u"FlagState");
        if (m.FlagState) {
            if (const auto letter = SectionFlagLetter(*m.FlagState))
                S.TrackStatus = *letter;
        }
        ctx.Changes.addCar(c.CarNumber);

        // This inner try keeps a failure in sending or in the bests to itself: it is logged, and
        // the pit-lane log and the SectionLog row below are still written.
        try {
            // The thread sends a time only once it is received again unchanged.
            if ((ctx.Threaded ? !changed : changed) && ctx.Module.Output)
                ctx.Module.Output->SendSection(c, S);
            if (!transfer) {
                // Both optimal laps, the session's and the car's, need an element for si before
                // UpdateBestSectionTime gets that index. They grow to the track's full section
                // count in one go.
                if (OptimalLap.Sections.length() < si + 1)
                    OptimalLap.Sections.setLength(LiveTrackData.Sections.length());
                if (c.OptimalLap.Sections.length() < si + 1)
                    c.OptimalLap.Sections.setLength(LiveTrackData.Sections.length());
                UpdateBestSectionTime(c, si, lap);
            }
        } catch (const std::exception&) {
            WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR applying SectionTime "), obj, last, json);
        }

        // The pit-lane log, keyed by the section's own lap.
        if (lv::sameText(m.SectionName, PitLaneLine) && !s.TrackStatus.isEmpty()
            && QStringView(u"GRY").contains(s.TrackStatus.at(0))) {
            // Reached only for the pit-lane line while the session's own status starts with G, R
            // or Y. The section's status in S is not asked, so under a session status of W, K, C
            // or U no pass is logged.
            TPitLanePass pass;
            pass.StopLap = lap;
            pass.SectionIndex = si;
            pass.SectionName = m.SectionName;
            pass.TOD = S.TOD;
            pass.SectionTime = S.SectionTime;
            pass.ElapsedTime = S.ElapsedTime;
            if (!RecordPitLanePass(c, pass))
                Fail("a pit-lane time beyond its field");
        }

        if (LogToDatabase && tblSectionLog && tblSectionLog->isActive()) {
            lv::Table& row = *tblSectionLog;
            const TSectionTimes& e = std::as_const(c.LapTimes)[lap].Sections[si];
            // The section time is part of the key. A repeat of 251234 for the same lap edits its
            // row, while a corrected 251240 finds no match and adds a second one.
            const bool found = row.locate(SectionLogRowKey, {s.SessionCode, c.CarNumber, c.TransponderID, e.SectionName,
                                                             lap, e.SectionTime});
            if (found ? !row.edit() : !row.append())
                Fail("the SectionLog row");
            const int* n = SectionLogColumns(row);
            // The chain stops at the first column that can't be set, so a half-filled row is never
            // posted.
            const bool ok = row.setText(n[sSessionCode], s.SessionCode) && row.setText(n[sNumber], c.CarNumber)
                && row.setText(n[sDriver], c.DriverName) && row.setInt(n[sTransponderID], c.TransponderID)
                && row.setText(n[sSection], e.SectionName) && row.setInt(n[sElapsedTime], e.ElapsedTime)
                && row.setInt(n[sTOD], e.TOD) && row.setInt(n[sSectionTime], e.SectionTime)
                && row.setInt(n[sLap], lap) && row.setText(n[sStatus], e.Status)
                && row.setText(n[sTrackStatus], e.TrackStatus) && row.setInt(n[sGapOnTrack], e.GapOnTrack)
                && row.setText(n[sPriorCar], e.PriorCar)
                && row.setText(n[sTireType], std::as_const(c.LapTimes)[lap].TireType)
                && row.setBool(n[sOT_Status], e.OTStatus);
            if (!ok || !row.post()) {
                // The cancel must come before Fail throws, or the table would still be in the
                // middle of this edit when the next section arrives.
                row.cancel();
                Fail("the SectionLog row");
            }
        }

        // Comes last, so a Fail in the pit-lane or SectionLog step skips these updates for this
        // section.
        if (!transfer) {
            UpdateRollingSectionTime(c, si);
            UpdateSessionBestSection(c, si);
            UpdateLapDeltas(c);
            ctx.Changes.add(dcBestSections);
        }
    } catch (const std::exception&) {
        WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Updating SectionTime "), obj, last, json);
    }
}

} // namespace

// Stores the message in the mirror first, then applies it to the session if it belongs to the
// followed run, and counts it last. A message that can't be opened or has no numeric id skips the
// first two steps and is still counted.
void ProcessSECTIONTIME(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    const lv::TJsonObject* obj = in ? &in->Obj() : nullptr;
    int64_t runId = -1;
    bool posted = false;
    const int idIndex = in ? in->KeyIndex : -1;
    if (in) {
        const lv::TJson& id = in->Key();
        if (!id.IsNumber()) {
            WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting SectionTime "), *obj, idIndex, json);
        } else {
            posted = UpsertMirrorRow(
                ctx, QStringLiteral("SectionTime"), *obj, json, QStringLiteral("Id"), {qlonglong(FloatToInt64(id.AsNumber()))},
                [&](lv::Table& t, int& last) {
                    for (const char16_t* m : {u"Id", u"SectionId", u"RunId", u"ResultId", u"ElapsedTime", u"EntryTime",
                                              u"ExitTime", u"Time", u"SectionSpeed", u"LapCount", u"LeaderLap",
                                              u"FlagState", u"TrackState", u"TireType", u"Resend", u"CarNo"}) {
                        // A member the message lacks is passed over, so its column is not touched.
                        // `last` is shared with UpsertMirrorRow and shows which member was being
                        // written when a Fail comes.
                        last = FindBridgeMember(*obj, m);
                        if (last < 0)
                            continue;
                        const lv::TJson& v = *obj->GetMemberValue(last);
                        // The run id is kept as its low 32 bits.
                        if (QStringView(m) == u"RunId" && v.IsNumber()) {
                            if (!t.setInt(t.fieldIndex(m), Low32(v.AsNumber())))
                                Fail("the run id");
                        } else {
                            AssignMirrorColumn(t, t.fieldIndex(m), v);
                        }
                    }
                });
            const int r = FindBridgeMember(*obj, u"RunId");
            // The run id is taken from the message, not from the stored row. A message without a
            // numeric RunId keeps -1 and is therefore mirrored but not applied, even if its row
            // already names the followed run.
            if (r >= 0 && obj->GetMemberValue(r)->IsNumber())
                runId = Low32(obj->GetMemberValue(r)->AsNumber());
        }
    }

    if (posted && runId >= 0 && runId == ctx.Module.activeRunId) {
        try {
            // Relies on the table's cursor still standing on the row just posted, so nothing may
            // move it before the reads below are done. Reading the row rather than the message
            // gives the values as the mirror's columns hold them.
            lv::Table& t = *ctx.Mirror().Table(u"SectionTime");
            TSectionMessage m;
            m.CarNo = t.isNull(u"CarNo") ? QString() : t.asText(u"CarNo");
            m.ResultId = IntOf(t, u"ResultId");
            m.LapCount = IntOf(t, u"LapCount").value_or(0);
            m.Time = IntOf(t, u"Time").value_or(0);
            m.ElapsedText = t.isNull(u"ElapsedTime") ? QString() : t.asText(u"ElapsedTime");
            m.ExitTime = IntOf(t, u"ExitTime");
            m.FlagState = IntOf(t, u"FlagState");
            if (const auto sectionId = IntOf(t, u"SectionId")) {
                lv::Table* sections = ctx.Mirror().Table(u"Section");
                if (sections && sections->locate(u"Id", {qlonglong(*sectionId)})) {
                    m.HasSection = true;
                    m.SectionName = sections->isNull(u"Name") ? QString() : sections->asText(u"Name");
                }
            }
            // Without a car number there is no car to find, and FindOrAddCompetitor would be asked
            // for one with an empty number. The message is captured by reference, so ctx.ui has to
            // be done with it before this block ends.
            if (!m.CarNo.isEmpty())
                ctx.ui([&] { ApplySectionTime(ctx, m, *obj, json); });
        } catch (const std::exception&) {
            WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Updating SectionTime "), *obj, idIndex, json);
        }
    }
    // Every message counts, of any run and of any shape.
    ctx.post([&ctx] { ++ctx.Module.SectionTimesCount; });
}

namespace {

// ---- Flag ----

void ApplyFlag(TBridgeDecoderContext& ctx, double start, std::optional<double> end, int64_t flagState,
               int64_t trackState)
{
    TSessionInfo& s = LiveSessionInfo;
    // An open period of the status shown: its start in session seconds.
    if (end.value_or(0) < 1 && FlagStateLetter(trackState) == s.TrackStatus) {
        // Elapsed session seconds, in whole ticks of the session as its readers send them.
        const double tr = KestraResolution(s.TimeResolution) * 1000.0;
        // The date-times count days, so the difference is turned into seconds and rounded to a
        // whole tick. At 10 ticks to the millisecond, 90.00004 seconds are 900000.4 ticks and come
        // out as 90.0. A session whose start is not after kUnixEpochDateTime gets 0.
        s.FlagStartTime = s.StartDateTime > kUnixEpochDateTime
            ? RoundHalfEven((start - s.StartDateTime) * 86400.0 * tr) / tr
            : 0.0;
        ctx.Changes.add(dcFlags);
    }
    // Without an open FlagTimes table the step ends here, and FlagList gets no entry either, since
    // a new table row is what leads to one.
    if (!tblFlagTimes || !tblFlagTimes->isActive())
        return;
    lv::Table& t = *tblFlagTimes;
    // The start identifies the period. The message that opens it adds a row, and a later one with
    // the same start and an end edits that row to fill in the duration.
    const bool found = t.locate(u"TOD", {start});
    if (found ? !t.edit() : !t.append())
        Fail("the FlagTimes row");
    const QString name = FlagStateName(flagState);
    // Days to seconds: an end 0.001 days after the start gives 86.4. A period still open is stored
    // with 0.
    const double duration = end && *end > 0 ? (*end - start) * 86400.0 : 0.0;
    const bool ok = t.setText(u"TrackStatus", name) && t.setDouble(u"TOD", start) && t.setDouble(u"Duration", duration);
    if (!ok || !t.post()) {
        t.cancel();
        Fail("the FlagTimes row");
    }
    // The period entered FlagList when its row was added, so the message that closes it must not
    // append it again.
    if (found)
        return;
    const int32_t tr = KestraResolution(s.TimeResolution);
    TFlagInfo f;
    // Counted after the post, so the new row is included: the first row of an empty table gives 1.
    f.Id = int32_t(t.recordCount());
    f.TrackStatus = name;
    // The session's totals are frozen as they stand when the period is first seen, converted from
    // seconds to ticks: 12.5 seconds at 10 ticks to the millisecond are 125000.
    f.GreenTime = int32_t(RoundHalfEven(s.GreenTime * 1000.0 * tr));
    f.YellowTime = int32_t(RoundHalfEven(s.YellowTime * 1000.0 * tr));
    f.RedTime = int32_t(RoundHalfEven(s.RedTime * 1000.0 * tr));
    f.GreenLaps = s.GreenLaps;
    f.YellowLaps = s.YellowLaps;
    f.NumYellows = s.NumYellows;
    f.LeadChanges = s.LeadChanges;
    f.AverageSpeed = s.AverageSpeed;
    // The leader stands at index 1 of the board, so it needs at least two elements. With a shorter
    // board or an invalid competitor index LeaderLap keeps its initial value.
    if (Scoreboards[0].length() > 1 && LiveCompetitors.isValidIndex(Scoreboards[0][1].CompetitorIndex))
        f.LeaderLap = LiveCompetitors[Scoreboards[0][1].CompetitorIndex].CurrentLapNumber;
    FlagList.append(f);
    ctx.Changes.add(dcFlags);
}

} // namespace

void ProcessFLAG(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const std::optional<TBridgeObject> in = OpenBridgeObject(json);
    if (!in)
        return;
    const lv::TJsonObject& obj = in->Obj();
    const int idIndex = in->KeyIndex;
    const lv::TJson& id = in->Key();
    // The mirror's key is text, so a numeric id is turned into its text form and a string is used
    // as it is.
    const QString key = id.IsString() ? id.AsString() : id.ToString();
    // On the thread a flag without a run belongs to run 0.
    int64_t runId = ctx.Threaded ? 0 : -1;
    const bool posted = UpsertMirrorRow(ctx, QStringLiteral("Flag"), obj, json, QStringLiteral("Id"), {key},
                                        [&](lv::Table& t, int& last) {
                                            last = idIndex;
                                            if (!t.setText(u"Id", key))
                                                Fail("the id");
                                            for (const char16_t* m : {u"FlagStartTime", u"FlagEndTime", u"FlagState",
                                                                      u"TrackState", u"RunId"}) {
                                                last = FindBridgeMember(obj, m);
                                                if (last < 0)
                                                    continue;
                                                const lv::TJson& v = *obj.GetMemberValue(last);
                                                if (QStringView(m) == u"RunId" && v.IsNumber()) {
                                                    runId = Low32(v.AsNumber());
                                                    if (!t.setInt(u"RunId", runId))
                                                        Fail("the run id");
                                                } else if (QStringView(m) == u"FlagEndTime" && v.IsNumber()
                                                           && v.AsNumber() == 0) {
                                                    // An end of 0 is no end: the period is still open.
                                                    if (!t.setValue(t.fieldIndex(m), QVariant()))
                                                        Fail("the end time");
                                                } else {
                                                    AssignMirrorColumn(t, t.fieldIndex(m), v);
                                                }
                                            }
                                        });
    // The writer above fills in runId while it stores the row, so this test has to follow the
    // upsert. While activeRunId is 0, a flag without a numeric RunId passes on the thread, where
    // it counts as 0, and stops here otherwise, where it is -1.
    if (!posted || runId != ctx.Module.activeRunId)
        return;
    lv::Table& t = *ctx.Mirror().Table(u"Flag");
    // A flag without a start stays in the mirror only, because ApplyFlag finds its FlagTimes row
    // by the start.
    if (t.isNull(u"FlagStartTime"))
        return;
    const double start = t.asDouble(u"FlagStartTime");
    const std::optional<double> end = t.isNull(u"FlagEndTime") ? std::nullopt : std::optional<double>(t.asDouble(u"FlagEndTime"));
    const int64_t flagState = IntOf(t, u"FlagState").value_or(-1);
    const int64_t trackState = IntOf(t, u"TrackState").value_or(-1);
    // The catch sits inside the step handed over, so a failed ApplyFlag is logged there and
    // doesn't have to travel back through ctx.ui.
    ctx.ui([&] {
        try {
            ApplyFlag(ctx, start, end, flagState, trackState);
        } catch (const std::exception&) {
            WriteDecoderErrorLines(ctx, QStringLiteral("*** ERROR Posting Flag "), obj, idIndex, json);
        }
    });
}

namespace {

// ---- PitStop, RacePass ----

// The PitStop row's members as the type writes them.
void WritePitStop(const lv::TJsonObject& obj, lv::Table& t, int& last)
{
    for (const char16_t* m : {u"Id", u"RunId", u"CarNo", u"PitStopTime", u"PitLaneTime", u"Lap"}) {
        last = FindBridgeMember(obj, m);
        if (last < 0)
            continue;
        const lv::TJson& v = *obj.GetMemberValue(last);
        const QStringView name(m);
        if (name == u"PitStopTime" || name == u"PitLaneTime") {
            // Only a time that is one: above 0 and below the 32-bit limit.
            const int64_t time = v.IsNumber() ? FloatToInt64(v.AsNumber()) : -1;
            // A value that is no number became -1 above and is dropped here along with 0 and
            // 2147483647. The column then keeps what it held, and only a failed store of a valid
            // time raises an error.
            if (time > 0 && time < 2147483647 && !t.setInt(t.fieldIndex(m), time))
                Fail("the time");
            continue;
        }
        AssignMirrorColumn(t, t.fieldIndex(m), v);
    }
}

} // namespace

void ProcessPITSTOP(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The column list stays empty because WritePitStop goes through the members itself. The spec
    // is built on the first call and shared by later ones, so it must hold nothing of a single
    // message.
    static const TDecoderSpec spec {QStringLiteral("PitStop"), {}, {}, WritePitStop};
    DecodeMirrorObject(ctx, spec, json);
}

namespace {

// The RacePass row's members as the type writes them.
void WriteRacePass(const lv::TJsonObject& obj, lv::Table& t, int& last)
{
    for (const char16_t* m : {u"Id", u"RunId", u"LineCrossingId", u"CarNo", u"CarNoPassed",
                              u"LoopId", u"Lap", u"ForPosition", u"Position"}) {
        // A member that is null is skipped like a missing one, so the stored column is kept.
        // WritePitStop differs: outside its two times it hands a null on to AssignMirrorColumn.
        last = FindBridgeMember(obj, m);
        if (last >= 0 && !obj.GetMemberValue(last)->IsNull())
            AssignMirrorColumn(t, t.fieldIndex(m), *obj.GetMemberValue(last));
    }
}

} // namespace

void ProcessRACEPASS(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QStringLiteral("RacePass"), {}, {}, WriteRacePass};
    DecodeMirrorObject(ctx, spec, json);
}
