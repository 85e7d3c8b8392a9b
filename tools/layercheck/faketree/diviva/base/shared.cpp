/*
 * Supplies the constant 1 that BaseTwice doubles and Box adds to 3.
 */
#include "diviva/base/shared.h"

int BaseShared() { return 1; }
