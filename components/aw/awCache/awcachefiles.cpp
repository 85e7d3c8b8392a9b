#include "components/aw/awCache/awcachefiles.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

std::string awCacheTemporaryBeside(const std::string& target)
{
    if (target.empty())
        return std::string();
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::string();
    struct stat old;
    if (::stat(target.c_str(), &old) == 0)
    {
        ::fchmod(fd, old.st_mode & 07777);
    }
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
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
