#include "diviva/animation/kfcurve.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmemorypool.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace diviva
{

KFCurveKeyAttrManager* KFCurve::smGlobalKeyAttrMemoryPool = nullptr;
KMemoryBlockQueue* KFCurve::smGlobalKeyBufferQueue = nullptr;
long long KFCurve::smGlobalRecordingMemory = 0;
std::atomic<uint64_t> gKFCurveStorageGeneration{1};
const bool KFCurve::sConvertAutoTimeIndepedent = true;

DezTime gsTimeEpsilon(0);

namespace
{

using namespace keyflags;

// 1/30 s: the plot period of the layer and time-warp merge.
DezTime sgPlotPeriod(4704000LL);

} // namespace

int16_t KFCurve::EncodeTangentWeight(float value)
{
    if (value > 0.99f)
        return 9899;
    if (!(value >= 0.00010001f))
        return 1;
    return static_cast<int16_t>(value * 9999.0f);
}

// Values outside the int16 range saturate instead of overflowing the word.
int16_t KFCurve::EncodeTangentVelocity(float value)
{
    float product = value * 9999.0f;
    if (!(product == product))
        return 0;
    if (product >= 32767.0f)
        return 32767;
    if (product <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(product);
}

namespace
{

// Equal attribute contents (the reference count aside). Data floats compare as
// floats, so a NaN slope never merges.
bool SameAttrContent(const KPriFCurveKeyAttr& a, const KPriFCurveKeyAttr& b)
{
    return a.mFlags == b.mFlags && a.mData[0] == b.mData[0] && a.mData[1] == b.mData[1] &&
           std::memcmp(a.mWeight, b.mWeight, sizeof(a.mWeight)) == 0 &&
           std::memcmp(a.mVelocity, b.mVelocity, sizeof(a.mVelocity)) == 0;
}

// Entries of a block table addressing count key slots (steps of 32).
long long TableEntriesFor(long long count)
{
    const long long step = static_cast<long long>(KEY_BLOCK_COUNT) * KEY_LIST_BLOCK_COUNT;
    return ((count + step - 1) / step) * KEY_LIST_BLOCK_COUNT;
}

unsigned TableBytes(long long entries)
{
    long long bytes = entries * static_cast<long long>(sizeof(void*));
    if (entries < 0 || bytes > 0x7fffffffLL)
        throw std::bad_alloc();
    return static_cast<unsigned>(bytes);
}

// A slab's memory (a slice of chunk, or its own allocation when chunk is null).
void ReleaseSlabMemory(void* slab, KMemorySlabChunk* chunk)
{
    if (chunk)
        KMemorySlabChunkRelease(chunk);
    else
        DezFree(slab);
}

// A slab cut to its first bytes; a slice of a chunk moves to an allocation of its own.
void* ShrinkSlabMemory(void* slab, size_t bytes, KMemorySlabChunk*& chunk)
{
    if (!chunk)
        return DezRealloc(slab, bytes);
    void* kept = DezMalloc(bytes);
    std::memcpy(kept, slab, bytes);
    KMemorySlabChunkRelease(chunk);
    chunk = nullptr;
    return kept;
}

// A curve's slab goes back through the recycler; a curve that outlived the pools
// frees it directly, as its single blocks would be.
void FreeKeySlab(void* slab, int blocks, KMemorySlabChunk* chunk)
{
    if (KFCurve::smGlobalKeyBufferQueue)
    {
        KFCurve::smGlobalKeyBufferQueue->FreeSlab(slab, blocks, chunk);
        return;
    }
    ReleaseSlabMemory(slab, chunk);
    KFCurve::smGlobalRecordingMemory -= static_cast<long long>(blocks) * KEY_BLOCK_SIZE;
}

void* ShrinkKeySlab(void* slab, int blocks, int keep, KMemorySlabChunk*& chunk)
{
    if (KFCurve::smGlobalKeyBufferQueue)
        return KFCurve::smGlobalKeyBufferQueue->ShrinkSlab(slab, blocks, keep, chunk);
    void* kept = ShrinkSlabMemory(slab, static_cast<size_t>(keep) * KEY_BLOCK_SIZE, chunk);
    KFCurve::smGlobalRecordingMemory -= static_cast<long long>(blocks - keep) * KEY_BLOCK_SIZE;
    return kept;
}

} // namespace

// ---- Attribute records -------------------------------------------------------------------

void KPriFCurveKeyAttr::SetDataDouble(EKFCurveDataIndex index, float value)
{
    if (index == DezAnimCurveDef::eRightSlope || index == DezAnimCurveDef::eNextLeftSlope)
        mData[index] = value;
}

void KPriFCurveKeyAttr::SetInterpolation(unsigned interpolation)
{
    bool wasCubic = (mFlags & 0xe) == DezAnimCurveDef::eInterpolationCubic;
    mFlags = static_cast<int32_t>((static_cast<unsigned>(mFlags) & ~0xeu) | (interpolation & 0xeu));
    if (!wasCubic && (mFlags & 0xe) == DezAnimCurveDef::eInterpolationCubic)
    {
        mWeight[0] = mWeight[1] = 3333;
        mVelocity[0] = mVelocity[1] = 0;
        mFlags &= ~0x33000000;
    }
}

// ---- Attribute pool ----------------------------------------------------------------------

KFCurveKeyAttrManager::KFCurveKeyAttrManager()
    : mPool(DezNew<DezMemoryPool>(sizeof(KPriFCurveKeyAttr), 0, true, false)), mDefaultKeyAttr(nullptr)
{
    mDefaultKeyAttr = Allocate();
    mDefaultKeyAttr->mFlags = kDefaultKeyFlags;
    mDefaultKeyAttr->mWeight[0] = mDefaultKeyAttr->mWeight[1] = 3333;
    mDefaultKeyAttr->mRefCount = 1;
}

KFCurveKeyAttrManager::~KFCurveKeyAttrManager()
{
    Free(mDefaultKeyAttr);
    DezDelete(mPool);
}

KPriFCurveKeyAttr* KFCurveKeyAttrManager::Allocate()
{
    void* item = mPool->Allocate();
    if (!item)
        throw std::bad_alloc();
    std::memset(item, 0, sizeof(KPriFCurveKeyAttr));
    ++mAllocatedCount;
    return static_cast<KPriFCurveKeyAttr*>(item);
}

void KFCurveKeyAttrManager::Free(KPriFCurveKeyAttr* attr)
{
    if (!attr)
        return;
    --mAllocatedCount;
    mPool->Release(attr);
}

// ---- Block recycler ----------------------------------------------------------------------

void KMemoryBlockQueue::Queue::Push(Holder* holder)
{
    holder->mNext = nullptr;
    if (mTail)
        mTail->mNext = holder;
    else
        mHead = holder;
    mTail = holder;
}

KMemoryBlockQueue::Holder* KMemoryBlockQueue::Queue::Pop()
{
    Holder* holder = mHead;
    if (holder)
    {
        mHead = holder->mNext;
        if (!mHead)
            mTail = nullptr;
    }
    return holder;
}

KMemoryBlockQueue::KMemoryBlockQueue(int blockSize, int threshold)
    : mListThreshold(threshold), mBlockSize(blockSize)
{
    ValidateListThreshold();
}

KMemoryBlockQueue::~KMemoryBlockQueue()
{
    // Blocks handed out belong to their curves; only free blocks and holders go.
    FreeAllMemoryList();
    DropCurrentChunk();
}

void* KMemoryBlockQueue::NewBlock()
{
    void* block = DezCalloc(1, static_cast<size_t>(mBlockSize));
    KFCurve::smGlobalRecordingMemory += mBlockSize;
    return block;
}

void KMemoryBlockQueue::PushNewBlock()
{
    Holder* holder = mSpare.Pop();
    if (!holder)
        holder = static_cast<Holder*>(DezMalloc(sizeof(Holder)));
    try
    {
        holder->mBlock = NewBlock();
    }
    catch (...)
    {
        DezFree(holder);
        throw;
    }
    mFree.Push(holder);
    ++mFreeCount;
}

void KMemoryBlockQueue::FreeBlock(void* block)
{
    DezFree(block);
    KFCurve::smGlobalRecordingMemory -= mBlockSize;
}

void* KMemoryBlockQueue::GetRecycleMemoryBlock()
{
    Holder* holder = nullptr;
    void* block;
    if (mFreeCount > 0)
    {
        holder = mFree.Pop();
        --mFreeCount;
        block = holder->mBlock;
    }
    else
    {
        holder = static_cast<Holder*>(DezMalloc(sizeof(Holder)));
        try
        {
            block = NewBlock();
        }
        catch (...)
        {
            DezFree(holder);
            throw;
        }
    }
    holder->mBlock = nullptr;
    mSpare.Push(holder);
    return block;
}

void KMemoryBlockQueue::RecycleMemoryBlock(void* block)
{
    if (!block)
        return;
    if (mFreeCount >= mListThreshold)
    {
        FreeBlock(block);
        if (Holder* spare = mSpare.Pop())
            DezFree(spare);
        return;
    }
    std::memset(block, 0, static_cast<size_t>(mBlockSize));
    Holder* holder = mSpare.Pop();
    if (!holder)
        holder = static_cast<Holder*>(DezMalloc(sizeof(Holder)));
    holder->mBlock = block;
    mFree.Push(holder);
    ++mFreeCount;
}

// ---- Shared slab chunks ----------------------------------------------------------------

// Reading a large animation touches its key storage once, fresh: with small pages a
// virtual machine spends about 20 us per 4 KB page on the fault, more than the
// reading itself. Curves read from a file, or built from one with their key count
// known, therefore take their slabs from chunks of several huge pages (the library's
// allocation offers blocks this large for them), filled one after the other; a chunk
// is freed once none of its slabs is in use and the recycler no longer carves from it.
struct KMemorySlabChunk
{
    char* mBase;
    size_t mUsed;
    int mLive;     // slabs handed out and not released
    bool mCurrent; // the recycler still carves from it
};

namespace
{

constexpr size_t kChunkBytes = size_t(8) << 20;
// Larger runs take an allocation of their own.
constexpr size_t kSharedSlabMax = size_t(2) << 20;

void FreeChunk(KMemorySlabChunk* chunk)
{
    DezFree(chunk->mBase);
    DezFree(chunk);
}

} // namespace

void KMemorySlabChunkRelease(KMemorySlabChunk* chunk)
{
    if (--chunk->mLive == 0)
    {
        if (!chunk->mCurrent)
            FreeChunk(chunk);
        else
            chunk->mUsed = 0; // filled again from the start
    }
}

void KMemoryBlockQueue::DropCurrentChunk()
{
    if (!mChunk)
        return;
    mChunk->mCurrent = false;
    if (mChunk->mLive == 0)
        FreeChunk(mChunk);
    mChunk = nullptr;
}

void* KMemoryBlockQueue::NewSlab(int count)
{
    void* slab = DezCalloc(static_cast<size_t>(count), static_cast<size_t>(mBlockSize));
    KFCurve::smGlobalRecordingMemory += static_cast<long long>(count) * mBlockSize;
    return slab;
}

void* KMemoryBlockQueue::NewSharedSlab(int count, KMemorySlabChunk*& chunk, bool zeroed)
{
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(mBlockSize);
    chunk = nullptr;
    void* slab = nullptr;
    if (bytes > kSharedSlabMax)
        slab = zeroed ? DezCalloc(static_cast<size_t>(count), static_cast<size_t>(mBlockSize)) : DezMalloc(bytes);
    else
    {
        if (mChunk && mChunk->mUsed + bytes > kChunkBytes)
            DropCurrentChunk();
        if (!mChunk)
        {
            KMemorySlabChunk* fresh = static_cast<KMemorySlabChunk*>(DezMalloc(sizeof(KMemorySlabChunk)));
            try
            {
                fresh->mBase = static_cast<char*>(DezMalloc(kChunkBytes));
            }
            catch (...)
            {
                DezFree(fresh);
                throw;
            }
            fresh->mUsed = 0;
            fresh->mLive = 0;
            fresh->mCurrent = true;
            mChunk = fresh;
        }
        slab = mChunk->mBase + mChunk->mUsed;
        mChunk->mUsed += bytes;
        ++mChunk->mLive;
        chunk = mChunk;
        // A chunk emptied and filled again hands out memory used before.
        if (zeroed)
            std::memset(slab, 0, bytes);
    }
    KFCurve::smGlobalRecordingMemory += static_cast<long long>(count) * mBlockSize;
    return slab;
}

void KMemoryBlockQueue::FreeSlab(void* slab, int count, KMemorySlabChunk* chunk)
{
    ReleaseSlabMemory(slab, chunk);
    KFCurve::smGlobalRecordingMemory -= static_cast<long long>(count) * mBlockSize;
    Refill(count);
}

void* KMemoryBlockQueue::ShrinkSlab(void* slab, int count, int keep, KMemorySlabChunk*& chunk)
{
    void* kept = ShrinkSlabMemory(slab, static_cast<size_t>(keep) * static_cast<size_t>(mBlockSize), chunk);
    KFCurve::smGlobalRecordingMemory -= static_cast<long long>(count - keep) * mBlockSize;
    Refill(count - keep);
    return kept;
}

void KMemoryBlockQueue::Refill(int count)
{
    // The free queue is a cache: a refill that cannot be made (it runs while
    // curves are freed) leaves it short.
    try
    {
        for (int i = 0; i < count && mFreeCount < mListThreshold; ++i)
            PushNewBlock();
    }
    catch (const std::bad_alloc&)
    {
    }
}

void KMemoryBlockQueue::SetListThreshold(int threshold)
{
    mListThreshold = threshold;
    ValidateListThreshold();
}

void KMemoryBlockQueue::ValidateListThreshold()
{
    int target = std::max(mListThreshold, 0);
    while (mFreeCount < target)
        PushNewBlock();
    while (mFreeCount > target)
    {
        Holder* holder = mFree.Pop();
        --mFreeCount;
        FreeBlock(holder->mBlock);
        DezFree(holder);
    }
}

void KMemoryBlockQueue::FreeAllMemoryList()
{
    while (Holder* holder = mFree.Pop())
    {
        FreeBlock(holder->mBlock);
        DezFree(holder);
    }
    mFreeCount = 0;
    while (Holder* holder = mSpare.Pop())
        DezFree(holder);
}

// ---- Pools and global settings -------------------------------------------------------------

void KFCurve::AllocateGlobals()
{
    if (!smGlobalKeyAttrMemoryPool)
        smGlobalKeyAttrMemoryPool = DezNew<KFCurveKeyAttrManager>();
    smGlobalRecordingMemory = 0;
    if (!smGlobalKeyBufferQueue)
        smGlobalKeyBufferQueue = DezNew<KMemoryBlockQueue>(KEY_BLOCK_SIZE, 1);
}

void KFCurve::FreeGlobals()
{
    DezDelete(smGlobalKeyAttrMemoryPool);
    smGlobalKeyAttrMemoryPool = nullptr;
    DezDelete(smGlobalKeyBufferQueue);
    smGlobalKeyBufferQueue = nullptr;
    smGlobalRecordingMemory = 0;
}

void* KFCurve::WatchMalloc(unsigned size)
{
    if (smGlobalKeyBufferQueue && size == static_cast<unsigned>(smGlobalKeyBufferQueue->GetBlockSize()))
        return smGlobalKeyBufferQueue->GetRecycleMemoryBlock();
    void* block = DezCalloc(1, size);
    smGlobalRecordingMemory += size;
    return block;
}

void KFCurve::WatchFree(void* block, unsigned size)
{
    if (smGlobalKeyBufferQueue && size == static_cast<unsigned>(smGlobalKeyBufferQueue->GetBlockSize()))
    {
        smGlobalKeyBufferQueue->RecycleMemoryBlock(block);
        return;
    }
    DezFree(block);
    if (block)
        smGlobalRecordingMemory -= size;
}

void KFCurve::KeyAttrReleaseRefs(KPriFCurveKeyAttr* attr, uint32_t count)
{
    if (!attr)
        return;
    attr->mRefCount = attr->mRefCount > count ? attr->mRefCount - count : 0;
    if (attr->mRefCount == 0 && smGlobalKeyAttrMemoryPool)
        smGlobalKeyAttrMemoryPool->Free(attr);
}

DezTime KFCURVE_GetPlotPeriod()
{
    return sgPlotPeriod;
}

void KFCURVE_SetPlotPeriod(DezTime period)
{
    sgPlotPeriod = period;
}

void KFCURVE_SetFCurveRecordMemoryBlockCount(int count)
{
    if (KFCurve::smGlobalKeyBufferQueue)
        KFCurve::smGlobalKeyBufferQueue->SetListThreshold(count);
}

int KFCURVE_GetFCurveMemoryBlockSize()
{
    return KFCurve::smGlobalKeyBufferQueue ? KFCurve::smGlobalKeyBufferQueue->GetBlockSize() : KEY_BLOCK_SIZE;
}

void KFCURVE_ClearMemoryBlockQueue()
{
    if (KFCurve::smGlobalKeyBufferQueue)
        KFCurve::smGlobalKeyBufferQueue->FreeAllMemoryList();
}

// ---- Creation and lifetime -----------------------------------------------------------------

KFCurve* KFCurveCreate()
{
    void* block = nullptr;
    try
    {
        block = DezMalloc(sizeof(KFCurve));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return new (block) KFCurve();
}

KFCurve::KFCurve()
    : mColor{1.0f, 1.0f, 1.0f}, mValue(0.0f), mUpdateId(0),
      mFlags(KFCURVE_FLAG_CALLBACK_ENABLED | KFCURVE_FLAG_OPTIMIZE), mOptimizeThreshold(16),
      mKeyModifyCount(0), mKeyBlocks(nullptr), mKeyCount(0), mKeyCapacity(0), mLastBlock(-1),
      mPreExtrapolation(DezAnimCurveBase::eConstant), mPreExtrapolationCount(0),
      mPostExtrapolation(DezAnimCurveBase::eConstant), mPostExtrapolationCount(0), mWasData(0),
      mLastSearchIndex(0), mCandidateTime(kNoCandidate), mCandidateValue(0.0f)
{
    CallbackClear();
    CandidateClear();
    gsTimeEpsilon.SetSecondDouble(1e-5);
}

KFCurve::~KFCurve()
{
    KeyClear();
    SetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED, true);
    CallbackAddEvent(KFCURVEEVENT_DESTROY, -1);
}

void KFCurve::Destroy(int)
{
    this->~KFCurve();
    DezFree(this);
}

// ---- Accessors ---------------------------------------------------------------------------------

void KFCurve::SetColor(const float* color)
{
    if (!color)
        return;
    mColor[0] = color[0];
    mColor[1] = color[1];
    mColor[2] = color[2];
}

void KFCurve::SetValue(float value)
{
    mValue = value;
    CallbackAddEvent(KFCURVEEVENT_DEFAULT_VALUE, -1);
}

void KFCurve::KeySetOptimizeEnable(bool enable)
{
    SetFlag(mFlags, KFCURVE_FLAG_OPTIMIZE, enable);
}

void KFCurve::KeySetOptimizeThreshold(int threshold)
{
    mOptimizeThreshold = std::max(threshold, 2);
}

void KFCurve::SetLockedByLayer(bool locked)
{
    SetFlag(mFlags, KFCURVE_FLAG_LOCKED_BY_LAYER, locked);
}

void KFCurve::SetLockedByProperty(bool locked)
{
    SetFlag(mFlags, KFCURVE_FLAG_LOCKED_BY_PROPERTY, locked);
}

bool KFCurve::CandidateClear()
{
    mCandidateTime = DezTime(kNoCandidate);
    mCandidateValue = 0.0f;
    return true;
}

bool KFCurve::CandidateSet(DezTime time, double value)
{
    mCandidateTime = time;
    mCandidateValue = static_cast<float>(value);
    return true;
}

bool KFCurve::CheckCurve() const
{
    if (!mKeyBlocks)
        return mLastBlock == -1 && mKeyCount == 0;
    if (mLastBlock == -1)
        return false;
    int entries = mKeyCapacity / KEY_BLOCK_COUNT;
    int lastNeeded = mLastBlock;
    if (mKeyCount > 0)
        lastNeeded = std::max(lastNeeded, (mKeyCount - 1) / KEY_BLOCK_COUNT);
    if (lastNeeded >= entries)
        return false;
    for (int b = 0; b < entries; ++b)
    {
        if ((b <= lastNeeded) != (mKeyBlocks[b] != nullptr))
            return false;
    }
    for (int i = 0; i < mKeyCount; ++i)
    {
        if (!InternalPriKeyAttrRead(i))
            return false;
    }
    return true;
}

// ---- Reading -----------------------------------------------------------------------------------

KFCurveKey KFCurve::KeyGet(int index) const
{
    KFCurveKey key{};
    const KPriFCurveKey* stored = InternalPriKeyRead(index);
    key.mTime = stored->mTime;
    key.mValue = stored->mValue;
    if (const KPriFCurveKeyAttr* attr = stored->mAttr)
    {
        key.mFlags = attr->mFlags;
        key.mData[0] = attr->mData[0];
        key.mData[1] = attr->mData[1];
        key.mWeight[0] = attr->mWeight[0];
        key.mWeight[1] = attr->mWeight[1];
        key.mVelocity[0] = attr->mVelocity[0];
        key.mVelocity[1] = attr->mVelocity[1];
    }
    return key;
}

int KFCurve::KeyGetSelectionCount() const
{
    int count = 0;
    for (int i = 0; i < mKeyCount; ++i)
    {
        if (KeyGetFlags(i) & KFCURVE_SELECT_POINT)
            ++count;
    }
    return count;
}

float KFCurve::KeyGetDataDouble(int index, EKFCurveDataIndex dataIndex) const
{
    const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(index);
    if (!attr)
        return 0.0f;
    switch (dataIndex)
    {
    case DezAnimCurveDef::eRightSlope:
    case DezAnimCurveDef::eNextLeftSlope:
        return attr->mData[dataIndex];
    case DezAnimCurveDef::eRightWeight:
    case DezAnimCurveDef::eNextLeftWeight:
        return static_cast<float>(attr->mWeight[dataIndex - 2]) / 9999.0f;
    case DezAnimCurveDef::eRightVelocity:
    case DezAnimCurveDef::eNextLeftVelocity:
        return static_cast<float>(attr->mVelocity[dataIndex - 4]) / 9999.0f;
    }
    return 0.0f;
}

double KFCurve::KeyFind(DezTime time, int* hint)
{
    if (mKeyCount == 0)
        return -1.0;
    return KeyFindSearch(time, hint ? *hint : mLastSearchIndex);
}

// The result is that of a walk from the hint (backwards to the last key at or
// before t, or forwards to the first key at or after t); the walk is replaced by
// galloping from the hint (1, 2, 4, ... keys away) and a bisection of the bracket
// found, so a hint d keys away costs about 2 log d looks. Sampling forwards between
// keys that do not lie on the sampling grid (times read from text) leaves the hint
// two keys behind every few samples: a bisection of the whole rest of the curve
// each time was most of such a road's work.
double KFCurve::KeyFindSearch(DezTime time, int& hint)
{
    const int count = mKeyCount;
    int start = hint < 0 ? 0 : (hint >= count ? count - 1 : hint);
    auto timeOf = [this](int i) { return InternalPriKeyRead(i)->mTime; };

    DezTime atStart = timeOf(start);
    if (atStart > time)
    {
        if (timeOf(0) > time)
        {
            hint = 0;
            return -0.5;
        }
        // Largest d < start with time(d) <= t; time(0) <= t holds. Galloping back
        // from the hint brackets it, then a bisection finds it.
        int hi = start, lo = start - 1; // t < time(hi)
        for (int step = 2; lo > 0 && timeOf(lo) > time; step *= 2)
        {
            hi = lo;
            lo = std::max(0, start - step);
        }
        while (hi - lo > 1) // time(lo) <= t < time(hi)
        {
            const int mid = lo + (hi - lo) / 2;
            if (timeOf(mid) <= time)
                lo = mid;
            else
                hi = mid;
        }
        const int d = lo;
        hint = d;
        DezTime td = timeOf(d);
        return d + Seconds(time - td) / Seconds(timeOf(d + 1) - td);
    }
    if (atStart == time)
    {
        hint = start;
        return start;
    }
    if (timeOf(count - 1) < time)
    {
        hint = count;
        return count - 0.5;
    }
    // Smallest n > start with time(n) >= t; time(count - 1) >= t holds. Galloping on
    // from the hint brackets it, then a bisection finds it.
    int lo = start, hi = start + 1; // time(lo) < t
    for (int step = 2; hi < count - 1 && timeOf(hi) < time; step *= 2)
    {
        lo = hi;
        hi = std::min(count - 1, start + step);
    }
    while (hi - lo > 1) // time(lo) < t <= time(hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (timeOf(mid) >= time)
            hi = mid;
        else
            lo = mid;
    }
    const int n = hi;
    hint = n;
    DezTime tp = timeOf(n - 1);
    return std::max(-0.5, (n - 1) + Seconds(time - tp) / Seconds(timeOf(n) - tp));
}

// ---- Modification bracket and events -------------------------------------------------------

void KFCurve::KeyModifyBegin()
{
    ++mKeyModifyCount;
    CallbackEnable(false);
}

void KFCurve::KeyModifyEnd()
{
    // An unbalanced end leaves the depth at zero, so a later bracket still
    // turns delivery back on when it closes.
    if (mKeyModifyCount <= 0)
        return;
    if (--mKeyModifyCount > 0)
        return;
    if (!IsLocked() && GetFlag(mFlags, KFCURVE_FLAG_OPTIMIZE) && mEvent.mEventCount > 0 &&
        mKeyCount > mOptimizeThreshold &&
        (mEvent.mType & (KFCURVEEVENT_KEY_ATTR | KFCURVEEVENT_KEY_ADDED)) != 0)
    {
        KeyAttrShrink(mEvent.mKeyIndexStart - 1, mEvent.mKeyIndexStop);
    }
    CandidateReset();
    CallbackEnable(true);
}

void KFCurve::DeliverEvent()
{
    // A callback may unregister itself: the count is read again on every turn.
    for (int i = 0; i < mCallbackFunctions.GetCount() && i < mCallbackObjects.GetCount(); ++i)
    {
        KFCurveCallback function = mCallbackFunctions[i];
        if (function)
            function(this, &mEvent, mCallbackObjects[i]);
    }
    CallbackClear();
}

void KFCurve::CallbackEnable(bool enable)
{
    if (GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED) == enable)
        return;
    SetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED, enable);
    if (enable && mEvent.mEventCount > 0)
        DeliverEvent();
}

