/*
 * Supplies the 3 in Box's sum; layercheck's NamedAsHeader keeps this include from counting as a
 * use of boxpiece.h.
 */
#include "diviva/base/boxpiece.h"

int BoxPiece() { return 3; }
