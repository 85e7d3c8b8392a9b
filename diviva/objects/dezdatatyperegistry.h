// The process-wide registry of named data types.
//
// The first manager registers the 112 built-in data types and fills the global
// handles (DezCharDT ... DezAliasDT); the last one destroys them. Names are found
// without regard to ASCII letter case through a hash index; behind them, a short
// list of legacy names that DEZ files write for the basic types is compared exactly.
#pragma once

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

class DezManager;

/// Number of built-in data types.
constexpr int kDezBuiltInDataTypeCount = 112;

/// Registers the built-in table and fills the global handles (first manager).
void DezDataTypeInit(DezManager* manager);
/// Destroys every data type made through the registry (last manager).
void DezDataTypeRelease();

} // namespace diviva
