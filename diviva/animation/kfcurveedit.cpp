// KFCurve key editing: adding, appending, setting, moving and removing keys,
// copying curves and the selection operations.
//
// Keys sit in 1024-byte blocks of 42 (key i is slot i % 42 of block i / 42), so an
// insertion or a removal shifts the keys after it by one slot with one memmove per
// block and a carry across each block boundary. Appending at the end shifts nothing.
// Every operation keeps the curve's invariants: times strictly increase with the
// index (the order-breaking edits refuse or reorder), every key has an attribute and
// no slot beyond the key count holds one, and a shared attribute is separated before
// one key's attribute changes.
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace diviva
{

namespace
{

using namespace keyflags;

constexpr int kWeightedVelocityMask =
    static_cast<int>(DezAnimCurveDef::eWeightedAll) | static_cast<int>(DezAnimCurveDef::eVelocityAll);
constexpr int kSelectionMask = KFCURVE_SELECT_POINT | KFCURVE_SELECT_LEFT | KFCURVE_SELECT_RIGHT;

// Largest key count: the block table's slot count must stay within an int.
constexpr int kMaxKeyCount = INT_MAX - KEY_BLOCK_COUNT * KEY_LIST_BLOCK_COUNT;

// A weight as its int16 word: above 0.99 stores 9899, below 0.00010001 stores 1.
// NaN, which no comparison orders, stores the default third.
int16_t EncodeWeight(float weight)
{
    if (weight > 0.99f)
        return 9899;
    if (weight < 0.00010001f)
        return 1;
    if (!(weight == weight))
        return kDefaultWeightWord;
    return static_cast<int16_t>(weight * 9999.0f);
}

// A velocity as its int16 word: the truncation of value x 9999, saturated to the
// word's range (NaN stores 0).
int16_t EncodeVelocity(float velocity)
{
    const float scaled = velocity * 9999.0f;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(scaled);
}

float WordPairAsFloat(const int16_t* words)
{
    float value;
    std::memcpy(&value, words, sizeof(value));
    return value;
}

// Equal content: flags, both data floats and the weight and velocity word pairs,
// each compared as a 32-bit float.
bool AttrEqual(const KPriFCurveKeyAttr& a, const KPriFCurveKeyAttr& b)
{
    return a.mFlags == b.mFlags && a.mData[0] == b.mData[0] && a.mData[1] == b.mData[1] &&
           WordPairAsFloat(a.mWeight) == WordPairAsFloat(b.mWeight) &&
           WordPairAsFloat(a.mVelocity) == WordPairAsFloat(b.mVelocity);
}

// A fresh pooled record holding a copy of attr, reference count 1.
KPriFCurveKeyAttr* NewAttr(const KPriFCurveKeyAttr& attr)
{
    KPriFCurveKeyAttr* record = KFCurve::smGlobalKeyAttrMemoryPool->Allocate();
    *record = attr;
    record->mRefCount = 1;
    return record;
}

KFCurveTangeantInfo DefaultLeftInfo()
{
    KFCurveTangeantInfo info{};
    info.mDerivative = 0.0f;
    info.mWeight = DezAnimCurveDef::sDEFAULT_WEIGHT;
    info.mVelocity = 0.0f;
    info.mAuto = 0.0f;
    info.mIsWeighted = false;
    info.mHasVelocity = false;
    return info;
}

// The stored key at index i of a block table.
KPriFCurveKey* Slot(void** blocks, int i)
{
    return &static_cast<KPriFCurveKey*>(blocks[i / KEY_BLOCK_COUNT])[i % KEY_BLOCK_COUNT];
}

// Moves keys j .. count - 1 up one slot; slot count must be reserved.
void ShiftUp(void** blocks, int j, int count)
{
    const int lastBlock = count / KEY_BLOCK_COUNT;
    const int firstBlock = j / KEY_BLOCK_COUNT;
    for (int b = lastBlock; b > firstBlock; --b)
    {
        KPriFCurveKey* block = static_cast<KPriFCurveKey*>(blocks[b]);
        const int top = b == lastBlock ? count % KEY_BLOCK_COUNT : KEY_BLOCK_COUNT - 1;
        std::memmove(block + 1, block, static_cast<size_t>(top) * sizeof(KPriFCurveKey));
        block[0] = static_cast<KPriFCurveKey*>(blocks[b - 1])[KEY_BLOCK_COUNT - 1];
    }
    KPriFCurveKey* block = static_cast<KPriFCurveKey*>(blocks[firstBlock]);
    const int start = j % KEY_BLOCK_COUNT;
    const int top = firstBlock == lastBlock ? count % KEY_BLOCK_COUNT : KEY_BLOCK_COUNT - 1;
    std::memmove(block + start + 1, block + start, static_cast<size_t>(top - start) * sizeof(KPriFCurveKey));
}

// Moves keys i + 1 .. count - 1 down one slot and zeroes the vacated last slot.
void ShiftDown(void** blocks, int i, int count)
{
    const int lastBlock = (count - 1) / KEY_BLOCK_COUNT;
    const int firstBlock = i / KEY_BLOCK_COUNT;
    for (int b = firstBlock; b <= lastBlock; ++b)
    {
        KPriFCurveKey* block = static_cast<KPriFCurveKey*>(blocks[b]);
        const int start = b == firstBlock ? i % KEY_BLOCK_COUNT : 0;
        const int end = b == lastBlock ? (count - 1) % KEY_BLOCK_COUNT : KEY_BLOCK_COUNT - 1;
        std::memmove(block + start, block + start + 1,
                     static_cast<size_t>(end - start) * sizeof(KPriFCurveKey));
        if (b < lastBlock)
            block[KEY_BLOCK_COUNT - 1] = static_cast<KPriFCurveKey*>(blocks[b + 1])[0];
    }
    std::memset(static_cast<void*>(Slot(blocks, count - 1)), 0, sizeof(KPriFCurveKey));
}

bool IsExactHit(double position)
{
    return position >= 0.0 && position == std::floor(position);
}

// Adds a key at `time` and returns its index (-1 when the curve holds the most keys
// it can). When a key is already there, `replace(index)` overwrites it; otherwise
// the later keys move up one slot and `fill(index, slot)` writes the new key, which
// already counts, before the search hint and the event name it.
template <class Replace, class Fill>
int AddKey(KFCurve& curve, DezTime time, int* hint, Replace replace, Fill fill)
{
    int* searchHint = hint ? hint : &curve.mLastSearchIndex;
    const int count = curve.mKeyCount;
    if (count >= kMaxKeyCount)
        return -1;
    curve.InitBuffers(count + 1, false);
    curve.CandidateReset();
    int index = 0;
    // A key after the last one (keys read in time order) lands at the end: the
    // search would give the same place, and no key moves.
    if (count > 0 && curve.InternalPriKeyRead(count - 1)->mTime < time)
        index = count;
    else if (count > 0)
    {
        const double position = curve.KeyFind(time, searchHint);
        if (IsExactHit(position))
        {
            const int hit = static_cast<int>(position);
            replace(hit);
            return hit;
        }
        index = static_cast<int>(std::ceil(position));
        ShiftUp(curve.mKeyBlocks, index, count);
    }
    KPriFCurveKey* slot = curve.InternalPriKeyGetPtr(index);
    slot->mTime = time;
    curve.mKeyCount = count + 1;
    fill(index, *slot);
    *searchHint = index;
    curve.CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, index);
    return index;
}

} // namespace

