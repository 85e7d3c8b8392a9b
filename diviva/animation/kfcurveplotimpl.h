// Scratch value buffers of the layer arithmetic, the plot and its repairs.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

#include <cstring>

namespace diviva
{

class KFCurveNode;

/// Zero-filled doubles: inline when small, else from the library allocator.
class KFValueBuffer
{
public:
    explicit KFValueBuffer(int count) : mCount(count < 4 ? 4 : count), mData(mInline)
    {
        if (mCount > kInline)
            mData = static_cast<double*>(DezMalloc(DezAllocSize(size_t(mCount), sizeof(double))));
        Zero();
    }
    ~KFValueBuffer()
    {
        if (mData != mInline)
            DezFree(mData);
    }
    KFValueBuffer(const KFValueBuffer&) = delete;
    KFValueBuffer& operator=(const KFValueBuffer&) = delete;

    void Zero() { std::memset(mData, 0, sizeof(double) * size_t(mCount)); }
    void CopyFrom(const double* values) { std::memcpy(mData, values, sizeof(double) * size_t(mCount)); }
    int Count() const { return mCount; }
    double* Data() { return mData; }
    double& operator[](int i) { return mData[i]; }

private:
    static constexpr int kInline = 16;
    int mCount;
    double mInline[kInline];
    double* mData;
};

/// angles[0..2] replaced by the equivalent Euler triple (in the rotation order)
/// closest to reference[0..2].
void KFContinuousAngles(int rotationOrder, double* angles, const double* reference);

/// KFCurve_CandidateEvaluateInLayersRecursive with a caller's scratch buffer of the
/// chain's value count (KFCurveNodeValueCount), for callers that evaluate often.
void KFCurveEvaluateInLayers(KFCurveNode* node, double* values, DezTime time, DezArray<int>* layerIds,
                             int depth, int* hint, KFValueBuffer& scratch);

} // namespace diviva
