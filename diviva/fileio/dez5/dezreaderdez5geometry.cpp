// Meshes, NURBS, patches, skins, clusters and blend shapes of a DEZ 5 read.
//
// Geometry comes in two layouts. In the old one a mesh keeps its normals, colours,
// material and texture ids and UVs as plain fields, texture layers as
// "GeometryLayer" blocks, and its links and shapes inline; in the object layout
// typed layer-element blocks are placed on layers by "Layer" blocks, as in DEZ 6
// files. Fields read alike in every DEZ reader (points, polygons, the NURBS and
// patch grids, layer-element blocks, link fields) come from the shared reads of
// the DEZ 7 folder. Every index read against an array already read is checked
// before it is stored, so no element leaves this reader pointing past its data.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

namespace diviva
{

namespace
{

using Elem5 = DezLayerElement;

// ReadMesh puts this text in the status when the polygon index read fails. It then returns before
// normals, layers, links or shapes are touched, since those steps rely on the polygon and
// polygon-vertex counts.
const char* const kGeo5BadPolygon =
    "Bad value in array (PolygonVertexIndex) would cause an out of bounds access";
// Fills both form messages of the table below. ReadNurb recognises an unknown form by comparing
// the status text with this string, so the table and that comparison must keep using the same
// constant.
const char* const kGeo5UnknownForm = "Type of nurb unknown";
const char* const kGeo5BadShapeIndex = "Invalid parameter while reading shape indices";

// "Closed" is closed only from "NurbVersion" 101 on (set per record); an unknown
// "Form" token and an absent "Form" are periodic.
const DezSurfaceKind kGeo5Nurbs = {"NurbOrder",
                                   kGeo5UnknownForm,
                                   kGeo5UnknownForm,
                                   "Control point definition error (wrong number of data)",
                                   "Weight must be greater than 0 (invalid data)",
                                   "Multiplicity U definition error (wrong number of data)",
                                   "Multiplicity V definition error (wrong number of data)",
                                   "U knot vector definition error (wrong number of data)",
                                   "V knot vector definition error (wrong number of data)",
                                   DezNurbs::ePeriodic,
                                   DezNurbs::ePeriodic,
                                   true,
                                   false,
                                   false};

/// The values of the open field (an array value or plain values) into `values`.
template <class T> void Geo5ReadOpenField(DezIO& io, std::vector<T>& values)
{
    // Gives the shared read a buffer of the size it asks for. The vector must outlive the call,
    // because the read writes straight into its storage.
    auto room = [&values](int n) -> T*
    {
        values.resize(size_t(n));
        return values.data();
    };
    // Cuts the vector to the number of values the read reports, with a negative result taken as
    // none. If room was asked for 12 values and 9 came back, 9 stay.
    values.resize(size_t(std::max(DezReadValuesInto<T>(io, room), 0)));
}

/// The values of the named field; false when the block has no such field.
template <class T> bool Geo5ReadField(DezIO& io, const char* field, std::vector<T>& values)
{
    // Clearing first means a missing field leaves an empty vector, not values from an earlier
    // read. Callers can so tell an absent field (false) from a present but empty one (true with no
    // values).
    values.clear();
    if (!io.FieldReadBegin(field))
        return false;
    Geo5ReadOpenField(io, values);
    io.FieldReadEnd();
    return true;
}

/// Layer 0 of the geometry, made when missing (null only when no layer can be made).
DezLayer* Geo5Layer0(DezGeometryBase& geometry)
{
    if (!geometry.GetLayer(0))
        geometry.CreateLayer();
    return geometry.GetLayer(0);
}

/// Whether every index lies in [0, count).
bool Geo5IndicesWithin(const DezLayerElementArrayTemplate<int>& indices, int count)
{
    // An empty array passes, since it has no index that could leave the range. With a count of 0,
    // one index of any value is enough to fail.
    const int n = indices.GetCount();
    if (n == 0)
        return true;
    // The const is cast away just to take the lock; the values are read and not changed. If the
    // lock yields no pointer the answer is false, so callers treat indices they could not check as
    // bad.
    auto& array = const_cast<DezLayerElementArrayTemplate<int>&>(indices);
    int* values = array.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock);
    if (!values)
        return false;
    const bool within = std::all_of(values, values + n, [count](int v) { return v >= 0 && v < count; });
    // The lock has to be given back on the way out, which is why the result is kept in a variable
    // and not returned from the test itself.
    array.Release(reinterpret_cast<void**>(&values), DezLayerElementArrayTemplate<int>::kType);
    return within;
}

/// Empties an index-to-direct element whose indices leave its direct array.
template <class T> void Geo5EmptyWhenOutOfRange(DezLayerElementTemplate<T>* element)
{
    // Elements in other reference modes are left as they are, because their index array does not
    // point into the direct array. A null element is accepted, so callers can pass what a layer
    // returns without a test.
    if (!element || element->GetReferenceMode() != Elem5::eIndexToDirect)
        return;
    const DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(element);
    const DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element);
    // One bad index clears the whole element. With 4 values and indices 0, 3, 4 the 4 is past the
    // end, so nothing of the element is kept.
    if (direct && indices && !Geo5IndicesWithin(*indices, direct->GetCount()))
        element->Clear();
}

/// Keeps the cluster's indices within [0, points), each with its weight.
void Geo5DropBadLinkIndices(DezCluster& cluster, int points)
{
    // The common case, where every index is good, returns here and leaves the arrays untouched.
    const int n = cluster.GetControlPointIndicesCount();
    const int* indices = cluster.GetControlPointIndices();
    const double* weights = cluster.GetControlPointWeights();
    if (n == 0 || std::all_of(indices, indices + n, [points](int v) { return v >= 0 && v < points; }))
        return;
    // Survivors are collected in separate vectors, because the cluster's own arrays are resized
    // below while the old contents are still needed. With 8 points, indices 0, 9, 3 and weights
    // 0.5, 0.2, 1.0 become 0, 3 and 0.5, 1.0.
    std::vector<int> keptIndices;
    std::vector<double> keptWeights;
    for (int i = 0; i < n; ++i)
        if (indices[i] >= 0 && indices[i] < points)
        {
            keptIndices.push_back(indices[i]);
            keptWeights.push_back(weights[i]);
        }
    const int kept = static_cast<int>(keptIndices.size());
    cluster.SetControlPointIWCount(0);
    // The count has to be set before the copies below, and both pointers are asked for again after
    // it, since those taken at the top belong to the arrays as they were before the resize.
    cluster.SetControlPointIWCount(kept);
    std::copy(keptIndices.begin(), keptIndices.end(), cluster.GetControlPointIndices());
    std::copy(keptWeights.begin(), keptWeights.end(), cluster.GetControlPointWeights());
}

} // namespace

