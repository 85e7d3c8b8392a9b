// DezWriterCollada: a mesh node's geometry. Each mesh node gets a "geometry" named
// after the node, holding the positions, the normal, UV and colour sources of every
// layer, "vertices" and one primitive element for all polygons, and the node an
// "instance_geometry" of it.
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/fileio/collada/dezrenamingstrategycollada.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"


#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

using E = DezLayerElement;

// The id is base, suffix and layer number run together: base "Cube", suffix "-UV" and layer 1 give
// "Cube-UV1". ExportMesh names the sources with it and both "vertices" and the primitive refer to
// them by it, so the suffixes have to be the same at every call.
DezString LayerId(const DezString& base, const char* suffix, int layer)
{
    std::string text = std::to_string(layer);
    return base + suffix + text.c_str();
}

// A polygon-vertex element written as a primitive input: the element, its source id,
// its "set" and how a corner finds its value.
struct CornerInput
{
    // Borrowed from the mesh, as is mIndices, so the mesh's layer elements must stay in place
    // while the inputs are in use.
    const E* mElement = nullptr;
    const char* mSemantic = "";
    DezString mSource;
    // The layer number for UVs and vertex colors; normals are added with -1.
    int mSet = -1;
    const char* mKind = ""; ///< for the warning of an unsupported mapping
    // The size of the direct array. It bounds what ValueIndex returns and gives the widest number
    // this input can write, from which ExportPolygons sizes its text.
    int mDirectCount = 0;
    const DezLayerElementArrayTemplate<int>* mIndices = nullptr;
    int mIndexCount = 0;
    /// The index array's items under a read lock (see IndexLocks); null without one.
    const int* mIndexData = nullptr;

    // The value of corner v (of polygon p, control point c) in the direct array.
    int64_t ValueIndex(int64_t polygon, int64_t v, int64_t c, DezWriterCollada& writer) const
    {
        // The mapping mode first picks a slot, which is then either the position in the direct
        // array itself or a position in the index array.
        int64_t k = 0;
        switch (mElement->GetMappingMode())
        {
        case E::eByPolygonVertex:
            // v counts corners through the whole mesh, not within the polygon.
            k = v;
            break;
        case E::eByPolygon:
            k = polygon;
            break;
        case E::eAllSame:
            k = 0;
            break;
        default:
            writer.AddNotificationWarning(DezString("layer element type not supported for ") + mKind + ": " +
                                          DezString(std::to_string(static_cast<int>(mElement->GetMappingMode())).c_str()));
            // Any other mapping is read as if it had one value per control point.
            k = c;
            break;
        }
        // For a mode other than eDirect the slot goes through the index array: with v = 5 and 2
        // stored at index 5, the corner uses direct value 2. A slot outside the index array
        // becomes 0.
        if (mElement->GetReferenceMode() != E::eDirect)
            k = k >= 0 && k < mIndexCount ? (mIndexData ? mIndexData[k] : mIndices->GetAt(static_cast<int>(k))) : 0;
        // The result stays below mDirectCount, or is 0, so it never needs more digits than
        // ExportPolygons reserved for this input.
        return k >= 0 && k < mDirectCount ? k : 0;
    }
};

// Read locks on the inputs' index arrays while the corners are written: one lock
// for the whole text instead of one taken and given back per corner (a third of the
// index list's time on big meshes). An array that cannot be locked is read item by
// item as before.
class IndexLocks
{
public:
    explicit IndexLocks(std::vector<CornerInput>& inputs) : mInputs(inputs)
    {
        // Only elements that look values up through a non-empty index array need a lock. Where
        // GetLocked gives null, mIndexData stays null and ValueIndex uses GetAt instead. The typed
        // null pointer only selects the item type.
        for (CornerInput& input : mInputs)
            if (input.mElement->GetReferenceMode() != E::eDirect && input.mIndexCount > 0)
                input.mIndexData = Array(input)->GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock);
    }
    ~IndexLocks()
    {
        for (CornerInput& input : mInputs)
            if (input.mIndexData)
            {
                // Release takes the address of a non-const pointer, hence the local copy.
                void* data = const_cast<int*>(input.mIndexData);
                Array(input)->Release(&data, DezLayerElementTypeOf<int>::value);
                input.mIndexData = nullptr;
            }
    }
    // A copy would release the same locks a second time.
    IndexLocks(const IndexLocks&) = delete;
    IndexLocks& operator=(const IndexLocks&) = delete;

