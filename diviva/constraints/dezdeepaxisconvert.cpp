// Deep axis conversion of a scene: every object reachable from the scene is rewritten
// into the target axis system, so that each value reads as if the scene had been
// authored there. Nodes (pivots, rotation orders, limits, transform animation), node
// attributes (geometry, shapes, markers, cameras), poses, clusters, constraints and
// character links each convert through one DezConversionMatrix; when the handedness
// changes, polygon windings and every per-corner layer element are reversed as well.
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezconversionmatrix.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

using E = DezLayerElement;
using Cm = DezConversionMatrix;

// The first three components of a pivot, offset or point.
DezDouble3 FirstThree(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

DezVector4 WithW(const DezDouble3& v, double w)
{
    return DezVector4(v[0], v[1], v[2], w);
}

bool SameXyz(const DezVector4& a, const DezVector4& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// ---- Collection ---------------------------------------------------------------------------------

// Every object reachable from the scene through object connections in either
// direction, each once, in the order they were found. The scene itself is among them
// only when something connects back to it.
std::vector<DezObject*> CollectObjects(DezScene* scene)
{
    std::vector<DezObject*> found;
    std::unordered_set<DezObject*> seen;
    std::vector<DezObject*> stack{scene};
    const auto visit = [&](DezObject* object)
    {
        if (object && seen.insert(object).second)
        {
            found.push_back(object);
            stack.push_back(object);
        }
    };
    while (!stack.empty())
    {
        DezObject* object = stack.back();
        stack.pop_back();
        for (int i = 0, n = object->GetDstObjectCount(); i < n; ++i)
            visit(object->GetDstObject(i));
        for (int i = 0, n = object->GetSrcObjectCount(); i < n; ++i)
            visit(object->GetSrcObject(i));
    }
    return found;
}

// ---- Nodes --------------------------------------------------------------------------------------

using PivotGetter = const DezVector4& (DezNode::*)(DezNode::EPivotSet) const;
using PivotSetter = void (DezNode::*)(DezNode::EPivotSet, DezVector4);
using VectorGetter = DezVector4 (DezNode::*)(DezNode::EPivotSet) const;

// Converts one pivot vector and writes it only when it changed.
void UpdatePivotData(DezNode* node, DezNode::EPivotSet set, const Cm::ValueFunction& convert, PivotGetter get,
                     PivotSetter put)
{
    const DezVector4 old = (node->*get)(set);
    const DezVector4 converted = WithW(convert(FirstThree(old)), old[3]);
    if (!SameXyz(old, converted))
        (node->*put)(set, converted);
}

void UpdateGeometricData(DezNode* node, DezNode::EPivotSet set, const Cm::ValueFunction& convert, VectorGetter get,
                         PivotSetter put)
{
    const DezVector4 old = (node->*get)(set);
    const DezVector4 converted = WithW(convert(FirstThree(old)), old[3]);
    if (!SameXyz(old, converted))
        (node->*put)(set, converted);
}

DezEuler::EOrder RotationOrderOf(const DezNode* node, DezNode::EPivotSet set)
{
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    node->GetRotationOrder(set, order);
    return order;
}

void DeepConvertPivots(DezNode* node, DezNode::EPivotSet set, const Cm& cm)
{
    const Cm::ValueFunction translation = [&cm](const DezDouble3& v) { return cm.ConvertTranslation(v); };
    const Cm::ValueFunction scaling = [&cm](const DezDouble3& v) { return cm.ConvertScaling(v); };
    const Cm::ValueFunction rotation = [&cm](const DezDouble3& v) { return cm.ConvertEulerRotationXYZ(v); };
    UpdatePivotData(node, set, translation, &DezNode::GetRotationOffset, &DezNode::SetRotationOffset);
    UpdatePivotData(node, set, translation, &DezNode::GetRotationPivot, &DezNode::SetRotationPivot);
    UpdatePivotData(node, set, translation, &DezNode::GetScalingOffset, &DezNode::SetScalingOffset);
    UpdatePivotData(node, set, translation, &DezNode::GetScalingPivot, &DezNode::SetScalingPivot);
    UpdateGeometricData(node, set, translation, &DezNode::GetGeometricTranslation, &DezNode::SetGeometricTranslation);
    UpdateGeometricData(node, set, scaling, &DezNode::GetGeometricScaling, &DezNode::SetGeometricScaling);

    node->SetRotationOrder(set, cm.ConvertRotationOrder(RotationOrderOf(node, set)));

    // Cameras look down their own axis and some lights shine along theirs: their
    // post-rotation keeps that axis when the handedness changes.
    const DezVector4 post = node->GetPostRotation(set);
    DezDouble3 converted;
    const DezLight* light = node->GetLight();
    const int lightType = light ? static_cast<int>(light->LightType.Get()) : -1;
    if (node->GetCamera() || node->GetCameraStereo())
    {
        DezMatrix flip;
        flip.Set(2, 2, -1.0);
        converted = cm.CustomConvertPostRotation(FirstThree(post), flip);
    }
    else if (lightType >= 1 && lightType <= 3)
    {
        DezMatrix flip;
        flip.Set(0, 0, -1.0);
        converted = cm.CustomConvertPostRotation(FirstThree(post), flip);
    }
    else
    {
        converted = cm.ConvertEulerRotationXYZ(FirstThree(post));
    }
    const DezVector4 newPost = WithW(converted, post[3]);
    if (!SameXyz(post, newPost))
        node->SetPostRotation(set, newPost);

    UpdatePivotData(node, set, rotation, &DezNode::GetPreRotation, &DezNode::SetPreRotation);
    UpdateGeometricData(node, set, rotation, &DezNode::GetGeometricRotation, &DezNode::SetGeometricRotation);
}

// Components moved to the target axes of their source axes, signs kept; the fourth
// component stays.
DezVector4 MovedWithoutSign(const Cm& cm, const DezVector4& v)
{
    const int axes[3] = {cm.mAxisX, cm.mAxisY, cm.mAxisZ};
    DezVector4 out(v[0], v[1], v[2], v[3]);
    for (int i = 0; i < 3; ++i)
        out[axes[i]] = v[i];
    return out;
}

// Moves the bounds and their switches to the target axes found by probing f; a
// reversed axis swaps (and negates) its bounds and their switches.
void RemapLimits(DezLimits& limits, const Cm::ValueFunction& f)
{
    const DezDouble3 q = f(DezDouble3(1.0, 2.0, 3.0));
    int from[3] = {0, 1, 2};
    bool reversed[3] = {false, false, false};
    for (int j = 0; j < 3; ++j)
    {
        for (int k = 1; k <= 3; ++k)
        {
            if (std::abs(k - std::abs(q[j])) < 0.49)
            {
                from[j] = k - 1;
                reversed[j] = q[j] < 0.0;
            }
        }
    }
    const DezDouble3 min = limits.GetMin();
    const DezDouble3 max = limits.GetMax();
    bool minActive[3], maxActive[3];
    limits.GetMinActive(minActive[0], minActive[1], minActive[2]);
    limits.GetMaxActive(maxActive[0], maxActive[1], maxActive[2]);
    DezDouble3 newMin, newMax;
    bool newMinActive[3], newMaxActive[3];
    for (int j = 0; j < 3; ++j)
    {
        const int k = from[j];
        if (reversed[j])
        {
            newMin[j] = -max[k];
            newMax[j] = -min[k];
            newMinActive[j] = maxActive[k];
            newMaxActive[j] = minActive[k];
        }
        else
        {
            newMin[j] = min[k];
            newMax[j] = max[k];
            newMinActive[j] = minActive[k];
            newMaxActive[j] = maxActive[k];
        }
    }
    limits.SetMin(newMin);
    limits.SetMinActive(newMinActive[0], newMinActive[1], newMinActive[2]);
    limits.SetMax(newMax);
    limits.SetMaxActive(newMaxActive[0], newMaxActive[1], newMaxActive[2]);
}

void ConvertNode(DezNode* node, const Cm& cm)
{
    const DezNode::EPivotSet source = DezNode::eSourcePivot;
    if (!node->GetRotationActive())
    {
        // The stored rotations had no effect; after the conversion they would.
        node->SetPreRotation(source, DezVector4(0, 0, 0, 0));
        node->SetPostRotation(source, DezVector4(0, 0, 0, 0));
        node->SetRotationOrder(source, DezEuler::eOrderXYZ);
        node->SetRotationActive(true);
    }
    const DezEuler::EOrder oldOrder = RotationOrderOf(node, source);
    DeepConvertPivots(node, DezNode::eSourcePivot, cm);
    DeepConvertPivots(node, DezNode::eDestinationPivot, cm);
    const DezEuler::EOrder newOrder = RotationOrderOf(node, source);

    cm.ConvertTranslationProperty(node->LclTranslation);
    cm.ConvertRotationProperty(node->LclRotation, oldOrder, newOrder);
    cm.ConvertScaleProperty(node->LclScaling);

    node->SetRotationStiffness(MovedWithoutSign(cm, node->GetRotationStiffness()));
    node->SetMinDampRange(MovedWithoutSign(cm, node->GetMinDampRange()));
    node->SetMinDampStrength(MovedWithoutSign(cm, node->GetMinDampStrength()));
    node->SetMaxDampRange(MovedWithoutSign(cm, node->GetMaxDampRange()));
    node->SetMaxDampStrength(MovedWithoutSign(cm, node->GetMaxDampStrength()));
    node->SetPreferedAngle(MovedWithoutSign(cm, node->GetPreferedAngle()));

    RemapLimits(node->GetTranslationLimits(), [&cm](const DezDouble3& v) { return cm.ConvertVector(v); });
    RemapLimits(node->GetRotationLimits(), [&cm, oldOrder, newOrder](const DezDouble3& v)
                { return cm.ConvertEulerRotation(v, oldOrder, newOrder); });
    RemapLimits(node->GetScalingLimits(), [&cm](const DezDouble3& v) { return cm.ConvertScaling(v); });

    node->UpdatePropertiesFromPivotsAndLimits();
    node->SetRotationActive(true);
}

// ---- Geometry -----------------------------------------------------------------------------------

// Converts every entry of the direct array of each element once (a layer may share an
// element with another).
template <class Element>
void ConvertDirectVectors(DezGeometryBase* geometry, E::EType type, Element* (DezLayer::*slot)() const, const Cm& cm)
{
    std::unordered_set<const Element*> done;
    for (int n = 0, layers = geometry->GetLayerCount(type); n < layers; ++n)
    {
        const DezLayer* layer = geometry->GetLayer(n, type);
        Element* element = layer ? (layer->*slot)() : nullptr;
        if (!element || !done.insert(element).second)
            continue;
        auto& array = element->GetDirectArray();
        const int count = array.GetCount();
        DezVector4* items = count > 0 ? array.GetLocked(static_cast<DezVector4*>(nullptr)) : nullptr;
        if (!items)
            continue;
        for (int i = 0; i < count; ++i)
            items[i] = WithW(cm.ConvertVector(FirstThree(items[i])), 1.0);
        array.Release(reinterpret_cast<void**>(&items), std::remove_reference_t<decltype(array)>::kType);
    }
}

void DeepConvertGeometryBase(DezGeometryBase* geometry, const Cm& cm, bool skipControlPoints)
{
    if (!skipControlPoints)
    {
        DezVector4* points = geometry->GetControlPoints();
        for (int i = 0, count = points ? geometry->GetControlPointsCount() : 0; i < count; ++i)
            points[i] = WithW(cm.ConvertVector(FirstThree(points[i])), 1.0);
    }
    DezDouble3 min = cm.ConvertVector(geometry->BBoxMin.Get());
    DezDouble3 max = cm.ConvertVector(geometry->BBoxMax.Get());
    for (int axis = 0; axis < 3; ++axis)
    {
        if (min[axis] > max[axis])
            std::swap(min[axis], max[axis]);
    }
    geometry->BBoxMin.Set(min);
    geometry->BBoxMax.Set(max);
    ConvertDirectVectors(geometry, E::eNormal, &DezLayer::GetNormals, cm);
    ConvertDirectVectors(geometry, E::eTangent, &DezLayer::GetTangents, cm);
    ConvertDirectVectors(geometry, E::eBiNormal, &DezLayer::GetBinormals, cm);
}

void DeepConvertGeometry(DezGeometry* geometry, const Cm& cm, bool skipControlPoints)
{
    DeepConvertGeometryBase(geometry, cm, skipControlPoints);
    DezAMatrix pivot;
    geometry->GetPivot(pivot);
    DezAMatrix converted(cm.ConvertTransform(DezMatrix(pivot)));
    // A geometry without a pivot keeps none when the identity converts to itself.
    if (converted.Compare(pivot) != 0)
        geometry->SetPivot(converted);
}

// Reverses, in every polygon the array covers, all of the polygon's entries but the
// first: (i0, i1, ..., in-1) becomes (i0, in-1, ..., i1). A polygon running past the
// end of the array (a short array of a file) is left alone.
void ReverseCornerArray(DezLayerElementArray& array, const DezMesh& mesh)
{
    const int count = array.GetCount();
    if (count <= 0)
        return;
    const EDezType type = array.GetDataType();
    const size_t size = static_cast<size_t>(DezTypeSizeOf(type));
    char* items = static_cast<char*>(array.GetLocked(DezLayerElementArray::eReadWriteLock, type));
    if (!items)
        return;
    std::vector<char> swap(size);
    for (int p = 0, polygons = mesh.GetPolygonCount(); p < polygons; ++p)
    {
        const int corners = mesh.GetPolygonSize(p);
        const int start = mesh.GetPolygonVertexIndex(p);
        if (corners < 3 || start < 0 || static_cast<long long>(start) + corners > count)
            continue;
        for (int a = start + 1, b = start + corners - 1; a < b; ++a, --b)
        {
            char* x = items + static_cast<size_t>(a) * size;
            char* y = items + static_cast<size_t>(b) * size;
            std::memcpy(swap.data(), x, size);
            std::memcpy(x, y, size);
            std::memcpy(y, swap.data(), size);
        }
    }
    array.Release(reinterpret_cast<void**>(&items), type);
}

// The array a by-polygon-vertex element keeps its per-corner entries in: the index
// array for the index modes, the direct array (every column of user data) for direct.
template <class T> void ReverseTyped(DezLayerElementTemplate<T>* element, const DezMesh& mesh)
{
    if (element->GetReferenceMode() == E::eDirect)
        ReverseCornerArray(element->GetDirectArray(), mesh);
    else
        ReverseCornerArray(element->GetIndexArray(), mesh);
}

void ReverseElement(DezLayerElement* element, E::EType type, const DezMesh& mesh)
{
    switch (type)
    {
    case E::eNormal:
    case E::eBiNormal:
    case E::eTangent:
        ReverseTyped(static_cast<DezLayerElementTemplate<DezVector4>*>(element), mesh);
        return;
    case E::eUV:
        ReverseTyped(static_cast<DezLayerElementTemplate<DezVector2>*>(element), mesh);
        return;
    case E::eVertexColor:
        ReverseTyped(static_cast<DezLayerElementTemplate<DezColor>*>(element), mesh);
        return;
    case E::ePolygonGroup:
    case E::eSmoothing:
        ReverseTyped(static_cast<DezLayerElementTemplate<int>*>(element), mesh);
        return;
    case E::eVertexCrease:
    case E::eEdgeCrease:
        ReverseTyped(static_cast<DezLayerElementTemplate<double>*>(element), mesh);
        return;
    case E::eHole:
    case E::eVisibility:
        ReverseTyped(static_cast<DezLayerElementTemplate<bool>*>(element), mesh);
        return;
    case E::eUserData:
    {
        auto* data = static_cast<DezLayerElementUserData*>(element);
        if (data->GetReferenceMode() != E::eDirect)
        {
            ReverseCornerArray(static_cast<DezLayerElementTemplate<void*>*>(element)->GetIndexArray(), mesh);
            return;
        }
        for (int c = 0, n = data->GetDirectArrayCount(); c < n; ++c)
        {
            if (auto* column = static_cast<DezLayerElementArray*>(data->GetDirectArrayVoid(c)))
                ReverseCornerArray(*column, mesh);
        }
        return;
    }
    default:
        return;
    }
}

// Reverses the winding of every polygon of three corners or more (the first corner
// stays) and, alike, the entries of every by-polygon-vertex element of types 1 to 13
// but materials, each element once.
void ReverseWinding(DezMesh* mesh)
{
    int* corners = mesh->GetPolygonVertices();
    const int cornerCount = mesh->GetPolygonVertexCount();
    for (int p = 0, polygons = mesh->GetPolygonCount(); p < polygons; ++p)
    {
        const int size = mesh->GetPolygonSize(p);
        const int start = mesh->GetPolygonVertexIndex(p);
        if (size < 3 || start < 0 || static_cast<long long>(start) + size > cornerCount)
            continue;
        std::reverse(corners + start + 1, corners + start + size);
    }
    std::unordered_set<const DezLayerElement*> done;
    for (int l = 0, layers = mesh->GetLayerCount(); l < layers; ++l)
    {
        const DezLayer* layer = mesh->GetLayer(l);
        for (int t = E::eNormal; layer && t <= E::eVisibility; ++t)
        {
            const auto type = static_cast<E::EType>(t);
            if (type == E::eMaterial)
                continue;
            DezLayerElement* element = layer->GetLayerElementOfType(type, true);
            if (element && element->GetMappingMode() == E::eByPolygonVertex && done.insert(element).second)
                ReverseElement(element, type, *mesh);
        }
    }
}

void DeepConvertShape(DezShape* shape, const Cm& cm)
{
    DeepConvertGeometryBase(shape, cm, false);
    DezGeometry* base = shape->GetBaseGeometry();
    if (!cm.mFlipHandedness || !base || !base->Is<DezMesh>())
        return;
    const DezMesh& mesh = *static_cast<DezMesh*>(base);
    std::unordered_set<const DezLayerElement*> done;
    for (int n = 0, layers = shape->GetLayerCount(E::eNormal); n < layers; ++n)
    {
        const DezLayer* layer = shape->GetLayer(n, E::eNormal);
        DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        if (normals && normals->GetMappingMode() == E::eByPolygonVertex && done.insert(normals).second)
            ReverseElement(normals, E::eNormal, mesh);
    }
}

void ConvertNodeAttribute(DezNodeAttribute* attribute, const Cm& cm)
{
    using A = DezNodeAttribute;
    switch (attribute->GetAttributeType())
    {
    case A::eUnknown:
    case A::eNurbs:
    case A::ePatch:
    case A::eNurbsSurface:
    case A::eLine:
        if (attribute->Is<DezGeometry>())
            DeepConvertGeometry(static_cast<DezGeometry*>(attribute), cm, false);
        return;
    case A::eMesh:
        DeepConvertGeometry(static_cast<DezGeometry*>(attribute), cm, false);
        if (cm.mFlipHandedness)
            ReverseWinding(static_cast<DezMesh*>(attribute));
        return;
    case A::eMarker:
    case A::eOpticalMarker:
    {
        DezProperty pivot = attribute->FindProperty("IKPivot");
        cm.ConvertVectorProperty(pivot);
        return;
    }
    case A::eCamera:
    case A::eCameraStereo:
    {
        DezProperty position = attribute->FindProperty("Position");
        cm.ConvertVectorProperty(position);
        return;
    }
    case A::eNurbsCurve:
        if (static_cast<DezNurbsCurve*>(attribute)->GetDimension() == 3)
            DeepConvertGeometry(static_cast<DezGeometry*>(attribute), cm, false);
        return;
    case A::eTrimNurbsSurface:
        DeepConvertGeometry(static_cast<DezGeometry*>(attribute), cm, true);
        return;
    case A::eShape:
        DeepConvertShape(static_cast<DezShape*>(attribute), cm);
        return;
    default:
        return;
    }
}

// ---- Poses, clusters, constraints, characters ----------------------------------------------------

void ConvertPose(DezPose* pose, const Cm& cm)
{
    for (int i = 0, count = pose->GetCount(); i < count; ++i)
        pose->SetMatrix(i, cm.ConvertTransform(pose->GetMatrix(i)));
}

void ConvertCluster(DezCluster* cluster, const Cm& cm)
{
    const auto converted = [&cm](const DezAMatrix& m) { return DezAMatrix(cm.ConvertTransform(DezMatrix(m))); };
    DezAMatrix m;
    cluster->SetTransformMatrix(converted(cluster->GetTransformMatrix(m)));
    cluster->SetTransformLinkMatrix(converted(cluster->GetTransformLinkMatrix(m)));
    cluster->SetTransformAssociateModelMatrix(converted(cluster->GetTransformAssociateModelMatrix(m)));
    // An unset parent matrix stays unset.
    if (cluster->IsTransformParentSet())
        cluster->SetTransformParentMatrix(converted(cluster->GetTransformParentMatrix(m)));
}

void ConvertAffectFlags(DezObject* object, const char* x, const char* y, const char* z, const Cm& cm)
{
    DezProperty px = object->FindProperty(x);
    DezProperty py = object->FindProperty(y);
    DezProperty pz = object->FindProperty(z);
    if (px.IsValid() && py.IsValid() && pz.IsValid())
        cm.ConvertXYZProperties(px, py, pz);
}

void ConvertNamed(DezObject* object, const char* name, void (Cm::*convert)(DezProperty&) const, const Cm& cm)
{
    DezProperty property = object->FindProperty(name);
    (cm.*convert)(property);
}

void ConvertCharacterLinks(DezCharacter* character, const Cm& cm)
{
    for (int id = 0; id <= 240; ++id)
    {
        const auto nodeId = static_cast<DezCharacter::ENodeId>(id);
        DezCharacterLink link;
        if (!character->GetCharacterLink(nodeId, &link))
            continue;
        link.mOffsetT = WithW(cm.ConvertTranslation(FirstThree(link.mOffsetT)), link.mOffsetT[3]);
        link.mOffsetR = WithW(cm.ConvertEulerRotationXYZ(FirstThree(link.mOffsetR)), link.mOffsetR[3]);
        link.mOffsetS = WithW(cm.ConvertScaling(FirstThree(link.mOffsetS)), link.mOffsetS[3]);
        link.mParentROffset = WithW(cm.ConvertEulerRotationXYZ(FirstThree(link.mParentROffset)), link.mParentROffset[3]);
        // An order out of range (from a file) reads as XYZ.
        const auto oldOrder = static_cast<DezEuler::EOrder>(DezEuler::TableOrder(link.mRotOrder));
        const DezEuler::EOrder newOrder = cm.ConvertRotationOrder(static_cast<DezEuler::EOrder>(link.mRotOrder));
        link.mRotOrder = newOrder;
        link.mPreRotation =
            WithW(cm.ConvertEulerRotation(FirstThree(link.mPreRotation), oldOrder, newOrder), link.mPreRotation[3]);
        link.mPostRotation =
            WithW(cm.ConvertEulerRotation(FirstThree(link.mPostRotation), oldOrder, newOrder), link.mPostRotation[3]);
        RemapLimits(link.mRLimits, [&cm, oldOrder, newOrder](const DezDouble3& v)
                    { return cm.ConvertEulerRotation(v, oldOrder, newOrder); });
        character->SetCharacterLink(nodeId, link, true);
    }
}

void ConvertConstraint(DezConstraint* constraint, const Cm& cm)
{
    switch (constraint->GetConstraintType())
    {
    case DezConstraint::ePosition:
        ConvertNamed(constraint, "Translation", &Cm::ConvertTranslationProperty, cm);
        ConvertAffectFlags(constraint, "AffectX", "AffectY", "AffectZ", cm);
        return;
    case DezConstraint::eRotation:
        ConvertNamed(constraint, "Rotation", &Cm::ConvertRotationProperty, cm);
        ConvertAffectFlags(constraint, "AffectX", "AffectY", "AffectZ", cm);
        return;
    case DezConstraint::eScale:
        ConvertNamed(constraint, "Scaling", &Cm::ConvertScaleProperty, cm);
        ConvertAffectFlags(constraint, "AffectX", "AffectY", "AffectZ", cm);
        return;
    case DezConstraint::eParent:
    {
        auto* parent = static_cast<DezConstraintParent*>(constraint);
        for (int i = 0, count = parent->GetConstraintSourceCount(); i < count; ++i)
        {
            const DezObject* source = parent->GetConstraintSource(i);
            if (!source)
                continue;
            DezProperty translation = parent->GetTranslationOffsetProperty(source);
            cm.ConvertTranslationProperty(translation);
            DezProperty rotation = parent->GetRotationOffsetProperty(source);
            cm.ConvertRotationProperty(rotation);
        }
        ConvertAffectFlags(constraint, "AffectTranslationX", "AffectTranslationY", "AffectTranslationZ", cm);
        ConvertAffectFlags(constraint, "AffectRotationX", "AffectRotationY", "AffectRotationZ", cm);
        ConvertAffectFlags(constraint, "AffectScalingX", "AffectScalingY", "AffectScalingZ", cm);
        return;
    }
    case DezConstraint::eSingleChainIK:
        ConvertNamed(constraint, "PoleVector", &Cm::ConvertVectorProperty, cm);
        return;
    case DezConstraint::eAim:
        ConvertNamed(constraint, "RotationOffset", &Cm::ConvertRotationProperty, cm);
        ConvertNamed(constraint, "WorldUpVector", &Cm::ConvertVectorProperty, cm);
        ConvertNamed(constraint, "UpVector", &Cm::ConvertVectorProperty, cm);
        ConvertNamed(constraint, "AimVector", &Cm::ConvertVectorProperty, cm);
        ConvertAffectFlags(constraint, "AffectX", "AffectY", "AffectZ", cm);
        return;
    case DezConstraint::eCharacter:
        ConvertNamed(constraint, "HipsTOffset", &Cm::ConvertTranslationProperty, cm);
        ConvertNamed(constraint, "ChestTOffset", &Cm::ConvertTranslationProperty, cm);
        ConvertCharacterLinks(static_cast<DezCharacter*>(constraint), cm);
        return;
    default:
        return;
    }
}

} // namespace

void DezAxisSystem::DeepConvertScene(DezScene* scene) const
{
    if (!scene)
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    const DezAxisSystem source = settings->GetAxisSystem();
    if (source == *this)
        return;
    const DezConversionMatrix cm(source, *this);
    settings->SetAxisSystem(*this);
    for (DezObject* object : CollectObjects(scene))
    {
        if (object->Is<DezNode>())
            ConvertNode(static_cast<DezNode*>(object), cm);
        else if (object->Is<DezNodeAttribute>())
            ConvertNodeAttribute(static_cast<DezNodeAttribute*>(object), cm);
        else if (object->Is<DezPose>())
            ConvertPose(static_cast<DezPose*>(object), cm);
        else if (object->Is<DezConstraint>())
            ConvertConstraint(static_cast<DezConstraint*>(object), cm);
        else if (object->Is<DezCluster>())
            ConvertCluster(static_cast<DezCluster*>(object), cm);
    }
}

} // namespace diviva
