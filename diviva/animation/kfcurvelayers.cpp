// Layer value arithmetic of legacy curve nodes (compose, invert, evaluate a
// selection of layers, solve one layer), the current time-warp set, and the axis
// alignment helper.
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurveplotimpl.h"

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezmultimap.h"

#include <algorithm>

namespace diviva
{

// Buffer size that fits every node of the chain, because one buffer is reused for all its layers.
// The floor of 4 is there since a quaternion product writes four components whatever the child
// count, and GetCount() + 1 leaves room for an own curve beside the children.
int KFCurveNodeValueCount(const KFCurveNode* node)
{
    int count = 4;
    for (const KFCurveNode* layer = node; layer; layer = layer->LayerGet())
        count = std::max({count, layer->GetValueCount(), layer->GetZeroValueCount(), layer->GetCount() + 1});
    return count;
}

// ---- Composition -------------------------------------------------------------------------------

void AddValuesAlongLayerType_KFCL_ADD(KFCurveNode* node, double* out, const double* a, const double* b)
{
    // Component 0 is the own curve's or child 0's: composed once, so in place works.
    const int count = node->GetCount();
    // Without a curve and without children nothing is written, so out keeps its content.
    if (node->FCurveGet() && count == 0)
        out[0] = a[0] + b[0];
    for (int i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

void AddValuesAlongLayerType_KFCL_MULT(KFCurveNode* node, double* out, const double* a, const double* b)
{
    // Component 0 is the own curve's or child 0's: composed once, so in place works.
    const int count = node->GetCount();
    if (node->FCurveGet() && count == 0)
        out[0] = a[0] * b[0];
    for (int i = 0; i < count; ++i)
        out[i] = a[i] * b[i];
}

void AddValuesAlongLayerType_KFCL_EULER_XYZ(KFCurveNode*, double* out, const double* a, const double* b)
{
    DezAMatrix ma, mb;
    ma.SetR(DezVector4(a[0], a[1], a[2], 0.0));
    mb.SetR(DezVector4(b[0], b[1], b[2], 0.0));
    // The product is complete before out is written, so out may be the same array as a or b. The
    // order matters: a is the left factor, b the right one. A fourth component of out is left
    // alone.
    const DezVector4 r = (ma * mb).GetR();
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void AddValuesAlongLayerType_KFCL_QUAT(KFCurveNode*, double* out, const double* a, const double* b)
{
    // All four components are read and written even when the node has fewer children, so each
    // array needs room for four. The copy in q allows out to be a or b.
    const DezQuaternion q =
        DezQuaternion(a[0], a[1], a[2], a[3]).Product(DezQuaternion(b[0], b[1], b[2], b[3]));
    for (int i = 0; i < 4; ++i)
        out[i] = q[i];
}

// Combines a with b by the node's layer type, a standing for the lower layers. Evaluation calls it
// with out equal to a, and the solver also with out equal to b, so each form must tolerate both.
// An unknown type leaves out unchanged.
void AddValuesAlongLayerType(KFCurveNode* node, double* out, const double* a, const double* b)
{
    switch (node->GetLayerType())
    {
    case KFCurveNode::eLayerTypeNormal:
    case KFCurveNode::eLayerTypeTranslation:
        AddValuesAlongLayerType_KFCL_ADD(node, out, a, b);
        break;
    case KFCurveNode::eLayerTypeRotation:
        AddValuesAlongLayerType_KFCL_EULER_XYZ(node, out, a, b);
        break;
    case KFCurveNode::eLayerTypeScaling:
        AddValuesAlongLayerType_KFCL_MULT(node, out, a, b);
        break;
    case KFCurveNode::eLayerTypeQuaternion:
        AddValuesAlongLayerType_KFCL_QUAT(node, out, a, b);
        break;
    default:
        break;
    }
}

// Gives the values that cancel v under AddValuesAlongLayerType: 3 becomes -3 for added types, and
// 2 becomes 0.5 for scaling. A scale of 0 becomes infinity.
void InverseValuesAlongLayerType(KFCurveNode* node, double* out, const double* v)
{
    const int children = node->GetCount();
    // The same component rule as in the add and multiply forms: the children, else the own curve,
    // else nothing.
    const int count = children > 0 ? children : (node->FCurveGet() ? 1 : 0);
    switch (node->GetLayerType())
    {
    case KFCurveNode::eLayerTypeNormal:
    case KFCurveNode::eLayerTypeTranslation:
        for (int i = 0; i < count; ++i)
            out[i] = -v[i];
        break;
    case KFCurveNode::eLayerTypeScaling:
        for (int i = 0; i < count; ++i)
            out[i] = 1.0 / v[i];
        break;
    case KFCurveNode::eLayerTypeRotation:
    {
        DezAMatrix m;
        m.SetR(DezVector4(v[0], v[1], v[2], 0.0));
        // Negating the three angles would not do, because an inverse also reverses the order of
        // the axis turns; hence the way through the matrix.
        const DezVector4 r = m.Inverse().GetR();
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
        break;
    }
    case KFCurveNode::eLayerTypeQuaternion:
        // The conjugate, which equals the inverse only for a quaternion of unit length.
        out[0] = -v[0];
        out[1] = -v[1];
        out[2] = -v[2];
        out[3] = v[3];
        break;
    default:
        break;
    }
}

// ---- Evaluating and solving --------------------------------------------------------------------

void KFCurveEvaluateInLayers(KFCurveNode* node, double* values, DezTime time, DezArray<int>* layerIds,
                             int depth, int* hint, KFValueBuffer& scratch)
{
    // The chain is walked in a loop: its length comes from a file.
    const int listCount = layerIds ? layerIds->GetCount() : 0;
    // Merge of two ascending sequences, the layer ids of the chain and the wanted ids from depth
    // on; a null list takes every layer. With chain ids 0, 1, 3 and list 1, 2, 3, node 0 is passed
    // over, 1 is evaluated, entry 2 has no node and is skipped, and 3 is evaluated. An unsorted
    // list would lose layers.
    while (node)
    {
        if (layerIds)
        {
            if (depth >= listCount)
                return;
            const int wanted = (*layerIds)[depth];
            if (node->GetLayerID() != wanted)
            {
                if (wanted < node->GetLayerID())
                    ++depth;
                else
                    node = node->LayerGet();
                continue;
            }
        }
        // A layer may write fewer values than the one before it; without this the old ones would
        // be combined again.
        scratch.Zero();
        node->EvaluateSpecificLayer(scratch.Data(), time, node->GetLayerID(), hint);
        AddValuesAlongLayerType(node, values, values, scratch.Data());
        node = node->LayerGet();
        ++depth;
    }
}

// Composes onto what values already holds, so the caller must put the neutral or lower-layer
// values there first. One scratch buffer, sized for the whole chain, serves all layers.
void KFCurve_CandidateEvaluateInLayersRecursive(KFCurveNode* node, double* values, DezTime time,
                                                DezArray<int>* layerIds, int depth, int* hint)
{
    if (!node)
        return;
    KFValueBuffer scratch(KFCurveNodeValueCount(node));
    KFCurveEvaluateInLayers(node, values, time, layerIds, depth, hint, scratch);
}

namespace
{

// values = neutral (+) every listed layer evaluated at time.
void FoldLayers(KFCurveNode* root, double* values, int count, DezArray<KFCurveNode*>& layers, DezTime time,
                int* hint)
{
    // The neutral start makes an empty list yield neutral values. The array order is the
    // composition order, which changes the result for rotations and quaternions.
    root->GetZeroValues(values);
    KFValueBuffer layer(count);
    for (int i = 0; i < layers.GetCount(); ++i)
    {
        KFCurveNode* node = layers[i];
        layer.Zero();
        node->EvaluateSpecificLayer(layer.Data(), time, node->GetLayerID(), hint);
        AddValuesAlongLayerType(node, values, values, layer.Data());
    }
}

// Largest need among root and both lists, since the solver's three buffers share one size.
int SolveCount(KFCurveNode* root, DezArray<KFCurveNode*>& below, DezArray<KFCurveNode*>& above)
{
    int count = KFCurveNodeValueCount(root);
    for (int i = 0; i < below.GetCount(); ++i)
        count = std::max(count, KFCurveNodeValueCount(below[i]));
    for (int i = 0; i < above.GetCount(); ++i)
        count = std::max(count, KFCurveNodeValueCount(above[i]));
    return count;
}

} // namespace

// Finds the x for which below (+) x (+) above equals total, as inverse(below) (+) total (+)
// inverse(above). Added layers with total 10, below 3 and above 2: -3 + 10 = 7, then 7 - 2 = 5.
// root must not be null, and its type decides how the inverses are applied.
void KFCurve_CandidateSolveInLayers(KFCurveNode* root, double* result, const double* total, DezTime time,
                                    DezArray<KFCurveNode*>& below, DezArray<KFCurveNode*>& above, int,
                                    int* hint, const double* previous)
{
    const int count = SolveCount(root, below, above);
    KFValueBuffer b(count), a(count), inverse(count);
    FoldLayers(root, b.Data(), count, below, time, hint);
    FoldLayers(root, a.Data(), count, above, time, hint);

    const int children = root->GetCount();
    const int components = children > 0 ? children : (root->FCurveGet() ? 1 : 0);
    for (int i = 0; i < components; ++i)
        result[i] = total[i];
    // The quaternion product reads four components, so those beyond the children must be filled as
    // well.
    if (root->GetLayerType() == KFCurveNode::eLayerTypeQuaternion)
        for (int i = components; i < 4; ++i)
            result[i] = total[i];

    // The inverse goes on the left here and on the right for the layers above; swapping sides
    // breaks rotations and quaternions. An empty list is skipped, which spares rotation angles a
    // trip through matrices that may return another triple for the same rotation.
    if (below.GetCount() > 0)
    {
        InverseValuesAlongLayerType(root, inverse.Data(), b.Data());
        AddValuesAlongLayerType(root, result, inverse.Data(), result);
    }
    if (above.GetCount() > 0)
    {
        InverseValuesAlongLayerType(root, inverse.Data(), a.Data());
        AddValuesAlongLayerType(root, result, result, inverse.Data());
    }
    // previous is read only here, so other layer types do not need it.
    if (root->GetLayerType() == KFCurveNode::eLayerTypeRotation)
        KFContinuousAngles(root->GetRotationOrder(), result, previous);
}

// Many angle triples describe one rotation (10 and 370 degrees about an axis, for instance), so
// the triple is converted with reference as its guide. angles is both input and output.
void KFContinuousAngles(int rotationOrder, double* angles, const double* reference)
{
    DezVector4 out;
    DezRotationOrder(rotationOrder)
        .V2VRef(out, DezVector4(angles[0], angles[1], angles[2], 0.0),
                DezVector4(reference[0], reference[1], reference[2], 0.0));
    angles[0] = out[0];
    angles[1] = out[1];
    angles[2] = out[2];
}

// ---- Time-warp set -----------------------------------------------------------------------------

void KFCurve_SetTWSet(DezMultiMap* set)
{
    // Only the pointer is kept, so the set must stay alive while the two lookups below can run;
    // null makes them find nothing.
    gsTimeWarpSet = set;
}

// Linear search in index order, so the first match wins. Keys are compared after narrowing to int,
// and the stored item is the node's address held as an integer.
KFCurveNode* KFCurve_FindTWFromNickNumber(int nickNumber)
{
    if (!gsTimeWarpSet)
        return nullptr;
    const int count = gsTimeWarpSet->GetCount();
    for (int i = 0; i < count; ++i)
    {
        unsigned long long key = 0;
        const unsigned long long item = gsTimeWarpSet->GetFromIndex(i, &key);
        if (static_cast<int>(key) == nickNumber)
            return reinterpret_cast<KFCurveNode*>(item);
    }
    return nullptr;
}

// Reverse lookup by node address. nickNumber is written only on success; on false it keeps the
// caller's value.
bool KFCurve_FindNickNumberFromTW(int& nickNumber, KFCurveNode* timeWarp)
{
    if (!gsTimeWarpSet || !timeWarp)
        return false;
    const int count = gsTimeWarpSet->GetCount();
    for (int i = 0; i < count; ++i)
    {
        unsigned long long key = 0;
        if (gsTimeWarpSet->GetFromIndex(i, &key) == reinterpret_cast<unsigned long long>(timeWarp))
        {
            nickNumber = static_cast<int>(key);
            return true;
        }
    }
    return false;
}

// ---- Axis alignment ----------------------------------------------------------------------------

bool AxisAlignmentInEulerAngle(const double* origin, const double* p1, const double* p2, double* out)
{
    // Both points become directions from origin, and normalising removes their distance: points 2
    // and 5 units along one axis give equal vectors and end in the zero-angle case.
    DezVector4 u(p1[0] - origin[0], p1[1] - origin[1], p1[2] - origin[2], 0.0);
    DezVector4 w(p2[0] - origin[0], p2[1] - origin[1], p2[2] - origin[2], 0.0);
    u.Normalize();
    w.Normalize();
    const DezVector4 minusW(-w[0], -w[1], -w[2], w[3]);
    if (u.Compare(w, 0.001) == 0)
    {
        out[0] = out[1] = out[2] = 0.0;
    }
    else if (u.Compare(minusW, 0.001) == 0)
    {
        out[0] = 180.0;
        out[1] = out[2] = 0.0;
    }
    else
    {
        // Reached only when the directions are neither equal nor opposite within the tolerance, so
        // they span a plane and the turn from u to w has a definite axis.
        DezQuaternion q;
        q.GetQuaternionFromPositionToPosition(u, w);
        DezVector4 angles;
        angles.SetXYZ(q);
        out[0] = angles[0];
        out[1] = angles[1];
        out[2] = angles[2];
    }
    return true;
}

} // namespace diviva
