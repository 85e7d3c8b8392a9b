/*
 * Defines two functions that low.h declares in another folder; layercheck accepts this because
 * comments in low.h spell out this file's path.
 */
#include "diviva/low/low.h"

void Low::Named() {}

void LowNamedHook() {}
