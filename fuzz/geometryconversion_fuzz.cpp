// The geometry converter on scenes made from arbitrary bytes: meshes with any
// polygons and corner indices (negative, out of range, repeated), normals, UVs,
// materials, smoothing and creases in any mapping and reference mode with index
// arrays of any length and value, edge arrays present or not, meshes shared by
// nodes, texture elements in any layer and nodes with materials holding textures and
// layered textures; then NURBS of both kinds and patches with any counts, orders,
// forms, steps and knots, skins whose clusters name any points, and blend shapes whose
// targets hold any number of points, some flipped or converted first. The textures
// move to the materials, into layer elements and back, meshes with per-corner normals
// get a point per corner, then the scene is triangulated with replacement and every
// mesh goes through the three smoothing conversions. Every run must end; every
// triangle the converter made must name three distinct control points of its mesh.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <type_traits>
#include <vector>

#include "fuzz/fuzzbytes.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

using fuzzinput::Bytes;
using E = DezLayerElement;

// Aborts instead of using assert, so a broken rule still stops the run in builds where NDEBUG
// removes assert.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Uses up one byte, and the remainder by six picks the mode: byte 8 gives 8 % 6 = 2,
// eByPolygonVertex. Once the input is used up the byte is 0, so the mode is eNone.
E::EMappingMode Mapping(Bytes& in)
{
    static const E::EMappingMode modes[] = {E::eNone, E::eByControlPoint, E::eByPolygonVertex, E::eByPolygon,
                                            E::eByEdge, E::eAllSame};
    return modes[in.byte() % 6];
}

// Byte 5 gives 5 % 3 = 2, eIndexToDirect; used-up input gives eDirect.
E::EReferenceMode Reference(Bytes& in)
{
    static const E::EReferenceMode modes[] = {E::eDirect, E::eIndex, E::eIndexToDirect};
    return modes[in.byte() % 3];
}

/// An index read from the input: mostly small, sometimes negative or far out.
int Index(Bytes& in, int bound)
{
    const uint8_t b = in.byte();
    // Six of the 256 byte values leave the small range: 255 gives -1, and 250 to 254 give 1000250
    // to 1000254.
    if (b >= 250)
        return b == 255 ? -1 : 1000000 + b;
    // The result runs from -1 to bound itself, so it can miss the valid range by one on either
    // side. With bound 8, byte 19 gives 19 % 10 - 1 = 8, one past the last valid index 7. An empty
    // bound still gives -1 to 2.
    return bound > 0 ? b % (bound + 2) - 1 : static_cast<int>(b % 4) - 1;
}

// Reads both modes first, then the direct values, then the indices. The two arrays get separate
// lengths of 0 to 39, and neither is fitted to the mapping mode or to the mesh. The indices are
// kept near the caller's bound, not near the number of direct values, so they may point past the
// direct array. Callers name Element and Value; Make is deduced from the lambda.
template <class Element, class Value, class Make>
void FillElement(Bytes& in, Element* element, int bound, Make make)
{
    element->SetMappingMode(Mapping(in));
    element->SetReferenceMode(Reference(in));
    const int values = in.byte() % 40;
    for (int i = 0; i < values; ++i)
        element->GetDirectArray().Add(make(in));
    const int indices = in.byte() % 40;
    for (int i = 0; i < indices; ++i)
        element->GetIndexArray().Add(Index(in, bound));
}

/// Textures of the run: plain ones, and layered ones over them (one may hold itself).
std::vector<DezTexture*> MakeTextures(Bytes& in, DezScene* scene)
{
    std::vector<DezTexture*> textures;
    // At least one plain texture is made, even from empty input, so the remainder by
    // textures.size() further down never divides by zero.
    for (int i = 0, n = 1 + in.byte() % 4; i < n; ++i)
        textures.push_back(DezFileTexture::Create(scene, "t"));
    for (int i = 0, n = in.byte() % 3; i < n; ++i)
    {
        auto* layered = DezLayeredTexture::Create(scene, "layered");
        for (int k = 0, inputs = in.byte() % 4; k < inputs; ++k)
        {
            // The layered texture joins the list only after its inputs are chosen, so they come
            // from the plain textures and the layered ones made earlier. The same texture may be
            // picked more than once.
            layered->ConnectSrcObject(textures[in.byte() % textures.size()]);
            layered->SetTextureBlendMode(k, static_cast<DezLayeredTexture::EBlendMode>(in.byte() % 40));
        }
        textures.push_back(layered);
    }
    return textures;
}

