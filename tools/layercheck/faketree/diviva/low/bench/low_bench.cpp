#include "diviva/low/low.h"
#include "diviva/high/high.h"
