// Whole-scene conversions and queries: scale-compensating inheritance made plain,
// NURBS surface and curve conversions, normal regeneration, the visibility of
// instanced attributes and the bounding box of the shown nodes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvefilterhooks.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

constexpr double kTolerance = 1e-6;
constexpr double kZeroScaleFactor = 1e6;

// Calls f(node) for every node member, in member order.
template <class F> void ForEachNode(DezScene& scene, F&& f)
{
    // The count is read once, so f must not add or remove scene members; a conversion that might
    // do so collects its nodes first and works on the list.
    for (int i = 0, n = scene.GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* member = scene.GetSrcObject(i);
        if (member && member->Is<DezNode>())
            f(*static_cast<DezNode*>(member));
    }
}

DezNodeAttribute::EType DefaultAttributeType(DezNode& node)
{
    // A node without a default attribute reports eUnknown, so it matches none of the type tests
    // below and needs no null check there.
    const DezNodeAttribute* attribute = node.GetNodeAttribute();
    return attribute ? attribute->GetAttributeType() : DezNodeAttribute::eUnknown;
}

DezTransform::EInheritType InheritTypeOf(const DezNode& node)
{
    // The type has a value before the call, so the result is defined even if the call leaves it
    // unwritten.
    DezTransform::EInheritType type = DezTransform::eInheritRrSs;
    node.GetTransformationInheritType(type);
    return type;
}

// The factor that stands for dividing by q: a q within the tolerance of 0 gives
// +-1e6 rather than an infinite or undefined quotient.
double DivisionFactor(double q)
{
    // The cap meets the true reciprocal at the limit, since 1 / 1e-6 is 1e6. The sign of a tiny q
    // is kept: -5e-7 gives -1e6, while 0 gives +1e6.
    if (std::fabs(q) <= kTolerance)
        return q < 0.0 ? -kZeroScaleFactor : kZeroScaleFactor;
    return 1.0 / q;
}

DezVector4 ScalingOf(const DezNode& node)
{
    const DezDouble3 s = node.LclScaling.Get();
    return DezVector4(s[0], s[1], s[2], 0.0);
}

} // namespace

// ---- Scale compensation

void DezScene::UpdateScaleCompensate(DezNode* node, DezIOSettings& settings)
{
    if (!node)
        return;
    // Children before their parent, without recursion: the tree may be deep.
    struct Frame
    {
        DezNode* mNode;
        int mNext;
    };
    std::vector<Frame> stack{{node, 0}};
    std::unordered_set<const DezNode*> visited{node};
    std::vector<DezNode*> order;
    while (!stack.empty())
    {
        Frame& top = stack.back();
        // The child index advances before the push, because push_back may move the frames and
        // leave top dangling. The continue keeps top from being used after that.
        if (DezNode* child = top.mNode->GetChild(top.mNext++))
        {
            // A node reached twice is queued once; a second pass would divide its scaling again.
            if (visited.insert(child).second)
                stack.push_back({child, 0});
            continue;
        }
        order.push_back(top.mNode);
        stack.pop_back();
    }
    // Each node reads its parent's scaling and inheritance type, so the parent must still be
    // unconverted. Take scales 2, 4 and 8 down a chain of eInheritRrs nodes whose top hangs under
    // the root: the lowest becomes 8 / 4 = 2, then the middle 4 / 2 = 2. Parent first, the lowest
    // would get 8 / 2 = 4.
    for (DezNode* each : order)
        UpdateScaleCompensateOfNode(*each, settings);
}

