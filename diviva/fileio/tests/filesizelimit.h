// Work run under a small file-size limit, for the tests of writes that fail.
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace diviva::testing
{

/// Runs `work` with the process's file-size limit lowered to `bytes` (a write beyond
/// it fails instead of raising SIGXFSZ), then puts the limit back; false when the
/// limit cannot be set (`work` is not run then).
inline bool WithFileSizeLimit(rlim_t bytes, const std::function<void()>& work)
{
    struct rlimit old;
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    struct rlimit small = old;
    small.rlim_cur = bytes;
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
    {
        std::signal(SIGXFSZ, SIG_DFL);
        return false;
    }
    work();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    return true;
}

} // namespace diviva::testing
