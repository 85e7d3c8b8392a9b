// The OBJ writer: files, scene preparation and the groups of mesh nodes.
#include "diviva/fileio/obj/dezwriterobj.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/dezdeformedpoints.h"
#include "diviva/fileio/dezdocumentcheck.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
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

} // namespace

// ---- the writer

DezWriterObj::DezWriterObj(DezManager& manager, int id, DezStatus& status) : DezWriter(manager, id, status) {}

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

bool DezWriterObj::FileCreate(char* fileName)
{
    if (mFile.IsOpen())
        FileClose();
    if (fileName)
    {
        const DezString folder = DezPathUtils::GetFolderName(fileName);
        if (!folder.IsEmpty())
            DezPathUtils::Create(folder.Buffer());
    }
    if (!fileName || !mFile.Create(fileName, false))
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mFileName = fileName;
    return true;
}

bool DezWriterObj::FileClose()
{
    mFile.Abandon();
    mFileName = "";
    return true;
}

bool DezWriterObj::IsFileOpen()
{
    return mFile.IsOpen();
}

bool DezWriterObj::GetWriteOptions()
{
    return true;
}

void DezWriterObj::Notify(const DezString& detail)
{
    if (DezUserNotification* notification = mManager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

bool DezWriterObj::PreprocessScene(DezScene& scene)
{
    DezSceneRenamer(&scene).RenameFor(DezSceneRenamer::eReplaceNonAlphaNum);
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
    const int n = mesh->GetControlPointsCount();
    const int m = mesh->GMC(0);
    const int t = mesh->GTC(0, E::eTextureDiffuse);
    const int polygons = mesh->GetPolygonCount();
    DezLayer* layer = mesh->GetLayer(0);
    DezLayerElementMaterial* materialElement = layer ? layer->GetMaterials() : nullptr;
    DezLayerElementTexture* textureElement = layer ? layer->GetTextures(E::eTextureDiffuse) : nullptr;
    DezLayerElementUV* uvElement = layer ? layer->GetUVs(E::eTextureDiffuse) : nullptr;
    DezLayerElementNormal* normalElement = layer ? layer->GetNormals() : nullptr;
    const E::EMappingMode materialMapping = MappingOf(materialElement);
    const E::EMappingMode textureMapping = MappingOf(textureElement);
    const E::EMappingMode uvMapping = MappingOf(uvElement);

    DezLayerElementArrayTemplate<int>* materialArray = nullptr;
    mesh->GetMaterialIndices(&materialArray);
    DezLayerElementArrayTemplate<int>* textureArray = nullptr;
    if (t > 0)
        mesh->GetTextureIndices(&textureArray, E::eTextureDiffuse);
    const ReadView<int> materialIndices(materialArray);
    const ReadView<int> textureIndices(textureArray);
    const ReadView<DezVector4> normalValues(normalElement ? &normalElement->GetDirectArray() : nullptr);
    const E::EMappingMode normalMapping = MappingOf(normalElement);
    const bool normalsIndexed = normalElement && normalElement->GetReferenceMode() != E::eDirect;
    const ReadView<int> normalIndices(normalsIndexed ? &normalElement->GetIndexArray() : nullptr);
    const ReadView<DezVector2> uvValues(uvElement ? &uvElement->GetDirectArray() : nullptr);
    const DezVector4* controlPoints = mesh->GetControlPoints();
    if (n > 0 && !controlPoints)
        return;
    const int* polygonVertices = mesh->GetPolygonVertices();
    const int cornerCount = mesh->GetPolygonVertexCount();
    // The normal value of a corner (b its control point) through the element's
    // mapping and index array; -1 when it has none.
    auto normalSlot = [&](int p, int corner, int b) {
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
    };
    // Normals are written only when every corner has one.
    bool hasNormals = normalValues.data != nullptr;
    for (int p = 0; p < polygons && hasNormals; ++p)
    {
        const int first = mesh->GetPolygonVertexIndex(p);
        for (int j = 0; j < mesh->GetPolygonSize(p) && hasNormals; ++j)
            hasNormals = normalSlot(p, first + j, std::max(polygonVertices[first + j], 0)) >= 0;
    }
    const bool hasUVs = uvValues.data != nullptr;
    const long long vbase = mNextVertex;
    const long long tbase = mNextTextureCoordinate;
    const long long nbase = mNextNormal;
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
    std::vector<DezVector4> points(controlPoints, controlPoints + n);
    const bool deformed =
        mDeformation && (mesh->GetShapeCount() != 0 || mesh->GetDeformerCount(DezDeformer::eSkin) > 0);
    auto deform = [&](std::vector<DezVector4>& values) {
        if (mesh->GetShapeCount() != 0)
            ComputeShapeDeformation(node, mesh, values.data());
        if (mesh->GetDeformerCount(DezDeformer::eSkin) > 0)
            ComputeLinkDeformation(global, mesh, values.data(), DezEvaluatedGlobalMatrix);
    };
    // The "vn" values, and how a corner finds its line among them: the element's own
    // values named through its mapping; when deformed, one value per control point
    // (normals mapped by control point) or one per corner.
    enum class NormalLines
    {
        eSlot,
        eControlPoint,
        eCorner
    };
    NormalLines normalLines = NormalLines::eSlot;
    std::vector<DezVector4> normals;
    // eSlot: the line of each value of the element; equal values share one line (a
    // mesh stored with a normal per corner repeats the same few values).
    std::vector<int> slotLine;
    if (hasNormals && !deformed)
    {
        slotLine.resize(static_cast<size_t>(normalValues.count));
        std::unordered_map<NormalKey, int, NormalKeyHash> lineOf;
        for (int i = 0; i < normalValues.count; ++i)
        {
            const DezVector4& value = normalValues.data[i];
            NormalKey key;
            for (int k = 0; k < 3; ++k)
                std::memcpy(&key[static_cast<size_t>(k)], &value[k], sizeof(double));
            const auto [found, added] = lineOf.try_emplace(key, static_cast<int>(normals.size()));
            if (added)
                normals.push_back(value);
            slotLine[static_cast<size_t>(i)] = found->second;
        }
    }
    else if (hasNormals && normalMapping == E::eByControlPoint)
    {
        // The tip of each normal moves with its point.
        normalLines = NormalLines::eControlPoint;
        std::vector<DezVector4> tips(points);
        for (int i = 0; i < n; ++i)
        {
            const int slot = normalSlot(-1, -1, i);
            if (slot >= 0)
                tips[static_cast<size_t>(i)] = points[static_cast<size_t>(i)] + normalValues.data[slot];
        }
        deform(points);
        deform(tips);
        normals.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            normals[static_cast<size_t>(i)] = tips[static_cast<size_t>(i)] - points[static_cast<size_t>(i)];
    }
    else if (hasNormals)
    {
        // Each control point moves by its own affine map; its linear part, found from
        // the points moved by one unit along each axis, turns the normals of its corners.
        normalLines = NormalLines::eCorner;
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
        normals.resize(static_cast<size_t>(std::max(cornerCount, 0)));
        for (int p = 0; p < polygons; ++p)
        {
            const int first = mesh->GetPolygonVertexIndex(p);
            for (int j = 0; j < mesh->GetPolygonSize(p); ++j)
            {
                const int corner = first + j;
                const auto b = static_cast<size_t>(std::max(polygonVertices[corner], 0));
                const DezVector4& value = normalValues.data[normalSlot(p, corner, static_cast<int>(b))];
                if (b >= points.size())
                {
                    normals[static_cast<size_t>(corner)] = value;
                    continue;
                }
                DezVector4 turned(0, 0, 0, 0);
                for (int k = 0; k < 3; ++k)
                    turned = turned + (axes[k][b] - points[b]) * value[k];
                normals[static_cast<size_t>(corner)] = turned;
            }
        }
    }
    else if (deformed)
        deform(points);

    for (const DezVector4& point : points)
    {
        const DezVector4 p = global.MultT(point);
        mFile.AppendLine("v", p[0], p[1], p[2]);
    }
    mNextVertex += n;

    auto writeUV = [&](DezVector2 uv, bool swap) {
        mFile.Append("vt ");
        mFile.AppendFixed(swap ? uv[1] : uv[0]);
        mFile.Append(" ");
        mFile.AppendFixed(swap ? uv[0] : uv[1]);
        mFile.Append("\n");
    };
    // Texture coordinates: either the UV values in order, numbered through the UV
    // mapping, or one line per corner (textures per polygon), numbered per corner
    // written. A corner whose line was not written gets no number.
    long long uvWritten = 0;
    std::vector<int> cornerUV;
    bool perCorner = false;
    if (hasUVs)
    {
        if (t == 0 || textureMapping == E::eAllSame)
        {
            DezTexture* texture = t > 0 ? mesh->GT(t - 1, 0, E::eTextureDiffuse) : nullptr;
            const bool swap = texture && texture->GetSwapUV();
            for (int i = 0; i < uvValues.count; ++i)
                writeUV(uvValues.data[i], swap);
            uvWritten = uvValues.count;
        }
        else if (textureMapping == E::eByPolygon)
        {
            perCorner = true;
            cornerUV.assign(static_cast<size_t>(std::max(cornerCount, 0)), -1);
            for (int p = 0; p < polygons; ++p)
            {
                DezTexture* texture = mesh->GT(textureIndices.At(p, -1), 0, E::eTextureDiffuse);
                if (!texture)
                    continue;
                const bool swap = texture->GetSwapUV();
                const int first = mesh->GetPolygonVertexIndex(p);
                for (int j = 0; j < mesh->GetPolygonSize(p); ++j)
                {
                    int index = 0;
                    if (uvMapping == E::eByControlPoint)
                        index = polygonVertices[first + j];
                    else if (uvMapping == E::eByPolygonVertex)
                        index = mesh->GetTextureUVIndex(p, j, E::eTextureDiffuse);
                    if (index < 0 || index >= uvValues.count)
                        continue;
                    writeUV(uvValues.data[index], swap);
                    cornerUV[static_cast<size_t>(first + j)] = static_cast<int>(uvWritten++);
                }
            }
        }
    }
    mNextTextureCoordinate += static_cast<int>(uvWritten);

    if (hasNormals)
    {
        for (const DezVector4& normal : normals)
        {
            DezVector4 v = normalMatrix.MultT(DezVector4(normal[0], normal[1], normal[2], 0.0));
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (length > 0.0)
                v = DezVector4(v[0] / length, v[1] / length, v[2] / length, 0.0);
            mFile.AppendLine("vn", v[0], v[1], v[2]);
        }
        mNextNormal += static_cast<int>(normals.size());
    }

    // Material selection: per polygon, or one pair for the whole mesh.
    const bool perPolygon = (m > 0 && materialMapping != E::eAllSame) || (t > 0 && textureMapping != E::eAllSame);
    auto pairOf = [&](int p) -> std::pair<DezSurfaceMaterial*, DezTexture*> {
        DezSurfaceMaterial* material = nullptr;
        if (m == 0)
            material = mDefaultMaterial;
        else if (materialMapping == E::eAllSame)
            material = mesh->GM(m - 1, 0);
        else if (materialMapping == E::eByPolygon)
            material = mesh->GM(materialIndices.At(p, -1), 0);
        else if (materialMapping == E::eByControlPoint)
        {
            const int size = mesh->GetPolygonSize(p);
            const int corner = size > 0 ? polygonVertices[mesh->GetPolygonVertexIndex(p)] : -1;
            material = mesh->GM(materialIndices.At(corner, -1), 0);
        }
        DezTexture* texture = nullptr;
        if (t > 0 && textureMapping == E::eAllSame)
            texture = mesh->GT(t - 1, 0, E::eTextureDiffuse);
        else if (t > 0 && textureMapping == E::eByPolygon)
            texture = mesh->GT(textureIndices.At(p, -1), 0, E::eTextureDiffuse);
        return {material, texture};
    };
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
    for (int p = 0; p < polygons; ++p)
    {
        if (perPolygon)
        {
            const auto pair = pairOf(p);
            if (pair != current)
            {
                current = pair;
                useMaterial(pair);
            }
        }
        mFile.Append("f");
        const int first = mesh->GetPolygonVertexIndex(p);
        const int size = mesh->GetPolygonSize(p);
        for (int j = 0; j < size; ++j)
        {
            const int corner = first + j;
            int b = polygonVertices[corner];
            if (b < 0)
                b = 0;
            mFile.Append(" ");
            mFile.AppendInt(vbase + b);
            long long uv = -1;
            if (hasUVs)
            {
                if (perCorner)
                    uv = cornerUV[static_cast<size_t>(corner)];
                else if (uvMapping == E::eByControlPoint)
                    uv = b;
                else if (uvMapping == E::eByPolygonVertex)
                    uv = std::max(0, mesh->GetTextureUVIndex(p, j, E::eTextureDiffuse));
                // Only lines that were written are named.
                if (uv >= uvWritten)
                    uv = -1;
            }
            if (uv >= 0)
            {
                mFile.Append("/");
                mFile.AppendInt(tbase + uv);
            }
            if (hasNormals)
            {
                mFile.Append(uv >= 0 ? "/" : "//");
                const int line = normalLines == NormalLines::eSlot ? slotLine[static_cast<size_t>(normalSlot(p, corner, b))]
                                 : normalLines == NormalLines::eControlPoint ? b
                                                                             : corner;
                mFile.AppendInt(nbase + line);
            }
        }
        mFile.Append("\n");
    }
}

bool DezWriterObj::Write(DezDocument* document)
{
    if (!DezCheckSceneDocument(document, mStatus))
        return false;
    if (!mFile.IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    DezScene* scene = static_cast<DezScene*>(document);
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
