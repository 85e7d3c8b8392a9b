// Takes and animation of a DEZ 6 read: every selected take becomes an animation
// stack with a "Layer0" base layer and further layers for layered channels. The
// legacy channel trees of a take (in the main stream or a ".tak" file) are read
// into temporary legacy curve nodes whose key-frame curves are handed to the
// animation curves without copying; time warps become curves of the scene's
// take set; the take is finally moved by its import offset.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezbinarydata.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

using CurveNodeHandle = DezAnimUtilities::CurveNodeIntfce;
using CurveHandle = DezAnimUtilities::CurveIntfce;

/// The object kinds whose take blocks are read first, in this order.
constexpr const char* kDez6AnimatedKinds[] = {"Model",      "Shader",     "Renderer",   "Texture",
                                              "Material",   "Constraint", "Video",      "Device",
                                              "Instrument", "Set",        "Story Take", "GenericObject"};

/// Names whose take blocks may animate an object that is not a node.
constexpr const char* kDez6AnyClassPrefixes[] = {"Constraint::", "GenericNode::", "Texture::", "Material::"};

/// The n-th animation layer of the stack, or null.
DezAnimLayer* StackLayer(DezAnimStack& stack, int index)
{
    return static_cast<DezAnimLayer*>(
        stack.GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), index));
}

/// Moves the key-frame curves of a legacy tree into the curve node's channels
/// without copying keys; `warpIds` gives the identifier of each time-warp tree.
void CollectAnimFromCurveNode(void* treeHandle, unsigned count, DezAnimCurveNode* curveNode,
                              DezMultiMap* takeSet, const std::unordered_map<void*, int>& warpIds)
{
    CurveNodeHandle tree(treeHandle);
    unsigned n = count;
    if (n != 1 && n >= tree.GetCount())
        n = tree.GetCount();
    if (void* warp = tree.GetTimeWarp().GetHandle(); warp && takeSet)
        if (auto it = warpIds.find(warp); it != warpIds.end())
            if (auto* warpCurve = reinterpret_cast<DezAnimCurve*>(
                    takeSet->Get(static_cast<unsigned long long>(static_cast<long long>(it->second)))))
                curveNode->ConnectSrcObject(warpCurve);
    const unsigned channels = curveNode->GetChannelsCount();
    for (unsigned i = 0; i < n; ++i)
    {
        const int index = n == 1 ? -1 : static_cast<int>(i);
        void* legacyHandle = tree.GetCurveHandle(index);
        CurveHandle legacy(legacyHandle);
        if (i < channels)
            curveNode->SetChannelValue<double>(i, legacy.GetValue());
        DezAnimCurve* curve = curveNode->GetCurve(i);
        const bool existed = curve != nullptr;
        if (!curve && legacy.KeyGetCount() > 0)
            curve = curveNode->CreateCurve(curveNode->GetName(), i);
        if (!curve)
            continue;
        CurveHandle wrapped(curve);
        if (wrapped.GetCurveHandle() && legacyHandle)
        {
            wrapped.SetCurveHandle(legacyHandle);
            tree.SetCurveHandle(nullptr, index);
            curveNode->ReleaseOwnershipOfKFCurve(static_cast<int>(i));
            if (existed)
            {
                // Other curve nodes sharing this curve no longer own its key-frame curve either.
                const DezCriteria nodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
                for (int d = 0, m = curve->GetDstObjectCount(nodes); d < m; ++d)
                {
                    auto* other = static_cast<DezAnimCurveNode*>(curve->GetDstObject(nodes, d));
                    if (other == curveNode)
                        continue;
                    for (unsigned c = 0; c < other->GetChannelsCount(); ++c)
                        if (other->GetCurve(c) == curve)
                            other->ReleaseOwnershipOfKFCurve(static_cast<int>(c));
                }
            }
        }
        curve->SetPreExtrapolation(
            static_cast<DezAnimCurveBase::EExtrapolationType>(legacy.GetPreExtrapolation()));
        curve->SetPreExtrapolationCount(legacy.GetPreExtrapolationCount());
        curve->SetPostExtrapolation(
            static_cast<DezAnimCurveBase::EExtrapolationType>(legacy.GetPostExtrapolation()));
        curve->SetPostExtrapolationCount(legacy.GetPostExtrapolationCount());
    }
}

} // namespace

