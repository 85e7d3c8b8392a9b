// The "Takes" section: one "Take" block per selected animation stack with its time
// spans and the legacy curve-node trees of the camera switcher, the nodes, the
// textures and the materials.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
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
constexpr const char* kDez5WDashes = "----------------------------------------------------";

void Dez5WSectionComment(DezIO& io, const char* title)
{
    DezWriteComment(io, title);
    DezWriteComment(io, kDez5WDashes);
    DezWriteComment(io, "");
}

// Returns the first stack whose name matches, so a later stack with the same name is not reached.
// A null result becomes a null layer in WriteAnimation, which then stops writing takes.
DezAnimStack* Dez5WFindStack(DezScene& scene, const DezString& name)
{
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(stacks); i < n; ++i)
    {
        DezObject* stack = scene.GetSrcObject(stacks, i);
        if (stack && name == stack->GetName())
            return static_cast<DezAnimStack*>(stack);
    }
    return nullptr;
}

// A span from 0 to 0 stands for "not set". One with a single end at zero, such as 0 to 500 ticks,
// counts as set and is kept.
bool Dez5WIsZeroSpan(const DezTimeSpan& span)
{
    return span.GetStart().Get() == 0 && span.GetStop().Get() == 0;
}

/// "FileName": the stack name with blanks and tabs as "_", and ".tak".
DezString Dez5WTakeFileName(const DezString& name)
{
    std::string file = name.Buffer();
    // Only blanks and tabs are replaced: "Walk Cycle" gives "Walk_Cycle.tak", while a slash or
    // colon in a stack name passes through unchanged.
    for (char& c : file)
        if (c == ' ' || c == '\t')
            c = '_';
    file += ".tak";
    return DezString(file.c_str());
}
} // namespace

// Returns false when a selected take has no stack or no layer. Takes before it stay in the file,
// and the "Takes" block is closed either way, so the output remains well nested.
bool DezWriterDez5_Impl::WriteAnimation(DezScene& scene)
{
    DezArray<DezString*> nameArray;
    scene.FillAnimStackNameArray(nameArray);
    // The names are copied and the array's strings deleted at once, so the skips and the early
    // break further down have nothing left to free.
    std::vector<DezString> names;
    for (int i = 0; i < nameArray.GetCount(); ++i)
    {
        names.push_back(*nameArray[i]);
        DezDelete(nameArray[i]);
    }

    Dez5WSectionComment(*mIO, "Takes and animation section");
    mIO->FieldWriteBegin("Takes");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteS("Current", scene.ActiveAnimStackName.Get());
    DezThumbnail* thumbnail = scene.GetDocumentInfo() ? scene.GetDocumentInfo()->GetSceneThumbnail() : nullptr;
    DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    DezNode* switcherNode = switcher ? switcher->GetNode(0) : nullptr;
    DezNode* root = scene.GetRootNode();
    bool result = true;
    for (const DezString& name : names)
    {
        // A stack with this name gets no "Take" block, and it is passed over before its take info
        // is looked up or created.
        if (name == "Default")
            continue;
        DezTakeInfo* take = scene.GetTakeInfo(name);
        // A stack without take info gets one with default values, stored in the scene, so writing
        // can change the scene. The second lookup yields the pointer that the span updates below
        // go through, instead of the local object.
        if (!take)
        {
            DezTakeInfo fresh;
            fresh.mName = name;
            scene.SetTakeInfo(fresh);
            take = scene.GetTakeInfo(name);
        }
        if (!take || !take->mSelect)
            continue;
        mIO->FieldWriteBegin("Take");
        mIO->FieldWriteS(name);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteS("FileName", Dez5WTakeFileName(name));
        DezAnimStack* stack = Dez5WFindStack(scene, name);
        // Layer 0 supplies all curves of the take; further layers of the stack are not written.
        auto* layer = stack ? static_cast<DezAnimLayer*>(
                                  stack->GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), 0))
                            : nullptr;
        if (!layer)
        {
            // No later take is written; the blocks opened are closed, so that what
            // follows the takes is not nested inside this one.
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
            result = false;
            break;
        }
        // Computing the interval is done when at least one span is unset, but each span is
        // replaced only if it is itself zero, so a span set by the user survives next to a
        // computed one.
        if (Dez5WIsZeroSpan(take->mLocalTimeSpan) || Dez5WIsZeroSpan(take->mReferenceTimeSpan))
        {
            constexpr long long kLargest = std::numeric_limits<long long>::max();
            // Starts inverted, with the start at the largest value and the stop at its negative,
            // so that a union with a real interval takes over both ends. If neither node has an
            // interval it stays inverted, which is what the comparison after the unions detects.
            DezTimeSpan computed(DezTime(kLargest), DezTime(-kLargest));
            DezTimeSpan span;
            if (root && root->GetAnimationInterval(span, stack, 0))
                computed.UnionAssignment(span, 1);
            if (switcherNode && switcherNode->GetAnimationInterval(span, stack, 0))
                computed.UnionAssignment(span, 1);
            // Nothing is animated: the take gets one second, from 0 to sTicksPerSecond, instead of
            // the inverted span.
            if (computed.GetStart() > computed.GetStop())
                computed.Set(DezTime(0), DezTime(DezTime::sTicksPerSecond));
            // The result is stored in the take info and not just written, so a later write finds
            // the span set and does not compute it again.
            if (Dez5WIsZeroSpan(take->mLocalTimeSpan))
                take->mLocalTimeSpan = computed;
            if (Dez5WIsZeroSpan(take->mReferenceTimeSpan))
                take->mReferenceTimeSpan = computed;
        }
        mIO->FieldWriteTS("LocalTime", take->mLocalTimeSpan);
        mIO->FieldWriteTS("ReferenceTime", take->mReferenceTimeSpan);
        if (!take->mDescription.IsEmpty())
            mIO->FieldWriteS("Comments", take->mDescription);
        if (thumbnail)
            WriteThumbnail(thumbnail);

        Dez5WSectionComment(*mIO, "Models animation");
        if (switcherNode)
            WriteTakeNode(*switcherNode, layer, "Model", false);
        if (root)
            WriteAnimation(*root, layer);
        Dez5WSectionComment(*mIO, "Textures animation");
        for (int i = 0, n = scene.GetTextureCount(); i < n; ++i)
            if (DezTexture* texture = scene.GetTexture(i))
                WriteTakeNode(*texture, layer, "Texture", false);
        Dez5WSectionComment(*mIO, "Materials animation");
        // Materials pass true, which turns on the shininess scaling in the curve-writing overload;
        // nodes and textures pass false.
        for (int i = 0, n = scene.GetMaterialCount(); i < n; ++i)
            if (DezSurfaceMaterial* material = scene.GetMaterial(i))
                WriteTakeNode(*material, layer, "Material", true);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return result;
}

