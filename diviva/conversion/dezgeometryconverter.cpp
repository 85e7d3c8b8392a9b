// Triangulation of scenes and node attributes, the rewiring of nodes onto the new
// geometry and the transfer and clean-up of blend-shape animation.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <vector>

namespace diviva
{

namespace
{

using geometryconversion::NodesOf;
using geometryconversion::SourcesOf;

// Returns null when the blend shape is missing or has no channel of that number, so callers can
// probe a target with the source's indices. The cast relies on GetDeformer being asked for blend
// shapes only.
DezBlendShapeChannel* ChannelOf(DezGeometry* geometry, int blendShape, int channel)
{
    auto* deformer = static_cast<DezBlendShape*>(geometry->GetDeformer(blendShape, DezDeformer::eBlendShape));
    return deformer && channel < deformer->GetBlendShapeChannelCount() ? deformer->GetBlendShapeChannel(channel)
                                                                       : nullptr;
}

} // namespace

// Blend shapes and channels are paired by position, not by name, so the target must list them in
// the source's order. A channel without a counterpart is skipped. Static weights are copied first,
// then the curves of each layer of each stack.
void CopyShapeCurves(DezScene* scene, DezGeometry* source, DezGeometry* target)
{
    if (!source || !target)
        return;
    // The smaller count bounds all loops below; with three blend shapes on the source and two on
    // the target, the third is left out.
    const int deformers = std::min(source->GetDeformerCount(DezDeformer::eBlendShape),
                                   target->GetDeformerCount(DezDeformer::eBlendShape));
    // The static weights first, so that a scene without stacks or layers keeps them too.
    for (int i = 0; i < deformers; ++i)
    {
        auto* from = static_cast<DezBlendShape*>(source->GetDeformer(i, DezDeformer::eBlendShape));
        for (int j = 0, channels = from ? from->GetBlendShapeChannelCount() : 0; j < channels; ++j)
            if (DezBlendShapeChannel* to = ChannelOf(target, i, j))
                to->DeformPercent.Set(from->GetBlendShapeChannel(j)->DeformPercent.Get());
    }
    if (!scene)
        return;
    for (DezAnimStack* stack : SourcesOf<DezAnimStack>(*scene))
        for (DezAnimLayer* layer : SourcesOf<DezAnimLayer>(*stack))
            for (int i = 0; i < deformers; ++i)
            {
                auto* from = static_cast<DezBlendShape*>(source->GetDeformer(i, DezDeformer::eBlendShape));
                for (int j = 0, channels = from ? from->GetBlendShapeChannelCount() : 0; j < channels; ++j)
                {
                    // The target channel is checked before its curve is requested, because that
                    // later request passes true and so may create one.
                    if (!ChannelOf(target, i, j))
                        continue;
                    DezAnimCurve* curve = source->GetShapeChannel(i, j, layer, false);
                    // A source channel without a curve in this layer ends here, so the target gets
                    // no empty curve for it and keeps the static weight set above.
                    if (!curve)
                        continue;
                    if (DezAnimCurve* copy = target->GetShapeChannel(i, j, layer, true))
                        copy->CopyFrom(*curve, true);
                }
            }
}

// Works from the inside out: curves are detached from their curve node, then the curve node, the
// channel and finally the blend shape are destroyed. Curve nodes go in any case; destroyCurves
// decides only about the curves themselves.
void DestroyShapes(DezGeometry* geometry, bool destroyCurves)
{
    if (!geometry)
        return;
    // Each pass removes one object; the bounds only guard against a destroy that does not detach.
    for (int d = geometry->GetDeformerCount(DezDeformer::eBlendShape); d > 0; --d)
    {
        // Index 0 is taken on each pass because destroying the first blend shape moves the next
        // one into its place. The channels below are handled the same way.
        auto* deformer = static_cast<DezBlendShape*>(geometry->GetDeformer(0, DezDeformer::eBlendShape));
        if (!deformer)
            break;
        for (int c = deformer->GetBlendShapeChannelCount(); c > 0; --c)
        {
            DezBlendShapeChannel* channel = deformer->GetBlendShapeChannel(0);
            if (!channel)
                break;
            for (DezAnimCurveNode* curveNode : SourcesOf<DezAnimCurveNode>(channel->DeformPercent))
            {
                for (unsigned k = 0; k < curveNode->GetChannelsCount(); ++k)
                {
                    // The curves are collected before any is disconnected, since disconnecting
                    // changes the list being indexed: with two curves, removing the first would
                    // move the second to index 0 and the loop would miss it.
                    std::vector<DezAnimCurve*> curves;
                    for (int i = 0, n = curveNode->GetCurveCount(k); i < n; ++i)
                        if (DezAnimCurve* curve = curveNode->GetCurve(k, static_cast<unsigned>(i)))
                            curves.push_back(curve);
                    for (DezAnimCurve* curve : curves)
                    {
                        curveNode->DisconnectFromChannel(curve, k);
                        // The counts are read after the disconnect, so this curve node is no
                        // longer among the destinations. A curve with sources of its own or with
                        // two or more remaining destinations is still used elsewhere and is kept.
                        if (destroyCurves && curve->GetSrcObjectCount() == 0 && curve->GetDstObjectCount() <= 1)
                            curve->Destroy();
                    }
                }
                curveNode->Destroy();
            }
            channel->Destroy();
        }
        // A blend shape that still has channels is kept and ends the loop, as the next pass would
        // only find the same one at index 0.
        if (deformer->GetBlendShapeChannelCount() == 0)
            deformer->Destroy();
        else
            break;
    }
}

bool DezGeometryConverter::Triangulate(DezScene* scene, bool replace, bool legacy)
{
    if (!scene)
        return false;
    // Holds an attribute with its number of destinations before the run, so that the loop below
    // can tell whether it lost any. The number stays 0 without replace, where it is not used.
    struct Entry
    {
        DezNodeAttribute* attribute;
        int destinations;
    };
    // The attributes are listed before the first conversion, because converting adds geometries to
    // the scene and may destroy old ones.
    std::vector<Entry> entries;
    for (DezNodeAttribute* attribute : SourcesOf<DezNodeAttribute>(*scene))
        entries.push_back({attribute, replace ? attribute->GetDstObjectCount() : 0});
    bool result = true;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        DezNodeAttribute* attribute = entries[i].attribute;
        // A geometry no node holds is left as it is: replacing it would only destroy it.
        const DezNodeAttribute::EType type = attribute->GetAttributeType();
        // These are the types that the overload for a single attribute converts; it hands any
        // other type back unchanged.
        const bool geometry = type == DezNodeAttribute::eMesh || type == DezNodeAttribute::eNurbs ||
                              type == DezNodeAttribute::ePatch || type == DezNodeAttribute::eNurbsSurface;
        DezNodeAttribute* answer =
            geometry && NodesOf(*attribute).empty() ? attribute : Triangulate(attribute, replace, legacy);
        if (!answer)
        {
            // One failure makes the final result false but does not stop the run, so the remaining
            // attributes are still converted.
            result = false;
            continue;
        }
        // A different answer under replace means that the attribute has already been destroyed, so
        // the pointer may be compared here but not followed.
        if (!replace || answer != attribute)
            continue;
        // An attribute that lost its users during the run (a target shape whose channel went away) is removed.
        const int destinations = attribute->GetDstObjectCount();
        // Only a falling count leads to removal: an attribute that went from 2 destinations to 1
        // and has no sources is destroyed, while one that had 1 from the start stays.
        if (attribute->GetSrcObjectCount() == 0 && destinations <= 1 && destinations < entries[i].destinations)
        {
            // Later entries never name it again: each attribute is listed once.
            attribute->Destroy(false);
        }
    }
    return result;
}

