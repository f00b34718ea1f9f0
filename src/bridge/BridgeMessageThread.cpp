/*
 * Decodes the bridge's incoming lines on a thread of their own and carries the work that must run
 * on the receiver's thread over to it. A pass moves received bytes from instream to tmpstream,
 * cuts them into lines and routes each one to a control handler or to its type's decoder. Decoders
 * hand work over either at once, waiting for it, or posted into a batch that keeps its order. The
 * thread sleeps while runPending works through a batch in short slices, which is why closures may
 * refer to the waiting caller's locals.
 */
#include "bridge/BridgeMessageThread.h"

#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeHost.h"
#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "util/TextUtils.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <exception>
#include <utility>

namespace {

constexpr QByteArrayView kCrLf("\r\n");

bool holdsCrLf(const QByteArray& text, qsizetype from = 0)
{
    return text.indexOf(kCrLf, from) >= 0;
}

// Takes the lock without ever waiting on it: a busy lock is tried again after a yield.
void takeLock(QMutex& lock)
{
    while (!lock.tryLock())
        QThread::yieldCurrentThread();
}

QByteArray errorLine(const QString& heading, QByteArrayView type, QByteArrayView json)
{
    return BridgeErrorLine("--- ERROR ProcessKestraMessage ", heading, type, json);
}

} // namespace

// ---- one threaded pass --------------------------------------------------------------------

TThreadedBridgePass::TThreadedBridgePass(TKestraModuleState& module, TKestraMirrorDatabase& mirror, TUiRunner ui,
                                         std::function<bool()> stopping, TUiBatchRunner batch)
    : m_module(module), m_mirror(mirror), m_ui(std::move(ui)), m_stopping(std::move(stopping)), m_batchRunner(std::move(batch))
{
}

// Runs fn on the receiver's side and returns when it is done. Work already posted must run before
// it, so with a batch waiting fn becomes its last entry.
void TThreadedBridgePass::ui(const std::function<void()>& fn)
{
    if (m_batch.empty() || !onPassThread()) {
        m_ui(fn);
        return;
    }
    // What waits goes over first, in the same hand-over.
    m_batch.emplace_back([&fn] { fn(); });
    // Posted entries catch their own failures, so an exception leaving here is fn's and reaches
    // the caller as from a direct call.
    flush();
}

// Queues work without waiting for it, so fn must own what it uses: the decoder's locals are gone
// when it runs. Without a batch runner, or when called from another thread, it runs on the spot.
void TThreadedBridgePass::post(std::function<void()> fn)
{
    if (!m_batchRunner || !onPassThread()) {
        fn();
        return;
    }
    // The age is that of the oldest entry. It is only looked at when something is posted; a batch
    // that stays small goes over at the end of the pass at the latest.
    if (m_batch.empty())
        m_batchAge.start();
    // What escapes posted work is said as the decoder's own failure would have been.
    m_batch.emplace_back([this, fn = std::move(fn), line = m_line, typeFrom = m_lineTypeFrom, typeSize = m_lineTypeSize,
                          jsonFrom = m_lineJson, heading = m_lineHeading] {
        // The heading is a pointer into Run's context. It is still valid here because Run empties
        // the batch before it returns.
        try {
            fn();
        } catch (...) {
            if (heading)
                m_module.DebugLogBytes(errorLine(*heading, QByteArrayView(line).sliced(typeFrom, typeSize),
                                                 QByteArrayView(line).sliced(jsonFrom)));
        }
    });
    if (int(m_batch.size()) >= BatchSize || m_batchAge.elapsed() >= BatchMs)
        flush();
}

void TThreadedBridgePass::flush()
{
    if (m_batch.empty())
        return;
    // Taken out first: work inside the hand-over that posts or hands over runs at once.
    TUiBatch batch;
    batch.swap(m_batch);
    m_batchRunner(batch);
}

