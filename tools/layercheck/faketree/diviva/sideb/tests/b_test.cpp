// A test may include a neighbour standing apart.
#include "diviva/sidea/a.h"
