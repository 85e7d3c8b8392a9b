#include "diviva/low/lowimpl.h"