// ---- KFCurveKey ---------------------------------------------------------------------

void KFCurveKey::Set(DezTime time, float value, unsigned interpolation, unsigned tangentMode, float data0,
                     float data1, unsigned weightedMode, float weight0, float weight1, float velocity0,
                     float velocity1)
{
    mTime = time;
    mValue = value;
    const int newInterpolation = static_cast<int>(interpolation) & kInterpolationMask;
    if (!IsCubic(mFlags) && IsCubic(newInterpolation))
        mFlags &= ~kWeightedVelocityMask;
    mFlags = (mFlags & ~kInterpolationMask) | newInterpolation;
    mData[0] = data0;
    mData[1] = data1;
    mWeight[0] = EncodeWeight(weight0);
    mWeight[1] = EncodeWeight(weight1);
    mFlags &= ~(kTangentMask | kVisibilityMask | kWeightedMask);
    int tangent = static_cast<int>(tangentMode) & kTangentMask;
    if (IsCubic(newInterpolation) && (tangent & DezAnimCurveDef::eTangentAuto))
        tangent |= DezAnimCurveDef::eTangentGenericTimeIndependent;
    mFlags |= tangent | (static_cast<int>(weightedMode) & kWeightedMask);
    mVelocity[0] = EncodeVelocity(velocity0);
    mVelocity[1] = EncodeVelocity(velocity1);
}

