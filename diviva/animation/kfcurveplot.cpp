// Plotting of a layered, optionally time-warped, legacy curve node into one
// layer: the sampling loop, the smart-plot cursors, solve preparation, and the
// handling of the source and target layers afterwards.
#include "diviva/animation/kfcurveplot.h"

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kfcurveglobal.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplotimpl.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cstdint>

namespace diviva
{

namespace
{

int ChannelCount(const KFCurveNode* root)
{
    const int count = root->GetCount();
    if (count > 0)
        return count;
    return root->FCurveGet() ? 1 : 0;
}

// A structural copy of node with fresh empty curves on its leaves.
KFCurveNode* EmptyCopy(KFCurveNode* node)
{
    KFCurveNode* copy = node->CloneTemplate(false, false, false, -1);
    copy->CreateFCurve();
    return copy;
}

// Takes the result curves out of node: its own curve without children, else child i's.
void DetachResults(KFCurveNode* node, const KFCurveNode* root, DezArray<KFCurve*>& results)
{
    if (root->GetCount() == 0)
    {
        results.Add(node->FCurveSet(nullptr, false));
        return;
    }
    const int count = root->GetCount();
    for (int i = 0; i < count; ++i)
    {
        KFCurveNode* child = node->Get(i);
        results.Add(child ? child->FCurveSet(nullptr, false) : nullptr);
    }
}

// Sets the default value of node's curves: its own without children, else child i's to values[i].
void SetDefaultValues(KFCurveNode* node, const double* values)
{
    const int count = node->GetCount();
    if (count == 0)
    {
        if (KFCurve* curve = node->FCurveGet())
            curve->SetValue(static_cast<float>(values[0]));
        return;
    }
    for (int i = 0; i < count; ++i)
        if (KFCurve* curve = node->Get(i)->FCurveGet())
            curve->SetValue(static_cast<float>(values[i]));
}

// Gives node the result curve. A curve the node already holds may be held elsewhere
// too (an animation curve's engine in a mirror, a caller's pointer): it stays the same
// object and takes the result's keys and settings; a node without a curve takes the
// result itself. The result is consumed either way.
void InstallResult(KFCurveNode* node, KFCurve*& result)
{
    if (KFCurve* held = node->FCurveGet())
    {
        held->CopyFrom(*result, true);
        result->Destroy();
    }
    else
        node->FCurveSet(result, false);
    result = nullptr;
}

// True when node is keep or lies in keep's subtree.
bool Holds(const KFCurveNode* keep, const KFCurveNode* node)
{
    for (; node; node = node->GetParent())
        if (node == keep)
            return true;
    return false;
}

// The cursor table of a smart plot: 4 cursors per layer of the chain.
struct SmartCursors
{
    DezArray<KFCurveSmartMergeInfos> mCells;
    DezArray<KFCurveSmartMergeInfos*> mRows;

