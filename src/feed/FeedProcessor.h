#pragma once
// The processing loop: every 125 ms it hands the waiting input to the decoder,
// follows session changes and the decoder's status codes and notes, and tells
// the windows what changed, once per pass (TDisplayChanges). What it must ask
// goes through TFeedWindows, which the main window implements; without windows
// the loop still keeps the whole model.

#include "model/DisplayChanges.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

class QTimer;
class TTimeGear;
class TInputThread;
struct TCompetitorInfo;

// What the loop must ask of the program while it runs: the options it reads,
// the replay it pauses and resumes, and the new-session question. Everything
// the windows show they learn from the pass's notice (NoteChanges). Every call
// has a harmless default, so a program part without windows (tests,
// benchmarks, a headless relay) can run the loop with the base class.
class TFeedWindows {
public:
    virtual ~TFeedWindows() = default;

    // Checked states of the main window's menu items.
    virtual bool MergePitLane() const { return false; }
    virtual bool CombineQSessions() const { return false; }
    virtual bool IgnoreNewSessionPrompt() const { return false; }
    virtual bool AutoTemplate() const { return false; }
    virtual bool ResetOnNewSession() const { return false; }
    virtual bool SortByQRank() const { return false; }
    virtual bool CalculateQRollingLapAverage() const { return false; }
    // A replay file is loaded ("Play" enabled), and whether it plays at full speed.
    virtual bool ReplayFileLoaded() const { return false; }
    virtual bool ReplayAtFullSpeed() const { return false; }

    // What a pass changed, once at its end (and after a clear outside a pass).
    virtual void NoteChanges(const TDisplayChanges&) {}

    // The main window's caption.
    virtual void SetCaption(const QString&) {}

    // New session during a replay: pause it, bring the main window forward
    // (PrepareNewSessionPrompt) and ask "New Session Starting (...)"; true to
    // clear the old session. Without a window the answer is yes. After the
    // answer the window returns to normal (RestoreAfterNewSessionPrompt, with
    // the answer).
    virtual void PauseReplay() {}
    virtual void ResumeReplay() {}
    virtual void PrepareNewSessionPrompt() {}
    virtual bool ConfirmNewSession(const QString& /*newCode*/, const QString& /*oldCode*/) { return true; }
    virtual void RestoreAfterNewSessionPrompt(bool /*cleared*/) {}

    // Layout templates: "Practice Oval", "Practice Road", "Qualifying Oval", ...
    virtual void LoadTemplate(const QString&) {}

    // Whether the primary track map exists (the track definition checks its lines then).
    virtual bool MapExists() const { return false; }

    // Live-sections grid.
    virtual int LiveSectionsColumns() const { return 0; }
    virtual void SetLiveSectionsColumns(int) {}

    // Running order. A crossing of the pit-in or blend line is recorded at
    // once, with the car as it stands at that record; the pass's notice lists
    // the crossings again for the windows that only show them.
    virtual void RecordCrossing(TCompetitorInfo&) {}
    virtual void RecordBlendedCrossing(TCompetitorInfo&) {}
    virtual bool RunningOrderUpdatesOnEvents() const { return false; }
    // Rebuilds the running order; false when that failed.
    virtual bool BuildRunningOrder() { return true; }

    // The setup window's feed counters: records received (after every pass)
    // and the waiting input's length (every status tick).
    virtual void ShowInCount(int /*records*/) {}
    virtual void ShowBufferLength(qsizetype /*characters*/) {}
    // The track definition changed: the track editor refills its page.
    virtual void RefreshTrackEditor() {}
};

class TFeedProcessor : public QObject {
    Q_OBJECT
public:
    TFeedProcessor(TTimeGear& gear, TFeedWindows* windows = nullptr, QObject* parent = nullptr);
    ~TFeedProcessor() override;

    void SetInputThread(TInputThread* thread) { m_thread = thread; }
    TInputThread* InputThread() const { return m_thread; }
    void SetWindows(TFeedWindows* windows);

    // Starts the 125 ms processing timer and the 1 s status timer.
    void Start(int processIntervalMs = 125, int statusIntervalMs = 1000);
    void Stop();

    // One timer tick: a pass when more than 5 characters wait and no pass runs.
    void ProcessInputTimer();
    // One pass over InputBuffer.
    void ProcessInput();
    void StatusTimer();
    // Clears the session; withMap reloads the track map as well.
    void ClearData(bool withMap);
    // A new session that came another way (the bridge following another run),
    // once its session code is set: the session log is closed and the new
    // session's opened, and the change announced, as for a new feed session.
    void NewSessionFound();
    // Decodes one line as if it had been received.
    int InjectLine(const QString& text);
    // Follows a changed track definition; false when it failed.
    bool UpdateTrackDefinition();
    void RefreshRunningOrder();
    void RecalcQRollingAverages();
    // With "Auto" on, loads the layout template of the session type and track
    // kind now in the model (a loaded session, which no record changes again).
    void ChooseLayoutTemplate();

    // Commands.
    void NewTrack();
    void UnstickCars();
    void Reset();

    bool ProcessingInput = false;
    bool UnsavedSession = false;
    bool FixMapRequested = false;
    bool DisplayBusy = false;
    // The announcement list, newest first (the main window shows it).
    QStringList AnnouncementList;
    // Passes run and records decoded (for the status bar and the benchmark).
    qint64 PassCount = 0;
    // Times a replay's new session was declined: its record and the input
    // after it were dropped, nothing of them read.
    qint64 NewSessionsDeclined = 0;
    // What the running pass changed so far.
    const TDisplayChanges& PendingChanges() const { return m_changes; }
    TTimeGear& Gear() { return m_gear; }
    // The whole session was put back as it stood earlier (a replay's key
    // frame): the windows forget what they showed and draw it afresh.
    void NoteSessionReplaced();

private:
    // Tells the windows what changed and starts over.
    void flushChanges();
    // The automatic choice of a layout template from LiveSessionInfo.RunType and the track kind.
    void loadTypedTemplate();
    void ReactToStatus(int status, bool& ordersChanged);
    // After the clear for a new session: the pass's copies become the cleared session's.
    void StartOver(QString& trackStatus, QString& trackText, int32_t& sectionSum);
    void Announce(const QString& text);
    void SessionFinishedLine(const QString& oldStatus);
    bool ReplayFullSpeed() const;

    TTimeGear& m_gear;
    TFeedWindows m_noWindows;
    TFeedWindows* m_windows;
    TDisplayChanges m_changes;
    TInputThread* m_thread = nullptr;
    QTimer* m_processTimer;
    QTimer* m_statusTimer;
};
