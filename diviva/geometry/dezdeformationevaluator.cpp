/*
 * Moves an array of points in place, by blend shape channels or by skin clusters, using buffers
 * that Init sizes once for the mesh. Init must succeed before either Compute call, and the
 * caller's array must hold as many points as the mesh had then. Skinning runs in two passes:
 * ForEachWeight walks the linked clusters and hands transforms and weights to a small functor,
 * which accumulates one matrix or dual quaternion per point, and a loop over the points then
 * applies the sums. Blended skinning runs both methods on separate copies and mixes them by
 * per-point weight. The accumulation buffers are shared scratch, refilled on each run, so one
 * evaluator cannot serve two threads at once.
 */
#include "diviva/geometry/dezdeformationevaluator.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <type_traits>

namespace diviva
{

namespace
{

// The matrix of the node's geometric translation, rotation and scaling.
DezAMatrix GeometricOffset(const DezNode* node)
{
    if (!node)
        return DezAMatrix();
    return DezAMatrix(node->GetGeometricTranslation(DezNode::eSourcePivot),
                      node->GetGeometricRotation(DezNode::eSourcePivot),
                      node->GetGeometricScaling(DezNode::eSourcePivot));
}

// The node's global matrix: from the pose when it holds the node, else evaluated.
DezAMatrix GlobalPosition(DezNode* node, DezTime time, DezPose* pose)
{
    if (pose)
    {
        const int index = pose->Find(node);
        if (index >= 0)
        {
            const DezAMatrix entry(static_cast<const DezDouble4x4&>(pose->GetMatrix(index)));
            // Entries of a bind pose are taken as global whatever their local flag says. Other
            // local entries are chained upwards through this function, so each ancestor may come
            // from the pose or, when absent there, from evaluation at the time.
            if (!pose->IsBindPose() && pose->IsLocalMatrix(index))
            {
                DezNode* parent = node->GetParent();
                return (parent ? GlobalPosition(parent, time, pose) : DezAMatrix()) * entry;
            }
            return entry;
        }
    }
    return node->EvaluateGlobalTransform(time, DezNode::eSourcePivot);
}

// All sixteen elements of m scaled by w.
DezAMatrix Scaled(const DezAMatrix& m, double w)
{
    DezAMatrix r = m;
    // DezAMatrix converts to a pointer to its sixteen elements. Scaling all of them, the last row
    // and column included, leaves a weighted sum that can be divided by its total weight later.
    double* e = r;
    for (int i = 0; i < 16; ++i)
        e[i] *= w;
    return r;
}

void AddTo(DezAMatrix& sum, const DezAMatrix& m)
{
    double* s = sum;
    // The cast only reaches the non-const pointer conversion; m is read, not changed.
    const double* e = const_cast<DezAMatrix&>(m);
    for (int i = 0; i < 16; ++i)
        s[i] += e[i];
}

constexpr DezDualQuaternion kIdentityDQ(0, 0, 0, 1, 0, 0, 0, 0);

// `d` blended with the identity by `w` (taking the rotation's nearer sign), normalised.
DezDualQuaternion BlendWithIdentity(DezDualQuaternion d, double w)
{
    // A quaternion and its negative describe the same rotation. Without the flip, a d of
    // (0,0,0,-1) at w = 0.5 would cancel against the identity and leave nothing to normalise.
    if (d.GetFirstQuaternion().DotProduct(kIdentityDQ.GetFirstQuaternion()) < 0.0)
        d = -d;
    DezDualQuaternion r = kIdentityDQ * (1.0 - w) + d * w;
    r.Normalize();
    return r;
}

DezCluster::ELinkMode LinkModeOf(const DezSkin* skin)
{
    const DezCluster* first = skin ? skin->GetCluster(0) : nullptr;
    // Without a skin or a first cluster the weights are normalised.
    return first ? first->GetLinkMode() : DezCluster::eNormalize;
}

} // namespace

DezDeformationsEvaluator::~DezDeformationsEvaluator()
{
    Cleanup();
}

bool DezDeformationsEvaluator::Init(const DezNode* node, const DezMesh* mesh)
{
    // Clearing first means that a failed Init leaves the evaluator unusable rather than tied to
    // the previous mesh.
    Cleanup();
    if (!node || !mesh || !node->IsConnectedSrcObject(mesh))
        return false;
    DezScene* scene = node->GetScene();
    DezAnimStack* stack = scene ? scene->GetCurrentAnimationStack() : nullptr;
    DezAnimLayer* layer = stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
    if (!layer)
        return false;
    mNode = node;
    mMesh = mesh;
    mAnimLayer = layer;
    mInitialized = true;
    // The count is fixed here and sizes every buffer and loop, so a mesh that gains or loses
    // points needs a new Init.
    mPointCount = mesh->GetControlPointsCount();
    const size_t n = size_t(mPointCount);
    // An empty buffer doubles as a flag: ComputeShapeDeformation compares its size with the point
    // count to see whether there were shapes. mClusterWeights plays the same part for skinning.
    if (mesh->GetShapeCount() > 0)
        mShapePoints.resize(n);
    if (mesh->GetDeformerCount(DezDeformer::eSkin) > 0)
    {
        mLinearPoints.resize(n);
        mDualQuaternionPoints.resize(n);
        mClusterDeformations.resize(n);
        mClusterWeights.resize(n);
        mDQClusterDeformations.resize(n);
        mBlendWeights.resize(n);
        // Clusters of all skins are counted, linked or not, which is an upper bound for the
        // transforms collected in blended skinning and spares reallocations there.
        int clusters = 0;
        for (int s = 0, skins = mesh->GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
            clusters += static_cast<const DezSkin*>(mesh->GetDeformer(s, DezDeformer::eSkin))->GetClusterCount();
        mClusterTransforms.reserve(size_t(clusters));
    }
    return true;
}

void DezDeformationsEvaluator::Cleanup()
{
    mInitialized = false;
    mNode = nullptr;
    mMesh = nullptr;
    mAnimLayer = nullptr;
    mPointCount = 0;
    // Swapping with a temporary releases the memory, whereas clear() would keep the capacity.
    for (auto* points : {&mShapePoints, &mLinearPoints, &mDualQuaternionPoints})
        std::vector<DezVector4>().swap(*points);
    std::vector<DezAMatrix>().swap(mClusterDeformations);
    std::vector<double>().swap(mClusterWeights);
    std::vector<DezDualQuaternion>().swap(mDQClusterDeformations);
    std::vector<double>().swap(mBlendWeights);
    std::vector<DezAMatrix>().swap(mClusterTransforms);
    mSharedTransforms = false;
}

bool DezDeformationsEvaluator::ComputeShapeDeformation(DezVector4* points, DezTime time)
{
    if (!mInitialized || !points)
        return false;
    if (mShapePoints.size() != size_t(mPointCount))
        return true; // the mesh had no shape at Init
    // Results gather in mShapePoints while points stays untouched until the end. Each channel
    // therefore measures its offset from the same undeformed positions, and the channels add up
    // independently of their order.
    std::copy(points, points + mPointCount, mShapePoints.begin());
    auto* mesh = const_cast<DezMesh*>(mMesh);
    for (int b = 0, blends = mesh->GetDeformerCount(DezDeformer::eBlendShape); b < blends; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(mesh->GetDeformer(b, DezDeformer::eBlendShape));
        for (int c = 0, channels = blend->GetBlendShapeChannelCount(); c < channels; ++c)
        {
            DezAnimCurve* curve = mesh->GetShapeChannel(b, c, mAnimLayer, false);
            if (!curve)
                continue;
            const double weight = curve->Evaluate(time);
            const DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            const int targets = channel->GetTargetShapeCount();
            const double* full = channel->GetTargetShapeFullWeights();
            // Full weights are thresholds in target order; a target without one is not reached.
            const int weights = std::min(targets, channel->GetTargetShapeFullWeightsCount());
            // Exactly one target is used per channel. With full weights 50 and 100, a weight of 40
            // picks target 0 and 75 picks target 1; a weight of 0 or less, or above the last
            // threshold, picks none.
            int chosen = -1;
            if (weights > 0 && weight > 0.0 && weight <= full[0])
                chosen = 0;
            for (int k = 0; chosen < 0 && k + 1 < weights; ++k)
                if (full[k] < weight && weight <= full[k + 1])
                    chosen = k + 1;
            const DezShape* shape = chosen >= 0 ? channel->GetTargetShape(chosen) : nullptr;
            // A target of another size cannot be read point by point.
            if (!shape || shape->GetControlPointsCount() != mPointCount)
                continue;
            const DezVector4* target = shape->mControlPoints.GetArray();
            // Weights are percentages and targets hold positions, not offsets: a weight of 75 adds
            // three quarters of the way from the given point to the target.
            const double factor = weight * 0.01;
            for (int p = 0; p < mPointCount; ++p)
                mShapePoints[size_t(p)] += (target[p] - points[p]) * factor;
        }
    }
    std::copy(mShapePoints.begin(), mShapePoints.end(), points);
    return true;
}

void DezDeformationsEvaluator::LoadBlendWeights(const DezSkin& skin)
{
    // Entries from an earlier run must go, since the skin need not list every point; an unlisted
    // point keeps 0 and so takes the linear result alone. If an index is listed twice, the last
    // weight counts.
    std::fill(mBlendWeights.begin(), mBlendWeights.end(), 0.0);
    const int* indices = skin.GetControlPointIndices();
    const double* weights = skin.GetControlPointBlendWeights();
    for (int i = 0, n = skin.GetControlPointIndicesCount(); i < n; ++i)
        if (indices[i] >= 0 && indices[i] < mPointCount)
            mBlendWeights[size_t(indices[i])] = weights[i];
}

namespace
{

struct CollectTransforms
{
    // Returning false makes ForEachWeight stop after Cluster. Weight must still exist, because the
    // code after that test is compiled for this type too.
    static constexpr bool WalksWeights() { return false; }
    std::vector<DezAMatrix>& transforms;
    void Cluster(const DezAMatrix& transform) { transforms.push_back(transform); }
    void Weight(const DezAMatrix&, size_t, double) {}
};

} // namespace

bool DezDeformationsEvaluator::ComputeSkinDeformation(DezVector4* points, DezTime time, DezAMatrix* globalPosition,
                                                      DezPose* pose)
{
    if (!mInitialized || !points)
        return false;
    const auto* skin = static_cast<const DezSkin*>(mMesh->GetDeformer(0, DezDeformer::eSkin));
    if (!skin || mClusterWeights.size() != size_t(mPointCount))
        return false;
    // Without a given position the mesh is taken to stand at the origin, unrotated and unscaled.
    const DezAMatrix global = globalPosition ? *globalPosition : DezAMatrix();
    // The first skin alone selects the method, although the accumulation then covers the clusters
    // of every skin.
    switch (skin->GetSkinningType())
    {
    case DezSkin::eRigid:
    case DezSkin::eLinear:
        ComputeLinearDeformation(points, time, global, pose);
        break;
    case DezSkin::eDualQuaternion:
        ComputeDualQuaternionDeformation(points, time, global, pose);
        break;
    case DezSkin::eBlend:
    {
        // Both results start from the mesh's own points, not the given ones.
        const int stored = std::min(mPointCount, mMesh->GetControlPointsCount());
        const DezVector4* own = mMesh->mControlPoints.GetArray();
        std::fill(mLinearPoints.begin(), mLinearPoints.end(), DezVector4());
        if (stored > 0)
            std::copy(own, own + stored, mLinearPoints.begin());
        mDualQuaternionPoints = mLinearPoints;
        // Both methods use one transform per cluster, computed once.
        mClusterTransforms.clear();
        ForEachWeight(mLinearPoints.data(), time, global, pose, CollectTransforms{mClusterTransforms});
        mSharedTransforms = true;
        ComputeLinearDeformation(mLinearPoints.data(), time, global, pose);
        ComputeDualQuaternionDeformation(mDualQuaternionPoints.data(), time, global, pose);
        // Left set, the flag would make the next call reuse transforms computed for another time
        // or pose.
        mSharedTransforms = false;
        LoadBlendWeights(*skin);
        for (int i = 0; i < mPointCount; ++i)
        {
            // A blend weight of 0.25 gives three quarters of the linear point and one quarter of
            // the dual-quaternion point.
            const double b = mBlendWeights[size_t(i)];
            points[i] = mLinearPoints[size_t(i)] * (1.0 - b) + mDualQuaternionPoints[size_t(i)] * b;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

void DezDeformationsEvaluator::ComputeClusterDeformation(DezVector4* /*points*/, DezTime time,
                                                         const DezAMatrix& globalPosition, DezCluster* cluster,
                                                         DezAMatrix& vertexTransform, DezPose* pose)
{
    DezNode* link = cluster ? cluster->GetLink() : nullptr;
    if (!link)
    {
        vertexTransform.SetIdentity();
        return;
    }
    const DezNode* meshNode = mMesh ? mMesh->GetNode(0) : nullptr;
    DezAMatrix bind, linkBind;
    cluster->GetTransformMatrix(bind);
    cluster->GetTransformLinkMatrix(linkBind);
    // Products apply from right to left, so the geometric offset acts on the point before the bind
    // matrix does.
    const DezAMatrix r0 = bind * GeometricOffset(meshNode);
    const DezAMatrix linkGlobal = GlobalPosition(link, time, pose);
    DezNode* model = cluster->GetAssociateModel();
    // Additive mode needs the associate model as its reference; without one the cluster falls
    // through to the ordinary formula below.
    if (cluster->GetLinkMode() == DezCluster::eAdditive && model)
    {
        DezAMatrix modelBind;
        cluster->GetTransformAssociateModelMatrix(modelBind);
        const DezAMatrix a = modelBind * GeometricOffset(model);
        const DezAMatrix l0 = linkBind * GeometricOffset(link);
        // Measures the link's motion relative to the associate model. If both have moved by the
        // same global transform since binding, that motion cancels and the identity remains. The
        // mesh's current global position plays no part here.
        vertexTransform = r0.Inverse() * a * GlobalPosition(model, time, pose).Inverse() * linkGlobal *
                          l0.Inverse() * r0;
        return;
    }
    // From right to left: the mesh point goes to its place at binding, into the link's space, out
    // again with the link's current matrix, and back into the mesh's space. With linkGlobal equal
    // to linkBind and globalPosition equal to r0, the result is the identity.
    vertexTransform = (globalPosition.Inverse() * linkGlobal) * (linkBind.Inverse() * r0);
}

template <class Apply>
void DezDeformationsEvaluator::ForEachWeight(DezVector4* points, DezTime time, const DezAMatrix& globalPosition,
                                             DezPose* pose, Apply&& apply)
{
    // Counts linked clusters only. Both the collecting and the reading walk skip unlinked ones in
    // the same way, which keeps the index in step with mClusterTransforms.
    size_t linked = 0;
    for (int s = 0, skins = mMesh->GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
    {
        const auto* skin = static_cast<const DezSkin*>(mMesh->GetDeformer(s, DezDeformer::eSkin));
        for (int c = 0, clusters = skin->GetClusterCount(); c < clusters; ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            if (!cluster->GetLink())
                continue;
            DezAMatrix transform;
            if (mSharedTransforms)
                transform = mClusterTransforms[linked];
            else
                ComputeClusterDeformation(points, time, globalPosition, cluster, transform, pose);
            ++linked;
            // Called before any weight of this cluster, so a functor may prepare per-cluster state
            // in it.
            apply.Cluster(transform);
            if constexpr (!std::decay_t<Apply>::WalksWeights())
                continue;
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            for (int i = 0, n = cluster->GetControlPointIndicesCount(); i < n; ++i)
            {
                const int k = indices[i];
                const double w = weights[i];
                // Indices outside the mesh would write past the buffers. Zero weights are skipped
                // so that they cannot mark a point as influenced, which matters in additive mode,
                // where any call sets the total to 1.
                if (k >= 0 && k < mPointCount && w != 0.0)
                    apply.Weight(transform, size_t(k), w);
            }
        }
    }
}

DezCluster::ELinkMode DezDeformationsEvaluator::LinkMode() const
{
    return LinkModeOf(static_cast<const DezSkin*>(mMesh->GetDeformer(0, DezDeformer::eSkin)));
}

void DezDeformationsEvaluator::ComputeLinearDeformation(DezVector4* points, DezTime time,
                                                        const DezAMatrix& globalPosition, DezPose* pose)
{
    if (!mInitialized || !points || mClusterWeights.size() != size_t(mPointCount))
        return;
    const DezCluster::ELinkMode mode = LinkMode();
    // Additive mode multiplies influences together and has to start from the identity; the other
    // modes add them up and start from sixteen zeros.
    std::fill(mClusterDeformations.begin(), mClusterDeformations.end(),
              mode == DezCluster::eAdditive ? DezAMatrix() : Scaled(DezAMatrix(), 0.0));
    std::fill(mClusterWeights.begin(), mClusterWeights.end(), 0.0);

    struct Linear
    {
        static constexpr bool WalksWeights() { return true; }
        DezCluster::ELinkMode mode;
        std::vector<DezAMatrix>& sums;
        std::vector<double>& totals;
        void Cluster(const DezAMatrix&) {}
        void Weight(const DezAMatrix& transform, size_t k, double w)
        {
            DezAMatrix influence = Scaled(transform, w);
            if (mode == DezCluster::eAdditive)
            {
                // Elements 0, 5, 10 and 15 are the diagonal, so this adds (1 - w) times the
                // identity. At w = 0.25 a pure translation by 8 becomes one by 2, with the
                // diagonal back at 0.25 + 0.75 = 1.
                double* e = influence;
                for (int d = 0; d < 4; ++d)
                    e[d * 5] += 1.0 - w;
                // Multiplying on the left applies this cluster after the earlier ones, so cluster
                // order affects the result. The total of 1 merely marks the point as influenced.
                sums[k] = influence * sums[k];
                totals[k] = 1.0;
            }
            else
            {
                AddTo(sums[k], influence);
                totals[k] += w;
            }
        }
    };
    ForEachWeight(points, time, globalPosition, pose, Linear{mode, mClusterDeformations, mClusterWeights});

    for (int k = 0; k < mPointCount; ++k)
    {
        const double weight = mClusterWeights[size_t(k)];
        // Points that no cluster touches stay where they are, and the division below never sees a
        // zero.
        if (weight == 0.0)
            continue;
        const DezVector4 moved = mClusterDeformations[size_t(k)].MultT(points[k]);
        // The sum still carries its total weight. With weights 0.5 and 0.3, normalising divides by
        // 0.8, while total-one mode adds 0.2 of the original point.
        if (mode == DezCluster::eNormalize)
            points[k] = moved / weight;
        else if (mode == DezCluster::eTotalOne)
            points[k] = moved + points[k] * (1.0 - weight);
        else
            points[k] = moved;
    }
}

void DezDeformationsEvaluator::ComputeDualQuaternionDeformation(DezVector4* points, DezTime time,
                                                                const DezAMatrix& globalPosition, DezPose* pose)
{
    if (!mInitialized || !points || mClusterWeights.size() != size_t(mPointCount))
        return;
    const DezCluster::ELinkMode mode = LinkMode();
    // Outside additive mode the starting value is irrelevant, because the first weight on a point,
    // recognised by a total of 0, overwrites the entry.
    std::fill(mDQClusterDeformations.begin(), mDQClusterDeformations.end(),
              mode == DezCluster::eAdditive ? kIdentityDQ : DezDualQuaternion());
    std::fill(mClusterWeights.begin(), mClusterWeights.end(), 0.0);

    struct DualQuaternion
    {
        static constexpr bool WalksWeights() { return true; }
        DezCluster::ELinkMode mode;
        std::vector<DezDualQuaternion>& sums;
        std::vector<double>& totals;
        DezDualQuaternion dq;
        // One dual quaternion per cluster, not per weight.
        void Cluster(const DezAMatrix& transform) { dq = DezDualQuaternion(transform.GetQ(), transform.GetT()); }
        void Weight(const DezAMatrix&, size_t k, double w)
        {
            DezDualQuaternion& entry = sums[k];
            if (mode == DezCluster::eAdditive)
            {
                // Each cluster, blended with the identity by its weight, on top of the earlier ones.
                entry = BlendWithIdentity(dq, w).Product(entry);
                totals[k] = 1.0;
                return;
            }
            const DezDualQuaternion weighted = dq * w;
            // Later terms are added with the sign that brings them nearer to the sum so far. If dq
            // were the negative of the entry, the same rotation, plain addition would cancel the
            // two instead of reinforcing them.
            if (totals[k] == 0.0)
                entry = weighted;
            else if (entry.GetFirstQuaternion().DotProduct(dq.GetFirstQuaternion()) >= 0.0)
                entry += weighted;
            else
                entry -= weighted;
            totals[k] += w;
        }
    };
    ForEachWeight(points, time, globalPosition, pose,
                  DualQuaternion{mode, mDQClusterDeformations, mClusterWeights, DezDualQuaternion()});

    for (int k = 0; k < mPointCount; ++k)
    {
        const double weight = mClusterWeights[size_t(k)];
        if (weight == 0.0)
            continue;
        DezDualQuaternion& entry = mDQClusterDeformations[size_t(k)];
        // The rest of the weight keeps the point where it is: the identity's share.
        if (mode == DezCluster::eTotalOne && weight != 1.0)
        {
            // With a total of 0.8 the identity gets 0.2, again with the sign that matches the
            // accumulated rotation.
            const DezDualQuaternion rest = kIdentityDQ * (1.0 - weight);
            if (entry.GetFirstQuaternion().DotProduct(kIdentityDQ.GetFirstQuaternion()) >= 0.0)
                entry += rest;
            else
                entry -= rest;
        }
        // Normalising removes the total weight, so normalise mode needs no division as in the
        // linear method. It has to precede Deform, which is to apply a rigid motion, and writing
        // through the reference is harmless since the buffer is refilled on the next run.
        entry.Normalize();
        points[k] = entry.Deform(points[k]);
    }
}

} // namespace diviva