void KFCurve::CallbackAddEvent(int type, int index)
{
    mEvent.mType |= type;
    ++mEvent.mEventCount;
    if (mEvent.mKeyIndexStart == -1 || index < mEvent.mKeyIndexStart)
        mEvent.mKeyIndexStart = index;
    if (index > mEvent.mKeyIndexStop)
        mEvent.mKeyIndexStop = index;
    // Wrapping arithmetic: the two halves are counters.
    mUpdateId = static_cast<int32_t>(static_cast<uint32_t>(mUpdateId) +
                                     ((type & KFCURVEEVENT_DISPLAY) ? 0x10000u : 1u));
    if (GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED))
        DeliverEvent();
}

void KFCurve::AddHeldEvents(int type, int firstIndex, int lastIndex, int count)
{
    assert(!GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED) && (type & KFCURVEEVENT_DISPLAY) == 0 && count > 0);
    mEvent.mType |= type;
    mEvent.mEventCount = static_cast<int32_t>(static_cast<uint32_t>(mEvent.mEventCount) + static_cast<uint32_t>(count));
    if (mEvent.mKeyIndexStart == -1 || firstIndex < mEvent.mKeyIndexStart)
        mEvent.mKeyIndexStart = firstIndex;
    if (lastIndex > mEvent.mKeyIndexStop)
        mEvent.mKeyIndexStop = lastIndex;
    IncrementUpdateId(count);
}