private:
    // A read lock leaves the items as they are.
    static DezLayerElementArrayTemplate<int>* Array(const CornerInput& input)
    {
        return const_cast<DezLayerElementArrayTemplate<int>*>(input.mIndices);
    }

    // A reference, because the lock pointers are stored in the caller's inputs. The vector must
    // outlive this object and must not grow or shrink meanwhile.
    std::vector<CornerInput>& mInputs;
};

// The element's direct array, in array order.
template <class T> DezArray<T> DirectValues(const DezLayerElementTemplate<T>* element)
{
    // The index array is not applied here: the source keeps the order of the direct array, so a
    // number from ValueIndex is also a position in the source.
    const auto& direct = element->GetDirectArray();
    DezArray<T> values;
    values.Resize(direct.GetCount());
    for (int k = 0; k < direct.GetCount(); ++k)
        values[k] = direct.GetAt(k);
    return values;
}

} // namespace

bool DezWriterCollada::ExportMeshInstance(xmlNode* element, const DezNode* node, DezGeometry* geometry)
{
    // Having no mesh to write is not a failure; false is returned only when ExportMesh fails.
    if (!geometry || !geometry->Is<DezMesh>())
        return true;
    const DezString base = node->GetNameWithoutNameSpacePrefix();
    // The mesh element is built before anything is added to the geometry library, so a failure
    // leaves no half-written geometry there.
    xmlNode* meshElement = ExportMesh(*static_cast<DezMesh*>(geometry), base, node);
    if (!meshElement)
        return false;
    xmlNode* geometryElement = NewElement("geometry");
    DAE_AddAttribute(geometryElement, "id", base + "-lib");
    DAE_AddAttribute(geometryElement, "name", base + "Mesh");
    xmlAddChild(geometryElement, meshElement);
    xmlAddChild(GetLibraryRoot(eGeometries), geometryElement);
    // ExportMeshControllers returns the id to instance. If that is still the geometry's own "-lib"
    // id, no controller stands in between and the geometry is instanced directly; any other id is
    // instanced as a controller.
    const DezString instanced = ExportMeshControllers(*static_cast<DezMesh*>(geometry), base);
    const bool controlled = !(instanced == base + "-lib");
    xmlNode* instance = DAE_AddChildElement(element, controlled ? "instance_controller" : "instance_geometry");
    DAE_AddAttribute(instance, "url", URL(instanced));
    ExportBindMaterial(instance, node, geometry);
    return true;
}

