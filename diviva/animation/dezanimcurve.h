// Animation curves: the scene-model objects that animate one channel of a property.
//
// DezAnimCurveBase holds the pre- and post-extrapolation settings and declares the
// operations every curve has; DezAnimCurve adds the full key interface the rest of
// the library uses; DezAnimCurveKFCurve, the only concrete class, owns one key-frame
// engine curve (KFCurve) and carries every operation out on it. Creating a
// DezAnimCurve yields a DezAnimCurveKFCurve: the concrete class's allocator replaces
// its parent's when the classes are registered, and both static ids then designate
// the DezAnimCurve record.
//
// Curves are connected as sources of the channel properties of a curve node; the
// first curve of a channel animates it. Key indices must lie in 0 .. KeyGetCount() - 1:
// the direct key accessors do not check them. Without an engine curve every
// operation does nothing and returns its neutral value.
#pragma once

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/dezanimcurvekey.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/deztime.h"

#include <cstdint>

namespace diviva
{

class DezIO;
class KFCurve;

class DezAnimCurveBase : public DezObject
{
    // Registered without an allocator.
    DEZ_ABSTRACT_OBJECT_DECLARE(DezAnimCurveBase, DezObject)

public:
    /// What a curve does before its first and after its last key.
    enum EExtrapolationType : int32_t
    {
        eConstant = 1,          ///< the end key's value
        eRepetition = 2,        ///< the keys again
        eMirrorRepetition = 3,  ///< the keys again, mirrored every other time
        eKeepSlope = 4,         ///< the end key's slope
        eRelativeRepetition = 5 ///< the keys again, offset by the end values
    };

    /// Always null: the class cannot be created.
    static DezAnimCurveBase* Create(DezManager* manager, const char* name);
    static DezAnimCurveBase* Create(DezObject* container, const char* name);

    /// Removes every key.
    virtual void KeyClear() = 0;
    virtual int KeyGetCount() const = 0;
    /// Adds the key at time, or overwrites the key already at that time; its index.
    virtual int KeyAdd(DezTime time, DezAnimCurveKeyBase& key, int* last = nullptr) = 0;
    /// Overwrites key i; false when the key cannot be stored there.
    virtual bool KeySet(int index, DezAnimCurveKeyBase& key) = 0;
    virtual bool KeyRemove(int index) = 0;
    /// Removes keys first to last inclusive.
    virtual bool KeyRemove(int first, int last) = 0;
    /// Key i's time; the base answers the largest time.
    virtual DezTime KeyGetTime(int index) const;
    /// Writes key i's time in place: keeping the times increasing is the caller's duty.
    virtual void KeySetTime(int index, DezTime time) = 0;
    /// The value at time, extrapolation included; last is a search hint.
    virtual float Evaluate(DezTime time, int* last = nullptr) = 0;
    /// The value at a fractional key index.
    virtual float EvaluateIndex(double index) = 0;
    /// Span from the first to the last key; the base sets (0, 0) and answers false.
    virtual bool GetTimeInterval(DezTimeSpan& span);
    /// Writes the curve into the current field block (legacy: the older key layout).
    virtual bool Store(DezIO* io, bool legacy = false) = 0;
    /// Reads the curve from the current field block.
    virtual bool Retrieve(DezIO* io) = 0;
    /// Copies the extrapolation settings into the underlying representation.
    virtual void ExtrapolationSyncCallback() = 0;

    // Extrapolation: each setter stores the member and synchronises.
    void SetPreExtrapolation(EExtrapolationType type);
    EExtrapolationType GetPreExtrapolation() const { return mPreExtrapolation; }
    void SetPreExtrapolationCount(unsigned long count);
    unsigned long GetPreExtrapolationCount() const { return mPreExtrapolationCount; }
    void SetPostExtrapolation(EExtrapolationType type);
    EExtrapolationType GetPostExtrapolation() const { return mPostExtrapolation; }
    void SetPostExtrapolationCount(unsigned long count);
    unsigned long GetPostExtrapolationCount() const { return mPostExtrapolationCount; }

    /// Copies the name, the properties and the four extrapolation members (no sync).
    DezObject& Copy(const DezObject& source) override;

protected:
    void Construct(const DezObject* from) override;

