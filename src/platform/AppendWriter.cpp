/*
 * Passes blocks and sync requests from callers to one writer thread through a job queue guarded by
 * m_lock. Callers add at the back; run() takes from the front, does the disk work with the lock
 * released and keeps the first error for wait(). m_wake tells the thread of work or of the end,
 * m_done tells wait() that the queue has drained. The thread starts with the first job, so an
 * unused writer has none.
 */
#include "platform/AppendWriter.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

namespace lv {

AppendWriter::~AppendWriter()
{
    {
        // Set under the lock so that the thread cannot miss it between its check and its sleep.
        // run() returns only once the queue is empty too, so queued jobs are still carried out.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void AppendWriter::append(int fd, QByteArrayView bytes)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the last job may grow: joining an earlier one would move bytes ahead of a sync or
        // another file's block.
        if (!m_jobs.empty() && !m_jobs.back().sync && m_jobs.back().fd == fd) {
            m_jobs.back().bytes += bytes;
        } else {
            QByteArray buffer = std::move(m_spare);
            buffer.resize(0);
            buffer += bytes;
            m_jobs.push_back({fd, std::move(buffer), false});
        }
        wake = startOrWake();
    }
    if (wake)
        m_wake.notify_one();
}

void AppendWriter::sync(int fd)
{
    queue({fd, {}, true});
}

bool AppendWriter::startOrWake()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    // A thread still writing takes the block without being woken: a wake
    // is a system call, for each of a race's laps.
    return m_idle;
}

void AppendWriter::queue(Job job)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push_back(std::move(job));
        wake = startOrWake();
    }
    if (wake)
        m_wake.notify_one();
}

bool AppendWriter::wait(QString* error)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Cuts short a pause between two rounds, for which startOrWake() asks no wake.
    if (!m_jobs.empty())
        m_wake.notify_one();
    // An empty queue is not enough: run() takes a job off before writing it, and m_busy covers
    // that time.
    m_done.wait(guard, [this] { return m_jobs.empty() && !m_busy; });
    const bool ok = m_error.isEmpty();
    if (error)
        *error = m_error;
    m_error.clear();
    return ok;
}

bool AppendWriter::failed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_error.isEmpty();
}

void AppendWriter::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    int quiet = 0;
    for (;;) {
        if (m_jobs.empty() && !m_stop) {
            // While blocks keep coming (a race's laps), the thread looks for
            // them every few milliseconds instead of being woken for each;
            // after a quiet while it sleeps until woken.
            if (quiet < kQuietRounds) {
                // 50 rounds of 10 ms: after about half a second without a job the thread sleeps.
                ++quiet;
                m_wake.wait_for(guard, std::chrono::milliseconds(kRoundMs));
            } else {
                m_idle = true;
                m_wake.wait(guard, [this] { return m_stop || !m_jobs.empty(); });
                m_idle = false;
            }
            continue;
        }
        if (m_jobs.empty())
            return;
        quiet = 0;
        // The blocks waiting for one file go out in one write (whole blocks each).
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        while (!job.sync && !m_jobs.empty() && !m_jobs.front().sync && m_jobs.front().fd == job.fd) {
            job.bytes += m_jobs.front().bytes;
            m_jobs.pop_front();
        }
        m_busy = true;
        guard.unlock();
        QString error;
        if (job.sync) {
            if (::fdatasync(job.fd) != 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            const char* at = job.bytes.constData();
            qsizetype left = job.bytes.size();
            while (left > 0) {
                const ssize_t n = ::write(job.fd, at, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                // A short write goes on from where it ended; a return of 0 counts as a full disk,
                // which ends the loop.
                if (n <= 0) {
                    error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
                    break;
                }
                at += n;
                left -= n;
            }
        }
        guard.lock();
        if (!job.sync) {
            job.bytes.resize(0); // keeps its room
            m_spare = std::move(job.bytes);
        }
        if (!error.isEmpty() && m_error.isEmpty())
            m_error = error;
        m_busy = false;
        if (m_jobs.empty())
            m_done.notify_all();
    }
}

} // namespace lv
