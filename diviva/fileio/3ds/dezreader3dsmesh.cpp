// The 3DS reader's materials, textures and meshes.
#include "diviva/fileio/3ds/dezreader3ds.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezfolder.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace diviva
{

namespace
{

using E = DezLayerElement;

void PlaceTexture(DezFileTexture* texture, const bitmap3ds& map)
{
    const double su = map.uScale, sv = map.vScale, ou = map.uOffset, ov = map.vOffset, r = map.rotation;
    if (r == 0.0)
    {
        texture->SetTranslation(-su * (ou + 0.5 * (1.0 - 1.0 / su)), -sv * (0.5 * (1.0 - 1.0 / sv) - ov));
    }
    else
    {
        DezAMatrix rotation;
        rotation.SetR(DezVector4(0.0, 0.0, -r, 0.0));
        const DezVector4 point = rotation.MultT(DezVector4((ou + 0.5) * -su, -sv * (0.5 - ov), 0.0, 0.0));
        texture->SetTranslation(point[0] + 0.5, point[1] + 0.5);
        texture->SetRotation(0.0, 0.0, -r);
    }
    texture->SetScale(su, sv);
    const DezTexture::EWrapMode wrap = map.tiling == 1 ? DezTexture::eRepeat : DezTexture::eClamp;
    texture->SetWrapMode(wrap, wrap);
}

bool SharesBit(int a, int b)
{
    return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0;
}

} // namespace

DezFileTexture* DezReader3ds::MakeTexture(const char* mapName, const std::string& clashName)
{
    std::string name = mapName;
    if (mTextureNames.count(name))
        name = clashName;
    DezFileTexture* texture = DezFileTexture::Create(mScene, name.c_str());
    if (!texture)
    {
        if (DezUserNotification* notification = mManager.GetUserNotification())
        {
            DezString detail = "Unable to load texture file: ";
            detail += mapName;
            detail += " .\n";
            notification->AddDetail(DezUserNotification::eFileIONotify, detail);
        }
        return nullptr;
    }
    ++mTextureNames[name];
    texture->SetFileName(MapFilePath(mapName).Buffer());
    return texture;
}

namespace
{

std::string Lower(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

} // namespace

DezString DezReader3ds::MapFilePath(const char* mapName)
{
    const DezString folder = DezPathUtils::GetFolderName(mFileName.Buffer());
    DezString path = folder;
    path += "/";
    path += mapName;
    path = DezPathUtils::Clean(path.Buffer());
    // 3DS files carry DOS names ("BRICK.JPG") while the files beside them may be
    // "brick.jpg": a missing plain name is looked for without regard to case.
    const std::string name = mapName;
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos || DezPathUtils::Exist(path.Buffer()))
        return path;
    if (!mFolderListed)
    {
        mFolderListed = true;
        DezFolder listing;
        if (listing.Open(folder.IsEmpty() ? "." : folder.Buffer()))
            do
            {
                const std::string entry = listing.GetEntryName();
                if (listing.GetEntryType() == 1 || entry.empty())
                    continue;
                auto [at, added] = mFolderFiles.emplace(Lower(entry), entry);
                if (!added && entry < at->second)
                    at->second = entry;
            } while (listing.Next());
    }
    auto found = mFolderFiles.find(Lower(name));
    if (found == mFolderFiles.end())
        return path;
    DezString other = folder;
    other += "/";
    other += found->second.c_str();
    return DezPathUtils::Clean(other.Buffer());
}

bool DezReader3ds::ImportMaterials()
{
    // The file textures already in the scene, for the name clashes.
    mTextureNames.clear();
    mFolderFiles.clear();
    mFolderListed = false;
    for (int i = 0, n = mScene->GetSrcObjectCount(); i < n; ++i)
        if (DezObject* object = mScene->GetSrcObject(i); object && object->GetClassId().Is(DezFileTexture::ClassId))
            ++mTextureNames[object->GetName()];

    mMultiTex.assign(mMaterialRecords.size(), MultiTex{});
    for (size_t i = 0; i < mMaterialRecords.size(); ++i)
    {
        const material3ds& record = *mMaterialRecords[i];
        DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, DezNameToUTF8(record.name).c_str());
        if (!phong)
            return false;
        mSceneMaterials.emplace(record.name, phong);
        MultiTex& textures = mMultiTex[i];
        if (mTexture && record.textureMap.name[0])
        {
            const std::string index = std::to_string(i);
            textures.mTexture1 = MakeTexture(record.textureMap.name, std::string(record.textureMap.name) + "-" + index);
            if (record.texture2Map.name[0])
                textures.mTexture2 =
                    MakeTexture(record.texture2Map.name, std::string(record.texture2Map.name) + "-" + index + ".2");
        }
        mMaterialNames.emplace(record.name, i);

        phong->Ambient.Set(DezDouble3(record.ambient.r, record.ambient.g, record.ambient.b));
        phong->AmbientFactor.Set(1.0);
        phong->Diffuse.Set(DezDouble3(record.diffuse.r, record.diffuse.g, record.diffuse.b));
        phong->DiffuseFactor.Set(1.0);
        phong->Specular.Set(DezDouble3(record.specular.r, record.specular.g, record.specular.b));
        phong->SpecularFactor.Set(static_cast<double>(record.shinStrength) / 0.75);
        phong->Shininess.Set(std::pow(2.0, 10.0 * std::min(2.0 * static_cast<double>(record.shininess), 1.0)));
        if (record.selfIllumPct != 0.0f)
        {
            phong->Emissive.Set(DezDouble3(record.diffuse.r, record.diffuse.g, record.diffuse.b));
            phong->EmissiveFactor.Set(record.selfIllumPct);
        }
        phong->TransparencyFactor.Set(record.transparency);
        phong->TransparentColor.Set(DezDouble3(1.0, 1.0, 1.0));

        if (DezFileTexture* texture = textures.mTexture1)
        {
            texture->SetDefaultAlpha(record.textureMap.percent);
            texture->SetMaterialUse(record.textureMap.percent < 1.0f ? DezFileTexture::eModelMaterial
                                                                       : DezFileTexture::eDefaultMaterial);
            texture->SetBlendMode(DezTexture::eTranslucent);
            PlaceTexture(texture, record.textureMap);
        }
        if (DezFileTexture* texture = textures.mTexture2)
        {
            texture->SetDefaultAlpha(record.texture2Map.percent);
            texture->SetBlendMode(DezTexture::eTranslucent);
            PlaceTexture(texture, record.texture2Map);
        }
    }
    return true;
}

