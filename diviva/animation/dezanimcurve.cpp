/*
 * Carries out every animation curve operation on one owned engine curve, and answers a neutral
 * value when that curve is absent. The base class keeps the extrapolation settings as members; its
 * setters push them into the engine curve through ExtrapolationSyncCallback, and GetKFCurve pushes
 * them again before handing the curve out. Construct creates the engine curve and Destruct
 * destroys it, so work on keys belongs between the two. Most key calls check the index and
 * forward; those that write a stored key or its attribute directly also raise the matching event
 * themselves. Attribute records can be shared between keys, so edits separate a shared record
 * before writing to it.
 */
#include "diviva/animation/dezanimcurve.h"

#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/objects/dezproperty.h"

#include <cstdint>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

using namespace keyflags;

// Both bits lie inside the 0x0F00 range that KeyGetTangentMode reads, so constant mode, break and
// tangent mode share one part of the flag word. Writing one can change what the others report.
constexpr int32_t kConstantMask = 0x00000100;
constexpr int32_t kBreakBit = 0x00000800;

// Each event pairs the general key bit with the part that changed: value, time or attribute.
constexpr int kEventKeyValue = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE;
constexpr int kEventKeyTime = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_TIME;
constexpr int kEventKeyAttr = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR;

// The largest signed 64-bit tick count, answered as the time of a key that does not exist. It
// compares later than every other time, so a search for the earliest key is not misled by it.
constexpr long long kInfiniteTicks = 0x7FFFFFFFFFFFFFFFLL;

// The key-frame implementation of a key value object; null when it has none.
DezAnimCurveKFCurveKey* KFCurveKeyOf(DezAnimCurveKeyBase& key)
{
    DezAnimCurveKey* object = dynamic_cast<DezAnimCurveKey*>(&key);
    // Two casts are needed because the caller's key is only a wrapper: the first finds the key
    // value object, the second the engine record behind its mImpl. A null mImpl also ends as null,
    // since dynamic_cast of a null pointer yields null.
    return object ? dynamic_cast<DezAnimCurveKFCurveKey*>(object->mImpl) : nullptr;
}

} // namespace

// ---- DezAnimCurveBase ------------------------------------------------------------------------

DEZ_ABSTRACT_OBJECT_IMPLEMENT(DezAnimCurveBase)

DezAnimCurveBase::DezAnimCurveBase(DezManager& manager, const char* name)
    : DezObject(manager, name), mPreExtrapolation(eConstant), mPreExtrapolationCount(0),
      mPostExtrapolation(eConstant), mPostExtrapolationCount(0)
{
}

DezAnimCurveBase* DezAnimCurveBase::Create(DezManager*, const char*)
{
    return nullptr;
}

DezAnimCurveBase* DezAnimCurveBase::Create(DezObject*, const char*)
{
    return nullptr;
}

// Assigns the members directly instead of using the setters: those call ExtrapolationSyncCallback,
// and the engine curve of the derived class is created only after this returns.
void DezAnimCurveBase::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mPreExtrapolation = eConstant;
    mPreExtrapolationCount = 0;
    mPostExtrapolation = eConstant;
    mPostExtrapolationCount = 0;
}

DezObject& DezAnimCurveBase::Copy(const DezObject& source)
{
    // The check must come before the static_cast below, which does not verify the type of the
    // source. A source that fails it leaves this curve untouched.
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const DezAnimCurveBase& other = static_cast<const DezAnimCurveBase&>(source);
    // The members are written without a sync, so an engine curve keeps its former extrapolation
    // until a setter or GetKFCurve next runs ExtrapolationSyncCallback.
    mPreExtrapolation = other.mPreExtrapolation;
    mPreExtrapolationCount = other.mPreExtrapolationCount;
    mPostExtrapolation = other.mPostExtrapolation;
    mPostExtrapolationCount = other.mPostExtrapolationCount;
    return *this;
}

DezTime DezAnimCurveBase::KeyGetTime(int) const
{
    return DezTime(kInfiniteTicks);
}

bool DezAnimCurveBase::GetTimeInterval(DezTimeSpan& span)
{
    // The span is overwritten even though the answer is false; the DezAnimCurveKFCurve override
    // leaves it unchanged in that case, so callers should test the result before reading the span.
    span.Set(DezTime(0), DezTime(0));
    return false;
}