    EExtrapolationType mPreExtrapolation;
    uint64_t mPreExtrapolationCount;
    EExtrapolationType mPostExtrapolation;
    uint64_t mPostExtrapolationCount;
};

class DezAnimCurve : public DezAnimCurveBase
{
    // Registered without an allocator; creation uses the overriding concrete class's.
    DEZ_ABSTRACT_OBJECT_DECLARE(DezAnimCurve, DezAnimCurveBase)

public:
    /// A new curve (a DezAnimCurveKFCurve) registered with the manager.
    static DezAnimCurve* Create(DezManager* manager, const char* name);
    /// A new curve connected to the container (a scene owns the curves it holds);
    /// null for a null container or one without manager.
    static DezAnimCurve* Create(DezObject* container, const char* name);

    using DezAnimCurveBase::KeyAdd;
    using DezAnimCurveBase::KeySet;

    /// Reserves storage for count keys.
    virtual void ResizeKeyBuffer(int count) = 0;
    /// Opens a batch of key changes whose events are delivered once at its end.
    virtual bool KeyModifyBegin() = 0;
    virtual void KeyModifyEnd() = 0;
    /// Adds (or overwrites at time) a cubic auto key of value 0; its index.
    virtual int KeyAdd(DezTime time, int* last = nullptr) = 0;
    /// Adds a key at time without changing the curve's shape; its index.
    virtual int KeyInsert(DezTime time, int* last = nullptr) = 0;
    /// Fractional key index of time; -1 on an empty curve.
    virtual double KeyFind(DezTime time, int* last = nullptr) = 0;
    /// Multiplies every key value (and the default value).
    virtual bool KeyScaleValue(float factor) = 0;
    /// The same, scaling the user slopes around each key too.
    virtual bool KeyScaleValueAndTangent(float factor) = 0;
    /// Writes every part of key i at once.
    virtual void
    KeySet(int index, DezTime time, float value,
           DezAnimCurveDef::EInterpolationType interpolation = DezAnimCurveDef::eInterpolationCubic,
           DezAnimCurveDef::ETangentMode tangentMode = DezAnimCurveDef::eTangentAuto, float data0 = 0.0f,
           float data1 = 0.0f, DezAnimCurveDef::EWeightedMode weightedMode = DezAnimCurveDef::eWeightedNone,
           float weight0 = DezAnimCurveDef::sDEFAULT_WEIGHT, float weight1 = DezAnimCurveDef::sDEFAULT_WEIGHT,
           float velocity0 = DezAnimCurveDef::sDEFAULT_VELOCITY,
           float velocity1 = DezAnimCurveDef::sDEFAULT_VELOCITY) = 0;
    /// Writes key i as a cubic TCB key.
    virtual void KeySetTCB(int index, DezTime time, float value, float tension = 0.0f,
                           float continuity = 0.0f, float bias = 0.0f) = 0;
    virtual DezAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const = 0;
    virtual void KeySetInterpolation(int index, DezAnimCurveDef::EInterpolationType interpolation) = 0;
    virtual DezAnimCurveDef::EConstantMode KeyGetConstantMode(int index) const = 0;
    /// The tangent bits with (0x7F00) or without (0x0F00) the generic overrides.
    virtual DezAnimCurveDef::ETangentMode KeyGetTangentMode(int index,
                                                            bool includeOverrides = false) const = 0;
    virtual void KeySetConstantMode(int index, DezAnimCurveDef::EConstantMode mode) = 0;
    virtual void KeySetTangentMode(int index, DezAnimCurveDef::ETangentMode mode) = 0;
    /// A copy of key i (a default key without engine curve).
    virtual DezAnimCurveKey KeyGet(int index) const = 0;
    virtual float KeyGetValue(int index) const = 0;
    virtual void KeySetValue(int index, float value) = 0;
    virtual void KeyIncValue(int index, float value) = 0;
    virtual void KeyMultValue(int index, float value) = 0;
    /// Scales the user slopes around key i (unit and axis conversions).
    virtual void KeyMultTangent(int index, float value) = 0;
    virtual void KeySetBreak(int index, bool value) = 0;
    virtual bool KeyGetBreak(int index) const = 0;
    virtual float KeyGetLeftDerivative(int index) = 0;
    virtual void KeySetLeftDerivative(int index, float value) = 0;
    virtual float KeyGetLeftAuto(int index, bool applyOvershootProtection = false) = 0;
    virtual DezAnimCurveTangentInfo KeyGetLeftDerivativeInfo(int index) = 0;
    virtual void KeySetLeftDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                          bool forceDerivative = false) = 0;
    virtual float KeyGetRightDerivative(int index) = 0;
    virtual void KeySetRightDerivative(int index, float value) = 0;
    virtual float KeyGetRightAuto(int index, bool applyOvershootProtection = false) = 0;
    virtual DezAnimCurveTangentInfo KeyGetRightDerivativeInfo(int index) = 0;
    virtual void KeySetRightDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                           bool forceDerivative = false) = 0;
    virtual bool KeyIsLeftTangentWeighted(int index) const = 0;
    virtual bool KeyIsRightTangentWeighted(int index) const = 0;
    virtual float KeyGetLeftTangentWeight(int index) const = 0;
    virtual float KeyGetRightTangentWeight(int index) const = 0;
    virtual void KeySetLeftTangentWeight(int index, float weight, bool adjustTangent = false) = 0;
    virtual void KeySetRightTangentWeight(int index, float weight, bool adjustTangent = false) = 0;
    virtual float KeyGetLeftTangentVelocity(int index) const = 0;
    virtual float KeyGetRightTangentVelocity(int index) const = 0;
    /// Slopes at time in value units per second.
    virtual float EvaluateLeftDerivative(DezTime time, int* last = nullptr) = 0;
    virtual float EvaluateRightDerivative(DezTime time, int* last = nullptr) = 0;
    /// Copies the base settings and, with withKeys, the keys of source.
    virtual void CopyFrom(DezAnimCurve& source, bool withKeys = true) = 0;
    /// The value of the index-th property the curve animates, else the default value.
    virtual float GetValue(int index = 0) const = 0;
    /// Sets the index-th animated property, or the default value when there is none.
    virtual void SetValue(float value, int index = 0) = 0;
    /// The engine curve, its extrapolation synchronised first (null when none).
    virtual KFCurve* GetKFCurve() = 0;

