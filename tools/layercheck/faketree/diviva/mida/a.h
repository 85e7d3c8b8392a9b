#pragma once
#include "diviva/midb/b.h"
