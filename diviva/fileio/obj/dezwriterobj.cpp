// The OBJ writer: files, scene preparation and the groups of mesh nodes.
#include "diviva/fileio/obj/dezwriterobj.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/dezdeformedpoints.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/obj/dezformatobj.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace diviva
{

namespace
{

using E = DezLayerElement;


// A read lock on a layer-element array for the length of a mesh's writing.
template <class T> struct ReadView
{
    explicit ReadView(DezLayerElementArrayTemplate<T>* source)
    {
        if (!source || source->GetCount() <= 0)
            return;
        T* locked = source->GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadLock);
        if (!locked)
            return;
        array = source;
        data = locked;
        count = source->GetCount();
    }
    ~ReadView()
    {
        if (!array)
            return;
        void* pointer = const_cast<T*>(data);
        array->Release(&pointer, DezLayerElementArrayTemplate<T>::kType);
    }
    ReadView(const ReadView&) = delete;
    ReadView& operator=(const ReadView&) = delete;
    /// The item, or `fallback` outside the array.
    T At(int index, T fallback) const { return index >= 0 && index < count ? data[index] : fallback; }

    DezLayerElementArrayTemplate<T>* array = nullptr;
    const T* data = nullptr;
    int count = 0;
};

// The bits of a normal's three coordinates, to find equal values.
using NormalKey = std::array<uint64_t, 3>;
struct NormalKeyHash
{
    size_t operator()(const NormalKey& key) const
    {
        uint64_t h = key[0];
        h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull + key[1];
        h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull + key[2];
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

E::EMappingMode MappingOf(const DezLayerElement* element)
{
    return element ? element->GetMappingMode() : E::eNone;
}

// The array of a mesh's material indices, or null.
DezLayerElementArrayTemplate<int>* MaterialIndexArray(DezMesh* mesh)
{
    DezLayerElementArrayTemplate<int>* array = nullptr;
    mesh->GetMaterialIndices(&array);
    return array;
}

// The array of a mesh's diffuse texture indices when it has textures, or null.
DezLayerElementArrayTemplate<int>* TextureIndexArray(DezMesh* mesh, int textures)
{
    DezLayerElementArrayTemplate<int>* array = nullptr;
    if (textures > 0)
        mesh->GetTextureIndices(&array, E::eTextureDiffuse);
    return array;
}

// The first layer of a mesh as its writing reads it: the elements, their mappings
// and read views of their arrays, held for the length of the mesh's writing.
struct MeshLayers
{
    explicit MeshLayers(DezMesh* source)
        : mesh(source), n(source->GetControlPointsCount()), m(source->GMC(0)),
          t(source->GTC(0, E::eTextureDiffuse)), polygons(source->GetPolygonCount()), layer(source->GetLayer(0)),
          materialElement(layer ? layer->GetMaterials() : nullptr),
          textureElement(layer ? layer->GetTextures(E::eTextureDiffuse) : nullptr),
          uvElement(layer ? layer->GetUVs(E::eTextureDiffuse) : nullptr),
          normalElement(layer ? layer->GetNormals() : nullptr), materialMapping(MappingOf(materialElement)),
          textureMapping(MappingOf(textureElement)), uvMapping(MappingOf(uvElement)),
          materialIndices(MaterialIndexArray(source)), textureIndices(TextureIndexArray(source, t)),
          normalValues(normalElement ? &normalElement->GetDirectArray() : nullptr),
          normalMapping(MappingOf(normalElement)),
          normalsIndexed(normalElement && normalElement->GetReferenceMode() != E::eDirect),
          normalIndices(normalsIndexed ? &normalElement->GetIndexArray() : nullptr),
          uvValues(uvElement ? &uvElement->GetDirectArray() : nullptr), controlPoints(source->GetControlPoints()),
          polygonVertices(source->GetPolygonVertices()), cornerCount(source->GetPolygonVertexCount())
    {
    }

    // The normal value of a corner (b its control point) through the element's
    // mapping and index array; -1 when it has none.
    int NormalSlot(int p, int corner, int b) const
    {
        int slot = -1;
        if (normalMapping == E::eByControlPoint)
            slot = b;
        else if (normalMapping == E::eByPolygonVertex)
            slot = corner;
        else if (normalMapping == E::eByPolygon)
            slot = p;
        else if (normalMapping == E::eAllSame)
            slot = 0;
        if (normalsIndexed)
            slot = normalIndices.At(slot, -1);
        return slot >= 0 && slot < normalValues.count ? slot : -1;
    }

    // Whether every corner has a normal: normals are written only then.
    bool EveryCornerHasNormal() const
    {
        bool hasNormals = normalValues.data != nullptr;
        for (int p = 0; p < polygons && hasNormals; ++p)
        {
            const int first = mesh->GetPolygonVertexIndex(p);
            for (int j = 0; j < mesh->GetPolygonSize(p) && hasNormals; ++j)
                hasNormals = NormalSlot(p, first + j, std::max(polygonVertices[first + j], 0)) >= 0;
        }
        return hasNormals;
    }

    DezMesh* mesh;
    const int n;
    const int m;
    const int t;
    const int polygons;
    DezLayer* layer;
    DezLayerElementMaterial* materialElement;
    DezLayerElementTexture* textureElement;
    DezLayerElementUV* uvElement;
    DezLayerElementNormal* normalElement;
    const E::EMappingMode materialMapping;
    const E::EMappingMode textureMapping;
    const E::EMappingMode uvMapping;
    const ReadView<int> materialIndices;
    const ReadView<int> textureIndices;
    const ReadView<DezVector4> normalValues;
    const E::EMappingMode normalMapping;
    const bool normalsIndexed;
    const ReadView<int> normalIndices;
    const ReadView<DezVector2> uvValues;
    const DezVector4* controlPoints;
    const int* polygonVertices;
    const int cornerCount;
};

// Moves a mesh's points (or points beside them) by its shapes and skins.
struct Deformation
{
    void operator()(std::vector<DezVector4>& values) const
    {
        if (mesh->GetShapeCount() != 0)
            ComputeShapeDeformation(node, mesh, values.data());
        if (mesh->GetDeformerCount(DezDeformer::eSkin) > 0)
            ComputeLinkDeformation(global, mesh, values.data(), DezEvaluatedGlobalMatrix);
    }

    DezNode* node;
    DezMesh* mesh;
    const DezAMatrix& global;
};

// The "vn" values, and how a corner finds its line among them: the element's own
// values named through its mapping; when deformed, one value per control point
// (normals mapped by control point) or one per corner.
struct MeshNormals
{
    enum class Lines
    {
        eSlot,
        eControlPoint,
        eCorner
    };
    Lines lines = Lines::eSlot;
    std::vector<DezVector4> values;
    // eSlot: the line of each value of the element.
    std::vector<int> slotLine;

    // The line of a corner (b its control point), counted from the mesh's first.
    int LineOf(const MeshLayers& layers, int p, int corner, int b) const
    {
        if (lines == Lines::eSlot)
            return slotLine[static_cast<size_t>(layers.NormalSlot(p, corner, b))];
        return lines == Lines::eControlPoint ? b : corner;
    }
};

// The element's normals as they are; equal values share one line (a mesh stored
// with a normal per corner repeats the same few values).
MeshNormals DistinctNormals(const MeshLayers& layers)
{
    MeshNormals normals;
    normals.slotLine.resize(static_cast<size_t>(layers.normalValues.count));
    std::unordered_map<NormalKey, int, NormalKeyHash> lineOf;
    for (int i = 0; i < layers.normalValues.count; ++i)
    {
        const DezVector4& value = layers.normalValues.data[i];
        NormalKey key;
        for (int k = 0; k < 3; ++k)
            std::memcpy(&key[static_cast<size_t>(k)], &value[k], sizeof(double));
        const auto [found, added] = lineOf.try_emplace(key, static_cast<int>(normals.values.size()));
        if (added)
            normals.values.push_back(value);
        normals.slotLine[static_cast<size_t>(i)] = found->second;
    }
    return normals;
}

// Deforms the points with normals mapped by control point: the tip of each normal
// moves with its point.
MeshNormals DeformWithPointNormals(const MeshLayers& layers, const Deformation& deform,
                                   std::vector<DezVector4>& points)
{
    MeshNormals normals;
    normals.lines = MeshNormals::Lines::eControlPoint;
    const int n = layers.n;
    std::vector<DezVector4> tips(points);
    for (int i = 0; i < n; ++i)
    {
        const int slot = layers.NormalSlot(-1, -1, i);
        if (slot >= 0)
            tips[static_cast<size_t>(i)] = points[static_cast<size_t>(i)] + layers.normalValues.data[slot];
    }
    deform(points);
    deform(tips);
    normals.values.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        normals.values[static_cast<size_t>(i)] = tips[static_cast<size_t>(i)] - points[static_cast<size_t>(i)];
    return normals;
}

// Deforms the points with normals mapped otherwise: each control point moves by its
// own affine map; its linear part, found from the points moved by one unit along
// each axis, turns the normals of its corners.
MeshNormals DeformWithCornerNormals(const MeshLayers& layers, const Deformation& deform,
                                    std::vector<DezVector4>& points)
{
    MeshNormals normals;
    normals.lines = MeshNormals::Lines::eCorner;
    std::vector<DezVector4> axes[3];
    for (int k = 0; k < 3; ++k)
    {
        DezVector4 unit(0, 0, 0, 0);
        unit[k] = 1.0;
        axes[k] = points;
        for (DezVector4& point : axes[k])
            point = point + unit;
        deform(axes[k]);
    }
    deform(points);
    normals.values.resize(static_cast<size_t>(std::max(layers.cornerCount, 0)));
    DezMesh* mesh = layers.mesh;
    for (int p = 0; p < layers.polygons; ++p)
    {
        const int first = mesh->GetPolygonVertexIndex(p);
        for (int j = 0; j < mesh->GetPolygonSize(p); ++j)
        {
            const int corner = first + j;
            const auto b = static_cast<size_t>(std::max(layers.polygonVertices[corner], 0));
            const DezVector4& value = layers.normalValues.data[layers.NormalSlot(p, corner, static_cast<int>(b))];
            if (b >= points.size())
            {
                normals.values[static_cast<size_t>(corner)] = value;
                continue;
            }
            DezVector4 turned(0, 0, 0, 0);
            for (int k = 0; k < 3; ++k)
                turned = turned + (axes[k][b] - points[b]) * value[k];
            normals.values[static_cast<size_t>(corner)] = turned;
        }
    }
    return normals;
}

// Deforms the points when asked and finds the normals to write with their lines
// (none when not every corner has one).
MeshNormals DeformAndFindNormals(const MeshLayers& layers, bool hasNormals, bool deformed,
                                 const Deformation& deform, std::vector<DezVector4>& points)
{
    if (hasNormals && !deformed)
        return DistinctNormals(layers);
    if (hasNormals && layers.normalMapping == E::eByControlPoint)
        return DeformWithPointNormals(layers, deform, points);
    if (hasNormals)
        return DeformWithCornerNormals(layers, deform, points);
    if (deformed)
        deform(points);
    return {};
}

// Appends one "vt" line, its coordinates swapped when asked.
void AppendUV(DezReplacingOutputFile& file, DezVector2 uv, bool swap)
{
    file.Append("vt ");
    file.AppendFixed(swap ? uv[1] : uv[0]);
    file.Append(" ");
    file.AppendFixed(swap ? uv[0] : uv[1]);
    file.Append("\n");
}

// The texture coordinate lines of a mesh as written.
struct MeshUVs
{
    long long written = 0;
    // Per corner (textures per polygon): the line of each corner, -1 when unwritten.
    std::vector<int> cornerLine;
    bool perCorner = false;
};

// Writes the texture coordinates: either the UV values in order, numbered through
// the UV mapping, or one line per corner (textures per polygon, swapped by each
// polygon's own texture), numbered per corner written. A corner whose line was not
// written gets no number.
MeshUVs WriteTextureCoordinates(DezReplacingOutputFile& file, const MeshLayers& layers)
{
    MeshUVs uvs;
    if (!layers.uvValues.data)
        return uvs;
    DezMesh* mesh = layers.mesh;
    const int t = layers.t;
    if (t == 0 || layers.textureMapping == E::eAllSame)
    {
        DezTexture* texture = t > 0 ? mesh->GT(t - 1, 0, E::eTextureDiffuse) : nullptr;
        const bool swap = texture && texture->GetSwapUV();
        for (int i = 0; i < layers.uvValues.count; ++i)
            AppendUV(file, layers.uvValues.data[i], swap);
        uvs.written = layers.uvValues.count;
        return uvs;
    }
    if (layers.textureMapping != E::eByPolygon)
        return uvs;
    uvs.perCorner = true;
    uvs.cornerLine.assign(static_cast<size_t>(std::max(layers.cornerCount, 0)), -1);
    for (int p = 0; p < layers.polygons; ++p)
    {
        // A polygon without a texture keeps its UVs too (unswapped): an untextured
        // material beside a textured one must not lose them.
        DezTexture* texture = mesh->GT(layers.textureIndices.At(p, -1), 0, E::eTextureDiffuse);
        const bool swap = texture && texture->GetSwapUV();
        const int first = mesh->GetPolygonVertexIndex(p);
        for (int j = 0; j < mesh->GetPolygonSize(p); ++j)
        {
            int index = 0;
            if (layers.uvMapping == E::eByControlPoint)
                index = layers.polygonVertices[first + j];
            else if (layers.uvMapping == E::eByPolygonVertex)
                index = mesh->GetTextureUVIndex(p, j, E::eTextureDiffuse);
            if (index < 0 || index >= layers.uvValues.count)
                continue;
            AppendUV(file, layers.uvValues.data[index], swap);
            uvs.cornerLine[static_cast<size_t>(first + j)] = static_cast<int>(uvs.written++);
        }
    }
    return uvs;
}

// Writes the "vn" lines: the normals turned into world space and made unit length.
void WriteNormalLines(DezReplacingOutputFile& file, const std::vector<DezVector4>& normals,
                      const DezAMatrix& normalMatrix)
{
    for (const DezVector4& normal : normals)
    {
        DezVector4 v = normalMatrix.MultT(DezVector4(normal[0], normal[1], normal[2], 0.0));
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0.0)
            v = DezVector4(v[0] / length, v[1] / length, v[2] / length, 0.0);
        file.AppendLine("vn", v[0], v[1], v[2]);
    }
}

// The material and texture of polygon p when they are selected per polygon.
std::pair<DezSurfaceMaterial*, DezTexture*> SelectionOf(const MeshLayers& layers, DezSurfaceMaterial* fallback,
                                                        int p)
{
    DezMesh* mesh = layers.mesh;
    const int m = layers.m;
    const int t = layers.t;
    DezSurfaceMaterial* material = nullptr;
    if (m == 0)
        material = fallback;
    else if (layers.materialMapping == E::eAllSame)
        material = mesh->GM(m - 1, 0);
    else if (layers.materialMapping == E::eByPolygon)
        material = mesh->GM(layers.materialIndices.At(p, -1), 0);
    else if (layers.materialMapping == E::eByControlPoint)
    {
        const int size = mesh->GetPolygonSize(p);
        const int corner = size > 0 ? layers.polygonVertices[mesh->GetPolygonVertexIndex(p)] : -1;
        material = mesh->GM(layers.materialIndices.At(corner, -1), 0);
    }
    DezTexture* texture = nullptr;
    if (t > 0 && layers.textureMapping == E::eAllSame)
        texture = mesh->GT(t - 1, 0, E::eTextureDiffuse);
    else if (t > 0 && layers.textureMapping == E::eByPolygon)
        texture = mesh->GT(layers.textureIndices.At(p, -1), 0, E::eTextureDiffuse);
    return {material, texture};
}

// The first vertex, texture coordinate and normal numbers of a mesh's lines.
struct LineBases
{
    long long vertex;
    long long textureCoordinate;
    long long normal;
};

// Appends the "f" line of polygon p.
void AppendFace(DezReplacingOutputFile& file, const MeshLayers& layers, const MeshUVs& uvs,
                const MeshNormals* normals, const LineBases& bases, int p)
{
    DezMesh* mesh = layers.mesh;
    const bool hasUVs = layers.uvValues.data != nullptr;
    file.Append("f");
    const int first = mesh->GetPolygonVertexIndex(p);
    const int size = mesh->GetPolygonSize(p);
    for (int j = 0; j < size; ++j)
    {
        const int corner = first + j;
        int b = layers.polygonVertices[corner];
        if (b < 0)
            b = 0;
        file.Append(" ");
        file.AppendInt(bases.vertex + b);
        long long uv = -1;
        if (hasUVs)
        {
            if (uvs.perCorner)
                uv = uvs.cornerLine[static_cast<size_t>(corner)];
            else if (layers.uvMapping == E::eByControlPoint)
                uv = b;
            else if (layers.uvMapping == E::eByPolygonVertex)
                uv = std::max(0, mesh->GetTextureUVIndex(p, j, E::eTextureDiffuse));
            // Only lines that were written are named.
            if (uv >= uvs.written)
                uv = -1;
        }
        if (uv >= 0)
        {
            file.Append("/");
            file.AppendInt(bases.textureCoordinate + uv);
        }
        if (normals)
        {
            file.Append(uv >= 0 ? "/" : "//");
            file.AppendInt(bases.normal + normals->LineOf(layers, p, corner, b));
        }
    }
    file.Append("\n");
}

} // namespace

// ---- the writer

DezWriterObj::DezWriterObj(DezManager& manager, int id, DezStatus& status)
    : DezSingleFileWriter(manager, id, status, true)
{
}

DezWriterObj::~DezWriterObj()
{
    FileClose();
    mMtlFile.Abandon();
}

DezWriter* DezWriterObj::Make(DezManager& manager, DezExporter& /*exporter*/, int /*mode*/, int id,
                              DezStatus& status)
{
    return DezNew<DezWriterObj>(manager, id, status);
}

void DezWriterObj::Notify(const DezString& detail)
{
    if (DezUserNotification* notification = mManager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

bool DezWriterObj::PreprocessScene(DezScene& scene)
{
    // Names keep their UTF-8 letters; only what would break a statement is replaced.
    DezSceneRenamer(&scene).RenameFor(DezSceneRenamer::eReplaceBlanksAndControls);
    DezMaterialConverter(mManager).AssignTexturesToLayerElements(scene);
    return true;
}

bool DezWriterObj::PostprocessScene(DezScene& scene)
{
    DezMaterialConverter(mManager).ConnectTexturesToMaterials(scene);
    return false;
}

bool DezWriterObj::IsGeometryNode(DezNode* node)
{
    const DezNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    if (!attribute)
        return false;
    const DezNodeAttribute::EType type = attribute->GetAttributeType();
    return type == DezNodeAttribute::eMesh || type == DezNodeAttribute::eNurbs || type == DezNodeAttribute::ePatch;
}

void DezWriterObj::TriangulateGeometry(DezNode* node)
{
    DezNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute->GetAttributeType() == DezNodeAttribute::eMesh)
    {
        // Normals stay as they are mapped: the faces name them per corner, so the
        // control points are written once and the mesh keeps its topology.
        if (mTriangulate)
            DezGeometryConverter(&mManager).Triangulate(attribute, true, false);
        return;
    }
    DezGeometryConverter(&mManager).Triangulate(attribute, true, false);
}

void DezWriterObj::CheckMaterials(DezNode* node)
{
    auto* container = static_cast<DezLayerContainer*>(node->GetNodeAttribute());
    if (container->GMC(0) > 0 || container->GTC(0, E::eTextureDiffuse) > 0)
        mHasMaterials = true;
}

bool DezWriterObj::InitNodes(DezNode* root)
{
    if (!root)
        return false;
    // Depth first, a node before its children, without recursion.
    std::vector<DezNode*> pending{root};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        if (IsGeometryNode(node))
        {
            TriangulateGeometry(node);
            if (IsGeometryNode(node))
                CheckMaterials(node);
        }
        for (int c = node->GetChildCount() - 1; c >= 0; --c)
            pending.push_back(node->GetChild(c));
    }
    return true;
}

void DezWriterObj::WriteNode(DezNode* root, DezScene* /*scene*/, bool recurse)
{
    std::vector<DezNode*> pending{root};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        DezNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute && attribute->GetAttributeType() == DezNodeAttribute::eMesh)
            WriteMesh(node, static_cast<DezMesh*>(attribute));
        if (recurse)
            for (int c = node->GetChildCount() - 1; c >= 0; --c)
                pending.push_back(node->GetChild(c));
    }
}

