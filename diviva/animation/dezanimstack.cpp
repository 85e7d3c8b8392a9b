/*
 * Manages the description and time spans of an animation stack and bakes its layers down to the
 * first one. Baking makes this stack current in the scene, groups the layers' curve nodes by the
 * property they animate, samples the combined result through the evaluator, and writes it as keys
 * on the base layer. The old curve nodes and upper layers are destroyed after that, because
 * sampling depends on them. The scene's current stack is shared state, so baking puts the previous
 * one back before it returns.
 */
#include "diviva/animation/dezanimstack.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvekey.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezAnimStack)

DezAnimStack::DezAnimStack(DezManager& manager, const char* name) : DezCollection(manager, name) {}

void DezAnimStack::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Description.StaticInit(this, "Description", DezStringDT, DezString(), forceSet);
    LocalStart.StaticInit(this, "LocalStart", DezTimeDT, DezTime(0), forceSet);
    LocalStop.StaticInit(this, "LocalStop", DezTimeDT, DezTime(0), forceSet);
    ReferenceStart.StaticInit(this, "ReferenceStart", DezTimeDT, DezTime(0), forceSet);
    ReferenceStop.StaticInit(this, "ReferenceStop", DezTimeDT, DezTime(0), forceSet);
}

void DezAnimStack::Destruct(bool recursive)
{
    // The scene's evaluator must never refer to a destroyed stack.
    if (DezScene* scene = GetScene())
    {
        // Another stack being current is left alone. The check comes before the parent's teardown,
        // while the stack can still be asked for its scene.
        if (scene->GetCurrentAnimationStack() == this)
            scene->SetCurrentAnimationStack(nullptr);
    }
    ParentClass::Destruct(recursive);
}

DezTimeSpan DezAnimStack::GetLocalTimeSpan() const
{
    return DezTimeSpan(LocalStart.Get(), LocalStop.Get());
}

void DezAnimStack::SetLocalTimeSpan(const DezTimeSpan& span)
{
    LocalStart.Set(span.mStart);
    LocalStop.Set(span.mStop);
}

DezTimeSpan DezAnimStack::GetReferenceTimeSpan() const
{
    return DezTimeSpan(ReferenceStart.Get(), ReferenceStop.Get());
}

void DezAnimStack::SetReferenceTimeSpan(const DezTimeSpan& span)
{
    ReferenceStart.Set(span.mStart);
    ReferenceStop.Set(span.mStop);
}

// Clears the description and zeroes the four times first, so a null info leaves an empty
// description and zero spans; otherwise the info's spans then overwrite the zeros.
void DezAnimStack::Reset(const DezTakeInfo* info)
{
    Description.Set(info ? info->mDescription : DezString());
    LocalStart.Set(DezTime(0));
    LocalStop.Set(DezTime(0));
    ReferenceStart.Set(DezTime(0));
    ReferenceStop.Set(DezTime(0));
    if (!info)
        return;
    SetLocalTimeSpan(info->mLocalTimeSpan);
    SetReferenceTimeSpan(info->mReferenceTimeSpan);
}

// ---- Baking

