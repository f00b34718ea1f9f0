#include "platform/BackgroundThread.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lv {

void YieldToOtherThreads()
{
#ifdef __linux__
    // On Linux the nice value belongs to the thread named by its id.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
#endif
}

} // namespace lv