// One pass: decodes complete lines until none is left, a stop is asked for or the time budget is
// spent. The read position is kept in the module, so the next pass goes on with the following
// line.
void TThreadedBridgePass::Run()
{
    TDisplayChanges changes;
    TBridgeDecoderContext ctx(m_module, changes);
    ctx.UiRunner = [this](const std::function<void()>& fn) { ui(fn); };
    ctx.Poster = [this](std::function<void()> fn) { post(std::move(fn)); };
    ctx.MirrorDb = &m_mirror;
    ctx.ModifiedHeading = QStringLiteral("1-");
    ctx.OtherHeading = QStringLiteral("1-");
    ctx.InsertedHeading = QStringLiteral("3-");
    ctx.Threaded = true;
    // Lets ui() and post() tell a decoder's call from one made by work that already runs on the
    // receiver's side.
    m_passThread = QThread::currentThread();
    // Null, unlike empty, means that no name was handed over yet in this pass, so the first one
    // always is.
    m_lastName = QString();
    m_listsChanged = false;

    QByteArray& tmp = m_module.tmpstream;
    qsizetype pos = std::min(m_module.tmpstreamPos, tmp.size());
    QElapsedTimer clock;
    clock.start();
    bool leave = false;
    int lines = 0;
    int64_t handled = 0; // bytes of the lines this pass decoded
    while (!leave) {
        takeLock(m_module.streamcriticalsection);
        // The lock covers only this move; decoding runs without it, so whoever fills instream is
        // not held up by a slow line.
        if (holdsCrLf(m_module.instream)) {
            tmp.append(m_module.instream);
            m_module.instream.clear();
        }
        m_module.streamcriticalsection.unlock();
        if (!holdsCrLf(tmp, pos))
            break;
        while (pos < tmp.size() && holdsCrLf(tmp, pos)) {
            QByteArrayView rest = QByteArrayView(tmp).sliced(pos);
            QByteArrayView line;
            try {
                line = NextCsvFieldAnsi(kCrLf, rest);
            } catch (...) {
                ui([&] { m_module.DebugLog(QStringLiteral("--- ERROR ProcessKestraMessage getPacket")); });
            }
            m_line = line.toByteArray(); // tmpstream may change below
            m_lineHeading = nullptr;
            // NextCsvFieldAnsi shortens rest from the front, so the new position follows from what
            // is left. With 100 bytes in tmp, a line starting at 25 and 60 bytes left, pos becomes
            // 40 and 15 bytes count as handled, CR LF included.
            const qsizetype from = pos;
            pos = rest.isEmpty() ? tmp.size() : tmp.size() - rest.size();
            handled += pos - from;
            handleLine(m_line, ctx);
            // A stop or the budget ends the pass between lines; the rest waits in order.
            if ((m_stopping && m_stopping()) || ((++lines & 63) == 0 && clock.elapsed() >= BudgetMs)) {
                // The stop is asked for after each line, but the clock only after every 64th, so a
                // pass can overrun its budget by some lines.
                leave = true;
                break;
            }
        }
    }
    m_line = QByteArray();
    m_lineHeading = nullptr;
    // Used bytes are cut off only once they exceed half the buffer, to avoid shifting the rest
    // after each pass. Of 1000 bytes, 400 used ones stay; 600 used ones go and pos returns to 0.
    if (pos >= tmp.size()) {
        tmp.clear();
        pos = 0;
    } else if (pos > tmp.size() / 2) {
        tmp.remove(0, pos);
        pos = 0;
    }
    m_module.tmpstreamPos = pos;
    // The pass's mirror writes are committed once, before the change notice below goes out.
    m_mirror.Commit();
    // The pass's one change notice and the lists once, in the hand-over of the
    // work still waiting, whose changes it tells.
    if (!m_batch.empty() || changes.any() || m_listsChanged) {
        // Both conditions are tested again inside, because a waiting batch alone is reason enough
        // for this hand-over; the closure then only serves to flush it.
        ui([&] {
            if (changes.any() && BridgeHost.NoteChanges)
                BridgeHost.NoteChanges(changes);
            if (m_listsChanged)
                m_module.NotifyDataSetsChanged();
        });
    }
    m_module.decodedbytes.fetch_add(handled);
}