namespace
{

// One animated property: the curve nodes that animate it and their layers, in the
// order found, and, once sampled, its values (channel count per sample time).
struct BakeRecord
{
    DezProperty mProperty;
    // Runs parallel to mLayers: entry i of one belongs to entry i of the other, so a layer holding
    // two curve nodes for the property is listed twice.
    std::vector<DezAnimCurveNode*> mCurveNodes;
    std::vector<DezAnimLayer*> mLayers;
    char mKind = 0;          // 't', 'r', 's' for a node's local transform, else 0
    DezNode* mNode = nullptr; // the node of a transform property
    int mWidth = 0;          // values kept per sample
    // Flat array: value k of sample s is at s * mWidth + k. With width 3, sample 2 starts at index
    // 6.
    std::vector<float> mSamples;
};

// The node whose local translation, rotation or scaling the property is, with the kind.
DezNode* TransformOwner(DezProperty& property, char& kind)
{
    kind = 0;
    DezObject* owner = property.GetDezObject();
    if (!owner || !owner->Is<DezNode>())
        return nullptr;
    DezNode* node = static_cast<DezNode*>(owner);
    if (property == node->LclTranslation)
        kind = 't';
    else if (property == node->LclRotation)
        kind = 'r';
    else if (property == node->LclScaling)
        kind = 's';
    return kind ? node : nullptr;
}

// The distinct animated properties of the layers, in the order found, each with the
// curve nodes and layers that animate it.
std::vector<BakeRecord> CollectAnimatedProperties(const std::vector<DezAnimLayer*>& layers)
{
    std::vector<BakeRecord> records;
    // Maps a property to its position in records rather than to a pointer, because records may
    // reallocate as it grows.
    std::unordered_map<DezProperty, size_t, DezPropertyHash> index;
    for (DezAnimLayer* layer : layers)
    {
        for (int i = 0, n = layer->GetSrcObjectCount(); i < n; ++i)
        {
            DezObject* source = layer->GetSrcObject(i);
            if (!source || !source->Is<DezAnimCurveNode>())
                continue;
            DezAnimCurveNode* curveNode = static_cast<DezAnimCurveNode*>(source);
            // The first destination property identifies what the curve node animates; a node
            // without a valid one is left out of the records.
            DezProperty property = curveNode->mRootProperty.GetDstProperty(0);
            if (!property.IsValid())
                continue;
            // records.size() is taken before the new record is appended, so it is exactly that
            // record's index. The first property gets 0, the second 1, and meeting the first again
            // yields 0 with added false.
            auto [it, added] = index.try_emplace(property, records.size());
            if (added)
            {
                records.emplace_back();
                records.back().mProperty = property;
            }
            records[it->second].mCurveNodes.push_back(curveNode);
            records[it->second].mLayers.push_back(layer);
        }
    }
    return records;
}

// Fills each record's samples, time by time, so that the evaluator computes each node
// and property once per time for all the records that need it.
void SampleRecords(DezAnimEvaluator& evaluator, const std::vector<DezTime>& times,
                   const std::vector<BakeRecord*>& baked)
{
    std::vector<float> scratch;
    for (size_t s = 0; s < times.size(); ++s)
    {
        const DezTime t = times[s];
        for (BakeRecord* record : baked)
        {
            float* out = &record->mSamples[s * size_t(record->mWidth)];
            // Transform properties are read through the evaluator's node functions, other
            // properties through their value. The fourth component of the transform vectors is not
            // kept.
            if (record->mKind)
            {
                DezNode* node = record->mNode;
                const DezVector4 scaling = evaluator.GetNodeLocalScaling(node, t, DezNode::eSourcePivot, false, false);
                const DezVector4 rotation = evaluator.GetNodeLocalRotation(node, t, DezNode::eSourcePivot, false, false);
                const DezVector4 translation =
                    evaluator.GetNodeLocalTranslation(node, t, DezNode::eSourcePivot, false, false);
                const DezVector4& v =
                    record->mKind == 't' ? translation : (record->mKind == 'r' ? rotation : scaling);
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<float>(v[k]);
                continue;
            }
            const DezPropertyValue* value = evaluator.GetPropertyValue(record->mProperty, t, false);
            // Without a value, the sample keeps the zeros that BakeLayers filled in when it sized
            // the array.
            if (!value)
                continue;
            const int components = value->GetComponentCount();
            // The scratch buffer has room for every component the value reports, since Get writes
            // to it before the copy is cut to mWidth. It is declared outside the loops so its
            // storage can be reused.
            scratch.assign(size_t(std::max(components, 1)), 0.0f);
            value->Get(scratch.data(), eDezFloat);
            for (int k = 0; k < record->mWidth && k < components; ++k)
                out[k] = scratch[size_t(k)];
        }
    }
}

// Replaces the record's samples by curves on the base layer, one key per time.
void WriteBakedCurves(BakeRecord& record, DezAnimLayer* base, const std::vector<DezTime>& times)
{
    DezAnimCurveNode* curveNode = record.mProperty.CreateCurveNode(base);
    if (!curveNode)
    {
        // Assigning a new vector lets go of the sample memory, which clear() would keep as
        // capacity until the whole bake ends.
        record.mSamples = std::vector<float>();
        return;
    }
    const unsigned channels = curveNode->GetChannelsCount();
    std::vector<DezAnimCurve*> curves(channels, nullptr);
    for (unsigned k = 0; k < channels; ++k)
    {
        curves[k] = curveNode->CreateCurve(curveNode->GetName(), k);
        if (curves[k])
        {
            curves[k]->ResizeKeyBuffer(static_cast<int>(times.size()) + 2);
            // Each curve that was created is opened here and closed by KeyModifyEnd after the last
            // key; a curve that could not be created stays null and is skipped throughout.
            curves[k]->KeyModifyBegin();
        }
    }
    DezAnimCurveKey key;
    for (size_t s = 0; s < times.size(); ++s)
    {
        const float* in = &record.mSamples[s * size_t(record.mWidth)];
        for (unsigned k = 0; k < channels; ++k)
        {
            if (!curves[k])
                continue;
            // Channels beyond the sampled width get zero keys: with 4 channels and width 3,
            // channel 3 is 0 at every time. The test also keeps the read inside the current
            // sample.
            key.Set(times[s], int(k) < record.mWidth ? in[k] : 0.0f);
            curves[k]->KeyAdd(times[s], key, nullptr);
        }
    }
    for (DezAnimCurve* curve : curves)
        if (curve)
            curve->KeyModifyEnd();
    record.mSamples = std::vector<float>();
}

} // namespace

