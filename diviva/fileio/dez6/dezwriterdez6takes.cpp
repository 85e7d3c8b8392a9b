// The "Takes" section: one "Take" per selected animation stack, its time spans
// and time warps, and the legacy curve-node trees of every animated object.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <limits>
#include <string>
#include <vector>

namespace diviva
{

namespace
{
// Turns each accepted animation stack into a record by walking the scene three ways: by stack
// name, by node and by object class. WriteAnimation(DezDocument*) drives the work and takes curves
// from a stack's first layer. In a take, WriteTimeWarps must run before the curves, because
// WriteFCurves connects its curve nodes through the mTimeWarpSet filled there. HasSomeFCurves
// decides which models and other objects get a record. Everything goes through mIO, so a field or
// block that was begun must be ended on each path, including the one that gives up on a stack
// without a layer.
constexpr const char* kDez6WTakeDashes = "----------------------------------------------------";

// Linear search that returns the first stack with this name, or null when none matches; the caller
// then finds no layer and stops writing takes.
DezAnimStack* Dez6WFindStack(DezScene& scene, const DezString& name)
{
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(stacks); i < n; ++i)
    {
        DezObject* stack = scene.GetSrcObject(stacks, i);
        if (name == stack->GetName())
            return static_cast<DezAnimStack*>(stack);
    }
    return nullptr;
}

// A span whose start and stop are both 0 counts as not set, and WriteAnimation replaces it with a
// computed one. A span from 0 to 1 second is not zero, since its stop differs from 0.
bool Dez6WIsZeroSpan(const DezTimeSpan& span)
{
    return span.GetStart().Get() == 0 && span.GetStop().Get() == 0;
}
} // namespace

// Tells whether the object deserves a record on this layer. A null object is accepted and gives
// false, which lets callers pass a node's attribute without testing it first.
bool DezWriterDez6_Impl::HasSomeFCurves(DezObject* object, DezAnimLayer* layer)
{
    if (!object || !layer)
        return false;
    for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
    {
        DezAnimCurveNode* node = p.GetCurveNode(layer, false);
        if (!node)
            continue;
        // One curve with one key in any channel is enough. Curve nodes whose curves are missing or
        // hold no keys do not count.
        for (unsigned c = 0; c < node->GetChannelsCount(); ++c)
            for (int k = 0; k < node->GetCurveCount(c); ++k)
                if (DezAnimCurve* curve = node->GetCurve(c, static_cast<unsigned>(k)))
                    if (curve->KeyGetCount() > 0)
                        return true;
    }
    return false;
}

