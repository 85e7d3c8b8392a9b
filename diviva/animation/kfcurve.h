// KFCurve: the key-frame curve engine under every animation curve.
//
// A curve is one scalar function of time made of keys. Each stored key holds a
// time, a float value and a pointer to a shared, reference-counted key attribute
// (interpolation, tangent mode and tangent data). Keys live in fixed 1024-byte
// blocks of 42 keys, addressed through a table of block pointers, so growing a
// curve never moves existing keys. Blocks come from a process-wide recycler and
// attributes from a process-wide pool; both exist between KFCurve::AllocateGlobals
// (first manager) and KFCurve::FreeGlobals (last manager), and every curve must be
// created and destroyed inside that span.
//
// The tangent of a key is split over two attributes: the right tangent of key i
// is described by key i's attribute, its left tangent by key i - 1's attribute
// (the "next-left" words and bits).
//
// Attributes are copy-on-write: a record shared by several keys is separated
// before one key's attribute changes. Change events accumulate in the curve's
// event record and reach the registered callbacks at once, or once when the
// outermost KeyModifyBegin/KeyModifyEnd bracket closes.
#pragma once

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace diviva
{

class DezIO;
class DezMemoryPool;
class KFCurve;

/// Index of a key attribute's data (the values of DezAnimCurveDef::EDataIndex).
using EKFCurveDataIndex = DezAnimCurveDef::EDataIndex;

/// Curve flags (KFCurve::mFlags).
enum
{
    KFCURVE_FLAG_CALLBACK_ENABLED = 0x1, ///< events are delivered at once
    KFCURVE_FLAG_OPTIMIZE = 0x2,         ///< attribute merging at the end of a modification
    KFCURVE_FLAG_LOCKED_BY_LAYER = 0x4,
    KFCURVE_FLAG_LOCKED_BY_PROPERTY = 0x8
};

/// Engine-only bits of the key flag word.
enum
{
    KFCURVE_SELECT_POINT = 0x10000,
    KFCURVE_SELECT_LEFT = 0x20000,
    KFCURVE_SELECT_RIGHT = 0x40000,
    KFCURVE_MARKED_FOR_MANIPULATION = 0x80000
};

/// Event bits (KFCurveEvent::mType).
enum
{
    KFCURVEEVENT_DEFAULT_VALUE = 0x1,
    KFCURVEEVENT_KEY = 0x10,
    KFCURVEEVENT_DISPLAY = 0x100,
    KFCURVEEVENT_DESTROY = 0x200,
    KFCURVEEVENT_KEY_ADDED = 0x800,
    KFCURVEEVENT_KEY_REMOVED = 0x1000,
    KFCURVEEVENT_KEY_VALUE = 0x2000,
    KFCURVEEVENT_KEY_TIME = 0x4000,
    KFCURVEEVENT_KEY_ATTR = 0x8000
};

/// Number of keys in one 1024-byte key block.
constexpr int KEY_BLOCK_COUNT = 42;
/// Byte size of a key block (and the recycler's block size).
constexpr int KEY_BLOCK_SIZE = 1024;
/// Entries added to a block table per growth step (1344 key slots).
constexpr int KEY_LIST_BLOCK_COUNT = 32;

/// Sets (value true) or clears the bits of mask in a flag word.
inline void SetFlag(int& flags, int mask, bool value)
{
    flags = value ? (flags | mask) : (flags & ~mask);
}
/// True when every bit of mask is set in the flag word.
inline bool GetFlag(int flags, int mask)
{
    return (flags & mask) == mask;
}

/// The shared key attribute: pooled and reference counted.
struct KPriFCurveKeyAttr
{
    int32_t mFlags;       ///< key flag word
    float mData[2];       ///< right slope/auto/tension, next-left slope/auto/continuity
    int16_t mWeight[2];   ///< right and next-left weights x 9999 (TCB: the bias float)
    int16_t mVelocity[2]; ///< right and next-left velocities x 9999
    uint32_t mRefCount;   ///< keys (of any curve) pointing at the record

    /// Stores value in data word 0 or 1 (a record the caller owns alone).
    void SetDataDouble(EKFCurveDataIndex index, float value);
    /// Sets the interpolation bits; becoming cubic resets weights, velocities and
    /// the weighted and velocity bits.
    void SetInterpolation(unsigned interpolation);

    /// The TCB bias: one float over both weight words.
    float GetTCBBias() const
    {
        float bias;
        std::memcpy(&bias, mWeight, sizeof(bias));
        return bias;
    }
    void SetTCBBias(float bias) { std::memcpy(mWeight, &bias, sizeof(bias)); }
};

/// A stored key (inside key blocks).
struct KPriFCurveKey
{
    DezTime mTime;            ///< ticks
    KPriFCurveKeyAttr* mAttr; ///< shared attribute, null in free slots
    float mValue;
};

static_assert(sizeof(KPriFCurveKey) * KEY_BLOCK_COUNT <= KEY_BLOCK_SIZE, "42 keys fit a block");

/// The public full key used to pass keys in and out of a curve.
struct KFCurveKey
{
    DezTime mTime;
    float mValue;
    int32_t mFlags;
    float mData[2];
    int16_t mWeight[2];
    int16_t mVelocity[2];

    /// Fills the key: time, value, interpolation, tangent mode, data, weighted mode,
    /// weights (clamped to the storable range) and velocities.
    void Set(DezTime time, float value, unsigned interpolation, unsigned tangentMode, float data0,
             float data1, unsigned weightedMode, float weight0, float weight1, float velocity0,
             float velocity1);
    /// Sets the interpolation; becoming cubic resets weights, velocities and their bits.
    void SetInterpolation(unsigned interpolation);
};

/// A tangent description (left or right side of a key).
struct KFCurveTangeantInfo
{
    float mDerivative;
    float mWeight;
    float mVelocity;
    float mAuto;
    bool mIsWeighted;
    bool mHasVelocity;
};

/// The change event handed to callbacks.
struct KFCurveEvent
{
    int32_t mType = 0;           ///< OR of the event bits since the last delivery
    int32_t mKeyIndexStart = -1; ///< smallest key index named, -1 when none
    int32_t mKeyIndexStop = -1;  ///< largest key index named, -1 when none
    int32_t mEventCount = 0;     ///< changes recorded since the last delivery
};

/// A change callback: (curve, its pending event, the object registered with it).
using KFCurveCallback = void (*)(KFCurve* curve, KFCurveEvent* event, void* object);

/// The process-wide pool of key attributes with the shared default attribute.
class KFCurveKeyAttrManager
{
public:
    KFCurveKeyAttrManager();
    KFCurveKeyAttrManager(const KFCurveKeyAttrManager&) = delete;
    KFCurveKeyAttrManager& operator=(const KFCurveKeyAttrManager&) = delete;
    /// Returns the default attribute and destroys the pool.
    ~KFCurveKeyAttrManager();

    /// A zeroed record from the pool, counted as handed out.
    KPriFCurveKeyAttr* Allocate();
    /// Uncounts the record and returns it to the pool; nothing for null.
    void Free(KPriFCurveKeyAttr* attr);

    /// The attribute of every key never given its own: cubic, auto, time
    /// independent, weights 3333, reference count 1 plus one per key.
    KPriFCurveKeyAttr* GetDefaultKeyAttr() const { return mDefaultKeyAttr; }
    /// Records handed out (the default included).
    int GetAllocatedCount() const { return mAllocatedCount; }

private:
    DezMemoryPool* mPool;
    KPriFCurveKeyAttr* mDefaultKeyAttr;
    int mAllocatedCount = 0;
};

/// A large piece of memory shared by the key slabs of curves read from files.
struct KMemorySlabChunk;
/// Releases one slab of a chunk; the chunk is freed with its last slab once the
/// recycler no longer carves from it.
void KMemorySlabChunkRelease(KMemorySlabChunk* chunk);

/// The process-wide recycler of equal-sized memory blocks (key blocks).
class KMemoryBlockQueue
{
public:
    /// Both queues empty, then the free queue pre-filled up to the threshold.
    KMemoryBlockQueue(int blockSize, int threshold);
    KMemoryBlockQueue(const KMemoryBlockQueue&) = delete;
    KMemoryBlockQueue& operator=(const KMemoryBlockQueue&) = delete;
    /// Frees the free blocks only when no block is out, then both queues.
    ~KMemoryBlockQueue();

    /// A zero-filled block: the oldest free one, or a new one.
    void* GetRecycleMemoryBlock();
    /// Takes a block back: zero-filled and kept while under the threshold, else freed.
    void RecycleMemoryBlock(void* block);
    /// Stores the number of free blocks to keep and fills or trims to it.
    void SetListThreshold(int threshold);
    /// Fills or trims the free queue to the threshold.
    void ValidateListThreshold();
    /// Frees every free block and every holder; blocks out stay valid.
    void FreeAllMemoryList();

    int GetBlockSize() const { return mBlockSize; }
    int GetListThreshold() const { return mListThreshold; }
    /// Free blocks held.
    int GetFreeCount() const { return mFreeCount; }

    /// A zero-filled run of count blocks in one allocation, counted like count blocks.
    void* NewSlab(int count);
    /// A run of count blocks, zero-filled when asked, counted like count blocks, carved
    /// from the shared chunk it returns in chunk (null when the run is too large to
    /// share and has an allocation of its own).
    void* NewSharedSlab(int count, KMemorySlabChunk*& chunk, bool zeroed);
    /// Frees a run of count blocks (a slice of chunk, or its own allocation when chunk
    /// is null) and keeps fresh blocks in their place up to the threshold, so that the
    /// queue and the memory count end as if each block of the run had been recycled.
    void FreeSlab(void* slab, int count, KMemorySlabChunk* chunk);
    /// Shrinks a run of count blocks to its first keep blocks (0 < keep < count), the
    /// dropped ones counted as recycled like FreeSlab; returns the run's address. A
    /// run shrunk out of a chunk moves to an allocation of its own (chunk becomes null).
    void* ShrinkSlab(void* slab, int count, int keep, KMemorySlabChunk*& chunk);

private:
    struct Holder
    {
        void* mBlock;
        Holder* mNext;
    };
    struct Queue
    {
        Holder* mHead = nullptr;
        Holder* mTail = nullptr;
        void Push(Holder* holder);
        Holder* Pop();
    };

    void* NewBlock();
    /// A new block kept free at the end of the free queue.
    void PushNewBlock();
    void FreeBlock(void* block);
    /// Keeps up to count fresh free blocks while under the threshold.
    void Refill(int count);
    /// Lets go of the chunk new shared slabs are carved from (freed now when empty,
    /// else by the release of its last slab).
    void DropCurrentChunk();

    Queue mFree;  ///< holders of free blocks, oldest first
    Queue mSpare; ///< holders whose blocks were handed out
    KMemorySlabChunk* mChunk = nullptr; ///< where shared slabs are carved from
    int mListThreshold;
    int mBlockSize;
    int mFreeCount = 0;
};

/// Time tolerance of key moves; every KFCurve constructor sets it to 1e-5 s.
extern DezTime gsTimeEpsilon;

/// Counts the changes made to the key storage of any curve (keys, attributes, key
/// count, block table, extrapolation): an evaluation cached at one count is stale
/// once it moved. Process-wide, so a change to an attribute shared by several curves
/// reaches them all.
extern std::atomic<uint64_t> gKFCurveStorageGeneration;

/// The current count of key-storage changes.
inline uint64_t KFCurveStorageGeneration()
{
    return gKFCurveStorageGeneration.load(std::memory_order_relaxed);
}
/// Records a change to the key storage of a curve. A plain increment: key storage
/// (the shared attribute pool first) is edited from one thread at a time.
inline void KFCurveStorageChanged()
{
    gKFCurveStorageGeneration.store(gKFCurveStorageGeneration.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
}

/// A piece of a curve on which its value follows one formula, with the search hint
/// it leaves (made by KFCurve::GetSegment): evaluating a time of the piece through it
/// gives the value and hint KFCurve::Evaluate gives, without reading the keys, as long
/// as the key storage is unchanged. The piece does not record the storage count: its
/// keeper takes KFCurveStorageGeneration() before reading it and drops it once the
/// count moved. 48 bytes, so that a piece and what evaluating it needs besides share
/// one cache line.
struct KFCurveSegment
{
    enum EKind : uint8_t
    {
        eNone = 0,   ///< nothing kept
        eBefore = 1, ///< constant before the first key (times below mStart)
        eAfter = 2,  ///< constant after the last key (times above mStop)
        eSpan = 3    ///< between keys mIndex and mIndex + 1 (times mStart..mStop)
    };
    enum EShape : uint8_t
    {
        eConstant = 0, ///< mPoints[1] inside the span (its key values at its ends)
        eLinear = 1,   ///< from mPoints[0] to mPoints[3]
        eCubic = 2     ///< Bezier mPoints[0..3]
    };

    /// Whether the piece holds the time (its key storage being unchanged).
    bool Holds(DezTime time) const
    {
        switch (mKind)
        {
        case eBefore:
            return time < mStart;
        case eAfter:
            return time > mStop;
        case eSpan:
            return !(time < mStart) && !(time > mStop);
        default:
            return false;
        }
    }
    /// The value at a time the piece holds; updates the hint as the key search would.
    /// False (nothing changed) when the value depends on a hint other than the piece's.
    bool Evaluate(DezTime time, int& hint, float& value) const;

    DezTime mStart;             ///< first key time of the piece
    DezTime mStop;              ///< last key time of the piece
    double mSeconds = 0.0;      ///< span length in seconds
    float mPoints[4] = {};      ///< key values at the ends (0, 3) and the shape's inner points
    int mIndex = 0;             ///< the key the piece starts at (before: 0; after: the last key)
    uint8_t mKind = eNone;      ///< EKind
    uint8_t mShape = eConstant; ///< EShape
};
static_assert(sizeof(KFCurveSegment) == 48, "a curve piece stays within 48 bytes");

/// A curve field that records every write as a key-storage change, whoever writes it.
template <typename T> class KFCurveTrackedField
{
public:
    KFCurveTrackedField() = default;
    KFCurveTrackedField(T value) : mValue(value) {}
    KFCurveTrackedField(const KFCurveTrackedField&) = default;
    KFCurveTrackedField& operator=(T value)
    {
        // Storing the same value again changes nothing a cached evaluation holds.
        if (mValue != value)
        {
            mValue = value;
            KFCurveStorageChanged();
        }
        return *this;
    }
    KFCurveTrackedField& operator=(const KFCurveTrackedField& other) { return *this = other.mValue; }
    operator T() const { return mValue; }

private:
    T mValue{};
};

class KFCurve
{
public:
    KFCurve();
    KFCurve(const KFCurve&) = delete;
    KFCurve& operator=(const KFCurve&) = delete;
    /// Clears the keys, then delivers KFCURVEEVENT_DESTROY at once.
    virtual ~KFCurve();

    /// Runs the destructor and frees the curve (made by KFCurveCreate).
    void Destroy(int local = 0);

    // ---- Accessors ----------------------------------------------------------------

    /// The three colour floats, in place.
    float* GetColor() { return mColor; }
    /// Copies three floats; null is ignored.
    void SetColor(const float* color);
    /// Default value (the curve's value without keys); raises KFCURVEEVENT_DEFAULT_VALUE.
    void SetValue(float value);
    float GetValue() const { return mValue; }
    void KeySetOptimizeEnable(bool enable);
    /// Values below 2 store 2.
    void KeySetOptimizeThreshold(int threshold);
    void SetLockedByLayer(bool locked);
    void SetLockedByProperty(bool locked);
    bool IsLockedByLayer() const { return GetFlag(mFlags, KFCURVE_FLAG_LOCKED_BY_LAYER); }
    bool IsLockedByProperty() const { return GetFlag(mFlags, KFCURVE_FLAG_LOCKED_BY_PROPERTY); }
    bool IsLocked() const { return IsLockedByLayer() || IsLockedByProperty(); }
    /// Adds n (wrapping: the two halves are counters).
    void IncrementUpdateId(int n)
    {
        mUpdateId = static_cast<int32_t>(static_cast<uint32_t>(mUpdateId) + static_cast<uint32_t>(n));
    }
    int GetUpdateId() const { return mUpdateId; }
    /// Low 16 bits of the update id: the count of value edits.
    int GetValuesUpdateId() const { return mUpdateId & 0xffff; }
    void SetWasData(int wasData) { mWasData = wasData; }
    int GetWasData() const { return mWasData; }

    /// No candidate, value 0; returns true.
    bool CandidateClear();
    /// Stores the candidate (the value as float); returns true.
    bool CandidateSet(DezTime time, double value);
    bool IsCandidate() const { return mCandidateTime.Get() != kNoCandidate; }
    double CandidateGet() const { return mCandidateValue; }
    DezTime CandidateGetTime() const { return mCandidateTime; }

    int KeyGetCount() const { return mKeyCount; }
    /// Consistency of the block table, the blocks and the attributes.
    bool CheckCurve() const;

    // ---- Reading ------------------------------------------------------------------

    /// The full key i.
    KFCurveKey KeyGet(int index) const;
    /// Keys whose attribute has KFCURVE_SELECT_POINT.
    int KeyGetSelectionCount() const;
    /// Data word 0 or 1; for 2 to 5 the int16 word / 9999.
    float KeyGetDataDouble(int index, EKFCurveDataIndex dataIndex) const;
    /// The piece of the curve around t (its key span, or the constant stretch before
    /// the first or after the last key) as the search left the hint; false when t lies
    /// on no piece that can be kept (weighted tangents, repetitions, fewer than two keys).
    /// With next, also the piece after t's span (the next span, or the constant stretch
    /// after the last key) when it can be kept. The pieces hold while the key-storage
    /// count the caller took before the call is unchanged.
    bool GetSegment(DezTime time, int hint, KFCurveSegment& segment, KFCurveSegment* next = nullptr);
    /// The piece between keys d and d + 1 as GetSegment makes it; false when there is
    /// no such span or it cannot be kept (weighted tangents, both keys at one time).
    bool GetSpanSegment(int d, KFCurveSegment& segment)
    {
        if (d >= 0 && d + 1 < mKeyCount)
            return SpanSegment(d, segment);
        segment.mKind = KFCurveSegment::eNone;
        return false;
    }
    /// Asks the processor to fetch the entry of the key table that GetSegment from the
    /// hint reads; only the curve's own fields are read. Changes nothing.
    void PrefetchKeyTable(int hint) const
    {
        if (hint >= 0 && hint + 2 < mKeyCount)
            __builtin_prefetch(&static_cast<void* const*>(mKeyBlocks)[(hint + 2) / KEY_BLOCK_COUNT]);
    }
    /// Asks the processor to fetch the keys GetSegment from the hint reads (best once
    /// PrefetchKeyTable brought their table entry). Changes nothing.
    void PrefetchKeys(int hint) const
    {
        if (hint >= 0 && hint + 2 < mKeyCount)
        {
            __builtin_prefetch(InternalPriKeyRead(hint));
            __builtin_prefetch(InternalPriKeyRead(hint + 2));
        }
    }
    /// Key position of t: an exact index on a key, i + fraction between keys i and
    /// i + 1, -0.5 before the first key, count - 0.5 after the last, -1 on an empty
    /// curve. The hint (the curve's own when null) is read and updated.
    double KeyFind(DezTime time, int* hint = nullptr);

    // ---- Modification bracket and events -------------------------------------------

    void KeyModifyBegin();
    /// Closing the outermost bracket merges attributes when due, resets the
    /// candidate and delivers the pending event.
    void KeyModifyEnd();
    /// Turning delivery on delivers a pending event.
    void CallbackEnable(bool enable);
    /// Records a change (and delivers it when delivery is on).
    void CallbackAddEvent(int type, int index);
    /// Clears the pending event.
    void CallbackClear();
    void CallbackRegister(KFCurveCallback function, void* object);
    /// Removes the last registration of this pair.
    void CallbackUnregister(KFCurveCallback function, void* object);

    // ---- Attribute data -------------------------------------------------------------

    /// Stores a data word (0, 1 float; 2, 3 clamped weight; 4, 5 velocity), copy on write.
    void KeySetDataDouble(int index, EKFCurveDataIndex dataIndex, float value);
    /// Stores the float at data position 0, 1 or 2 (TCB bias), copy on write.
    void KeySetDataFloat(int index, EKFCurveDataIndex dataIndex, float value);

    // ---- Storage --------------------------------------------------------------------

    /// InitBuffers unless the curve is locked.
    void ResizeKeyBuffer(int count, bool clear);
    /// Reserves storage for count keys; with clear, releases every key.
    void InitBuffers(int count, bool clear);
    /// Reserves storage for count keys on a curve without keys, whose slots
    /// 0 .. count - 1 the caller writes whole (time, value, attribute) next: storage
    /// taken for them is not zero-filled first. Slots past count are zero, as after
    /// InitBuffers.
    void InitBuffersToFill(int count);
    /// ResizeKeyBuffer(count, false) for a curve whose keys are built from a file and
    /// added next: its storage, zero-filled, lives with that of the curves read from
    /// files (see InitBuffersToFill) rather than in an allocation of its own.
    void ReserveKeysFromFile(int count);
    /// Releases every key and the storage; raises the removal events.
    void KeyClear();
    /// Returns unused blocks (and an oversized table), then merges attributes.
    void KeyShrink();

    // ---- Attribute sharing ----------------------------------------------------------

    /// Makes key i's attribute private (reference count 1).
    void KeyAttrSeparate(int index);
    /// Merges equal neighbouring attributes of keys start..stop + 1.
    void KeyAttrShrink(int start, int stop);

    // ---- Tangents -------------------------------------------------------------------

    /// Slope (value units per second) entering key i; the first key answers its right slope.
    float KeyGetLeftDerivative(int index);
    /// Slope leaving key i; the last key answers its left slope.
    float KeyGetRightDerivative(int index);
    /// Stores the left slope in key i - 1's words (as a slope or an auto value, by
    /// the two keys' modes); an unbroken user key gets the same right slope.
    void KeySetLeftDerivative(int index, float slope);
    /// Stores the right slope of a cubic auto or user key (not the last key).
    void KeySetRightDerivative(int index, float slope);
    /// Adds to the left slope when key i - 1 is a cubic user key.
    void KeyIncLeftDerivative(int index, float delta);
    /// Adds to the right slope of a cubic user key.
    void KeyIncRightDerivative(int index, float delta);
    /// Multiplies both slopes of a user or broken key.
    void KeyMultDerivative(int index, float factor);

    /// Left Bezier control value: v - dt x left slope / 3 (dt the interval before the key).
    float KeyGetLeftBezierTangeant(int index);
    /// Right Bezier control value: v + dt x right slope / 3 (dt the interval after the key).
    float KeyGetRightBezierTangeant(int index);
    /// Sets the left slope that puts the left control value at value.
    void KeySetLeftBezierTangeant(int index, float value);
    /// Sets the right slope that puts the right control value at value.
    void KeySetRightBezierTangeant(int index, float value);

    /// Auto value of the left side (the one reproducing the slope for non-auto keys).
    float KeyGetLeftAuto(int index, bool applyClamp = false);
    /// Auto value of the right side (the one reproducing the slope for non-auto keys).
    float KeyGetRightAuto(int index, bool applyClamp = false);
    /// Sets the left side from an auto value.
    void KeySetLeftAuto(int index, float value);
    /// Sets the right side from an auto value.
    void KeySetRightAuto(int index, float value);
    /// Cubic auto key whose both auto values are 0.
    bool IsKeyInterpolationPureCubicAuto(int index);

    /// Which sides of an auto key with the clamp bit sit on a plateau.
    void IsClamped(int index, bool& left, bool& right) const;

    /// Slope, weight, velocity and auto value of a side, with its weighted and velocity bits.
    KFCurveTangeantInfo KeyGetLeftDerivativeInfo(int index);
    KFCurveTangeantInfo KeyGetRightDerivativeInfo(int index);
    /// Sets a side from a description (auto value on auto tangents unless forceDerivative).
    void KeySetLeftDerivativeInfo(int index, KFCurveTangeantInfo info, bool forceDerivative = false);
    void KeySetRightDerivativeInfo(int index, KFCurveTangeantInfo info, bool forceDerivative = false);

    /// Weighted bits: the left side in key i - 1's attribute, the right side in key i's.
    bool KeyIsLeftTangeantWeighted(int index) const;
    bool KeyIsRightTangeantWeighted(int index) const;
    /// Stored weight / 9999 when weighted, else 1/3.
    float KeyGetLeftTangeantWeight(int index) const;
    float KeyGetRightTangeantWeight(int index) const;
    /// Velocity bits, read like the weighted bits.
    bool KeyIsLeftTangeantVelocity(int index) const;
    bool KeyIsRightTangeantVelocity(int index) const;
    /// Stored velocity / 9999 when set, else 0.
    float KeyGetLeftTangeantVelocity(int index) const;
    float KeyGetRightTangeantVelocity(int index) const;
    /// Set or clear a side's bit on a cubic key (copy on write).
    void KeySetLeftTangeantWeightedMode(int index, bool weighted);
    void KeySetRightTangeantWeightedMode(int index, bool weighted);
    void KeySetLeftTangeantVelocityMode(int index, bool velocity);
    void KeySetRightTangeantVelocityMode(int index, bool velocity);
    /// Marks the side weighted and stores the weight clamped to 1..9899 / 9999;
    /// adjustTangent rescales the slope of a very small weight.
    void KeySetLeftTangeantWeight(int index, float weight, bool adjustTangent = false);
    void KeySetRightTangeantWeight(int index, float weight, bool adjustTangent = false);
    /// Marks the side with a velocity and stores it x 9999.
    void KeySetLeftTangeantVelocity(int index, float velocity);
    void KeySetRightTangeantVelocity(int index, float velocity);
    /// Encodes a weight into data (right or next-left side), rescaling the slope of
    /// that side when the weight is too small for the encoding.
    static void TangentWeightAndAdjustTangent(EKFCurveDataIndex index, float weight, float* data);

    /// Changes the tangent mode of keys without changing the curve's shape.
    void KeyTangeantSetMode(bool selectedOnly, unsigned mode);
    /// Changes the interpolation of keys, keeping their slopes.
    void KeyTangeantSetInterpolation(bool selectedOnly, unsigned interpolation);
    /// Scales user slopes (and, without selectedOnly, the default value).
    void KeyScaleTangeant(bool selectedOnly, float factor);

    // ---- Evaluation -------------------------------------------------------------------

    /// Key position of t with the repetition modes folded in: KeyFind inside the keys,
    /// the matching time of the keys inside a repetition, 0 or count - 1 beyond one.
    double KeyFindAll(DezTime time, int* hint = nullptr);
    /// Value at a key position: the key's value, or the segment's interpolation.
    float EvaluateIndex(double position);
    /// Value at t, extrapolation included (the default value without keys).
    float Evaluate(DezTime time, int* hint = nullptr);
    /// Evaluate through the one-entry candidate cache (a value at the largest time,
    /// which marks "no candidate", is never cached).
    double CandidateEvaluate(DezTime time, int* hint = nullptr);
    /// Slopes at t in value units per second; 0 outside the keys.
    float EvaluateLeftDerivative(DezTime time, int* hint = nullptr);
    float EvaluateRightDerivative(DezTime time, int* hint = nullptr);
    /// Keys including the repetitions before and after.
    int KeyGetCountAll() const;
    /// Key index of an index into the repeated key sequence; segment receives 0 before,
    /// 1 in the pre repetitions, 2 on the keys, 3 in the post repetitions, 4 after.
    int MapIndexAll(int index, int& segment) const;
    /// Normalised time of a weighted segment at 1 - x, minus target.
    static float CubicWarp(float x, float target, float rightWeight, float nextLeftWeight);
    /// Secant root of function between x1 and x2 (at most 15 steps).
    static float rtsec(float (*function)(float, float, float, float), float x1, float x2, float target,
                       float rightWeight, float nextLeftWeight);

    // ---- Key editing ------------------------------------------------------------------

    /// Inserts a key at t (or replaces the key at exactly t); returns its index.
    int KeyAdd(DezTime time, KFCurveKey& key, int* hint = nullptr);
    /// Inserts a default cubic auto key holding the curve's value at t.
    int KeyAdd(DezTime time, int* hint = nullptr);
    /// Inserts a key with the value and the shared attribute of a source key.
    int KeyAdd(DezTime time, KFCurve* source, int sourceIndex, int* hint = nullptr);
    /// Appends a copy of a source key (sharing its attribute); -1 before the last key.
    int KeyAppend(DezTime time, KFCurve* source, int sourceIndex);
    /// Appends a key of the given value sharing the last key's attribute: the key,
    /// records and events of KeyAppend(time, this, last) followed by KeySetValue on the
    /// new key. -1 on an empty curve or before the last key.
    int KeyAppendSharingLast(DezTime time, float value);
    /// Appends a key with the default attribute, without event; -1 before the last key.
    int KeyAppendFast(DezTime time, float value);
    /// Adds keys after the last one inside an open modification whose end merges equal
    /// attributes: the i-th at times[i] with values[i], all with key's attribute. The
    /// keys, their attribute records and the events are those of KeyAdd(times[i], key)
    /// called for each once that modification has ended, without a search, a record and
    /// a merge step per key. Stops at a time not after the last key; adds none (0) where
    /// the end would not merge the run (no open modification, merging off, events
    /// delivered as they happen, too few keys, an attribute that never compares equal),
    /// so the caller adds them one by one.
    /// The keys added.
    int KeyAddSharedRun(const DezTime* times, const float* values, int count, const KFCurveKey& key);
    /// Appends copies of the source's keys first..last (their values, sharing their
    /// attribute records) at their times moved by `offset` ticks (saturating at the
    /// infinite times), after the curve's last key, while events are held: the keys,
    /// records and events of KeyAdd(time, source, i) called for each in turn, with the
    /// room taken once. Stops at a time not after the key before it; adds none (0) with
    /// events delivered as they happen, a source that is this curve, or more keys than a
    /// curve holds, so the caller adds them one by one.
    /// The keys added.
    int KeyAppendCopies(const KFCurve& source, int first, int last, long long offset);
    /// Overwrites key i (or appends at the key count); false when the order would break.
    bool KeySet(int index, KFCurveKey& key);
    bool KeySet(int index, KFCurve* source, int sourceIndex);
    /// Writes key i (or the reserved slot at the key count) field by field: the
    /// interpolation, tangent and weighted bits are replaced, the visibility bits
    /// cleared, the other bits kept (a key becoming cubic loses its weighted and
    /// velocity bits); weights as stored words, velocities saturated.
    void KeySet(int index, DezTime time, float value, unsigned interpolation, unsigned tangentMode, float data0,
                float data1, unsigned weightedMode, float weight0, float weight1, float velocity0,
                float velocity1);
    /// Writes key i's value (event 0x2010).
    void KeySetValue(int index, float value);
    /// Gives key i (or the slot at the key count) a private copy of attr.
    void KeyAttrSet(int index, const KPriFCurveKeyAttr& attr);
    /// Writes key i as a TCB key (no order test).
    void KeySetTCB(int index, DezTime time, float value, float tension, float continuity, float bias);
    /// Tangent bits (mask 0x7f00) of key i; auto on a cubic key adds time independence
    /// unless keepTimeDependence.
    void KeySetTangeantMode(int index, unsigned mode, bool keepTimeDependence = false);
    /// Weighted bits of key i under mask (within 0x3000000).
    void KeySetTangeantWeightMode(int index, unsigned mode, unsigned mask = DezAnimCurveDef::eWeightedAll);
    /// Moves key i to t, reordering past a neighbour; returns the key's new index.
    int KeyMove(int index, DezTime time);
    /// Removes key i; false out of range.
    bool KeyRemove(int index);
    /// Copies the settings and, with withKeys, the keys (sharing their attributes).
    void CopyFrom(KFCurve& source, bool withKeys = true);
    /// A new curve: a full copy over minus to plus infinity, else the settings only.
    KFCurve* Copy(DezTime start = DezTime(-0x7fffffffffffffffLL),
                  DezTime stop = DezTime(0x7fffffffffffffffLL));
    /// Takes count keys from caller blocks in the stored layout, pooling their attributes.
    void CopyExternalPriKeyAndAttr(void** blocks, int count);
    /// Selects every key (records changed in place).
    void KeySelectAll();
    /// Unselects every selected key (copy on write).
    void KeyUnselectAll();
    /// Hides every key's tangents (records changed in place).
    void KeyTangeantHide();

    // ---- Curve-wide operations (kfcurvespan.cpp) ---------------------------------------

    /// Turns the candidate (at time, unless time is the largest DezTime) into a key
    /// whose tangents keep the curve's shape; false without a candidate.
    bool CandidateKey(int* hint, int interpolation, int tangentMode, int style, bool applyToExisting,
                      DezTime time, double tolerance);
    /// Adds a key at time without changing the curve's shape; returns its index.
    int KeyInsert(DezTime time, int* hint = nullptr);
    /// Removes keys first to last inclusive (nothing when first > last); false on an
    /// empty curve. A curve left without keys keeps its former first key's value.
    bool Delete(int first, int last);
    /// Removes the keys in [start, stop] (without inclusive, keys exactly at either
    /// end stay); false on an empty curve.
    bool Delete(DezTime start, DezTime stop, bool inclusive);
    /// Pastes every key of source, the first at time; false when source has no keys.
    bool Insert(KFCurve* source, DezTime time, KFCurveTangeantInfo leftInfo);
    bool Insert(KFCurve* source, DezTime time, float leftDerivative, bool leftWeighted, float leftWeight);
    /// Replaces the keys of a span by the source's keys of that span moved by offset;
    /// an empty source with keyWhenEmpty leaves a flat stretch at its default value.
    bool Replace(KFCurve* source, DezTime start, DezTime stop, bool exactSpan, bool keyWhenEmpty, DezTime offset);
    /// Replace with the pasted values offset or mirrored, and the later keys too.
    bool ReplaceForEulerXYZ(KFCurve* source, DezTime start, DezTime stop, float insideOffset, float afterOffset,
                            bool mirrorInside, bool mirrorAfter, bool exactSpan, bool keyWhenEmpty, DezTime offset);
    /// Replace with the pasted values scaled by a factor running linearly across the span.
    bool ReplaceForQuaternion(KFCurve* source, DezTime start, DezTime stop, float startScale, float stopScale,
                              bool exactSpan, bool keyWhenEmpty, DezTime offset);
    /// Moves the (selected) keys in time and value; without keys, the default value.
    bool KeyMoveOf(bool selectedOnly, DezTime deltaTime, float deltaValue);
    /// Multiplies the (selected) key values, and without selectedOnly the default value.
    bool KeyScaleValue(bool selectedOnly, float factor);
    /// Sets the (selected) key values, and without selectedOnly the default value.
    bool KeyMoveValueTo(bool selectedOnly, float value);
    /// KeyScaleValue that also scales the user slopes around each scaled key.
    bool KeyScaleValueAndTangeant(bool selectedOnly, float factor);
    /// Extrema strictly inside the segment from key i to key i + 1 (0, 1 or 2).
    int FindPeaks(int index, DezTime& first, DezTime& second);
    int FindPeaks(int index, float& first, float& second);
    int FindPeaks(int index, DezTime& firstTime, float& firstValue, DezTime& secondTime, float& secondValue);
    /// Average, shortest and longest interval between consecutive keys.
    void KeyGetPeriods(DezTime& average, DezTime& minimum, DezTime& maximum);
    /// True when a key after the first is a plain cubic auto key with zero words.
    bool NormalsSeemsToComeFromAPlot();
    /// 2: regular sampled keys of one kind, 1: irregular or fewer than two keys, 0: mixed kinds.
    int GuessWasData(DezTime* start = nullptr, DezTime* period = nullptr);
    /// Appends the indices in [first, last] whose value lies in [minimum, maximum].
    void ExtractKeysIndex(DezArray<int>& indexes, int first, int last, double minimum, double maximum);

    // ---- DEZ storage (diviva/fileio/dezcontainer/kfcurvestore.cpp: it goes through DezIO) -

    /// Key version of the stored layout (4004, 4005: key list; 4007, 4009: arrays).
    using DezStoreVersionID = int;
    /// Writes the default value, the keys, the extrapolation and (with color) the
    /// colour as fields of the current block; returns true.
    bool DezStore(DezIO* io, bool onlyDefaults = false, bool color = true, DezStoreVersionID version = 4009);
    /// Writes the key arrays (versions 4007 and above).
    void DezStorePriKeyAndAttrArrays(DezIO* io, DezStoreVersionID version);
    /// False, changing nothing, without a "Default" field; else replaces the curve's content
    /// (false when damaged keys were reported: the good ones are kept).
    bool DezRetrieve(DezIO* io, bool onlyDefaults = false, bool color = false);
    /// Reads with the "Default" field open; replaces the curve's content; false when
    /// damaged key data was reported (the good keys are kept).
    bool DezInternalRetrieve(DezIO* io, bool onlyDefaults, bool color);
    /// Reads the key arrays and the extrapolation blocks.
    void DezRetrievePriKeyAndAttrArrays(DezIO* io, int version);
    /// Reads the extrapolation blocks; nothing for a null io.
    void DezRetrievePrePostExtrapolation(DezIO* io);

    // ---- Pools and global settings ----------------------------------------------------

    /// Creates the pools (first manager of the process).
    static void AllocateGlobals();
    /// Destroys the pools (last manager destroyed).
    static void FreeGlobals();
    /// A zero-filled block; the recycler's block size is served by the recycler.
    static void* WatchMalloc(unsigned size);
    static void WatchFree(void* block, unsigned size);
    /// Bytes of key storage allocated, free pooled blocks included.
    static int GetRecordingMemory() { return static_cast<int>(smGlobalRecordingMemory); }

    static KFCurveKeyAttrManager* smGlobalKeyAttrMemoryPool;
    static KMemoryBlockQueue* smGlobalKeyBufferQueue;
    static long long smGlobalRecordingMemory;
    /// While true, giving a cubic key an auto tangent also sets time independence.
    static const bool sConvertAutoTimeIndepedent;

    // ---- Engine internals ---------------------------------------------------------------

    /// The stored key i (i within the reserved capacity), for reading.
    const KPriFCurveKey* InternalPriKeyGetPtr(int index) const
    {
        return &static_cast<const KPriFCurveKey*>(
            mKeyBlocks[index / KEY_BLOCK_COUNT])[index % KEY_BLOCK_COUNT];
    }
    /// The stored key i, for writing: records a key-storage change. Take it again for
    /// a write that follows an evaluation.
    KPriFCurveKey* InternalPriKeyGetPtr(int index)
    {
        KFCurveStorageChanged();
        return &static_cast<KPriFCurveKey*>(mKeyBlocks[index / KEY_BLOCK_COUNT])[index % KEY_BLOCK_COUNT];
    }
    /// Key i's attribute (null beyond the key count), for reading.
    const KPriFCurveKeyAttr* InternalPriKeyAttrGetPtr(int index) const
    {
        return InternalPriKeyGetPtr(index)->mAttr;
    }
    /// Key i's attribute, for writing: records a key-storage change.
    KPriFCurveKeyAttr* InternalPriKeyAttrGetPtr(int index) { return InternalPriKeyGetPtr(index)->mAttr; }
    /// The stored key i for reading, whatever the constness of the curve at hand.
    const KPriFCurveKey* InternalPriKeyRead(int index) const { return InternalPriKeyGetPtr(index); }
    /// Key i's attribute for reading, whatever the constness of the curve at hand.
    const KPriFCurveKeyAttr* InternalPriKeyAttrRead(int index) const
    {
        return InternalPriKeyAttrGetPtr(index);
    }
    /// Takes one reference on a record.
    static void KeyAttrAddRef(KPriFCurveKeyAttr* attr)
    {
        if (attr)
            ++attr->mRefCount;
    }
    /// Adds the references of `count` keys at once (a run of keys sharing the record).
    static void KeyAttrAddRefs(KPriFCurveKeyAttr* attr, uint32_t count)
    {
        if (attr)
            attr->mRefCount += count;
    }
    /// Drops one reference; the record goes back to the pool at zero.
    static void KeyAttrRelease(KPriFCurveKeyAttr* attr) { KeyAttrReleaseRefs(attr, 1); }
    /// Drops the references of `count` keys at once (at most those held); the record
    /// goes back to the pool at zero.
    static void KeyAttrReleaseRefs(KPriFCurveKeyAttr* attr, uint32_t count);
    /// Key i's flag word (0 without attribute).
    int KeyGetFlags(int index) const
    {
        const KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(index);
        return attr ? attr->mFlags : 0;
    }
    /// Sets the candidate time to none (keys changed shape).
    void CandidateReset() { mCandidateTime = DezTime(kNoCandidate); }
    /// Flag-change pattern: nothing when equal, else separate and store, raising 0x8010.
    void KeySetFlags(int index, int flags);
    /// A weight as stored: value x 9999 truncated, within 1..9899 (NaN stores 1).
    static int16_t EncodeTangentWeight(float weight);
    /// A velocity as stored: value x 9999 truncated, saturated to the int16 range (NaN stores 0).
    static int16_t EncodeTangentVelocity(float velocity);

    static constexpr long long kNoCandidate = 0x7fffffffffffffffLL;

    // ---- Fields -------------------------------------------------------------------------

    float mColor[3];
    float mValue;
    int32_t mUpdateId;
    int32_t mFlags;
    int32_t mOptimizeThreshold;
    int32_t mKeyModifyCount;
    KFCurveTrackedField<void**> mKeyBlocks;
    KFCurveTrackedField<int32_t> mKeyCount;
    int32_t mKeyCapacity;
    int32_t mLastBlock;
    /// Blocks mSlabFirst .. mSlabFirst + mSlabBlocks - 1 are slices of one allocation,
    /// mSlab: a reservation of several blocks at once (a read curve, a copy, a known
    /// frame count) takes them in one piece instead of one heap block each, which was
    /// most of the cost of reading a file's curves. Every other block is a single
    /// block of the recycler.
    void* mSlab = nullptr;
    int32_t mSlabFirst = 0;
    int32_t mSlabBlocks = 0;
    /// The shared chunk mSlab is carved from: the storage of curves read from a file
    /// (InitBuffersToFill, ReserveKeysFromFile), which live together, is packed into
    /// large chunks that take huge pages; null when mSlab is an allocation of its own.
    KMemorySlabChunk* mSlabChunk = nullptr;
    KFCurveTrackedField<int32_t> mPreExtrapolation;      ///< a DezAnimCurveBase::EExtrapolationType value
    KFCurveTrackedField<int32_t> mPreExtrapolationCount; ///< repetitions, read as unsigned (-1: without end)
    KFCurveTrackedField<int32_t> mPostExtrapolation;
    KFCurveTrackedField<int32_t> mPostExtrapolationCount;
    int32_t mWasData;
    int32_t mLastSearchIndex;
    DezTime mCandidateTime;
    float mCandidateValue;
    KFCurveEvent mEvent;
    DezArray<KFCurveCallback> mCallbackFunctions;
    DezArray<void*> mCallbackObjects;

private:
    /// After a candidate became the new key index (at fraction of its old segment):
    /// splits the weights of a weighted segment and refits the auto and TCB parameters
    /// of the key and its neighbours so that every key keeps its slopes.
    void KeepShapeAroundNewKey(int index, double fraction, bool splittable, bool autoKey, bool hasPrev,
                               bool hasNext, KFCurveTangeantInfo left, KFCurveTangeantInfo right,
                               KFCurveTangeantInfo prevLeft, KFCurveTangeantInfo prevRight,
                               KFCurveTangeantInfo nextLeft, KFCurveTangeantInfo nextRight);
    /// The key position of t when it lies on key hint or in a segment next to it (the
    /// position and hint the search would give); false otherwise.
    bool KeyFindNearHint(DezTime time, int& hint, double& position) const;
    void DeliverEvent();
    /// Records count held changes of the given type (no display change) to keys
    /// firstIndex..lastIndex in one step: the state as many CallbackAddEvent calls
    /// leave it while delivery is off.
    /// Places a key after the last one, sharing `attr`; no event is recorded.
    void PlaceAppendedKey(DezTime time, float value, KPriFCurveKeyAttr* attr);
    void AddHeldEvents(int type, int firstIndex, int lastIndex, int count);
    /// Drops every key's reference on its attribute record (the keys stay counted).
    void ReleaseKeyAttrs();
    void FreeStorage();
    /// InitBuffers; shared takes the slab from a shared chunk, zero-filled unless toFill.
    void Reserve(int count, bool clear, bool shared, bool toFill);
    /// Whether table entry b is a slice of mSlab.
    bool InSlab(int b) const { return mSlab && b >= mSlabFirst && b < mSlabFirst + mSlabBlocks; }
    double KeyFindSearch(DezTime time, int& hint);
    void KeySetNextLeftWeightWord(int index, float weight);
    /// The constant piece before the first or after the last key; false unless the
    /// extrapolation there is constant.
    bool OutsideSegment(bool before, KFCurveSegment& segment);
    /// The piece between keys d and d + 1; false for a weighted or empty span.
    bool SpanSegment(int d, KFCurveSegment& segment);
    float TCBLeftDerivative(int index, const KPriFCurveKeyAttr& tcb);
    /// Seconds between two key times, as the search fraction wants them.
    static double Seconds(DezTime t) { return t.GetSecondDouble(); }
};

/// A new curve (null when the allocation fails).
KFCurve* KFCurveCreate();
/// Reads a stored curve into curve (its keys cleared first) or, when null, into a
/// new curve; null when the block has no "Default" field.
KFCurve* KFCurveCreate(DezIO* io, KFCurve* curve, bool onlyDefaults = false, bool color = false);
KFCurve* KFCurveCreate(DezIO* io, bool onlyDefaults = false, bool color = false);

/// Plot period of the layer and time-warp merge.
DezTime KFCURVE_GetPlotPeriod();
void KFCURVE_SetPlotPeriod(DezTime period);

/// Recycler threshold: the number of free key blocks kept.
void KFCURVE_SetFCurveRecordMemoryBlockCount(int count);
/// The recycler's block size (1024).
int KFCURVE_GetFCurveMemoryBlockSize();
/// Frees the recycler's free blocks; blocks held by curves stay valid.
void KFCURVE_ClearMemoryBlockQueue();

} // namespace diviva