void KFCurve::CallbackClear()
{
    mEvent.mType = 0;
    mEvent.mKeyIndexStart = -1;
    mEvent.mKeyIndexStop = -1;
    mEvent.mEventCount = 0;
}

void KFCurve::CallbackRegister(KFCurveCallback function, void* object)
{
    mCallbackFunctions.Add(function);
    mCallbackObjects.Add(object);
}

void KFCurve::CallbackUnregister(KFCurveCallback function, void* object)
{
    for (int i = std::min(mCallbackFunctions.GetCount(), mCallbackObjects.GetCount()) - 1; i >= 0; --i)
    {
        if (mCallbackFunctions[i] == function && mCallbackObjects[i] == object)
        {
            mCallbackFunctions.RemoveAt(i);
            mCallbackObjects.RemoveAt(i);
            return;
        }
    }
}

// ---- Attribute data ----------------------------------------------------------------------------

void KFCurve::KeySetDataDouble(int index, EKFCurveDataIndex dataIndex, float value)
{
    if (!InternalPriKeyAttrRead(index) || dataIndex < 0 || dataIndex > 5)
        return;
    if (KeyGetDataDouble(index, dataIndex) == value)
        return;
    KeyAttrSeparate(index);
    KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(index);
    switch (dataIndex)
    {
    case DezAnimCurveDef::eRightSlope:
    case DezAnimCurveDef::eNextLeftSlope:
        attr->mData[dataIndex] = value;
        break;
    case DezAnimCurveDef::eRightWeight:
    case DezAnimCurveDef::eNextLeftWeight:
        attr->mWeight[dataIndex - 2] = EncodeTangentWeight(value);
        break;
    case DezAnimCurveDef::eRightVelocity:
    case DezAnimCurveDef::eNextLeftVelocity:
        attr->mVelocity[dataIndex - 4] = EncodeTangentVelocity(value);
        break;
    }
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, index);
}

