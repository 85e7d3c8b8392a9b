#pragma once
#include "diviva/mida/a.h"
