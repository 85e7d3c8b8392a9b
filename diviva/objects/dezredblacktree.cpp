/*
 * Keeps a red-black tree balanced through links stored in its nodes, and hands out fixed-size
 * records from memory blocks. No keys are compared here: the caller links a new node under its
 * parent and then calls the insert routine, while the erase routine does its own unlinking. Both
 * take the root by reference because they can replace it. The allocator frees its blocks together,
 * not record by record.
 */
#include "diviva/objects/dezredblacktree.h"

namespace diviva
{

namespace
{
using Node = DezRedBlackNode;

bool IsRed(const Node* node)
{
    return node && node->GetColor() == Node::eRed;
}

bool IsBlack(const Node* node)
{
    return !IsRed(node);
}

// Put `to` where `from` hangs (under from's parent, or as the root).
void ReplaceChild(Node* from, Node* to, Node*& root)
{
    // Only the link from above is changed; the caller sets to->mParent itself. from->mParent must
    // still hold the old parent here.
    Node* parent = from->mParent;
    if (!parent)
        root = to;
    else if (parent->mLeft == from)
        parent->mLeft = to;
    else
        parent->mRight = to;
}

void RotateLeft(Node* x, Node*& root)
{
    Node* y = x->mRight;
    x->mRight = y->mLeft;
    if (y->mLeft)
        y->mLeft->mParent = x;
    y->mParent = x->mParent;
    ReplaceChild(x, y, root);
    y->mLeft = x;
    // x->mParent may change only after ReplaceChild, which reads it to find where x hung.
    x->mParent = y;
}

void RotateRight(Node* x, Node*& root)
{
    Node* y = x->mLeft;
    x->mLeft = y->mRight;
    if (y->mRight)
        y->mRight->mParent = x;
    y->mParent = x->mParent;
    ReplaceChild(x, y, root);
    y->mRight = x;
    x->mParent = y;
}

// Black height of a subtree, or -1 when a rule is broken inside it.
int CheckSubtree(const Node* node, const Node* parent)
{
    if (!node)
        return 1;
    if (node->mParent != parent)
        return -1;
    if (IsRed(node) && (IsRed(node->mLeft) || IsRed(node->mRight)))
        return -1;
    int left = CheckSubtree(node->mLeft, node);
    int right = CheckSubtree(node->mRight, node);
    if (left < 0 || left != right)
        return -1;
    return left + (IsBlack(node) ? 1 : 0);
}
} // namespace

DezRedBlackNode* DezRedBlackMinimum(DezRedBlackNode* node)
{
    if (node)
        while (node->mLeft)
            node = node->mLeft;
    return node;
}

DezRedBlackNode* DezRedBlackMaximum(DezRedBlackNode* node)
{
    if (node)
        while (node->mRight)
            node = node->mRight;
    return node;
}

DezRedBlackNode* DezRedBlackNext(DezRedBlackNode* node)
{
    if (!node)
        return nullptr;
    if (node->mRight)
        return DezRedBlackMinimum(node->mRight);
    Node* parent = node->mParent;
    // Without a right subtree, climb until the step up comes from a left child. With 20 over 10
    // and 30, 10 leads to 20, while 30 climbs past 20 to null, the end.
    while (parent && node == parent->mRight)
    {
        node = parent;
        parent = parent->mParent;
    }
    return parent;
}

DezRedBlackNode* DezRedBlackPrevious(DezRedBlackNode* node)
{
    if (!node)
        return nullptr;
    if (node->mLeft)
        return DezRedBlackMaximum(node->mLeft);
    Node* parent = node->mParent;
    while (parent && node == parent->mLeft)
    {
        node = parent;
        parent = parent->mParent;
    }
    return parent;
}

void DezRedBlackInsertRebalance(DezRedBlackNode* node, DezRedBlackNode*& root)
{
    // The node must already hang under its parent or be the root. Red leaves the black heights as
    // they were, so only a red parent can break a rule.
    node->mLeft = node->mRight = nullptr;
    node->SetColor(Node::eRed);
    while (node != root && IsRed(node->mParent))
    {
        Node* parent = node->mParent;
        Node* grand = parent->mParent; // exists: a red parent is never the root
        if (parent == grand->mLeft)
        {
            Node* uncle = grand->mRight;
            if (IsRed(uncle))
            {
                parent->SetColor(Node::eBlack);
                uncle->SetColor(Node::eBlack);
                grand->SetColor(Node::eRed);
                // Both sides of grand keep their black count, but grand is now red and may clash
                // with its own parent, so the check restarts there.
                node = grand;
                continue;
            }
            if (node == parent->mRight)
            {
                // An inner grandchild is first turned into an outer one; rotating grand directly
                // would only move the red pair to the other side.
                RotateLeft(parent, root);
                node = parent;
                parent = node->mParent;
            }
            parent->SetColor(Node::eBlack);
            grand->SetColor(Node::eRed);
            RotateRight(grand, root);
        }
        else
        {
            Node* uncle = grand->mLeft;
            if (IsRed(uncle))
            {
                parent->SetColor(Node::eBlack);
                uncle->SetColor(Node::eBlack);
                grand->SetColor(Node::eRed);
                node = grand;
                continue;
            }
            if (node == parent->mLeft)
            {
                RotateRight(parent, root);
                node = parent;
                parent = node->mParent;
            }
            parent->SetColor(Node::eBlack);
            grand->SetColor(Node::eRed);
            // Inserting 10, 20, 30 in order ends here: 20 turns black, 10 red, and the rotation
            // puts 20 above 10 and 30. The parent is now black, so the loop stops.
            RotateLeft(grand, root);
        }
    }
    root->SetColor(Node::eBlack);
}

void DezRedBlackEraseRebalance(DezRedBlackNode* z, DezRedBlackNode*& root)
{
    // x: the child that moves into the removed position (may be null);
    // xParent: its parent, needed because x may be null.
    Node* x;
    Node* xParent;
    Node::EColor removedColor;
    if (!z->mLeft || !z->mRight)
    {
        x = z->mLeft ? z->mLeft : z->mRight;
        xParent = z->mParent;
        removedColor = z->GetColor();
        if (x)
            x->mParent = xParent;
        ReplaceChild(z, x, root);
    }
    else
    {
        // Two children: the successor takes z's place and colour.
        Node* y = DezRedBlackMinimum(z->mRight);
        // The colour lost is the successor's, at its old position, since y takes over z's colour
        // below.
        removedColor = y->GetColor();
        x = y->mRight;
        if (y->mParent == z)
        {
            // x already hangs under y, which moves up with its right subtree; z as xParent would
            // be the removed node.
            xParent = y;
        }
        else
        {
            xParent = y->mParent;
            xParent->mLeft = x;
            if (x)
                x->mParent = xParent;
            y->mRight = z->mRight;
            y->mRight->mParent = y;
        }
        ReplaceChild(z, y, root);
        y->mParent = z->mParent;
        y->mLeft = z->mLeft;
        y->mLeft->mParent = y;
        y->SetColor(z->GetColor());
    }
    z->mParent = z->mLeft = z->mRight = nullptr;

    if (removedColor == Node::eRed)
        return;
    // x stands for a path that is one black node short. The loop ends when the shortage reaches
    // the root, where it affects all paths equally, or a red x that can be blackened. After the
    // last node is removed, x and root are both null.
    while (x != root && IsBlack(x))
    {
        if (x == xParent->mLeft)
        {
            Node* w = xParent->mRight; // non-null: the removed black node had a sibling path
            if (IsRed(w))
            {
                w->SetColor(Node::eBlack);
                xParent->SetColor(Node::eRed);
                RotateLeft(xParent, root);
                w = xParent->mRight;
            }
            if (IsBlack(w->mLeft) && IsBlack(w->mRight))
            {
                // Reddening w makes its side equally short, so the shortage moves up to xParent.
                w->SetColor(Node::eRed);
                x = xParent;
                xParent = x->mParent;
                continue;
            }
            if (IsBlack(w->mRight))
            {
                // Only the nephew nearer to x is red; this rotation moves the red to the far side,
                // where the final rotation needs it.
                w->mLeft->SetColor(Node::eBlack);
                w->SetColor(Node::eRed);
                RotateRight(w, root);
                w = xParent->mRight;
            }
            // w takes the place and colour of xParent, which turns black and supplies the missing
            // node on x's side; the blackened far nephew makes up for w on the other.
            w->SetColor(xParent->GetColor());
            xParent->SetColor(Node::eBlack);
            if (w->mRight)
                w->mRight->SetColor(Node::eBlack);
            RotateLeft(xParent, root);
            x = root;
            break;
        }
        else
        {
            Node* w = xParent->mLeft;
            if (IsRed(w))
            {
                w->SetColor(Node::eBlack);
                xParent->SetColor(Node::eRed);
                RotateRight(xParent, root);
                w = xParent->mLeft;
            }
            if (IsBlack(w->mLeft) && IsBlack(w->mRight))
            {
                w->SetColor(Node::eRed);
                x = xParent;
                xParent = x->mParent;
                continue;
            }
            if (IsBlack(w->mLeft))
            {
                w->mRight->SetColor(Node::eBlack);
                w->SetColor(Node::eRed);
                RotateLeft(w, root);
                w = xParent->mLeft;
            }
            w->SetColor(xParent->GetColor());
            xParent->SetColor(Node::eBlack);
            if (w->mLeft)
                w->mLeft->SetColor(Node::eBlack);
            RotateRight(xParent, root);
            x = root;
            break;
        }
    }
    // When a removed black node leaves a red child, the loop is skipped and this alone restores
    // the height.
    if (x)
        x->SetColor(Node::eBlack);
}

bool DezRedBlackIsValid(const DezRedBlackNode* root)
{
    if (root && (root->mParent || IsRed(root)))
        return false;
    // An empty tree gives 1 and is valid. Links, colours and black heights are checked, but not
    // the order of the nodes.
    return CheckSubtree(root, nullptr) > 0;
}

// ---------------------------------------------------------------------------
// DezHungryAllocator

struct DezHungryAllocator::Block
{
    Block* mNext;
    size_t mCapacity;
    size_t mUsed;
    // Records follow, aligned for any scalar type.
};

namespace
{
constexpr size_t kSlotAlign = alignof(std::max_align_t);
constexpr size_t RoundUp(size_t n)
{
    return (n + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
}
constexpr size_t kBlockHeader = 32;
} // namespace

DezHungryAllocator::DezHungryAllocator(size_t recordSize)
    : mRecordSize(recordSize), mSlotSize(RoundUp(recordSize ? recordSize : 1))
{
    static_assert(sizeof(Block) <= kBlockHeader && kBlockHeader % kSlotAlign == 0);
}

DezHungryAllocator& DezHungryAllocator::operator=(const DezHungryAllocator& other)
{
    if (this != &other)
    {
        // Records are not copied: only the sizes are taken over, and pointers to records handed
        // out before become invalid.
        FreeBlocks();
        mRecordSize = other.mRecordSize;
        mSlotSize = other.mSlotSize;
    }
    return *this;
}

DezHungryAllocator::DezHungryAllocator(DezHungryAllocator&& other) noexcept
    : mRecordSize(other.mRecordSize), mSlotSize(other.mSlotSize), mBlocks(other.mBlocks),
      mTotalSlots(other.mTotalSlots)
{
    // Without this both destructors would free the same blocks. The source keeps its sizes and can
    // allocate again.
    other.mBlocks = nullptr;
    other.mTotalSlots = 0;
}

DezHungryAllocator::~DezHungryAllocator()
{
    FreeBlocks();
}

void DezHungryAllocator::FreeBlocks()
{
    while (mBlocks)
    {
        Block* next = mBlocks->mNext;
        DezFree(mBlocks);
        mBlocks = next;
    }
    mTotalSlots = 0;
}

void* DezHungryAllocator::AllocateRecords()
{
    // Blocks are filled in turn, so only the newest one can still have room.
    if (!mBlocks || mBlocks->mUsed == mBlocks->mCapacity)
    {
        // Four blocks of 2 slots come first, then each new block has an eighth of the total so
        // far: 80 slots bring 10 more.
        size_t slots = mTotalSlots < 8 ? 2 : mTotalSlots / 8;
        size_t bytes = DezAllocSize(slots, mSlotSize);
        if (bytes > SIZE_MAX - kBlockHeader)
            throw std::bad_alloc();
        auto* block = static_cast<Block*>(DezMalloc(bytes + kBlockHeader));
        block->mNext = mBlocks;
        block->mCapacity = slots;
        block->mUsed = 0;
        mBlocks = block;
        mTotalSlots += slots;
    }
    char* records = reinterpret_cast<char*>(mBlocks) + kBlockHeader;
    // The count before the increment picks the slot: with 3 used and slots of 32 bytes, the record
    // starts 96 bytes after the header.
    return records + mBlocks->mUsed++ * mSlotSize;
}

} // namespace diviva