void KFCurve::KeySetDataFloat(int index, EKFCurveDataIndex dataIndex, float value)
{
    KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(index);
    if (!attr || dataIndex < 0 || dataIndex > 2)
        return;
    float stored = dataIndex == 2 ? attr->GetTCBBias() : attr->mData[dataIndex];
    if (stored == value)
        return;
    KeyAttrSeparate(index);
    attr = InternalPriKeyAttrGetPtr(index);
    if (dataIndex == 2)
        attr->SetTCBBias(value);
    else
        attr->mData[dataIndex] = value;
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, index);
}

void KFCurve::KeySetFlags(int index, int flags)
{
    KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(index);
    if (attr && attr->mFlags == flags)
        return;
    KeyAttrSeparate(index);
    InternalPriKeyAttrGetPtr(index)->mFlags = flags;
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, index);
}

// ---- Storage -----------------------------------------------------------------------------------

void KFCurve::ResizeKeyBuffer(int count, bool clear)
{
    if (IsLocked())
        return;
    InitBuffers(count, clear);
}

void KFCurve::InitBuffers(int count, bool clear)
{
    // Keys appended one by one come here for each key: a slot already held is only
    // recorded as written, which is all a reservation does for it.
    if (!clear && count > 0 && count <= mKeyCapacity && mKeyBlocks && (count - 1) / KEY_BLOCK_COUNT <= mLastBlock)
    {
        KFCurveStorageChanged();
        CandidateReset();
        return;
    }
    Reserve(count, clear, false, false);
}