void KFCurveKey::SetInterpolation(unsigned interpolation)
{
    const int newInterpolation = static_cast<int>(interpolation) & kInterpolationMask;
    if (!IsCubic(mFlags) && IsCubic(newInterpolation))
    {
        mFlags &= ~kWeightedVelocityMask;
        mWeight[0] = kDefaultWeightWord;
        mWeight[1] = kDefaultWeightWord;
        mVelocity[0] = 0;
        mVelocity[1] = 0;
    }
    mFlags = (mFlags & ~kInterpolationMask) | newInterpolation;
}

// ---- Adding and setting keys ----------------------------------------------------------

int KFCurve::KeyAdd(DezTime time, KFCurveKey& key, int* hint)
{
    return AddKey(
        *this, time, hint,
        [&](int hit)
        {
            KFCurveKey replacement = key;
            replacement.mTime = time;
            KeySet(hit, replacement);
        },
        [&](int index, KPriFCurveKey& slot)
        {
            slot.mValue = key.mValue;
            slot.mAttr = nullptr;
            KeyAttrSet(index, AttrFromKey(key));
        });
}

int KFCurve::KeyAdd(DezTime time, int* hint)
{
    KFCurveKey key{};
    key.mTime = time;
    key.mValue = Evaluate(time, hint);
    key.mFlags = kDefaultKeyFlags;
    key.mWeight[0] = kDefaultWeightWord;
    key.mWeight[1] = kDefaultWeightWord;
    return KeyAdd(time, key, hint);
}

int KFCurve::KeyAdd(DezTime time, KFCurve* source, int sourceIndex, int* hint)
{
    if (!source || sourceIndex < 0 || sourceIndex >= source->mKeyCount)
        return -1;
    // Read the source key first: the source may be this curve, whose keys move below.
    const KPriFCurveKey* sourceKey = source->InternalPriKeyRead(sourceIndex);
    const float value = sourceKey->mValue;
    KPriFCurveKeyAttr* attr = sourceKey->mAttr;

    return AddKey(
        *this, time, hint,
        [&](int hit)
        {
            KPriFCurveKey* slot = InternalPriKeyGetPtr(hit);
            slot->mValue = value;
            if (slot->mAttr != attr)
            {
                KeyAttrAddRef(attr);
                KeyAttrRelease(slot->mAttr);
                slot->mAttr = attr;
            }
        },
        [&](int, KPriFCurveKey& slot)
        {
            slot.mValue = value;
            KeyAttrAddRef(attr);
            slot.mAttr = attr;
        });
}

void KFCurve::PlaceAppendedKey(DezTime time, float value, KPriFCurveKeyAttr* attr)
{
    const int count = mKeyCount;
    InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(count);
    slot->mTime = time;
    slot->mValue = value;
    KeyAttrAddRef(attr);
    slot->mAttr = attr;
    mKeyCount = count + 1;
    CandidateReset();
}

int KFCurve::KeyAppend(DezTime time, KFCurve* source, int sourceIndex)
{
    if (!source || sourceIndex < 0 || sourceIndex >= source->mKeyCount)
        return -1;
    const int count = mKeyCount;
    if (count >= kMaxKeyCount || (count > 0 && time < InternalPriKeyRead(count - 1)->mTime))
        return -1;
    const KPriFCurveKey* sourceKey = source->InternalPriKeyRead(sourceIndex);
    const float value = sourceKey->mValue;
    PlaceAppendedKey(time, value, sourceKey->mAttr);
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, count);
    return count;
}

