// Animated nodes for the tests of what samples a node's animation: cubic keys on
// translation, rotation and scaling, the values growing with the key and a salt.
#pragma once

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <vector>

namespace diviva::testing
{

inline DezTime Seconds(double seconds)
{
    DezTime time;
    time.SetSecondDouble(seconds);
    return time;
}

/// Cubic keys at the given times, values growing with the key and the salt.
inline void Keys(DezAnimCurve* curve, const std::vector<double>& times, float salt)
{
    using Def = DezAnimCurveDef;
    curve->KeyModifyBegin();
    for (size_t k = 0; k < times.size(); ++k)
    {
        const int index = curve->KeyAdd(Seconds(times[k]));
        curve->KeySet(index, Seconds(times[k]), salt * static_cast<float>(k + 1), Def::eInterpolationCubic,
                      Def::eTangentAuto);
    }
    curve->KeyModifyEnd();
}

/// A node under `parent` moving, turning and scaling over the key times.
inline DezNode* Animated(DezScene* scene, DezAnimLayer* layer, DezNode* parent, const char* name,
                         const std::vector<double>& times, float salt)
{
    DezNode* node = DezNode::Create(scene, name);
    parent->AddChild(node);
    node->LclTranslation.Set(DezDouble3(1.0, 0.5 * salt, 0.0));
    Keys(node->LclTranslation.GetCurve(layer, "X", true), times, 0.7f * salt);
    Keys(node->LclRotation.GetCurve(layer, "Y", true), times, 13.0f * salt);
    Keys(node->LclRotation.GetCurve(layer, "Z", true), times, -9.0f * salt);
    Keys(node->LclScaling.GetCurve(layer, "X", true), times, 1.0f + 0.1f * salt);
    return node;
}

/// Key times the tests share.
inline const std::vector<double> kKeyTimes{0.0, 0.4, 1.1, 2.0};

} // namespace diviva::testing