void KFCurve::ReserveKeysFromFile(int count)
{
    if (!IsLocked())
        Reserve(count, false, true, false);
}

void KFCurve::InitBuffersToFill(int count)
{
    Reserve(count, false, true, true);
    if (mSlab && count > 0 && count < mSlabFirst * KEY_BLOCK_COUNT + mSlabBlocks * KEY_BLOCK_COUNT)
    {
        // The slots after the last one filled, up to the end of its block.
        const int end = ((count - 1) / KEY_BLOCK_COUNT + 1) * KEY_BLOCK_COUNT;
        for (int i = std::max(count, mSlabFirst * KEY_BLOCK_COUNT); i < end; ++i)
            std::memset(static_cast<void*>(InternalPriKeyGetPtr(i)), 0, sizeof(KPriFCurveKey));
    }
}

void KFCurve::Reserve(int count, bool clear, bool shared, bool toFill)
{
    // Blocks and their table come and go here, outside the tracked fields.
    KFCurveStorageChanged();
    if (mKeyCapacity < count)
    {
        const long long oldEntries = mKeyCapacity / KEY_BLOCK_COUNT;
        long long entries = TableEntriesFor(count);
        // Growing an existing table at least doubles it, so that appending keys
        // one by one copies the table a logarithmic number of times.
        if (mKeyBlocks)
            entries = std::max(entries, TableEntriesFor(oldEntries * 2 * KEY_BLOCK_COUNT));
        if (entries * KEY_BLOCK_COUNT > 0x7fffffffLL)
            entries = TableEntriesFor(count);
        // The capacity is an int: a table that could not be counted is refused
        // like any allocation that cannot be made.
        if (entries * KEY_BLOCK_COUNT > 0x7fffffffLL)
            throw std::bad_alloc();
        void** table = static_cast<void**>(WatchMalloc(TableBytes(entries)));
        std::memset(table, 0, TableBytes(entries));
        if (mKeyBlocks)
        {
            std::memcpy(table, mKeyBlocks, static_cast<size_t>(oldEntries) * sizeof(void*));
            WatchFree(mKeyBlocks, TableBytes(oldEntries));
        }
        mKeyBlocks = table;
        mKeyCapacity = static_cast<int32_t>(entries * KEY_BLOCK_COUNT);
    }
    if (mKeyBlocks && count > 0)
    {
        const int lastNeeded = (count - 1) / KEY_BLOCK_COUNT;
        // Blocks the recycler holds free are used first; the rest of a reservation
        // of several blocks is one slab (a curve has at most one).
        while (mLastBlock < lastNeeded &&
               (mSlab || lastNeeded - mLastBlock == 1 || !smGlobalKeyBufferQueue ||
                smGlobalKeyBufferQueue->GetFreeCount() > 0))
        {
            mKeyBlocks[mLastBlock + 1] = WatchMalloc(KEY_BLOCK_SIZE);
            ++mLastBlock;
        }
        if (mLastBlock < lastNeeded)
        {
            const int blocks = lastNeeded - mLastBlock;
            KMemorySlabChunk* chunk = nullptr;
            char* slab = static_cast<char*>(shared ? smGlobalKeyBufferQueue->NewSharedSlab(blocks, chunk, !toFill)
                                                   : smGlobalKeyBufferQueue->NewSlab(blocks));
            mSlab = slab;
            mSlabChunk = chunk;
            mSlabFirst = mLastBlock + 1;
            mSlabBlocks = blocks;
            for (int b = 0; b < blocks; ++b)
                mKeyBlocks[mSlabFirst + b] = slab + static_cast<size_t>(b) * KEY_BLOCK_SIZE;
            mLastBlock = lastNeeded;
        }
    }
    if (clear)
    {
        ReleaseKeyAttrs();
        mKeyCount = 0;
    }
    CandidateReset();
}

