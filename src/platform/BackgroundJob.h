#pragma once
// Long work (packing hundreds of megabytes, an upload) run on a thread of its
// own while the interface thread goes on with its event loop: the work
// reports how far it is and is asked, through the same call, whether to go
// on. The caller polls finished() and progress(); stop() asks the work to end.

#include <atomic>
#include <functional>
#include <thread>

namespace lv {

class BackgroundJob
{
public:
    // progress(fraction from 0 to 1) returns false once the job is to stop;
    // the work then ends as soon as it can and leaves nothing half done.
    using Progress = std::function<bool(double)>;
    using Work = std::function<bool(const Progress& progress)>;

    explicit BackgroundJob(Work work); // starts it
    ~BackgroundJob();                  // stops it and waits for it
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    void stop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    double progress() const { return m_progress.load(std::memory_order_relaxed); }
    // What the work answered; false before it finished.
    bool result() const { return finished() && m_result; }
    void wait();

private:
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_finished {false};
    std::atomic<double> m_progress {0.0};
    bool m_result = false; // written by the thread before m_finished
    std::thread m_thread;
};

} // namespace lv