int DezWriterObj::FindObjMaterial(DezSurfaceMaterial* material, DezTexture* texture)
{
    auto found = mRecordIndex.find({material, texture});
    return found == mRecordIndex.end() ? -1 : found->second;
}

int DezWriterObj::RecordOf(DezSurfaceMaterial* material, DezTexture* texture)
{
    const int found = FindObjMaterial(material, texture);
    if (found >= 0)
        return found;
    std::string name = material->GetNameWithoutNameSpacePrefix().Buffer();
    if (material != mDefaultMaterial)
        if (size_t space = name.find(' '); space != std::string::npos)
            name[space] = '_';
    DezNameHandler handler(name.c_str());
    mRenamer.Rename(handler);
    DezFileTexture* file = texture && texture->GetClassId().Is(DezFileTexture::ClassId)
                               ? static_cast<DezFileTexture*>(texture)
                               : nullptr;
    mObjMaterials.push_back(std::make_unique<DezObjMaterial>(handler.GetCurrentName(), material, file));
    const int index = static_cast<int>(mObjMaterials.size()) - 1;
    mRecordIndex[{material, texture}] = index;
    WriteMaterial(handler.GetCurrentName(), material, file);
    return index;
}

void DezWriterObj::WriteMesh(DezNode* node, DezMesh* mesh)
{
    const MeshLayers layers(mesh);
    const int n = layers.n;
    const int m = layers.m;
    const int t = layers.t;
    if (n > 0 && !layers.controlPoints)
        return;
    const bool hasNormals = layers.EveryCornerHasNormal();
    const LineBases bases{mNextVertex, mNextTextureCoordinate, mNextNormal};
    const DezAMatrix global = node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    const DezAMatrix normalMatrix = global.Inverse().Transpose();

    const DezString name = node->GetNameWithoutNameSpacePrefix();
    mFile.Append("o ");
    mFile.Append(name.Buffer());
    mFile.Append("\ng ");
    mFile.Append(name.Buffer());
    mFile.Append("\n");

    // Deformation works on copies: a mesh shared by several nodes is deformed once per
    // node from its own points, and the scene keeps its shape.
    std::vector<DezVector4> points(layers.controlPoints, layers.controlPoints + n);
    const bool deformed =
        mDeformation && (mesh->GetShapeCount() != 0 || mesh->GetDeformerCount(DezDeformer::eSkin) > 0);
    const MeshNormals normals =
        DeformAndFindNormals(layers, hasNormals, deformed, Deformation{node, mesh, global}, points);

    for (const DezVector4& point : points)
    {
        const DezVector4 p = global.MultT(point);
        mFile.AppendLine("v", p[0], p[1], p[2]);
    }
    mNextVertex += n;

    const MeshUVs uvs = WriteTextureCoordinates(mFile, layers);
    mNextTextureCoordinate += static_cast<int>(uvs.written);

    if (hasNormals)
    {
        WriteNormalLines(mFile, normals.values, normalMatrix);
        mNextNormal += static_cast<int>(normals.values.size());
    }

    // Material selection: per polygon, or one pair for the whole mesh.
    const bool perPolygon = (m > 0 && layers.materialMapping != E::eAllSame) ||
                            (t > 0 && layers.textureMapping != E::eAllSame);
    auto useMaterial = [&](std::pair<DezSurfaceMaterial*, DezTexture*> pair) {
        if (!pair.first)
            return;
        const int record = RecordOf(pair.first, pair.second);
        mFile.Append("usemtl ");
        mFile.Append(mObjMaterials[static_cast<size_t>(record)]->mName.Buffer());
        mFile.Append("\n");
    };
    if (!perPolygon)
    {
        if (m > 0 || t > 0)
            useMaterial({m > 0 ? mesh->GM(m - 1, 0) : mDefaultMaterial,
                         t > 0 ? mesh->GT(t - 1, 0, E::eTextureDiffuse) : nullptr});
        else if (mHasMaterials)
            useMaterial({mDefaultMaterial, nullptr});
    }

    std::pair<DezSurfaceMaterial*, DezTexture*> current{nullptr, nullptr};
    for (int p = 0; p < layers.polygons; ++p)
    {
        if (perPolygon)
        {
            const auto pair = SelectionOf(layers, mDefaultMaterial, p);
            if (pair != current)
            {
                current = pair;
                useMaterial(pair);
            }
        }
        AppendFace(mFile, layers, uvs, hasNormals ? &normals : nullptr, bases, p);
    }
}