// Returns the attribute itself when there is nothing to convert, the new geometry after a
// conversion and null on failure. With replace, a successful conversion destroys the attribute
// passed in, so callers must go on with the returned pointer.
DezNodeAttribute* DezGeometryConverter::Triangulate(DezNodeAttribute* attribute, bool replace, bool legacy)
{
    if (!attribute)
        return nullptr;
    DezGeometry* created = nullptr;
    switch (attribute->GetAttributeType())
    {
    case DezNodeAttribute::eMesh:
    {
        auto* mesh = static_cast<DezMesh*>(attribute);
        if (mesh->IsTriangleMesh())
            return attribute;
        // Polygons are cut one by one; one that draws no surface is dropped alone.
        if (mesh->GetControlPointsCount() <= 0)
            return nullptr;
        // The legacy flag matters for meshes only; the surface types below ignore it.
        created = legacy ? TriangulateMeshInternalLegacy(mesh) : TriangulateMeshInternal(mesh);
        break;
    }
    case DezNodeAttribute::eNurbs:
        created = TriangulateNurbsInternal(static_cast<DezNurbs*>(attribute));
        break;
    case DezNodeAttribute::ePatch:
        created = TriangulatePatchInternal(static_cast<DezPatch*>(attribute));
        break;
    case DezNodeAttribute::eNurbsSurface:
        // The intermediate NURBS stays with the manager, connected to nothing.
        created = TriangulateNurbsInternal(ConvertNurbsSurfaceToNurbs(static_cast<DezNurbsSurface*>(attribute)));
        break;
    default:
        return attribute;
    }
    if (!created)
        return nullptr;
    // This has to come before the replace step at the end, which destroys the shapes and curves
    // being read here.
    if (DezScene* scene = attribute->GetScene())
        CopyShapeCurves(scene, static_cast<DezGeometry*>(attribute), created);
    // All nodes that held the attribute receive the same new geometry, so instances stay
    // instances.
    for (DezNode* node : NodesOf(*attribute))
    {
        if (replace)
            node->RemoveNodeAttribute(attribute);
        node->AddNodeAttribute(created);
        // The new geometry was added last, so the count minus one is its index. For a node with
        // one attribute that is 0 with replace, where the old one was removed first, and 1
        // without.
        node->DefaultAttributeIndex.Set(node->GetNodeAttributeCount() - 1);
    }
    if (replace)
    {
        DestroyShapes(static_cast<DezGeometry*>(attribute), true);
        attribute->Destroy(false);
    }
    return created;
}

