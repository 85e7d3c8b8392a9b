/*
 * Reserves a unique temporary name for a cache writer, then publishes the finished file or deletes
 * it.
 */
#include "components/aw/awCache/awcachefiles.h"
#include "diviva/objects/dezfileutils.h"

#include <cstdio>
#include <unistd.h>

std::string awCacheTemporaryBeside(const std::string& target)
{
    std::string temporary;
    const int fd = diviva::CreateFileBeside(target, temporary);
    // Only the name is handed back, so the descriptor must be closed here or it would leak.
    if (fd >= 0)
        ::close(fd);
    return temporary;
}

bool awCacheFinishTemporary(const std::string& temporary, const std::string& target, bool ok)
{
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}