// Remembers which line is being decoded, for the error text of work it posts. Both views must
// point into m_line, or be empty.
void TThreadedBridgePass::setLineContext(const QString& heading, QByteArrayView type, QByteArrayView json)
{
    // Both lie in m_line: kept as offsets, the posted work shares its bytes.
    const char* base = m_line.constData();
    // An empty view may have no data pointer to subtract from, so it is placed at the end of the
    // line, where slicing yields an empty part again.
    auto offset = [&](QByteArrayView part) {
        return part.isEmpty() ? m_line.size() : qsizetype(part.data() - base);
    };
    m_lineHeading = &heading;
    m_lineTypeFrom = offset(type);
    m_lineTypeSize = type.size();
    m_lineJson = offset(json);
}

// Routes one line: comments first, then inserted lines by their "+", then whatever follows the
// first "*". ProcessModified gates the control lines as well as the modified objects.
void TThreadedBridgePass::handleLine(QByteArrayView line, TBridgeDecoderContext& ctx)
{
    if (line.contains("#Comment")) {
        ui([&] { m_module.ProgressComment(line); });
        return;
    }
    // An inserted line is known by its first character, before any "*" its JSON may hold.
    if (line.startsWith('+')) {
        if (m_module.ProcessInsert.load())
            dataLine(line, true, ctx);
        return;
    }
    if (!m_module.ProcessModified.load())
        return;
    const qsizetype star = line.indexOf('*');
    if (star < 0)
        return;
    QByteArrayView s = line.sliced(star);
    // A control line that does not parse is said, and the pass goes on.
    auto control = [&](const char* name, QByteArrayView rest, const std::function<void()>& work) {
        // The rest given here is a copy made before the work cuts fields off its own, so an error
        // shows everything after the "=".
        try {
            work();
        } catch (...) {
            const QByteArray text = errorLine(ctx.ModifiedHeading, name, rest);
            ui([&] { m_module.DebugLogBytes(text); });
        }
    };
    if (s.startsWith("*DATASETS=")) {
        QByteArrayView rest = s.sliced(10);
        control("DATASETS", rest, [&] {
            // Four dotted fields and the remainder up to the colon are skipped: "a.b.c.d.e:LIST"
            // leaves "LIST". Nothing after the colon leaves the present list alone.
            for (int i = 0; i < 4; ++i)
                NextCsvFieldAnsi(QByteArrayView("."), rest);
            NextCsvFieldAnsi(QByteArrayView(":"), rest);
            if (rest.isEmpty())
                return;
            const QStringList list = TKestraModuleState::DataSetListFrom(rest);
            ui([&] { m_module.DataSetList = list; });
            m_listsChanged = true;
        });
        return;
    }
    if (s.startsWith("*OBJECTTYPES=")) {
        QByteArrayView rest = s.sliced(13);
        control("OBJECTTYPES", rest, [&] {
            NextCsvFieldAnsi(QByteArrayView("."), rest);
            const QString type = QString::fromUtf8(NextCsvFieldAnsi(QByteArrayView("."), rest));
            ui([&] { m_module.RegisterObjectType(type); });
        });
        return;
    }
    // Recognised only to be ignored; otherwise it would go on to dataLine as an object line.
    if (s.startsWith("*TIMINGSETS="))
        return;
    if (s.startsWith("*SERIES=")) {
        QByteArrayView rest = s.sliced(8);
        control("SERIES", rest, [&] {
            for (int i = 0; i < 4; ++i)
                NextCsvFieldAnsi(QByteArrayView("."), rest);
            NextCsvFieldAnsi(QByteArrayView(":"), rest);
            if (rest.isEmpty())
                return;
            // No box gates the series.
            if (const TBridgeDispatchRow* row = FindBridgeDispatchRow("Series"); row && row->Decoder) {
                // The error text spells the type as the line does, in capitals, while the row is
                // found as "Series" because the table is case-sensitive.
                setLineContext(ctx.ModifiedHeading, s.sliced(1, 6), rest);
                row->Decoder(ctx, rest);
            }
        });
        return;
    }
    dataLine(s, false, ctx);
}

