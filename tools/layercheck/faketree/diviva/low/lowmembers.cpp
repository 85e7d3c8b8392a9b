/*
 * Defines its functions in the folder of low.h, so layercheck needs no comment there naming this
 * file.
 */
#include "diviva/low/low.h"

void Low::Own() {}

int LowOwnFunction() { return 1; }