int KFCurve::KeyAppendSharingLast(DezTime time, float value)
{
    const int count = mKeyCount;
    // Delivered events show the key before its value is set: the two steps as they are.
    if (count == 0 || GetFlag(mFlags, KFCURVE_FLAG_CALLBACK_ENABLED))
    {
        const int index = KeyAppend(time, this, count - 1);
        if (index >= 0)
            KeySetValue(index, value);
        return index;
    }
    // Readers append every key of a file this way: one lookup and one event record per key.
    const KPriFCurveKey* last = InternalPriKeyRead(count - 1);
    if (count >= kMaxKeyCount || time < last->mTime)
        return -1;
    PlaceAppendedKey(time, value, last->mAttr);
    AddHeldEvents(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED | KFCURVEEVENT_KEY_VALUE, count, count, 2);
    return count;
}

int KFCurve::KeyAppendFast(DezTime time, float value)
{
    const int count = mKeyCount;
    if (count >= kMaxKeyCount || (count > 0 && time < InternalPriKeyRead(count - 1)->mTime))
        return -1;
    InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(count);
    slot->mTime = time;
    slot->mValue = value;
    KPriFCurveKeyAttr* attr = smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    KeyAttrAddRef(attr);
    slot->mAttr = attr;
    mKeyCount = count + 1;
    CandidateReset();
    IncrementUpdateId(1);
    return count;
}

bool KFCurve::KeySet(int index, KFCurveKey& key)
{
    CandidateReset();
    const int count = mKeyCount;
    // Only existing keys and the slot at the key count can be written.
    if (index < 0 || index > count || index >= kMaxKeyCount)
        return false;
    if (index >= 1 && InternalPriKeyRead(index - 1)->mTime >= key.mTime)
        return false;
    if (index < count - 1 && key.mTime >= InternalPriKeyRead(index + 1)->mTime)
        return false;
    if (index == count)
        InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(index);
    slot->mTime = key.mTime;
    slot->mValue = key.mValue;
    KeyAttrSet(index, AttrFromKey(key));
    return true;
}

void KFCurve::KeySet(int index, DezTime time, float value, unsigned interpolation, unsigned tangentMode,
                     float data0, float data1, unsigned weightedMode, float weight0, float weight1,
                     float velocity0, float velocity1)
{
    // Only stored keys and a reserved slot right after them can be written.
    if (index < 0 || index > mKeyCount || index >= mKeyCapacity)
        return;
    KPriFCurveKey* stored = InternalPriKeyGetPtr(index);
    stored->mTime = time;
    stored->mValue = value;

    int flags = index < mKeyCount && stored->mAttr ? stored->mAttr->mFlags : 0;
    if (!keyflags::IsCubic(flags) && interpolation == DezAnimCurveDef::eInterpolationCubic)
        flags &= ~(keyflags::kWeightedMask | keyflags::kVelocityMask);
    flags = (flags & ~keyflags::kInterpolationMask) | (int(interpolation) & keyflags::kInterpolationMask);
    int tangent = int(tangentMode) & keyflags::kTangentMask;
    if (sConvertAutoTimeIndepedent && keyflags::IsCubic(flags) && (tangent & DezAnimCurveDef::eTangentAuto))
        tangent |= DezAnimCurveDef::eTangentGenericTimeIndependent;
    flags = (flags & ~keyflags::kTangentMask) | tangent;
    flags = (flags & ~keyflags::kWeightedMask) | (int(weightedMode) & keyflags::kWeightedMask);
    flags &= ~keyflags::kVisibilityMask;

    KPriFCurveKeyAttr attr{};
    attr.mFlags = flags;
    attr.mData[0] = data0;
    attr.mData[1] = data1;
    attr.mWeight[0] = EncodeTangentWeight(weight0);
    attr.mWeight[1] = EncodeTangentWeight(weight1);
    attr.mVelocity[0] = EncodeTangentVelocity(velocity0);
    attr.mVelocity[1] = EncodeTangentVelocity(velocity1);
    KeyAttrSet(index, attr);
}

