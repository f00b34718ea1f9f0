#pragma once
// The bridge message thread with mainThread off: it cuts the received text
// into lines, gates them by kind ("*" modified, "+" inserted) and by the
// object-type boxes, parses them and upserts the mirror rows through a
// connection of its own; everything else the decoders do (data model,
// session tables, output, counters, lists, windows, the debug log) runs in a
// hand-over: the closure goes to the user-interface thread and the thread
// waits until it has run. With mainThread on, each pass hands the whole
// decoding (TKestraModuleState::MainThreadPass) over instead.
//
// Stopping sets a flag and keeps running the hand-overs the thread queues
// while waiting for it, so a pending one neither deadlocks nor is lost; the
// line in progress is finished, the rest stays in tmpstream for the next pass.

#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"

#include <QByteArrayView>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TKestraModuleState;
class TBridgeDecoderContext;

using TUiRunner = std::function<void(const std::function<void()>&)>;

// One threaded pass, on whichever thread calls Run(): `ui` runs the hand-overs
// (a blocking hand-over on the thread, at once elsewhere); `mirror` is where
// the rows go; `stopping` ends the pass between lines.
class TThreadedBridgePass {
public:
    TThreadedBridgePass(TKestraModuleState& module, TKestraMirrorDatabase& mirror, TUiRunner ui,
                        std::function<bool()> stopping = {});
    void Run();

    // How long one pass may decode before it commits and leaves the rest.
    int BudgetMs = 50;

private:
    void handleLine(QByteArrayView line, TBridgeDecoderContext& ctx);
    void dataLine(QByteArrayView s, bool inserted, TBridgeDecoderContext& ctx);
    void ui(const std::function<void()>& fn) const { m_ui(fn); }

    TKestraModuleState& m_module;
    TKestraMirrorDatabase& m_mirror;
    TUiRunner m_ui;
    std::function<bool()> m_stopping;
    QString m_lastName; // LastCollectionName as this pass last set it
    bool m_listsChanged = false;
};

class TBridgeMessageThread : public QThread {
    Q_OBJECT
public:
    explicit TBridgeMessageThread(TKestraModuleState& module);
    ~TBridgeMessageThread() override;

    // Starts the thread (nothing when it runs) with its mirror connection to `mirrorFile`.
    void Start(const QString& mirrorFile);
    // Runs `fn` on the user-interface thread and waits for it (from the thread);
    // what it raises is raised again on the thread.
    void HandOver(const std::function<void()>& fn);
    // Ends the thread; hand-overs keep running meanwhile. Safe when not running.
    void Stop();
    bool Stopping() const { return m_stop.load(); }

    // Longest a hand-over held the user-interface thread, in microseconds (bench).
    std::atomic<qint64> LongestHandOverUs {0};
    std::atomic<qint64> HandOvers {0};

Q_SIGNALS:
    // A hand-over waits (emitted on the thread, received queued on the user-interface thread).
    void handOverWaiting();

protected:
    void run() override;

private:
    // Runs the hand-over waiting, if any (user-interface thread).
    void runPending();

    TKestraModuleState& m_module;
    QString m_mirrorFile;
    QObject m_receiver; // lives on the user-interface thread; queued calls reach it
    std::atomic<bool> m_stop {false};
    // Standard locks here: a QWaitCondition waits inside Qt, where the thread
    // sanitizer cannot see the lock being let go.
    std::mutex m_lock;
    std::condition_variable m_done;
    const std::function<void()>* m_pending = nullptr;
    bool m_finished = false;
    bool m_taken = false;
};
