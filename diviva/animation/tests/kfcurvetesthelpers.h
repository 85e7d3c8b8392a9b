// Test helpers: a fixture owning the key-frame pools and a raw key appender
// that writes the key storage directly (key editing has its own tests).
#pragma once

#include "diviva/animation/kfcurve.h"

#include <gtest/gtest.h>

namespace diviva::kftest
{

inline DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

/// Appends a key with a private attribute of the given flags (weights 3333).
inline int AppendRaw(KFCurve& curve, DezTime time, float value,
                     int flags = 0x2108 /* cubic, auto, time independent */)
{
    const int index = curve.mKeyCount;
    curve.InitBuffers(index + 1, false);
    KPriFCurveKey* key = curve.InternalPriKeyGetPtr(index);
    key->mTime = time;
    key->mValue = value;
    curve.mKeyCount = index + 1;
    curve.KeyAttrSeparate(index);
    KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(index);
    attr->mFlags = flags;
    attr->mWeight[0] = attr->mWeight[1] = 3333;
    return index;
}

/// Owns the process-wide pools for one test.
class KFModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KFCurve::AllocateGlobals();
        mCurve = KFCurveCreate();
        ASSERT_NE(mCurve, nullptr);
    }
    void TearDown() override
    {
        if (mCurve)
            mCurve->Destroy();
        KFCurve::FreeGlobals();
    }
    KFCurve& C() { return *mCurve; }

    KFCurve* mCurve = nullptr;
};

} // namespace diviva::kftest
