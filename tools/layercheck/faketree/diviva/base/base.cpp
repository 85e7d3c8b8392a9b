// Another source of the lower folder uses shared.h: it stays.
#include "diviva/base/shared.h"

int BaseTwice() { return 2 * BaseShared(); }