void KFCurve::ReleaseKeyAttrs()
{
    KFCurveStorageChanged();
    // Block by block: every curve passes here when it is cleared or destroyed. The keys
    // of a run sharing a record (most keys share one) drop their references together.
    KPriFCurveKeyAttr* run = nullptr;
    uint32_t held = 0;
    for (int first = 0, b = 0; first < mKeyCount; first += KEY_BLOCK_COUNT, ++b)
    {
        KPriFCurveKey* block = static_cast<KPriFCurveKey*>(mKeyBlocks[b]);
        const int keys = std::min(KEY_BLOCK_COUNT, mKeyCount - first);
        for (int k = 0; k < keys; ++k)
        {
            if (block[k].mAttr != run)
            {
                KeyAttrReleaseRefs(run, held);
                run = block[k].mAttr;
                held = 0;
            }
            ++held;
            block[k].mAttr = nullptr;
        }
    }
    KeyAttrReleaseRefs(run, held);
}

void KFCurve::FreeStorage()
{
    ReleaseKeyAttrs();
    if (mKeyBlocks)
    {
        for (int b = 0; b <= mLastBlock; ++b)
        {
            if (mKeyBlocks[b] && !InSlab(b))
                WatchFree(mKeyBlocks[b], KEY_BLOCK_SIZE);
        }
        if (mSlab)
            FreeKeySlab(mSlab, mSlabBlocks, mSlabChunk);
        WatchFree(mKeyBlocks, TableBytes(mKeyCapacity / KEY_BLOCK_COUNT));
    }
    mSlab = nullptr;
    mSlabFirst = 0;
    mSlabBlocks = 0;
    mSlabChunk = nullptr;
    mKeyBlocks = nullptr;
    mKeyCount = 0;
    mKeyCapacity = 0;
    mLastBlock = -1;
}