/// Texture elements in any layer and channel, with any modes and indices.
void AddTextureElements(Bytes& in, DezMesh* mesh, const std::vector<DezTexture*>& textures)
{
    for (int i = 0, n = 1 + in.byte() % 3; i < n; ++i)
    {
        const int layer = in.byte() % 3;
        // Layers are added until the wanted index exists, so asking for layer 2 on a mesh without
        // layers also creates layers 0 and 1.
        while (mesh->GetLayerCount() <= layer)
            mesh->CreateLayer();
        const auto channel = static_cast<E::EType>(E::eTextureDiffuse + in.byte() % E::sTypeTextureCount);
        if (mesh->GetLayer(layer)->GetTextures(channel))
            continue; // a slot is filled once, as readers do
        auto* element = DezLayerElementTexture::Create(mesh, "");
        FillElement<DezLayerElementTexture, DezTexture*>(in, element, static_cast<int>(textures.size()),
                                                          [&textures](Bytes& b) -> DezTexture* {
                                                              const uint8_t k = b.byte();
                                                              // A byte at or above the texture count becomes a
                                                              // null entry. With three textures, bytes 0 to 2 name
                                                              // one and the other values leave a hole in the
                                                              // direct array.
                                                              return k < textures.size() ? textures[k] : nullptr;
                                                          });
        element->SetBlendMode(static_cast<DezLayerElementTexture::EBlendMode>(in.byte() % 40));
        mesh->GetLayer(layer)->SetTextures(channel, element);
        // "map" is also the name MakeMesh gives its own UV element, so two UV sets of one mesh can
        // share a name. The set made here gets no values.
        if (in.byte() & 1)
            mesh->GetLayer(layer)->SetUVs(DezLayerElementUV::Create(mesh, in.byte() & 1 ? "" : "map"), channel);
    }
}

// The build order matters: control points first, because polygons are indexed against their count,
// then polygons, because the elements are indexed against the corner total, and the edge array and
// texture elements last.
DezMesh* MakeMesh(Bytes& in, DezScene* scene, const std::vector<DezTexture*>& textures)
{
    DezMesh* mesh = DezMesh::Create(scene, "mesh");
    const int points = in.byte() % 24;
    mesh->InitControlPoints(points);
    const bool raw = in.byte() & 1;
    // The small coordinates allow only 8 * 8 * 4 = 256 positions, so points often coincide and
    // give edges of no length and polygons of no area. The raw form takes 24 bytes a point and may
    // hold NaN or infinities.
    for (int i = 0; i < points; ++i)
        mesh->GetControlPoints()[i] = raw ? DezVector4(in.raw(), in.raw(), in.raw(), 1)
                                          : DezVector4(in.byte() % 8, in.byte() % 8, in.byte() % 4, 1);
    const int polygons = in.byte() % 16;
    // Stops when the input is used up, as each further polygon would only be empty.
    for (int p = 0; p < polygons && in.more(); ++p)
    {
        mesh->BeginPolygon(-1, -1, -1, false);
        // Sizes run from 0 to 9, so polygons with fewer than three corners occur as well.
        const int size = in.byte() % 10;
        for (int c = 0; c < size; ++c)
            mesh->AddPolygon(Index(in, points));
        mesh->EndPolygon();
    }
    // Counted after the last polygon is closed. It bounds the indices of the elements below
    // whatever their mapping mode, even where that mode counts points, polygons or edges.
    const int corners = mesh->GetPolygonVertexCount();
    // Each bit switches one part on, independently of the rest. A value of 69 = 64 + 4 + 1 gives
    // normals, materials and a built edge array.
    const uint8_t elements = in.byte();
    if (elements & 1)
        FillElement<DezLayerElementNormal, DezVector4>(in, mesh->CreateElementNormal(), corners, [](Bytes& b) {
            return DezVector4(b.byte() % 3, b.byte() % 3, b.byte() % 3);
        });
    if (elements & 2)
        FillElement<DezLayerElementUV, DezVector2>(in, mesh->CreateElementUV("map"), corners,
                                                   [](Bytes& b) { return DezVector2(b.byte(), b.byte()); });
    // The values are all null and use up no input; only the modes, the array lengths and the
    // indices vary.
    if (elements & 4)
        FillElement<DezLayerElementMaterial, DezSurfaceMaterial*>(in, mesh->CreateElementMaterial(), corners,
                                                                 [](Bytes&) { return nullptr; });
    // Smoothing values run from -8 to 247, so negative ones occur.
    if (elements & 8)
        FillElement<DezLayerElementSmoothing, int>(in, mesh->CreateElementSmoothing(), corners,
                                                   [](Bytes& b) { return static_cast<int>(b.byte()) - 8; });
    // Crease values run from 0 to 25.5, well beyond 1.
    if (elements & 16)
        FillElement<DezLayerElementCrease, double>(in, mesh->CreateElementEdgeCrease(), corners,
                                                   [](Bytes& b) { return b.byte() / 10.0; });
    if (elements & 32)
        FillElement<DezLayerElementHole, bool>(in, mesh->CreateElementHole(), corners,
                                               [](Bytes& b) { return (b.byte() & 1) != 0; });
    // Built after the elements are filled, so a by-edge element has a length that owes nothing to
    // the number of edges.
    if (elements & 64)
        mesh->BuildMeshEdgeArray();
    if (elements & 128)
        AddTextureElements(in, mesh, textures);
    return mesh;
}

