/*
 * Declares a function called from both diviva/base and diviva/base/box, so neither folder is its
 * only user.
 */
#pragma once
int BaseShared();