// Swaps the attribute on all nodes that share it, not just on the given one. If the node has no
// current attribute, nothing happens and the new one is not attached.
void DezGeometryConverter::ReplaceNodeAttribute(DezNode* node, DezNodeAttribute* newAttribute)
{
    DezNodeAttribute* old = node ? node->GetNodeAttribute() : nullptr;
    if (!old)
        return;
    std::vector<DezNode*> nodes = NodesOf(*old);
    if (nodes.size() < 2)
        nodes.assign(1, node);
    // SetNodeAttribute destroys an attribute it detaches as a further one once no node
    // holds it; it hands back a detached default alive, and leaves it attached when the new one
    // already was. Only then is it destroyed here.
    bool alive = true;
    for (DezNode* holder : nodes)
    {
        DezNodeAttribute* detached = holder->SetNodeAttribute(newAttribute);
        // Each pass overwrites the flag, so the last holder's answer decides; until then another
        // node still holds the old attribute.
        alive = detached == old || detached == nullptr;
    }
    if (alive)
        old->Destroy(false);
}

bool DezGeometryConverter::CopyAnimationCurves(DezNode* node, DezGeometry* newGeometry)
{
    DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry)
        return false;
    // Curves are copied first because the replacement may destroy the old geometry along with the
    // channels they are read from.
    CopyShapeCurves(node->GetScene(), geometry, newGeometry);
    ReplaceNodeAttribute(node, newGeometry);
    return true;
}

bool DezGeometryConverter::AddAlternateGeometry(DezNode* node, DezGeometry* geometry, DezGeometry* alternate,
                                                DezWeightedMapping* mapping, bool convertAnimation)
{
    // The geometry must already be on the node and the alternate must not be. Both are checked
    // before anything is changed.
    if (!node || !geometry || !alternate || node->GetNodeAttributeIndex(geometry) < 0 ||
        node->GetNodeAttributeIndex(alternate) >= 0)
        return false;
    node->AddNodeAttribute(alternate);
    // Without a mapping the alternate is only attached, and convertAnimation has no effect.
    if (!mapping)
        return true;
    DezGeometryWeightedMap* map = DezGeometryWeightedMap::Create(mManager, "");
    map->SetValues(mapping);
    // Links geometry to map to alternate. ConvertGeometryAnimation follows this chain back from
    // the alternate to find the mapping, so both links must exist before it is called.
    const bool connected = map->ConnectSrcObject(geometry) && alternate->ConnectSrcObject(map);
    if (connected && convertAnimation)
        return ConvertGeometryAnimation(node, geometry, alternate);
    return connected;
}

bool DezGeometryConverter::ConvertGeometryAnimation(DezNode* node, DezGeometry* geometry, DezGeometry* alternate)
{
    if (!node || !geometry || !alternate || node->GetNodeAttributeIndex(geometry) < 0 ||
        node->GetNodeAttributeIndex(alternate) < 0)
        return false;
    // The alternate must be linked through a weighted map that starts at this very geometry and
    // holds values, as AddAlternateGeometry sets it up; otherwise nothing is converted.
    DezGeometryWeightedMap* map = alternate->GetSourceGeometryWeightedMap();
    if (!map || map->GetSourceGeometry() != geometry || !map->GetValues())
        return false;
    // Shapes are converted before their curves are copied, since CopyShapeCurves skips channels
    // that the alternate does not have yet.
    ConvertClusters(geometry, alternate, map->GetValues());
    ConvertShapes(geometry, alternate, map->GetValues());
    CopyShapeCurves(node->GetScene(), geometry, alternate);
    return true;
}

} // namespace diviva
