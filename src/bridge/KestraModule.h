#pragma once
// The bridge module's state and its window-free work: the received text and
// its lock, the daily bridge and debug logs, the line framing and dispatch of
// every received line, the bulk-transfer progress, the data-set and object
// type lists and the daily mirror database. The window (src/bridge/ui) holds
// the controls and the two connections and keeps the switches below in step
// with its check boxes; nothing here reads a widget.
//
// All of it runs on the user-interface thread; `instream` is guarded by
// `streamcriticalsection` all the same, as the threaded decoder reads it too.

#include "bridge/BridgeObjectTypes.h"
#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TBridgeDecoderContext;
class TBridgeMessageThread;
class TKestraOutput;

// The window's check boxes and menu items the decoding reads, as flags the
// user-interface thread sets and the message thread may read.
struct TKestraSwitches {
    std::atomic<bool> ProcessKestra {true};        // ckProcessKestra
    std::atomic<bool> BaseTelemetry {true};        // ckBaseTelemetry
    std::atomic<bool> TelevisionTelemetry {false}; // ckTelevisionTelemetry
    std::atomic<bool> TireTelemetry {false};       // ckTireTelemetry
    std::atomic<bool> ExtendedTelemetry {false};   // ckExtendedTelemetry
    std::atomic<bool> LogTelemetry {false};        // ckLogTelemetry
    std::atomic<bool> VerboseLogging {false};      // mnuVerboseLogging
    std::atomic<bool> MultiThread {false};         // mnuMultiThread
    // The object-type boxes that gate the threaded decoding (ckCompetitor ...), by TObjectGate.
    std::array<std::atomic<bool>, kObjectGateCount> ObjectGates {};
    bool Gate(TObjectGate gate) const;
    // Whether a type's telemetry box admits its objects (always, without one).
    bool Admits(TTelemetryBox box) const;
    // Whether the threaded decoding takes a line of the type: its telemetry
    // box, and its object-type box for the lines that box holds back.
    bool AdmitsThreaded(const TBridgeObjectType& type, bool inserted) const;
};

// What a decoding pass's next line and its end will likely take: the
// longest of late, fading as more work is done, so that after one slow line
// (the first Results of a car, a big transfer's first row of a kind) a few
// passes stop early, and after a stretch of quick lines the pass fills its budget.
class TPassPace {
public:
    // One line took ms.
    void NoteLine(double ms);
    // A pass's end took ms.
    void NoteEnd(double ms);
    // Whether another line likely fits in a pass elapsedMs into its budgetMs.
    bool Room(double elapsedMs, double budgetMs) const { return elapsedMs + m_line + m_end < budgetMs; }
    double LineMs() const { return m_line; }
    double EndMs() const { return m_end; }

private:
    double m_line = 0;
    double m_end = 0;
};

class TKestraModuleState {
public:
    TKestraModuleState();
    virtual ~TKestraModuleState();
    TKestraModuleState(const TKestraModuleState&) = delete;
    TKestraModuleState& operator=(const TKestraModuleState&) = delete;

    // ---- received text ----
    int64_t incount = 0; // received chunks
    int64_t inbytes = 0; // received bytes
    // Received bytes whose lines a finished pass decoded, its changes told: equal
    // to inbytes once everything received is decoded (read from any thread).
    std::atomic<int64_t> decodedbytes {0};
    QByteArray instream;  // received, not yet taken by the decoder (under streamcriticalsection)
    QByteArray tmpstream; // taken; its last, incomplete line waits for the rest (from tmpstreamPos on)
    qsizetype tmpstreamPos = 0; // what of tmpstream is handled, kept until it is worth moving the rest
    QByteArray lastKestramessage;
    QMutex streamcriticalsection;
    double LastMessageTimestamp = 0;
    bool Active = false; // data arrived lately on a connected first bridge

    // ---- lists and progress ----
    QStringList DataSetList;
    QStringList ObjectTypeList;
    QString LastCollectionName;
    double StartGetSectionTimes = 0, StartGetLineCrossings = 0, StartGetRefresh = 0, StartGetWeather = 0,
           StartGetLaps = 0, StartGetPitStops = 0;
    int32_t SectionTimesCount = 0, LineCrossingsCount = 0, WeatherCount = 0, LapCount = 0, PitStopsCount = 0;
    int32_t SectionTimesTotal = 0, LineCrossingsTotal = 0, WeatherTotal = 0, LapTotal = 0, PitStopsTotal = 0;

    // ---- module switches and the session's run ----
    QString KestraMainIP, KestraTelemIP;
    int replaypause = 10;
    // Set on the user-interface thread, read by the message thread too.
    std::atomic<bool> overrideRun {false};
    std::atomic<bool> mainThread {false};
    std::atomic<bool> ProcessModified {true};
    std::atomic<bool> ProcessInsert {true};
    std::atomic<int64_t> activeRunId {0};
    int64_t activeTrackId = 0, activeEventId = 0, activeTrackSolutionId = 0;
    TKestraSwitches Switches;
    // The feed and track servers that re-serve the session (the window makes
    // them; null without one); decoders send their records through it.
    TKestraOutput* Output = nullptr;

