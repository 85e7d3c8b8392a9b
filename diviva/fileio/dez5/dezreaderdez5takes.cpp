// Takes and animation of a DEZ 5 read. Every selected take becomes an animation
// stack with one "Layer0" layer. Each object block of a take (in the main file or
// in the take file the take names) is read into a temporary legacy curve-node
// tree, whose channels are then handed property by property to the object: the
// default values of a channel set the property, its keys are copied into the
// property's curves in the take's layer. Last the take's keys move to its import
// offset. The same transfer, without curves, gives a model block's trailing
// channels as the model's default values.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <string>
#include <unordered_map>

namespace diviva
{

namespace
{

using Dez5CurveNodeHandle = DezAnimUtilities::CurveNodeIntfce;
using Dez5CurveHandle = DezAnimUtilities::CurveIntfce;

/// A temporary curve-node tree, destroyed with the scope.
struct Dez5TempTree
{
    Dez5CurveNodeHandle tree = DezAnimUtilities::CreateCurveNode("temp");
    Dez5TempTree() = default;
    Dez5TempTree(const Dez5TempTree&) = delete;
    Dez5TempTree& operator=(const Dez5TempTree&) = delete;
    ~Dez5TempTree() { DezAnimUtilities::DestroyCurveNode(tree); }
};

/// Gives every property of the object, from the first descendent of its root on, to `transfer`.
template <class F> void Dez5ForEachProperty(DezObject& object, F&& transfer)
{
    DezPropertyHandle root = object.mRootProperty.GetHandle();
    root.BeginCreateOrFindProperty();
    for (DezProperty property = object.GetFirstProperty(); property.IsValid();
         property = object.GetNextProperty(property))
        transfer(property);
    root.EndCreateOrFindProperty();
}

/// The curve of channel `index` of the curve node, created with the node's name when missing.
DezAnimCurve* Dez5ChannelCurve(DezAnimCurveNode& curveNode, unsigned index)
{
    DezAnimCurve* curve = curveNode.GetCurve(index);
    return curve ? curve : curveNode.CreateCurve(curveNode.GetName(), index);
}

} // namespace

bool DezReaderDez5_Impl::ReadAnimation(DezScene& scene)
{
    const DezString current = GetStringOption(kImportDezCurrentTakeName, "");
    return DezReadSelectedTakes(*mIO, scene, mTakeInfos, current,
                                [&](DezTakeInfo& take) { return ReadTakeAnimation(scene, &take); });
}

bool DezReaderDez5_Impl::ReadTakeAnimation(DezScene& scene, DezTakeInfo* take)
{
    DezAnimStack* stack = DezAnimStack::Create(&scene, take->mName.Buffer());
    if (!stack)
        return false;
    stack->Reset(take);
    mAnimLayer = DezAnimLayer::Create(&scene, "Layer0");
    if (mAnimLayer)
        stack->AddMember(mAnimLayer);
    const DezStatus saved = *mStatus;
    // A nested document carries its takes in its own blocks. (The container's
    // embedded mark cannot tell: opening sets it for every file of this generation.)
    bool result = DezReadTakeObjects(*mIO, mReader, *mStatus, mNestedRead,
                                     [&](DezIO& io) { return ReadNodeAnimation(io, scene, take); });
    if (result)
        result = TimeShiftNodeAnimation(scene, take);
    if (saved.GetCode() == DezStatus::eInvalidFile)
        *mStatus = saved;
    mAnimLayer = nullptr;
    return result;
}

bool DezReaderDez5_Impl::ReadNodeAnimation(DezIO& io, DezScene& scene, DezTakeInfo* take)
{
    DezMultiMap* takeSet = scene.AddTakeTimeWarpSet(take->mImportName.Buffer());
    DezMultiMap trees;
    std::unordered_map<void*, int> ids;
    if (takeSet)
        DezReadTimeWarps(io, scene, trees, *takeSet, ids);
    // The warps are looked up by the curve reader only while this take is read.
    struct WarpScope
    {
        DezMultiMap& trees;
        ~WarpScope()
        {
            DezAnimUtilities::SetTimeWarpSet(nullptr);
            DezDestroyTimeWarpTrees(trees);
        }
    } warpScope{trees};
    DezAnimUtilities::SetTimeWarpSet(&trees);

    if (DezDocumentInfo* info = scene.GetDocumentInfo(); info && !info->GetSceneThumbnail())
        if (DezThumbnail* thumbnail = ReadThumbnail())
            info->SetSceneThumbnail(thumbnail);

    auto* stack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), take->mImportName.Buffer()));
    auto* layer = stack ? static_cast<DezAnimLayer*>(stack->GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), 0))
                        : nullptr;
    if (!layer)
        return false;
    mAnimLayer = layer;

    const bool old = IsOldLayout();
    const bool merge = GetOption(kImportDezMergeLayerAndTimewarp, false);
    // Every object block of a kind, in file order; objects the scene lacks are skipped.
    auto readKind = [&](const char* kind, auto&& find, auto&& after) {
        while (io.FieldReadBegin(kind))
        {
            const DezString name = DezObject::StripPrefix(DezString(io.FieldReadC()));
            DezObject* object = find(name);
            if (object && io.FieldReadBlockBegin())
            {
                ReadAnimation(io, object);
                io.FieldReadBlockEnd();
                after(object);
            }
            io.FieldReadEnd();
        }
    };
    auto mergeInto = [&](DezObject* object) {
        if (merge)
            DezAnimUtilities::MergeLayerAndTimeWarp(object, mAnimLayer);
    };
    readKind(
        "Model",
        [&](const DezString& name) -> DezObject* {
            if (name == "Camera Switcher")
            {
                DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
                return switcher ? switcher->GetNode() : nullptr;
            }
            // The old layout keys models by plain name, the object layout by class
            // prefix and name: both are tried, so either layout keeps its animation.
            auto it = mObjectMap.find(name.Buffer());
            if (it == mObjectMap.end())
                it = mObjectMap.find(std::string("Model::") + name.Buffer());
            return it != mObjectMap.end() && it->second && it->second->Is<DezNode>() ? it->second : nullptr;
        },
        [&](DezObject* object) {
            auto* node = static_cast<DezNode*>(object);
            if (old)
                if (DezGeometry* geometry = node->GetGeometry())
                    geometry->CleanShapeChannels(mAnimLayer);
            mergeInto(node);
        });
    readKind(
        "GenericNode", [&](const DezString& name) -> DezObject* { return scene.GetGenericNode(name.Buffer()); },
        [](DezObject*) {});
    readKind(
        "Texture",
        [&](const DezString& name) -> DezObject* {
            DezTexture* texture = scene.GetTexture(name.Buffer());
            return texture && texture->Is<DezFileTexture>() ? texture : nullptr;
        },
        mergeInto);
    readKind(
        "Material", [&](const DezString& name) -> DezObject* { return scene.GetMaterial(name.Buffer()); },
        mergeInto);
    readKind(
        "Constraint",
        [&](const DezString& name) -> DezObject* {
            return scene.FindSrcObject(DezCriteria::ObjectType(DezConstraint::ClassId), name.Buffer());
        },
        [](DezObject*) {});
    return true;
}