/// Control points: a small lattice, or any bit pattern.
void FillPoints(Bytes& in, DezGeometryBase& geometry)
{
    // One byte value in eight chooses raw, and 0 is among them. Used-up input therefore sets every
    // point to zero, the weight included.
    const bool raw = (in.byte() & 7) == 0;
    for (int i = 0, n = geometry.GetControlPointsCount(); i < n; ++i)
        geometry.GetControlPoints()[i] = raw ? DezVector4(in.raw(), in.raw(), in.raw(), in.raw())
                                             : DezVector4(in.byte() % 8, in.byte() % 8, in.byte() % 4,
                                                          in.byte() % 4 == 0 ? 0.5 : 1.0);
}

/// Knots rising by the input's steps (sometimes not at all), or any bit pattern.
void FillKnots(Bytes& in, double* knots, int count)
{
    const bool raw = (in.byte() & 15) == 0;
    double at = 0;
    for (int k = 0; knots && k < count; ++k)
    {
        // Steps are 0, 1 or 2: bytes 3, 4, 2 give the knots 0, 1, 3, and a step of 0 repeats a
        // knot. The step byte is read in the raw case too, so a raw knot takes nine bytes.
        at += in.byte() % 3;
        knots[k] = raw ? in.raw() : at;
    }
}

/// A skin of a few clusters naming any points, and a blend shape of targets with any point count.
void AddDeformers(Bytes& in, DezScene* scene, DezGeometry& geometry)
{
    // The two low bits are independent, so a geometry gets no deformer, a skin, a blend shape or
    // both.
    const uint8_t which = in.byte();
    const int points = geometry.GetControlPointsCount();
    if (which & 1)
    {
        DezSkin* skin = DezSkin::Create(scene, "skin");
        const int clusters = 1 + in.byte() % 3;
        for (int c = 0; c < clusters; ++c)
        {
            DezCluster* cluster = DezCluster::Create(scene, "cluster");
            cluster->SetLinkMode(in.byte() & 1 ? DezCluster::eNormalize : DezCluster::eTotalOne);
            const int links = in.byte() % 12;
            // Weights are -0.5, 0, 0.5, 1 or 1.5. Nothing makes the weights of a point add up to
            // one, and a cluster may name the same point twice.
            for (int k = 0; k < links; ++k)
                cluster->AddControlPointIndex(Index(in, points), (in.byte() % 5) / 2.0 - 0.5);
            skin->AddCluster(cluster);
        }
        geometry.AddDeformer(skin);
    }
    if (which & 2)
    {
        DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
        blendShape->AddBlendShapeChannel(channel);
        geometry.AddDeformer(blendShape);
        const int targets = 1 + in.byte() % 2;
        for (int t = 0; t < targets; ++t)
        {
            DezShape* shape = DezShape::Create(scene, "target");
            // An odd byte gives the target as many points as the geometry has; an even one reads
            // another byte for a count of 0 to 19, which need not match.
            shape->InitControlPoints(in.byte() & 1 ? points : in.byte() % 20);
            FillPoints(in, *shape);
            // Both targets go in under the same two zero indices, with a last value of 0 to 255
            // that may repeat or fall from one target to the next.
            geometry.AddShape(0, 0, shape, in.byte());
        }
    }
}