bool DezWriterObj::Write(DezDocument* document)
{
    DezScene* scene = SceneToWrite(document);
    if (!scene)
        return false;
    PreprocessScene(*scene);
    DezIOSettings* settings = GetIOSettings();
    mTriangulate = !settings || settings->GetBoolProp(kExportObjTriangulate, true);
    mDeformation = !settings || settings->GetBoolProp(kExportObjDeformation, true);
    if (!InitNodes(scene->GetRootNode()))
    {
        PostprocessScene(*scene);
        return false;
    }
    mFile.Append("# \n# Wavefront OBJ file\n# Created with Duvevevo DIV IVA\n# \n");
    if (mHasMaterials)
    {
        InitMtlLib();
        mFile.Append("mtllib ");
        mFile.Append(mMtlFileName.Buffer());
        mFile.Append("\n\n");
        DezNameHandler name("default");
        mRenamer.Rename(name);
        mDefaultMaterial = DezSurfaceMaterial::Create(scene, name.GetCurrentName());
    }
    WriteNode(scene->GetRootNode(), scene, true);
    if (mDefaultMaterial)
    {
        mDefaultMaterial->Destroy();
        mDefaultMaterial = nullptr;
    }
    DestroyObjMaterials();
    PostprocessScene(*scene);
    // Every file is complete before any takes its name: the texture copies, then the
    // library, then the OBJ file. When one cannot be finished or renamed, the copies
    // renamed so far are removed (they are new files: an existing one is never
    // copied over) and the temporary files go with the writer's files.
    bool written = !mWriteFailed && mFile.Finish();
    std::vector<const DezReplacingOutputFile*> renamed;
    for (auto& [destination, copy] : mTextureCopies)
    {
        if (!written)
            break;
        written = copy->Commit();
        if (written)
            renamed.push_back(copy.get());
    }
    if (written && mMtlFile.IsPending())
        written = mMtlFile.Commit();
    if (written)
        written = mFile.Commit();
    if (!written)
        for (const DezReplacingOutputFile* copy : renamed)
            std::remove(copy->GetTarget().Buffer());
    mTextureCopies.clear();
    mMtlFile.Abandon();
    mFile.Abandon();
    mWriteFailed = false;
    if (!written)
    {
        mStatus.SetCode(DezStatus::eFailure, "Out of disk space");
        return false;
    }
    return true;
}

} // namespace diviva