void KFCurve::KeySetValue(int index, float value)
{
    if (index < 0 || index >= mKeyCount)
        return;
    InternalPriKeyGetPtr(index)->mValue = value;
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE, index);
}

bool KFCurve::KeySet(int index, KFCurve* source, int sourceIndex)
{
    CandidateReset();
    const int count = mKeyCount;
    if (!source || sourceIndex < 0 || sourceIndex >= source->mKeyCount || index < 0 || index > count ||
        index >= kMaxKeyCount)
        return false;
    const KPriFCurveKey* sourceKey = source->InternalPriKeyRead(sourceIndex);
    const DezTime time = sourceKey->mTime;
    const float value = sourceKey->mValue;
    KPriFCurveKeyAttr* attr = sourceKey->mAttr;
    if (index >= 1 && InternalPriKeyRead(index - 1)->mTime >= time)
        return false;
    if (index < count - 1 && time >= InternalPriKeyRead(index + 1)->mTime)
        return false;
    if (index == count)
        InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(index);
    slot->mTime = time;
    slot->mValue = value;
    if (slot->mAttr != attr)
    {
        KeyAttrAddRef(attr);
        KeyAttrRelease(slot->mAttr);
        slot->mAttr = attr;
    }
    if (index < count)
    {
        CallbackAddEvent(
            KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE | KFCURVEEVENT_KEY_TIME | KFCURVEEVENT_KEY_ATTR, index);
    }
    else
    {
        mKeyCount = index + 1;
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, count);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, index);
    }
    return true;
}

void KFCurve::KeyAttrSet(int index, const KPriFCurveKeyAttr& attr)
{
    const int count = mKeyCount;
    // Only existing keys and the slot at the key count can be given an attribute.
    if (index < 0 || index > count || index >= kMaxKeyCount)
        return;
    if (index == count)
        InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(index);
    KPriFCurveKeyAttr* current = slot->mAttr;
    if (current && (current == &attr || AttrEqual(*current, attr)))
        return;
    // Copy first: attr may be a record that the release below returns to the pool.
    KPriFCurveKeyAttr content = attr;
    content.mRefCount = 1;
    if (current && current->mRefCount == 1)
    {
        *current = content;
    }
    else
    {
        KeyAttrRelease(current);
        slot->mAttr = NewAttr(content);
    }
    if (index >= count)
    {
        mKeyCount = index + 1;
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, count);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, index);
    }
    else
    {
        CallbackAddEvent(
            KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE | KFCURVEEVENT_KEY_TIME | KFCURVEEVENT_KEY_ATTR, index);
    }
}

void KFCurve::KeySetTCB(int index, DezTime time, float value, float tension, float continuity, float bias)
{
    const int count = mKeyCount;
    if (index < 0 || index > count || index >= kMaxKeyCount)
        return;
    if (index == count)
        InitBuffers(count + 1, false);
    KPriFCurveKey* slot = InternalPriKeyGetPtr(index);
    slot->mTime = time;
    slot->mValue = value;
    KPriFCurveKeyAttr attr{};
    attr.mFlags = static_cast<int>(DezAnimCurveDef::eInterpolationCubic) |
                  static_cast<int>(DezAnimCurveDef::eTangentTCB);
    attr.mData[0] = tension;
    attr.mData[1] = continuity;
    attr.SetTCBBias(bias);
    KeyAttrSet(index, attr);
}

void KFCurve::KeySetTangeantMode(int index, unsigned mode, bool keepTimeDependence)
{
    if (index < 0 || index >= mKeyCount)
        return;
    const int flags = KeyGetFlags(index);
    int tangent = static_cast<int>(mode) & kTangentMask;
    if (!keepTimeDependence && IsCubic(flags) && (tangent & DezAnimCurveDef::eTangentAuto))
        tangent |= DezAnimCurveDef::eTangentGenericTimeIndependent;
    KeySetFlags(index, (flags & ~kTangentMask) | tangent);
}

