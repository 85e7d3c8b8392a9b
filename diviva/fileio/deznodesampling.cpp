#include "diviva/fileio/deznodesampling.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/scenegraph/deznode.h"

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


// What sampling one entry needs at each time, looked up once: the evaluator its node
// answers through (null: the identity), and the parent's place among `parents`.
struct EntryPlan
{
    DezAnimEvaluator* mEvaluator = nullptr;
    int mParent = -1;
};

// A parent of sampled nodes: its global inverse at the current time, made once for all
// its children (an armature's root has every chain below it). Its global is the one
// its own entry recorded at that time when it is sampled too, else evaluated.
struct ParentPlan
{
    DezNode* mNode = nullptr;
    DezAnimEvaluator* mEvaluator = nullptr;
    long long mEntry = -1; // the parent's position in the group's entries, -1: none
    long long mFrame = -1; // the time mInverse holds
    DezAMatrix mInverse;
};

// What DezNode::EvaluateGlobalTransform gives, through the evaluator looked up once.
DezAMatrix GlobalAt(DezAnimEvaluator* evaluator, DezNode* node, DezTime t)
{
    if (!evaluator)
        return DezAMatrix();
    return evaluator->GetNodeGlobalTransform(node, t, DezNode::eDestinationPivot, false, false);
}

// Samples the entries sharing one start, frame by frame. Each local matrix is the one
// DezNode::EvaluateGlobalTransform gives for the parent, inverted, times the node's:
// the evaluator's cache answers both at a time, so what is looked up once instead of
// per sample (each node's evaluator and parent, and a parent's inverse shared by its
// children) leaves every value as it was; the per-sample look-ups were a third of the
// sampling.
void SampleGroup(std::vector<DezNodeMatrixSamples>& samples, const std::vector<long long>& counts,
                 const std::vector<size_t>& entries, int64_t start, DezTime period)
{
    std::vector<EntryPlan> plans(entries.size());
    std::vector<ParentPlan> parents;
    std::unordered_map<DezNode*, size_t> parentIndex;
    std::unordered_map<DezNode*, size_t> entryIndex;
    for (size_t e = 0; e < entries.size(); ++e)
    {
        DezNode* node = samples[entries[e]].mNode;
        plans[e].mEvaluator = node->GetAnimationEvaluator();
        entryIndex.emplace(node, e);
        if (DezNode* parent = node->GetParent())
        {
            const auto [at, added] = parentIndex.emplace(parent, parents.size());
            if (added)
            {
                ParentPlan& plan = parents.emplace_back();
                plan.mNode = parent;
                plan.mEvaluator = parent->GetAnimationEvaluator();
            }
            plans[e].mParent = static_cast<int>(at->second);
        }
    }
    // A parent sampled before its children at each time (entries come parents first)
    // hands over the global it recorded; a node met again (an entry given twice) keeps
    // its first place.
    for (ParentPlan& plan : parents)
    {
        const auto found = entryIndex.find(plan.mNode);
        if (found != entryIndex.end())
            plan.mEntry = static_cast<long long>(found->second);
    }
    std::vector<DezAMatrix> globals(entries.size());
    long long frames = 0;
    for (size_t i : entries)
        frames = counts[i] > frames ? counts[i] : frames;
    for (long long k = 0; k < frames; ++k)
    {
        // Within the longest span: no overflow.
        const DezTime t(start + k * period.Get());
        const double seconds = t.GetSecondDouble();
        for (size_t e = 0; e < entries.size(); ++e)
        {
            const size_t i = entries[e];
            if (k >= counts[i])
                continue;
            DezNodeMatrixSamples& entry = samples[i];
            DezAMatrix& global = globals[e];
            global = GlobalAt(plans[e].mEvaluator, entry.mNode, t);
            DezAMatrix local = global;
            if (plans[e].mParent >= 0)
            {
                ParentPlan& parent = parents[static_cast<size_t>(plans[e].mParent)];
                if (parent.mFrame != k)
                {
                    const long long from = parent.mEntry;
                    const bool recorded = from >= 0 && static_cast<size_t>(from) < e &&
                                          k < counts[entries[static_cast<size_t>(from)]];
                    parent.mInverse = recorded ? globals[static_cast<size_t>(from)].Inverse()
                                               : GlobalAt(parent.mEvaluator, parent.mNode, t).Inverse();
                    parent.mFrame = k;
                }
                local = parent.mInverse * local;
            }
            entry.mTimes.Add(seconds);
            entry.mMatrices.Add(local);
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
        samples[i].mTimes.Reserve(static_cast<int>(counts[i]));
        samples[i].mMatrices.Reserve(static_cast<int>(counts[i]));
    }
    for (const auto& [start, entries] : starts)
        SampleGroup(samples, counts, entries, start, period);
    return true;
}

} // namespace diviva
