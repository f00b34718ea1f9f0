/*
 * Fills the live session and track data from the columns of one Run row, which it reaches through
 * a column function so that any row source will do. ReadRunLookups first gathers what the mirror
 * holds on the run's event and tracks into plain values, and ApplyRunToSession then works from
 * those values alone. For a change of run the session is cleared first, the run applied next and
 * the new session announced last, as ProcessRUN does. The module's activeEventId and activeTrackId
 * record what the session already shows, and they decide whether an event or a track is copied
 * again.
 */
#include "bridge/RunSession.h"

#include "bridge/BridgeHost.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "bridge/KestraTime.h"
#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "util/TimeFormat.h"

QString KestraRunTypeLetter(int64_t runType)
{
    switch (runType) {
    case 0: return QStringLiteral("P");
    case 1: return QStringLiteral("Q");
    case 2: return QStringLiteral("R");
    default: return QStringLiteral("T");
    }
}

QString KestraSessionState(int64_t flagState)
{
    if (flagState >= 0 && flagState <= 3)
        return QStringLiteral("In Progress");
    switch (flagState) {
    case 4: return QStringLiteral("Checkered");
    case 5: return QStringLiteral("Finished");
    case 6: return QStringLiteral("Waiting to Begin");
    default: return QStringLiteral("Unknown");
    }
}

QString KestraTrackStatus(int64_t trackState)
{
    static const char* const letters[] = {"G", "Y", "R", "W", "K", "C"};
    // The limit 6 is the number of letters above. The two have to change together, or an index
    // could run past the array.
    if (trackState >= 0 && trackState < 6)
        return QString::fromLatin1(letters[trackState]);
    return QStringLiteral("U");
}

namespace {

// Refuses only a null or invalid value; a 0 is a value and passes. The test comes before any
// conversion, so an empty column can't slip into the session as 0.
QVariant required(const TRunColumn& run, const char* column)
{
    QVariant v = run(QString::fromLatin1(column));
    if (v.isNull() || !v.isValid())
        throw EBridgeDecodeError(std::string("the run has no ") + column);
    return v;
}

int64_t optionalInt(const TRunColumn& run, const char* column, int64_t whenNull)
{
    const QVariant v = run(QString::fromLatin1(column));
    return v.isNull() || !v.isValid() ? whenNull : v.toLongLong();
}

// Setting activeTrackId here is what makes takeTrack in ApplyRunToSession skip the same track next
// time.
void loadTrack(TKestraModuleState& module, const TRunLookups::TTrackRow& track, int64_t trackId)
{
    LiveSessionInfo.TrackName = track.Name;
    LiveSessionInfo.TrackLength = track.TrackLength;
    LiveTrackData.TrackName = LiveSessionInfo.TrackName;
    LiveTrackData.TrackLength = LiveSessionInfo.TrackLength;
    LiveTrackData.Venue = track.ShortName;
    module.activeTrackId = trackId;
}

// Leaves the table's cursor on the row it found, and callers read their columns from there. A
// missing or closed table counts as a row not found.
bool locateId(lv::Table* table, int64_t id)
{
    return table && table->isActive() && table->locate(u"Id", {qlonglong(id)});
}

// Keeps one row per SessionCode: a run sent again edits its row, another code appends one. A
// failed open, edit or append ends the step quietly, and a failed post is cancelled so that the
// table isn't left in the middle of an edit.
void writeSessionInfoRow()
{
    if (!LogToDatabase || !tblSessionInfo)
        return;
    lv::Table& t = *tblSessionInfo;
    const TSessionInfo& s = LiveSessionInfo;
    if (t.tableName() != QLatin1String("SessionInfo")) {
        t.close();
        t.setTableName(QStringLiteral("SessionInfo"));
    }
    if (!t.isActive() && !t.open())
        return;
    const bool found = t.locate(u"SessionCode", {s.SessionCode});
    if (!(found ? t.edit() : t.append()))
        return;
    t.setText(u"SessionCode", s.SessionCode);
    t.setText(u"EventName", s.EventName);
    t.setText(u"EventShortName", LiveTrackData.Venue);
    t.setText(u"RunName", s.SessionName);
    t.setText(u"RunType", s.RunType);
    t.setDouble(u"StartDateTime", double(s.SessionDate));
    // A start of 0 is not written, so a row being edited keeps the StartTime it had.
    if (s.StartTime > 0)
        t.setInt(u"StartTime", s.StartTime);
    if (!t.post())
        t.cancel();
}

} // namespace