void DezAnimCurveBase::SetPreExtrapolation(EExtrapolationType type)
{
    mPreExtrapolation = type;
    ExtrapolationSyncCallback();
}

void DezAnimCurveBase::SetPreExtrapolationCount(unsigned long count)
{
    mPreExtrapolationCount = count;
    ExtrapolationSyncCallback();
}

void DezAnimCurveBase::SetPostExtrapolation(EExtrapolationType type)
{
    mPostExtrapolation = type;
    ExtrapolationSyncCallback();
}

void DezAnimCurveBase::SetPostExtrapolationCount(unsigned long count)
{
    mPostExtrapolationCount = count;
    ExtrapolationSyncCallback();
}

// ---- DezAnimCurve ----------------------------------------------------------------------------

DEZ_ABSTRACT_OBJECT_IMPLEMENT(DezAnimCurve)

DezAnimCurve::DezAnimCurve(DezManager& manager, const char* name) : DezAnimCurveBase(manager, name) {}

DezAnimCurve* DezAnimCurve::Create(DezManager* manager, const char* name)
{
    // The request is made with this abstract class's own id, so the concrete type is decided by
    // the class registration and not here.
    return static_cast<DezAnimCurve*>(CreateForClass(ClassId, manager, name));
}

DezAnimCurve* DezAnimCurve::Create(DezObject* container, const char* name)
{
    return static_cast<DezAnimCurve*>(CreateForClass(ClassId, container, name));
}

// ---- DezAnimCurveKFCurve: life and ownership ---------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezAnimCurveKFCurve)

DezAnimCurveKFCurve::DezAnimCurveKFCurve(DezManager& manager, const char* name)
    : DezAnimCurve(manager, name), mFCurve(nullptr)
{
}

// The constructor leaves mFCurve null and the engine curve appears only here, after the parent is
// set up. Until then the key methods find no curve and return their neutral values.
void DezAnimCurveKFCurve::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mFCurve = KFCurveCreate();
}

void DezAnimCurveKFCurve::Destruct(bool recursive)
{
    if (mFCurve)
    {
        mFCurve->Destroy();
        // The pointer is cleared before KFCurveStorageChanged and the parent's Destruct run, so
        // anything they call on this object sees no curve rather than a destroyed one.
        mFCurve = nullptr;
        KFCurveStorageChanged();
    }
    ParentClass::Destruct(recursive);
}

void DezAnimCurveKFCurve::SetKFCurve(KFCurve* curve)
{
    // Without this test, passing the curve already owned would destroy it and then store the
    // dangling pointer.
    if (curve == mFCurve)
        return;
    if (mFCurve)
        mFCurve->Destroy();
    // Ownership passes to this object, so the caller must not destroy the curve afterwards. The
    // extrapolation members are not pushed here: the new curve keeps its own settings until the
    // next sync.
    mFCurve = curve;
    // What the curve evaluates changed without a key being written.
    KFCurveStorageChanged();
}

KFCurve* DezAnimCurveKFCurve::GetKFCurve()
{
    // Asking for the curve has side effects: the four members overwrite whatever extrapolation was
    // set directly on the engine curve, and four attribute events are raised. Use
    // GetEvaluatedKFCurve to look without changing anything.
    ExtrapolationSyncCallback();
    return mFCurve;
}

void DezAnimCurveKFCurve::SetColor(const float* color)
{
    if (mFCurve)
        mFCurve->SetColor(color);
}

float* DezAnimCurveKFCurve::GetColor()
{
    return mFCurve ? mFCurve->GetColor() : nullptr;
}