void KFCurve::KeyClear()
{
    CandidateReset();
    const int oldCount = mKeyCount;
    FreeStorage();
    KeyModifyBegin();
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, 0);
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, oldCount);
    KeyModifyEnd();
}

void KFCurve::KeyShrink()
{
    KFCurveStorageChanged();
    if (mKeyBlocks && mKeyCount > 0)
    {
        const int lastNeeded = (mKeyCount - 1) / KEY_BLOCK_COUNT;
        // The slab first: the only step that may fail leaves the curve as it was.
        const int slabFirst = mSlabFirst;
        const int slabEnd = mSlab ? mSlabFirst + mSlabBlocks : 0;
        if (mSlab && lastNeeded + 1 < slabEnd)
        {
            const int keep = std::max(0, lastNeeded + 1 - mSlabFirst);
            if (keep == 0)
            {
                FreeKeySlab(mSlab, mSlabBlocks, mSlabChunk);
                mSlab = nullptr;
                mSlabFirst = 0;
                mSlabChunk = nullptr;
            }
            else
            {
                char* slab = static_cast<char*>(ShrinkKeySlab(mSlab, mSlabBlocks, keep, mSlabChunk));
                mSlab = slab;
                for (int b = 0; b < keep; ++b)
                    mKeyBlocks[mSlabFirst + b] = slab + static_cast<size_t>(b) * KEY_BLOCK_SIZE;
            }
            mSlabBlocks = keep;
        }
        for (int b = lastNeeded + 1; b <= mLastBlock; ++b)
        {
            if (!mKeyBlocks[b])
                break;
            // Slices of the slab's dropped part went with it.
            if (b < slabFirst || b >= slabEnd)
                WatchFree(mKeyBlocks[b], KEY_BLOCK_SIZE);
            mKeyBlocks[b] = nullptr;
        }
        mLastBlock = std::min(mLastBlock, lastNeeded);
        const int step = KEY_BLOCK_COUNT * KEY_LIST_BLOCK_COUNT;
        if (mKeyCount / step + 1 < mKeyCapacity / step)
        {
            const long long oldEntries = mKeyCapacity / KEY_BLOCK_COUNT;
            const long long entries = TableEntriesFor(mKeyCount);
            void** table = static_cast<void**>(WatchMalloc(TableBytes(entries)));
            std::memset(table, 0, TableBytes(entries));
            const long long copied = std::min<long long>(mKeyCount / KEY_BLOCK_COUNT + 1, entries);
            std::memcpy(table, mKeyBlocks, static_cast<size_t>(copied) * sizeof(void*));
            WatchFree(mKeyBlocks, TableBytes(oldEntries));
            mKeyBlocks = table;
            mKeyCapacity = static_cast<int32_t>(entries * KEY_BLOCK_COUNT);
        }
    }
    else if (mKeyBlocks)
    {
        FreeStorage();
    }
    if (mKeyCount > 1)
        KeyAttrShrink(0, mKeyCount - 2);
}

// ---- Attribute sharing -------------------------------------------------------------------------

void KFCurve::KeyAttrSeparate(int index)
{
    assert(smGlobalKeyAttrMemoryPool && "key-frame pools are allocated by the first manager");
    KPriFCurveKey* key = InternalPriKeyGetPtr(index);
    if (!key->mAttr)
    {
        key->mAttr = smGlobalKeyAttrMemoryPool->Allocate();
        key->mAttr->mRefCount = 1;
        return;
    }
    if (key->mAttr->mRefCount < 2)
        return;
    KPriFCurveKeyAttr* copy = smGlobalKeyAttrMemoryPool->Allocate();
    *copy = *key->mAttr;
    copy->mRefCount = 1;
    --key->mAttr->mRefCount;
    key->mAttr = copy;
}

