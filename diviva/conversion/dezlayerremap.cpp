/*
 * Scans an integer array forward for a key.
 */
#include "diviva/conversion/dezlayerremap.h"

namespace diviva
{

int FindIndex(int key, int start, const int* values, int count)
{
    // A count of 0 also returns here, before values is read.
    if (start < 0 || start >= count)
        return -1;
    for (int p = start; p < count; ++p)
        if (values[p] == key)
            return p;
    return -1;
}

} // namespace diviva
