// The OBJ reader's scene: group records become nodes with polygon meshes, surface
// blocks become NURBS.
#include "diviva/fileio/obj/dezreaderobj.h"

#include "diviva/fileio/deznametext.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

namespace diviva
{

namespace
{

using E = DezLayerElement;

// A layer-element array of `count` items written in place (no copy of the values is
// held beside it), released when the writing is done.
template <class T> class WriteView
{
public:
    // Sizes the array before locking it, so the pointer covers `count` items. With a count of 0
    // nothing is locked and the view is not valid.
    WriteView(DezLayerElementArrayTemplate<T>& array, size_t count) : mArray(array)
    {
        mArray.Clear();
        mArray.Resize(static_cast<int>(count));
        if (count)
            mData = mArray.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    }
    ~WriteView()
    {
        // Only a lock that was obtained is released.
        if (!mData)
            return;
        // Release takes the address of a pointer, so it is given a local copy.
        void* pointer = mData;
        mArray.Release(&pointer, DezLayerElementArrayTemplate<T>::kType);
    }
    // A copy would release the same lock a second time.
    WriteView(const WriteView&) = delete;
    WriteView& operator=(const WriteView&) = delete;
    /// The item at `index` (the view must hold the array: check Valid first).
    T& operator[](size_t index) { return mData[index]; }
    // False for an empty array as well as for a failed lock, so callers treat both as nothing to
    // write.
    bool Valid() const { return mData != nullptr; }

private:
    // Held by reference: the array must outlive the view.
    DezLayerElementArrayTemplate<T>& mArray;
    T* mData = nullptr;
};

template <class T> void FillArray(DezLayerElementArrayTemplate<T>& array, const std::vector<T>& values)
{
    // The array is cleared and resized even for an empty vector, which leaves it empty; only the
    // copy is skipped.
    WriteView<T> view(array, values.size());
    if (view.Valid())
        std::copy(values.begin(), values.end(), &view[0]);
}

// The smoothing group as the sorted key of the faces: sign-extended to 64 bits and
// compared unsigned, so negative groups come after every other.
uint64_t SmoothingKey(int group)
{
    // Group 0 gives key 0 and sorts first, 5 gives 5, and -1 gives the largest 64-bit value and
    // sorts last.
    return static_cast<uint64_t>(static_cast<int64_t>(group));
}

} // namespace

// Needs the lists, groups and selections that BuildFromRecords left in the members. Each group
// becomes one node, attached only when its mesh is complete; the group records are gone on every
// way out.
bool DezReaderObj::LoadScene(DezScene& scene)
{
    DezNode* parent = scene.GetRootNode();
    if (!parent)
    {
        DeleteObjMeshes();
        return false;
    }
    if (mCreateReferenceNode)
    {
        DezString name = DezPathUtils::GetFileName(mFileName.Buffer(), false);
        name += "_root";
        DezNode* reference = DezNode::Create(&scene, name.Buffer());
        // If the reference node cannot be made, the groups go straight under the root and loading
        // continues.
        if (reference)
        {
            // Attached to the root before `parent` moves on to it, so that the group nodes below
            // land under the reference node.
            parent->AddChild(reference);
            parent = reference;
        }
    }
    for (auto& [key, record] : mGroups)
    {
        DezNameHandler name(DezNameToUTF8(record->mName).c_str());
        mRenamer.Rename(name);
        DezNode* node = DezNode::Create(&scene, name.GetCurrentName());
        if (!node)
        {
            // Nodes attached so far stay in the scene; Read reports the failure as lack of memory.
            DeleteObjMeshes();
            return false;
        }
        // The node is passed in before it carries the mesh, because the mesh's materials are
        // looked up on it.
        DezMesh* mesh = CreateDezMeshFromObjMesh(record.get(), node);
        if (!mesh)
        {
            // A group whose faces were all refused makes no node; the others still do.
            node->Destroy();
            continue;
        }
        node->SetNodeAttribute(mesh);
        // The flag covers the whole file: one textured material gives full shading to the nodes of
        // untextured groups too.
        if (mHasTexturedMaterial)
            node->SetShadingMode(DezNode::eFullShading);
        parent->AddChild(node);
        // Frees this group's faces and corners as soon as its mesh holds them, so records and
        // meshes of the whole file are not in memory together. The map keeps an empty pointer that
        // this loop does not visit again.
        record.reset();
    }
    DeleteObjMeshes();
    return true;
}

void DezReaderObj::DeleteObjMeshes()
{
    // Also fine for entries LoadScene has already emptied.
    mGroups.clear();
}

namespace
{

// The faces by ascending smoothing key, file order within a key; `anySmoothing`
// tells whether any face has a smoothing group.
std::vector<int> FaceOrder(const std::vector<DezObjFace>& faces, bool& anySmoothing)
{
    std::vector<int> order(faces.size());
    // Starts as file order 0, 1, 2 and so on, which is the result when the keys never fall.
    std::iota(order.begin(), order.end(), 0);
    anySmoothing = false;
    bool sorted = true;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        anySmoothing = anySmoothing || faces[f].mSmoothingGroup != 0;
        // Comparing neighbours is enough to know whether sorting is needed at all.
        if (f > 0 && SmoothingKey(faces[f].mSmoothingGroup) < SmoothingKey(faces[f - 1].mSmoothingGroup))
            sorted = false;
    }
    // The sort must be stable to keep file order within a group. Smoothing groups 2, 0, 1, 0 give
    // the order 1, 3, 2, 0.
    if (!sorted)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return SmoothingKey(faces[static_cast<size_t>(a)].mSmoothingGroup) <
                   SmoothingKey(faces[static_cast<size_t>(b)].mSmoothingGroup);
        });
    return order;
}