    void Build(KFCurveNode* root, int rows)
    {
        mCells.Resize(rows * 4);
        mRows.Resize(rows);
        int r = 0;
        for (KFCurveNode* layer = root; layer && r < rows; layer = layer->LayerGet(), ++r)
        {
            KFCurveSmartMergeInfos* row = &mCells[r * 4];
            for (int k = 0; k < 4; ++k)
                row[k] = KFCurveSmartMergeInfos();
            const int count = layer->GetCount();
            if (count == 0)
                row[0].mCurve = layer->FCurveGet();
            else if (count <= 4)
                for (int k = 0; k < count; ++k)
                    row[k].mCurve = layer->Get(k)->FCurveGet();
            mRows[r] = row;
        }
    }
};

DezTime PlusOrInfinite(DezTime t, DezTime d)
{
    if (t == DezTimeInfinite || t.Get() > INT64_MAX - d.Get())
        return DezTimeInfinite;
    return t + d;
}

DezTime MinusOrInfinite(DezTime t, DezTime d)
{
    if (t == DezTimeInfinite)
        return DezTimeInfinite;
    if (t.Get() < -INT64_MAX + d.Get())
        return DezTimeMinusInfinite;
    return t - d;
}

// Resets the source layers over the span to the root's neutral values.
void ResetLayers(KFCurveNode* root, DezArray<int>* layerIds, int layerID, unsigned mode, DezTime start,
                 DezTime stop)
{
    KFCurve* neutralCurve = KFCurveCreate();
    KFValueBuffer neutral(KFCurveNodeValueCount(root));
    root->GetZeroValues(neutral.Data());
    auto reset = [&](KFCurveNode* node)
    {
        const int count = std::min(node->GetCount(), neutral.Count());
        for (int u = 0; u < count; ++u)
        {
            KFCurve* curve = node->Get(u)->FCurveGet();
            if (!curve)
                continue;
            neutralCurve->SetValue(static_cast<float>(neutral[u]));
            neutralCurve->CandidateSet(DezTime(0), neutral[u]);
            curve->Replace(neutralCurve, start, stop, false, true, DezTime(0));
        }
    };
    if (!layerIds)
    {
        const bool keepTarget = (mode & (KFCURVE_PLOT_MERGE_INTO_LAYER | KFCURVE_PLOT_REPLACE_LAYER)) != 0;
        for (KFCurveNode* node = root; node; node = node->LayerGet())
            if (!keepTarget || node->GetLayerID() != layerID)
                reset(node);
    }
    else
    {
        int k = 0;
        const int listed = layerIds->GetCount();
        for (KFCurveNode* node = root; node && k < listed;)
        {
            const int id = (*layerIds)[k];
            if (node->GetLayerID() == id)
            {
                reset(node);
                node = node->LayerGet();
                ++k;
            }
            else if (node->GetLayerID() < id)
                node = node->LayerGet();
            else
                ++k;
        }
    }
    neutralCurve->Destroy();
}

// Removes the listed layers; a layer holding the destination stays, as the caller
// still holds that node and the results go there next.
void RemoveLayers(KFCurveNode* root, DezArray<int>& layerIds, int layerID, unsigned mode,
                  const KFCurveNode* destination)
{
    KFCurveNode* current = root;
    for (int k = 0; k < layerIds.GetCount(); ++k)
    {
        const int id = layerIds[k];
        while (current->GetLayerID() < id && current->LayerGet())
            current = current->LayerGet();
        if ((mode & KFCURVE_PLOT_MERGE_INTO_LAYER) && current->GetLayerID() == layerID)
            continue;
        if (current->GetLayerID() != id)
            continue;
        if (id == 0)
        {
            const int count = root->GetCount();
            for (int i = 0; i < count; ++i)
                if (KFCurve* curve = root->Get(i)->FCurveGet())
                    curve->KeyClear();
            continue;
        }
        if (current == root || Holds(current, destination))
            continue;
        KFCurveNode* previous = root;
        while (previous->LayerGet() != current)
            previous = previous->LayerGet();
        KFCurveNode* next = current->LayerGet();
        current->LayerSet(nullptr, false);
        previous->LayerSet(next, false);
        current->Destroy();
        current = previous;
    }
}

// Installs the results in the target layer (merge or replace).
void InstallInTarget(KFCurveNode* root, int layerID, unsigned mode, DezTime start, DezTime stop,
                     DezArray<KFCurve*>& results)
{
    KFCurveNode* node = root;
    while (node->GetLayerID() < layerID && node->LayerGet())
        node = node->LayerGet();
    if (node->GetLayerID() > layerID)
    {
        root->CreateLayerAt(layerID);
        node = root->LayerGet(layerID);
    }
    if (!node || node->GetLayerID() != layerID)
        return;
    const int channels = results.GetCount();
    if (mode & KFCURVE_PLOT_MERGE_INTO_LAYER)
    {
        KFCurveNode* copy = node->CloneTemplate(false, false, false, -1);
        for (int i = 0; i < channels; ++i)
        {
            KFCurveNode* target = root->GetCount() == 0 ? copy : copy->Get(i);
            if (target && results[i])
            {
                target->FCurveSet(results[i], true);
                results[i] = nullptr;
            }
        }
        node->Replace(copy, start, stop, false, true, DezTime(0));
        copy->Destroy();
        return;
    }
    for (int i = 0; i < channels; ++i)
    {
        KFCurveNode* target = node->FCurveGet() ? node : node->Get(i);
        if (!target || !results[i])
            continue;
        if (KFCurve* old = target->FCurveGet())
        {
            results[i]->SetColor(old->GetColor());
            results[i]->SetWasData(old->GetWasData());
        }
        InstallResult(target, results[i]);
    }
}

} // namespace

void KFCurve_PrepareForSolving(KFCurveNode* root, DezArray<int>* layerIds, int layerID,
                               DezArray<KFCurveNode*>& below, DezArray<KFCurveNode*>& above)
{
    if (!root)
        return;
    if (layerIds)
    {
        const int listed = layerIds->GetCount();
        int k = 0;
        auto next = [&]() -> KFCurveNode*
        {
            while (k < listed)
                if (KFCurveNode* layer = root->LayerGet((*layerIds)[k++]))
                    return layer;
            return nullptr;
        };
        KFCurveNode* layer = next();
        while (layer && layer->GetLayerID() < layerID)
        {
            below.Add(layer);
            layer = next();
        }
        while (layer && layer->GetLayerID() <= layerID)
            layer = next();
        while (layer && layer->GetLayerID() != 0)
        {
            above.Add(layer);
            layer = next();
        }
        return;
    }
    KFCurveNode* node = root;
    while (node && node->GetLayerID() < layerID)
    {
        below.Add(node);
        node = node->LayerGet();
    }
    while (node && node->GetLayerID() <= layerID)
        node = node->LayerGet();
    while (node && node->GetLayerID() != 0)
    {
        above.Add(node);
        node = node->LayerGet();
    }
}

DezTime GetNextSmartPlotTime(DezTime* current, KFCurveSmartMergeInfos** cursors, int rows,
                             DezArray<int>* channels)
{
    DezTime best = DezTimeInfinite;
    bool listed[4] = {false, false, false, false};
    for (int r = 0; r < rows; ++r)
    {
        for (int k = 0; k < 4; ++k)
        {
            KFCurveSmartMergeInfos& info = cursors[r][k];
            if (!info.mCurve)
                continue;
            const int count = info.mCurve->KeyGetCount();
            if (info.mIndex >= count)
                continue;
            DezTime a = info.mCurve->InternalPriKeyRead(info.mIndex)->mTime;
            if (a <= *current)
            {
                if (++info.mIndex >= count)
                    continue;
                a = info.mCurve->InternalPriKeyRead(info.mIndex)->mTime;
            }
            if (a > best)
                continue;
            if (a < best)
            {
                if (channels)
                {
                    channels->Clear();
                    listed[0] = listed[1] = listed[2] = listed[3] = false;
                }
                best = a;
            }
            if (channels && !listed[k])
            {
                channels->Add(k);
                listed[k] = true;
            }
        }
    }
    return best;
}

namespace
{

// The number of values a buffer needs to hold what any layer of the root or the solve
// node writes.
int PlotBufferWidth(KFCurveNode* root, KFCurveNode* solveNode, const DezArray<KFCurveNode*>& below,
                    const DezArray<KFCurveNode*>& above)
{
    int width = KFCurveNodeValueCount(root);
    if (solveNode)
        width = std::max(width, KFCurveNodeValueCount(solveNode));
    for (int i = 0; i < below.GetCount(); ++i)
        width = std::max(width, KFCurveNodeValueCount(below[i]));
    for (int i = 0; i < above.GetCount(); ++i)
        width = std::max(width, KFCurveNodeValueCount(above[i]));
    return width;
}

// The smart plot's keys after the options' tangent breaking and added fidelity,
// measured against the full plot.
void RefineSmartPlot(KFCurveNode* smartNode, KFCurveNode* plotNode, const KSmartPlotOptions& options)
{
    if (options.mUseBreakTangents)
        KFCURVE_BreakTangents(smartNode, plotNode, options.mTangentSampleTime, options.mBreakTangentThreshold);
    if (options.mIncreaseFidelity)
        KFCURVE_IncreaseFidelity(smartNode, plotNode, options.mFidelityTolerance, options.mFidelitySubdivisions,
                                 options.mFidelityBreakTangents, options.mTangentSampleTime,
                                 options.mBreakTangentThreshold, false, nullptr, nullptr);
}

// Appends the sample at t to the full plot and, with a smart node (the sample falls
// on a smart key time), to the smart plot's channels; a rotation stays continuous
// with the keys before it. rootChildren is the plotted root's child count (0: the
// root holds the one curve).
void StoreSample(KFCurveNode* plotNode, KFCurveNode* smartNode, int rootChildren, const DezArray<int>& channels,
                 bool rotation, DezTime t, KFValueBuffer& value)
{
    if (rootChildren == 0)
    {
        if (KFCurve* curve = plotNode->FCurveGet())
            curve->KeyAppendFast(t, static_cast<float>(value[0]));
        if (smartNode && smartNode->FCurveGet())
            smartNode->FCurveGet()->KeyAppendFast(t, static_cast<float>(value[0]));
        return;
    }
    if (rotation)
    {
        DezVector4 out(value[0], value[1], value[2], 0.0);
        plotNode->GetContinuousRotation(out, DezVector4(value[0], value[1], value[2], 0.0), t);
        value[0] = out[0];
        value[1] = out[1];
        value[2] = out[2];
    }
    if (smartNode)
        for (int i = 0; i < channels.GetCount(); ++i)
        {
            const int c = channels[i];
            KFCurveNode* child = c < rootChildren ? smartNode->Get(c) : nullptr;
            if (child && child->FCurveGet())
                child->FCurveGet()->KeyAppendFast(t, static_cast<float>(value[c]));
        }
    plotNode->KeyAppend(t, value.Data(), false);
}

// Samples the layered (or solved) value of the root from start to stop every period,
// through the time warp, plus the smart plot's key times, and detaches the plotted
// curves into results, one per channel.
void SampleInLayers(KFCurveNode* root, DezArray<int>* layerIds, int layerID, DezTime start, DezTime stop,
                    DezTime period, KFCurveNode* solveNode, bool useTimeWarp, KSmartPlotOptions* options,
                    DezArray<KFCurve*>& results)
{
    const bool smart = options && options->mIsSmartPlot;
    const bool solve = solveNode != nullptr;
    const int channelCount = ChannelCount(root);
    const int rootChildren = root->GetCount();
    int layerCount = 0;
    for (KFCurveNode* layer = root; layer; layer = layer->LayerGet())
        ++layerCount;
    SmartCursors cursors;
    KFCurveNode* smartNode = nullptr;
    if (smart)
    {
        cursors.Build(root, layerCount);
        smartNode = EmptyCopy(root);
    }
    KFCurveNode* plotNode = EmptyCopy(root);
    KFCurveNode* warp = useTimeWarp ? root->TimeWarpGet() : nullptr;
    DezArray<KFCurveNode*> below, above;
    if (solve)
        KFCurve_PrepareForSolving(root, layerIds, layerID, below, above);
    DezArray<int> channels;
    for (int c = 0; c < channelCount; ++c)
        channels.Add(c);

    const int width = PlotBufferWidth(root, solveNode, below, above);
    KFValueBuffer value(width), solveValue(width), previous(width), scratch(width);
    KFValueBuffer warpValue(warp ? KFCurveNodeValueCount(warp) : 4);
    previous[3] = 1.0;

    const DezTime d = smart ? options->mTangentSampleTime : DezTime(0);
    DezTime nominal = start;
    DezTime previousSample = MinusOrInfinite(start, d);
    DezTime smartTime = start;
    DezTime beforeSmart = MinusOrInfinite(smartTime, d);
    DezTime afterSmart = PlusOrInfinite(smartTime, d);
    DezTime last = start;
    const bool rotation = rootChildren > 0 && !solve &&
                          plotNode->GetLayerType() == KFCurveNode::eLayerTypeRotation &&
                          plotNode->GetCount() == 3;

    // value = the layered (or solved) value at t, through the time warp.
    auto evaluate = [&](DezTime t)
    {
        DezTime evaluation = t;
        if (warp)
        {
            warpValue.Zero();
            if (warp->Evaluate(warpValue.Data(), t, nullptr) > warpValue.Data())
                evaluation.SetSecondDouble(warpValue[0]);
        }

        value.Zero();
        if (!solve)
        {
            root->GetZeroValues(value.Data());
            KFCurveEvaluateInLayers(root, value.Data(), evaluation, layerIds, 0, nullptr, scratch);
        }
        else
        {
            solveValue.Zero();
            solveNode->EvaluateSpecificLayer(solveValue.Data(), evaluation, solveNode->GetLayerID(),
                                             nullptr);
            KFCurve_CandidateSolveInLayers(root, value.Data(), solveValue.Data(), evaluation, below,
                                           above, layerID, nullptr, previous.Data());
            previous.CopyFrom(value.Data());
        }
    };
    bool sampled = false;

    // A non-positive period would never reach stop.
    while (period > DezTime(0) && last <= stop)
    {
        DezTime t = nominal;
        if (smart)
        {
            for (DezTime candidate : {beforeSmart, smartTime, afterSmart})
                if (candidate > previousSample && candidate < nominal)
                {
                    t = candidate;
                    break;
                }
        }

        evaluate(t);
        sampled = true;

        StoreSample(plotNode, smart && t == smartTime ? smartNode : nullptr, rootChildren, channels, rotation, t,
                    value);

        if (smart)
        {
            if (t >= smartTime)
            {
                smartTime = GetNextSmartPlotTime(&t, cursors.mRows.GetArray(), layerCount, &channels);
                beforeSmart = MinusOrInfinite(smartTime, d);
            }
            if (afterSmart <= t)
                afterSmart = PlusOrInfinite(smartTime, d);
        }

        if (nominal <= t)
        {
            // Times come from the file: stop before a step would pass the largest tick count.
            if (nominal.Get() > INT64_MAX - period.Get())
                break;
            nominal += period;
        }
        previousSample = t;
        last = t;
    }

    if (smart)
        RefineSmartPlot(smartNode, plotNode, *options);
    KFCurveNode* source = smart && !options->mKeepFullPlot ? smartNode : plotNode;
    if (!sampled)
    {
        // Nothing sampled (start after stop, as for a node without keys): the results
        // hold no keys and take the layered value at start as their value, so that
        // unkeyed layers keep their sum.
        evaluate(start);
        SetDefaultValues(source, value.Data());
    }
    DetachResults(source, root, results);
    plotNode->Destroy();
    if (smartNode)
        smartNode->Destroy();
}

} // namespace

void KFCurve_PlotInLayers(KFCurveNode* root, DezArray<int>* layerIds, int layerID, unsigned mode,
                          DezTime start, DezTime stop, DezTime period, KFCurveNode* destination,
                          KFCurveNode* solveNode, bool useTimeWarp, KSmartPlotOptions* options)
{
    if (!root)
        return;
    const bool smart = options && options->mIsSmartPlot;
    DezArray<KFCurve*> results;

    if (smart && !layerIds &&
        KFCURVE_IsAllSameInterpolation(root, DezAnimCurveDef::eInterpolationConstant, solveNode == nullptr))
    {
        KFCurveNode* merge = EmptyCopy(root);
        KFCURVE_ConstantCurveMerge(merge, root, start, stop);
        DetachResults(merge, root, results);
        merge->Destroy();
    }
    else
    {
        SampleInLayers(root, layerIds, layerID, start, stop, period, solveNode, useTimeWarp, options, results);
    }

    if (mode & KFCURVE_PLOT_RESET_LAYERS)
        ResetLayers(root, layerIds, layerID, mode, start, stop);
    else if ((mode & KFCURVE_PLOT_REMOVE_LAYERS) && layerIds && layerIds->GetCount() > 0)
        RemoveLayers(root, *layerIds, layerID, mode, destination);

    if (destination)
    {
        for (int i = 0; i < results.GetCount(); ++i)
        {
            KFCurveNode* target = root->FCurveGet() ? destination : destination->Get(i);
            if (target && results[i])
                InstallResult(target, results[i]);
        }
    }

    if (mode & (KFCURVE_PLOT_MERGE_INTO_LAYER | KFCURVE_PLOT_REPLACE_LAYER))
        InstallInTarget(root, layerID, mode, start, stop, results);

    for (int i = 0; i < results.GetCount(); ++i)
        if (results[i])
            results[i]->Destroy();
}

} // namespace diviva