// Copies in one direction only, from the members to the engine curve. All four fields are written
// whichever setter called, and an event follows each one, with index -1 because no single key is
// concerned.
void DezAnimCurveKFCurve::ExtrapolationSyncCallback()
{
    if (!mFCurve)
        return;
    mFCurve->mPreExtrapolation = static_cast<int32_t>(mPreExtrapolation);
    mFCurve->CallbackAddEvent(kEventKeyAttr, -1);
    // The 64-bit count is narrowed to its low 32 bits and then reinterpreted as signed: 5 stays 5,
    // while 0xFFFFFFFF is stored as -1.
    mFCurve->mPreExtrapolationCount = static_cast<int32_t>(static_cast<uint32_t>(mPreExtrapolationCount));
    mFCurve->CallbackAddEvent(kEventKeyAttr, -1);
    mFCurve->mPostExtrapolation = static_cast<int32_t>(mPostExtrapolation);
    mFCurve->CallbackAddEvent(kEventKeyAttr, -1);
    mFCurve->mPostExtrapolationCount = static_cast<int32_t>(static_cast<uint32_t>(mPostExtrapolationCount));
    mFCurve->CallbackAddEvent(kEventKeyAttr, -1);
}

DezObject& DezAnimCurveKFCurve::Copy(const DezObject& source)
{
    // CopyFrom takes a mutable source because it calls the non-const GetKFCurve, hence the
    // const_cast; the source's engine curve may have its extrapolation fields rewritten by the
    // copy. The base class part is copied inside CopyFrom, not here.
    if (Copyable(source))
        CopyFrom(const_cast<DezAnimCurve&>(static_cast<const DezAnimCurve&>(source)), true);
    return *this;
}

void DezAnimCurveKFCurve::CopyFrom(DezAnimCurve& source, bool withKeys)
{
    if (&source == this)
        return;
    // The qualified call matters: a plain Copy would dispatch to the override above, which calls
    // CopyFrom again and would recurse without end. This step copies the base settings even when
    // withKeys is false.
    DezAnimCurveBase::Copy(source);
    // Fetching the source curve through GetKFCurve synchronises it first, so the engine copy below
    // starts from the source's current extrapolation members.
    KFCurve* other = source.GetKFCurve();
    if (mFCurve && other)
        mFCurve->CopyFrom(*other, withKeys);
}

// ---- keys ------------------------------------------------------------------------------------

// Key indices are checked against the key count before the stored keys are touched:
// an index outside the curve answers the neutral value instead of reading past the blocks.
#define DEZ_VALID_KEY(index) (mFCurve && (index) >= 0 && (index) < mFCurve->KeyGetCount())

void DezAnimCurveKFCurve::KeyClear()
{
    if (mFCurve)
        mFCurve->KeyClear();
}

int DezAnimCurveKFCurve::KeyGetCount() const
{
    return mFCurve ? mFCurve->KeyGetCount() : 0;
}

// Answers 0 when there is no engine curve but -1 when the key has no engine record, so a negative
// result means that the key itself was unusable.
int DezAnimCurveKFCurve::KeyAdd(DezTime time, DezAnimCurveKeyBase& key, int* last)
{
    if (!mFCurve)
        return 0;
    DezAnimCurveKFCurveKey* record = KFCurveKeyOf(key);
    if (!record)
        return -1;
    return mFCurve->KeyAdd(time, record->GetKFCurveKey(), last);
}

bool DezAnimCurveKFCurve::KeySet(int index, DezAnimCurveKeyBase& key)
{
    if (!mFCurve)
        return false;
    DezAnimCurveKFCurveKey* record = KFCurveKeyOf(key);
    return record && mFCurve->KeySet(index, record->GetKFCurveKey());
}

int DezAnimCurveKFCurve::KeyAdd(DezTime time, DezAnimCurveKFCurveKey& key, int* last)
{
    return mFCurve ? mFCurve->KeyAdd(time, key.GetKFCurveKey(), last) : 0;
}

bool DezAnimCurveKFCurve::KeySet(int index, DezAnimCurveKFCurveKey& key)
{
    return mFCurve && mFCurve->KeySet(index, key.GetKFCurveKey());
}