// The faces of a record in their mesh order, with the corners they name.
struct OrderedFaces
{
    // These refer to the caller's vectors, so the struct must not outlive them, nor may they
    // change while it is in use.
    const std::vector<DezObjFace>& faces;
    const std::vector<DezObjIndexGroup>& corners;
    const std::vector<int>& order;
    // The sum of mCount over all faces. The per-corner arrays are sized with it and written
    // without a further bounds check, so it must match the number of visits below.
    size_t cornerCount;

    // Calls visit(corner) for every corner in mesh order.
    template <class Visit> void ForEachCorner(Visit visit) const
    {
        // The polygons are appended in this same order, which is what lines the per-corner values
        // up with them.
        for (int f : order)
        {
            const DezObjFace& face = faces[static_cast<size_t>(f)];
            for (int c = 0; c < face.mCount; ++c)
                visit(corners[static_cast<size_t>(face.mFirstCorner + c)]);
        }
    }
};

// Gives the mesh one texture coordinate per corner; a corner without a coordinate
// repeats the one before it.
void FillCornerUVs(DezMesh* mesh, DezLayer* layer, const OrderedFaces& faces,
                   const std::vector<DezVector2>& textureCoordinates)
{
    // Runs for each mesh once the file has any texture coordinate, even if this group names none;
    // such a group gets (0, 0) throughout.
    mesh->InitTextureUVIndices(E::eByPolygonVertex, E::eTextureDiffuse);
    DezLayerElementUV* uvs = layer->GetUVs(E::eTextureDiffuse);
    if (!uvs)
    {
        uvs = DezLayerElementUV::Create(mesh, "");
        layer->SetUVs(uvs, E::eTextureDiffuse);
    }
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    WriteView<DezVector2> values(uvs->GetDirectArray(), faces.cornerCount);
    WriteView<int> indices(uvs->GetIndexArray(), faces.cornerCount);
    // Leaving here releases whichever of the two locks was obtained.
    if (!values.Valid() || !indices.Valid())
        return;
    // Used for corners that come before the first one with a coordinate. The value carries on
    // across face borders, since it lives outside the visit.
    DezVector2 current(0.0, 0.0);
    size_t k = 0;
    faces.ForEachCorner([&](const DezObjIndexGroup& corner) {
        const int uv = corner.mTextureIndex;
        // Both a missing index (negative) and one past the list leave `current` as it was. Corners
        // with indices 3, -1, 5 get coordinates 3, 3 and 5.
        if (uv >= 0 && static_cast<size_t>(uv) < textureCoordinates.size())
            current = textureCoordinates[static_cast<size_t>(uv)];
        values[k] = current;
        // Each corner points at its own value, so equal coordinates are stored again rather than
        // shared.
        indices[k] = static_cast<int>(k);
        ++k;
    });
}

