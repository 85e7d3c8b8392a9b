#pragma once
#include "diviva/low/low.h"
#include "diviva/mida/a.h"
