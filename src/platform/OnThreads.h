#pragma once
// Spreading one loop over several threads: the work runs on the calling
// thread and on threads - 1 others, each told its number, and the call
// returns once every one of them has finished.

#include <thread>
#include <vector>

namespace lv {

// Calls work(w) for w in [0, threads): w = 0 on this thread, the others on
// threads of their own started for the call. Fewer than one thread counts as one.
template <class Work>
void OnThreads(int threads, const Work& work)
{
    std::vector<std::thread> helpers;
    for (int w = 1; w < threads; ++w)
        helpers.emplace_back([&work, w] { work(w); });
    work(0);
    for (std::thread& t : helpers)
        t.join();
}

} // namespace lv