xmlNode* DezWriterCollada::ExportMesh(DezMesh& mesh, const DezString& base, const DezNode* node)
{
    xmlNode* meshElement = NewElement("mesh");
    if (!meshElement)
        return nullptr;
    DezArray<DezVector4> points;
    points.Resize(mesh.GetControlPointsCount());
    for (int i = 0; i < mesh.GetControlPointsCount(); ++i)
        points[i] = mesh.GetControlPoints()[i];
    // A shear the node's matrix cannot keep goes to the points, and its inverse
    // transpose to the normals.
    auto baked = node ? mBakedShear.find(node) : mBakedShear.end();
    DezAMatrix normalMatrix;
    if (baked != mBakedShear.end())
    {
        for (int i = 0; i < points.GetCount(); ++i)
        {
            // The fourth component is put back after the transform, so only x, y and z of a
            // control point change.
            const double w = points[i][3];
            points[i] = baked->second.MultT(points[i]);
            points[i][3] = w;
        }
        // Transforming normals by the inverse transpose keeps them perpendicular to the sheared
        // surface, which the plain matrix would not.
        normalMatrix = baked->second.Inverse().Transpose();
    }
    DAE_ExportSource14(meshElement, base + "-POSITION", points);

    const int layers = mesh.GetLayerCount();
    // Ids carry the layer's own index, not a running count. If only layers 0 and 2 have normals,
    // the sources end in 0 and 2, and the inputs written later match them.
    for (int i = 0; i < layers; ++i)
        if (const DezLayerElementNormal* normals = mesh.GetLayer(i)->GetNormals())
        {
            DezArray<DezVector4> values = DirectValues(normals);
            if (baked != mBakedShear.end())
                for (int k = 0; k < values.GetCount(); ++k)
                {
                    const double w = values[k][3];
                    // The fourth component is 0 so that a translation has no effect on a
                    // direction.
                    DezVector4 n = normalMatrix.MultT(DezVector4(values[k][0], values[k][1], values[k][2], 0.0));
                    // Cleared so that the length covers x, y and z only.
                    n[3] = 0.0;
                    // The transform can change the length, so the normal is scaled back to 1: (0,
                    // 3, 4) has length 5 and becomes (0, 0.6, 0.8). A result of length zero cannot
                    // be scaled, and the old value is kept. The original fourth component is kept
                    // either way.
                    const double length = n.Length();
                    values[k] = length > 0.0 ? DezVector4(n[0] / length, n[1] / length, n[2] / length, w) : values[k];
                }
            DAE_ExportSource14(meshElement, LayerId(base, "-Normal", i), values);
        }
    for (int i = 0; i < layers; ++i)
        if (const DezLayerElementUV* uvs = mesh.GetLayer(i)->GetUVs(E::eTextureDiffuse))
        {
            xmlNode* source = DAE_ExportSource14(meshElement, LayerId(base, "-UV", i), DirectValues(uvs));
            // The set's name, with every byte an NCName may not hold escaped.
            if (source && uvs->GetName() && *uvs->GetName())
                DAE_AddAttribute(source, "name", DezRenamingStrategyCollada::EscapeName(uvs->GetName()));
        }
    for (int i = 0; i < layers; ++i)
        if (const DezLayerElementVertexColor* colors = mesh.GetLayer(i)->GetVertexColors())
        {
            const auto& direct = colors->GetDirectArray();
            std::vector<DezColor> values;
            values.reserve(static_cast<size_t>(direct.GetCount()));
            for (int k = 0; k < direct.GetCount(); ++k)
                values.push_back(direct.GetAt(k));
            const DezString id = LayerId(base, "-VERTEX_COLOR", i);
            xmlNode* source = DAE_AddChildElement(meshElement, "source");
            DAE_AddAttribute(source, "id", id);
            DAE_ExportSourceArray14(source, id, values);
        }
    for (int i = 0; i < layers; ++i)
    {
        if (mesh.GetLayer(i)->GetPolygonGroups())
            AddNotificationWarning(DezString("Polygon groups are not supported (node ") + base + ")");
        if (mesh.GetLayer(i)->GetLayerElementOfType(E::eUnknown, false))
            AddNotificationWarning(DezString("Layer elements of undefined type are not supported (node ") + base + ")");
    }

    xmlNode* vertices = DAE_AddChildElement(meshElement, "vertices");
    DAE_AddAttribute(vertices, "id", base + "-VERTEX");
    DAE_AddInput14(vertices, "POSITION", (base + "-POSITION").Buffer());
    // Elements mapped by control point are listed here and share the index of the position.
    // ExportPolygons leaves out exactly these and gives the others an index of their own, so the
    // two conditions must change together.
    for (int i = 0; i < layers; ++i)
    {
        const DezLayer* layer = mesh.GetLayer(i);
        if (layer->GetNormals() && layer->GetNormals()->GetMappingMode() == E::eByControlPoint)
            DAE_AddInput14(vertices, "NORMAL", LayerId(base, "-Normal", i).Buffer());
        const DezLayerElementUV* uvs = layer->GetUVs(E::eTextureDiffuse);
        if (uvs && uvs->GetMappingMode() == E::eByControlPoint)
            DAE_AddInput14(vertices, "TEXCOORD", LayerId(base, "-UV", i).Buffer());
        if (layer->GetVertexColors() && layer->GetVertexColors()->GetMappingMode() == E::eByControlPoint)
            DAE_AddInput14(vertices, "COLOR", LayerId(base, "-VERTEX_COLOR", i).Buffer());
    }
    if (!node)
        ExportPolygons(meshElement, mesh, base);
    else if (!ExportMaterialPrimitives(meshElement, mesh, base, node))
    {
        // The element has not been attached to a parent yet, so it is freed here together with the
        // children it already has.
        xmlFreeNode(meshElement);
        return nullptr;
    }
    return meshElement;
}

