// Animation records (stacks, curves, curve nodes, layers), audio layers and clips,
// and the "Takes" section.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

#include <climits>

namespace diviva
{

namespace
{
// Two bits that count only together; a key with just one of them is not progressively clamped.
constexpr unsigned kClampProgressive =
    DezAnimCurveDef::eTangentGenericTimeIndependent | DezAnimCurveDef::eTangentGenericClampProgressive;

// Compares the masked mode with the whole mask, since a plain non-zero test would also accept a
// key that has only the time-independent bit.
bool IsClampProgressive(DezAnimCurve& curve, int key)
{
    return (static_cast<unsigned>(curve.KeyGetTangentMode(key, true)) & kClampProgressive) == kClampProgressive;
}

// Gives null when the document, its info or the thumbnail is absent, so callers need no checks of
// their own on the way.
DezThumbnail* SceneThumbnail(DezDocument* document)
{
    DezDocumentInfo* info = document ? document->GetDocumentInfo() : nullptr;
    return info ? info->GetSceneThumbnail() : nullptr;
}
} // namespace

// Writes the objects one kind at a time, in the order of the list. Cancelling is tested before
// each kind and once more at the end, so a cancel raised during the last kind also returns false.
bool DezWriterDez7_Impl::WriteAnimObjects(DezDocument* document)
{
    if (!document)
        return false;
    for (const DezClassId* kind : {&DezAnimStack::ClassId, &DezAnimCurve::ClassId, &DezAnimCurveNode::ClassId,
                                   &DezAnimLayer::ClassId, &DezAudioLayer::ClassId, &DezAudio::ClassId})
    {
        if (mCancel)
            return false;
        WriteDezObjects(document, *kind);
    }
    return !mCancel;
}

bool DezWriterDez7_Impl::WriteDezObject(DezAnimStack& stack)
{
    BeginRecord(stack, "AnimationStack");
    WriteObjectPropertiesAndFlags(&stack);
    // Targets up to 201400 carry the scene's thumbnail inside the stack record. mScene is null
    // when the document being written is not a scene, and the thumbnail is then left out.
    if (mTargetVersion <= 201400 && mScene)
        WriteThumbnail(SceneThumbnail(mScene));
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezAnimLayer& layer)
{
    return WritePropertyRecord(layer, "AnimationLayer");
}

bool DezWriterDez7_Impl::WriteDezObject(DezAnimCurveNode& curveNode)
{
    return WritePropertyRecord(curveNode, "AnimationCurveNode");
}

bool DezWriterDez7_Impl::WriteDezObject(DezAnimCurve& curve)
{
    const int keys = curve.KeyGetCount();
    // A curve without keys leaves no record and still counts as written. The test stands before
    // BeginRecord so that no record is opened that would need closing.
    if (keys <= 0)
        return true;
    BeginRecord(curve, "AnimationCurve");
    WriteObjectPropertiesAndFlags(&curve);
    // Target 201100 stores its keys in the older layout, chosen by the true flag of Store; the
    // other targets take the newer one.
    if (mTargetVersion == 201100)
    {
        bool clampProgressive = false;
        // Stops at the first match: with three keys of which the second is clamped, k = 2 is never
        // looked at.
        for (int k = 0; k < keys && !clampProgressive; ++k)
            clampProgressive = IsClampProgressive(curve, k);
        if (!clampProgressive)
            curve.Store(mIO, true);
        else
        {
            // The older layout has no progressive clamp: a copy with the slopes the
            // source evaluates to is stored instead, the source stays as it is.
            DezAnimCurve* copy = DezAnimCurve::Create(curve.GetDezManager(), curve.GetName());
            // Destroys the temporary curve when the branch is left, also by an exception from
            // Store. Create may have returned null, hence the test in the destructor.
            struct DestroyCopy
            {
                DezAnimCurve* mCurve;
                ~DestroyCopy()
                {
                    if (mCurve)
                        mCurve->Destroy();
                }
            } guard{copy};
            if (copy)
            {
                copy->CopyFrom(curve, true);
                for (int k = 0; k < copy->KeyGetCount(); ++k)
                {
                    if (!IsClampProgressive(*copy, k))
                        continue;
                    const DezTime time = copy->KeyGetTime(k);
                    // The key is switched to user tangents so that it can hold explicit slopes.
                    // These are evaluated on the source, not on the copy, so keys already
                    // converted in the copy cannot influence the result.
                    copy->KeySetTangentMode(k, DezAnimCurveDef::eTangentUser);
                    copy->KeySetLeftDerivative(k, curve.EvaluateLeftDerivative(time, nullptr));
                    copy->KeySetRightDerivative(k, curve.EvaluateRightDerivative(time, nullptr));
                }
                copy->Store(mIO, true);
            }
        }
    }
    else
        curve.Store(mIO, false);
    EndRecord();
    return true;
}

// ---- Takes ---------------------------------------------------------------------------------

void DezWriterDez7_Impl::WriteTakes(DezDocument* document)
{
    // Only a scene has a "Takes" section; other documents get none, not even an empty one.
    if (!document || !document->Is<DezScene>())
        return;
    DezScene* scene = static_cast<DezScene*>(document);
    DezTimeSpan timeline;
    if (DezGlobalSettings* settings = scene->GetGlobalSettings())
        settings->GetTimelineDefaultTimeSpan(timeline);
    DezArray<DezString*> names;
    document->FillAnimStackNameArray(names);
    // The name strings belong to this method once the array is filled. The guard is declared after
    // the array it refers to, so it runs first and frees the strings while the array still exists.
    struct FreeNames
    {
        DezArray<DezString*>& mNames;
        ~FreeNames()
        {
            for (int i = 0; i < mNames.GetCount(); ++i)
                DezDelete(mNames[i]);
        }
    } freeNames{names};

    WriteComment("Takes section");
    WriteComment("----------------------------------------------------");
    WriteComment("");
    mIO->FieldWriteBegin("Takes");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteS("Current", document->ActiveAnimStackName.Get());

    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
    DezThumbnail* thumbnail = SceneThumbnail(document);
    for (int i = 0; i < names.GetCount(); ++i)
    {
        const DezString& name = *names[i];
        if (name == "Default")
            continue;
        // Names and stacks are paired by the same index, so the order of the name array has to
        // match that of the stacks. Skipping "Default" still advances i and keeps the pairs
        // aligned.
        DezAnimStack* stack = static_cast<DezAnimStack*>(document->GetSrcObject(stacks, i));
        if (!stack)
            continue;
        bool animated = false;
        // Starts inverted, with the start at the far end of the range and the stop at the near
        // end, so that intervals of the curve nodes can widen it. If none does, the stop stays
        // below the start, which is tested further down.
        DezTimeSpan span(DezTime(LLONG_MAX), DezTime(LLONG_MIN + 1));
        for (int l = 0; l < stack->GetSrcObjectCount(layers); ++l)
        {
            DezObject* layer = stack->GetSrcObject(layers, l);
            for (int c = 0; c < layer->GetSrcObjectCount(curveNodes); ++c)
            {
                animated = true;
                static_cast<DezAnimCurveNode*>(layer->GetSrcObject(curveNodes, c))->GetAnimationInterval(span);
            }
        }
        // Without any curve node the take gets the scene's timeline span.
        if (!animated)
            span = timeline;
        // Catches a span that is still inverted, such as when curve nodes exist but contributed no
        // interval, and replaces it with a fixed span from 0.
        if (span.GetStop() < span.GetStart())
            span.Set(DezTime(0), DezTime(141120000LL));

        // Blanks and tabs become underscores in the file name only: "Take 001" gives
        // "Take_001.tak", while the take itself keeps its name.
        DezString fileName = name;
        fileName.ReplaceAll(' ', '_');
        fileName.ReplaceAll('\t', '_');
        fileName += ".tak";
        mIO->FieldWriteBegin("Take");
        mIO->FieldWriteS(name);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteS("FileName", fileName);
        // The computed span stands in only when both ends are at their defaults. If just one was
        // set, the stack's own span is written. The reference time below follows the same rule.
        const bool localDefault =
            DezProperty::HasDefaultValue(stack->LocalStart) && DezProperty::HasDefaultValue(stack->LocalStop);
        mIO->FieldWriteTS("LocalTime", localDefault ? span : stack->GetLocalTimeSpan());
        const bool referenceDefault = DezProperty::HasDefaultValue(stack->ReferenceStart) &&
                                      DezProperty::HasDefaultValue(stack->ReferenceStop);
        mIO->FieldWriteTS("ReferenceTime", referenceDefault ? span : stack->GetReferenceTimeSpan());
        const DezString description = stack->Description.Get();
        if (!description.IsEmpty())
            mIO->FieldWriteS("Comments", description);
        // Each take written here repeats the same scene thumbnail, fetched once before the loop.
        WriteThumbnail(thumbnail);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

} // namespace diviva
