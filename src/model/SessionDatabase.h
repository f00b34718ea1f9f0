#pragma once

// The per-session database "TnS" and the long-lived weather database "Weather":
// their files with the fallbacks for a folder that cannot be written and a
// file that is held, every table with its indexes, and the global table
// objects through which the rest of the model writes rows.

#include "platform/Database.h"
#include "platform/DbTable.h"

#include <QList>
#include <QString>

#include <functional>

// The databases live from the first CreateSessionDatabase to the end of the
// program; the ten session table objects are made anew on every call.
extern lv::Database* dbSession;
extern lv::Database* dbWeather;
extern lv::Table* tblCompetitors;
extern lv::Table* tblSession;
extern lv::Table* tblSessionLog;
extern lv::Table* tblSessionInfo;
extern lv::Table* tblSectionInfo;
extern lv::Table* tblSectionLog;
extern lv::Table* tblLineCrossingLog;
extern lv::Table* tblTelemetry;
extern lv::Table* tblStints;
extern lv::Table* tblFlagTimes;
extern lv::Table* tblWeather;

// The model shows no dialogs: the two "Could not create database" messages go
// to LastErrorText and ErrorLog, and to this hook when the main window sets it
// (it shows them in a message box).
extern std::function<void(const QString&)> ShowDatabaseMessage;

struct TSessionTableSchema {
    lv::TableDef def; // every index, as a file at rest has them
    QString currentIndex;
    // Indexes of def that no query of the live session reads: the live tables
    // are made and opened without them, and they are built when the session
    // database is closed or replaced.
    QStringList closingIndexes;
    // Indexes of def that only the program's own queries read (a chart, a
    // recount): the live tables lack them too, the first such query builds
    // them, and the close builds none that no query asked for (they serve no
    // reader of the finished file, and cost the close as much as the others).
    QStringList queryIndexes;
};

// The definition without its closing and query indexes, as the live session keeps it.
lv::TableDef LiveTableDefinition(const TSessionTableSchema& schema);

// Builds the closing and query indexes of a session table now, for a query
// that reads by them; they are kept up to date from then on. Cheap once done.
// False when the table is not a session table of the open session database,
// or on error.
bool EnsureSessionIndexes(const lv::Table* table);
// The same for one closing or query index of the table (by its name): for a
// query that reads by that one alone. False as above, or when the table has no
// such index.
bool EnsureSessionIndex(const lv::Table* table, const QString& index);

// The key by which a section record finds its SectionLog row; the table keeps
// where each key's first row is in memory, so the look-up runs no query.
inline constexpr char16_t SectionLogRowKey[] = u"SessionCode;Number;TransponderID;Section;Lap;SectionTime";

// The section log's columns, by number, for the writers that fill its rows
// record after record (decoding thread only).
enum TSectionLogColumn {
    sSessionCode, sNumber, sDriver, sTransponderID, sSection, sElapsedTime, sTOD, sSectionTime, sLap, sStatus,
    sLapStatus, sTrackStatus, sGapOnTrack, sPriorCar, sTireType, sOT_Status, sBrake, sThrottle, sSectionLogColumnCount
};
// The table's field numbers of those columns, by TSectionLogColumn (-1 for a
// column it lacks); found again when the table or its columns change.
const int* SectionLogColumns(const lv::Table& table);

// The ten session tables in the order they are created, and the weather table.
const QList<TSessionTableSchema>& SessionTableSchemas();
const TSessionTableSchema& WeatherTableSchema();

// Opens (creating when missing) the session database fileName (a bare name is
// taken in DatabaseFolder) and the weather database, defines the tables they
// lack, brings older tables up to the schema, binds the table globals on their
// first rows and, with emptyTables, empties the ten session tables (never
// Weather). False when a database could not be created or opened (LastErrorText
// says why); the ten session table globals are then null.
bool CreateSessionDatabase(const QString& fileName, bool emptyTables, bool live = true);

// The file the live session's database last opened (`live` above): the name
// asked for, or the file taken in its place when that could not be opened.
// Empty before the first. A loaded session's or a chosen file is not it.
QString LiveSessionDatabaseFile();

// Fuzz targets and tests that want no files: from the next
// CreateSessionDatabase on, the session and weather databases are connections
// in memory of their own (no file, fallback or writer thread; a session's
// rows go at its next call). Off in the program.
void SetSessionDatabasesWithoutFiles(bool on);

// The "InMemory" key of section "Database" in the settings file.
bool SessionDatabaseInMemory();
// The open session's tables are kept in memory (the connection's, or with the
// "InMemory" setting): the file beside them holds none of their rows, or an
// earlier run's. False without an open session database.
bool SessionTablesInMemory();

// Holders of a connection on the session file beside the session's own (the
// read-only readers) let go of it here, and of results read through it; they
// open it again when next asked. The closing build needs the file alone (with
// a reader on it the build goes through the log and takes longer), and a
// closed file has nothing more to read. sessionCloses: the session's own
// connection is closed too (its file is closed or replaced), and what was read
// through it goes as well. The release runs on the thread that calls
// ReleaseSessionFile (the interface thread).
int AddSessionFileRelease(std::function<void(bool sessionCloses)> release);
void RemoveSessionFileRelease(int id);
void ReleaseSessionFile(bool sessionCloses);

// Rows of the session database are committed in batches of at most this many,
// and at least once per interval while an event loop runs: a replay at full
// speed does not commit row by row, and a crash loses no more than a second.
constexpr int SessionBatchRows = 20000;
constexpr int SessionBatchIntervalMs = 1000;
// Page cache of the session database, in KiB.
constexpr int SessionCacheKiB = 65536;
// WAL pages after which the session database's WAL is copied into its file,
// and the bytes of the file read through a memory mapping.
constexpr int SessionCheckpointPages = 10000;
constexpr int64_t SessionMapBytes = 256 * 1024 * 1024;

// Commits the session database's batched rows (the main window's refresh and
// shut-down call it; a timer does too while an event loop runs). While an
// event loop runs the commit is queued behind the rows on the database's
// writer thread and made there: any later call on dbSession waits for it,
// and a reader of the file beside it sees the rows once the writer is done.
void CommitSessionDatabase();

// The largest share of a session writer's queue taken (the session and the
// weather database; 0 without writer threads). A row queued to a full queue
// waits until its writer emptied half of it, so a caller on the interface
// thread that can leave its rows for later stops before that.
double SessionWritersQueueFill();

// Closes both databases and frees every table object (end of the program, tests).
// The session file gets its closing indexes first, as it does when
// CreateSessionDatabase replaces it.
void CloseSessionDatabases();
// Closes the session database's file alone, with its closing indexes, so that
// the file can be moved before CreateSessionDatabase opens the next one. The
// connection object (dbSession) and the weather database stay: whoever holds
// them keeps a valid object, and the file's holders were released first.
void CloseSessionDatabaseFile();
// Builds now the indexes the session file gets when it is closed (nothing when
// they are built already); the closing that follows then skips them. It may
// run on a thread of its own while nothing else uses the session database;
// the caller releases the file's readers first (ReleaseSessionFile).
void BuildClosingSessionIndexes();
// The last build of the closing indexes: its wall and processor time (of
// the thread that made it), whether the file's log was left for it, and
// how many builds this process made.
struct TClosingIndexBuild {
    double Seconds = 0;
    double CpuSeconds = 0;
    bool WithoutLog = false;
    int Count = 0;
};
TClosingIndexBuild LastClosingIndexBuild();