void DezReaderDez5_Impl::ReadAnimation(DezIO& io, void* curveNodeTree, bool defaultsOnly)
{
    Dez5CurveNodeHandle tree(curveNodeTree);
    while (DezAnimUtilities::CreateCurveNode(&io, tree, defaultsOnly).GetHandle())
    {
    }
}

void DezReaderDez5_Impl::ReadAnimation(DezIO& io, DezObject* object)
{
    Dez5TempTree temp;
    if (!temp.tree.GetHandle())
        return;
    ReadAnimation(io, temp.tree.GetHandle(), false);
    if (temp.tree.GetCount() == 0)
        return;
    Dez5ForEachProperty(*object,
                        [&](DezProperty& property) { TransferAnimation(temp.tree.GetHandle(), property, false); });
}

void DezReaderDez5_Impl::ReadNodeDefaultAttributes(DezNode& node)
{
    Dez5TempTree temp;
    if (!temp.tree.GetHandle())
        return;
    ReadAnimation(*mIO, temp.tree.GetHandle(), true);
    if (temp.tree.GetCount() == 0)
        return;
    Dez5ForEachProperty(node,
                        [&](DezProperty& property) { TransferAnimation(temp.tree.GetHandle(), property, true); });
}

void DezReaderDez5_Impl::TransferAnimation(void* curveNodeTree, DezProperty& property, bool defaultsOnly)
{
    const Dez5CurveNodeHandle tree(curveNodeTree);
    const Dez5CurveNodeHandle channel =
        tree.FindRecursive(DezAnimCurveNode::CurveNodeNameFrom(property.GetNameAsCStr()));
    if (!channel.GetHandle())
        return;
    const unsigned children = channel.GetCount();
    DezAnimCurveNode* curveNode = !defaultsOnly && mAnimLayer ? property.GetCurveNode(mAnimLayer, true) : nullptr;
    if (children == 0)
    {
        Dez5CurveHandle own(channel.GetCurveHandle(-1));
        if (!own.GetCurveHandle())
            return;
        property.Set(static_cast<double>(own.GetValue()));
        if (!curveNode || own.KeyGetCount() == 0)
            return;
        if (DezAnimCurve* curve = Dez5ChannelCurve(*curveNode, 0))
            DezAnimUtilities::CopyFrom(curve, own);
        return;
    }

    const unsigned count = curveNode ? curveNode->GetChannelsCount() : children;
    constexpr unsigned kMaxComponents = 16;
    double values[kMaxComponents] = {};
    // Components the file has no channel for keep the property's value as the
    // curve node holds it; the file's children are never read past.
    for (unsigned i = 0; curveNode && i < count && i < kMaxComponents; ++i)
        values[i] = curveNode->GetChannelValue<double>(i, 0.0);
    for (unsigned i = 0; i < count && i < children; ++i)
    {
        Dez5CurveHandle curve(channel.GetCurveHandle(static_cast<int>(i)));
        if (i < kMaxComponents)
            values[i] = curve.GetValue();
        if (curveNode && curve.KeyGetCount() > 0)
            if (DezAnimCurve* target = Dez5ChannelCurve(*curveNode, i))
                DezAnimUtilities::CopyFrom(target, curve);
    }
    switch (count)
    {
    case 1:
        property.Set(static_cast<const void*>(values), eDezDouble);
        break;
    case 2:
        property.Set(static_cast<const void*>(values), eDezDouble2);
        break;
    case 3:
        property.Set(static_cast<const void*>(values), eDezDouble3);
        break;
    case 4:
        property.Set(static_cast<const void*>(values), eDezDouble4);
        break;
    case 16:
        property.Set(static_cast<const void*>(values), eDezDouble4x4);
        break;
    default:
        break;
    }
}

