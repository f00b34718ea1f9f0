/*
 * Runs the given work on its own thread and publishes its answer through m_finished.
 */
#include "platform/BackgroundJob.h"

namespace lv {

BackgroundJob::BackgroundJob(Work work)
{
    m_thread = std::thread([this, work = std::move(work)] {
        const Progress progress = [this](double fraction) {
            m_progress.store(fraction, std::memory_order_relaxed);
            return !m_stop.load(std::memory_order_relaxed);
        };
        // Stored before the release of m_finished, so whoever sees finished() reads the final
        // value; empty work gives false.
        m_result = work ? work(progress) : false;
        m_finished.store(true, std::memory_order_release);
    });
}

BackgroundJob::~BackgroundJob()
{
    stop();
    wait();
}

void BackgroundJob::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace lv