bool DezReaderDez6_Impl::ReadDocumentAnimation(DezDocument* document)
{
    if (!document || !document->Is<DezScene>())
        return true;
    auto& scene = static_cast<DezScene&>(*document);
    return DezReadSelectedTakes(*mIO, scene, mTakeInfos, GetStringOption(kImportDezCurrentTakeName, ""),
                                [&](DezTakeInfo& take) { return ReadTakeAnimation(scene, &take); });
}

bool DezReaderDez6_Impl::ReadTakeAnimation(DezScene& scene, DezTakeInfo* take)
{
    auto* stack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), take->mName.Buffer()));
    if (!stack)
        stack = DezAnimStack::Create(&scene, take->mName.Buffer());
    if (!stack)
        return false;
    stack->Reset(take);
    mCurrentAnimLayer = StackLayer(*stack, 0);
    if (!mCurrentAnimLayer)
    {
        mCurrentAnimLayer = DezAnimLayer::Create(&scene, "Layer0");
        stack->AddMember(mCurrentAnimLayer);
    }
    const DezStatus saved = *mStatus;
    // The take file opens only as a regular file, as the header pass opens it; an
    // embedded document carries its takes itself.
    bool result = DezReadTakeObjects(*mIO, mReader, *mStatus, mIO->IsEmbedded(), [&](DezIO& io) {
        ReadNodeAnimation(io, scene, *stack, take);
        return true;
    });
    if (result)
    {
        result = TimeShiftNodeAnimation(scene, *stack, take->mImportOffsetType, take->mImportOffset);
        // The scene resets the stack from the take info it is given, so the info moves too.
        take->mLocalTimeSpan = stack->GetLocalTimeSpan();
    }
    *mStatus += saved;
    return result;
}

bool DezReaderDez6_Impl::ReadNodeAnimation(DezIO& io, DezScene& scene, DezAnimStack& stack, DezTakeInfo* take)
{
    ReadLayers(io, take);
    DezMultiMap* takeSet = scene.AddTakeTimeWarpSet(take->mImportName.Buffer());
    mTimeWarpMap.Clear();
    mTimeWarpIds.clear();
    if (takeSet)
        ReadTimeWarps(io, *takeSet, scene);
    DezAnimUtilities::SetTimeWarpSet(&mTimeWarpMap);
    mTakeTimeWarpSet = takeSet;
    if (DezDocumentInfo* info = scene.GetDocumentInfo(); info && !info->GetSceneThumbnail())
        if (DezThumbnail* thumbnail = ReadThumbnail())
            info->SetSceneThumbnail(thumbnail);

    // The kinds present in the block, in order of service: the fixed kinds, then the
    // file type names of the registered classes by class name. A kind is read to its
    // last block before the next, which is the order a search from the top gives.
    std::unordered_set<std::string> present;
    for (int i = 0, n = io.FieldGetCount(); i < n; ++i)
        if (const char* fieldName = io.FieldGetName(i))
            present.insert(fieldName);
    std::vector<std::string> kinds;
    std::unordered_set<std::string> listed;
    auto list = [&](const char* kind)
    {
        if (kind && *kind && present.count(kind) && listed.insert(kind).second)
            kinds.emplace_back(kind);
    };
    for (const char* kind : kDez6AnimatedKinds)
        list(kind);
    for (DezClassId id = DezManager::GetNextDezClass(DezClassId()); id.IsValid();
         id = DezManager::GetNextDezClass(id))
        list(id.GetDezFileTypeName());

    const bool merge = GetOption(kImportDezMergeLayerAndTimewarp, false);
    for (const std::string& kind : kinds)
        while (io.FieldReadBegin(kind.c_str()))
        {
            const DezString fullName(io.FieldReadC());
            DezObject* target = FindObject(fullName.Buffer());
            bool anyClass = false;
            for (const char* prefix : kDez6AnyClassPrefixes)
                anyClass = anyClass || std::strstr(fullName.Buffer(), prefix) != nullptr;
            if (target && !anyClass && !target->Is<DezNode>())
                target = nullptr;
            if (target && io.FieldReadBlockBegin())
            {
                ReadObjectAnimation(io, target, stack, false);
                io.FieldReadBlockEnd();
                if (merge)
                    DezAnimUtilities::MergeLayerAndTimeWarp(target, mCurrentAnimLayer);
            }
            io.FieldReadEnd();
        }

    DezAnimUtilities::SetTimeWarpSet(nullptr);
    mTakeTimeWarpSet = nullptr;
    DezDestroyTimeWarpTrees(mTimeWarpMap);
    mTimeWarpIds.clear();
    return true;
}