protected:
    void Construct(const DezObject* from) override { ParentClass::Construct(from); }
};

class DezAnimCurveKFCurve : public DezAnimCurve
{
    DEZ_OBJECT_DECLARE(DezAnimCurveKFCurve, DezAnimCurve)

public:
    using DezAnimCurve::KeyAdd;
    using DezAnimCurve::KeySet;

    // DezAnimCurveBase.
    void KeyClear() override;
    int KeyGetCount() const override;
    /// -1 when the key is not a DezAnimCurveKey or has no implementation.
    int KeyAdd(DezTime time, DezAnimCurveKeyBase& key, int* last = nullptr) override;
    bool KeySet(int index, DezAnimCurveKeyBase& key) override;
    bool KeyRemove(int index) override;
    bool KeyRemove(int first, int last) override;
    DezTime KeyGetTime(int index) const override;
    void KeySetTime(int index, DezTime time) override;
    float Evaluate(DezTime time, int* last = nullptr) override;
    float EvaluateIndex(double index) override;
    /// With two keys or more: the first and last key times; otherwise false, span unchanged.
    bool GetTimeInterval(DezTimeSpan& span) override;
    // Storing and retrieving go through DezIO, so they are defined with the key-frame
    // curve's storage in diviva/fileio/dezcontainer/kfcurvestore.cpp.
    /// Key version 4007 when legacy, else 4009.
    bool Store(DezIO* io, bool legacy = false) override;
    bool Retrieve(DezIO* io) override;
    void ExtrapolationSyncCallback() override;