void KFCurve::KeySetTangeantWeightMode(int index, unsigned mode, unsigned mask)
{
    if (index < 0 || index >= mKeyCount)
        return;
    const int limited = static_cast<int>(mask) & kWeightedMask;
    const int flags = KeyGetFlags(index);
    KeySetFlags(index, (flags & ~limited) | (static_cast<int>(mode) & limited));
}

// ---- Moving and removing ------------------------------------------------------------------

int KFCurve::KeyMove(int index, DezTime time)
{
    const int count = mKeyCount;
    if (index < 0 || index >= count)
        return -1;
    const long long epsilon = gsTimeEpsilon.Get() > 0 ? gsTimeEpsilon.Get() : 1;
    using u64 = unsigned long long;
    KeyModifyBegin();
    const DezTime current = InternalPriKeyRead(index)->mTime;
    const bool forward = time > current;
    bool reorder = false;
    if (!forward && index > 0)
    {
        const DezTime previous = InternalPriKeyRead(index - 1)->mTime;
        reorder = time < previous ||
                  static_cast<u64>(time.Get()) - static_cast<u64>(previous.Get()) < static_cast<u64>(epsilon);
    }
    else if (forward && index < count - 1)
    {
        const DezTime next = InternalPriKeyRead(index + 1)->mTime;
        reorder = time > next ||
                  static_cast<u64>(next.Get()) - static_cast<u64>(time.Get()) < static_cast<u64>(epsilon);
    }

    if (!reorder)
    {
        InternalPriKeyGetPtr(index)->mTime = time;
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_TIME, index);
        KeyModifyEnd();
        return index;
    }

    // A free time at or after the requested one, epsilon by epsilon.
    DezTime free = time;
    double position = KeyFind(free);
    while (IsExactHit(position))
    {
        if (free.Get() > LLONG_MAX - epsilon)
        {
            // No free time fits the time type: the key stays where it is.
            KeyModifyEnd();
            return index;
        }
        free = DezTime(free.Get() + epsilon);
        position = KeyFind(free);
    }
    const int insert = static_cast<int>(std::ceil(position));

    const KFCurveTangeantInfo ownInfo = KeyGetLeftDerivativeInfo(index);
    const bool hasNext = index + 1 < count;
    const KFCurveTangeantInfo nextInfo = hasNext ? KeyGetLeftDerivativeInfo(index + 1) : DefaultLeftInfo();
    const KFCurveTangeantInfo insertInfo =
        insert > 0 && (!forward || insert < count) ? KeyGetLeftDerivativeInfo(insert) : DefaultLeftInfo();
    KFCurveKey key = KeyGet(index);

    KeyRemove(index);
    const int added = KeyAdd(free, key);

    if (forward)
    {
        KeySetLeftDerivativeInfo(added, ownInfo, false);
        if (insert < count)
            KeySetLeftDerivativeInfo(added + 1, insertInfo, false);
        KeySetLeftDerivativeInfo(index, nextInfo, false);
    }
    else
    {
        if (added > 0)
            KeySetLeftDerivativeInfo(added, ownInfo, false);
        KeySetLeftDerivativeInfo(added + 1, insertInfo, false);
        if (hasNext)
            KeySetLeftDerivativeInfo(index + 1, nextInfo, false);
    }
    KeyModifyEnd();
    return added;
}

bool KFCurve::KeyRemove(int index)
{
    const int count = mKeyCount;
    if (index < 0 || index >= count)
        return false;
    KeyModifyBegin();
    KPriFCurveKey* slot = InternalPriKeyGetPtr(index);
    if (count == 1)
        SetValue(slot->mValue);
    KPriFCurveKeyAttr* attr = slot->mAttr;
    const bool keepNext = index < count - 1;
    const KFCurveTangeantInfo nextInfo = keepNext ? KeyGetLeftDerivativeInfo(index + 1) : DefaultLeftInfo();
    ShiftDown(mKeyBlocks, index, count);
    mKeyCount = count - 1;
    KeyAttrRelease(attr);
    CandidateReset();
    // The key that took the removed one's place keeps its left tangent; set on the
    // finished curve so that its neighbours are the real ones.
    if (keepNext)
        KeySetLeftDerivativeInfo(index, nextInfo, false);
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, index);
    KeyModifyEnd();
    return true;
}