// The work record of one mesh conversion: the per-face indices from the material
// groups, the mesh's placement and the texture coordinates gathered face by face.
struct DezReader3ds::MeshBuild
{
    std::vector<int> faceMaterial, faceTexture1, faceTexture2;
    bool secondLayer = false;
    bool split = false;
    DezLayer* layer1 = nullptr;
    DezAMatrix inverse;
    double mirror = 1.0;
    std::vector<DezVector2> uvs;
    std::vector<int> uvIndices;
    /// By face: the material and texture index of the first layer, then of the second.
    std::vector<int> polygonIndices[4];
};

namespace
{

// The inverse of the mesh's local matrix (identity when it is singular) and the x
// mirror sign of a mirrored mesh.
void PlaceMesh(const mesh3ds& record, DezAMatrix& inverse, double& mirror)
{
    DezAMatrix matrix;
    for (int r = 0; r < 4; ++r)
        matrix.SetRow(r, DezVector4(record.localMatrix[3 * r], record.localMatrix[3 * r + 1],
                                    record.localMatrix[3 * r + 2], r == 3 ? 1.0 : 0.0));
    const double determinant = matrix.Determinant();
    if (std::fabs(determinant) < static_cast<double>(1e-6f))
        matrix = DezAMatrix();
    // A mirrored mesh (a matrix of negative determinant) is stored mirrored once more
    // along its own x axis, the way the format's writers and readers agree on: its
    // points in the mesh's own frame are the inverse matrix's result with x negated.
    inverse = matrix.Inverse();
    mirror = determinant <= -static_cast<double>(1e-6f) ? -1.0 : 1.0;
}

// The mesh's second layer with its material, UV and texture elements, made when missing.
DezLayer* MakeSecondLayer(DezMesh* mesh)
{
    while (mesh->GetLayerCount() < 2)
        mesh->CreateLayer();
    DezLayer* layer1 = mesh->GetLayer(1);
    if (!layer1->GetMaterials())
    {
        DezLayerElementMaterial* element = DezLayerElementMaterial::Create(mesh, "");
        element->SetMappingMode(E::eByPolygon);
        element->SetReferenceMode(E::eIndexToDirect);
        layer1->SetMaterials(element);
    }
    if (!layer1->GetUVs(E::eTextureDiffuse))
    {
        DezLayerElementUV* element = DezLayerElementUV::Create(mesh, "");
        element->SetMappingMode(E::eByPolygonVertex);
        element->SetReferenceMode(E::eIndexToDirect);
        layer1->SetUVs(element, E::eTextureDiffuse);
    }
    if (!layer1->GetTextures(E::eTextureDiffuse))
    {
        DezLayerElementTexture* element = DezLayerElementTexture::Create(mesh, "");
        element->SetMappingMode(E::eByPolygon);
        element->SetReferenceMode(E::eIndexToDirect);
        element->SetBlendMode(static_cast<DezLayerElementTexture::EBlendMode>(1));
        layer1->SetTextures(E::eTextureDiffuse, element);
    }
    return layer1;
}

// Replaces the array's items with `values`.
template <class T> void FillArray(DezLayerElementArrayTemplate<T>& array, const std::vector<T>& values)
{
    DezFillLayerArray(array, values.data(), static_cast<int>(values.size()));
}

// The faces' material and texture indices into the by-polygon elements of the first
// layer (as a polygon begun with its indices stores them) and of the second, written
// at once.
void StorePolygonIndices(DezMesh* mesh, DezLayer* layer1, const std::vector<int> (&indices)[4])
{
    DezLayer* layer0 = mesh->GetLayer(0);
    auto store = [](DezLayerElement* element, DezLayerElementArrayTemplate<int>* array, const std::vector<int>& values,
                    bool firstLayer) {
        // Nothing was stored without a face.
        if (!element || values.empty())
            return;
        const bool byPolygon = element->GetMappingMode() == E::eByPolygon;
        if (firstLayer ? !byPolygon || element->GetReferenceMode() == E::eDirect
                       : !byPolygon && element->GetReferenceMode() != E::eIndexToDirect)
            return;
        FillArray(*array, values);
    };
    if (layer0)
    {
        DezLayerElementMaterial* materials = layer0->GetMaterials();
        DezLayerElementTexture* textures = layer0->GetTextures(E::eTextureDiffuse);
        store(materials, materials ? &materials->GetIndexArray() : nullptr, indices[0], true);
        store(textures, textures ? &textures->GetIndexArray() : nullptr, indices[1], true);
    }
    if (layer1)
    {
        DezLayerElementMaterial* materials = layer1->GetMaterials();
        DezLayerElementTexture* textures = layer1->GetTextures(E::eTextureDiffuse);
        store(materials, materials ? &materials->GetIndexArray() : nullptr, indices[2], false);
        store(textures, textures ? &textures->GetIndexArray() : nullptr, indices[3], false);
    }
}

// The gathered texture coordinates into the first layer's UVs, copied to the second layer's.
void StoreUVs(DezMesh* mesh, DezLayer* layer1, const std::vector<DezVector2>& uvs, const std::vector<int>& uvIndices)
{
    DezLayerElementUV* element = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    if (!element)
        return;
    FillArray(element->GetDirectArray(), uvs);
    FillArray(element->GetIndexArray(), uvIndices);
    if (!layer1)
        return;
    if (DezLayerElementUV* copy = layer1->GetUVs(E::eTextureDiffuse))
        if (copy->GetMappingMode() == E::eByPolygonVertex && copy->GetReferenceMode() == E::eIndexToDirect)
        {
            FillArray(copy->GetDirectArray(), uvs);
            FillArray(copy->GetIndexArray(), uvIndices);
            copy->SetMappingMode(element->GetMappingMode());
            copy->SetReferenceMode(element->GetReferenceMode());
        }
}

// Normals: the sum of the face normals at each control point, normalised; false
// when a polygon names a point the mesh does not have.
bool SetPointNormals(DezMesh* mesh, int pointCount)
{
    const DezVector4* points = mesh->GetControlPoints();
    std::vector<DezVector4> normals(static_cast<size_t>(pointCount), DezVector4(0.0, 0.0, 0.0, 0.0));
    const int* polygonVertices = mesh->GetPolygonVertices();
    for (int p = 0, n = mesh->GetPolygonCount(); p < n; ++p)
    {
        const int start = mesh->GetPolygonVertexIndex(p);
        const int size = mesh->GetPolygonSize(p);
        if (size <= 2)
            continue;
        for (int k = 0; k < size; ++k)
            if (polygonVertices[start + k] < 0 || polygonVertices[start + k] >= pointCount)
                return false;
        const DezVector4& p0 = points[polygonVertices[start]];
        const DezVector4& p1 = points[polygonVertices[start + 1]];
        const DezVector4& p2 = points[polygonVertices[start + 2]];
        const DezVector4 normal = (p2 - p1).CrossProduct(p0 - p1);
        for (int k = 0; k < size; ++k)
            normals[static_cast<size_t>(polygonVertices[start + k])] += normal;
    }
    mesh->InitNormals(pointCount);
    if (DezLayerElementNormal* element = mesh->GetLayer(0)->GetNormals())
    {
        auto& direct = element->GetDirectArray();
        for (int i = 0; i < pointCount && i < direct.GetCount(); ++i)
        {
            DezVector4 normal = normals[static_cast<size_t>(i)];
            normal.Normalize();
            direct.SetAt(i, normal);
        }
    }
    return true;
}

} // namespace

