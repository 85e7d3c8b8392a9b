/*
 * Adds the 3 from BoxPiece to the 1 from BaseShared, so Box returns 4.
 */
#include "diviva/base/boxpiece.h"
#include "diviva/base/shared.h"

int Box() { return BoxPiece() + BaseShared(); }