bool DezWriterDez5_Impl::WriteAnimation(DezNode& parent, DezAnimLayer* layer)
{
    Dez5ForEachDescendant(parent, [&](DezNode& child) { WriteTakeNode(child, layer, "Model", false); });
    return true;
}

// Collects the curve nodes that the object's properties have on this layer under a temporary root,
// lets the other overload write them, then takes the tree apart. An object without animation still
// gets its field, holding a block with just the version.
bool DezWriterDez5_Impl::WriteTakeNode(DezObject& object, DezAnimLayer* layer, const char* fieldName,
                                       bool isMaterial)
{
    mIO->FieldWriteBegin(fieldName);
    mIO->FieldWriteS(object.GetNameWithNameSpacePrefix());
    KFCurveNode* root = KFCurveNodeCreate("temp", static_cast<KDataType*>(nullptr), 0, 0);
    if (root)
        root->SetContainerType(KFCURVENODE_FLAG_CONTAINER); // the mirrors stay their curve nodes'
    std::vector<DezAnimCurveNode*> used;
    for (DezProperty p = object.GetFirstProperty(); root && layer && p.IsValid(); p = object.GetNextProperty(p))
    {
        DezAnimCurveNode* curveNode = p.GetCurveNode(layer, false);
        if (!curveNode)
            continue;
        if (KFCurveNode* mirror = curveNode->GetKFCurveNode(false))
        {
            root->Add(mirror);
            used.push_back(curveNode);
        }
    }
    WriteTakeNode(root, isMaterial);
    if (root)
    {
        // The root lets go of the mirrors before it is destroyed, and the curve nodes release them
        // only after that, so no tree still refers to a mirror when it is released.
        root->Clear();
        root->Destroy();
    }
    for (DezAnimCurveNode* curveNode : used)
        curveNode->ReleaseKFCurveNode();
    mIO->FieldWriteEnd();
    return true;
}

// Writes each child of the root as a "Channel" and leaves the curves as they were found. A null
// root is accepted and gives a block with the version alone.
void DezWriterDez5_Impl::WriteTakeNode(KFCurveNode* root, bool isMaterial)
{
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteD("Version", 1.1);
    KFCurve* shininess = nullptr;
    KFCurve* saved = nullptr;
    if (root && isMaterial)
    {
        KFCurveNode* node = root->FindRecursive("Shininess");
        shininess = node ? node->FCurveGet() : nullptr;
        if (shininess)
        {
            // Kept aside and copied back afterwards, so the scene's keys come back
            // exactly, without the rounding of a scale and its inverse.
            saved = KFCurveCreate();
            if (saved)
                saved->CopyFrom(*shininess);
            // Material shininess is stored a hundred times larger than in the scene: a key of 0.2
            // is written as 20. The scaling works in place on the curve reached through the
            // mirror, hence the restore after the channels are written.
            shininess->KeyScaleValueAndTangeant(false, 100.0f);
        }
    }
    const auto version = static_cast<KFCurve::DezStoreVersionID>(mIO->IsBeforeVersion6() ? 4004 : 4005);
    for (int i = 0; root && i < root->GetCount(); ++i)
        root->Get(i)->DezStore(mIO, false, true, true, "Channel", true, version);
    // Must come after the store loop, which reads the scaled keys. Without it each further take
    // using this curve would multiply it by 100 again. If no copy could be created, scaling by
    // 0.01 undoes the change up to rounding.
    if (shininess)
    {
        if (saved)
            shininess->CopyFrom(*saved);
        else
            shininess->KeyScaleValueAndTangeant(false, 0.01f);
    }
    if (saved)
        saved->Destroy();
    mIO->FieldWriteBlockEnd();
}

} // namespace diviva