void DezReaderDez6_Impl::ReadLayers(DezIO& io, DezTakeInfo* take)
{
    if (!io.FieldReadBegin("LayerNames"))
        return;
    if (io.FieldReadBlockBegin())
    {
        while (io.FieldReadBegin("LN"))
        {
            auto* layer = DezNew<DezTakeLayerInfo>();
            layer->mId = io.FieldReadI();
            layer->mName = io.FieldReadC();
            take->mLayerInfoList.Add(layer);
            io.FieldReadEnd();
        }
        take->mCurrentLayer = io.FieldReadI("CurrentLayer", -1);
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

void DezReaderDez6_Impl::ReadTimeWarps(DezIO& io, DezMultiMap& takeSet, DezScene& scene)
{
    DezReadTimeWarps(io, scene, mTimeWarpMap, takeSet, mTimeWarpIds);
}

void DezReaderDez6_Impl::ReadObjectAnimation(DezIO& io, DezObject* object, DezAnimStack& stack,
                                             bool transform)
{
    while (io.FieldReadBegin("Channel"))
    {
        DezString name(io.FieldReadC());
        if (!transform && name == "Transform")
        {
            // One level only: a "Transform" inside the transform block names no property.
            if (io.FieldReadBlockBegin())
            {
                ReadObjectAnimation(io, object, stack, true);
                io.FieldReadBlockEnd();
            }
        }
        else
        {
            if (transform)
                name = name == "T"   ? DezString("Lcl Translation")
                       : name == "R" ? DezString("Lcl Rotation")
                       : name == "S" ? DezString("Lcl Scaling")
                                     : name;
            DezProperty property = object->FindProperty(name.Buffer());
            if (!property.IsValid() && object->Is<DezNode>())
                if (DezNodeAttribute* attribute = static_cast<DezNode*>(object)->GetNodeAttribute())
                    property = attribute->FindProperty(name.Buffer());
            if (property.IsValid())
                ReadPropertyAnimation(io, &property, stack);
        }
        io.FieldReadEnd();
    }
}

void DezReaderDez6_Impl::ReadPropertyAnimation(DezIO& io, DezProperty* property, DezAnimStack& stack)
{
    DezAnimLayer* base = StackLayer(stack, 0);
    DezAnimCurveNode* node = base ? property->GetCurveNode(base, true) : nullptr;
    if (!node || node->GetChannelsCount() == 0)
        return;
    const unsigned count = node->GetChannelsCount();
    CurveNodeHandle mirror = DezAnimUtilities::GrabCurveNode(node);
    DezAnimUtilities::RestrieveCurveNode(mirror, &io);
    CollectAnimFromCurveNode(mirror.GetHandle(), count, node, mTakeTimeWarpSet, mTimeWarpIds);
    for (int a = 1;; ++a)
    {
        // A tree without layers answers every layer with itself.
        CurveNodeHandle layered = mirror.GetLayer(a);
        if (!layered.GetHandle() || layered.GetHandle() == mirror.GetHandle())
            break;
        DezAnimLayer* layer = StackLayer(stack, a);
        if (!layer)
        {
            DezScene* scene = stack.GetScene();
            layer = DezAnimLayer::Create(scene ? static_cast<DezObject*>(scene) : &stack,
                                         ("Layer" + std::to_string(a)).c_str());
            if (!layer)
                break;
            stack.AddMember(layer);
        }
        DezAnimCurveNode* layerNode = property->GetCurveNode(layer, true);
        if (layerNode)
            CollectAnimFromCurveNode(layered.GetHandle(), layerNode->GetChannelsCount(), layerNode,
                                     mTakeTimeWarpSet, mTimeWarpIds);
    }
    DezAnimUtilities::ReleaseCurveNode(node);
}

bool DezReaderDez6_Impl::TimeShiftNodeAnimation(DezScene& scene, DezAnimStack& stack, int offsetType,
                                                DezTime offset)
{
    const DezTime shift = DezShiftNodeAnimation(scene, &stack, offsetType, offset);
    if (shift.Get() != 0)
    {
        const DezTimeSpan span = stack.GetLocalTimeSpan();
        stack.SetLocalTimeSpan(DezTimeSpan(span.GetStart() + shift, span.GetStop() + shift));
    }
    return true;
}

} // namespace diviva
