// Geometry inside a "Model" block: meshes, NURBS and patches with their materials,
// textures, skin links, shapes and additional texture layers, and the renaming of
// shape channels around a write.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

#include "diviva/animation/dezanimstack.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <vector>

namespace diviva
{

namespace
{

/// Entry `index` of the array, or 0 past its end (a short array has no entry there).
template <class T> int Dez5WEntry(const DezLayerElementArrayTemplate<T>& array, int index)
{
    // Callers write a fixed number of entries. With an array of 3, index 5 gives 0, so the field
    // keeps its expected length; a negative index gives 0 too.
    return index >= 0 && index < array.GetCount() ? static_cast<int>(array.GetAt(index)) : 0;
}

/// The stack names of the scene, in source order.
std::vector<DezString> Dez5WStackNames(DezScene* scene)
{
    // Without a scene the list is empty, and the loops over the stacks in both renaming methods
    // then do nothing.
    std::vector<DezString> names;
    if (!scene)
        return names;
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    for (int i = 0, n = scene->GetSrcObjectCount(stacks); i < n; ++i)
        if (DezObject* stack = scene->GetSrcObject(stacks, i))
            names.emplace_back(stack->GetName());
    return names;
}

/// Every node of the subtree, children before their parent.
std::vector<DezNode*> Dez5WPostOrder(DezNode& top)
{
    // Walks the tree with its own stack instead of recursion, so the depth of the hierarchy does
    // not use up the call stack. With A over B and C, and B over D, the order is D, B, C, A.
    std::vector<DezNode*> order;
    // Each entry pairs a node with the index of the child to visit next.
    std::vector<std::pair<DezNode*, int>> pending{{&top, 0}};
    while (!pending.empty())
    {
        // These are references into the vector. Adding a child may move its storage, so `next` is
        // advanced before the insertion and neither name is used after it in the same pass.
        auto& [node, next] = pending.back();
        if (next < node->GetChildCount())
        {
            DezNode* child = node->GetChild(next++);
            if (child)
                pending.emplace_back(child, 0);
            continue;
        }
        // Reached once all children have been handled, which is what puts a parent after its
        // subtree.
        order.push_back(node);
        pending.pop_back();
    }
    return order;
}

} // namespace

// ---- Shape names around a write ---------------------------------------------------------------

void DezWriterDez5_Impl::ConvertShapeNamesToV5Format(DezNode& node)
{
    // Names left from an earlier write are cleared before the first conversion of a geometry, then
    // it is converted once per animation stack. RevertShapeNamesToV6Format undoes this after the
    // write and needs the same stacks to be present.
    const std::vector<DezString> stacks = Dez5WStackNames(node.GetScene());
    for (DezNode* at : Dez5WPostOrder(node))
        if (DezGeometry* geometry = at->GetGeometry())
        {
            geometry->ClearTemporaryShapeNames();
            for (const DezString& stack : stacks)
                geometry->ConvertShapeNamesToV5Format(stack);
        }
}

void DezWriterDez5_Impl::RevertShapeNamesToV6Format(DezNode& node)
{
    const std::vector<DezString> stacks = Dez5WStackNames(node.GetScene());
    // The order is built once and used by both passes, so they visit the same nodes.
    const std::vector<DezNode*> order = Dez5WPostOrder(node);
    for (DezNode* at : order)
        if (DezGeometry* geometry = at->GetGeometry())
            for (const DezString& stack : stacks)
                geometry->RevertShapeNamesToV6Format(stack);
    // Clearing waits for a second pass because two nodes can share a geometry: clearing inside the
    // first loop would take the temporary names away before the second visit reverts them.
    for (DezNode* at : order)
        if (DezGeometry* geometry = at->GetGeometry())
            geometry->ClearTemporaryShapeNames();
}

// ---- The parts common to meshes, NURBS and patches ----------------------------------------------

bool DezWriterDez5_Impl::WriteGeometry(DezGeometry& geometry)
{
    // Materials and textures are looked up for the first node that uses the geometry; other nodes
    // sharing it have no influence here.
    DezNode* node = geometry.GetNode(0);
    for (int i = 0, n = geometry.GMC(0, node); i < n; ++i)
        if (DezSurfaceMaterial* material = geometry.GM(i, 0, node))
            WriteSurfaceMaterial(*material);
    // Textures of all layers are written one after the other, with no mark in this loop to show
    // which layer a texture came from.
    for (int layer = 0; layer < geometry.GetLayerCount(); ++layer)
        for (int i = 0, n = geometry.GTC(static_cast<unsigned>(layer), DezLayerElement::eTextureDiffuse, node); i < n;
             ++i)
            if (DezTexture* texture =
                    geometry.GT(i, static_cast<unsigned>(layer), DezLayerElement::eTextureDiffuse, node))
                WriteTexture(*texture);
    // Only the first skin is written; its clusters become Link blocks.
    if (geometry.GetDeformerCount(DezDeformer::eSkin) != 0)
        if (auto* skin = static_cast<DezSkin*>(geometry.GetDeformer(0, DezDeformer::eSkin)))
            for (int i = 0; i < skin->GetClusterCount(); ++i)
                if (DezCluster* cluster = skin->GetCluster(i))
                    WriteLink(*cluster);
    // Likewise the first blend shape alone, and of each channel the first target shape. A channel
    // without one is passed over.
    if (geometry.GetDeformerCount(DezDeformer::eBlendShape) != 0)
        if (auto* blend = static_cast<DezBlendShape*>(geometry.GetDeformer(0, DezDeformer::eBlendShape)))
            for (int i = 0; i < blend->GetBlendShapeChannelCount(); ++i)
            {
                DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(i);
                DezShape* shape = channel ? channel->GetTargetShape(0) : nullptr;
                if (shape)
                    WriteShape(*shape, shape->GetName(), geometry);
            }
    // False means that at least one additional texture layer could not be expressed. The mesh,
    // NURBS and patch writers ignore this result and carry on with their own fields.
    return WriteGeometryLayer(geometry);
}

void DezWriterDez5_Impl::WriteLink(DezCluster& cluster)
{
    // A cluster without a linked node has no name to write, so it leaves no block.
    DezNode* link = cluster.GetLink();
    if (!link)
        return;
    mIO->FieldWriteBegin("Link");
    mIO->FieldWriteC(link->GetName());
    mIO->FieldWriteBlockBegin();
    DezWriteClusterFields(*mIO, cluster, true);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteShape(DezShape& shape, const DezString& name, DezGeometry& geometry)
{
    std::vector<int> indices;
    // Collects the control points that belong to the shape, with a tolerance of 0. The same list
    // is passed to the points and to the normals below, so both refer to the same vertices.
    DezFindShapeValidIndices(geometry, shape, indices, 0.0);
    mIO->FieldWriteBegin("Shape");
    mIO->FieldWriteS(name);
    mIO->FieldWriteBlockBegin();
    DezWriteShapeControlPoints(*mIO, geometry, shape, indices, false);
    // Normals are written for meshes alone; NURBS and patch shapes carry just their points.
    if (geometry.Is<DezMesh>())
        DezWriteShapeLegacyNormals(*mIO, geometry, shape, indices, mFirstCorners);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// ---- Meshes -----------------------------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteMesh(DezMesh& mesh)
{
    // A mesh without points writes no field at all and still counts as success.
    if (mesh.GetControlPointsCount() <= 0)
        return true;
    // The shared parts come ahead of the mesh's own fields. The result is dropped, so a refused
    // texture layer does not fail the mesh.
    WriteGeometry(mesh);
    mIO->FieldWriteI("GeometryVersion", 123);
    WriteMeshVertices(mesh);
    WriteMeshNormals(mesh);
    WriteMeshMaterial(mesh);
    WriteMeshTexture(mesh);
    WriteMeshPolyVertexIndex(mesh);
    WriteMeshPolyGroupIndex(mesh);
    WriteMeshGeometryUVInfo(mesh);
    WriteMeshVertexColors(mesh);
    return true;
}

void DezWriterDez5_Impl::WriteMeshVertices(DezMesh& mesh)
{
    DezAMatrix pivot;
    mesh.GetPivot(pivot);
    mIO->FieldWriteBegin("Vertices");
    const DezVector4* points = mesh.GetControlPoints();
    for (int i = 0; points && i < mesh.GetControlPointsCount(); ++i)
    {
        // The pivot is applied to each point as it is written; the mesh in memory is not changed.
        // Three coordinates go out per point, the fourth component is dropped.
        const DezVector4 p = pivot.MultT(points[i]);
        mIO->FieldWriteD(p[0]);
        mIO->FieldWriteD(p[1]);
        mIO->FieldWriteD(p[2]);
    }
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshNormals(DezMesh& mesh)
{
    DezLayer* layer = mesh.GetLayer(0, DezLayerElement::eNormal);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals)
        return;
    // The pivot is needed here as well, because WriteMeshVertices writes the points with it
    // applied.
    DezAMatrix pivot;
    mesh.GetPivot(pivot);
    const auto& array = normals->GetDirectArray();
    mIO->FieldWriteBegin("Normals");
    for (int i = 0; i < array.GetCount(); ++i)
    {
        const DezVector4 n = pivot.MultR(array.GetAt(i));
        mIO->FieldWriteD(n[0]);
        mIO->FieldWriteD(n[1]);
        mIO->FieldWriteD(n[2]);
    }
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshMaterial(DezMesh& mesh)
{
    DezLayer* layer = mesh.GetLayer(0);
    DezLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
    // A mesh with no material element is treated as having one material for the whole surface.
    // Mappings other than by control point and by polygon end up as "AllSame" too.
    const DezLayerElement::EMappingMode mapping = element ? element->GetMappingMode() : DezLayerElement::eAllSame;
    // Number of entries in the Materials field. A cube mapped by polygon writes 6, mapped by
    // control point 8, and otherwise a single one.
    int count = 1;
    if (mapping == DezLayerElement::eByControlPoint)
    {
        mIO->FieldWriteC("MaterialAssignation", "ByVertice");
        count = mesh.GetControlPointsCount();
    }
    else if (mapping == DezLayerElement::eByPolygon)
    {
        mIO->FieldWriteC("MaterialAssignation", "ByPolygon");
        count = mesh.GetPolygonCount();
    }
    else
        mIO->FieldWriteC("MaterialAssignation", "AllSame");
    const int materials = mesh.GMC(0, mesh.GetNode(0));
    DezLayerElementArrayTemplate<int>* indices = nullptr;
    const bool indexed = element && (element->GetReferenceMode() == DezLayerElement::eIndex ||
                                     element->GetReferenceMode() == DezLayerElement::eIndexToDirect);
    // The pointer stays null unless this call sets it, which is why `indices` is tested again in
    // the loop.
    if (indexed)
        mesh.GetMaterialIndices(&indices);
    mIO->FieldWriteBegin("Materials");
    for (int i = 0; i < count; ++i)
    {
        int value = 0;
        // Without materials each entry is 0. Without usable indices the last material is named, so
        // 3 materials give 2.
        if (materials > 0)
            value = indexed && indices ? Dez5WEntry(*indices, i) : materials - 1;
        mIO->FieldWriteI(value);
    }
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshTexture(DezMesh& mesh)
{
    DezLayer* layer = mesh.GetLayer(0, DezLayerElement::eTextureDiffuse);
    DezLayerElementTexture* element = layer ? layer->GetTextures(DezLayerElement::eTextureDiffuse) : nullptr;
    if (!element)
        return;
    // Two mappings have a counterpart in this layout; any other writes no texture field. "ByModel"
    // needs no ids, while by polygon one id is written per polygon, 0 where the index array is too
    // short.
    if (element->GetMappingMode() == DezLayerElement::eByPolygon)
    {
        mIO->FieldWriteC("TextureMode", "ByPolygon");
        const auto& indices = element->GetIndexArray();
        mIO->FieldWriteBegin("TextureId");
        for (int i = 0; i < mesh.GetPolygonCount(); ++i)
            mIO->FieldWriteI(Dez5WEntry(indices, i));
        mIO->FieldWriteEnd();
    }
    else if (element->GetMappingMode() == DezLayerElement::eAllSame)
        mIO->FieldWriteC("TextureMode", "ByModel");
}

void DezWriterDez5_Impl::WriteMeshPolyVertexIndex(DezMesh& mesh)
{
    const int polygons = mesh.GetPolygonCount();
    if (polygons == 0)
        return;
    const int* vertices = mesh.GetPolygonVertices();
    const int corners = mesh.GetPolygonVertexCount();
    mIO->FieldWriteBegin("PolygonVertexIndex");
    for (int p = 0; p < polygons; ++p)
    {
        const int start = mesh.mPolygons[p].mIndex;
        const int size = mesh.mPolygons[p].mSize;
        for (int k = 0; k < size; ++k)
        {
            const int at = start + k;
            // A corner outside the vertex array is written as vertex 0, which keeps the number of
            // corners, and so the polygon boundaries, intact.
            const int vertex = vertices && at >= 0 && at < corners ? vertices[at] : 0;
            // The bitwise complement marks the last corner and thereby the end of the polygon:
            // corners 0, 1, 3, 2 are written as 0, 1, 3, -3. Plain negation would not do, since
            // vertex 0 would stay 0, whereas its complement is -1.
            mIO->FieldWriteI(k == size - 1 ? ~vertex : vertex);
        }
    }
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshPolyGroupIndex(DezMesh& mesh)
{
    const int polygons = mesh.GetPolygonCount();
    // Comparing with polygon 0 is enough, since groups that are not all equal must include one
    // that differs from the first. When all polygons share a group, or there are fewer than two,
    // the field is left out.
    bool differ = false;
    for (int p = 1; p < polygons && !differ; ++p)
        differ = mesh.GetPolygonGroup(p) != mesh.GetPolygonGroup(0);
    if (!differ)
        return;
    mIO->FieldWriteBegin("PolygonGroup");
    for (int p = 0; p < polygons; ++p)
        mIO->FieldWriteI(mesh.GetPolygonGroup(p));
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshGeometryUVInfo(DezMesh& mesh)
{
    // The block is written for each mesh that has points; without usable UVs it holds the version
    // and "NoMappingInformation".
    mIO->FieldWriteBegin("GeometryUVInfo");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 240);
    DezLayer* layer = mesh.GetLayer(0, DezLayerElement::eTextureDiffuse, true);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(DezLayerElement::eTextureDiffuse) : nullptr;
    const DezLayerElement::EMappingMode mapping = uvs ? uvs->GetMappingMode() : DezLayerElement::eNone;
    if (mesh.GetTextureUVCount(DezLayerElement::eTextureDiffuse) != 0 && uvs &&
        (mapping == DezLayerElement::eByControlPoint || mapping == DezLayerElement::eByPolygonVertex))
    {
        // In this block the per-corner mapping is called "ByPolygon", while WriteMeshVertexColors
        // calls the same mapping "ByPolygonVertex". The two spellings are not interchangeable.
        mIO->FieldWriteC("MappingInformationType",
                         mapping == DezLayerElement::eByControlPoint ? "ByVertice" : "ByPolygon");
        const auto& direct = uvs->GetDirectArray();
        mIO->FieldWriteBegin("TextureUV");
        for (int i = 0; i < direct.GetCount(); ++i)
        {
            const DezVector2 uv = direct.GetAt(i);
            mIO->FieldWriteD(uv[0]);
            mIO->FieldWriteD(uv[1]);
        }
        mIO->FieldWriteEnd();
        // An index list is written for per-corner UVs that have one. When the array is empty, the
        // UV pairs are already in corner order and the field is left out.
        if (mapping == DezLayerElement::eByPolygonVertex && uvs->GetIndexArray().GetCount() > 0)
        {
            const auto& index = uvs->GetIndexArray();
            mIO->FieldWriteBegin("TextureUVVerticeIndex");
            for (int i = 0; i < index.GetCount(); ++i)
                mIO->FieldWriteI(index.GetAt(i));
            mIO->FieldWriteEnd();
        }
    }
    else
        mIO->FieldWriteC("MappingInformationType", "NoMappingInformation");
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteMeshVertexColors(DezMesh& mesh)
{
    DezLayer* layer = mesh.GetLayer(0, DezLayerElement::eVertexColor);
    DezLayerElementVertexColor* colors = layer ? layer->GetVertexColors() : nullptr;
    if (!colors)
        return;
    const DezLayerElement::EMappingMode mapping = colors->GetMappingMode();
    const DezLayerElement::EReferenceMode reference = colors->GetReferenceMode();
    // Number of colour entries the mapping calls for. Mappings with no rule here end the method
    // before anything is written.
    int expected = 0;
    if (mapping == DezLayerElement::eByControlPoint)
        expected = mesh.GetControlPointsCount();
    else if (mapping == DezLayerElement::eByPolygonVertex)
        expected = mesh.GetPolygonVertexCount();
    else
        return;
    // Reference modes other than the two below leave -1, which cannot equal a count, so they are
    // refused by the comparison that follows.
    int size = -1;
    if (reference == DezLayerElement::eDirect)
        size = colors->GetDirectArray().GetCount();
    else if (reference == DezLayerElement::eIndexToDirect)
        size = colors->GetIndexArray().GetCount();
    // For a cube with 24 corners, per-corner colours need exactly 24 entries, counted in the index
    // array if there is one. On a mismatch the whole block is dropped, as no field has been opened
    // yet.
    if (size != expected)
        return;
    mIO->FieldWriteBegin("VertexColorInfo");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    mIO->FieldWriteC("MappingInformationType",
                     mapping == DezLayerElement::eByControlPoint ? "ByVertice" : "ByPolygonVertex");
    const auto& direct = colors->GetDirectArray();
    mIO->FieldWriteBegin("Colors");
    for (int i = 0; i < direct.GetCount(); ++i)
    {
        const DezColor c = direct.GetAt(i);
        mIO->FieldWriteD(c.mRed);
        mIO->FieldWriteD(c.mGreen);
        mIO->FieldWriteD(c.mBlue);
        mIO->FieldWriteD(c.mAlpha);
    }
    mIO->FieldWriteEnd();
    if (reference == DezLayerElement::eIndexToDirect)
    {
        const auto& index = colors->GetIndexArray();
        mIO->FieldWriteBegin("ColorIndex");
        for (int i = 0; i < index.GetCount(); ++i)
            mIO->FieldWriteI(index.GetAt(i));
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// ---- Additional texture layers ---------------------------------------------------------------

bool DezWriterDez5_Impl::WriteGeometryLayer(DezGeometry& geometry)
{
    const int count = geometry.GetLayerCount(DezLayerElement::eTextureDiffuse);
    // Layer 0 of a mesh is already covered by WriteMeshTexture and WriteMeshGeometryUVInfo, so
    // meshes start at 1. NURBS and patches have no such fields and start at 0.
    const int first = geometry.Is<DezMesh>() ? 1 : 0;
    bool result = true;
    // `k` selects the layer, `written` numbers the blocks from 0: a mesh with 3 texture layers
    // writes layers 1 and 2 as LayerIndex 0 and 1.
    for (int k = first, written = 0; k < count; ++k, ++written)
    {
        mIO->FieldWriteBegin("GeometryLayer");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("LayerIndex", written);
        // The call stands left of the && so that later layers are still written after a failure. A
        // refused layer leaves a block with nothing but its LayerIndex.
        result = WriteGeometryTextureLayer(geometry, k) && result;
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return result;
}

bool DezWriterDez5_Impl::WriteGeometryTextureLayer(DezGeometry& geometry, int k)
{
    // `k` counts the layers that have diffuse textures, not all layers of the geometry; it is
    // translated further down, before the UVs are fetched.
    DezLayer* layer = geometry.GetLayer(k, DezLayerElement::eTextureDiffuse);
    DezLayerElementTexture* textures = layer ? layer->GetTextures(DezLayerElement::eTextureDiffuse) : nullptr;
    if (!textures)
        return false;
    const bool mesh = geometry.Is<DezMesh>();
    const DezLayerElement::EMappingMode mapping = textures->GetMappingMode();
    const bool indexToDirect = textures->GetReferenceMode() == DezLayerElement::eIndexToDirect;
    const auto& indices = textures->GetIndexArray();
    const int indexCount = indices.GetCount();
    // Three combinations can be expressed, all of them index-to-direct: no mapping gives mode 0,
    // one texture for everything with at most one index gives 2, and by polygon on a mesh gives 6.
    // The last needs one index per polygon, so 12 polygons require 12 indices.
    bool accepted = false;
    int textureMode = 0;
    if (mapping == DezLayerElement::eNone && indexToDirect)
        accepted = true;
    else if (mapping == DezLayerElement::eAllSame && indexToDirect && indexCount <= 1)
        accepted = true, textureMode = 2;
    else if (mesh && mapping == DezLayerElement::eByPolygon && indexToDirect &&
             indexCount == static_cast<DezMesh&>(geometry).GetPolygonCount())
        accepted = true, textureMode = 6;
    // The decision is made before LayerTextureInfo is opened, so a refusal cannot leave that block
    // unfinished.
    if (!accepted)
        return false;

    const int textureCount = textures->GetDirectArray().GetCount();
    mIO->FieldWriteBegin("LayerTextureInfo");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("TextureBlendMode", static_cast<int>(textures->GetBlendMode()));
    mIO->FieldWriteI("TextureMode", textureMode);
    mIO->FieldWriteI("TextureIdCount", indexCount);
    mIO->FieldWriteBegin("TextureId");
    for (int i = 0; i < indexCount; ++i)
    {
        const int index = indices.GetAt(i);
        // An index past the layer's textures falls back to the first one: with 2 textures, 5 is
        // written as 0. The entry is not skipped, because TextureIdCount has already been written.
        mIO->FieldWriteI(index < textureCount ? index : 0);
    }
    mIO->FieldWriteEnd();

    // Translates the position among the texture layers into the position among all layers, so that
    // the UVs come from the same layer as the textures.
    const int layerIndex = geometry.GetLayerIndex(k, DezLayerElement::eTextureDiffuse);
    DezLayer* uvLayer = geometry.GetLayer(layerIndex);
    DezLayerElementUV* uvs = uvLayer ? uvLayer->GetUVs(DezLayerElement::eTextureDiffuse) : nullptr;
    int uvMode = 0;
    if (uvs)
    {
        const DezLayerElement::EReferenceMode reference = uvs->GetReferenceMode();
        // Length of the array that has one entry per point or corner: the values themselves when
        // direct, the indices when indexed. The -1 for other reference modes matches no count and
        // leaves `uvMode` at 0.
        const int size = reference == DezLayerElement::eDirect          ? uvs->GetDirectArray().GetCount()
                         : reference == DezLayerElement::eIndexToDirect ? uvs->GetIndexArray().GetCount()
                                                                        : -1;
        const bool direct = reference == DezLayerElement::eDirect;
        switch (uvs->GetMappingMode())
        {
        case DezLayerElement::eNone:
            break;
        case DezLayerElement::eByControlPoint:
            // By control point the mode is 3 for direct and 4 for indexed UVs, and the length must
            // equal the number of points.
            if (size == geometry.GetControlPointsCount())
                uvMode = direct ? 3 : 4;
            break;
        case DezLayerElement::eByPolygonVertex:
            // `mesh` is tested first because the cast is valid for meshes alone. Indexed UVs with
            // 24 entries on a mesh of 24 corners give mode 8, direct ones 7.
            if (mesh && size == static_cast<DezMesh&>(geometry).GetPolygonVertexCount())
                uvMode = direct ? 7 : 8;
            break;
        default:
            break;
        }
        // A mapping the old layout cannot hold is dropped in the scene as well.
        if (uvMode == 0)
            uvs->SetMappingMode(DezLayerElement::eNone);
    }
    mIO->FieldWriteI("UVMode", uvMode);
    // A mode other than 0 also proves that `uvs` is not null, since it is set nowhere else.
    if (uvMode != 0)
    {
        const auto& direct = uvs->GetDirectArray();
        const int uvCount = direct.GetCount();
        // Counts pairs, not numbers: 4 UVs are followed by 8 values.
        mIO->FieldWriteI("UVCount", uvCount);
        mIO->FieldWriteBegin("UV");
        for (int i = 0; i < uvCount; ++i)
        {
            const DezVector2 uv = direct.GetAt(i);
            mIO->FieldWriteD(uv[0]);
            mIO->FieldWriteD(uv[1]);
        }
        mIO->FieldWriteEnd();
        if (uvs->GetReferenceMode() == DezLayerElement::eIndexToDirect)
        {
            const auto& uvIndices = uvs->GetIndexArray();
            mIO->FieldWriteI("UVIdCount", uvIndices.GetCount());
            mIO->FieldWriteBegin("UVId");
            for (int i = 0; i < uvIndices.GetCount(); ++i)
            {
                const int index = uvIndices.GetAt(i);
                // Same fallback as for the texture ids: an index past the last UV becomes 0, and
                // the number of entries still agrees with UVIdCount.
                mIO->FieldWriteI(index < uvCount ? index : 0);
            }
            mIO->FieldWriteEnd();
        }
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// ---- NURBS and patches -----------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteNurb(DezNurbs& nurbs)
{
    const bool flip = nurbs.GetApplyFlipUV() || nurbs.GetApplyFlipLinks();
    // Without a pending flip the surface itself is written. Otherwise `work` becomes the
    // converter's flipped surface, and the caller's surface keeps its orientation.
    DezNurbs* work = &nurbs;
    if (flip)
    {
        DezGeometryConverter converter(nurbs.GetDezManager());
        work = converter.FlipNurbs(&nurbs, nurbs.GetApplyFlipUV(), nurbs.GetApplyFlipLinks());
    }
    // A failed conversion or a surface without points writes nothing, not even the Type field, and
    // the method still returns true.
    if (work && work->GetControlPointsCount() > 0)
    {
        mIO->FieldWriteC("Type", "Nurb");
        WriteGeometry(*work);
        mIO->FieldWriteI("NurbVersion", 100);
        DezWriteNurbsGrid(*mIO, *work);
        // The count is taken from the original surface and its node, not from the flipped one.
        mIO->FieldWriteI("Materials", nurbs.GMC(0, nurbs.GetNode(0)));
    }
    // The flipped surface belongs to this method and is released after its last use. The test on
    // `flip` keeps the caller's own surface from being destroyed.
    if (flip && work)
        work->Destroy();
    return true;
}

bool DezWriterDez5_Impl::WritePatch(DezPatch& patch)
{
    // Checked before Type is written, so an empty patch leaves no trace in the Model block.
    if (patch.GetControlPointsCount() <= 0)
        return true;
    mIO->FieldWriteC("Type", "Patch");
    WriteGeometry(patch);
    DezWritePatchFields(*mIO, patch);
    // Here "Materials" is a plain count, whereas the field of that name in a mesh lists material
    // indices.
    mIO->FieldWriteI("Materials", patch.GMC(0, patch.GetNode(0)));
    return true;
}

} // namespace diviva
