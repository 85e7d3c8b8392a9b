#include "diviva/low/low.h"

void Low::Own() {}