int DezAnimCurveKFCurve::KeyAdd(DezTime time, int* last)
{
    if (!mFCurve)
        return 0;
    // A default key (value 0, cubic auto) rather than the engine's key at the curve's value.
    DezAnimCurveKFCurveKey key;
    // The record is a reference into the local key, so the assignments below fill the key that the
    // last line passes on. That call selects the overload taking a DezAnimCurveKFCurveKey, which
    // needs no cast to reach the record.
    KFCurveKey& record = key.GetKFCurveKey();
    record.mTime = time;
    record.mValue = 0.0f;
    record.mFlags = int32_t(Def::eInterpolationCubic) | int32_t(Def::eTangentAuto);
    // Applies the same conversion as KeySetTangentMode, so automatic keys come out alike whether
    // they are added here or switched to automatic later.
    if (KFCurve::sConvertAutoTimeIndepedent)
        record.mFlags |= Def::eTangentGenericTimeIndependent;
    record.mData[0] = record.mData[1] = 0.0f;
    record.mWeight[0] = record.mWeight[1] = kDefaultWeightWord;
    record.mVelocity[0] = record.mVelocity[1] = 0;
    return KeyAdd(time, key, last);
}

bool DezAnimCurveKFCurve::KeyRemove(int index)
{
    return mFCurve && mFCurve->KeyRemove(index);
}

bool DezAnimCurveKFCurve::KeyRemove(int first, int last)
{
    return mFCurve && mFCurve->Delete(first, last);
}

DezTime DezAnimCurveKFCurve::KeyGetTime(int index) const
{
    if (!DEZ_VALID_KEY(index))
        return DezTime(kInfiniteTicks);
    return mFCurve->InternalPriKeyRead(index)->mTime;
}

void DezAnimCurveKFCurve::KeySetTime(int index, DezTime time)
{
    if (!DEZ_VALID_KEY(index))
        return;
    // Only the stored time changes: the key keeps its index and nothing is sorted. With keys at
    // 10, 20 and 30, setting key 1 to 40 leaves the order 10, 40, 30, so callers must stay between
    // the neighbouring times.
    mFCurve->InternalPriKeyGetPtr(index)->mTime = time;
    mFCurve->CallbackAddEvent(kEventKeyTime, index);
}

float DezAnimCurveKFCurve::KeyGetValue(int index) const
{
    return DEZ_VALID_KEY(index) ? mFCurve->InternalPriKeyRead(index)->mValue : 0.0f;
}

void DezAnimCurveKFCurve::KeySetValue(int index, float value)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetValue(index, value);
}

void DezAnimCurveKFCurve::KeyIncValue(int index, float value)
{
    if (!DEZ_VALID_KEY(index))
        return;
    // Writing through the pointer bypasses the engine's KeySetValue, so the event has to be raised
    // here, after the new value is in place.
    mFCurve->InternalPriKeyGetPtr(index)->mValue += value;
    mFCurve->CallbackAddEvent(kEventKeyValue, index);
}

void DezAnimCurveKFCurve::KeyMultValue(int index, float value)
{
    if (!DEZ_VALID_KEY(index))
        return;
    mFCurve->InternalPriKeyGetPtr(index)->mValue *= value;
    mFCurve->CallbackAddEvent(kEventKeyValue, index);
}

void DezAnimCurveKFCurve::ResizeKeyBuffer(int count)
{
    if (mFCurve)
        mFCurve->ResizeKeyBuffer(count, false);
}

bool DezAnimCurveKFCurve::KeyModifyBegin()
{
    if (!mFCurve)
        return false;
    mFCurve->KeyModifyBegin();
    return true;
}

void DezAnimCurveKFCurve::KeyModifyEnd()
{
    if (mFCurve)
        mFCurve->KeyModifyEnd();
}

int DezAnimCurveKFCurve::KeyInsert(DezTime time, int* last)
{
    return mFCurve ? mFCurve->KeyInsert(time, last) : 0;
}

double DezAnimCurveKFCurve::KeyFind(DezTime time, int* last)
{
    return mFCurve ? mFCurve->KeyFind(time, last) : -1.0;
}

bool DezAnimCurveKFCurve::KeyScaleValue(float factor)
{
    return mFCurve && mFCurve->KeyScaleValue(false, factor);
}

bool DezAnimCurveKFCurve::KeyScaleValueAndTangent(float factor)
{
    return mFCurve && mFCurve->KeyScaleValueAndTangeant(false, factor);
}