xmlNode* DezWriterCollada::ExportPolygons(xmlNode* meshElement, DezMesh& mesh, const DezString& base,
                                          const DezString& materialName, const std::vector<int>* chosen)
{
    // chosen lists polygon indices of the mesh to write, in that order; null means all polygons.
    const int polygons = chosen ? static_cast<int>(chosen->size()) : mesh.GetPolygonCount();
    // The p-th polygon written.
    const auto polygonAt = [&](int p) { return chosen ? (*chosen)[static_cast<size_t>(p)] : p; };
    bool allTriangles = true;
    for (int p = 0; p < polygons && allTriangles; ++p)
        allTriangles = mesh.GetPolygonSize(polygonAt(p)) == 3;
    // "triangles" has no "vcount", so it is used only when every written polygon has exactly three
    // corners and mTriangulate is set. A single quad turns the whole element into a "polylist".
    const bool triangles = mTriangulate && allTriangles;
    xmlNode* primitive = DAE_AddChildElement(meshElement, triangles ? "triangles" : "polylist");
    DAE_AddAttribute(primitive, "count", polygons);
    if (!materialName.IsEmpty())
        DAE_AddAttribute(primitive, "material", materialName);

    std::vector<CornerInput> inputs;
    for (int j = 0; j < mesh.GetLayerCount(); ++j)
    {
        const DezLayer* layer = mesh.GetLayer(j);
        // Generic because normals, UVs and colors have different element types; what is stored is
        // their common base and the index array.
        const auto add = [&](const auto* element, const char* semantic, const char* suffix, int set,
                             const char* kind) {
            if (!element || element->GetMappingMode() == E::eByControlPoint)
                return;
            CornerInput input;
            input.mElement = element;
            input.mSemantic = semantic;
            input.mSource = LayerId(base, suffix, j);
            input.mSet = set;
            input.mKind = kind;
            input.mDirectCount = element->GetDirectArray().GetCount();
            input.mIndices = &element->GetIndexArray();
            input.mIndexCount = input.mIndices->GetCount();
            inputs.push_back(input);
        };
        if (const auto* normals = layer->GetNormals())
            add(normals, "NORMAL", "-Normal", -1, "normals");
        if (const auto* uvs = layer->GetUVs(E::eTextureDiffuse))
            add(uvs, "TEXCOORD", "-UV", j, "UVs");
        if (const auto* colors = layer->GetVertexColors())
            add(colors, "COLOR", "-VERTEX_COLOR", j, "vertex colors");
    }
    // Offsets follow the order of inputs, and the index loop below writes its numbers in the same
    // order. With normals and UVs as inputs, a corner has three numbers: control point at offset
    // 0, normal at 1, UV at 2.
    DAE_AddInput14(primitive, "VERTEX", (base + "-VERTEX").Buffer(), 0);
    int offset = 1;
    for (const CornerInput& input : inputs)
        DAE_AddInput14(primitive, input.mSemantic, input.mSource.Buffer(), offset++, input.mSet);

    // Both texts are sized ahead from the counts and the largest numbers they can hold.
    size_t corners = 0;
    if (!triangles)
    {
        DAE_NumberText vcount(static_cast<size_t>(polygons) * (DAE_DigitCount(INT_MAX) + 1));
        for (int p = 0; p < polygons; ++p)
        {
            const int size = mesh.GetPolygonSize(polygonAt(p));
            // Tested before the size is cast to an unsigned type, where a negative value would
            // become a huge corner count.
            if (size < 0)
            {
                mStatus.SetCode(DezStatus::eFailure, "Bad Polygon Size");
                return nullptr;
            }
            corners += static_cast<size_t>(size);
            // Each size is followed by one blank.
            vcount.AppendInteger(size);
            vcount.Append(' ');
        }
        DAE_AddChildElement(primitive, "vcount", std::move(vcount));
    }
    else
    {
        corners = static_cast<size_t>(polygons) * 3;
    }
    const int points = mesh.GetControlPointsCount();
    // Each number is preceded by one blank.
    size_t perCorner = DAE_DigitCount(points > 0 ? static_cast<uint64_t>(points - 1) : 0) + 1;
    // With 100 points and one input of 2000 values, the largest numbers are 99 and 1999: 2 + 1 and
    // 4 + 1 characters make 8 per corner, so 36 corners reserve 288.
    for (const CornerInput& input : inputs)
        perCorner += DAE_DigitCount(input.mDirectCount > 0 ? static_cast<uint64_t>(input.mDirectCount - 1) : 0) + 1;
    DAE_NumberText text(corners * perCorner);
    // Declared after inputs, so the locks are released before the vector is destroyed.
    const IndexLocks locks(inputs);
    for (int written = 0; written < polygons; ++written)
    {
        // The polygon's index in the mesh, not its place in the output, since layer elements are
        // indexed by the whole mesh even when only chosen polygons are written.
        const int p = polygonAt(written);
        const int first = mesh.GetPolygonVertexIndex(p);
        const int size = mesh.GetPolygonSize(p);
        for (int i = 0; i < size; ++i)
        {
            // In a mesh of a quad followed by a triangle, the triangle starts at 4, so its last
            // corner has v = 6, the slot an element mapped by polygon vertex is read at.
            const int v = first + i;
            const int c = mesh.GetPolygonVertex(p, i);
            if (v < 0 || c < 0 || c >= points)
                continue;
            text.Append(' ');
            text.AppendInteger(c);
            for (const CornerInput& input : inputs)
            {
                text.Append(' ');
                text.AppendInteger(input.ValueIndex(p, v, c, *this));
            }
        }
    }
    DAE_AddChildElement(primitive, "p", std::move(text));
    return primitive;
}

} // namespace diviva
