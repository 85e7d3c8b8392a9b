// Huge pages for large blocks. A buffer of millions of items costs one page fault per
// 4 KB in small pages, and on virtual machines each fault costs far more than clearing
// its page; large blocks are therefore offered to the system for huge pages. The
// library's allocation functions do so for the blocks of the C library's allocator.
#pragma once

#include <cstddef>

namespace diviva
{

/// Blocks of this size and more are offered for huge pages.
constexpr size_t kDezLargeBlock = size_t(4) << 20;

/// Asks the system to back the whole huge pages inside [data, data + bytes) with huge
/// pages when bytes reaches kDezLargeBlock. Only a hint: nothing where the system
/// has no such request, and the block's content never changes.
void DezAdviseLargeBlock(void* data, size_t bytes);

} // namespace diviva