int64_t RunEventId(const TRunColumn& run)
{
    return optionalInt(run, "EventId", -1);
}

int64_t RunTrackSolutionId(const TRunColumn& run)
{
    return optionalInt(run, "TrackSolutionId", -1);
}

TRunLookups ReadRunLookups(TKestraMirrorDatabase& mirror, int64_t eventId, int64_t solutionId)
{
    TRunLookups out;
    lv::Table* track = mirror.Table(u"Track");
    auto readTrack = [&](int64_t trackId) {
        // The locate has to come before the insert below, because indexing the map adds an entry.
        // A track that isn't in the mirror so gets none, and ApplyRunToSession leaves the shown
        // track alone. When event and solution name the same track, it is read once.
        if (trackId < 0 || out.Tracks.count(trackId) || !locateId(track, trackId))
            return;
        TRunLookups::TTrackRow& row = out.Tracks[trackId];
        row.Name = track->asText(u"Name");
        row.TrackLength = track->asDouble(u"TrackLength");
        row.ShortName = track->asText(u"ShortName");
    };
    if (lv::Table* event = mirror.Table(u"Event"); locateId(event, eventId)) {
        out.HaveEvent = true;
        out.EventName = event->asText(u"Name");
        out.EventTrackId = event->isNull(u"TrackId") ? -1 : event->asInt64(u"TrackId");
        readTrack(out.EventTrackId);
    }
    if (lv::Table* solution = mirror.Table(u"TrackSolution"); locateId(solution, solutionId)) {
        out.HaveSolution = true;
        out.SolutionTrackId = solution->isNull(u"TrackId") ? -1 : solution->asInt64(u"TrackId");
        readTrack(out.SolutionTrackId);
    }
    return out;
}

void ApplyRunToSession(TKestraModuleState& module, const TRunColumn& run, TDisplayChanges& changes,
                       TKestraMirrorDatabase* mirrorDb)
{
    TKestraMirrorDatabase& mirror = mirrorDb ? *mirrorDb : module.KestraDatabase;
    ApplyRunToSession(module, run, changes, ReadRunLookups(mirror, RunEventId(run), RunTrackSolutionId(run)));
}