// Decodes an object line. "*a.b.Lap:{...}" loses its first character and two dotted fields, giving
// the type "Lap" and the rest "{...}". A failure is logged and costs only this line.
void TThreadedBridgePass::dataLine(QByteArrayView s, bool inserted, TBridgeDecoderContext& ctx)
{
    const QString& heading = inserted ? ctx.InsertedHeading : ctx.ModifiedHeading;
    QByteArrayView type;
    QByteArrayView rest = s.sliced(1);
    try {
        NextCsvFieldAnsi(QByteArrayView("."), rest);
        NextCsvFieldAnsi(QByteArrayView("."), rest);
        type = NextCsvFieldAnsi(QByteArrayView(":"), rest);
    } catch (...) {
        const QByteArray text = errorLine(heading, type, rest);
        ui([&] { m_module.DebugLogBytes(text); });
        return;
    }
    if (!inserted) {
        // Handed over only when it changes: a bulk transfer is one type line after line.
        const QString name = QString::fromUtf8(type);
        if (m_lastName.isNull() || name != m_lastName) {
            ui([&] { m_module.LastCollectionName = name; });
            // A null name is stored as an empty one, since null stands for nothing handed over
            // yet.
            m_lastName = name.isNull() ? QStringLiteral("") : name;
        }
    }
    // Tested after the name is handed over, so a line without an object still updates
    // LastCollectionName.
    if (rest.isEmpty() || !rest.contains('{') || !rest.contains('}'))
        return;
    const TBridgeDispatchRow* row = FindBridgeDispatchRow(type);
    if (!row || !row->Decoder)
        return;
    if (!m_module.Switches.AdmitsThreaded(*row->Type, inserted))
        return;
    // Must come before the decoder runs: post() copies this context into each piece of work.
    setLineContext(heading, type, rest);
    try {
        row->Decoder(ctx, rest);
    } catch (...) {
        const QByteArray text = errorLine(heading, type, rest);
        ui([&] { m_module.DebugLogBytes(text); });
    }
}

// ---- the thread ---------------------------------------------------------------------------

TBridgeMessageThread::TBridgeMessageThread(TKestraModuleState& module) : m_module(module)
{
    setObjectName(QStringLiteral("KestraBridgeMessageThread"));
    // Connected once here: the thread only emits, and Qt queues the call.
    connect(this, &TBridgeMessageThread::handOverWaiting, &m_receiver, [this] { runPending(); }, Qt::QueuedConnection);
}

TBridgeMessageThread::~TBridgeMessageThread()
{
    // run() uses this object's members to its end, so the thread has to finish before they are
    // destroyed.
    Stop();
}

// Does nothing while the thread runs, so another mirror file takes effect only after a Stop.
void TBridgeMessageThread::Start(const QString& mirrorFile)
{
    if (isRunning())
        return;
    m_mirrorFile = mirrorFile;
    m_stop = false;
    start();
}

void TBridgeMessageThread::HandOver(const std::function<void()>& fn)
{
    if (QThread::currentThread() == m_receiver.thread()) {
        fn();
        return;
    }
    TUiBatch one;
    one.emplace_back([&fn] { fn(); });
    HandOverBatch(one);
}

