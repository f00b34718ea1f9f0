#pragma once
// The bridge message thread with mainThread off: it cuts the received text
// into lines, gates them by kind ("*" modified, "+" inserted) and by the
// object-type boxes, parses them and upserts the mirror rows through a
// connection of its own; everything else the decoders do (data model,
// session tables, output, counters, lists, windows, the debug log) runs in a
// hand-over: the closure goes to the user-interface thread and the thread
// waits until it has run. Work whose outcome a decoder no longer needs
// (ctx.post) is gathered and handed over with the next hand-over, or once a
// batch is full, so a bulk refresh costs a few hand-overs a pass rather than
// one or two a record; the user-interface thread runs a batch in slices and
// goes back to its event loop between them. With mainThread on, each pass
// hands the whole decoding (TKestraModuleState::MainThreadPass) over instead.
//
// Stopping sets a flag and keeps running the hand-overs the thread queues
// while waiting for it, so a pending one neither deadlocks nor is lost; the
// line in progress is finished, the rest stays in tmpstream for the next pass.

#include "bridge/MirrorDatabase.h"
#include "model/DisplayChanges.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class TKestraModuleState;
class TBridgeDecoderContext;

using TUiRunner = std::function<void(const std::function<void()>&)>;
using TUiBatch = std::vector<std::function<void()>>;
// Runs a batch in order where the model lives and returns once all of it has
// run; raises again the first failure of its closures.
using TUiBatchRunner = std::function<void(TUiBatch&)>;

// One threaded pass, on whichever thread calls Run(): `ui` runs the hand-overs
// (a blocking hand-over on the thread, at once elsewhere); `mirror` is where
// the rows go; `stopping` ends the pass between lines. With `batch` set, the
// work decoders post waits in the pass's batch and goes over with the next
// hand-over (or when the batch is full); without it, it runs at once.
class TThreadedBridgePass {
public:
    TThreadedBridgePass(TKestraModuleState& module, TKestraMirrorDatabase& mirror, TUiRunner ui,
                        std::function<bool()> stopping = {}, TUiBatchRunner batch = {});
    void Run();

    // How long one pass may decode before it commits and leaves the rest.
    int BudgetMs = 50;
    // A batch goes over once it holds this many closures or its first one
    // waited this long, so the windows follow a bulk refresh.
    int BatchSize = 256;
    int BatchMs = 10;

private:
    void handleLine(QByteArrayView line, TBridgeDecoderContext& ctx);
    void dataLine(QByteArrayView s, bool inserted, TBridgeDecoderContext& ctx);
    void ui(const std::function<void()>& fn);
    void post(std::function<void()> fn);
    void flush();
    // Inside a hand-over (on the user-interface thread) work runs at once.
    bool onPassThread() const { return QThread::currentThread() == m_passThread; }

    TKestraModuleState& m_module;
    TKestraMirrorDatabase& m_mirror;
    TUiRunner m_ui;
    std::function<bool()> m_stopping;
    TUiBatchRunner m_batchRunner;
    TUiBatch m_batch;
    QElapsedTimer m_batchAge;
    QThread* m_passThread = nullptr;
    // The data line being decoded, for the error line of posted work that fails.
    QByteArray m_line;
    qsizetype m_lineTypeFrom = 0, m_lineTypeSize = 0, m_lineJson = 0;
    const QString* m_lineHeading = nullptr; // none: no data line is being decoded
    void setLineContext(const QString& heading, QByteArrayView type, QByteArrayView json);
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
    // Runs the closures in order on the user-interface thread and waits until
    // all have run; that thread takes them in slices of about SliceMs and
    // serves its other events between slices. The first failure is raised
    // again on the thread, after the rest ran. The batch is left empty.
    void HandOverBatch(TUiBatch& batch);
    // Ends the thread; hand-overs keep running meanwhile. Safe when not running.
    void Stop();
    bool Stopping() const { return m_stop.load(); }

    // Longest a hand-over (a slice of a batch) held the user-interface thread,
    // in microseconds, and how many there were (bench).
    std::atomic<qint64> LongestHandOverUs {0};
    std::atomic<qint64> HandOvers {0};
    // Passes the thread finished (tests wait for one to start and end).
    std::atomic<qint64> Passes {0};
    // How long the user-interface thread runs a batch before it serves its other events.
    int SliceMs = 8;

Q_SIGNALS:
    // A hand-over waits (emitted on the thread, received queued on the user-interface thread).
    void handOverWaiting();

protected:
    void run() override;

private:
    // Runs the hand-over waiting, if any, or its next slice (user-interface thread).
    void runPending();

    TKestraModuleState& m_module;
    QString m_mirrorFile;
    QObject m_receiver; // lives on the user-interface thread; queued calls reach it
    std::atomic<bool> m_stop {false};
    // Standard locks here: a QWaitCondition waits inside Qt, where the thread
    // sanitizer cannot see the lock being let go.
    std::mutex m_lock;
    std::condition_variable m_done;
    // The batch waiting, how far it has run, its first failure.
    TUiBatch* m_pending = nullptr;
    size_t m_next = 0;
    std::exception_ptr m_failure;
    bool m_finished = false;
    bool m_taken = false;
};
