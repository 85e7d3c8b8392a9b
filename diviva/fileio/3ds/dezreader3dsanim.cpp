// The 3DS reader's animation stack and take.
#include "diviva/fileio/3ds/dezreader3ds.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

bool DezReader3ds::ImportAnimation(DezScene& scene)
{
    mStack = nullptr;
    mLayer = nullptr;
    if (mAnimation)
    {
        mStack = DezAnimStack::Create(&scene, "Take 001");
        mLayer = mStack ? DezAnimLayer::Create(&scene, "Base Layer") : nullptr;
        if (mStack && mLayer)
            mStack->AddMember(mLayer);
        else
            mAnimation = false;
    }
    if (!mStack)
        return true;
    DezTimeSpan span;
    if (!scene.GetRootNode()->GetAnimationInterval(span, mStack) || span.GetStart() > span.GetStop())
    {
        DezTime start, stop;
        start.SetTime(0, 0, 0, 0, 0, DezTime::eFrames30);
        stop.SetTime(0, 0, 0, 150, 0, DezTime::eFrames30);
        span.Set(start, stop);
    }
    DezTakeInfo take;
    take.mName = mStack->GetName();
    take.mLocalTimeSpan = span;
    take.mReferenceTimeSpan = span;
    scene.ActiveAnimStackName.Set(DezString(mStack->GetName()));
    scene.SetTakeInfo(take);
    return true;
}

} // namespace diviva