/// A NURBS of either kind with any orders, counts, forms, steps and knots.
template <class T> T* MakeNurbs(Bytes& in, DezScene* scene)
{
    T* nurbs = T::Create(scene, "nurbs");
    nurbs->SetOrder(in.byte() % 7, in.byte() % 7);
    // One byte holds the two forms and the flips: bits 0 and 1 the first form, bits 2 and 3 the
    // second, bits 4 to 6 the flips. With 89 = 64 + 16 + 8 + 1 the forms are 1 and 2, the UV flip
    // is on, the link flip is off, and a DezNurbsSurface also gets flipped normals.
    const uint8_t forms = in.byte();
    nurbs->InitControlPoints(in.byte() % 9, static_cast<typename T::EType>(forms % 4), in.byte() % 9,
                             static_cast<typename T::EType>((forms >> 2) % 4));
    nurbs->SetStep(in.byte() % 7, in.byte() % 7);
    // Points and knots are filled only after orders, counts and forms are set, because the loops
    // take their lengths from the object itself.
    FillPoints(in, *nurbs);
    FillKnots(in, nurbs->GetUKnotVector(), nurbs->GetUKnotCount());
    FillKnots(in, nurbs->GetVKnotVector(), nurbs->GetVKnotCount());
    nurbs->SetApplyFlipUV(forms & 16);
    nurbs->SetApplyFlipLinks(forms & 32);
    // The branch is dropped at compile time for the other kind, so that class need not have
    // SetFlipNormals.
    if constexpr (std::is_same_v<T, DezNurbsSurface>)
        nurbs->SetFlipNormals(forms & 64);
    return nurbs;
}

DezPatch* MakePatch(Bytes& in, DezScene* scene)
{
    DezPatch* patch = DezPatch::Create(scene, "patch");
    // The two types and the closed flags share bits, so not every combination can occur. With 74
    // the types are 74 % 6 = 2 and 9 % 6 = 3, and only the first closed flag is set.
    const uint8_t types = in.byte();
    patch->InitControlPoints(in.byte() % 9, static_cast<DezPatch::EType>(types % 6), in.byte() % 9,
                             static_cast<DezPatch::EType>((types >> 3) % 6));
    patch->SetStep(in.byte() % 7, in.byte() % 7);
    patch->SetClosed(types & 64, types & 128);
    FillPoints(in, *patch);
    return patch;
}

/// A surface of one of the three kinds, sometimes flipped or converted through the converter first.
DezGeometry* MakeSurface(Bytes& in, DezScene* scene, DezGeometryConverter& converter)
{
    // One byte picks the kind by kind % 3, the conversion by kind / 3 % 6, and the flip directions
    // by its top two bits. With 75 a DezNurbs is made (75 % 3 = 0) and flipped (25 % 6 = 1) with
    // only the first flag set.
    const uint8_t kind = in.byte();
    DezGeometry* surface = nullptr;
    switch (kind % 3)
    {
    case 0:
        surface = MakeNurbs<DezNurbs>(in, scene);
        break;
    case 1:
        surface = MakeNurbs<DezNurbsSurface>(in, scene);
        break;
    default:
        surface = MakePatch(in, scene);
        break;
    }
    // Attached before any conversion, so the converter meets surfaces that already carry skins and
    // blend shapes.
    AddDeformers(in, scene, *surface);
    switch (kind / 3 % 6)
    {
    case 1:
        // The conversion is drawn without regard to the kind, so the type is checked before the
        // cast; a surface of another kind passes through unchanged. A null result keeps the
        // unflipped surface.
        if (surface->GetAttributeType() == DezNodeAttribute::eNurbs)
            if (DezNurbs* flipped = converter.FlipNurbs(static_cast<DezNurbs*>(surface), kind & 64, kind & 128))
                surface = flipped;
        break;
    case 2:
        if (surface->GetAttributeType() == DezNodeAttribute::ePatch)
            if (DezNurbs* nurbs = converter.ConvertPatchToNurbs(static_cast<DezPatch*>(surface)))
                surface = nurbs;
        break;
    case 3:
        if (surface->GetAttributeType() == DezNodeAttribute::eNurbs)
            surface = converter.ConvertNurbsToNurbsSurface(static_cast<DezNurbs*>(surface));
        break;
    default:
        break;
    }
    return surface;
}

} // namespace