// Gives the mesh the normal of every corner (each corner has one).
void FillCornerNormals(DezMesh* mesh, DezLayer* layer, const OrderedFaces& faces,
                       const std::vector<DezVector4>& normalValues)
{
    // Expects a valid mNormalIndex on each corner, as the lookup below has no check of its own.
    // The caller ensures this by calling only for records with mHasAllNormals set.
    mesh->InitNormals(static_cast<int>(faces.cornerCount));
    DezLayerElementNormal* element = layer->GetNormals();
    if (!element)
        return;
    element->SetMappingMode(E::eByPolygonVertex);
    element->SetReferenceMode(E::eDirect);
    WriteView<DezVector4> normals(element->GetDirectArray(), faces.cornerCount);
    if (!normals.Valid())
        return;
    size_t k = 0;
    faces.ForEachCorner([&](const DezObjIndexGroup& corner) {
        // Normals are stored direct, one per corner in mesh order, with no index array.
        normals[k++] = normalValues[static_cast<size_t>(corner.mNormalIndex)];
    });
}

// The layer's smoothing element, made and mapped by polygon.
DezLayerElementSmoothing* SmoothingElementOf(DezMesh* mesh, DezLayer* layer)
{
    // An element the layer already has is reused; otherwise one is made. By polygon means one
    // smoothing value per face, in the order the faces are appended.
    DezLayerElementSmoothing* element = layer->GetSmoothing();
    if (!element)
    {
        element = DezLayerElementSmoothing::Create(mesh, "");
        layer->SetSmoothing(element);
    }
    element->SetMappingMode(E::eByPolygon);
    return element;
}

} // namespace

void DezReaderObj::IndexMeshSlots(DezMesh* mesh, DezNode* node)
{
    // What the mesh and its node hold already, first name first, as a walk by name
    // would find it.
    mMaterialSlots.clear();
    // Both maps describe one mesh only; indices left from the one before would point into other
    // lists.
    mTextureSlots.clear();
    // A null node just leaves the material map empty. emplace does not replace an entry, so of two
    // materials with the same name the lower index wins.
    for (int i = 0, count = node ? node->GetMaterialCount() : 0; i < count; ++i)
        if (const DezSurfaceMaterial* material = node->GetMaterial(i))
            mMaterialSlots.emplace(material->GetName(), i);
    DezLayer* layer = mesh->GetLayer(0);
    if (DezLayerElementTexture* element = layer ? layer->GetTextures(E::eTextureDiffuse) : nullptr)
    {
        DezLayerElementArrayTemplate<DezTexture*>& textures = element->GetDirectArray();
        for (int i = 0, count = textures.GetCount(); i < count; ++i)
            if (const DezTexture* texture = textures.GetAt(i))
                mTextureSlots.emplace(texture->GetName(), i);
    }
    // Tells SlotsOf that the maps fit the current mesh, so they are filled once per mesh and only
    // if a selection is asked for.
    mIndexedStamp = mMeshStamp;
}

// Two levels of lookup: the slot answers repeated use of a selection within a mesh, and the name
// maps let different selections with equal names share an index.
const DezReaderObj::SelectionSlots& DezReaderObj::SlotsOf(int selection, DezMesh* mesh, DezNode* node)
{
    SelectionSlots& slot = mSlots[static_cast<size_t>(selection)];
    // A slot filled for an earlier mesh carries an older stamp and is worked out again, which
    // spares clearing all slots for each mesh.
    if (slot.mStamp == mMeshStamp)
        return slot;
    if (mIndexedStamp != mMeshStamp)
        IndexMeshSlots(mesh, node);
    const Selection& chosen = mSelections[static_cast<size_t>(selection)];
    // Index 0 is what a selection without material or texture keeps.
    slot.mMaterial = slot.mTexture = 0;
    // A material or texture is found by its name in the mesh's map: one of that name
    // added before takes the selection too.
    if (chosen.mMaterial)
    {
        const std::string name = chosen.mMaterial->GetName();
        auto found = mMaterialSlots.find(name);
        if (found != mMaterialSlots.end())
            slot.mMaterial = found->second;
        else
        {
            slot.mMaterial = mesh->AM(chosen.mMaterial, 0, node, false);
            // A negative result is kept in the slot but not under the name, so another selection
            // with that name tries again.
            if (slot.mMaterial >= 0)
                mMaterialSlots.emplace(name, slot.mMaterial);
        }
    }
    if (chosen.mTexture)
    {
        const std::string name = chosen.mTexture->GetName();
        auto found = mTextureSlots.find(name);
        if (found != mTextureSlots.end())
            slot.mTexture = found->second;
        else
        {
            // A texture whose name the map lacks is not in the mesh's list: it is
            // appended without the list's walk for it (as adding it would).
            DezLayer* layer = mesh->GetLayer(0);
            DezLayerElementTexture* element = layer ? layer->GetTextures(E::eTextureDiffuse) : nullptr;
            if (element)
            {
                // Appending to the element's array directly does not tell the scene about the
                // texture, so that is done here.
                if (DezScene* scene = mesh->GetScene())
                    scene->AddTexture(chosen.mTexture);
                slot.mTexture = element->GetDirectArray().Add(chosen.mTexture);
            }
            else
            {
                slot.mTexture = mesh->AT(chosen.mTexture, 0, E::eTextureDiffuse);
            }
            if (slot.mTexture >= 0)
                mTextureSlots.emplace(name, slot.mTexture);
        }
    }
    // Set last, when both indices are final.
    slot.mStamp = mMeshStamp;
    return slot;
}