// Stores the object's curve nodes on this layer inside the record the caller has open. It does not
// look for keys: once HasSomeFCurves has let an object through because of one keyed property, its
// other curve nodes are written too, even those without keys.
bool DezWriterDez6_Impl::WriteFCurves(DezObject& object, DezAnimLayer* layer)
{
    if (!layer)
        return true;
    // Remembers each grabbed node so that the loop at the end can release it once all of them are
    // stored.
    std::vector<DezAnimCurveNode*> grabbed;
    auto store = [&](DezAnimCurveNode* node)
    {
        DezAnimUtilities::CurveNodeIntfce wrapped = DezAnimUtilities::GrabCurveNode(node);
        grabbed.push_back(node);
        // The warp has to be connected before StoreCurveNode runs, so that the stored node already
        // carries it. This relies on mTimeWarpSet holding the warps of the current take.
        DezAnimUtilities::ConnectTimeWarp(node, wrapped, mTimeWarpSet);
        DezAnimUtilities::StoreCurveNode(wrapped, mIO);
    };
    static const char* const kTransform[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    DezAnimCurveNode* transform[3] = {};
    bool anyTransform = false;
    // Looks the three up by name first, so they are stored as translation, rotation, scaling
    // whatever the order of the object's properties.
    for (int i = 0; i < 3; ++i)
    {
        DezProperty p = object.FindProperty(kTransform[i]);
        transform[i] = p.IsValid() ? p.GetCurveNode(layer, false) : nullptr;
        anyTransform = anyTransform || transform[i];
    }
    // An object with none of the three, such as a material, gets no "Transform" channel rather
    // than an empty one.
    if (anyTransform)
    {
        mIO->FieldWriteBegin("Channel");
        mIO->FieldWriteC("Transform");
        mIO->FieldWriteBlockBegin();
        for (DezAnimCurveNode* node : transform)
            if (node)
                store(node);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    for (DezProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p))
    {
        DezAnimCurveNode* node = p.GetCurveNode(layer, false);
        // Skips properties without a curve node here, and the transform nodes already stored
        // above, which would otherwise appear twice.
        if (!node || node == transform[0] || node == transform[1] || node == transform[2])
            continue;
        const DezString name = p.GetName();
        // Compares names as well as nodes, so a second property that shares a transform name but
        // has another node is also left out.
        if (name == kTransform[0] || name == kTransform[1] || name == kTransform[2])
            continue;
        store(node);
    }
    for (DezAnimCurveNode* node : grabbed)
        DezAnimUtilities::ReleaseCurveNode(node);
    return true;
}

// Rebuilds the warps for one stack. The old set is detached and cleared before the early returns,
// so a take without warps never sees those of the take before it.
bool DezWriterDez6_Impl::WriteTimeWarps(DezScene& scene, DezAnimStack* stack)
{
    DezAnimUtilities::SetTimeWarpSet(nullptr);
    mTimeWarpSet.Clear();
    if (!stack)
        return true;
    DezMultiMap* set = scene.GetTakeTimeWarpSet(stack->GetName());
    if (!set || set->GetCount() == 0)
        return true;
    mIO->FieldWriteBegin("TimeWarps");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    const DezMultiMap::Pair* pairs = set->GetPairs();
    for (int i = 0; i < set->GetCount(); ++i)
    {
        // The map stores plain integers; the item is the address of the warp's curve.
        auto* curve = reinterpret_cast<DezAnimCurve*>(static_cast<uintptr_t>(pairs[i].mItem));
        const std::string name = "TimeWarp" + std::to_string(i);
        DezAnimUtilities::CurveNodeIntfce node = DezAnimUtilities::CreateTimeWarpNode(curve, name.c_str());
        // A warp without a node is neither added nor written. Names follow the index in the source
        // map, so if the second of three fails, "TimeWarp0" and "TimeWarp2" remain.
        if (!node.GetHandle())
            continue;
        // The same key goes into the set and into the "TW" record, which ties the warp in the file
        // to the one that WriteFCurves connects.
        mTimeWarpSet.Add(pairs[i].mKey, reinterpret_cast<uintptr_t>(node.GetHandle()));
        mIO->FieldWriteBegin("TW");
        mIO->FieldWriteI(static_cast<int>(pairs[i].mKey));
        mIO->FieldWriteBlockBegin();
        DezAnimUtilities::StoreCurveNode(node, mIO);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    // Attached last, once the set is complete; WriteAnimation detaches it after the last take.
    DezAnimUtilities::SetTimeWarpSet(&mTimeWarpSet);
    return true;
}

bool DezWriterDez6_Impl::WriteAnimation(DezScene& scene, DezAnimLayer* layer)
{
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(nodes); i < n; ++i)
    {
        auto* node = static_cast<DezNode*>(scene.GetSrcObject(nodes, i));
        DezNodeAttribute* attribute = node->GetNodeAttribute();
        // A key on either the node or its attribute is enough. Both then share one "Model" record,
        // so a camera with a keyed lens but a still node is written under the node's name.
        if (!HasSomeFCurves(node, layer) && !HasSomeFCurves(attribute, layer))
            continue;
        mIO->FieldWriteBegin("Model");
        mIO->FieldWriteS(node->GetNameWithNameSpacePrefix());
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteD("Version", 1.1);
        WriteFCurves(*node, layer);
        if (attribute)
            WriteFCurves(*attribute, layer);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteAnimation(DezDocument* document)
{
    // Rejects null and documents that are not scenes before anything reaches the file.
    if (!document || !document->Is<DezScene>())
        return false;
    DezScene& scene = *static_cast<DezScene*>(document);
    DezArray<DezString*> names;
    scene.FillAnimStackNameArray(names);
    std::vector<DezString> stackNames;
    for (int i = 0; i < names.GetCount(); ++i)
    {
        // The strings in the array belong to the caller, so each is copied and then deleted.
        stackNames.push_back(*names[i]);
        DezDelete(names[i]);
    }

    DezWriteComment(*mIO, "Takes and animation section");
    DezWriteComment(*mIO, kDez6WTakeDashes);
    DezWriteComment(*mIO, "");
    mIO->FieldWriteBegin("Takes");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteS("Current", scene.ActiveAnimStackName.Get());
    constexpr long long kLargest = std::numeric_limits<long long>::max();
    // Starts inverted, from the largest time to the smallest, so the first interval merged in
    // replaces both ends.
    DezTimeSpan computed(DezTime(kLargest), DezTime(-kLargest));
    bool result = true;
    DezThumbnail* thumbnail = scene.GetDocumentInfo() ? scene.GetDocumentInfo()->GetSceneThumbnail() : nullptr;
    DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    DezNode* switcherNode = switcher ? switcher->GetNode(0) : nullptr;
    for (const DezString& name : stackNames)
    {
        if (name == "Default")
            continue;
        DezTakeInfo* take = scene.GetTakeInfo(name);
        if (!take)
        {
            // A stack without take info gets a default one carrying its name. It is fetched again
            // because the spans below must be set on the scene's entry, not on this local. Such a
            // take is written without testing mSelect, which is checked for existing info.
            DezTakeInfo made;
            made.mName = name;
            scene.SetTakeInfo(made);
            take = scene.GetTakeInfo(name);
            if (!take)
                continue;
        }
        else if (!take->mSelect)
            continue;
        mIO->FieldWriteBegin("Take");
        mIO->FieldWriteS(name);
        mIO->FieldWriteBlockBegin();
        std::string file = name.Buffer();
        // Makes the name usable as a file name: "Walk Cycle" becomes "Walk_Cycle.tak".
        for (char& c : file)
            if (c == ' ' || c == '\t')
                c = '_';
        file += ".tak";
        mIO->FieldWriteC("FileName", file.c_str());
        DezAnimStack* stack = Dez6WFindStack(scene, name);
        DezAnimLayer* layer = stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
        // No stack or no layer ends the run. The open "Take" is closed first, and break rather
        // than return lets the code below the loop close "Takes" and detach the warps; the result
        // is false.
        if (!layer)
        {
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
            result = false;
            break;
        }
        // The scene is asked for its animation interval just when one of the two spans is unset.
        if (Dez6WIsZeroSpan(take->mLocalTimeSpan) || Dez6WIsZeroSpan(take->mReferenceTimeSpan))
        {
            DezTimeSpan span;
            if (switcherNode && switcherNode->GetAnimationInterval(span, stack))
                computed.UnionAssignment(span, 1);
            if (scene.GetRootNode() && scene.GetRootNode()->GetAnimationInterval(span, stack))
                computed.UnionAssignment(span, 1);
        }
        // Start after stop means no interval has been merged in, so the range becomes 0 to 1
        // second instead of an inverted span.
        if (computed.GetStart() > computed.GetStop())
        {
            DezTime second;
            second.SetSecondDouble(1.0);
            computed.Set(DezTime(0), second);
        }
        // Assigns through the take info, so the scene keeps the filled span after writing. The
        // reference span below is treated alike.
        if (Dez6WIsZeroSpan(take->mLocalTimeSpan))
            take->mLocalTimeSpan = computed;
        mIO->FieldWriteTS("LocalTime", take->mLocalTimeSpan);
        if (Dez6WIsZeroSpan(take->mReferenceTimeSpan))
            take->mReferenceTimeSpan = computed;
        mIO->FieldWriteTS("ReferenceTime", take->mReferenceTimeSpan);
        if (!take->mDescription.IsEmpty())
            mIO->FieldWriteS("Comments", take->mDescription);
        WriteTimeWarps(scene, stack);
        if (thumbnail)
            WriteThumbnail(thumbnail);

        DezWriteComment(*mIO, "");
        DezWriteComment(*mIO, "Models animation");
        DezWriteComment(*mIO, kDez6WTakeDashes);
        // The switcher's curves go straight into the "Take" block, without a "Model" record around
        // them.
        if (switcherNode)
            WriteFCurves(*switcherNode, layer);
        WriteAnimation(scene, layer);

        struct Group
        {
            const char* comment;
            const DezClassId* classId;
            const char* field;
        };
        // Each row gives the heading, the class to enumerate and the record name. The order here
        // is the order in the file.
        const Group groups[] = {{"Generic nodes animation", &DezGenericNode::ClassId, "GenericNode"},
                                {"Textures animation", &DezTexture::ClassId, "Texture"},
                                {"Materials animation", &DezSurfaceMaterial::ClassId, "Material"},
                                {"Constraints animation", &DezConstraint::ClassId, "Constraint"}};
        for (const Group& group : groups)
        {
            DezWriteComment(*mIO, "");
            DezWriteComment(*mIO, group.comment);
            DezWriteComment(*mIO, kDez6WTakeDashes);
            // Materials get one more empty comment line than the other groups; the row is
            // recognised by the address of its class id.
            if (group.classId == &DezSurfaceMaterial::ClassId)
                DezWriteComment(*mIO, "");
            const DezCriteria ofClass = DezCriteria::ObjectType(*group.classId);
            for (int i = 0, n = scene.GetSrcObjectCount(ofClass); i < n; ++i)
            {
                DezObject* object = scene.GetSrcObject(ofClass, i);
                if (!HasSomeFCurves(object, layer))
                    continue;
                mIO->FieldWriteBegin(group.field);
                mIO->FieldWriteS(object->GetNameWithNameSpacePrefix());
                mIO->FieldWriteBlockBegin();
                mIO->FieldWriteD("Version", 1.1);
                WriteFCurves(*object, layer);
                mIO->FieldWriteBlockEnd();
                mIO->FieldWriteEnd();
            }
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    // Detaches this writer's member set, so the shared utilities are not left pointing at it.
    DezAnimUtilities::SetTimeWarpSet(nullptr);
    return result;
}

} // namespace diviva