// ---- Copying ------------------------------------------------------------------------------

void KFCurve::CopyFrom(KFCurve& source, bool withKeys)
{
    // A curve already equals itself; copying onto itself would double every
    // attribute reference.
    if (&source == this)
        return;
    KeyModifyBegin();
    KeyClear();
    const int sourceCount = source.mKeyCount;
    if (sourceCount == 0)
    {
        SetValue(source.mValue);
        if (withKeys)
        {
            ResizeKeyBuffer(0, false);
            CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, 0);
            CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, -1);
        }
    }
    else if (!withKeys)
    {
        SetValue(source.mValue);
    }
    else
    {
        mValue = source.mValue;
        // Reserved even on a locked curve: the keys were just cleared and must be
        // copied into storage that exists.
        InitBuffers(sourceCount, false);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, 0);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED, mKeyCount - 1);
        mKeyCount = sourceCount;
        const int blocks = (sourceCount - 1) / KEY_BLOCK_COUNT + 1;
        for (int b = 0; b < blocks; ++b)
            std::memcpy(mKeyBlocks[b], source.mKeyBlocks[b], KEY_BLOCK_SIZE);
        // A reference per key, a run of keys sharing a record at once.
        KPriFCurveKeyAttr* run = nullptr;
        uint32_t held = 0;
        for (int first = 0, b = 0; first < sourceCount; first += KEY_BLOCK_COUNT, ++b)
        {
            const KPriFCurveKey* block = static_cast<const KPriFCurveKey*>(mKeyBlocks[b]);
            const int keys = std::min(KEY_BLOCK_COUNT, sourceCount - first);
            for (int k = 0; k < keys; ++k)
            {
                if (block[k].mAttr != run)
                {
                    KeyAttrAddRefs(run, held);
                    run = block[k].mAttr;
                    held = 0;
                }
                ++held;
            }
        }
        KeyAttrAddRefs(run, held);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, 0);
        CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, sourceCount - 1);
    }
    std::memcpy(mColor, source.mColor, sizeof(mColor));
    mWasData = source.mWasData;
    mCandidateTime = source.mCandidateTime;
    mCandidateValue = source.mCandidateValue;
    mPreExtrapolation = source.mPreExtrapolation;
    mPreExtrapolationCount = source.mPreExtrapolationCount;
    mPostExtrapolation = source.mPostExtrapolation;
    mPostExtrapolationCount = source.mPostExtrapolationCount;
    CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, -1);
    KeyModifyEnd();
}

KFCurve* KFCurve::Copy(DezTime start, DezTime stop)
{
    KFCurve* copy = KFCurveCreate();
    if (!copy)
        return nullptr;
    if (start.Get() == LLONG_MIN + 1 && stop.Get() == LLONG_MAX)
    {
        copy->CopyFrom(*this, true);
    }
    else
    {
        copy->mValue = mValue;
        copy->mWasData = mWasData;
        copy->mCandidateTime = mCandidateTime;
        copy->mCandidateValue = mCandidateValue;
        copy->mUpdateId = mUpdateId;
    }
    return copy;
}