int DezReader3ds::FirstSharing(int v, int mask) const
{
    for (int e = mSplitHead[static_cast<size_t>(v)]; e >= 0; e = mSplitNext[static_cast<size_t>(e)])
        if (SharesBit(mSplit[static_cast<size_t>(e)].smoothGroups, mask))
            return e;
    return -1;
}

bool DezReader3ds::SplitVertices(const mesh3ds& record, bool split)
{
    // The list keeps the order the rule counts in; beside it, each file vertex keeps
    // the chain of its entries with a non-zero mask, in list order (mSplitHead,
    // mSplitNext), and its first entry with mask 0 (mSplitZero). An entry of mask 0
    // never shares a bit, and a new non-zero entry only comes when its mask shares no
    // bit with the others, so a chain holds at most 32 entries: the first entry
    // sharing a bit is found without walking the list.
    const int vertexCount = record.vertexCount;
    mSplit.resize(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
        mSplit[static_cast<size_t>(i)] = NewOld{i, -1, -1};
    mSplitNext.assign(static_cast<size_t>(vertexCount), -1);
    mSplitHead.assign(split ? static_cast<size_t>(vertexCount) : 0, -1);
    mSplitZero.assign(split ? static_cast<size_t>(vertexCount) : 0, -1);
    if (!split)
        return true;
    std::vector<int> lastOf(static_cast<size_t>(vertexCount), -1);
    auto addEntry = [&](int e, int v, int mask) {
        if (mask == 0)
        {
            if (mSplitZero[static_cast<size_t>(v)] < 0)
                mSplitZero[static_cast<size_t>(v)] = e;
            return;
        }
        if (lastOf[static_cast<size_t>(v)] < 0)
            mSplitHead[static_cast<size_t>(v)] = e;
        else
            mSplitNext[static_cast<size_t>(lastOf[static_cast<size_t>(v)])] = e;
        lastOf[static_cast<size_t>(v)] = e;
    };
    for (int f = 0; f < record.faceCount; ++f)
    {
        const face3ds& face = record.faces[f];
        const int corners[3] = {face.vertex1, face.vertex2, face.vertex3};
        for (int v : corners)
            if (v >= vertexCount)
                return false;
        const int mask = static_cast<int>(record.smoothGroups[f]);
        for (int v : corners)
        {
            NewOld& first = mSplit[static_cast<size_t>(v)];
            if (first.oldIndex < 0)
            {
                first = NewOld{v, v, mask};
                addEntry(v, v, mask);
                continue;
            }
            const int found = mask == 0 ? -1 : FirstSharing(v, mask);
            if (found >= 0)
            {
                mSplit[static_cast<size_t>(found)].smoothGroups |= mask;
                continue;
            }
            const int added = static_cast<int>(mSplit.size());
            mSplit.push_back(NewOld{added, v, mask});
            mSplitNext.push_back(-1);
            addEntry(added, v, mask);
        }
    }
    return true;
}

void DezReader3ds::GroupMaterials(const mesh3ds& record, DezMesh* mesh, MeshBuild& build)
{
    const int faceCount = record.faceCount;
    std::vector<DezSurfaceMaterial*>& materials = mMeshMaterials[mesh];
    // Each material's index in the mesh's list, the first where one repeats.
    std::unordered_map<DezSurfaceMaterial*, int> materialIndex;
    for (size_t m = 0; m < materials.size(); ++m)
        materialIndex.emplace(materials[m], static_cast<int>(m));
    // A face whose material has no texture map shows no texture (-1), also a face of
    // no group or of a material the file does not hold (see AddFaces).
    if (record.materialGroupCount)
    {
        build.faceMaterial.assign(static_cast<size_t>(faceCount), 0);
        build.faceTexture1.assign(static_cast<size_t>(faceCount), -1);
        build.faceTexture2.assign(static_cast<size_t>(faceCount), -1);
    }
    for (int g = 0; g < record.materialGroupCount; ++g)
    {
        const matgroup3ds& group = record.materialGroups[g];
        int indices[3] = {0, -1, -1};
        auto found = mSceneMaterials.find(group.name);
        if (found != mSceneMaterials.end() && mMaterial)
        {
            const auto [at, added] = materialIndex.emplace(found->second, static_cast<int>(materials.size()));
            indices[0] = at->second;
            if (added)
                materials.push_back(found->second);
            // The first material record of the name, as mMaterialNames keeps it.
            auto textures = mMaterialNames.find(group.name);
            if (record.texVertexCount && textures != mMaterialNames.end() &&
                mMaterialRecords[textures->second]->textureMap.name[0] && mTexture)
            {
                const MultiTex& multi = mMultiTex[textures->second];
                if (multi.mTexture1)
                    indices[1] = mesh->AT(multi.mTexture1, 0, E::eTextureDiffuse);
                if (multi.mTexture2)
                {
                    indices[2] = mesh->AT(multi.mTexture2, 0, E::eTextureDiffuse);
                    build.secondLayer = true;
                }
            }
        }
        for (int k = 0; k < group.faceCount; ++k)
        {
            const int face = group.faces[k];
            // Face indices beyond the faces would write outside the lists: skipped.
            if (face >= faceCount)
                continue;
            build.faceMaterial[static_cast<size_t>(face)] = indices[0];
            build.faceTexture1[static_cast<size_t>(face)] = indices[1];
            build.faceTexture2[static_cast<size_t>(face)] = indices[2];
        }
    }
}

bool DezReader3ds::AddFaces(const mesh3ds& record, DezMesh* mesh, MeshBuild& build)
{
    const int vertexCount = record.vertexCount;
    const int faceCount = record.faceCount;
    DezVector4* points = mesh->GetControlPoints();
    const double scale = mReferenceNode ? 1.0 : mScale;
    build.uvIndices.reserve(static_cast<size_t>(faceCount) * 3);
    for (int k = 0; k < (build.layer1 ? 4 : 2); ++k)
        build.polygonIndices[k].reserve(static_cast<size_t>(faceCount));
    // Every face is one polygon of three corners: the polygon lists are taken at once
    // rather than grown (and copied) step by step.
    mesh->ReservePolygons(faceCount, faceCount * 3);
    // In a mesh that shows textures, a face of a material without one shows none (-1);
    // a mesh without any texture keeps 0 on every face, an index that names nothing.
    const bool textured = mesh->GTC(0, E::eTextureDiffuse) > 0;
    for (int f = 0; f < faceCount; ++f)
    {
        const face3ds& face = record.faces[f];
        int material = 0;
        if (mMaterial && !build.faceMaterial.empty() && build.faceMaterial[static_cast<size_t>(f)] >= 0)
            material = build.faceMaterial[static_cast<size_t>(f)];
        int texture = 0;
        int layer1Texture = 0;
        if (mTexture && textured)
        {
            const int t1 = build.faceTexture1.empty() ? -1 : build.faceTexture1[static_cast<size_t>(f)];
            const int t2 = build.faceTexture2.empty() ? -1 : build.faceTexture2[static_cast<size_t>(f)];
            texture = t2 >= 0 ? t2 : t1;
            layer1Texture = t2 >= 0 ? t1 : -1;
        }
        // The indices go into the elements with the others at once (StorePolygonIndices).
        mesh->AppendPolygon();
        build.polygonIndices[0].push_back(material);
        build.polygonIndices[1].push_back(texture);
        if (build.layer1)
        {
            build.polygonIndices[2].push_back(material);
            build.polygonIndices[3].push_back(layer1Texture);
        }
        const int corners[3] = {face.vertex1, face.vertex2, face.vertex3};
        for (int v : corners)
            if (v >= vertexCount)
                return false;
        const int mask = build.split ? static_cast<int>(record.smoothGroups[f]) : 0;
        for (int v : corners)
        {
            const point3ds& p = record.vertices[v];
            const DezVector4 w = build.inverse.MultT(DezVector4(p.x, p.y, p.z, 1.0));
            int index = v;
            if (build.split)
            {
                // The first entry of the vertex whose mask shares a bit with the face's
                // (for mask 0: whose mask is 0), else the vertex itself.
                const int e = mask == 0 ? mSplitZero[static_cast<size_t>(v)] : FirstSharing(v, mask);
                if (e >= 0)
                    index = mSplit[static_cast<size_t>(e)].newIndex;
            }
            points[index] = DezVector4(build.mirror * w[0] * scale, w[2] * scale, -w[1] * scale, 0.0);
            // A texture vertex beyond the texture vertices reads as (0, 0).
            DezVector2 uv(0.0, 0.0);
            if (record.texVertices && v < record.texVertexCount)
                uv = DezVector2(record.texVertices[v].u, record.texVertices[v].v);
            if (build.uvs.size() < static_cast<size_t>(v) + 1)
                build.uvs.resize(static_cast<size_t>(v) + 1, DezVector2(0.0, 0.0));
            build.uvs[static_cast<size_t>(v)] = uv;
            // The corner's UV index goes into the UV element with the others at once
            // (StoreUVs), not appended here.
            build.uvIndices.push_back(v);
            mesh->AddPolygon(index);
        }
        mesh->EndPolygon();
    }
    return true;
}

bool DezReader3ds::ConvertMesh3DStoDez(mesh3ds* record, DezMesh* mesh)
{
    if (!record)
        return true;
    auto badIndex = [this]() {
        mStatus.SetCode(DezStatus::eIndexOutOfRange, "%s", ErrCodeToString3ds(ERR_INVALID_DATA));
        return false;
    };

    MeshBuild build;
    build.split = record->smoothGroups && mSmoothgroup && record->faceCount > 0;
    if (!SplitVertices(*record, build.split))
        return badIndex();

    const int pointCount = static_cast<int>(mSplit.size());
    mesh->InitControlPoints(pointCount);
    mesh->InitNormals(0);
    mesh->InitMaterialIndices(E::eByPolygon);
    mesh->InitTextureIndices(E::eByPolygon);
    mesh->InitTextureUVIndices(E::eByPolygonVertex);

    PlaceMesh(*record, build.inverse, build.mirror);
    GroupMaterials(*record, mesh, build);
    if (build.secondLayer)
        build.layer1 = MakeSecondLayer(mesh);

    // The UVs gathered so far are stored even when a face names a missing vertex.
    const bool ok = AddFaces(*record, mesh, build);
    StorePolygonIndices(mesh, build.layer1, build.polygonIndices);
    StoreUVs(mesh, build.layer1, build.uvs, build.uvIndices);
    if (!ok)
        return badIndex();
    if (!SetPointNormals(mesh, pointCount))
        return badIndex();
    return true;
}

} // namespace diviva