void ApplyRunToSession(TKestraModuleState& module, const TRunColumn& run, TDisplayChanges& changes,
                       const TRunLookups& lookups)
{
    TSessionInfo& s = LiveSessionInfo;
    s.SessionName = required(run, "Name").toString();
    s.SessionCode = required(run, "Preamble").toString();
    s.RunType = KestraRunTypeLetter(required(run, "RunType").toLongLong());

    // This one instant gives the date-time, the day and the time of day. StartTime is counted in
    // ticks of s.TimeResolution, so the resolution has to be right before a run is applied.
    const int64_t start = required(run, "ElapsedStartTime").toLongLong();
    s.StartDateTime = KestraUnitsToDateTime(double(start));
    s.SessionDate = KestraUnitsToDays(start);
    // The time of day straight from the instant, so no rounding of the
    // date-time can put a midnight start a tick before the day's end.
    s.StartTime = int32_t(KestraTimeOfDayTicks(start, s.TimeResolution));

    s.FinishAtLap = int32_t(required(run, "FinishAtLap").toLongLong());
    s.TimeToGo = KestraUnitsToSeconds(double(required(run, "TimeToGo").toLongLong()));
    // Needs the TimeToGo set just above: 600 seconds elapsed and 1200 to go make a duration of
    // 1800.
    s.SessionDuration = s.ElapsedSeconds + s.TimeToGo;
    s.TimeToGoText = FormatTimeValue(true, 0, s.TimeToGo);

    // An empty flag or track state leaves the session's earlier text as it is, unlike the required
    // columns above.
    if (const QVariant flag = run(QStringLiteral("CurrentFlagState")); flag.isValid() && !flag.isNull())
        s.SessionState = KestraSessionState(flag.toLongLong());
    if (const QVariant track = run(QStringLiteral("CurrentTrackState")); track.isValid() && !track.isNull()) {
        s.TrackStatus = KestraTrackStatus(track.toLongLong());
        changes.add(dcFlags);
    }

    const int64_t eventId = RunEventId(run);
    int64_t trackId = -1;
    // Each look-up only when its id changed, so a repeated run repeats none.
    if (eventId != module.activeEventId && lookups.HaveEvent) {
        s.EventName = lookups.EventName;
        trackId = lookups.EventTrackId;
        module.activeEventId = eventId;
    }
    auto takeTrack = [&](int64_t id) {
        if (id == module.activeTrackId)
            return;
        if (const auto it = lookups.Tracks.find(id); it != lookups.Tracks.end())
            loadTrack(module, it->second, id);
    };
    // With -1 this loads nothing, since ReadRunLookups stores no track under a negative id.
    takeTrack(trackId);
    if (trackId < 0 && lookups.HaveSolution) {
        trackId = lookups.SolutionTrackId;
        if (trackId >= 0)
            takeTrack(trackId);
    }
    changes.addTrack(tcRedraw);

    try {
        writeSessionInfoRow();
    } catch (...) {
        // The session's row is a record only; the session goes on without it.
    }
}

// The ids must go back to 0 along with the data. If the old run and the new one both belong to
// event 7, ApplyRunToSession would otherwise find 7 equal to 7 and not copy the event's name into
// the cleared session; against 0 it differs and is copied.
void ClearSessionForRun(TKestraModuleState& module, TDisplayChanges& changes)
{
    if (BridgeHost.ClearData)
        BridgeHost.ClearData(nullptr);
    // The cleared session no longer shows the event and track these name.
    module.activeEventId = 0;
    module.activeTrackId = 0;
    changes.add(dcSessionCleared);
    changes.addTrack(tcReloadMap);
}

void AnnounceRunSession()
{
    if (BridgeHost.NewSession)
        BridgeHost.NewSession();
}

int64_t FollowedRunEventId(TKestraModuleState& module, TKestraMirrorDatabase* mirrorDb)
{
    TKestraMirrorDatabase& mirror = mirrorDb ? *mirrorDb : module.KestraDatabase;
    lv::Database& db = mirror.Database();
    if (!mirror.IsOpen() || module.activeRunId == 0)
        return -1;
    // A statement of its own reads the column, so the cursor of the mirror's Run table is not
    // needed here and stays where a caller has put it.
    lv::Statement q = db.prepare(QStringLiteral("SELECT ") + lv::sqlQuoteIdentifier(QStringLiteral("EventId"))
                                 + QStringLiteral(" FROM ") + lv::sqlQuoteIdentifier(QStringLiteral("Run"))
                                 + QStringLiteral(" WHERE ") + lv::sqlQuoteIdentifier(QStringLiteral("Id"))
                                 + QStringLiteral("=?"));
    if (!q.isValid())
        return -1;
    q.bindInt(1, module.activeRunId);
    int64_t result = -1;
    // An empty EventId gives the same -1 as a missing run, so callers can't tell the two apart.
    if (q.step() == lv::Statement::Row && !q.isNull(0))
        result = q.int64Value(0);
    q.reset();
    return result;
}