// Divides the node's local scaling, constant and animated, by its parent's on each axis, so that
// the parent's scale cancels out once the inheritance type is switched at the end. The parent is
// only read. Nodes of another inheritance type, without a parent or directly under the root keep
// their values.
void DezScene::UpdateScaleCompensateOfNode(DezNode& node, DezIOSettings& settings)
{
    DezNode* parent = node.GetParent();
    if (InheritTypeOf(node) != DezTransform::eInheritRrs || !parent || parent == GetRootNode())
        return;
    const ConversionServices& services = sConversionServices;
    // Without a hook the unit factor is 1. A factor near 0 is also taken as 1, because the
    // parent's scaling may be divided by it.
    double u = services.mImportUnitsScale ? services.mImportUnitsScale(settings) : 1.0;
    if (std::fabs(u) <= kTolerance)
        u = 1.0;

    const DezVector4 c = ScalingOf(node);
    DezVector4 p = ScalingOf(*parent);
    bool unitApplied = false;
    // The unit factor enters only through a parent that is not eInheritRrs itself and does not
    // hang directly under the root. With c = 3, p = 2 and u = 0.01, p becomes 200 and the new
    // scaling 3 / 200 = 0.015, which equals c * u / p.
    if (InheritTypeOf(*parent) != DezTransform::eInheritRrs && parent->GetParent() != GetRootNode())
    {
        p = p / u;
        unitApplied = true;
    }
    DezVector4 n;
    for (int axis = 0; axis < 3; ++axis)
        n[axis] = c[axis] * DivisionFactor(p[axis]);
    node.LclScaling.Set(DezDouble3(n[0], n[1], n[2]));

    static const char* const kAxes[3] = {"X", "Y", "Z"};
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    for (int s = 0, stackCount = GetSrcObjectCount(stacks); s < stackCount; ++s)
    {
        DezObject* stack = GetSrcObject(stacks, s);
        // Only the first layer of each stack is converted.
        auto* layer = stack ? static_cast<DezAnimLayer*>(stack->GetSrcObject(layers, 0)) : nullptr;
        if (!layer)
            return;
        DezAnimCurve* child[3];
        DezAnimCurve* parentCurve[3];
        bool any = false;
        for (int axis = 0; axis < 3; ++axis)
        {
            child[axis] = node.LclScaling.GetCurve(layer, kAxes[axis], false);
            parentCurve[axis] = parent->LclScaling.GetCurve(layer, kAxes[axis], false);
            any = any || child[axis] || parentCurve[axis];
        }
        // With no curve on either side the scaling is constant in this stack, so an existing curve
        // node just receives the new constant and stays in step with the property.
        if (!any)
        {
            if (DezAnimCurveNode* curveNode = node.LclScaling.GetCurveNode(layer, false))
                for (unsigned axis = 0; axis < 3; ++axis)
                    curveNode->SetChannelValue<double>(axis, n[int(axis)]);
            continue;
        }
        // State per axis: 2 when the parent has keys, whether or not the child has; 1 when only
        // the child has keys; 0 when neither has. A curve without keys counts as constant.
        int state[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            if (parentCurve[axis] && parentCurve[axis]->KeyGetCount() > 0)
                state[axis] = 2;
            else
                state[axis] = child[axis] && child[axis]->KeyGetCount() > 0 ? 1 : 0;
        }
        DezAnimCurveNode* curveNode = node.LclScaling.GetCurveNode(layer, true);
        if (!curveNode)
            return;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Where the parent is animated no single quotient fits all times, so the channel keeps
            // the undivided scale and the division is left to the curve compensation below.
            curveNode->SetChannelValue<double>(unsigned(axis), state[axis] == 2 ? c[axis] : n[axis]);
            // An axis animated only on the parent needs a child curve too, to hold the changing
            // compensation.
            if (!child[axis])
                child[axis] = curveNode->CreateCurve(curveNode->GetName(), unsigned(axis));
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            // A constant parent needs one factor for the whole child curve: with p = 4, a key of 8
            // becomes 2. A parent scale within 1e-6 of 1 would change nothing and is skipped.
            if (state[axis] == 1 && child[axis] && std::fabs(p[axis] - 1.0) > kTolerance)
                DezAnimCurveScale(*child[axis], DivisionFactor(p[axis]));
        }
        // The compensation also reduces the child curve's constant keys.
        for (int axis = 0; axis < 3; ++axis)
        {
            if (state[axis] != 2 || !child[axis] || !DezAnimCurveCompensateScale(*child[axis], *parentCurve[axis], settings))
                continue;
            // The parent curve holds values without the unit factor that was divided into p, so u
            // is applied here separately, and only after a successful compensation.
            if (unitApplied && std::fabs(u - 1.0) > kTolerance)
                DezAnimCurveScale(*child[axis], u);
        }
    }
    // The division now sits in the scaling itself. The new type also makes a second call return at
    // the first test instead of dividing again.
    node.SetTransformationInheritType(DezTransform::eInheritRSrs);
}

