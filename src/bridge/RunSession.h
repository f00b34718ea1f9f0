#pragma once
// Following a run of the Kestra system: the values of one Run row copied into
// the live session (identity, clocks, flag state, event and track) and the
// session's row in the session database. The Run decoder and run selection
// in the bridge window share it.

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>

class TKestraModuleState;
class TKestraMirrorDatabase;
struct TDisplayChanges;

// One Run row's columns by name (a mirror-table row or a grid's row).
using TRunColumn = std::function<QVariant(const QString& column)>;

// "P" for 0, "Q" for 1, "R" for 2, "T" for any other run type.
QString KestraRunTypeLetter(int64_t runType);
// The session state of a flag state: "In Progress", "Checkered", "Finished",
// "Waiting to Begin" or "Unknown".
QString KestraSessionState(int64_t flagState);
// "G", "Y", "R", "W", "K", "C" for track states 0 to 5, "U" otherwise.
QString KestraTrackStatus(int64_t trackState);

// What the run's event, track-solution and track look-ups find in the mirror,
// read before the session step: the message thread reads them on its own
// connection and hands them over with the run.
struct TRunLookups {
    struct TTrackRow {
        QString Name, ShortName;
        double TrackLength = 0;
    };
    bool HaveEvent = false;
    QString EventName;
    int64_t EventTrackId = -1; // -1 when the event names none
    bool HaveSolution = false;
    int64_t SolutionTrackId = -1;
    std::map<int64_t, TTrackRow> Tracks; // the tracks the event and the solution name
};
TRunLookups ReadRunLookups(TKestraMirrorDatabase& mirror, int64_t eventId, int64_t solutionId);
// The run's EventId and TrackSolutionId columns, -1 when empty.
int64_t RunEventId(const TRunColumn& run);
int64_t RunTrackSolutionId(const TRunColumn& run);

// Copies the run into the live session (Name, Preamble, RunType, the start,
// FinishAtLap and TimeToGo are required: an empty one raises
// EBridgeDecodeError, the fields set before it kept), then the event, track
// and track-solution look-ups in the mirror, then the "SessionInfo" row when
// session-database logging is on. `activeRunId` is the caller's to set.
// `mirror` is where the look-ups read (the module's own when null): a
// decoder on the message thread passes its connection, which holds the rows
// of the pass not yet committed.
void ApplyRunToSession(TKestraModuleState& module, const TRunColumn& run, TDisplayChanges& changes,
                       TKestraMirrorDatabase* mirror = nullptr);
// The same with the look-ups already read; touches no mirror.
void ApplyRunToSession(TKestraModuleState& module, const TRunColumn& run, TDisplayChanges& changes,
                       const TRunLookups& lookups);

// Clears the session for another run (the program's data reset) and forgets
// the event and track the cleared session had.
void ClearSessionForRun(TKestraModuleState& module, TDisplayChanges& changes);
// Once the other run is in the session: its session log and announcement.
void AnnounceRunSession();

// The run the session follows with its event: the Run row of activeRunId's
// EventId (-1 when the run or its event is not in the mirror).
int64_t FollowedRunEventId(TKestraModuleState& module, TKestraMirrorDatabase* mirror = nullptr);