    // ---- mirror database ----
    TKestraMirrorDatabase KestraDatabase;
    QString KestraDatabaseFileName;
    // Opens KestraDatabaseFileName; a failure is said in the debug log and
    // returned (the bridge then works without mirror rows).
    bool OpenKestraDatabase(QString* error = nullptr);

    // The clock of the logs and progress lines (tests set it).
    std::function<double()> Now;
    // Now's time, else the date-time now.
    double now() const;

    // ---- logs ----
    // Creation: the day's bridge log and debug log in `logFolder`, opened for
    // appending, each with its banner.
    void OpenLogs(const QString& logFolder);
    // A connection: the bridge log is closed with its banner and the day's file
    // opened again (a connection after midnight starts the new day's file).
    void ReopenBridgeLog();
    // A replay: the bridge log is closed and the day's file opened again with
    // the replay's banner.
    void OpenReplayBridgeLog();
    // The end of the program.
    void CloseLogs();
    void FlushLogs();
    // Lines written as they are (a received line carries its own CR LF).
    void WriteBridgeLog(QByteArrayView bytes);
    void WriteBridgeLogLine(const QString& line);
    // One line, then flushed; failures ignored.
    void DebugLog(const QString& line);
    void DebugLogBytes(QByteArrayView line);
    QString BridgeLogFileName() const { return m_bridgeLogName; }
    QString DebugLogFileName() const { return m_debugLogName; }

    // ---- receiving ----
    // One received chunk of complete lines from either connection.
    void KestraBridgeClientDataAvailable(QByteArrayView text);
    // Empties instream under its lock.
    void ClearInstream();

    // ---- decoding ----
    // One pass over the buffers; returns when no complete line is left (or
    // after about 50 ms, the rest left in order). Ends with one change notice.
    void ProcessKestraBridgeMessage();
    // The message thread's loop body on this thread (main-thread mode, or the
    // threaded pass with its hand-overs run at once when mainThread is off):
    // one pass, its errors caught and logged; the buffer emptied while
    // processing is off.
    void KestraBridgeMessageThreadRun();
    // The main-thread pass with its errors caught (what a hand-over runs).
    void MainThreadPass();
    // The message thread: in main-thread mode a 5 ms timer on this thread; with
    // mainThread off a thread of its own (TBridgeMessageThread). Either one
    // moves to the other when mainThread changes.
    void StartMessageThread();
    // Stops it; a hand-over the thread waits for still runs, so no line is lost.
    void StopMessageThread();
    bool MessageThreadActive() const;
    // The thread of the threaded mode, null before it first ran.
    const TBridgeMessageThread* MessageThread() const { return m_worker.get(); }
    // Empties instream when processing is off (the end of each pass).
    void DropWhileProcessingOff();

    int RegisterObjectType(const QString& name);
    void ListDataSets(QByteArrayView json);
    void ListUnknownObject(QByteArrayView json);
    // The Datasets entries of a "*DATASETS=" text; raises when it is neither
    // an object nor an array.
    static QStringList DataSetListFrom(QByteArrayView json);
    // The progress comment lines' timing ("Sending n Laps.", "Laps sent").
    void ProgressComment(QByteArrayView line) { progressComment(line); }
    // Tells the window after the lists changed.
    void NotifyDataSetsChanged() { DataSetsChanged(); }

    // How long one pass may take, its end (commit, change notice) included:
    // a pass takes lines while the next one and its end would likely still
    // fit, so that it stays well within the 50 ms the display tick can spare
    // (a pass that ran into another process's turn on the processor too).
    int PassBudgetMs = 30;
    // What the pass in progress changed (decoders add to it).
    TDisplayChanges PassChanges;

protected:
    // Told after every pass that changed the lists (the window shows them).
    virtual void DataSetsChanged() {}

private:
    void handleLine(QByteArrayView line, TBridgeDecoderContext& ctx);
    // The larger share of either database's writer queue that waits.
    double writerQueueFill();
    void progressComment(QByteArrayView line);
    void dispatch(QByteArrayView type, QByteArrayView json, bool inserted, TBridgeDecoderContext& ctx);
    void openBridgeLog(const QString& banner);

    TPassPace m_pace;
    QString m_logFolder;
    QString m_bridgeLogName;
    QString m_debugLogName;
    QFile m_bridgeLog;
    QFile m_debugLog;
    std::unique_ptr<QTimer> m_messageThread;
    std::unique_ptr<TBridgeMessageThread> m_worker;
    bool m_mirrorFailureSaid = false;
};

// The date-time now (days since 30 December 1899).
double KestraNow();
