// The memory the process may use, which bounds the work a file may ask for.
#pragma once

namespace diviva
{

/// The memory the process may use: physical memory, within its address-space limit.
/// Bounds on work a file asks for take a share of it.
long long DezUsableMemory();

} // namespace diviva
