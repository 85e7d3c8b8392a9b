// Lists, nodes and memory blocks of the FL file library.
#include <cstdlib>
#include <cstring>
#include <new>

#include "components/iff/flib.h"

namespace
{
// A list carries two sentinel nodes, head and tail, and an empty list has head.next pointing at
// the tail. A null head.next therefore marks a zeroed list that FLinitlist has not set up yet.
bool initialised(const _FLlist* list)
{
    return list && list->head.next;
}

// Sentinels fail this test, since head.prev and tail.next stay null, so FLdelnode leaves them in
// place.
bool linked(const _FLnode* node)
{
    return node->next && node->prev;
}

char* copyName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, name, n);
    return copy;
}

// A memory block: its node header, then the caller's bytes.
struct alignas(16) Block
{
    // Must stay the first member: FLclean and FLminfo cast a list's _FLnode pointer straight back
    // to Block.
    _FLnode node;
    size_t size; // exact, where the node value (32-bit) cannot hold it
};
constexpr size_t kReportedOverhead = 32;

Block* blockOf(void* data)
{
    return reinterpret_cast<Block*>(static_cast<char*>(data) - sizeof(Block));
}

const Block* blockOf(const void* data)
{
    return reinterpret_cast<const Block*>(static_cast<const char*>(data) - sizeof(Block));
}

void* dataOf(Block* block)
{
    return reinterpret_cast<char*>(block) + sizeof(Block);
}

