#include "diviva/fileio/deznodesampling.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// The number of times from the span's start, every period, up to its stop (the largest
// count for a period of no length: such a span passes every bound).
long long SampleCount(const DezTimeSpan& span, DezTime period)
{
    const int64_t start = span.GetStart().Get();
    const int64_t stop = span.GetStop().Get();
    if (start > stop)
        return 0;
    if (period.Get() <= 0)
        return std::numeric_limits<long long>::max();
    const uint64_t steps = (static_cast<uint64_t>(stop) - static_cast<uint64_t>(start)) /
                           static_cast<uint64_t>(period.Get());
    return steps >= static_cast<uint64_t>(std::numeric_limits<long long>::max()) ? std::numeric_limits<long long>::max()
                                                                                  : static_cast<long long>(steps) + 1;
}

DezString BoundMessage(const DezNodeMatrixSamples& entry, long long frames, long long nodes)
{
    char span[96];
    std::snprintf(span, sizeof span, "%.17g s to %.17g s", entry.mSpan.GetStart().GetSecondDouble(),
                  entry.mSpan.GetStop().GetSecondDouble());
    const DezString name = entry.mNode ? DezString(entry.mNode->GetName()) : DezString();
    return DezString("The animation of node \"") + name + "\" spans " + span + ": " +
           DezAnimUtilities::SampleBoundText(frames, nodes);
}


// The times sampled ahead at once. Every curve is visited once a block, and each visit
// costs cache and address-translation misses of its own (the curves' keys lie apart):
// eight times the evaluator's usual block took a tenth off exporting a rig of 300 nodes
// and 400 frames. The block holds a float per curve and time (36 bytes per node of nine
// curves), far below the samples held meanwhile (136 bytes per node and frame): the
// peak stays where the samples are written out.
constexpr int kBlockTimes = 8 * DezAnimSampleAhead::kBlockTimes;

// What sampling one entry needs at each time, looked up once instead of per sample
// (the look-ups were a fifth of the sampling): the evaluators the node and its parent
// answer through (null: the identity), the parent, and the places of the entry's first
// time and matrix. The samples are written in place, without reading the arrays' heads
// (which a time profile showed missing the cache at every sample).
struct EntryPlan
{
    DezAnimEvaluator* mEvaluator = nullptr;
    DezNode* mParent = nullptr;
    DezAnimEvaluator* mParentEvaluator = nullptr;
    double* mTimes = nullptr;
    DezAMatrix* mMatrices = nullptr;
};

// What DezNode::EvaluateGlobalTransform gives, through the evaluator looked up once.
DezAMatrix GlobalAt(DezAnimEvaluator* evaluator, DezNode* node, DezTime t)
{
    if (!evaluator)
        return DezAMatrix();
    return evaluator->GetNodeGlobalTransform(node, t, DezNode::eDestinationPivot, false, false);
}

// Samples the entries sharing one start, frame by frame. A node's local matrix is its
// parent's global, inverted, times its own. Evaluating a node under its parent, the
// evaluator makes that very product from the same two matrices (its cache holds both at
// the time) and keeps it: a node and parent of one evaluator take it from there instead
// of inverting the parent again.
void SampleGroup(std::vector<DezNodeMatrixSamples>& samples, const std::vector<long long>& counts,
                 const std::vector<size_t>& entries, int64_t start, DezTime period)
{
    std::vector<EntryPlan> plans(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
    {
        DezNodeMatrixSamples& entry = samples[entries[e]];
        const int count = static_cast<int>(counts[entries[e]]);
        plans[e].mTimes = entry.mTimes.GetArray() + (entry.mTimes.GetCount() - count);
        plans[e].mMatrices = entry.mMatrices.GetArray() + (entry.mMatrices.GetCount() - count);
        DezNode* node = entry.mNode;
        plans[e].mEvaluator = node->GetAnimationEvaluator();
        plans[e].mParent = node->GetParent();
        if (plans[e].mParent)
            plans[e].mParentEvaluator = plans[e].mParent->GetAnimationEvaluator();
    }
    long long frames = 0;
    for (size_t i : entries)
        frames = counts[i] > frames ? counts[i] : frames;
    // The transform curves of the sampled nodes in the scene's current stack, evaluated
    // ahead curve by curve.
    DezAnimSampleAhead ahead;
    for (size_t i : entries)
    {
        DezNode* node = samples[i].mNode;
        DezScene* scene = node->GetScene();
        DezAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
        ahead.AddProperty(node->LclTranslation, stack);
        ahead.AddProperty(node->LclRotation, stack);
        ahead.AddProperty(node->LclScaling, stack);
    }
    for (long long k = 0; k < frames; ++k)
    {
        // Within the longest span: no overflow.
        const DezTime t(start + k * period.Get());
        const double seconds = t.GetSecondDouble();
        if (k % kBlockTimes == 0)
            ahead.Sample(t, period, static_cast<int>(std::min<long long>(kBlockTimes, frames - k)));
        for (size_t e = 0; e < entries.size(); ++e)
        {
            const size_t i = entries[e];
            if (k >= counts[i])
                continue;
            DezNode* node = samples[i].mNode;
            const EntryPlan& plan = plans[e];
            plan.mTimes[k] = seconds;
            if (plan.mEvaluator && plan.mParent && plan.mParentEvaluator == plan.mEvaluator)
                plan.mMatrices[k] =
                    plan.mEvaluator->GetNodeLocalTransform(node, t, DezNode::eDestinationPivot, false, false);
            else
            {
                const DezAMatrix global = GlobalAt(plan.mEvaluator, node, t);
                plan.mMatrices[k] = plan.mParent ? GlobalAt(plan.mParentEvaluator, plan.mParent, t).Inverse() * global
                                                 : global;
            }
        }
    }
}

} // namespace

bool DezSampleLocalMatrices(std::vector<DezNodeMatrixSamples>& samples, DezTime period, DezString& message)
{
    // The counts first: nothing is sampled past the bound.
    std::vector<long long> counts(samples.size());
    long long taken = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        counts[i] = SampleCount(samples[i].mSpan, period);
        if (!DezAnimUtilities::SamplesWithinBound(counts[i], 1, taken))
        {
            message = BoundMessage(samples[i], counts[i], static_cast<long long>(samples.size()));
            return false;
        }
        taken += counts[i];
    }

    // Entries sharing a start share their times: sampled together, frame by frame.
    std::map<int64_t, std::vector<size_t>> starts;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (counts[i] == 0)
            continue;
        starts[samples[i].mSpan.GetStart().Get()].push_back(i);
        // Room for every sample, after what the entry holds: each is written in its place.
        samples[i].mTimes.Resize(samples[i].mTimes.GetCount() + static_cast<int>(counts[i]));
        samples[i].mMatrices.Resize(samples[i].mMatrices.GetCount() + static_cast<int>(counts[i]));
    }
    for (const auto& [start, entries] : starts)
        SampleGroup(samples, counts, entries, start, period);
    return true;
}

} // namespace diviva