bool DezReaderDez5_Impl::TimeShiftNodeAnimation(DezScene& scene, DezTakeInfo* take)
{
    auto* stack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), take->mImportName.Buffer()));
    if (!stack)
        return true;
    DezTime shift = take->mImportOffset;
    if (take->mImportOffsetType != DezTakeInfo::eRelative)
    {
        // Absolute: the animation of every curve node of the stack's layers starts at the offset.
        DezTimeSpan span(DezTimeInfinite, DezTime(-DezTimeInfinite.Get()));
        const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
        const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
        for (int l = 0, layerCount = stack->GetSrcObjectCount(layers); l < layerCount; ++l)
        {
            DezObject* layer = stack->GetSrcObject(layers, l);
            for (int n = 0, nodeCount = layer->GetSrcObjectCount(curveNodes); n < nodeCount; ++n)
                static_cast<DezAnimCurveNode*>(layer->GetSrcObject(curveNodes, n))->GetAnimationInterval(span);
        }
        // No keys at all leave the interval empty: there is no start to move.
        shift = span.GetStart() > span.GetStop() ? DezTime(0) : take->mImportOffset - span.GetStart();
    }
    if (shift.Get() == 0)
        return true;
    DezShiftNodeAnimation(scene, stack, DezTakeInfo::eRelative, shift);
    const DezTimeSpan local = take->mLocalTimeSpan;
    take->mLocalTimeSpan = DezTimeSpan(local.GetStart() + shift, local.GetStop() + shift);
    stack->SetLocalTimeSpan(take->mLocalTimeSpan);
    return true;
}

} // namespace diviva
