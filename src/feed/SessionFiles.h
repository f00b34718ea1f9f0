#pragma once
// Session files and the commands on the session database: a session file
// (".bin") is the deflated session snapshot, byte for byte what the relay
// sends; the telemetry file ("_Telemetry.bin") holds every car's telemetry log
// uncompressed. The main window asks for the file names and shows the results;
// these functions do the work and give back the announcements to list.
//
// A session file is written to a temporary file that replaces the old one only
// once it is complete, so a failed save never destroys the last good session.

#include <QString>
#include <QStringList>

class TFeedProcessor;

struct TSessionFileResult {
    bool Ok = false;
    // Announcements, in the order they are to be added.
    QStringList Announcements;
    // Why the command failed, for a message (Load Session, Load Telemetry).
    QString Error;
};

// Largest session file read, and largest the snapshot in it may inflate to.
inline constexpr qint64 MaxSessionFileBytes = qint64(256) * 1024 * 1024;
inline constexpr qint64 MaxSessionSnapshotBytes = qint64(1024) * 1024 * 1024;
// Largest telemetry file read.
inline constexpr qint64 MaxTelemetryFileBytes = qint64(1024) * 1024 * 1024;

// The session database's file with the extension ".bin" (the dialogs' default).
QString SessionFileDefaultName();
// The file saved when the main window closes with an unsaved session:
// EventName_Venue_RunName.bin (or the session code without a run name), cleaned,
// in the folder of the session database.
QString SessionFileNameAtClose();

// Save Session. On success the processor's UnsavedSession is cleared.
TSessionFileResult SaveSessionFile(const QString& fileName, TFeedProcessor* processor = nullptr);
// The same into SessionFileNameAtClose() when the program closes: while the
// snapshot is packed on other threads, this one builds the indexes the session
// database keeps for its closing, so the two waits overlap.
TSessionFileResult SaveSessionFileAtClose(TFeedProcessor* processor);
// The end of the program's close, once the user has been let go: the session
// file saved into SessionFileNameAtClose() when `saveSession` (its closing
// indexes built alongside), the default lap, the database committed and
// closed. A failure goes to the error log, and its text is also in the
// result's announcements. The model is left as it is: the caller clears it,
// or leaves it to the process's end.
TSessionFileResult FinishSessionAtClose(TFeedProcessor* processor, bool saveSession);
// Load Session: a file whose extension is exactly ".bin" is inflated and loaded
// (the live session is replaced only when the whole snapshot was read); any
// other file is not read. The caller re-applies the team-car selection.
TSessionFileResult LoadSessionFile(const QString& fileName);

// After a snapshot replaced the live session (Load Session, Get Session): the
// orders and the display state the windows read are rebuilt from the loaded
// cars by the routines a live pass runs (running, overall, non-tow and track
// orders, class list, fastest laps, lap deltas, the display set).
void RebuildLoadedSession(bool mergePitLane);

// The chosen name with its extension replaced by "_Telemetry.bin".
QString TelemetryFileName(const QString& chosen);
// Save Telemetry: writes nothing (and announces nothing) unless logTelemetry.
TSessionFileResult SaveTelemetryFile(const QString& chosen, bool logTelemetry);
TSessionFileResult LoadTelemetryFile(const QString& fileName);

// The database file's name with "_" and the current time (year-month-day,
// underscore, hours minutes seconds) before ".abs": the name a replaced
// database is kept under. When a file of that name exists already, "_2",
// "_3", … follow the time, so that no kept database is written over; empty
// when "_999" is taken too.
QString StampedDatabaseName(const QString& file);
// New Database: the current file is kept under a time-stamped name and an empty
// one takes its place. Processing pauses meanwhile.
bool NewSessionDatabase(TFeedProcessor* processor = nullptr);
// A new session's database: the open file (or, with none open, the one named;
// a bare name lies in the database folder) is first kept under a time-stamped
// name, as New Database keeps it, so that the previous session's rows are not
// emptied with it; the session then starts from an empty file of that name.
// A file that cannot be moved keeps its rows: the new session takes a dated
// name instead. Tables kept in memory have no rows in the file: it is emptied
// as before.
bool RenewSessionDatabase(const QString& fileName);
// New Weather: empties the weather table.
void NewWeatherTable();
// Copy Database: the proposed target name, and the copy.
QString CopyDatabaseProposedName();
TSessionFileResult CopySessionDatabase(const QString& targetFile, TFeedProcessor* processor = nullptr);

// Create TimeCard table; Populate Lap Data (lap chart without rebuild, then the
// lap flags and gaps).
bool CreateTimeCardTable();
void PopulateLapData();