DezMesh* DezReaderObj::CreateDezMeshFromObjMesh(DezObjMesh* objMesh, DezNode* node)
{
    // A group without faces gives no mesh, and LoadScene then destroys its node.
    if (!objMesh || objMesh->mFaces.empty() || !mScene)
        return nullptr;
    const std::vector<DezObjFace>& faces = objMesh->mFaces;
    const std::vector<DezObjIndexGroup>& corners = objMesh->mCorners;
    bool anySmoothing = false;
    // Everything stored per polygon or per corner below follows this one order; mixing it with
    // file order would attach values to the wrong faces.
    const std::vector<int> order = FaceOrder(faces, anySmoothing);

    // Control points numbered by first use, through one array over the vertex list.
    std::vector<int>& number = mNumbering;
    // Refilled only when the vertex count differs; otherwise the entries are all -1 already,
    // because Reset puts them back after each group.
    if (number.size() != mVertices.size())
        number.assign(mVertices.size(), -1);
    std::vector<int> points;
    size_t cornerCount = 0;
    for (int f : order)
    {
        const DezObjFace& face = faces[static_cast<size_t>(f)];
        for (int k = 0; k < face.mCount; ++k)
        {
            const int vertex = corners[static_cast<size_t>(face.mFirstCorner + k)].mVertexIndex;
            assert(vertex >= 0 && static_cast<size_t>(vertex) < mVertices.size());
            // A vertex gets a number the first time a corner names it. Faces 7 3 9 and 3 9 4 give
            // the points 7, 3, 9, 4 and the polygons 0 1 2 and 1 2 3, so the mesh holds only
            // vertices its group uses.
            if (number[static_cast<size_t>(vertex)] < 0)
            {
                number[static_cast<size_t>(vertex)] = static_cast<int>(points.size());
                points.push_back(vertex);
            }
        }
        cornerCount += static_cast<size_t>(face.mCount);
    }
    // The array is handed to the next group as it was found.
    struct Reset
    {
        // Declared after `points` and ahead of the first return that follows, so it runs on every
        // way out while that list still exists. Only the entries this group touched are reset,
        // which keeps many small groups over a large vertex list cheap.
        std::vector<int>& number;
        const std::vector<int>& points;
        ~Reset()
        {
            for (int vertex : points)
                number[static_cast<size_t>(vertex)] = -1;
        }
    } reset{number, points};
    // Faces without a single corner end here, before a mesh is made that would have to be
    // destroyed.
    if (points.empty())
        return nullptr;
    const OrderedFaces ordered{faces, corners, order, cornerCount};

    DezMesh* mesh = DezMesh::Create(mScene, "");
    mesh->InitControlPoints(static_cast<int>(points.size()));
    DezVector4* controlPoints = mesh->GetControlPoints();
    // Copies each used vertex to the position its number stands for.
    for (size_t i = 0; i < points.size(); ++i)
        controlPoints[i] = mVertices[static_cast<size_t>(points[i])];

    // Materials vary by polygon as soon as one library opened or one material was made; otherwise
    // a single entry covers the mesh.
    mesh->InitMaterialIndices(mMaterialLibraryValid ? E::eByPolygon : E::eAllSame);
    // The fill functions below use this layer without checking it for null.
    if (!mesh->GetLayer(0))
        mesh->CreateLayer();
    DezLayer* layer = mesh->GetLayer(0);

    if (!mTextureCoordinates.empty())
        FillCornerUVs(mesh, layer, ordered, mTextureCoordinates);

    // A group with no texture at all gets no texture element here.
    if (objMesh->mHasAnyTexture)
    {
        mesh->InitTextureIndices(E::eByPolygon, E::eTextureDiffuse);
        if (!objMesh->mHasAllTextures)
        {
            // Only for groups mixing textured and untextured faces. It goes in ahead of the real
            // textures, as untextured faces keep texture index 0 from SlotsOf, and its alpha of 0
            // keeps it from showing.
            DezTexture* empty = DezTexture::Create(mScene, "_empty_");
            empty->SetDefaultAlpha(0.0);
            mesh->AT(empty, 0, E::eTextureDiffuse);
        }
    }

    std::vector<int> smoothing;
    // Stays null when every face is in group 0, and the mesh then gets no smoothing element.
    DezLayerElementSmoothing* smoothingElement = anySmoothing ? SmoothingElementOf(mesh, layer) : nullptr;
    if (smoothingElement)
        smoothing.reserve(faces.size());

    // The material and texture index of each selection, found once per mesh.
    ++mMeshStamp;
    // SlotsOf indexes mSlots by selection, so the sizes must match. Fresh slots have stamp 0,
    // while the mesh stamp is at least 1 here, so none passes for filled.
    if (mMaterialLibraryValid && mSlots.size() != mSelections.size())
        mSlots.assign(mSelections.size(), SelectionSlots());
    // The first face's material and texture index go in as it is appended (it may make
    // their elements, as a polygon begun with them does); the other faces' go into the
    // elements at once, after the faces.
    std::vector<int> materialIndices, textureIndices;
    materialIndices.reserve(order.size());
    textureIndices.reserve(order.size());
    for (int f : order)
    {
        const DezObjFace& face = faces[static_cast<size_t>(f)];
        int materialIndex = 0;
        int textureIndex = 0;
        // Without any material both indices stay 0 for each face, and mSlots is not touched.
        if (mMaterialLibraryValid)
        {
            const SelectionSlots& slot = SlotsOf(face.mSelection, mesh, node);
            materialIndex = slot.mMaterial;
            textureIndex = slot.mTexture;
        }
        mesh->AppendPolygon();
        if (mesh->GetPolygonCount() == 1)
            mesh->StorePolygonIndices(&materialIndex, &textureIndex, 1, true);
        else
        {
            // The first face is missing from these arrays: for 3 faces, one pair is stored in the
            // loop and two after it.
            materialIndices.push_back(materialIndex);
            textureIndices.push_back(textureIndex);
        }
        for (int k = 0; k < face.mCount; ++k)
        {
            const DezObjIndexGroup& corner = corners[static_cast<size_t>(face.mFirstCorner + k)];
            // The numbering pass visited the same corners, so the entry is a control point index
            // and not -1.
            mesh->AddPolygon(number[static_cast<size_t>(corner.mVertexIndex)], -1);
        }
        mesh->EndPolygon();
        // Pushed in mesh order, so entry n belongs to polygon n.
        if (smoothingElement)
            smoothing.push_back(face.mSmoothingGroup);
    }
    // With a single face the arrays are empty and the count is 0.
    mesh->StorePolygonIndices(materialIndices.data(), textureIndices.data(), static_cast<int>(materialIndices.size()),
                              true);
    if (smoothingElement)
        FillArray(smoothingElement->GetDirectArray(), smoothing);
    // All or nothing: a group where some corners lack a normal gets no normals from the file.
    if (objMesh->mHasAllNormals)
        FillCornerNormals(mesh, layer, ordered, mNormals);
    return mesh;
}

