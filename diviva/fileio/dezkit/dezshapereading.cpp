// Blend shapes the DEZ readers make alike: the "Shape" fields of a geometry block into a
// blend shape of channels, and the weight property that moves onto a channel.
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace diviva
{
// Each "Shape" field becomes a shape, filled in by `readShape`, and a channel holding it as its
// target at 100. False is returned only when the blend shape cannot be created; a shape that
// cannot be attached is dropped and the reading goes on.
template <class Owner>
bool DezReadGeometryShapes(DezIO& io, Owner& owner, DezGeometry& geometry,
                           const std::function<void(DezShape&, DezGeometry&)>& readShape)
{
    DezBlendShape* blendShape = DezBlendShape::Create(&owner, "");
    if (!blendShape)
        return false;
    geometry.AddDeformer(blendShape);
    DezString blendShapeName;
    bool first = true;
    while (io.FieldReadBegin("Shape"))
    {
        const DezString fullName = DezObject::StripPrefix(io.FieldReadC());
        // The last dot splits the name: "Blend.Left.Smile" gives the channel "Smile" and, for the
        // first field, the blend shape name "Blend.Left". Without a dot the whole name goes to the
        // channel.
        const char* dot = std::strrchr(fullName.Buffer(), '.');
        const DezString channelName(dot ? dot + 1 : fullName.Buffer());
        if (dot && first)
            blendShapeName = DezString(fullName.Buffer(), int(dot - fullName.Buffer()));
        // Cleared after a name without a dot too, so a later dotted name does not name the blend
        // shape.
        first = false;
        DezShape* shape = DezShape::Create(&owner, fullName.Buffer());
        readShape(*shape, geometry);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(&owner, channelName.Buffer());
        if (!channel || !blendShape->AddBlendShapeChannel(channel) || !channel->AddTargetShape(shape, 100.0))
        {
            shape->Destroy();
            if (channel)
                channel->Destroy();
        }
        io.FieldReadEnd();
    }
    blendShape->SetName(blendShapeName.Buffer());
    // A blend shape that got no channel is not kept; the result is still true.
    if (blendShape->GetBlendShapeChannelCount() == 0)
        blendShape->Destroy();
    return true;
}

template bool DezReadGeometryShapes<DezScene>(DezIO&, DezScene&, DezGeometry&,
                                              const std::function<void(DezShape&, DezGeometry&)>&);
template bool DezReadGeometryShapes<DezManager>(DezIO&, DezManager&, DezGeometry&,
                                                const std::function<void(DezShape&, DezGeometry&)>&);



namespace
{

/// Whether a property may carry a shape's weight.
bool DezShapeWeightProperty(const DezProperty& property, bool userDefinedOnly)
{
    // Static properties are refused, and with `userDefinedOnly` so are those not flagged as
    // user-defined. Of the rest only the numeric types below pass, so eDezBool and eDezEnum do
    // not.
    if (!property.IsValid() || property.GetFlag(DezPropertyFlags::eStatic) ||
        (userDefinedOnly && !property.GetFlag(DezPropertyFlags::eUserDefined)))
        return false;
    switch (property.GetType())
    {
    case eDezShort:
    case eDezUShort:
    case eDezInt:
    case eDezUInt:
    case eDezLongLong:
    case eDezULongLong:
    case eDezHalfFloat:
    case eDezFloat:
    case eDezDouble:
        return true;
    default:
        return false;
    }
}

} // namespace

void DezMoveShapeProperty(DezScene& scene, const DezShape& shape, DezBlendShapeChannel& channel,
                          const DezGeometry& base, bool userDefinedOnly)
{
    // The property named after the shape is looked for on the geometry first, then on its first
    // node. The second look also happens when the geometry has a property of that name that cannot
    // carry a weight.
    DezProperty old = base.FindProperty(shape.GetName());
    if (!DezShapeWeightProperty(old, userDefinedOnly))
    {
        old = DezProperty();
        if (DezNode* node = base.GetNode(0))
            old = node->FindProperty(shape.GetName());
    }
    if (!DezShapeWeightProperty(old, userDefinedOnly))
        return;
    channel.DeformPercent.CopyValue(old);
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    for (int s = 0; s < scene.GetSrcObjectCount(stacks); ++s)
    {
        auto* stack = static_cast<DezAnimStack*>(scene.GetSrcObject(stacks, s));
        for (int l = 0; stack && l < stack->GetSrcObjectCount(layers); ++l)
        {
            auto* layer = static_cast<DezAnimLayer*>(stack->GetSrcObject(layers, l));
            // The old node is asked for without creating one, so a layer that never animated the
            // old property gets no node on the channel.
            DezAnimCurveNode* from = old.GetCurveNode(layer, false);
            DezAnimCurveNode* to = from ? channel.DeformPercent.GetCurveNode(layer, true) : nullptr;
            if (!to)
                continue;
            for (unsigned c = 0; c < from->GetChannelsCount(); ++c)
            {
                to->SetChannelValue<float>(c, from->GetChannelValue<float>(c, 0.0f));
                // Disconnecting shortens the list, so index 0 is the next curve each time;
                // counting an index up would skip every other curve.
                while (from->GetCurveCount(c) > 0)
                {
                    DezAnimCurve* curve = from->GetCurve(c, 0);
                    from->DisconnectFromChannel(curve, c);
                    to->ConnectToChannel(curve, c);
                }
            }
            from->Destroy();
        }
    }
    // Destroyed last, because `old` supplies the value and the curve nodes until here.
    old.Destroy();
}

} // namespace diviva
