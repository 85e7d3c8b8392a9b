// DezNodeSampling: nodes' local matrices sampled at a fixed period, for a writer that
// stores a node's animation as one matrix per sample. Each local matrix is the
// parent's global inverse times the node's own global, with destination pivots,
// sampled over the span the writer gives (its subtree's animation span).
//
// Sampling costs nodes times frames, never more: the frames are the outer loop, and at
// each time the nodes are evaluated parents first, so a node's global comes from its
// parent's, already in the evaluator's cache at that time. (Node by node, each sample
// evaluated the whole ancestor chain again: quadratic in depth.) A node's local matrix is
// the one the evaluator keeps beside its global; the curves of the scene's current stack
// are evaluated ahead, curve by curve, a block of frames at a time (DezAnimSampleAhead).
#pragma once

#include <vector>

#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezNode;

/// One node's samples: filled by DezSampleLocalMatrices from mNode and mSpan.
struct DezNodeMatrixSamples
{
    DezNode* mNode = nullptr;
    /// The span to sample; nothing is sampled when its start is after its stop.
    DezTimeSpan mSpan;
    /// The sample times in seconds: mSpan's start, then every period up to its stop.
    DezArray<double> mTimes;
    DezArray<DezAMatrix> mMatrices;
};

/// Samples every entry of `samples`, whose nodes come parents before children. The
/// samples of all entries together count against DezAnimUtilities::kMaxSamples: past
/// it nothing is sampled, `message` names the node whose span passes the bound, its
/// span and the counts, and the result is false.
bool DezSampleLocalMatrices(std::vector<DezNodeMatrixSamples>& samples, DezTime period, DezString& message);

} // namespace diviva
