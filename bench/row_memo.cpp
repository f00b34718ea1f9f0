// The table memo growing to 4 million keys (about what the session log's
// memo holds after a long race): the longest single insert (wall and
// processor time) and the whole fill, for the memo that moves its rows a step
// at a time and for the plain one that rehashes every row at once (the
// reference). Prints name<TAB>value<TAB>unit.

#include "platform/RowMemo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr uint64_t kKeys = uint64_t(4) << 20;

double clockMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

uint64_t key(uint64_t h, uint64_t k)
{
    return (h ^ k) * 0x9E3779B97F4A7C15ull;
}

template <class Memo>
void run(const char* name)
{
    double longest = 0;
    double longestBusy = 0;
    int busyOver5 = 0;
    {
        Memo memo;
        uint64_t h = 0x243F6A8885A308D3ull;
        for (uint64_t k = 1; k <= kKeys; ++k) {
            h = key(h, k);
            const double t0 = clockMs(CLOCK_MONOTONIC);
            const double c0 = clockMs(CLOCK_THREAD_CPUTIME_ID);
            memo.emplace(h, int64_t(k));
            const double busy = clockMs(CLOCK_THREAD_CPUTIME_ID) - c0;
            longest = std::max(longest, clockMs(CLOCK_MONOTONIC) - t0);
            longestBusy = std::max(longestBusy, busy);
            busyOver5 += busy > 5;
        }
    }
    // The whole fill again, without the clock reads of each insert.
    Memo memo;
    uint64_t h = 0x243F6A8885A308D3ull;
    const double start = clockMs(CLOCK_MONOTONIC);
    for (uint64_t k = 1; k <= kKeys; ++k) {
        h = key(h, k);
        memo.emplace(h, int64_t(k));
    }
    const double total = clockMs(CLOCK_MONOTONIC) - start;
    std::printf("row_memo_%s_longest_insert\t%.3f\tms\n", name, longest);
    std::printf("row_memo_%s_longest_insert_busy\t%.3f\tms\n", name, longestBusy);
    std::printf("row_memo_%s_busy_inserts_over_5ms\t%d\tcount\n", name, busyOver5);
    std::printf("row_memo_%s_fill\t%.1f\tms\n", name, total);
    std::fflush(stdout);
}

} // namespace

int main()
{
    run<lv::PlainRowMemo>("plain");
    run<lv::RowMemo>("stepwise");
    return 0;
}
