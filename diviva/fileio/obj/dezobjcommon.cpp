/*
 * Tells regular files from others with stat, which follows symbolic links.
 */
#include "diviva/fileio/obj/dezobjcommon.h"

#include <sys/stat.h>

namespace diviva
{

bool DezObjIsRegularFile(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace diviva
