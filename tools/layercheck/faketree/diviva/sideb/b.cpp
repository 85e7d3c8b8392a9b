// Neighbours standing apart: this include is refused.
#include "diviva/sidea/a.h"

int SideB() { return SideA(); }