DezAnimCurveKey DezAnimCurveKFCurve::KeyGet(int index) const
{
    DezAnimCurveKey key;
    if (!DEZ_VALID_KEY(index))
        return key;
    const KFCurveKey stored = mFCurve->KeyGet(index);
    key.SetTime(stored.mTime);
    // The whole engine record is copied over the one in the returned key, bringing value, flags,
    // slopes and weights along with the time. The result is a copy: changing it does not affect
    // the curve until it is passed to KeySet.
    if (DezAnimCurveKFCurveKey* impl = dynamic_cast<DezAnimCurveKFCurveKey*>(key.mImpl))
        impl->GetKFCurveKey() = stored;
    return key;
}

// ---- key attributes --------------------------------------------------------------------------

namespace
{

// Changes key i's attribute through `change` (which answers false when nothing is to
// change), separating a shared attribute first so that no other key changes.
template <class Change> void UpdateKeyAttr(KFCurve* curve, int index, Change change)
{
    // The caller must have checked the index already; this helper tests only for a missing
    // attribute.
    KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(index);
    if (!attr)
        return;
    // The change is tried on a copy, so when it answers false the shared record is neither
    // separated nor written, and no event is raised.
    KPriFCurveKeyAttr updated = *attr;
    if (!change(updated))
        return;
    if (attr->mRefCount > 1)
    {
        curve->KeyAttrSeparate(index);
        // Separating gives the key a different record, so the pointer must be fetched again; the
        // old one still belongs to the other keys.
        attr = curve->InternalPriKeyAttrGetPtr(index);
    }
    // The copy still carries the count from before the separation. If three keys shared the
    // record, updated holds 3, and assigning it whole would give the key's own record that count;
    // the record's actual count is therefore saved and put back.
    const uint32_t references = attr->mRefCount;
    *attr = updated;
    attr->mRefCount = references;
    curve->CallbackAddEvent(kEventKeyAttr, index);
}

} // namespace

DezAnimCurveDef::EInterpolationType DezAnimCurveKFCurve::KeyGetInterpolation(int index) const
{
    if (!DEZ_VALID_KEY(index))
        return Def::eInterpolationCubic;
    return static_cast<Def::EInterpolationType>(mFCurve->KeyGetFlags(index) & kInterpolationMask);
}

DezAnimCurveDef::EConstantMode DezAnimCurveKFCurve::KeyGetConstantMode(int index) const
{
    if (!DEZ_VALID_KEY(index))
        return Def::eConstantStandard;
    return static_cast<Def::EConstantMode>(mFCurve->KeyGetFlags(index) & kConstantMask);
}

DezAnimCurveDef::ETangentMode DezAnimCurveKFCurve::KeyGetTangentMode(int index, bool includeOverrides) const
{
    if (!DEZ_VALID_KEY(index))
        return Def::eTangentAuto;
    // Without overrides only the 0x0F00 bits are answered; with them the result also holds the
    // generic bits above, so it may not equal a plain tangent mode constant.
    const int32_t mask = includeOverrides ? kTangentMask : kTangentNibbleMask;
    return static_cast<Def::ETangentMode>(mFCurve->KeyGetFlags(index) & mask);
}

bool DezAnimCurveKFCurve::KeyGetBreak(int index) const
{
    return DEZ_VALID_KEY(index) && (mFCurve->KeyGetFlags(index) & kBreakBit) != 0;
}

void DezAnimCurveKFCurve::KeySetInterpolation(int index, DezAnimCurveDef::EInterpolationType interpolation)
{
    if (!DEZ_VALID_KEY(index))
        return;
    UpdateKeyAttr(mFCurve, index,
                  [interpolation](KPriFCurveKeyAttr& attr)
                  {
                      const int32_t wanted = int32_t(interpolation) & kInterpolationMask;
                      if ((attr.mFlags & kInterpolationMask) == int32_t(interpolation))
                          return false;
                      // A key that becomes cubic starts with default weights and no velocity,
                      // whatever its record held before. Changing a weighted cubic key to another
                      // interpolation and back therefore loses its weights, while the slopes in
                      // mData are kept.
                      if (!IsCubic(attr.mFlags) && interpolation == Def::eInterpolationCubic)
                      {
                          attr.mWeight[0] = attr.mWeight[1] = kDefaultWeightWord;
                          attr.mVelocity[0] = attr.mVelocity[1] = 0;
                          attr.mFlags &= ~(kWeightedMask | kVelocityMask);
                      }
                      attr.mFlags = (attr.mFlags & ~kInterpolationMask) | wanted;
                      return true;
                  });
}

