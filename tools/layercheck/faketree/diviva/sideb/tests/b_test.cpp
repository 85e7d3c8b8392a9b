// A test may include a neighbour standing apart that an exception names.
#include "diviva/sidea/a.h"
