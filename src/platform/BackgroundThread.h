#pragma once
// Work that may wait (freeing a replaced session, millions of small blocks)
// runs on a thread that yields to every other thread of the machine: on a
// machine of few processors it then takes no time from the work a user
// waits for, and runs once that is done.

namespace lv {

// Lowers the calling thread to the least priority an unprivileged thread may
// take (nice 19); does nothing where the system has no such thing.
void YieldToOtherThreads();

} // namespace lv