// libFuzzer calls this many times in one process, so each run builds its own manager and scene and
// keeps nothing for the next. It returns 0 whether or not the input made anything.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // Remembers the meshes built from the input, so that they can be told from the converter's own
    // after triangulation.
    std::set<DezMesh*> made;
    const std::vector<DezTexture*> textures = MakeTextures(in, scene);
    const int meshes = 1 + in.byte() % 3;
    for (int m = 0; m < meshes && in.more(); ++m)
    {
        DezMesh* mesh = MakeMesh(in, scene, textures);
        made.insert(mesh);
        // A mesh may hang under no node, under one, or be shared by two.
        const int holders = in.byte() % 3;
        for (int h = 0; h < holders; ++h)
        {
            DezNode* node = DezNode::Create(scene, "node");
            scene->GetRootNode()->AddChild(node);
            node->AddNodeAttribute(mesh);
            for (int k = 0, materials = in.byte() % 4; k < materials; ++k)
            {
                auto* material = DezSurfacePhong::Create(scene, "m");
                // The byte is read whether or not it names a texture; a value at or above the
                // count leaves the property unconnected.
                if (const uint8_t t = in.byte(); t < textures.size())
                    material->Diffuse.ConnectSrcObject(textures[t]);
                if (const uint8_t t = in.byte(); t < textures.size())
                    material->Bump.ConnectSrcObject(textures[t]);
                node->AddMaterial(material);
            }
        }
    }
    // Each pass works on what the one before left in the scene, so the last call sees the layer
    // elements as the second call set them.
    DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    DezMaterialConverter(*manager).AssignTexturesToLayerElements(*scene);
    DezMaterialConverter(*manager).ConnectTexturesToMaterials(*scene);
    DezGeometryConverter converter(manager);
    // Runs before the surfaces exist, so only meshes from the input are touched. The set is
    // ordered by address, so the order of the meshes may differ between runs.
    for (DezMesh* mesh : made)
        converter.EmulateNormalsByPolygonVertex(mesh);
    const int surfaces = in.byte() % 3;
    for (int k = 0; k < surfaces && in.more(); ++k)
    {
        DezGeometry* surface = MakeSurface(in, scene, converter);
        DezNode* node = DezNode::Create(scene, "surface");
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(surface);
    }
    converter.Triangulate(scene, true, false);
    const DezCriteria meshCriteria = DezCriteria::ObjectType(DezMesh::ClassId);
    // The meshes are gathered into a list first, so the conversions below do not run while the
    // scene's objects are still being counted.
    std::vector<DezMesh*> all;
    for (int i = 0; i < scene->GetSrcObjectCount(meshCriteria); ++i)
        all.push_back(static_cast<DezMesh*>(scene->GetSrcObject(meshCriteria, i)));
    for (DezMesh* mesh : all)
    {
        // Meshes from the input may keep polygons of any shape, so only the others are held to the
        // triangle rules. After the replacing triangulation the pointers in the set are only
        // compared, never followed, as their meshes may be gone.
        if (made.count(mesh) == 0)
        {
            // Must hold before the loop, which reads corners 0, 1 and 2 of every polygon.
            check(mesh->IsTriangleMesh());
            const int points = mesh->GetControlPointsCount();
            for (int t = 0; t < mesh->GetPolygonCount(); ++t)
            {
                const int a = mesh->GetPolygonVertex(t, 0), b = mesh->GetPolygonVertex(t, 1),
                          c = mesh->GetPolygonVertex(t, 2);
                check(a >= 0 && a < points && b >= 0 && b < points && c >= 0 && c < points);
                // A triangle such as 0, 0, 2 passes the range check but fails here.
                check(a != b && b != c && a != c);
            }
        }
        // These run on every mesh still in the scene, input meshes included. The order matters:
        // the last conversion starts from the edge smoothing that the two before it leave.
        converter.ComputeEdgeSmoothingFromNormals(mesh);
        converter.ComputeEdgeSmoothingFromPolygonSmoothing(mesh, 0);
        converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, 0);
    }
    // Comes after the last use of any scene object: the run destroys nothing singly and leaves the
    // clean-up to the manager under which everything was created.
    manager->Destroy();
    return 0;
}