// ---- Attribute conversions

void DezScene::ConvertNurbsSurfaceToNurbs()
{
    std::vector<DezNode*> nodes;
    ForEachNode(*this, [&](DezNode& node) {
        if (DefaultAttributeType(node) == DezNodeAttribute::eNurbsSurface)
            nodes.push_back(&node);
    });
    // The hook gets all surfaces in one call. Without a hook, a manager or a matching node the
    // scene stays as it is.
    if (!nodes.empty() && sConversionServices.mConvertNurbsSurfacesInPlace && GetDezManager())
        sConversionServices.mConvertNurbsSurfacesInPlace(*GetDezManager(), nodes.data(), int(nodes.size()));
}

void DezScene::ConvertMeshNormals()
{
    ForEachNode(*this, [](DezNode& node) {
        if (DefaultAttributeType(node) != DezNodeAttribute::eMesh)
            return;
        DezMesh* mesh = node.GetMesh();
        DezLayer* layer = mesh ? mesh->GetLayer(0) : nullptr;
        const DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        // Only first-layer normals stored per polygon vertex are regenerated; a mesh with another
        // mapping, or with no normals there, is left alone.
        if (normals && normals->GetMappingMode() == DezLayerElement::eByPolygonVertex)
            mesh->GenerateNormals(true, true, false);
    });
}

void DezScene::ConvertNurbsCurvesToNulls()
{
    std::vector<DezNode*> nodes;
    ForEachNode(*this, [&](DezNode& node) {
        if (DefaultAttributeType(node) == DezNodeAttribute::eNurbsCurve)
            nodes.push_back(&node);
    });
    // The nodes stay in the scene and lose only their default attribute.
    for (DezNode* node : nodes)
        node->SetNodeAttribute(nullptr);
}

void DezScene::SyncShowPropertyForInstance()
{
    for (int i = 0, n = GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* member = GetSrcObject(i);
        if (!member || !member->Is<DezNodeAttribute>())
            continue;
        const auto* attribute = static_cast<const DezNodeAttribute*>(member);
        const int users = attribute->GetNodeCount();
        if (users < 2)
            continue;
        // An attribute shared by several nodes counts as shown only if all of them are shown. One
        // hidden node among three hides all three, so every flag is read before the first is
        // written.
        bool shown = true;
        for (int k = 0; k < users && shown; ++k)
            shown = attribute->GetNode(k)->Show.Get();
        for (int k = 0; k < users; ++k)
            attribute->GetNode(k)->Show.Set(shown);
    }
}

// ---- Bounding box

bool DezScene::ComputeBoundingBoxMinMaxCenter(DezVector4& min, DezVector4& max, DezVector4& center, bool selected,
                                              const DezTime& time)
{
    std::vector<DezNode*> nodes;
    ForEachNode(*this, [&](DezNode& node) {
        if (node.Show.Get() && (!selected || node.GetSelected()))
            nodes.push_back(&node);
    });
    // The outputs are untouched on this return.
    if (nodes.empty())
        return false;
    center = DezZeroVector4;
    // The limits start inverted, so the first box found replaces them on every axis.
    min = DezVector4(DBL_MAX, DBL_MAX, DBL_MAX, 0.0);
    max = DezVector4(-DBL_MAX, -DBL_MAX, -DBL_MAX, 0.0);
    bool found = false;
    DezVector4 nodeMin, nodeMax, nodeCenter;
    for (DezNode* node : nodes)
    {
        if (!node->EvaluateGlobalBoundingBoxMinMaxCenter(nodeMin, nodeMax, nodeCenter, time))
            continue;
        found = true;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Both corners go into both limits, so swapped corners still count correctly: -1 and 3
            // give the same range in either order.
            min[axis] = std::min({min[axis], nodeMin[axis], nodeMax[axis]});
            max[axis] = std::max({max[axis], nodeMin[axis], nodeMax[axis]});
        }
    }
    // No node had a box, so min and max still hold the inverted limits; callers must test the
    // result before using them.
    if (!found)
        return false;
    // This is the middle of the joint box, not the mean of the node centers: ranges 0 to 2 and 4
    // to 10 give 5, not 4.
    center = (min + max) / 2.0;
    return true;
}

} // namespace diviva
