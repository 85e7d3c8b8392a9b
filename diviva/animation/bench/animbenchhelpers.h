// Shared by the animation benchmarks: frame times and keyed curves on a property.
#pragma once

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztime.h"

namespace diviva::animbench
{

/// Frame `frame` at 30 frames per second.
inline DezTime Frame(int frame)
{
    DezTime t;
    t.SetSecondDouble(frame / 30.0);
    return t;
}

/// A curve with `keys` keys, one every `spacing` frames, on one channel of the
/// property's curve node in the layer (made when missing).
inline void Animate(DezAnimLayer* layer, DezProperty& property, unsigned channel, int keys, double phase,
                    int spacing = 10)
{
    DezAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
    DezAnimCurve* curve = curveNode ? curveNode->CreateCurve(curveNode->GetName(), channel) : nullptr;
    if (!curve)
        return;
    curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k)
    {
        const int index = curve->KeyAdd(Frame(k * spacing));
        curve->KeySet(index, Frame(k * spacing), static_cast<float>(phase + k * (k % 2 ? -3 : 5)));
    }
    curve->KeyModifyEnd();
}

} // namespace diviva::animbench
