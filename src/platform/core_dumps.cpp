/*
 * Each step is tried even after an earlier one failed, and one failure makes the result false.
 * Systems other than Linux get false at once.
 */
#include "platform/core_dumps.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

bool disableCoreDumps(CoreDumpScope scope)
{
#ifdef __linux__
    const rlimit none { 0, 0 };
    bool done = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const int filter = ::open("/proc/self/coredump_filter", O_WRONLY | O_CLOEXEC);
    // `done` stands last, so that a failed setrlimit() does not skip the write.
    done = filter >= 0 && ::write(filter, "0", 1) == 1 && done;
    if (filter >= 0)
        ::close(filter);
    if (scope == CoreDumpScope::WholeProcess)
        done = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && done;
    return done;
#else
    (void)scope;
    return false;
#endif
}
