// Utility services of the object system: status codes.
#pragma once

#include "diviva/objects/dezstatus.h"
