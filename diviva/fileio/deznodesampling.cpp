#include "diviva/fileio/deznodesampling.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>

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
    {
        long long frames = 0;
        for (size_t i : entries)
            frames = counts[i] > frames ? counts[i] : frames;
        for (long long k = 0; k < frames; ++k)
        {
            // Within the longest span: no overflow.
            const DezTime t(start + k * period.Get());
            const double seconds = t.GetSecondDouble();
            for (size_t i : entries)
            {
                if (k >= counts[i])
                    continue;
                DezNodeMatrixSamples& entry = samples[i];
                DezAMatrix local = entry.mNode->EvaluateGlobalTransform(t, DezNode::eDestinationPivot);
                if (DezNode* parent = entry.mNode->GetParent())
                    local = parent->EvaluateGlobalTransform(t, DezNode::eDestinationPivot).Inverse() * local;
                entry.mTimes.Add(seconds);
                entry.mMatrices.Add(local);
            }
        }
    }
    return true;
}

} // namespace diviva
