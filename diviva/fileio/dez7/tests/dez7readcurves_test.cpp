// Animation curves written by the DEZ 7 writer and read back: every key (time,
// value, attribute words) and every evaluation as before, for key counts below,
// on and across the storage's block boundaries.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"

#include <cstring>
#include <string>

namespace diviva::testing
{
namespace
{

constexpr long long kFrame = 4704000LL; // 1/30 s

// Key i of a curve: interpolations, tangent modes and weights vary in runs of
// three keys, so that neighbouring keys share attributes and runs break often.
void FillCurve(KFCurve& curve, int count)
{
    curve.KeyModifyBegin();
    for (int i = 0; i < count; ++i)
    {
        const DezTime time(i * kFrame + (i % 7) * 1000);
        const float value = static_cast<float>((i * 37) % 101) * 0.25f - 3.0f;
        const int index = curve.KeyAdd(time);
        switch (i / 3 % 4)
        {
        case 0:
            curve.KeySet(index, time, value, DezAnimCurveDef::eInterpolationCubic, DezAnimCurveDef::eTangentAuto,
                         0.0f, 0.0f, DezAnimCurveDef::eWeightedNone, 0.3333f, 0.3333f, 0.0f, 0.0f);
            break;
        case 1:
            curve.KeySet(index, time, value, DezAnimCurveDef::eInterpolationLinear, DezAnimCurveDef::eTangentAuto,
                         0.0f, 0.0f, DezAnimCurveDef::eWeightedNone, 0.3333f, 0.3333f, 0.0f, 0.0f);
            break;
        case 2:
            curve.KeySet(index, time, value, DezAnimCurveDef::eInterpolationCubic, DezAnimCurveDef::eTangentUser,
                         1.5f, -2.0f, DezAnimCurveDef::eWeightedAll, 0.25f, 0.5f, 0.0f, 0.0f);
            break;
        default:
            curve.KeySet(index, time, value, DezAnimCurveDef::eInterpolationConstant, DezAnimCurveDef::eTangentAuto,
                         0.0f, 0.0f, DezAnimCurveDef::eWeightedNone, 0.3333f, 0.3333f, 0.0f, 0.0f);
            break;
        }
    }
    curve.KeyModifyEnd();
}

void ExpectSameCurve(KFCurve& want, KFCurve& got)
{
    ASSERT_EQ(got.KeyGetCount(), want.KeyGetCount());
    EXPECT_TRUE(got.CheckCurve());
    for (int i = 0; i < want.KeyGetCount(); ++i)
    {
        const KFCurveKey a = want.KeyGet(i);
        const KFCurveKey b = got.KeyGet(i);
        ASSERT_EQ(b.mTime, a.mTime) << i;
        EXPECT_EQ(b.mValue, a.mValue) << i;
        EXPECT_EQ(b.mFlags, a.mFlags) << i;
        EXPECT_EQ(std::memcmp(b.mData, a.mData, sizeof(a.mData)), 0) << i;
        EXPECT_EQ(std::memcmp(b.mWeight, a.mWeight, sizeof(a.mWeight)), 0) << i;
        EXPECT_EQ(std::memcmp(b.mVelocity, a.mVelocity, sizeof(a.mVelocity)), 0) << i;
    }
    // Forwards in steps that fall between keys, from before the first to after the last.
    const long long stop = (want.KeyGetCount() + 1) * kFrame;
    for (long long t = -kFrame; t <= stop; t += kFrame / 3)
        ASSERT_EQ(got.Evaluate(DezTime(t)), want.Evaluate(DezTime(t))) << t;
}

TEST_F(Dez7ReaderTest, CurvesReadBackKeyForKeyAcrossStorageBlocks)
{
    // One key, a block less one, a block, a block and one, several blocks, many.
    const int counts[] = {1, 41, 42, 43, 85, 500, 2001};
    DezAnimStack* stack = DezAnimStack::Create(mScene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
    stack->AddMember(layer);
    for (int count : counts)
    {
        const std::string name = "k" + std::to_string(count);
        DezNode* node = AddNode(name.c_str());
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        ASSERT_NE(curveNode, nullptr);
        DezAnimCurve* curve = DezAnimCurve::Create(mScene, name.c_str());
        curveNode->ConnectToChannel(curve, 0u);
        FillCurve(*curve->GetKFCurve(), count);
        ASSERT_EQ(curve->KeyGetCount(), count);
    }
    for (DezWriterDez7::EExportMode mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode == DezWriterDez7::eBinary ? "binary" : "ascii");
        DezScene* read = WriteAndRead(mScene, mode);
        ASSERT_NE(read, nullptr);
        int found = 0;
        for (int c = 0; c < read->GetSrcObjectCount<DezAnimCurve>(); ++c)
        {
            DezAnimCurve* got = read->GetSrcObject<DezAnimCurve>(c);
            for (int s = 0; s < mScene->GetSrcObjectCount<DezAnimCurve>(); ++s)
            {
                DezAnimCurve* want = mScene->GetSrcObject<DezAnimCurve>(s);
                if (std::strcmp(want->GetName(), got->GetName()) != 0)
                    continue;
                SCOPED_TRACE(want->GetName());
                ExpectSameCurve(*want->GetKFCurve(), *got->GetKFCurve());
                ++found;
            }
        }
        EXPECT_EQ(found, static_cast<int>(std::size(counts)));
        read->Destroy();
    }
}

} // namespace
} // namespace diviva::testing