// Runs all entries in order, even after one has failed, and throws the first failure once they are
// through. The batch is empty on return.
void TBridgeMessageThread::HandOverBatch(TUiBatch& batch)
{
    std::exception_ptr failure;
    if (QThread::currentThread() == m_receiver.thread()) {
        for (const std::function<void()>& fn : batch) {
            try {
                fn();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    } else if (!batch.empty()) {
        // m_pending points at the caller's own batch. That is sound because the wait below does
        // not end before runPending has set m_finished.
        std::unique_lock lock(m_lock);
        m_pending = &batch;
        m_next = 0;
        m_failure = nullptr;
        m_finished = false;
        m_taken = false;
        // Emitting under the lock is harmless: the call is queued, and runPending gets the lock
        // when the wait releases it.
        Q_EMIT handOverWaiting();
        m_done.wait(lock, [this] { return m_finished; });
        m_pending = nullptr;
        failure = std::exchange(m_failure, nullptr);
    }
    batch.clear();
    // What failed there fails here, as it would have in the main-thread mode.
    if (failure)
        std::rethrow_exception(failure);
}

// Works off the waiting batch for about SliceMs, at least one entry per call, and remembers where
// it stopped. With 200 entries and a slice that ends after 120, m_next is 120 and the next call
// starts there.
void TBridgeMessageThread::runPending()
{
    TUiBatch* batch = nullptr;
    size_t next = 0;
    {
        std::lock_guard lock(m_lock);
        // Taken once: a hand-over that runs an event loop meets its own queued call.
        if (!m_pending || m_finished || m_taken)
            return;
        m_taken = true;
        batch = m_pending;
        next = m_next;
    }
    QElapsedTimer held;
    held.start();
    std::exception_ptr failure;
    while (next < batch->size()) {
        try {
            (*batch)[next]();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // Advanced after a failure too, so a failed entry is not run again in the next slice.
        ++next;
        if (held.elapsed() >= SliceMs)
            break;
    }
    const qint64 us = held.nsecsElapsed() / 1000;
    if (us > LongestHandOverUs.load(std::memory_order_relaxed))
        LongestHandOverUs.store(us, std::memory_order_relaxed);
    HandOvers.fetch_add(1, std::memory_order_relaxed);
    // Worked out before m_finished is set: from then on the waiting thread may clear the batch, so
    // it must not be touched again.
    const bool done = next >= batch->size();
    {
        std::lock_guard lock(m_lock);
        m_next = next;
        if (failure && !m_failure)
            m_failure = failure;
        if (done)
            m_finished = true;
        else
            m_taken = false;
    }
    if (done)
        m_done.notify_all();
    else
        // The rest after the events that waited meanwhile (the display tick among them).
        Q_EMIT handOverWaiting();
}

// Asks the thread to end and waits for it in steps of 2 ms, running its hand-overs in between.
// They then run on the calling thread, so this belongs on the receiver's thread.
void TBridgeMessageThread::Stop()
{
    m_stop = true;
    // A thread cannot wait for its own end; called from there, this only sets the flag.
    if (QThread::currentThread() == this)
        return;
    // A plain wait would deadlock on a hand-over the thread waits for.
    while (!wait(QDeadlineTimer(2)))
        runPending();
}

void TBridgeMessageThread::run()
{
    auto handOver = [this](const std::function<void()>& fn) { HandOver(fn); };
    auto handOverBatch = [this](TUiBatch& batch) { HandOverBatch(batch); };
    // The thread's own connection to the module's mirror file (in memory when it has none).
    TKestraMirrorDatabase mirror;
    QString why;
    // A mirror that does not open is logged, and the thread goes on to its passes.
    if (!mirror.OpenKestraDatabase(m_mirrorFile, &why))
        HandOver([&] { m_module.DebugLog(QStringLiteral("--- ERROR OpenKestraDatabase ") + m_mirrorFile + QStringLiteral(": ") + why); });
    TThreadedBridgePass pass(m_module, mirror, handOver, [this] { return m_stop.load(); }, handOverBatch);
    while (!m_stop.load()) {
        // Read before each pass, so a change of mode takes effect between passes. In main-thread
        // mode the whole pass runs on the receiver's side while this thread waits.
        if (m_module.mainThread.load())
            HandOver([this] { m_module.MainThreadPass(); });
        else
            pass.Run();
        // With the bridge switched off, newly received bytes are thrown away instead of piling up.
        if (!m_module.Switches.ProcessKestra.load()) {
            takeLock(m_module.streamcriticalsection);
            m_module.instream.clear();
            m_module.streamcriticalsection.unlock();
        }
        Passes.fetch_add(1);
        if (!m_stop.load())
            QThread::msleep(5);
    }
    mirror.Close();
}
