// Mesh and geometry records: subdivision settings, control points, polygon
// corners with their end marks, edges, and the part every geometry shares
// ("GeometryVersion", layer-element blocks, "Layer" blocks).
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/math/dezaffinematrix.h"

#include <vector>

namespace diviva
{

namespace
{

// The polygon corners as the file stores them: each polygon's last corner c as ~c.
std::vector<int> MeshPolyVertexIndex(DezMesh& mesh)
{
    // An empty result makes WriteMeshPolyVertexIndex leave its field out.
    const int polygons = mesh.mPolygons.GetCount();
    const int corners = mesh.mPolygonVertices.GetCount();
    if (polygons == 0 || corners == 0)
        return {};
    // Works on a copy, since the end marks must not reach the mesh's own corners.
    std::vector<int> buffer(mesh.mPolygonVertices.GetArray(), mesh.mPolygonVertices.GetArray() + corners);
    // A polygon ends where the next one starts; the last one at the last corner.
    int next = 1;
    // For polygon starts 0 and 3 and corners 0 1 2 2 1 3 4, i = 2 meets the start 3 and turns 2
    // into -3; then no start is left and the last corner, 4, becomes -5. The result is 0 1 -3 2 1
    // 3 -5. The complement also marks corner 0, as -1, which a plain minus sign could not do.
    for (int i = 0; i < corners; ++i)
    {
        bool end = false;
        if (next < polygons)
        {
            // Steps over all polygons that start at this same place, which happens when one has no
            // corners. With starts 0, 3, 3 both later entries are passed at i = 2. A single step
            // would leave next on a start already behind i, and no later end would be found. The
            // flag keeps the corner from being complemented twice.
            while (next < polygons && i + 1 == mesh.mPolygons[next].mIndex)
            {
                end = true;
                ++next;
            }
        }
        else
            end = i == corners - 1;
        if (end)
            buffer[static_cast<size_t>(i)] = ~buffer[static_cast<size_t>(i)];
    }
    return buffer;
}

// Forgets the arrays announced to the field writer when the record is left, also
// through an exception: no worker reads them once the mesh's buffers are gone.
struct AnnouncedArrays
{
    // Borrowed; the field writer has to outlive this guard.
    DezIO* io;
    ~AnnouncedArrays() { io->FieldWriteArraysAheadDrop(); }
};

} // namespace

// A mesh without control points counts as written although none of its fields are.
bool DezWriterDez7_Impl::WriteMesh(DezMesh& mesh)
{
    if (mesh.GetControlPointsCount() <= 0)
        return true;
    // Built once and used twice: the announcement hands out this vector's address, and
    // WriteMeshPolyVertexIndex writes from the same buffer. It must not be changed or resized in
    // between.
    const std::vector<int> corners = MeshPolyVertexIndex(mesh);
    // Declared after the corners so that it is destroyed before them. The announced arrays are
    // dropped while the vector's memory still exists; swapping the two lines would reverse that.
    const AnnouncedArrays announced{mIO};
    // Has to come before the writers below, which write the arrays announced here.
    AnnounceMeshArrays(mesh, corners);
    WriteMeshSmoothness(mesh);
    WriteMeshVertices(mesh);
    WriteMeshPolyVertexIndex(corners);
    WriteMeshEdges(mesh);
    WriteGeometry(mesh);
    return true;
}

void DezWriterDez7_Impl::AnnounceMeshArrays(DezMesh& mesh, const std::vector<int>& corners)
{
    DezAMatrix pivot;
    mesh.GetPivot(pivot);
    // Points are announced under an identity pivot alone. With any other pivot WriteControlPoints
    // moves them first, so the values written are not those lying in the mesh. Three doubles are
    // taken from each DezVector4 and the stride steps over w.
    if (!(pivot != DezAMatrix()) && mesh.GetControlPoints())
        mIO->FieldWriteArrayAheadD(mesh.GetControlPointsCount(), mesh.GetControlPoints()[0].mData, 3,
                                   static_cast<int>(sizeof(DezVector4)));
    mIO->FieldWriteArrayAheadI(static_cast<int>(corners.size()), corners.data());
    if (mesh.GetMeshEdgeCount() > 0)
        mIO->FieldWriteArrayAheadI(mesh.GetMeshEdgeCount(), mesh.mEdgeArray.GetArray());
    for (int i = 0; i < mesh.GetLayerCount(); ++i)
    {
        const DezLayer* layer = mesh.GetLayer(i);
        if (!layer)
            continue;
        using Vectors = DezLayerElementTemplate<DezVector4>;
        // The casts bring the three element kinds to their common template base so that one loop
        // body serves them all. A layer lacking one of them gives null and is passed over.
        for (Vectors* element : {static_cast<Vectors*>(layer->GetNormals()), static_cast<Vectors*>(layer->GetBinormals()),
                                 static_cast<Vectors*>(layer->GetTangents())})
            if (element)
            {
                AnnounceArrayField(element->GetDirectArray(), eDezDouble4, 3, static_cast<int>(sizeof(DezVector4)));
                // Any mode but eDirect counts as indexed here, while the UV branch below asks for
                // eIndexToDirect.
                if (element->GetReferenceMode() != DezLayerElement::eDirect)
                    AnnounceArrayField(element->GetIndexArray(), eDezInt, 1, 0);
            }
        // UV sets hang on texture channels, so the whole channel range is tried in each layer.
        for (int channel = DezLayerElement::eTextureDiffuse; channel <= DezLayerElement::eTextureDisplacementVector;
             ++channel)
            if (DezLayerElementUV* uvs = layer->GetUVs(static_cast<DezLayerElement::EType>(channel)))
            {
                AnnounceArrayField(uvs->GetDirectArray(), eDezDouble2, 2, 0);
                if (uvs->GetReferenceMode() == DezLayerElement::eIndexToDirect)
                    AnnounceArrayField(uvs->GetIndexArray(), eDezInt, 1, 0);
            }
    }
}

void DezWriterDez7_Impl::AnnounceArrayField(DezLayerElementArray& array, EDezType type, int size, int stride)
{
    // Only items kept in their own type are written from where they lie; converted
    // items live in a copy that is gone before the array is written.
    if (array.GetDataType() != type || array.GetCount() <= 0)
        return;
    // The lock is given back as soon as the address is announced, but the address is read later.
    // The array must therefore stay unchanged until the record has been written or the
    // announcements are dropped.
    void* data = array.GetLocked(DezLayerElementArray::eReadLock, type);
    if (!data)
        return;
    // Every type other than eDezInt is read as plain doubles, so callers may pass only integer or
    // double-based types. The array's item count goes in as it is, and size says how many numbers
    // belong to one item.
    if (type == eDezInt)
        mIO->FieldWriteArrayAheadI(array.GetCount(), static_cast<const int*>(data), size, stride);
    else
        mIO->FieldWriteArrayAheadD(array.GetCount(), static_cast<const double*>(data), size, stride);
    array.Release(&data, type);
}

bool DezWriterDez7_Impl::WriteMeshSmoothness(DezMesh& mesh)
{
    DezWriteMeshSmoothness(*mIO, mesh);
    return true;
}

bool DezWriterDez7_Impl::WriteMeshVertices(DezMesh& mesh)
{
    DezAMatrix pivot;
    mesh.GetPivot(pivot);
    // The false leaves w out: three doubles a point, the same layout AnnounceMeshArrays announces.
    WriteControlPoints("Vertices", mesh.GetControlPointsCount(), mesh.GetControlPoints(), pivot, false);
    return true;
}

void DezWriterDez7_Impl::WriteControlPoints(const char* name, int count, const DezVector4* points,
                                            const DezAMatrix& pivot, bool withW)
{
    DezWriteControlPoints(*mIO, name, count, points, pivot, withW);
}

bool DezWriterDez7_Impl::WriteMeshPolyVertexIndex(const std::vector<int>& corners)
{
    // Without corners the field is left out rather than written empty.
    if (!corners.empty())
        WriteValueArray("PolygonVertexIndex", static_cast<int>(corners.size()), corners.data());
    return true;
}

bool DezWriterDez7_Impl::WriteMeshEdges(DezMesh& mesh)
{
    const int edges = mesh.GetMeshEdgeCount();
    if (edges > 0)
        WriteValueArray("Edges", edges, mesh.mEdgeArray.GetArray());
    return true;
}

// The element writers fill the map with the number each element's block received, and WriteLayers
// then refers to the blocks by those numbers. Geometry that is not a mesh gets materials as its
// sole element blocks.
bool DezWriterDez7_Impl::WriteGeometry(DezGeometry& geometry)
{
    mIO->FieldWriteI("GeometryVersion", 124);
    KLayerElementMap map;
    map.reserve(20);
    if (geometry.GetAttributeType() == DezNodeAttribute::eMesh)
    {
        WriteDezLayerElementNormals(geometry, map);
        WriteDezLayerElementBinormals(geometry, map);
        WriteDezLayerElementTangents(geometry, map);
        WriteDezLayerElementPolygonGroups(geometry, map);
        WriteDezLayerElementVertexColors(geometry, map);
        WriteDezLayerElementUVs(geometry, map);
        WriteDezLayerElementSmoothing(geometry, map);
        WriteDezLayerElementUserData(geometry, map);
        WriteDezLayerElementVisibility(geometry, map);
        WriteDezLayerElementEdgeCrease(geometry, map);
        WriteDezLayerElementVertexCrease(geometry, map);
        WriteDezLayerElementHole(geometry, map);
    }
    WriteDezLayerElementMaterials(geometry, map);
    // Must follow all element writers: an element missing from the map at this point is left out
    // of its layer, apart from textures, which are listed with 0.
    WriteLayers(geometry, map);
    // Shapes go inside their base geometry for exactly this target, and trimmed NURBS surfaces are
    // excepted.
    if (mTargetVersion == 201100 && geometry.GetAttributeType() != DezNodeAttribute::eTrimNurbsSurface)
        WriteGeometryShapes(geometry);
    return true;
}

namespace
{
// Texture types are asked for twice, once with each value of the flag, so a layer that answers to
// the second form alone still counts as filled. WriteLayers skips a layer for which this is false.
bool LayerHoldsAnything(const DezLayer& layer)
{
    for (int type = DezLayerElement::eNormal; type <= DezLayerElement::eTextureDisplacementVector; ++type)
        if (layer.GetLayerElementOfType(static_cast<DezLayerElement::EType>(type), false))
            return true;
    for (int type = DezLayerElement::eTextureDiffuse; type <= DezLayerElement::eTextureDisplacementVector; ++type)
        if (layer.GetLayerElementOfType(static_cast<DezLayerElement::EType>(type), true))
            return true;
    return false;
}
} // namespace

bool DezWriterDez7_Impl::WriteLayers(DezLayerContainer& container, const KLayerElementMap& map)
{
    // Writes one reference from a layer to an element block, made of the type name and the number
    // within that type.
    auto entry = [this](const char* type, int index)
    {
        mIO->FieldWriteBegin("LayerElement");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("Type", type);
        mIO->FieldWriteI("TypedIndex", index);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    };
    // An element no block was written for is not listed: its number would name
    // another layer's element. Texture elements are never blocks and keep 0.
    auto listed = [&](const char* type, const DezLayerElement* element)
    {
        auto found = map.find(element);
        if (found != map.end())
            entry(type, found->second);
    };
    // Counts the layers written, not the layers met, so the numbers in the file have no gaps: if
    // layer 1 of three is empty, layers 0 and 2 become "Layer" 0 and 1.
    int written = 0;
    const int count = container.GetLayerCount();
    for (int i = 0; i < count; ++i)
    {
        const DezLayer* layer = container.GetLayer(i);
        if (!layer || !LayerHoldsAnything(*layer))
            continue;
        mIO->FieldWriteBegin("Layer");
        mIO->FieldWriteI(written);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        for (int type = DezLayerElement::eNormal; type <= DezLayerElement::eVisibility; ++type)
        {
            // UV sets are listed by the channel loop below under their channel's name, so this
            // pass leaves them out.
            if (type == DezLayerElement::eUV)
                continue;
            // The name table starts at the type with value 1, hence the row type - 1. A change to
            // the enum order has to be made in the table as well.
            if (const DezLayerElement* element =
                    layer->GetLayerElementOfType(static_cast<DezLayerElement::EType>(type), false))
                listed(DezLayerElement::sNonTextureNames[type - 1], element);
        }
        for (int channel = DezLayerElement::eTextureDiffuse; channel <= DezLayerElement::eTextureDisplacementVector;
             ++channel)
        {
            const auto type = static_cast<DezLayerElement::EType>(channel);
            // The same row selects the channel's name in two parallel tables, one for textures and
            // one for UV sets.
            const int row = channel - DezLayerElement::sTypeTextureStartIndex;
            if (const DezLayerElement* texture = layer->GetTextures(type))
            {
                auto found = map.find(texture);
                entry(DezLayerElement::sTextureNames[row], found == map.end() ? 0 : found->second);
            }
            // Unlike the texture above, a UV set without a written block is dropped instead of
            // being listed with 0.
            if (const DezLayerElement* uvs = layer->GetUVs(type))
                listed(DezLayerElement::sTextureUVNames[row], uvs);
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        ++written;
    }
    return true;
}

} // namespace diviva
