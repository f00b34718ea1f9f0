#pragma once

// Appends to open files on a thread of its own, in the order the blocks were
// handed over, so that a caller on the interface thread never waits for the
// disk. Blocks are written whole (those waiting for one file in one write),
// so a reader of the file meets whole blocks (lines) only; a block is in its
// file some milliseconds after it was handed over. The caller opens each file for appending
// and keeps it open until wait() has returned after its last block.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lv {

class AppendWriter {
public:
    AppendWriter() = default;
    // Writes what waits, then ends the thread.
    ~AppendWriter();
    AppendWriter(const AppendWriter&) = delete;
    AppendWriter& operator=(const AppendWriter&) = delete;

    // Queues a copy of bytes for the end of the file open at fd. Blocks for
    // one file that wait together share one buffer, and a buffer written is
    // kept for the next blocks: a block a lap costs no buffer of its own.
    void append(int fd, QByteArrayView bytes);
    // Queues a data sync (fdatasync) of the file open at fd, after the blocks
    // queued before it.
    void sync(int fd);
    // Returns once every queued block is written (and every queued sync
    // done); false, with the first error's text, when one failed since the
    // last wait.
    bool wait(QString* error = nullptr);
    // Whether a write or sync failed since the last wait (it may have
    // failed before the blocks still waiting were written).
    bool failed() const;

private:
    struct Job {
        int fd;
        QByteArray bytes;
        bool sync;
    };
    void queue(Job job);
    // Under the lock: starts the thread once; whether it sleeps and must be woken.
    bool startOrWake();
    void run();

    // How often the thread looks for blocks while they keep coming, and for
    // how many rounds without one it goes on looking before it sleeps.
    static constexpr int kRoundMs = 10;
    static constexpr int kQuietRounds = 50;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_jobs;
    QByteArray m_spare; // a written buffer, emptied, for the next block
    bool m_busy = false;
    bool m_idle = false;  // the thread waits for a block
    bool m_stop = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace lv
