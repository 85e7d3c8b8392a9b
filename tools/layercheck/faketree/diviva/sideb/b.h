/*
 * Declares SideB, which b.cpp defines as a plain call to SideA.
 */
#pragma once
int SideB();