// The surface's U and V change places in the NURBS: orders, point counts, knots and control points
// are all swapped, and changing one alone would break the surface.
DezNurbs* DezReaderObj::CreateDezGeometryFromObjSurf(DezObjSurf* surface, DezNode* node)
{
    // Only rational B-splines are built; for other kinds AddSurfaceNode destroys the node it made.
    if (!surface || surface->mCurveType != DezObjSurf::eBSpline || !surface->mRational || !mScene)
        return nullptr;
    // A direction has knots - degree - 1 control points: 8 knots at degree 3 give 4. The signed
    // type lets too few knots come out below 1 (3 knots at degree 3 give -1), which the check
    // below refuses, instead of wrapping to a huge count.
    const long long nU = static_cast<long long>(surface->mKnotsU.size()) - surface->mDegreeU - 1;
    const long long nV = static_cast<long long>(surface->mKnotsV.size()) - surface->mDegreeV - 1;
    // A grid that is empty, or larger than the control points given, makes no surface.
    if (surface->mDegreeU < 0 || surface->mDegreeV < 0 || nU < 1 || nV < 1 || nU * nV > surface->GetCount())
        return nullptr;
    DezNurbs* nurbs = DezNurbs::Create(mScene, "");
    // The order is the degree plus one, given for the surface's V first.
    nurbs->SetOrder(static_cast<unsigned>(surface->mDegreeV + 1), static_cast<unsigned>(surface->mDegreeU + 1));
    nurbs->InitControlPoints(static_cast<int>(nV), DezNurbs::eOpen, static_cast<int>(nU), DezNurbs::eOpen);
    nurbs->SetStep(3, 3);
    // A different count means the grid was not set up as asked, and the writes below rely on nU *
    // nV points.
    if (nurbs->GetControlPointsCount() != nU * nV)
    {
        nurbs->Destroy();
        return nullptr;
    }
    // U takes the surface's V knots. The shorter of the two lengths is copied, so neither the
    // file's list nor the NURBS's vector is overrun.
    if (double* knots = nurbs->GetUKnotVector())
        std::copy_n(surface->mKnotsV.begin(),
                    std::min<size_t>(surface->mKnotsV.size(), static_cast<size_t>(std::max(0, nurbs->GetUKnotCount()))),
                    knots);
    if (double* knots = nurbs->GetVKnotVector())
        std::copy_n(surface->mKnotsU.begin(),
                    std::min<size_t>(surface->mKnotsU.size(), static_cast<size_t>(std::max(0, nurbs->GetVKnotCount()))),
                    knots);
    DezVector4* points = nurbs->GetControlPoints();
    const int count = static_cast<int>(nU * nV);
    for (int i = 0; i < count; ++i)
    {
        // The file lists points with U running fastest, the NURBS wants V fastest. With nU = 4 and
        // nV = 3, point 5 goes to 5 / 4 + 3 * (5 % 4) = 4.
        const int vertex = surface->mVertexIndices[static_cast<size_t>(i)];
        // The cast turns a negative index into a huge one, so this one test catches both ends; the
        // control point then keeps what InitControlPoints gave it.
        if (static_cast<size_t>(vertex) < mVertices.size())
            points[SwapArrayIndex(i, static_cast<int>(nV), static_cast<int>(nU))] = mVertices[static_cast<size_t>(vertex)];
    }
    if (surface->mMaterial)
        nurbs->AM(surface->mMaterial, 0, node, false);
    if (surface->mTexture)
    {
        // The texture's directions are swapped along with those of the surface.
        surface->mTexture->SetSwapUV(true);
        nurbs->AT(surface->mTexture, 0, E::eTextureDiffuse);
    }
    return nurbs;
}