// ---- Meshes --------------------------------------------------------------

bool DezReaderDez5_Impl::ReadMesh(DezMesh& mesh)
{
    // A missing version reads as 0, so such a mesh counts as an early one and goes through
    // CorrectTextureLayers at the end when it has the old layout.
    const int version = mIO->FieldReadI("GeometryVersion", 0);
    // Points come before polygons, and both before the steps: the colour, UV, link and shape reads
    // size or check their data by the point and polygon-vertex counts.
    DezReadMeshVertices(*mIO, mesh);
    if (!DezReadMeshPolygonIndex(*mIO, *mStatus, mesh, true))
    {
        mStatus->SetCode(DezStatus::eIndexOutOfRange, "%s", kGeo5BadPolygon);
        return false;
    }
    // Each step is followed by a look at the status: a block the container could not
    // parse ends the mesh.
    using Step = void (*)(DezReaderDez5_Impl&, DezMesh&);
    static constexpr Step kObjectSteps[] = {
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadLayerElements(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadGeometryLinks(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadGeometryShapes(m); },
    };
    // The order matters. ReadGeometry fills mGeometryTextures, which the assignation and texture
    // id steps consult. The assignation step in turn calls the mesh's index initialisers before
    // the two id steps look for elements to fill.
    static constexpr Step kOldSteps[] = {
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshNormals(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshPolyGroupIndex(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshVertexColors(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadGeometry(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshAssignation(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshMaterialsID(m); },
        [](DezReaderDez5_Impl& r, DezMesh& m) { r.ReadMeshTexturesID(m); },
    };
    const bool old = IsOldLayout();
    // The two tables differ in length, so both are viewed through a span to share one loop. The
    // steps' own return values are dropped here; colours that do not fit, for example, are cleared
    // by their step and the mesh goes on.
    for (Step step : old ? std::span<const Step>(kOldSteps) : std::span<const Step>(kObjectSteps))
    {
        step(*this, mesh);
        if (mStatus->GetCode() == DezStatus::eInvalidFile)
            return false;
    }
    if (!old)
        return true;
    // The UV fields sit in a "GeometryUVInfo" block when there is one, else on the mesh.
    bool inField = mIO->FieldReadBegin("GeometryUVInfo");
    const bool inBlock = inField && mIO->FieldReadBlockBegin();
    // A field that holds no block is closed again at once. Otherwise the UV reads below would look
    // for their fields inside it and not on the mesh.
    if (inField && !inBlock)
    {
        mIO->FieldReadEnd();
        inField = false;
    }
    // The three reads depend on each other in this order: the first sets the mapping mode, the
    // second sizes the UV array by that mode, and the third uses both the mode and the number of
    // UVs. Without textures in the list, no UVs are read here.
    if (!mGeometryTextures.empty())
    {
        ReadMeshTextureType(mesh);
        ReadMeshTextureUV(mesh);
        ReadMeshTextureIndex(mesh);
    }
    // Closed in the reverse of the order they were opened: the block first, then the field around
    // it.
    if (inBlock)
        mIO->FieldReadBlockEnd();
    if (inField)
        mIO->FieldReadEnd();
    if (version <= 123)
        CorrectTextureLayers(mesh);
    return true;
}

// Reads the normals as flat triples into layer 0. The division drops an incomplete triple, so 8
// values give 2 normals. The fourth component is set to 0, as a normal is a direction. Without the
// field the mesh is left alone.
bool DezReaderDez5_Impl::ReadMeshNormals(DezMesh& mesh)
{
    std::vector<double> values;
    if (!Geo5ReadField(*mIO, "Normals", values))
        return true;
    const int n = static_cast<int>(values.size() / 3);
    mesh.InitNormals(n);
    // The layer is looked up after InitNormals, so the array filled below belongs to the element
    // which that call set up.
    const DezLayer* layer = mesh.GetLayer(0);
    DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(layer ? layer->GetNormals() : nullptr);
    if (direct && n > 0)
        StoreItems(*direct, n,
                   [&values](int i)
                   {
                       const double* v = &values[3 * size_t(i)];
                       return DezVector4(v[0], v[1], v[2], 0.0);
                   });
    return true;
}

// Groups are accepted if there is exactly one per polygon. They are then stored twice, in the
// layer element and in each polygon's mGroup, and the two have to agree. With 6 polygons and 5
// groups, every polygon gets group 0 and no element is made.
bool DezReaderDez5_Impl::ReadMeshPolyGroupIndex(DezMesh& mesh)
{
    std::vector<int> groups;
    const int polygons = mesh.GetPolygonCount();
    if (!Geo5ReadField(*mIO, "PolygonGroup", groups) || groups.size() != size_t(polygons))
    {
        for (int i = 0; i < polygons; ++i)
            mesh.mPolygons[i].mGroup = 0;
        return true;
    }
    DezLayer* layer = Geo5Layer0(mesh);
    if (!layer)
        return true;
    DezLayerElementPolygonGroup* element = layer->GetPolygonGroups();
    if (!element)
    {
        element = DezLayerElementPolygonGroup::Create(&mesh, "");
        layer->SetPolygonGroups(element);
    }
    element->SetMappingMode(Elem5::eByPolygon);
    element->SetReferenceMode(Elem5::eIndex);
    if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
        StoreItems(*indices, polygons, [&groups](int i) { return groups[size_t(i)]; });
    for (int i = 0; i < polygons; ++i)
        mesh.mPolygons[i].mGroup = groups[size_t(i)];
    return true;
}

// Reads colours and optional colour indices, then keeps them if their number matches the mapping.
// The result is false when a block was read whose data did not fit, and the element then stays on
// the layer with both arrays empty.
bool DezReaderDez5_Impl::ReadMeshVertexColors(DezMesh& mesh)
{
    if (!mIO->FieldReadBegin("VertexColorInfo"))
        return true;
    DezLayer* layer = Geo5Layer0(mesh);
    if (!layer)
    {
        mIO->FieldReadEnd();
        return true;
    }
    DezLayerElementVertexColor* element = layer->GetVertexColors();
    if (!element)
    {
        element = DezLayerElementVertexColor::Create(&mesh, "");
        layer->SetVertexColors(element);
    }
    DezLayerElementArrayTemplate<DezColor>* direct = DirectArrayOf(element);
    DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element);
    DezString mapping;
    if (mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadI("Version", 0);
        mapping = mIO->FieldReadC("MappingInformationType", "");
        std::vector<double> values;
        // Colours are four values each, and a trailing partial colour is dropped by the division.
        if (direct && Geo5ReadField(*mIO, "Colors", values))
            StoreItems(*direct, static_cast<int>(values.size() / 4),
                       [&values](int i)
                       {
                           const double* v = &values[4 * size_t(i)];
                           return DezColor(v[0], v[1], v[2], v[3]);
                       });
        if (indices && mIO->FieldReadBegin("ColorIndex"))
        {
            ReadItemsInto<int>(*mIO, *indices, 1);
            mIO->FieldReadEnd();
        }
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    const int colors = direct ? direct->GetCount() : 0;
    const int indexed = indices ? indices->GetCount() : 0;
    // Stays -1 for a mapping other than the two below, which makes the fit test fail, so colours
    // of an unknown mapping are dropped.
    int expected = -1;
    if (mapping == "ByVertice")
    {
        element->SetMappingMode(Elem5::eByControlPoint);
        expected = mesh.GetControlPointsCount();
    }
    else if (mapping == "ByPolygonVertex")
    {
        element->SetMappingMode(Elem5::eByPolygonVertex);
        expected = mesh.GetPolygonVertexCount();
    }
    // The file states no reference mode that is read here; the presence of indices decides it.
    // With 24 polygon vertices, 5 colours and 24 indices in 0 to 4 are kept as index-to-direct,
    // while without indices 24 colours would be needed.
    element->SetReferenceMode(indexed > 0 ? Elem5::eIndexToDirect : Elem5::eDirect);
    // Indices must name colours read: one outside them drops the colours as a count would.
    const bool fits = colors > 0 && expected >= 0 && (indexed > 0 ? indexed : colors) == expected &&
                      (indexed == 0 || Geo5IndicesWithin(*indices, colors));
    if (!fits)
    {
        if (direct)
            direct->Clear();
        if (indices)
            indices->Clear();
    }
    return fits;
}

// Sets up the material and texture index elements that the two id reads fill next. An unknown or
// missing material token sets up nothing, while a texture token other than "ByPolygon" means one
// texture for the whole mesh.
bool DezReaderDez5_Impl::ReadMeshAssignation(DezMesh& mesh)
{
    const DezString materials(mIO->FieldReadC("MaterialAssignation", ""));
    if (materials == "ByVertice")
        mesh.InitMaterialIndices(Elem5::eByControlPoint);
    else if (materials == "ByPolygon")
        mesh.InitMaterialIndices(Elem5::eByPolygon);
    else if (materials == "AllSame")
        mesh.InitMaterialIndices(Elem5::eAllSame);
    // Filled by ReadGeometryTexture, which has to run before this. With an empty list the mesh
    // gets no texture element from here.
    if (!mGeometryTextures.empty())
    {
        const DezString textures(mIO->FieldReadC("TextureMode", ""));
        mesh.InitTextureIndices(textures == "ByPolygon" ? Elem5::eByPolygon : Elem5::eAllSame,
                                Elem5::eTextureDiffuse);
    }
    return true;
}

// Fills the material indices. If ReadMeshAssignation set up no element, one is made here, and its
// own reference mode decides whether the ids of the file are read.
bool DezReaderDez5_Impl::ReadMeshMaterialsID(DezMesh& mesh)
{
    if (!mIO->FieldReadBegin("Materials"))
        return true;
    DezLayer* layer = Geo5Layer0(mesh);
    DezLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
    if (layer && !element)
    {
        element = DezLayerElementMaterial::Create(&mesh, "");
        layer->SetMaterials(element);
    }
    // Without an element the mode falls back to direct, so the branch below is skipped and its
    // uses of layer and element need no null test.
    const Elem5::EReferenceMode reference = element ? element->GetReferenceMode() : Elem5::eDirect;
    if (reference == Elem5::eIndex || reference == Elem5::eIndexToDirect)
    {
        if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
            ReadItemsInto<int>(*mIO, *indices, 1);
        const DezLayerElementArrayTemplate<DezSurfaceMaterial*>* direct = DirectArrayOf(element);
        // Indices into a list of materials mean nothing when that list is empty, as when material
        // import is switched off. The element is taken off the layer before it is destroyed, so
        // the layer does not keep a pointer to it.
        if (reference == Elem5::eIndexToDirect && (!direct || direct->GetCount() == 0))
        {
            layer->SetMaterials(nullptr);
            element->Destroy();
        }
    }
    mIO->FieldReadEnd();
    return true;
}

bool DezReaderDez5_Impl::ReadMeshTexturesID(DezMesh& mesh)
{
    DezLayer* layer = Geo5Layer0(mesh);
    if (!layer)
        return true;
    DezLayerElementTexture* element = layer->GetTextures(Elem5::eTextureDiffuse);
    // Ids count positions in mGeometryTextures, in the order the textures were accepted. With 2
    // textures in the list, ids 0 and 1 are valid and a 2 clears the element.
    if (mIO->FieldReadBegin("TextureId"))
    {
        if (!element)
        {
            element = DezLayerElementTexture::Create(&mesh, "");
            layer->SetTextures(Elem5::eTextureDiffuse, element);
        }
        if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
        {
            ReadItemsInto<int>(*mIO, *indices, 1);
            // Ids name textures of this geometry; one naming none leaves no ids.
            if (!Geo5IndicesWithin(*indices, static_cast<int>(mGeometryTextures.size())))
                element->Clear();
        }
        mIO->FieldReadEnd();
    }
    else if (element)
    {
        // With no ids in the file, an element that already exists gets a single index, one less
        // than the count returned here. A count of 0 gives -1 and adds nothing.
        const int last = mesh.GTC(0, Elem5::eTextureDiffuse) - 1;
        if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element); indices && last >= 0)
            indices->Add(last);
    }
    return true;
}

// Works out how UVs map to the mesh and sets up the UV element accordingly. A missing
// "MappingInformationType" means all-same without a look at the older fields; those are consulted
// when the field is there but empty.
bool DezReaderDez5_Impl::ReadMeshTextureType(DezMesh& mesh)
{
    Elem5::EMappingMode mapping = Elem5::eAllSame;
    if (mIO->FieldReadBegin("MappingInformationType"))
    {
        const bool empty = mIO->FieldReadGetCount() <= 0;
        const DezString token(empty ? "" : mIO->FieldReadC());
        mIO->FieldReadEnd();
        // "ByPolygon" in the file means one UV for each corner of a polygon, hence the
        // polygon-vertex mapping and not the per-polygon one. Tokens other than the two named fall
        // back to all-same.
        if (!empty)
            mapping = token == "ByVertice"   ? Elem5::eByControlPoint
                      : token == "ByPolygon" ? Elem5::eByPolygonVertex
                                             : Elem5::eAllSame;
        else
        {
            // Older files say it with a number or a texture type.
            const int uvType = mIO->FieldReadI("UVType", 0);
            // "UVType" is asked first, and the texture type has a say just when the number is
            // neither 1 nor 2. An empty mapping with "UVType" 0 and "TextureType" "ByFace" gives
            // per-polygon, and any other type gives polygon-vertex.
            if (uvType == 1)
                mapping = Elem5::eByPolygonVertex;
            else if (uvType == 2)
                mapping = Elem5::eByPolygon;
            else
                mapping = DezString(mIO->FieldReadC("TextureType", "")) == "ByFace" ? Elem5::eByPolygon
                                                                                    : Elem5::eByPolygonVertex;
        }
    }
    mesh.InitTextureUVIndices(mapping, Elem5::eTextureDiffuse);
    return true;
}

// Reads UV pairs under either of two field names, the second being tried when the first is absent.
// The mapping set by ReadMeshTextureType decides how many are stored.
bool DezReaderDez5_Impl::ReadMeshTextureUV(DezMesh& mesh)
{
    std::vector<double> values;
    if (!Geo5ReadField(*mIO, "TextureUV", values) && !Geo5ReadField(*mIO, "TexturePUV", values))
        return true;
    const DezLayer* layer = mesh.GetLayer(0);
    const DezLayerElementUV* uvs = layer ? layer->GetUVs(Elem5::eTextureDiffuse) : nullptr;
    const int pairs = static_cast<int>(values.size() / 2);
    // Polygon-vertex UVs keep as many as the file holds; other mappings get one per point. With 8
    // points and 6 pairs the last two become (0, 0), and with 10 pairs the last two are ignored.
    const int n =
        uvs && uvs->GetMappingMode() == Elem5::eByPolygonVertex ? pairs : mesh.GetControlPointsCount();
    mesh.InitTextureUV(n, Elem5::eTextureDiffuse);
    // Looked up again after InitTextureUV, since the pointer taken above may be null or predate
    // what that call set up.
    layer = mesh.GetLayer(0);
    if (DezLayerElementArrayTemplate<DezVector2>* direct =
            DirectArrayOf(layer ? layer->GetUVs(Elem5::eTextureDiffuse) : nullptr))
        StoreItems(*direct, n,
                   [&](int i) {
                       return i < pairs ? DezVector2(values[2 * size_t(i)], values[2 * size_t(i) + 1])
                                        : DezVector2(0.0, 0.0);
                   });
    return true;
}

// Fills the UV indices, which are needed for the polygon-vertex mapping alone; other mappings
// return early. It runs after ReadMeshTextureUV because the fallback below counts the UVs stored
// there.
bool DezReaderDez5_Impl::ReadMeshTextureIndex(DezMesh& mesh)
{
    const DezLayer* layer = mesh.GetLayer(0);
    const DezLayerElementUV* uvs = layer ? layer->GetUVs(Elem5::eTextureDiffuse) : nullptr;
    DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(uvs);
    if (!uvs || !indices || uvs->GetMappingMode() != Elem5::eByPolygonVertex)
        return true;
    if (mIO->FieldReadBegin("TextureVertexIndex") || mIO->FieldReadBegin("TextureUVVerticeIndex"))
    {
        std::vector<int> values;
        Geo5ReadOpenField(*mIO, values);
        mIO->FieldReadEnd();
        // A field that is present but empty leaves the indices as they are and does not lead to
        // the one-to-one fallback below, which is for a missing field.
        if (!values.empty())
            StoreItems(*indices, static_cast<int>(values.size()),
                       [&values](int i) { return values[size_t(i)]; });
        return true;
    }
    const DezLayerElementArrayTemplate<DezVector2>* direct = DirectArrayOf(uvs);
    const int n = direct ? direct->GetCount() : 0;
    // Without an index field the UVs are taken to be listed in polygon-vertex order, so each index
    // names its own position: 0, 1, 2 and so on.
    if (n > 0)
        StoreItems(*indices, n, [](int i) { return i; });
    return true;
}

// Completes the texture lists of early meshes that have at least two diffuse texture layers. Their
// indices refer to the geometry's whole texture list, so the direct array is extended from that
// list until the highest usable index has an entry.
void DezReaderDez5_Impl::CorrectTextureLayers(DezMesh& mesh)
{
    if (mesh.GetLayerCount(Elem5::eTextureDiffuse) < 2 || mGeometryTextures.empty())
        return;
    const int textures = static_cast<int>(mGeometryTextures.size());
    for (int l = 0; l < mesh.GetLayerCount(); ++l)
    {
        const DezLayer* layer = mesh.GetLayer(l);
        DezLayerElementTexture* element = layer ? layer->GetTextures(Elem5::eTextureDiffuse) : nullptr;
        if (!element || element->GetReferenceMode() != Elem5::eIndexToDirect)
            continue;
        DezLayerElementArrayTemplate<DezTexture*>* direct = DirectArrayOf(element);
        const DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element);
        if (!direct || !indices)
            continue;
        // Only an index naming a texture of the list can be given one.
        int highest = -1;
        for (int i = 0; i < indices->GetCount(); ++i)
            if (const int v = indices->GetAt(i); v < textures)
                highest = std::max(highest, v);
        // With 3 textures listed, 1 already in the direct array and a highest index of 2, entries
        // 1 and 2 of the list are added. New entries land at the same position they have in the
        // list, so the indices need no change.
        while (direct->GetCount() <= highest)
            direct->Add(mGeometryTextures[size_t(direct->GetCount())]);
    }
}

// ---- Sub-blocks every geometry shares ------------------------------------

bool DezReaderDez5_Impl::ReadGeometry(DezGeometry& geometry)
{
    // Textures must be read before the layer blocks, which refer to them by their place in the
    // list. Results of the five reads are not passed on, so a bad layer does not stop the
    // geometry.
    ReadGeometryMaterial(geometry);
    ReadGeometryTexture(geometry);
    ReadGeometryLinks(geometry);
    ReadGeometryShapes(geometry);
    ReadGeometryLayer(geometry);
    return true;
}

// Takes one "Material" field after another. A material that reads well goes to the geometry, and
// one that does not is destroyed here, as nothing else holds it. With the import option off the
// fields are not opened.
bool DezReaderDez5_Impl::ReadGeometryMaterial(DezGeometry& geometry)
{
    if (!GetOption(kImportDezMaterial, true))
        return true;
    while (mIO->FieldReadBegin("Material"))
    {
        DezSurfacePhong* material = DezSurfacePhong::Create(mManager, "");
        if (ReadSurfaceMaterial(*material))
            geometry.AM(material, 0, nullptr, true);
        else
            material->Destroy();
        mIO->FieldReadEnd();
    }
    return true;
}

// Collects textures in mGeometryTextures and leaves attaching them to later reads. A texture that
// fails takes no place in the list, so positions count the accepted ones. With the option off
// nothing is added, and reads that depend on the list see it as it was.
bool DezReaderDez5_Impl::ReadGeometryTexture(DezGeometry& /*geometry*/)
{
    if (!GetOption(kImportDezTexture, true))
        return true;
    while (mIO->FieldReadBegin("Texture"))
    {
        DezFileTexture* texture = DezFileTexture::Create(mManager, "");
        if (ReadTexture(*texture))
            mGeometryTextures.push_back(texture);
        else
            texture->Destroy();
        mIO->FieldReadEnd();
    }
    return true;
}

// Makes a new layer for each "GeometryLayer" block that holds texture information; a block without
// it adds no layer. The result turns false if one layer reads badly, yet the remaining blocks are
// still read.
bool DezReaderDez5_Impl::ReadGeometryLayer(DezGeometry& geometry)
{
    bool result = true;
    bool any = false;
    while (mIO->FieldReadBegin("GeometryLayer"))
    {
        any = true;
        if (mIO->FieldReadBlockBegin())
        {
            if (mIO->FieldReadBegin("LayerTextureInfo"))
            {
                if (mIO->FieldReadBlockBegin())
                {
                    const int layer = geometry.CreateLayer();
                    if (layer >= 0 && !ReadGeometryTextureLayer(geometry, layer))
                        result = false;
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    // Old meshes with no "GeometryLayer" field at all pass their textures straight to the
    // geometry. One such field is enough to switch this off, since the layer blocks then choose
    // which textures go where.
    if (!any && geometry.Is<DezMesh>())
        for (DezFileTexture* texture : mGeometryTextures)
            geometry.AT(texture, 0, Elem5::eTextureDiffuse);
    return result;
}

bool DezReaderDez5_Impl::ReadGeometryTextureLayer(DezGeometry& geometry, int layerIndex)
{
    DezLayer* layer = geometry.GetLayer(layerIndex);
    if (!layer)
        return false;
    DezLayerElementTexture* textures = layer->GetTextures(Elem5::eTextureDiffuse);
    if (!textures)
    {
        textures = DezLayerElementTexture::Create(&geometry, "");
        layer->SetTextures(Elem5::eTextureDiffuse, textures);
    }
    // The defaults are set before the mode is looked at, so a mode that is 0, unknown or unfit for
    // this geometry leaves the mapping at none.
    textures->SetReferenceMode(Elem5::eIndexToDirect);
    textures->SetMappingMode(Elem5::eNone);
    const bool mesh = geometry.Is<DezMesh>();
    bool result = true;
    // Mode 6 needs polygons, so it is refused for surfaces other than meshes. A refused mode makes
    // the result false but does not stop the read; blend mode, texture id and UVs still follow.
    switch (mIO->FieldReadI("TextureMode", 0))
    {
    case 0:
        break;
    case 2:
        textures->SetMappingMode(Elem5::eAllSame);
        break;
    case 6:
        if (mesh)
            textures->SetMappingMode(Elem5::eByPolygon);
        else
            result = false;
        break;
    default:
        result = false;
        break;
    }
    textures->SetBlendMode(
        static_cast<DezLayerElementTexture::EBlendMode>(mIO->FieldReadI("TextureBlendMode", 2)));
    DezLayerElementArrayTemplate<DezTexture*>* direct = DirectArrayOf(textures);
    DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(textures);
    const int listed = static_cast<int>(mGeometryTextures.size());
    const int polygons = mesh ? static_cast<DezMesh&>(geometry).GetPolygonCount() : 0;
    if (!direct || !indices)
        return false;
    // Per-polygon ids are turned from positions in the texture list into positions in this layer's
    // own, usually shorter, direct array. A mesh with no polygons takes the single-id branch
    // instead.
    if (textures->GetMappingMode() == Elem5::eByPolygon && polygons > 0)
    {
        std::vector<int> ids;
        if (Geo5ReadField(*mIO, "TextureId", ids))
        {
            // One id per polygon: missing ones become 0, the first texture of the list, and
            // surplus ones are cut off.
            ids.resize(size_t(polygons), 0);
            // Each texture of the list enters the direct array once, at its first use.
            std::unordered_map<int, int> directOf;
            std::vector<int> positions(static_cast<size_t>(polygons));
            bool within = true;
            for (int i = 0; i < polygons && within; ++i)
            {
                const int id = ids[size_t(i)];
                within = id >= 0 && id < listed;
                if (!within)
                    break;
                // The count before the add is the position the new texture will get, so it is
                // stored in the map first. Ids 2, 0, 2 on an empty direct array give textures 2
                // and 0 there, and positions 0, 1, 0.
                auto [it, added] = directOf.emplace(id, direct->GetCount());
                if (added)
                    direct->Add(mGeometryTextures[size_t(id)]);
                positions[size_t(i)] = it->second;
            }
            // An id outside the list spoils the whole assignment: the element is cleared, textures
            // already added included, so no polygon keeps a position that was only half worked
            // out.
            if (within)
                StoreItems(*indices, polygons, [&positions](int i) { return positions[size_t(i)]; });
            else
                textures->Clear();
        }
    }
    else
    {
        // A missing id reads as 0, so the layer then gets the first texture of the list. An empty
        // list or an id past its end adds neither a texture nor an index.
        const int id = mIO->FieldReadI("TextureId", 0);
        if (id >= 0 && id < listed)
            indices->Add(direct->Add(mGeometryTextures[size_t(id)]));
    }

    const int uvMode = mIO->FieldReadI("UVMode", 0);
    // Mode 0 means the layer has no UVs, and no UV element is created for it.
    if (uvMode == 0)
        return result;
    DezLayerElementUV* uvs = DezLayerElementUV::Create(&geometry, "");
    uvs->SetMappingMode(Elem5::eNone);
    uvs->SetReferenceMode(Elem5::eDirect);
    layer->SetUVs(uvs, Elem5::eTextureDiffuse);
    // Modes 3 and 4 map by point, 7 and 8 by polygon vertex. The even one of each pair has a
    // separate index array, which is read from "UVId" further down.
    switch (uvMode)
    {
    case 3:
    case 4:
        uvs->SetMappingMode(Elem5::eByControlPoint);
        uvs->SetReferenceMode(uvMode == 4 ? Elem5::eIndexToDirect : Elem5::eDirect);
        break;
    case 7:
    case 8:
        if (!mesh)
            return false;
        uvs->SetMappingMode(Elem5::eByPolygonVertex);
        uvs->SetReferenceMode(uvMode == 8 ? Elem5::eIndexToDirect : Elem5::eDirect);
        break;
    default:
        return false;
    }
    DezLayerElementArrayTemplate<DezVector2>* uvDirect = DirectArrayOf(uvs);
    DezLayerElementArrayTemplate<int>* uvIndices = IndexArrayOf(uvs);
    if (!uvDirect || !uvIndices)
        return false;
    // "UVCount" pairs, never more than "UV" holds.
    const int uvCount = mIO->FieldReadI("UVCount", 0);
    std::vector<double> values;
    if (uvCount > 0 && Geo5ReadField(*mIO, "UV", values))
    {
        // The smaller of the two counts wins. A "UVCount" of 10 with 12 values in "UV" gives 6
        // pairs, and the read stays inside the values.
        const int pairs = std::min(uvCount, static_cast<int>(values.size() / 2));
        StoreItems(*uvDirect, pairs,
                   [&values](int i) { return DezVector2(values[2 * size_t(i)], values[2 * size_t(i) + 1]); });
    }
    if (uvs->GetReferenceMode() != Elem5::eIndexToDirect)
        return result;
    // The number of indices the mapping calls for, which sizes the id list below. The
    // polygon-vertex count is asked for on meshes alone, as the cast requires.
    const int expected = uvs->GetMappingMode() == Elem5::eByControlPoint ? geometry.GetControlPointsCount()
                         : mesh ? static_cast<DezMesh&>(geometry).GetPolygonVertexCount()
                                : 0;
    std::vector<int> ids;
    if (expected > 0 && Geo5ReadField(*mIO, "UVId", ids))
    {
        ids.resize(size_t(expected), 0);
        const int count = uvDirect->GetCount();
        // Unlike a bad texture id, a bad UV id does not clear the element: it is replaced by 0 and
        // reported through the result. With 4 UVs, ids 1, 7, 3 become 1, 0, 3.
        for (int& id : ids)
            if (id < 0 || id >= count)
            {
                id = 0;
                result = false;
            }
        StoreItems(*uvIndices, expected, [&ids](int i) { return ids[size_t(i)]; });
    }
    return result;
}

// Reads the typed layer elements of the object layout through the shared read, then goes over the
// result. The range check has to come second, because it compares each index array with the direct
// array it was read alongside.
bool DezReaderDez5_Impl::ReadLayerElements(DezGeometry& geometry)
{
    DezLayerReadRules rules;
    rules.check = false;
    rules.textureElements = true;
    rules.fewBlendModes = true;
    DezReadLayerElements(*mIO, *mStatus, geometry, rules);
    // Colour and UV indices name values read with them; one past them empties its element.
    for (int l = 0; l < geometry.GetLayerCount(); ++l)
    {
        const DezLayer* layer = geometry.GetLayer(l);
        if (!layer)
            continue;
        Geo5EmptyWhenOutOfRange(layer->GetVertexColors());
        // A layer can hold a UV element for every texture type, so each slot is checked. Slots
        // without UVs give null, which the helper accepts.
        for (int k = 0; k < Elem5::sTypeTextureCount; ++k)
            Geo5EmptyWhenOutOfRange(
                layer->GetUVs(static_cast<Elem5::EType>(Elem5::sTypeTextureStartIndex + k)));
    }
    return true;
}

// Sets the material and texture elements on layer 0 of a surface to one direct entry for the whole
// surface, as there are no polygons to assign by. It runs after ReadGeometry, so that it overrides
// modes set during that read.
bool DezReaderDez5_Impl::GenerateParametricGeometryLayer(DezGeometry& geometry)
{
    geometry.CreateLayer();
    const DezLayer* layer = geometry.GetLayer(0);
    if (!layer)
        return true;
    if (DezLayerElementMaterial* materials = layer->GetMaterials())
    {
        materials->SetMappingMode(Elem5::eAllSame);
        materials->SetReferenceMode(Elem5::eDirect);
    }
    if (DezLayerElementTexture* textures = layer->GetTextures(Elem5::eTextureDiffuse))
    {
        textures->SetMappingMode(Elem5::eAllSame);
        textures->SetReferenceMode(Elem5::eDirect);
    }
    return true;
}

// ---- NURBS and patches ---------------------------------------------------

bool DezReaderDez5_Impl::ReadNurb(DezNurbs& nurbs)
{
    // Works on a copy, because the closed form depends on the version of this one record and the
    // shared table must stay as it is for the next.
    DezSurfaceKind kind = kGeo5Nurbs;
    kind.closedForm = mIO->FieldReadI("NurbVersion", 0) > 100;
    // A failure is remembered but does not end the read: layers, links and shapes are still taken,
    // and the caller gets the result at the end.
    bool result = DezReadSurfaceGrid(*mIO, *mStatus, nurbs, kind);
    // An unknown form is a parameter of the file, the other errors its data.
    if (!result && std::strcmp(mStatus->GetErrorString(), kGeo5UnknownForm) == 0)
        mStatus->SetCode(DezStatus::eInvalidParameter, "%s", kGeo5UnknownForm);
    if (IsOldLayout())
    {
        // The old layout keeps materials, textures, links and shapes inline, which ReadGeometry
        // covers in one call. The object layout needs three separate reads, in the same order as
        // the mesh steps.
        ReadGeometry(nurbs);
        GenerateParametricGeometryLayer(nurbs);
    }
    else
    {
        ReadLayerElements(nurbs);
        ReadGeometryLinks(nurbs);
        ReadGeometryShapes(nurbs);
    }
    return result;
}

// Reads the grid first, since links and shapes are checked against its control points, then
// follows the same two layouts as ReadNurb. The version is read and its value not used.
bool DezReaderDez5_Impl::ReadPatch(DezPatch& patch)
{
    mIO->FieldReadI("PatchVersion", 100);
    DezReadPatchGrid(*mIO, patch, true);
    if (IsOldLayout())
    {
        ReadGeometry(patch);
        GenerateParametricGeometryLayer(patch);
    }
    else
    {
        ReadLayerElements(patch);
        ReadGeometryLinks(patch);
        ReadGeometryShapes(patch);
    }
    return true;
}

// ---- Skins, clusters and shapes ------------------------------------------

bool DezReaderDez5_Impl::ReadGeometryLinks(DezGeometry& geometry)
{
    if (!GetOption(kImportDezLink, true))
        return true;
    // Taken before the shared read, to tell a skin made by it from one the geometry already had.
    // An earlier skin is left alone, so its cluster names and indices are not processed here.
    const bool hadSkin = geometry.GetDeformerCount(DezDeformer::eSkin) > 0;
    DezReadGeometryLinks(*mIO, *mManager, geometry);
    auto* skin = hadSkin ? nullptr : static_cast<DezSkin*>(geometry.GetDeformer(0, DezDeformer::eSkin));
    if (!skin)
        return true;
    // Names are kept without class prefix for the resolution by name; indices stay
    // within the geometry's points.
    const int points = geometry.GetControlPointsCount();
    for (int i = 0; i < skin->GetClusterCount(); ++i)
    {
        DezCluster* cluster = skin->GetCluster(i);
        cluster->mLinkName = DezObject::StripPrefix(cluster->mLinkName);
        cluster->mAssociateModelName = DezObject::StripPrefix(cluster->mAssociateModelName);
        Geo5DropBadLinkIndices(*cluster, points);
    }
    return true;
}

bool DezReaderDez5_Impl::ReadGeometryShapes(DezGeometry& geometry)
{
    // With the option off, no blend shape is created either.
    if (!GetOption(kImportDezShape, true))
        return true;
    DezBlendShape* blendShape = DezBlendShape::Create(mManager, "");
    if (!blendShape)
        return false;
    // Attached before the first shape is read, so that channels go to a deformer the geometry
    // already holds.
    geometry.AddDeformer(blendShape);
    while (mIO->FieldReadBegin("Shape"))
    {
        DezShape* shape = DezShape::Create(mManager, "");
        // The channel is made just when the shape was, so one null test below covers both
        // failures. The shape is then destroyed if it exists, and the open field is closed before
        // leaving.
        DezBlendShapeChannel* channel = shape ? DezBlendShapeChannel::Create(mManager, "") : nullptr;
        if (!channel)
        {
            if (shape)
                shape->Destroy();
            mIO->FieldReadEnd();
            return false;
        }
        ReadShape(*shape, geometry);
        // Every shape gets a channel of its own, with the shape as its target at 100. If either
        // link cannot be made, neither object is kept.
        if (!blendShape->AddBlendShapeChannel(channel) || !channel->AddTargetShape(shape, 100.0))
        {
            shape->Destroy();
            channel->Destroy();
        }
        mIO->FieldReadEnd();
    }
    return true;
}

// A shape is stored as offsets for a few points of the base. It is rebuilt as full positions: the
// base's points are copied, then each offset is added to the point its index names. The indices
// serve the normals too, so they are read first.
bool DezReaderDez5_Impl::ReadShape(DezShape& shape, DezGeometry& base)
{
    if (!mIO->FieldReadBlockBegin())
        return true;
    const int points = base.GetControlPointsCount();
    std::vector<int> index;
    // A bad index is reported in the status and turned into 0, not removed, so that the indices
    // keep their pairing with the offsets and normals that follow.
    if (Geo5ReadField(*mIO, "Indexes", index))
        for (int& v : index)
            if (v < 0 || v >= points)
            {
                mStatus->SetCode(DezStatus::eInvalidParameter, "%s", kGeo5BadShapeIndex);
                v = 0;
            }
    std::vector<double> offsets;
    if (Geo5ReadField(*mIO, "Vertices", offsets))
    {
        // Points without an offset keep the base position thanks to this copy. If index 4 comes
        // with the offset (0, 1, 0), the shape differs from the base at point 4 alone, by 1 along
        // the second axis.
        shape.InitControlPoints(points);
        const DezVector4* from = base.GetControlPoints();
        DezVector4* to = shape.GetControlPoints();
        if (from && to)
            std::copy(from, from + points, to);
        // The number of offsets is limited twice, to the shape's points and then to the indices
        // read. With 12 values, 10 points and 3 indices, n goes from 4 to 3, and the status
        // reports the mismatch.
        size_t n = offsets.size() / 3;
        const size_t own = size_t(std::max(shape.GetControlPointsCount(), 0));
        if (n > own)
        {
            mStatus->SetCode(DezStatus::eInvalidParameter, "Invalid shape control points size");
            n = own;
        }
        if (n > index.size())
        {
            mStatus->SetCode(DezStatus::eInvalidParameter,
                             "Invalid shape control points size greater than indices array");
            n = index.size();
        }
        // Offsets are added, not assigned, so two offsets naming the same point both count. A
        // shape without a point array is skipped by the test on its pointer.
        for (size_t i = 0; i < n && to; ++i)
            for (int c = 0; c < 3; ++c)
                to[index[i]][c] += offsets[3 * i + size_t(c)];
    }
    if (base.Is<DezMesh>())
    {
        // Normals are handled for meshes alone. The layer is made when missing, but a normal
        // element is not: without one the normal offsets are not read.
        const DezLayer* layer = Geo5Layer0(shape);
        DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
        DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(normals);
        std::vector<double> values;
        if (direct)
        {
            normals->SetMappingMode(Elem5::eByControlPoint);
            normals->SetReferenceMode(Elem5::eDirect);
        }
        if (direct && Geo5ReadField(*mIO, "Normals", values))
        {
            // Offsets go to normals inside the array, named by the indices read.
            const int m = static_cast<int>(values.size() / 3);
            direct->Resize(m);
            // Neither the normals nor the indices are read past their end when their counts
            // differ. Negative indices need no test in the loop, because they became 0 above.
            const size_t n = std::min(size_t(m), index.size());
            for (size_t i = 0; i < n; ++i)
            {
                if (index[i] >= m)
                    continue;
                DezVector4 normal = direct->GetAt(index[i]);
                for (int c = 0; c < 3; ++c)
                    normal[c] += values[3 * i + size_t(c)];
                direct->SetAt(index[i], normal);
            }
        }
    }
    mIO->FieldReadBlockEnd();
    return true;
}

bool DezReaderDez5_Impl::ReadSkin(DezSkin& skin)
{
    mIO->FieldReadI("Version", 100);
    skin.SetMultiLayer(mIO->FieldReadI("MultiLayer", 0) != 0);
    ReadProperties(&skin);
    // The field name is matched as it is spelled in files, so correcting the spelling would make
    // the read miss the field. When it is absent, the skin keeps the accuracy it has.
    if (mIO->FieldReadBegin("Link_DeformAcuracy"))
    {
        skin.SetDeformAccuracy(mIO->FieldReadD());
        mIO->FieldReadEnd();
    }
    return true;
}

// Flags and properties come first, then the fields that clusters share with the other DEZ readers.
// The version is read and its value not used.
bool DezReaderDez5_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    cluster.SetMultiLayer(mIO->FieldReadI("MultiLayer", 0) != 0);
    ReadProperties(&cluster);
    DezReadClusterFields(*mIO, cluster);
    return true;
}

// Turns the names kept in clusters into node pointers, so it needs the nodes under root to exist
// already. Names are searched below root, while just the clusters at and below node are changed,
// so a link may lead outside node's own subtree.
bool DezReaderDez5_Impl::ResolveLinks(DezNode& root, DezNode& node)
{
    // The name index is built once for all clusters, which spares a walk through the tree for each
    // name.
    const std::unordered_map<std::string, DezNode*> index = Dez5IndexSubtree(root);
    auto find = [&index](const DezString& name) -> DezNode*
    {
        auto it = index.find(name.Buffer());
        return it != index.end() ? it->second : nullptr;
    };
    // Depth first from the node, without recursion.
    std::vector<DezNode*> pending{&node};
    while (!pending.empty())
    {
        DezNode* current = pending.back();
        pending.pop_back();
        DezGeometry* geometry = current->GetGeometry();
        // Works on the first skin of a geometry. Nodes without geometry or without a skin give
        // null, which ends the cluster loop at once while their children are still visited.
        auto* skin = geometry ? static_cast<DezSkin*>(geometry->GetDeformer(0, DezDeformer::eSkin)) : nullptr;
        for (int i = 0; skin && i < skin->GetClusterCount(); ++i)
        {
            DezCluster* cluster = skin->GetCluster(i);
            // A name that matches no node leaves the cluster's link as it was, and the walk goes
            // on; the function does not report it.
            if (DezNode* link = find(cluster->mLinkName))
                cluster->SetLink(link);
            if (!cluster->mAssociateModelName.IsEmpty())
                if (DezNode* model = find(cluster->mAssociateModelName))
                    cluster->SetAssociateModel(model);
        }
        // Children are pushed last to first, because the vector is used as a stack: the first
        // child is then taken next, which keeps the order of the tree.
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i)
            if (DezNode* child = current->GetChild(i))
                pending.push_back(child);
    }
    return true;
}

} // namespace diviva
