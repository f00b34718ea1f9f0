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

#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class TBridgeDecoderContext;
class TKestraOutput;

// The window's check boxes and menu items the decoding reads, as plain flags.
struct TKestraSwitches {
    bool ProcessKestra = true;      // ckProcessKestra
    bool BaseTelemetry = true;      // ckBaseTelemetry
    bool TelevisionTelemetry = false; // ckTelevisionTelemetry
    bool TireTelemetry = false;     // ckTireTelemetry
    bool ExtendedTelemetry = false; // ckExtendedTelemetry
    bool LogTelemetry = false;      // ckLogTelemetry
    bool VerboseLogging = false;    // mnuVerboseLogging
    bool MultiThread = false;       // mnuMultiThread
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
    int64_t HeartBeatCounter = 0;
    bool overrideRun = false;
    bool mainThread = false;
    bool ProcessModified = true;
    bool ProcessInsert = true;
    int64_t activeRunId = 0, activeTrackId = 0, activeEventId = 0, activeTrackSolutionId = 0;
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

    // ---- logs ----
    // Creation: the day's bridge log and debug log in `logFolder`, opened for
    // appending, each with its banner.
    void OpenLogs(const QString& logFolder);
    // A connection: the bridge log is closed with its banner and the day's file
    // opened again (a connection after midnight starts the new day's file).
    void ReopenBridgeLog();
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
    // The message thread's loop body (main-thread mode): one pass, its errors
    // caught and logged; the buffer emptied while processing is off.
    void KestraBridgeMessageThreadRun();
    // The message thread: in main-thread mode a 5 ms timer on this thread.
    void StartMessageThread();
    void StopMessageThread();
    bool MessageThreadActive() const;

    int RegisterObjectType(const QString& name);
    void ListDataSets(QByteArrayView json);
    void ListUnknownObject(QByteArrayView json);

    // How long one pass may run before it leaves the rest to the next one.
    int PassBudgetMs = 50;
    // What the pass in progress changed (decoders add to it).
    TDisplayChanges PassChanges;

protected:
    // Told after every pass that changed the lists (the window shows them).
    virtual void DataSetsChanged() {}
    double now() const;

private:
    void handleLine(QByteArrayView line, TBridgeDecoderContext& ctx);
    void progressComment(QByteArrayView line);
    void dispatch(QByteArrayView type, QByteArrayView json, bool inserted, TBridgeDecoderContext& ctx);
    void openBridgeLog(const QString& banner);

    QString m_logFolder;
    QString m_bridgeLogName;
    QString m_debugLogName;
    QFile m_bridgeLog;
    QFile m_debugLog;
    std::unique_ptr<QTimer> m_messageThread;
    bool m_mirrorFailureSaid = false;
};

// The date-time now (days since 30 December 1899).
double KestraNow();