    // DezAnimCurve.
    void ResizeKeyBuffer(int count) override;
    bool KeyModifyBegin() override;
    void KeyModifyEnd() override;
    int KeyAdd(DezTime time, int* last = nullptr) override;
    int KeyInsert(DezTime time, int* last = nullptr) override;
    double KeyFind(DezTime time, int* last = nullptr) override;
    bool KeyScaleValue(float factor) override;
    bool KeyScaleValueAndTangent(float factor) override;
    void KeySet(int index, DezTime time, float value,
                DezAnimCurveDef::EInterpolationType interpolation = DezAnimCurveDef::eInterpolationCubic,
                DezAnimCurveDef::ETangentMode tangentMode = DezAnimCurveDef::eTangentAuto, float data0 = 0.0f,
                float data1 = 0.0f,
                DezAnimCurveDef::EWeightedMode weightedMode = DezAnimCurveDef::eWeightedNone,
                float weight0 = DezAnimCurveDef::sDEFAULT_WEIGHT,
                float weight1 = DezAnimCurveDef::sDEFAULT_WEIGHT,
                float velocity0 = DezAnimCurveDef::sDEFAULT_VELOCITY,
                float velocity1 = DezAnimCurveDef::sDEFAULT_VELOCITY) override;
    void KeySetTCB(int index, DezTime time, float value, float tension = 0.0f, float continuity = 0.0f,
                   float bias = 0.0f) override;
    DezAnimCurveDef::EInterpolationType KeyGetInterpolation(int index) const override;
    void KeySetInterpolation(int index, DezAnimCurveDef::EInterpolationType interpolation) override;
    DezAnimCurveDef::EConstantMode KeyGetConstantMode(int index) const override;
    DezAnimCurveDef::ETangentMode KeyGetTangentMode(int index, bool includeOverrides = false) const override;
    void KeySetConstantMode(int index, DezAnimCurveDef::EConstantMode mode) override;
    void KeySetTangentMode(int index, DezAnimCurveDef::ETangentMode mode) override;
    DezAnimCurveKey KeyGet(int index) const override;
    float KeyGetValue(int index) const override;
    void KeySetValue(int index, float value) override;
    void KeyIncValue(int index, float value) override;
    void KeyMultValue(int index, float value) override;
    void KeyMultTangent(int index, float value) override;
    void KeySetBreak(int index, bool value) override;
    bool KeyGetBreak(int index) const override;
    float KeyGetLeftDerivative(int index) override;
    void KeySetLeftDerivative(int index, float value) override;
    float KeyGetLeftAuto(int index, bool applyOvershootProtection = false) override;
    DezAnimCurveTangentInfo KeyGetLeftDerivativeInfo(int index) override;
    void KeySetLeftDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                  bool forceDerivative = false) override;
    float KeyGetRightDerivative(int index) override;
    void KeySetRightDerivative(int index, float value) override;
    float KeyGetRightAuto(int index, bool applyOvershootProtection = false) override;
    DezAnimCurveTangentInfo KeyGetRightDerivativeInfo(int index) override;
    void KeySetRightDerivativeInfo(int index, const DezAnimCurveTangentInfo& value,
                                   bool forceDerivative = false) override;
    bool KeyIsLeftTangentWeighted(int index) const override;
    bool KeyIsRightTangentWeighted(int index) const override;
    float KeyGetLeftTangentWeight(int index) const override;
    float KeyGetRightTangentWeight(int index) const override;
    void KeySetLeftTangentWeight(int index, float weight, bool adjustTangent = false) override;
    void KeySetRightTangentWeight(int index, float weight, bool adjustTangent = false) override;
    float KeyGetLeftTangentVelocity(int index) const override;
    float KeyGetRightTangentVelocity(int index) const override;
    float EvaluateLeftDerivative(DezTime time, int* last = nullptr) override;
    float EvaluateRightDerivative(DezTime time, int* last = nullptr) override;
    void CopyFrom(DezAnimCurve& source, bool withKeys = true) override;
    float GetValue(int index = 0) const override;
    void SetValue(float value, int index = 0) override;
    KFCurve* GetKFCurve() override;
    /// The engine curve as it stands, its extrapolation not brought in line first:
    /// the one Evaluate reads.
    KFCurve* GetEvaluatedKFCurve() const { return mFCurve; }

    /// Adds (or overwrites at time) a key-frame key; its index.
    virtual int KeyAdd(DezTime time, DezAnimCurveKFCurveKey& key, int* last = nullptr);
    /// Overwrites key i with a key-frame key.
    virtual bool KeySet(int index, DezAnimCurveKFCurveKey& key);

    /// Owns the given engine curve (null allowed), destroying a different one owned.
    void SetKFCurve(KFCurve* curve);
    /// The engine curve's colour (three floats); null without engine curve.
    void SetColor(const float* color);
    float* GetColor();

    /// Copies the extrapolation members and, through CopyFrom, the keys of a curve of the same class.
    DezObject& Copy(const DezObject& source) override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

    KFCurve* mFCurve; ///< owned engine curve
};

} // namespace diviva