void DezAnimCurveKFCurve::KeySetConstantMode(int index, DezAnimCurveDef::EConstantMode mode)
{
    if (!DEZ_VALID_KEY(index))
        return;
    UpdateKeyAttr(mFCurve, index,
                  [mode](KPriFCurveKeyAttr& attr)
                  {
                      if ((attr.mFlags & kConstantMask) == int32_t(mode))
                          return false;
                      attr.mFlags = (attr.mFlags & ~kConstantMask) | (int32_t(mode) & kConstantMask);
                      return true;
                  });
}

void DezAnimCurveKFCurve::KeySetBreak(int index, bool value)
{
    if (!DEZ_VALID_KEY(index))
        return;
    UpdateKeyAttr(mFCurve, index,
                  [value](KPriFCurveKeyAttr& attr)
                  {
                      // The masked bit is turned into a bool before the comparison, because 0x800
                      // itself would not compare equal to true.
                      if (((attr.mFlags & kBreakBit) != 0) == value)
                          return false;
                      attr.mFlags = value ? (attr.mFlags | kBreakBit) : (attr.mFlags & ~kBreakBit);
                      return true;
                  });
}

void DezAnimCurveKFCurve::KeySetTangentMode(int index, DezAnimCurveDef::ETangentMode mode)
{
    if (!DEZ_VALID_KEY(index))
        return;
    UpdateKeyAttr(mFCurve, index,
                  [mode](KPriFCurveKeyAttr& attr)
                  {
                      int32_t wanted = int32_t(mode);
                      // The extra flag is added only to keys that are cubic at this moment, so set
                      // the interpolation before the tangent mode when changing both.
                      if (KFCurve::sConvertAutoTimeIndepedent && IsCubic(attr.mFlags) &&
                          (wanted & Def::eTangentAuto))
                          wanted |= Def::eTangentGenericTimeIndependent;
                      // All tangent bits are replaced, including the break and constant mode bits
                      // in that range. With the conversion off, mode 0x0400 on flags 0x0908 gives
                      // 0x0408: the break bit is gone and the interpolation bits stay.
                      const int32_t flags = (attr.mFlags & ~kTangentMask) | (wanted & kTangentMask);
                      if (flags == attr.mFlags)
                          return false;
                      attr.mFlags = flags;
                      return true;
                  });
}

void DezAnimCurveKFCurve::KeySet(int index, DezTime time, float value,
                                 DezAnimCurveDef::EInterpolationType interpolation,
                                 DezAnimCurveDef::ETangentMode tangentMode, float data0, float data1,
                                 DezAnimCurveDef::EWeightedMode weightedMode, float weight0, float weight1,
                                 float velocity0, float velocity1)
{
    if (!DEZ_VALID_KEY(index))
        return;
    mFCurve->KeySet(index, time, value, unsigned(interpolation), unsigned(tangentMode), data0, data1,
                    unsigned(weightedMode), weight0, weight1, velocity0, velocity1);
}

void DezAnimCurveKFCurve::KeySetTCB(int index, DezTime time, float value, float tension, float continuity,
                                    float bias)
{
    if (!DEZ_VALID_KEY(index))
        return;
    KPriFCurveKey* stored = mFCurve->InternalPriKeyGetPtr(index);
    stored->mTime = time;
    stored->mValue = value;
    // The attribute is built from zero rather than from the key's present one, so earlier slopes,
    // weights and flags, the break bit included, are not carried over. Tension and continuity
    // occupy the two mData slots that hold slopes on a user key.
    KPriFCurveKeyAttr attr{};
    attr.mFlags = int32_t(Def::eInterpolationCubic) | int32_t(Def::eTangentTCB);
    attr.mData[0] = tension;
    attr.mData[1] = continuity;
    attr.SetTCBBias(bias);
    attr.mVelocity[0] = attr.mVelocity[1] = 0;
    mFCurve->KeyAttrSet(index, attr);
}