void KFCurve::CopyExternalPriKeyAndAttr(void** blocks, int count)
{
    if (mKeyCount > 0)
    {
        for (int i = 0; i < mKeyCount; ++i)
        {
            KPriFCurveKey* slot = InternalPriKeyGetPtr(i);
            KeyAttrRelease(slot->mAttr);
            slot->mAttr = nullptr;
        }
        mKeyCount = 0;
    }
    if (count <= 0 || count > kMaxKeyCount || !blocks)
        return;
    InitBuffers(count, false);
    const int blockCount = (count - 1) / KEY_BLOCK_COUNT + 1;
    for (int b = 0; b < blockCount; ++b)
    {
        if (blocks[b])
            std::memcpy(mKeyBlocks[b], blocks[b], KEY_BLOCK_SIZE);
        else
            std::memset(mKeyBlocks[b], 0, KEY_BLOCK_SIZE);
    }
    // Slots past the last key hold no attribute, whatever the caller's block held there.
    const int tail = blockCount * KEY_BLOCK_COUNT;
    for (int i = count; i < tail; ++i)
        std::memset(static_cast<void*>(InternalPriKeyGetPtr(i)), 0, sizeof(KPriFCurveKey));
    mKeyCount = count;

    KPriFCurveKeyAttr* defaultAttr = smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    const KPriFCurveKeyAttr* previousExternal = nullptr;
    KPriFCurveKeyAttr* previousPooled = nullptr;
    for (int i = 0; i < count; ++i)
    {
        KPriFCurveKey* slot = InternalPriKeyGetPtr(i);
        const KPriFCurveKeyAttr* external = slot->mAttr;
        KPriFCurveKeyAttr* pooled;
        if (!external)
        {
            // Every key needs an attribute: a key given none takes the default.
            pooled = defaultAttr;
            KeyAttrAddRef(pooled);
        }
        else if (previousExternal &&
                 (external == previousExternal || AttrEqual(*external, *previousExternal)))
        {
            pooled = previousPooled;
            KeyAttrAddRef(pooled);
        }
        else if (external == defaultAttr || AttrEqual(*external, *defaultAttr))
        {
            pooled = defaultAttr;
            KeyAttrAddRef(pooled);
        }
        else
        {
            pooled = NewAttr(*external);
        }
        slot->mAttr = pooled;
        previousExternal = external;
        previousPooled = pooled;
    }
}

// ---- Selection ------------------------------------------------------------------------------

void KFCurve::KeySelectAll()
{
    KeyModifyBegin();
    // Records are changed in place, shared ones included, except the process-wide
    // default: the keys of this curve that use it move together to one selected copy.
    KPriFCurveKeyAttr* defaultAttr = smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    KPriFCurveKeyAttr* selectedDefault = nullptr;
    for (int i = mKeyCount - 1; i >= 0; --i)
    {
        KPriFCurveKey* slot = InternalPriKeyGetPtr(i);
        KPriFCurveKeyAttr* attr = slot->mAttr;
        if (!attr)
            continue;
        const int flags = (attr->mFlags & ~kSelectionMask) | KFCURVE_SELECT_POINT;
        if (flags == attr->mFlags)
            continue;
        if (attr == defaultAttr)
        {
            if (!selectedDefault)
            {
                KPriFCurveKeyAttr content = *defaultAttr;
                content.mFlags = flags;
                selectedDefault = NewAttr(content);
            }
            else
            {
                KeyAttrAddRef(selectedDefault);
            }
            KeyAttrRelease(defaultAttr);
            slot->mAttr = selectedDefault;
            continue;
        }
        attr->mFlags = flags;
    }
    CallbackAddEvent(KFCURVEEVENT_DISPLAY, -1);
    KeyModifyEnd();
}

void KFCurve::KeyUnselectAll()
{
    KeyModifyBegin();
    for (int i = mKeyCount - 1; i >= 0; --i)
    {
        const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(i);
        if (!attr || !(attr->mFlags & KFCURVE_SELECT_POINT))
            continue;
        KeyAttrSeparate(i);
        InternalPriKeyAttrGetPtr(i)->mFlags &= ~kSelectionMask;
        CallbackAddEvent(KFCURVEEVENT_DISPLAY, i);
    }
    KeyModifyEnd();
}

void KFCurve::KeyTangeantHide()
{
    KeyModifyBegin();
    for (int i = 0; i < mKeyCount; ++i)
    {
        KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(i);
        // Only records that show a tangent are written, so the shared default is never touched.
        if (attr && (attr->mFlags & kVisibilityMask))
            attr->mFlags &= ~kVisibilityMask;
    }
    CallbackAddEvent(KFCURVEEVENT_DISPLAY, -1);
    KeyModifyEnd();
}

} // namespace diviva
