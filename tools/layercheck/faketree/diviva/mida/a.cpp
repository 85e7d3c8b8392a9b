#include "diviva/mida/a.h"
#include "diviva/midb/b.h"
