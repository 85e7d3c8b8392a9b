/*
 * Declares SideA, whose result SideB in diviva/sideb returns unchanged.
 */
#pragma once
int SideA();
