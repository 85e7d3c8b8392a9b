/*
 * Multiplies physical pages by page size and lowers the result to the soft address-space limit
 * when one is set.
 */
#include "diviva/objects/dezusablememory.h"

#include <algorithm>
#include <climits>
#include <sys/resource.h>
#include <unistd.h>

namespace diviva
{

long long DezUsableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // An unknown page count or size means no physical bound.
    long long usable = pages > 0 && pageSize > 0 ? static_cast<long long>(pages) * pageSize : LLONG_MAX;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = std::min<long long>(usable, static_cast<long long>(std::min<rlim_t>(limit.rlim_cur, LLONG_MAX)));
    return usable;
}

} // namespace diviva
