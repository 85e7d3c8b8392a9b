#include "diviva/high/high.h"
#include "diviva/low/lowimpl.h"
#include "diviva/gone/gone.h"