// Reads exactly three points and ignores their fourth component. For (0,0,0), (2,0,0), (0,3,0) the
// cross product is (0,0,6) and the result (0,0,1); swapping the last two points turns it round.
DezVector4 ComputeDefaultNormal(const DezVector4* points)
{
    const double ab[3] = {points[1][0] - points[0][0], points[1][1] - points[0][1], points[1][2] - points[0][2]};
    const double ac[3] = {points[2][0] - points[0][0], points[2][1] - points[0][1], points[2][2] - points[0][2]};
    DezVector4 n(ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0], 0.0);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Points on one line, or equal ones, have a cross product of length 0; the zero vector is
    // returned instead of dividing by it.
    if (length > 0.0)
        n = DezVector4(n[0] / length, n[1] / length, n[2] / length, 0.0);
    return n;
}

// Works in three passes: sum normals per smoothing group and vertex, turn the sums that are needed
// into new entries of mNormals, then point the corners without a normal at them. Faces in group 0
// are finished in the first pass with a flat normal.
bool DezReaderObj::FillNormals(DezObjMesh* objMesh)
{
    if (!objMesh)
        return false;
    bool anySmoothing = false;
    for (const DezObjFace& face : objMesh->mFaces)
        anySmoothing = anySmoothing || face.mSmoothingGroup != 0;
    // A record with group 0 only is left untouched, even if faces lack normals.
    if (!anySmoothing)
        return false;
    std::vector<DezObjIndexGroup>& corners = objMesh->mCorners;
    auto faceNormal = [&](const DezObjFace& face) {
        // Two corners span no plane, so such a face adds nothing to the sums.
        if (face.mCount < 3)
            return DezVector4(0.0, 0.0, 0.0, 0.0);
        // Only the first three corners count, so a larger polygon takes the direction of that
        // corner triangle.
        const DezVector4 p[3] = {mVertices[static_cast<size_t>(corners[static_cast<size_t>(face.mFirstCorner)].mVertexIndex)],
                                 mVertices[static_cast<size_t>(corners[static_cast<size_t>(face.mFirstCorner + 1)].mVertexIndex)],
                                 mVertices[static_cast<size_t>(corners[static_cast<size_t>(face.mFirstCorner + 2)].mVertexIndex)]};
        return ComputeDefaultNormal(p);
    };
    // Smoothing group -> vertex -> summed normal and whether a corner lacked one.
    std::map<int, std::map<int, std::pair<DezVector4, bool>>> sums;
    for (DezObjFace& face : objMesh->mFaces)
    {
        if (face.mHasAllNormals)
        {
            // A complete face outside any group needs nothing. One inside a group goes on, because
            // its normals contribute to neighbours that lack theirs.
            if (face.mSmoothingGroup == 0)
                continue;
        }
        if (face.mSmoothingGroup == 0)
        {
            // One new normal serves the whole face; corners that already had one are pointed at it
            // too.
            mNormals.push_back(faceNormal(face));
            for (int k = 0; k < face.mCount; ++k)
                corners[static_cast<size_t>(face.mFirstCorner + k)].mNormalIndex = static_cast<int>(mNormals.size()) - 1;
            face.mHasAllNormals = true;
            continue;
        }
        const DezVector4 computed = faceNormal(face);
        for (int k = 0; k < face.mCount; ++k)
        {
            const DezObjIndexGroup& corner = corners[static_cast<size_t>(face.mFirstCorner + k)];
            auto& sum = sums[face.mSmoothingGroup][corner.mVertexIndex];
            // A corner's own normal goes in where it has one, the face's computed one otherwise.
            // The reference into mNormals holds because nothing is appended while it is in use.
            const DezVector4& n = corner.mNormalIndex >= 0 ? mNormals[static_cast<size_t>(corner.mNormalIndex)] : computed;
            sum.first = DezVector4(sum.first[0] + n[0], sum.first[1] + n[1], sum.first[2] + n[2], 0.0);
            // Remembers that at least one corner here needs the result; vertices where all corners
            // have normals get no new entry.
            sum.second = sum.second || corner.mNormalIndex < 0;
        }
    }
    std::map<int, std::map<int, int>> assigned;
    for (auto& [group, vertices] : sums)
        for (auto& [vertex, sum] : vertices)
            if (sum.second)
            {
                // Scaling the sum to length 1 gives the average direction: (0,0,1) and (1,0,0) add
                // up to (1,0,1) and become about (0.707, 0, 0.707). Normals that cancel out stay a
                // zero vector.
                DezVector4 n = sum.first;
                const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (length > 0.0)
                    n = DezVector4(n[0] / length, n[1] / length, n[2] / length, 0.0);
                mNormals.push_back(n);
                assigned[group][vertex] = static_cast<int>(mNormals.size()) - 1;
            }
    for (DezObjFace& face : objMesh->mFaces)
    {
        if (face.mSmoothingGroup == 0)
            continue;
        for (int k = 0; k < face.mCount; ++k)
        {
            DezObjIndexGroup& corner = corners[static_cast<size_t>(face.mFirstCorner + k)];
            // The lookup finds an entry, since a corner without a normal is what set the flag for
            // its group and vertex. Normals read from the file are kept.
            if (corner.mNormalIndex < 0)
                corner.mNormalIndex = assigned[face.mSmoothingGroup][corner.mVertexIndex];
        }
        face.mHasAllNormals = true;
    }
    // Worked out again from the faces, as this flag decides whether the mesh gets its normals.
    objMesh->mHasAllNormals = true;
    for (const DezObjFace& face : objMesh->mFaces)
        objMesh->mHasAllNormals = objMesh->mHasAllNormals && face.mHasAllNormals;
    return true;
}

} // namespace diviva
