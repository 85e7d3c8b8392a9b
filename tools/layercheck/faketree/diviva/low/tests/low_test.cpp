#include "diviva/high/high.h"