int KFCurve::KeyAddSharedRun(const DezTime* times, const float* values, int count, const KFCurveKey& key)
{
    const KPriFCurveKeyAttr attr = keyflags::AttrFromKey(key);
    const int first = mKeyCount;
    // Within the bound KeyAdd keeps (far beyond any run a caller makes in one piece).
    const long long most = 0x7fffffffLL - static_cast<long long>(KEY_BLOCK_COUNT) * KEY_LIST_BLOCK_COUNT;
    // The run shares records as the merging at the bracket's end would; that merging
    // only happens over held events, so a curve delivering its events takes none.
    if (mKeyModifyCount <= 0 || IsLocked() || !GetFlag(mFlags, KFCURVE_FLAG_OPTIMIZE) ||
        GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED) || count <= 0 || first + static_cast<long long>(count) > most ||
        !SameAttrContent(attr, attr) || !smGlobalKeyAttrMemoryPool)
        return 0;
    int added = 0;
    while (added < count)
    {
        if (added > 0 ? !(times[added - 1] < times[added])
                      : first > 0 && !(InternalPriKeyRead(first - 1)->mTime < times[0]))
            break;
        ++added;
    }
    if (first + added <= mOptimizeThreshold)
        return 0;
    InitBuffers(first + added, false);
    CandidateReset();
    // The record the merging at the end leaves every key of the run: the last key's
    // when equal to it, else the shared default when equal to that (the first key of a
    // curve is never compared with it), else one record of its own.
    KPriFCurveKeyAttr* defaultAttr = smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    KPriFCurveKeyAttr* shared = first > 0 ? InternalPriKeyGetPtr(first - 1)->mAttr : nullptr;
    if (!shared || !SameAttrContent(*shared, attr))
    {
        if (first > 0 && defaultAttr && SameAttrContent(*defaultAttr, attr))
            shared = defaultAttr;
        else
        {
            shared = smGlobalKeyAttrMemoryPool->Allocate();
            *shared = attr;
            shared->mRefCount = 0;
        }
    }
    shared->mRefCount += static_cast<uint32_t>(added);
    // Held events only accumulate, so the run records the ones KeyAdd gives each key
    // (its attribute set, then the key added) in one step, and fills its slots block
    // by block.
    KPriFCurveKey* slot = InternalPriKeyGetPtr(first);
    for (int i = 0; i < added; ++i)
    {
        if (i > 0)
            slot = (first + i) % KEY_BLOCK_COUNT == 0 ? InternalPriKeyGetPtr(first + i) : slot + 1;
        slot->mTime = times[i];
        slot->mValue = values[i];
        slot->mAttr = shared;
    }
    mKeyCount = first + added;
    AddHeldEvents(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE | KFCURVEEVENT_KEY_TIME | KFCURVEEVENT_KEY_ATTR |
                      KFCURVEEVENT_KEY_ADDED,
                  first, first + added - 1, 2 * added);
    mLastSearchIndex = first + added - 1;
    return added;
}

void KFCurve::KeyAttrShrink(int start, int stop)
{
    KPriFCurveKeyAttr* defaultAttr =
        smGlobalKeyAttrMemoryPool ? smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr() : nullptr;
    const int first = std::max(start, 0);
    const int end = std::min(stop, mKeyCount - 2);
    if (first > end)
        return;
    // Key `next` takes the record of the key before it, or the shared default, when its
    // own holds the same.
    const auto merge = [defaultAttr](KPriFCurveKeyAttr* current, KPriFCurveKey* next)
    {
        if (!current || !next->mAttr || current == next->mAttr || next->mAttr == defaultAttr)
            return;
        if (SameAttrContent(*current, *next->mAttr))
        {
            KeyAttrRelease(next->mAttr);
            KeyAttrAddRef(current);
            next->mAttr = current;
        }
        else if (defaultAttr && SameAttrContent(*defaultAttr, *next->mAttr))
        {
            KeyAttrRelease(next->mAttr);
            KeyAttrAddRef(defaultAttr);
            next->mAttr = defaultAttr;
        }
    };
    // The walk runs over every key a batch of edits touched (most keys already sharing
    // one record): it steps through each block in place, through the block table only
    // for the pair across a block's end.
    KPriFCurveKey* key = InternalPriKeyGetPtr(first);
    int blockLast = (first / KEY_BLOCK_COUNT + 1) * KEY_BLOCK_COUNT - 2;
    for (int i = first; i <= end;)
    {
        // The pairs within the block of key i: the block of the walk's first key, then
        // each next one.
        const int inBlock = std::min(end, blockLast);
        blockLast += KEY_BLOCK_COUNT;
        for (; i <= inBlock; ++i, ++key)
        {
            // Pairs already sharing one record, which merging leaves as they are, are
            // passed four at a time: the keys of a batch mostly share one, and the walk
            // over them was most of the merging at the batch's end.
            KPriFCurveKey* const from = key;
            KPriFCurveKey* const last = key + (inBlock - i);
            const KPriFCurveKeyAttr* const shared = from->mAttr;
            while (last - key >= 4 && key[1].mAttr == shared && key[2].mAttr == shared && key[3].mAttr == shared &&
                   key[4].mAttr == shared)
                key += 4;
            while (key != last && key[1].mAttr == shared)
                ++key;
            i += static_cast<int>(key - from);
            merge(key->mAttr, key + 1);
        }
        if (i > end)
            break;
        KPriFCurveKey* next = InternalPriKeyGetPtr(i + 1);
        merge(key->mAttr, next);
        key = next;
        ++i;
    }
}

} // namespace diviva