void* allocate(size_t size, _FLlist* key, bool zero)
{
    if (size == 0)
        return nullptr;
    // Without this check the sum with the header could wrap round and turn a huge request into a
    // tiny allocation.
    if (size > SIZE_MAX - sizeof(Block))
    {
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    void* raw = zero ? std::calloc(1, sizeof(Block) + size) : std::malloc(sizeof(Block) + size);
    if (!raw)
    {
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    // The parentheses zero the header, so size stays 0 until the caller runs setSize. The bytes
    // behind the header are untouched, which keeps calloc's zeros.
    Block* block = new (raw) Block();
    block->node.value = static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
    block->node.name = nullptr;
    if (key)
        FLheadnode(key, &block->node);
    return dataOf(block);
}

size_t storedSize(const Block* block)
{
    return block->size;
}

// The node value saturates while size stays exact: a block of 5 GiB stores 5368709120 in size and
// 0xFFFFFFFF in value.
void setSize(Block* block, size_t size)
{
    block->size = size;
    block->node.value = static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
}
} // namespace

void FLinitlist(_FLlist* list)
{
    if (!list)
        return;
    list->head.next = &list->tail;
    list->head.prev = nullptr;
    list->tail.next = nullptr;
    list->tail.prev = &list->head;
}

_FLlist* FLnewlist()
{
    _FLlist* list = static_cast<_FLlist*>(std::malloc(sizeof(_FLlist)));
    if (!list)
    {
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    new (list) _FLlist();
    FLinitlist(list);
    return list;
}

// Releases the nodes with FLfreenode, so they must be allocations of their own, as FLnewnode makes
// them. The list itself stays usable.
void FLclearlist(_FLlist* list)
{
    if (!initialised(list))
        return;
    _FLnode* node = list->head.next;
    while (node->next)
    {
        _FLnode* next = node->next;
        FLfreenode(node);
        node = next;
    }
    FLinitlist(list);
}

void FLfreelist(_FLlist* list)
{
    if (!list)
        return;
    FLclearlist(list);
    std::free(list);
}

_FLnode* FLgethead(_FLlist* list)
{
    // In an empty list head.next is the tail sentinel, which must not reach callers.
    if (!initialised(list) || !list->head.next->next)
        return nullptr;
    return list->head.next;
}

_FLnode* FLgettail(_FLlist* list)
{
    if (!initialised(list) || !list->tail.prev->prev)
        return nullptr;
    return list->tail.prev;
}

// Moves the whole chain by changing four pointers, whatever its length: target a, b and source c,
// d become a, b, c, d.
void FLmergelist(_FLlist* target, _FLlist* source)
{
    if (!target || !source || target == source)
        return;
    if (!initialised(target))
        FLinitlist(target);
    if (!initialised(source) || !FLgethead(source))
        return;
    _FLnode* first = source->head.next;
    _FLnode* last = source->tail.prev;
    _FLnode* end = target->tail.prev;
    end->next = first;
    first->prev = end;
    last->next = &target->tail;
    target->tail.prev = last;
    // The nodes now belong to target; resetting source keeps a later clear of it from freeing
    // them.
    FLinitlist(source);
}

// Overwrites links and name without unlinking or freeing, so pass fresh storage or a node already
// cleared by FLclearnode.
void FLinitnode(_FLnode* node, const char* name, uint32_t value)
{
    if (!node)
        return;
    node->next = nullptr;
    node->prev = nullptr;
    node->value = value;
    node->name = copyName(name);
}

// size covers the node header plus extra room behind it, and is raised to the header's size when
// smaller. The extra bytes are uninitialised here and zero in FLnewcnode.
_FLnode* FLnewnode(const char* name, uint32_t value, size_t size)
{
    if (size < sizeof(_FLnode))
        size = sizeof(_FLnode);
    void* raw = std::malloc(size);
    if (!raw)
    {
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    _FLnode* node = new (raw) _FLnode();
    FLinitnode(node, name, value);
    return node;
}

_FLnode* FLnewcnode(const char* name, uint32_t value, size_t size)
{
    if (size < sizeof(_FLnode))
        size = sizeof(_FLnode);
    void* raw = std::calloc(1, size);
    if (!raw)
    {
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    _FLnode* node = new (raw) _FLnode();
    FLinitnode(node, name, value);
    return node;
}

void FLdelnode(_FLnode* node)
{
    if (!node || !linked(node))
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
}

void FLinsnode(_FLnode* after, _FLnode* node)
{
    if (!after || !node || after == node || !after->next)
        return;
    // Unlinking comes before after->next is read, because node may be that very successor: in A,
    // N, B, inserting N after A gives A, B first and then A, N, B again.
    FLdelnode(node);
    node->next = after->next;
    node->prev = after;
    after->next->prev = node;
    after->next = node;
}

void FLheadnode(_FLlist* list, _FLnode* node)
{
    if (!list || !node)
        return;
    if (!initialised(list))
        FLinitlist(list);
    if (list->head.next == node)
        return;
    FLinsnode(&list->head, node);
}

void FLtailnode(_FLlist* list, _FLnode* node)
{
    if (!list || !node)
        return;
    if (!initialised(list))
        FLinitlist(list);
    if (list->tail.prev == node)
        return;
    FLdelnode(node);
    FLinsnode(list->tail.prev, node);
}

void FLclearnode(_FLnode* node)
{
    if (!node)
        return;
    FLdelnode(node);
    std::free(node->name);
    node->name = nullptr;
    node->value = 0;
}

// The node must start its own malloc block. One made by FLnodealloc lies behind a Block header and
// goes to FLfree instead.
void FLfreenode(_FLnode* node)
{
    if (!node)
        return;
    FLclearnode(node);
    std::free(node);
}

void FLrenamenode(_FLnode* node, const char* name)
{
    if (!node)
        return;
    // Copied before the old name is freed, because name may point into it.
    char* copy = copyName(name);
    std::free(node->name);
    node->name = copy;
}

_FLnode* FLscanlist(_FLlist* list, FLscanfunc f, void* data)
{
    if (!f || !initialised(list))
        return nullptr;
    for (_FLnode* node = list->head.next; node->next;)
    {
        // Fetched before the callback, so that f may unlink or free the node it is given, provided
        // it then returns 0.
        _FLnode* next = node->next;
        if (f(node, data))
            return node;
        node = next;
    }
    return nullptr;
}

_FLnode* FLrscanlist(_FLlist* list, FLscanfunc f, void* data)
{
    if (!f || !initialised(list))
        return nullptr;
    for (_FLnode* node = list->tail.prev; node->prev;)
    {
        _FLnode* prev = node->prev;
        if (f(node, data))
            return node;
        node = prev;
    }
    return nullptr;
}

// Calls f on the whole list and returns the last match: with values 5, 7, 5 and a test for 5 it
// gives the third node, where FLscanlist stops at the first.
_FLnode* FLfscanlist(_FLlist* list, FLscanfunc f, void* data)
{
    if (!f || !initialised(list))
        return nullptr;
    _FLnode* found = nullptr;
    for (_FLnode* node = list->head.next; node->next;)
    {
        _FLnode* next = node->next;
        if (f(node, data))
            found = node;
        node = next;
    }
    return found;
}

_FLnode* FLfrscanlist(_FLlist* list, FLscanfunc f, void* data)
{
    if (!f || !initialised(list))
        return nullptr;
    _FLnode* found = nullptr;
    for (_FLnode* node = list->tail.prev; node->prev;)
    {
        _FLnode* prev = node->prev;
        if (f(node, data))
            found = node;
        node = prev;
    }
    return found;
}

_FLnode* FLgetnodebytype(_FLlist* list, uint32_t value)
{
    return FLscanlist(list, [](_FLnode* n, void* v) { return n->value == *static_cast<uint32_t*>(v) ? 1 : 0; }, &value);
}

_FLnode* FLrgetnodebytype(_FLlist* list, uint32_t value)
{
    return FLrscanlist(list, [](_FLnode* n, void* v) { return n->value == *static_cast<uint32_t*>(v) ? 1 : 0; }, &value);
}

void* FLmalloc(size_t size, _FLlist* key)
{
    void* data = allocate(size, key, false);
    if (data)
        setSize(blockOf(data), size);
    return data;
}

void* FLcalloc(size_t size, _FLlist* key)
{
    void* data = allocate(size, key, true);
    if (data)
        setSize(blockOf(data), size);
    return data;
}

// The block holds two nodes: the one in its header, which links it into key, and the one at the
// start of the returned bytes, which begins unlinked.
void* FLnodealloc(const char* name, uint32_t value, size_t size, _FLlist* key)
{
    if (size < sizeof(_FLnode))
        size = sizeof(_FLnode);
    void* data = FLcalloc(size, key);
    if (!data)
        return nullptr;
    _FLnode* own = new (data) _FLnode();
    FLinitnode(own, name, value);
    return data;
}

// data must come from these block functions, since the header is found by stepping back from it.
// Unlinking first keeps the key from pointing at freed memory.
void FLfree(void* data)
{
    if (!data)
        return;
    Block* block = blockOf(data);
    FLdelnode(&block->node);
    std::free(block);
}

size_t FLblocksize(const void* data)
{
    return data ? storedSize(blockOf(data)) : 0;
}

// On failure the old block is freed too, unlike with std::realloc, so the old pointer is dead
// whenever null comes back. A null key leaves the result in no list.
void* FLrealloc(void* data, size_t size, _FLlist* key)
{
    if (size == 0)
    {
        FLfree(data);
        return nullptr;
    }
    if (!data)
        return FLmalloc(size, key);
    if (size > SIZE_MAX - sizeof(Block))
    {
        FLfree(data);
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    Block* block = blockOf(data);
    // realloc may move the block, and its neighbours would keep the old address.
    FLdelnode(&block->node);
    void* raw = std::realloc(block, sizeof(Block) + size);
    if (!raw)
    {
        std::free(block);
        FLseterror(FL_ENOMEM);
        return nullptr;
    }
    block = static_cast<Block*>(raw);
    setSize(block, size);
    if (key)
        FLheadnode(key, &block->node);
    return dataOf(block);
}

// A block that is large enough is returned with its key unchanged: 100 bytes serve a request for
// 80, but a request for 120 frees them and returns a new block without the old contents.
void* FLgrow(void* data, size_t size, _FLlist* key)
{
    if (data && FLblocksize(data) >= size)
        return data;
    FLfree(data);
    return FLmalloc(size, key);
}

void* FLrgrow(void* data, size_t size, _FLlist* key)
{
    if (data && FLblocksize(data) >= size)
        return data;
    return FLrealloc(data, size, key);
}

// Frees the blocks but not the key, which can take new ones afterwards. The list must hold nothing
// but blocks, since its nodes are cast to Block.
void FLclean(_FLlist* key)
{
    if (!initialised(key))
        return;
    for (_FLnode* node = key->head.next; node->next;)
    {
        _FLnode* next = node->next;
        FLfree(dataOf(reinterpret_cast<Block*>(node)));
        node = next;
    }
    FLinitlist(key);
}

_FLlist* FLnewmkey()
{
    return FLnewlist();
}

void FLinitmkey(_FLlist* key)
{
    FLinitlist(key);
}

void FLfreemkey(_FLlist* key)
{
    if (!key)
        return;
    FLclean(key);
    std::free(key);
}

void FLmrelink(void* data, _FLlist* key)
{
    if (!data)
        return;
    Block* block = blockOf(data);
    FLdelnode(&block->node);
    if (key)
        FLtailnode(key, &block->node);
}

void FLmergemkey(_FLlist* target, _FLlist* source)
{
    FLmergelist(target, source);
}

size_t FLminfo(_FLlist* list, size_t* overhead)
{
    size_t total = 0;
    size_t extra = 0;
    if (initialised(list))
        for (_FLnode* node = list->head.next; node->next; node = node->next)
        {
            total += storedSize(reinterpret_cast<Block*>(node));
            // A fixed figure per block, not sizeof(Block): blocks of 100 and 50 bytes give a total
            // of 150 and an overhead of 64.
            extra += kReportedOverhead;
        }
    if (overhead)
        *overhead = extra;
    return total;
}
