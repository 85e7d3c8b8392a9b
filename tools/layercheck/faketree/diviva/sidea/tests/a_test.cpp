// A test includes a neighbour standing apart that no exception names: refused.
#include "diviva/sideb/b.h"