// Scales slopes stored in this key's record only: mData[0] belongs to the key itself and mData[1]
// to the side facing the next key. With factor 2 and slopes 3 and 5, a user key ends with 6 and
// 10; an automatic key followed by a user key ends with 3 and 10; an automatic key followed by
// another automatic key is unchanged.
void DezAnimCurveKFCurve::KeyMultTangent(int index, float value)
{
    if (!DEZ_VALID_KEY(index) || value == 1.0f)
        return;
    const int count = mFCurve->KeyGetCount();
    KPriFCurveKeyAttr* attr = mFCurve->InternalPriKeyAttrGetPtr(index);
    if (!attr || !IsCubic(attr->mFlags))
        return;
    const int32_t proper = attr->mFlags & kTangentNibbleMask;
    const bool scaled = IsUserNibble(attr->mFlags);
    // Other tangent modes must stop here because their mData need not hold slopes: on a key
    // written by KeySetTCB these slots are tension and continuity, which must not be scaled.
    if (!scaled && proper != Def::eTangentAuto && proper != (Def::eTangentAuto | Def::eTangentGenericBreak))
        return;
    bool nextIsUser = false;
    // The last key has no successor, so it is scaled only if it is a user key itself.
    if (index < count - 1)
        nextIsUser = IsUserNibble(mFCurve->KeyGetFlags(index + 1));
    if (!scaled && !nextIsUser)
        return;
    // Separation waits until a change is certain, so calls that do nothing leave the sharing
    // intact. As in UpdateKeyAttr, the pointer is stale afterwards.
    if (attr->mRefCount > 1)
    {
        mFCurve->KeyAttrSeparate(index);
        attr = mFCurve->InternalPriKeyAttrGetPtr(index);
    }
    if (scaled)
        attr->mData[0] *= value;
    attr->mData[1] *= value;
    mFCurve->CallbackAddEvent(kEventKeyAttr, index);
}

// ---- tangents --------------------------------------------------------------------------------

float DezAnimCurveKFCurve::KeyGetLeftDerivative(int index)
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetLeftDerivative(index) : 0.0f;
}

void DezAnimCurveKFCurve::KeySetLeftDerivative(int index, float value)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetLeftDerivative(index, value);
}

float DezAnimCurveKFCurve::KeyGetLeftAuto(int index, bool applyOvershootProtection)
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetLeftAuto(index, applyOvershootProtection) : 0.0f;
}

DezAnimCurveTangentInfo DezAnimCurveKFCurve::KeyGetLeftDerivativeInfo(int index)
{
    // An invalid index answers a flat, unweighted tangent that carries the default weight, whereas
    // KeyGetLeftTangentWeight answers 0 for the same index.
    if (!DEZ_VALID_KEY(index))
        return DezAnimCurveTangentInfo{0.0f, Def::sDEFAULT_WEIGHT, 0.0f, 0.0f, false, false};
    return DezToNewTangentData(mFCurve->KeyGetLeftDerivativeInfo(index));
}

void DezAnimCurveKFCurve::KeySetLeftDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                                   bool forceDerivative)
{
    // The public tangent structure and the engine's differ, so values are converted on the way in
    // here and on the way out in KeyGetLeftDerivativeInfo.
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetLeftDerivativeInfo(index, DezToOldTangentData(value), forceDerivative);
}

float DezAnimCurveKFCurve::KeyGetRightDerivative(int index)
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetRightDerivative(index) : 0.0f;
}

void DezAnimCurveKFCurve::KeySetRightDerivative(int index, float value)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetRightDerivative(index, value);
}

float DezAnimCurveKFCurve::KeyGetRightAuto(int index, bool applyOvershootProtection)
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetRightAuto(index, applyOvershootProtection) : 0.0f;
}

DezAnimCurveTangentInfo DezAnimCurveKFCurve::KeyGetRightDerivativeInfo(int index)
{
    if (!DEZ_VALID_KEY(index))
        return DezAnimCurveTangentInfo{0.0f, Def::sDEFAULT_WEIGHT, 0.0f, 0.0f, false, false};
    return DezToNewTangentData(mFCurve->KeyGetRightDerivativeInfo(index));
}

void DezAnimCurveKFCurve::KeySetRightDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                                    bool forceDerivative)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetRightDerivativeInfo(index, DezToOldTangentData(value), forceDerivative);
}