// Returns false when there is no evaluator or scene, the period is not positive, the stack has
// exactly one layer, or no animated property is found. The first layer found among the sources is
// the base that receives the result.
bool DezAnimStack::BakeLayers(DezAnimEvaluator* evaluator, DezTime start, DezTime stop, DezTime period)
{
    DezScene* scene = GetScene();
    if (!evaluator || !scene || period.Get() <= 0)
        return false;
    std::vector<DezAnimLayer*> layers;
    for (int i = 0, n = GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* source = GetSrcObject(i);
        if (source && source->Is<DezAnimLayer>())
            layers.push_back(static_cast<DezAnimLayer*>(source));
    }
    if (layers.size() == 1)
        return false;
    // A null base is never dereferenced: without layers there are no records, and the function
    // returns before using it.
    DezAnimLayer* base = layers.empty() ? nullptr : layers[0];

    DezAnimStack* previousStack = scene->GetCurrentAnimationStack();
    scene->SetCurrentAnimationStack(this);

    // Sample times: from start every period while below stop + period.
    std::vector<DezTime> times;
    for (DezTime t = start;; t = t + period)
    {
        times.push_back(t);
        // The first time at or past stop is still sampled: start 0, stop 10 and period 4 give 0,
        // 4, 8, 12. A stop at or before start gives one sample. The second test ends the loop
        // before the next addition could overflow.
        if (t >= stop || t.Get() > INT64_MAX - period.Get())
            break;
    }

    // The distinct animated properties, in the order found.
    std::vector<BakeRecord> records = CollectAnimatedProperties(layers);
    if (records.empty())
    {
        scene->SetCurrentAnimationStack(previousStack);
        return false;
    }

    // A property with a single curve node, on the base layer, already has its result there and
    // keeps its curves. A single node on an upper layer still has to be baked down.
    auto skipped = [base](const BakeRecord& record)
    { return !record.mProperty.IsValid() || (record.mLayers.size() == 1 && record.mLayers[0] == base); };

    // Sampling runs time by time, so that the evaluator computes each node and
    // property once per time for all the records that need it.
    std::vector<BakeRecord*> baked;
    for (BakeRecord& record : records)
    {
        if (skipped(record))
            continue;
        record.mNode = TransformOwner(record.mProperty, record.mKind);
        // Keeps at least one value per sample, even for a type that reports no components.
        record.mWidth = record.mKind ? 3 : std::max(DezTypeComponentCount(record.mProperty.GetType()), 1);
        record.mSamples.resize(times.size() * size_t(record.mWidth), 0.0f);
        // These pointers stay valid because records no longer grows from here on.
        baked.push_back(&record);
    }
    SampleRecords(*evaluator, times, baked);
    // Writing starts after every record is sampled, so new base curves cannot feed into a value
    // still to be computed.
    for (BakeRecord* record : baked)
        WriteBakedCurves(*record, base, times);

    for (BakeRecord& record : records)
    {
        if (skipped(record))
            continue;
        // The list was gathered before writing began, so it names nodes that existed before the
        // bake.
        for (DezAnimCurveNode* curveNode : record.mCurveNodes)
            curveNode->Destroy(false);
    }
    // Counts down to index 1 and spares the base at 0: with three layers it destroys 2, then 1.
    for (size_t i = layers.size(); i-- > 1;)
        layers[i]->Destroy(false);
    // The evaluator worked with curve nodes and layers that are now destroyed, so it is reset
    // before further use.
    evaluator->Reset();

    if (start != LocalStart.Get() || stop != LocalStop.Get())
    {
        // The span starts inverted, with its stop near the lowest 64-bit time, and is handed to
        // each base curve node in turn. This is skipped when the baked range equals the local
        // span.
        DezTimeSpan span(DezTimeInfinite, DezTime(INT64_MIN + 1));
        for (int i = 0, n = base->GetSrcObjectCount(); i < n; ++i)
        {
            DezObject* source = base->GetSrcObject(i);
            if (source && source->Is<DezAnimCurveNode>())
                static_cast<DezAnimCurveNode*>(source)->GetAnimationInterval(span);
        }
        SetLocalTimeSpan(span);
    }

    scene->SetCurrentAnimationStack(previousStack);
    return true;
}

} // namespace diviva