bool DezAnimCurveKFCurve::KeyIsLeftTangentWeighted(int index) const
{
    return DEZ_VALID_KEY(index) && mFCurve->KeyIsLeftTangeantWeighted(index);
}

bool DezAnimCurveKFCurve::KeyIsRightTangentWeighted(int index) const
{
    return DEZ_VALID_KEY(index) && mFCurve->KeyIsRightTangeantWeighted(index);
}

float DezAnimCurveKFCurve::KeyGetLeftTangentWeight(int index) const
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetLeftTangeantWeight(index) : 0.0f;
}

float DezAnimCurveKFCurve::KeyGetRightTangentWeight(int index) const
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetRightTangeantWeight(index) : 0.0f;
}

void DezAnimCurveKFCurve::KeySetLeftTangentWeight(int index, float weight, bool adjustTangent)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetLeftTangeantWeight(index, weight, adjustTangent);
}

void DezAnimCurveKFCurve::KeySetRightTangentWeight(int index, float weight, bool adjustTangent)
{
    if (DEZ_VALID_KEY(index))
        mFCurve->KeySetRightTangeantWeight(index, weight, adjustTangent);
}

float DezAnimCurveKFCurve::KeyGetLeftTangentVelocity(int index) const
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetLeftTangeantVelocity(index) : 0.0f;
}

float DezAnimCurveKFCurve::KeyGetRightTangentVelocity(int index) const
{
    return DEZ_VALID_KEY(index) ? mFCurve->KeyGetRightTangeantVelocity(index) : 0.0f;
}

#undef DEZ_VALID_KEY

// ---- evaluation ------------------------------------------------------------------------------

float DezAnimCurveKFCurve::Evaluate(DezTime time, int* last)
{
    // Evaluates the engine curve as it stands, without a sync. Extrapolation changed through the
    // setters is already there, but settings assigned by the base class Copy alone are not.
    return mFCurve ? mFCurve->Evaluate(time, last) : 0.0f;
}

float DezAnimCurveKFCurve::EvaluateIndex(double index)
{
    return mFCurve ? mFCurve->EvaluateIndex(index) : 0.0f;
}

float DezAnimCurveKFCurve::EvaluateLeftDerivative(DezTime time, int* last)
{
    return mFCurve ? mFCurve->EvaluateLeftDerivative(time, last) : 0.0f;
}

float DezAnimCurveKFCurve::EvaluateRightDerivative(DezTime time, int* last)
{
    return mFCurve ? mFCurve->EvaluateRightDerivative(time, last) : 0.0f;
}

bool DezAnimCurveKFCurve::GetTimeInterval(DezTimeSpan& span)
{
    if (!mFCurve)
        return false;
    const int count = mFCurve->KeyGetCount();
    // One key spans no time, so it counts as no interval, just like an empty curve.
    if (count < 2)
        return false;
    // Takes the first and last keys by index without searching, so the span is right only while
    // the key times increase.
    span.Set(mFCurve->InternalPriKeyRead(0)->mTime, mFCurve->InternalPriKeyRead(count - 1)->mTime);
    return true;
}

// ---- value of the animated properties ----------------------------------------------------------

float DezAnimCurveKFCurve::GetValue(int index) const
{
    // Without an engine curve the answer is 0 even if animated properties are connected.
    if (!mFCurve)
        return 0.0f;
    // With two connected properties, indices 0 and 1 read those properties as floats, and any
    // other index, negative ones included, falls through to the engine curve's default value.
    if (index >= 0 && index < mRootProperty.GetDstPropertyCount())
    {
        float value = 0.0f;
        mRootProperty.GetDstProperty(index).Get(&value, eDezFloat);
        return value;
    }
    return mFCurve->GetValue();
}

void DezAnimCurveKFCurve::SetValue(float value, int index)
{
    if (!mFCurve)
        return;
    if (index >= 0 && index < mRootProperty.GetDstPropertyCount())
    {
        DezProperty property = mRootProperty.GetDstProperty(index);
        // An invalid property does not end the call: the value then goes to the curve's default,
        // as it does for an index outside the connected properties.
        if (property.IsValid())
        {
            property.Set(&value, eDezFloat, true);
            return;
        }
    }
    mFCurve->SetValue(value);
}

} // namespace diviva
