// Surfaces in the geometry converter: NURBS and patches tessellated into triangle
// meshes with UVs, skins and shapes; flips of NURBS; patches and NURBS converted
// into the other kinds; and the mappings from control points to mesh points.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/conversion/dezsurfaceevaluator.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;
using W = DezWeightedMapping;

struct SurfaceConverter : ::testing::Test
{
    SurfaceConverter() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~SurfaceConverter() override { manager->Destroy(); }

    /// An nu x nv grid of points (i, j, i * j, 1) over the plane, column i and row j.
    template <class T> static void FillGrid(T* surface, int nu, int nv)
    {
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i)
                surface->GetControlPoints()[j * nu + i] = DezVector4(i, j, 0.1 * i * j, 1);
    }
    /// Clamped uniform knots of an open direction: order equal knots at both ends.
    static void OpenKnots(double* knots, int count, int order)
    {
        const int n = count + order;
        for (int k = 0; k < n; ++k)
            knots[k] = std::min(std::max(k - order + 1, 0), count - order + 1);
    }
    /// An open NURBS of order 4 x 4 with clamped knots.
    template <class T> T* Bicubic(int nu, int nv, int uStep, int vStep)
    {
        T* nurbs = T::Create(scene, "nurbs");
        nurbs->SetOrder(4, 4);
        nurbs->InitControlPoints(nu, T::eOpen, nv, T::eOpen);
        nurbs->SetStep(uStep, vStep);
        FillGrid(nurbs, nu, nv);
        OpenKnots(nurbs->GetUKnotVector(), nu, 4);
        OpenKnots(nurbs->GetVKnotVector(), nv, 4);
        return nurbs;
    }
    DezPatch* Patch(DezPatch::EType type, int nu, int nv, bool closedU, bool closedV)
    {
        DezPatch* patch = DezPatch::Create(scene, "patch");
        patch->InitControlPoints(nu, type, nv, type);
        patch->SetStep(2, 2);
        patch->SetClosed(closedU, closedV);
        FillGrid(patch, nu, nv);
        return patch;
    }
    DezNode* Carry(DezNodeAttribute* attribute, const char* name = "node")
    {
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(attribute);
        return node;
    }
    /// A skin of clusters over the geometry, cluster c holding the (point, weight) pairs.
    DezSkin* Skin(DezGeometry* geometry, const std::vector<std::vector<std::pair<int, double>>>& clusters,
                  DezCluster::ELinkMode mode)
    {
        DezSkin* skin = DezSkin::Create(scene, "skin");
        for (const auto& weights : clusters)
        {
            DezCluster* cluster = DezCluster::Create(scene, "cluster");
            cluster->SetLinkMode(mode);
            for (auto [point, weight] : weights)
                cluster->AddControlPointIndex(point, weight);
            skin->AddCluster(cluster);
        }
        geometry->AddDeformer(skin);
        return skin;
    }
    static DezVector2 UVAt(DezMesh* mesh, int polygon, int corner)
    {
        DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
        return uvs->GetDirectArray().GetAt(uvs->GetIndexArray().GetAt(mesh->GetPolygonVertexIndex(polygon) + corner));
    }
    /// The UV every corner on the point carries (the same for all of them on an open grid).
    static std::map<int, DezVector2> UVsByPoint(DezMesh* mesh)
    {
        std::map<int, DezVector2> out;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int k = 0; k < 3; ++k)
                out[mesh->GetPolygonVertex(p, k)] = UVAt(mesh, p, k);
        return out;
    }

    DezManager* manager;
    DezScene* scene;
    DezGeometryConverter converter{manager};
};

// An open bicubic NURBS sampled 5 x 4: one point per grid point, two triangles per
// cell with UVs of their own, corners (0, 0) and (1, 1), both sides of every cell.
TEST_F(SurfaceConverter, OpenNurbsBecomesAGridOfTriangles)
{
    DezNurbs* nurbs = Bicubic<DezNurbs>(4, 4, 4, 3);
    DezMesh* mesh = converter.TriangulateNurbsInternal(nurbs);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 20);
    EXPECT_EQ(mesh->GetPolygonCount(), 24);
    EXPECT_TRUE(mesh->IsTriangleMesh());
    DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->GetDirectArray().GetCount(), 48);
    EXPECT_EQ(uvs->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(uvs->GetReferenceMode(), E::eIndexToDirect);
    const std::map<int, DezVector2> uv = UVsByPoint(mesh);
    EXPECT_EQ(uv.at(0), DezVector2(0, 0));
    EXPECT_EQ(uv.at(3 * 5 + 4), DezVector2(1, 1));
    EXPECT_EQ(uv.at(1 * 5 + 2), DezVector2(0.5, 1.0 / 3));
    // The first cell's triangles: (P00, P10, P01) and (P01, P10, P11).
    EXPECT_EQ(mesh->GetPolygonVertex(0, 1), 5);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 6);
    // The grid corners lie on the surface's corners; weights and normals end as 1.
    EXPECT_NEAR(mesh->GetControlPoints()[19][0], 3.0, 1e-6);
    EXPECT_NEAR(mesh->GetControlPoints()[19][1], 3.0, 1e-6);
    EXPECT_EQ(mesh->GetControlPoints()[7][3], 1.0);
    DezLayerElementArrayTemplate<DezVector4>* normals = nullptr;
    ASSERT_TRUE(mesh->GetNormals(&normals));
    EXPECT_EQ(normals->GetCount(), 20);
    EXPECT_EQ(normals->GetAt(0)[3], 1.0);
}

// Closed directions add seam cells back to column or row 0 whose far UV is 1; the
// seam cells of U list their values in their own order, every corner still finds its own.
TEST_F(SurfaceConverter, ClosedDirectionsAddSeamCells)
{
    struct Case
    {
        bool closedU, closedV;
        int triangles;
    };
    for (const Case& c : {Case{false, false, 2 * 4 * 4}, Case{true, false, 2 * 5 * 4}, Case{true, true, 2 * 5 * 5}})
    {
        SCOPED_TRACE(c.triangles);
        DezPatch* patch = Patch(DezPatch::eBSpline, 5, 5, c.closedU, c.closedV);
        DezMesh* mesh = converter.TriangulatePatchInternal(patch);
        ASSERT_NE(mesh, nullptr);
        const int x = c.closedU ? 10 : 5, y = c.closedV ? 10 : 5;
        // The uniform B-spline evaluator gives step x spans (+ 1 when open) points.
        ASSERT_EQ(mesh->GetControlPointsCount(), x * y) << "grid";
        EXPECT_EQ(mesh->GetPolygonCount(), 2 * (x - (c.closedU ? 0 : 1)) * (y - (c.closedV ? 0 : 1)));
        if (!c.closedU)
            continue;
        // Row 0's seam cell: last column to column 0 with U (x - 1) / x and 1.
        const int seam = 2 * (x - 1);
        EXPECT_EQ(mesh->GetPolygonVertex(seam, 0), x - 1);
        EXPECT_EQ(mesh->GetPolygonVertex(seam, 2), 0);
        EXPECT_DOUBLE_EQ(UVAt(mesh, seam, 0)[0], (x - 1.0) / x);
        EXPECT_DOUBLE_EQ(UVAt(mesh, seam, 2)[0], 1.0);
        EXPECT_DOUBLE_EQ(UVAt(mesh, seam + 1, 2)[0], 1.0);
        EXPECT_DOUBLE_EQ(UVAt(mesh, seam + 1, 2)[1], 1.0 / (c.closedV ? y : y - 1));
        if (c.closedV)
        {
            // The corner cell joins P(y-1, x-1), P(0, x-1), P(y-1, 0) and P(0, 0).
            const int last = mesh->GetPolygonCount() - 1;
            EXPECT_EQ(mesh->GetPolygonVertex(last - 1, 0), y * x - 1);
            EXPECT_EQ(mesh->GetPolygonVertex(last, 0), (y - 1) * x);
            EXPECT_EQ(mesh->GetPolygonVertex(last, 1), x - 1);
            EXPECT_EQ(mesh->GetPolygonVertex(last, 2), 0);
            EXPECT_EQ(UVAt(mesh, last, 2), DezVector2(1, 1));
        }
    }
}

// Grids the evaluator cannot sample, and surfaces that do not hold their grid, give no mesh.
TEST_F(SurfaceConverter, SurfacesWithoutAGridGiveNoMesh)
{
    DezNurbs* coarse = Bicubic<DezNurbs>(4, 4, 4, 4);
    std::fill(coarse->GetUKnotVector(), coarse->GetUKnotVector() + coarse->GetUKnotCount(), 0.0);
    EXPECT_EQ(converter.TriangulateNurbsInternal(coarse), nullptr);
    DezPatch* shortPatch = Patch(DezPatch::eBezier, 4, 4, false, false);
    shortPatch->SetControlPointCount(10);
    EXPECT_EQ(converter.TriangulatePatchInternal(shortPatch), nullptr);
    DezNurbs* shortNurbs = Bicubic<DezNurbs>(4, 4, 2, 2);
    shortNurbs->SetControlPointCount(15);
    EXPECT_EQ(converter.TriangulateNurbsInternal(shortNurbs), nullptr);
    DezNode* node = Carry(shortNurbs);
    EXPECT_FALSE(converter.Triangulate(scene, true, false));
    EXPECT_EQ(node->GetNodeAttribute(), shortNurbs);
}

// A skin whose normalized clusters cover every surface point: every mesh point's
// weights over the new clusters sum to 1 and the clusters add their weights up; a
// cluster naming only points outside the surface reaches nothing. The weights equal
// those carried through a whole surface-to-mesh mapping.
TEST_F(SurfaceConverter, SkinIsCarriedThroughTheWeightsOnTheGrid)
{
    DezNurbs* nurbs = Bicubic<DezNurbs>(4, 4, 2, 2);
    std::vector<std::vector<std::pair<int, double>>> clusters(3);
    for (int p = 0; p < 16; ++p)
    {
        clusters[0].push_back({p, 2.0});
        if (p % 4 >= 2)
            clusters[1].push_back({p, 6.0});
    }
    clusters[2].push_back({16, 1.0});
    clusters[2].push_back({-1, 1.0});
    Skin(nurbs, clusters, DezCluster::eNormalize);
    DezNode* node = Carry(nurbs);
    // The same weights through the whole mapping (the alternate tessellation's road).
    ASSERT_TRUE(converter.AddTriangulatedMeshGeometry(node, 1));
    auto* alternate = static_cast<DezMesh*>(node->GetNodeAttributeByIndex(1));
    ASSERT_EQ(alternate->GetDeformerCount(DezDeformer::eSkin), 1);
    node->RemoveNodeAttribute(alternate);
    ASSERT_TRUE(converter.Triangulate(scene, true, false));
    DezMesh* mesh = node->GetMesh();
    ASSERT_NE(mesh, nullptr);
    auto* mapped = static_cast<DezSkin*>(alternate->GetDeformer(0, DezDeformer::eSkin));
    auto* sampled = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_EQ(mapped->GetClusterCount(), sampled->GetClusterCount());
    for (int c = 0; c < mapped->GetClusterCount(); ++c)
    {
        DezCluster* a = mapped->GetCluster(c);
        DezCluster* b = sampled->GetCluster(c);
        ASSERT_EQ(a->GetControlPointIndicesCount(), b->GetControlPointIndicesCount());
        for (int k = 0; k < a->GetControlPointIndicesCount(); ++k)
        {
            EXPECT_EQ(a->GetControlPointIndices()[k], b->GetControlPointIndices()[k]);
            EXPECT_NEAR(a->GetControlPointWeights()[k], b->GetControlPointWeights()[k], 1e-12);
        }
    }
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eSkin), 1);
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_EQ(skin->GetClusterCount(), 3);
    std::vector<double> sums(static_cast<size_t>(mesh->GetControlPointsCount()), 0.0);
    for (int c = 0; c < 3; ++c)
    {
        DezCluster* cluster = skin->GetCluster(c);
        EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eTotalOne);
        for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k)
        {
            const int point = cluster->GetControlPointIndices()[k];
            ASSERT_TRUE(point >= 0 && point < mesh->GetControlPointsCount());
            if (k > 0)
            {
                EXPECT_LT(cluster->GetControlPointIndices()[k - 1], point);
            }
            sums[static_cast<size_t>(point)] += cluster->GetControlPointWeights()[k];
        }
    }
    EXPECT_EQ(skin->GetCluster(2)->GetControlPointIndicesCount(), 0);
    EXPECT_EQ(skin->GetCluster(0)->GetControlPointIndicesCount(), mesh->GetControlPointsCount());
    for (double sum : sums)
        EXPECT_NEAR(sum, 1.0, 1e-9);
    // A grid point at the U = 0 edge is held by the first cluster alone.
    EXPECT_NEAR(skin->GetCluster(0)->GetControlPointWeights()[0], 1.0, 1e-9);
}

// A blend shape of two targets: one channel with two sampled shapes of the grid's
// size and the same full weights; targets that do not hold the grid are not sampled.
TEST_F(SurfaceConverter, ShapesAreSampledOnTheGrid)
{
    DezPatch* patch = Patch(DezPatch::eBezier, 4, 4, false, false);
    DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "smile");
    blendShape->AddBlendShapeChannel(channel);
    patch->AddDeformer(blendShape);
    for (double lift : {1.0, 2.0})
    {
        DezShape* shape = DezShape::Create(scene, "target");
        shape->InitControlPoints(16);
        for (int i = 0; i < 16; ++i)
            shape->GetControlPoints()[i] = patch->GetControlPoints()[i] + DezVector4(0, 0, lift, 0);
        patch->AddShape(0, 0, shape, 50.0 * lift);
    }
    DezShape* broken = DezShape::Create(scene, "broken");
    broken->InitControlPoints(3);
    patch->AddShape(0, 0, broken, 7.0);
    DezMesh* mesh = converter.TriangulatePatchInternal(patch);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
    ASSERT_EQ(mesh->GetShapeCount(0, 0), 2);
    auto* sampled = static_cast<DezBlendShape*>(mesh->GetDeformer(0, DezDeformer::eBlendShape));
    EXPECT_STREQ(sampled->GetBlendShapeChannel(0)->GetName(), "smile");
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(sampled->GetBlendShapeChannel(0)->GetTargetShapeFullWeights()[k], 50.0 * (k + 1));
        DezShape* shape = mesh->GetShape(0, 0, k);
        ASSERT_EQ(shape->GetControlPointsCount(), mesh->GetControlPointsCount());
        for (int p = 0; p < mesh->GetControlPointsCount(); p += 4)
        {
            EXPECT_NEAR(shape->GetControlPoints()[p][2], mesh->GetControlPoints()[p][2] + k + 1, 1e-9);
            EXPECT_EQ(shape->GetControlPoints()[p][3], 1.0);
        }
    }
}

// A NURBS surface in a scene: flipped into an intermediate NURBS with weights 1, then
// cut; the node holds the mesh and the surface is gone.
TEST_F(SurfaceConverter, NurbsSurfaceBecomesATriangleMesh)
{
    DezNurbsSurface* surface = Bicubic<DezNurbsSurface>(4, 5, 2, 2);
    surface->GetControlPoints()[3][3] = 4.0;
    DezNurbs* nurbs = converter.ConvertNurbsSurfaceToNurbs(surface);
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(nurbs->GetUCount(), 5);
    EXPECT_EQ(nurbs->GetVCount(), 4);
    for (int i = 0; i < nurbs->GetControlPointsCount(); ++i)
        EXPECT_EQ(nurbs->GetControlPoints()[i][3], 1.0);
    // Column 3 of row 0 of the surface is row 3 of column 0 of the NURBS.
    EXPECT_EQ(nurbs->GetControlPoints()[3 * 5][0], 3.0);
    surface->SetFlipNormals(true);
    EXPECT_EQ(converter.ConvertNurbsSurfaceToNurbs(surface)->GetUCount(), 4);

    DezNode* node = Carry(surface);
    ASSERT_TRUE(converter.Triangulate(scene, true, false));
    ASSERT_NE(node->GetMesh(), nullptr);
    EXPECT_TRUE(node->GetMesh()->IsTriangleMesh());
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)), 0);
}

// Flips: swapUV transposes the grid and exchanges every per-direction value; swapping
// clusters renumbers links and reorders shapes in place; no flag copies as it is.
TEST_F(SurfaceConverter, FlipsSwapDirectionsLinksAndShapes)
{
    DezNurbs* nurbs = DezNurbs::Create(scene, "nurbs");
    nurbs->SetOrder(4, 3);
    nurbs->InitControlPoints(4, DezNurbs::eOpen, 3, DezNurbs::ePeriodic);
    nurbs->SetStep(5, 6);
    FillGrid(nurbs, 4, 3);
    for (int k = 0; k < nurbs->GetUKnotCount(); ++k)
        nurbs->GetUKnotVector()[k] = k;
    for (int k = 0; k < nurbs->GetVKnotCount(); ++k)
        nurbs->GetVKnotVector()[k] = 100 + k;
    nurbs->GetUMultiplicityVector()[1] = 7;
    Skin(nurbs, {{{6, 1.0}, {11, 0.5}}}, DezCluster::eTotalOne);
    DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
    blendShape->AddBlendShapeChannel(channel);
    nurbs->AddDeformer(blendShape);
    DezShape* shape = DezShape::Create(scene, "target");
    shape->InitControlPoints(12);
    for (int i = 0; i < 12; ++i)
        shape->GetControlPoints()[i] = DezVector4(i, 0, 0, 1);
    nurbs->AddShape(0, 0, shape, 100);

    DezNurbs* swapped = converter.FlipNurbs(nurbs, true, false);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->GetUCount(), 3);
    EXPECT_EQ(swapped->GetVCount(), 4);
    EXPECT_EQ(swapped->GetUOrder(), 3u);
    EXPECT_EQ(swapped->GetVStep(), 5);
    EXPECT_EQ(swapped->GetUType(), DezNurbs::ePeriodic);
    EXPECT_EQ(swapped->GetUKnotVector()[0], 100.0);
    EXPECT_EQ(swapped->GetVKnotVector()[7], 7.0);
    EXPECT_EQ(swapped->GetVMultiplicityVector()[1], 7);
    // Old point 6 (column 2, row 1) ends at 2 x 3 + 1.
    EXPECT_EQ(swapped->GetControlPoints()[7], nurbs->GetControlPoints()[6]);
    auto* swappedShape = swapped->GetShape(0, 0, 0);
    EXPECT_EQ(swappedShape->GetControlPoints()[7][0], 6.0);
    auto* links = static_cast<DezSkin*>(swapped->GetDeformer(0, DezDeformer::eSkin))->GetCluster(0);
    EXPECT_EQ(links->GetControlPointIndices()[0], 6);

    DezNurbs* relinked = converter.FlipNurbs(nurbs, false, true);
    EXPECT_EQ(relinked->GetUCount(), 4);
    EXPECT_EQ(relinked->GetControlPoints()[6], nurbs->GetControlPoints()[6]);
    links = static_cast<DezSkin*>(relinked->GetDeformer(0, DezDeformer::eSkin))->GetCluster(0);
    EXPECT_EQ(links->GetControlPointIndices()[0], 2 * 3 + 1);
    EXPECT_EQ(links->GetControlPointIndices()[1], 3 * 3 + 2);
    EXPECT_EQ(relinked->GetShape(0, 0, 0)->GetControlPoints()[1][0], 3.0);

    DezNurbs* same = converter.FlipNurbs(nurbs, false, false);
    EXPECT_EQ(same->GetControlPoints()[6], nurbs->GetControlPoints()[6]);
    EXPECT_EQ(same->GetUCount(), 4);
    EXPECT_EQ(converter.FlipNurbs(nullptr, true, true), nullptr);
    // The input is never changed.
    EXPECT_EQ(nurbs->GetUCount(), 4);
    EXPECT_EQ(shape->GetControlPoints()[7][0], 7.0);
}

// Curves in a surface's parameter space (dimension 2) swap U and V, others stay; a
// surface flip joins its copy to the surface's first node and refuses invalid surfaces.
TEST_F(SurfaceConverter, SurfaceFlipAndCurvesOnTheSurface)
{
    for (int dimension : {2, 3})
    {
        DezNurbsCurve* curve = DezNurbsCurve::Create(scene, "trim");
        curve->SetOrder(2);
        curve->SetDimension(dimension);
        curve->InitControlPoints(2, DezNurbsCurve::eOpen);
        curve->SetControlPointAt(DezVector4(0.25, 0.75, 3, 1), 0);
        converter.FlipNurbsCurve(curve);
        EXPECT_EQ(curve->GetControlPoints()[0],
                  dimension == 2 ? DezVector4(0.75, 0.25, 3, 1) : DezVector4(0.25, 0.75, 3, 1));
    }
    DezNurbsSurface* surface = Bicubic<DezNurbsSurface>(4, 5, 2, 2);
    DezNode* node = Carry(surface);
    DezNurbsSurface* copy = converter.FlipNurbsSurface(surface, false, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetUCount(), 4);
    EXPECT_EQ(node->GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)), 2);
    DezNurbsSurface* swapped = converter.FlipNurbsSurface(surface, true, false);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->GetUCount(), 5);
    EXPECT_EQ(swapped->GetControlPoints()[1], surface->GetControlPoints()[4]);
    std::fill(surface->GetUKnotVector(), surface->GetUKnotVector() + surface->GetUKnotCount(), 0.0);
    EXPECT_EQ(converter.FlipNurbsSurface(surface, true, true), nullptr);
}

// Patches made into NURBS: order, form and knots per basis; quadratic Bezier and
// Cardinal bases, Bezier directions below 4 points and open linear ones below 2 are refused.
TEST_F(SurfaceConverter, PatchesBecomeNurbsOfEitherKind)
{
    struct Case
    {
        DezPatch::EType type;
        int count;
        bool closed;
        unsigned order;
        int form;
        std::vector<double> knots;
    };
    const Case cases[] = {
        {DezPatch::eBezier, 4, false, 4, DezNurbs::eOpen, {0, 0, 0, 0, 1, 1, 1, 1}},
        {DezPatch::eBezier, 6, false, 4, DezNurbs::eOpen, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
        {DezPatch::eBSpline, 5, true, 4, DezNurbs::ePeriodic, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {DezPatch::eBSpline, 5, false, 4, DezNurbs::eOpen, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {DezPatch::eLinear, 3, false, 2, DezNurbs::eOpen, {0, 0, 1, 2, 2}},
        {DezPatch::eLinear, 3, true, 2, DezNurbs::eClosed, {0, 0, 1, 2, 3, 3}},
        {DezPatch::eBezierQuadric, 4, false, 0, 0, {}},
        {DezPatch::eCardinal, 4, false, 0, 0, {}},
        {DezPatch::eBezier, 3, false, 0, 0, {}},
        {DezPatch::eLinear, 1, false, 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.count << " " << c.closed);
        DezPatch* patch = DezPatch::Create(scene, "patch");
        patch->InitControlPoints(c.count, c.type, 4, DezPatch::eBezier);
        patch->SetClosed(c.closed, false);
        FillGrid(patch, c.count, 4);
        DezNurbs* nurbs = converter.ConvertPatchToNurbs(patch);
        DezNurbsSurface* surface = converter.ConvertPatchToNurbsSurface(patch);
        if (c.knots.empty())
        {
            EXPECT_EQ(nurbs, nullptr);
            EXPECT_EQ(surface, nullptr);
            continue;
        }
        ASSERT_NE(nurbs, nullptr);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(nurbs->GetUOrder(), c.order);
        EXPECT_EQ(static_cast<int>(nurbs->GetUType()), c.form);
        EXPECT_EQ(static_cast<int>(surface->GetUType()), c.form);
        EXPECT_EQ(std::vector<double>(nurbs->GetUKnotVector(), nurbs->GetUKnotVector() + nurbs->GetUKnotCount()),
                  c.knots);
        EXPECT_EQ(std::vector<double>(surface->GetUKnotVector(), surface->GetUKnotVector() + surface->GetUKnotCount()),
                  c.knots);
        EXPECT_EQ(std::vector<double>(nurbs->GetVKnotVector(), nurbs->GetVKnotVector() + nurbs->GetVKnotCount()),
                  std::vector<double>({0, 0, 0, 0, 1, 1, 1, 1}));
        EXPECT_EQ(nurbs->GetControlPoints()[c.count + 1][0], 1.0);
        EXPECT_EQ(nurbs->GetControlPoints()[c.count + 1][3], 1.0);
    }
}

// Shape points and normals whose weight is 0 or less get 1 when a patch is converted; NaN stays.
TEST_F(SurfaceConverter, ZeroWeightsOfShapesAreRepaired)
{
    DezPatch* patch = Patch(DezPatch::eBezier, 4, 4, false, false);
    DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
    blendShape->AddBlendShapeChannel(DezBlendShapeChannel::Create(scene, "channel"));
    patch->AddDeformer(blendShape);
    DezShape* shape = DezShape::Create(scene, "target");
    shape->InitControlPoints(3);
    shape->GetControlPoints()[0][3] = -2;
    shape->GetControlPoints()[1][3] = std::numeric_limits<double>::quiet_NaN();
    shape->GetControlPoints()[2][3] = 0.5;
    shape->InitNormals(3);
    patch->AddShape(0, 0, shape, 100);
    DezNurbs* nurbs = converter.ConvertPatchToNurbs(patch);
    ASSERT_NE(nurbs, nullptr);
    DezShape* converted = nurbs->GetShape(0, 0, 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->GetControlPoints()[0][3], 1.0);
    EXPECT_TRUE(std::isnan(converted->GetControlPoints()[1][3]));
    EXPECT_EQ(converted->GetControlPoints()[2][3], 0.5);
    DezLayerElementArrayTemplate<DezVector4>* normals = nullptr;
    ASSERT_TRUE(converted->GetNormals(&normals));
    EXPECT_EQ(normals->GetAt(2)[3], 1.0);
}

// In-place conversions replace the node's geometry; nodes without one, or with
// another kind, are left alone.
TEST_F(SurfaceConverter, InPlaceConversionsReplaceTheNodesGeometry)
{
    DezNode* empty = Carry(nullptr, "empty");
    EXPECT_FALSE(converter.ConvertNurbsSurfaceToNurbsInPlace(empty));
    EXPECT_FALSE(converter.ConvertPatchToNurbsInPlace(empty));
    DezNode* patchNode = Carry(Patch(DezPatch::eBezier, 4, 4, false, false), "patch");
    EXPECT_FALSE(converter.ConvertNurbsToNurbsSurfaceInPlace(patchNode));
    EXPECT_TRUE(converter.ConvertPatchToNurbsInPlace(patchNode));
    ASSERT_NE(patchNode->GetNurbs(), nullptr);
    EXPECT_TRUE(converter.ConvertNurbsToNurbsSurfaceInPlace(patchNode));
    ASSERT_NE(patchNode->GetNurbsSurface(), nullptr);
    EXPECT_TRUE(converter.ConvertNurbsSurfaceToNurbsInPlace(patchNode));
    EXPECT_NE(patchNode->GetNurbs(), nullptr);
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezPatch::ClassId)), 0);
    EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)), 0);
    DezNode* other = Carry(Patch(DezPatch::eCardinal, 4, 4, false, false), "cardinal");
    EXPECT_FALSE(converter.ConvertPatchToNurbsSurfaceInPlace(other));
    EXPECT_NE(other->GetPatch(), nullptr);
}

// Mesh to mesh: each destination point takes the weights of the first source triangle
// its normal line meets (rounded near 0 and 1); quads are refused; misses blend
// their neighbours by distance.
TEST_F(SurfaceConverter, MeshToMeshMappingCastsNormals)
{
    auto mesh = [&](const std::vector<DezVector4>& points, const std::vector<std::vector<int>>& polygons) {
        DezMesh* m = DezMesh::Create(scene, "mesh");
        m->InitControlPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            m->GetControlPoints()[i] = points[i];
        for (const auto& polygon : polygons)
        {
            m->BeginPolygon(-1, -1, -1, false);
            for (int corner : polygon)
                m->AddPolygon(corner);
        }
        m->InitNormals();
        DezLayerElementArrayTemplate<DezVector4>* normals = nullptr;
        m->GetNormals(&normals);
        for (int i = 0; i < normals->GetCount(); ++i)
            normals->SetAt(i, DezVector4(0, 0, 1, 1));
        return m;
    };
    DezMesh* source = mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, {{0, 1, 2}, {1, 3, 2}});
    // On the shared edge, on corner 1, at 0.9999995 of corner 2, and a miss beside the others.
    DezMesh* target = mesh({{0.5, 0.5, 2, 1}, {1, 0, -1, 1}, {0.0000005, 0.9999995, 0, 1}, {3, 3, 0, 1}},
                           {{0, 1, 3}, {1, 2, 3}});
    W mapping(4, 4);
    ASSERT_TRUE(ComputeMeshToMeshControlPointsWeightedMapping(source, target, &mapping));
    ASSERT_EQ(mapping.GetRelationCount(W::eDestination, 0), 2);
    EXPECT_EQ(mapping.GetRelation(W::eDestination, 0, 0).mIndex, 1);
    EXPECT_DOUBLE_EQ(mapping.GetRelation(W::eDestination, 0, 0).mWeight, 0.5);
    ASSERT_EQ(mapping.GetRelationCount(W::eDestination, 1), 1);
    EXPECT_EQ(mapping.GetRelation(W::eDestination, 1, 0).mIndex, 1);
    EXPECT_EQ(mapping.GetRelation(W::eDestination, 1, 0).mWeight, 1.0);
    ASSERT_EQ(mapping.GetRelationCount(W::eDestination, 2), 1);
    EXPECT_EQ(mapping.GetRelation(W::eDestination, 2, 0).mWeight, 1.0);
    // The miss: point 3 takes each neighbour's relations scaled by its share of the
    // distances (0 holds two, 1 and 2 one each), so its weights sum to 1.
    ASSERT_EQ(mapping.GetRelationCount(W::eDestination, 3), 4);
    const double d0 = target->GetControlPoints()[3].Distance(target->GetControlPoints()[0]);
    const double d1 = target->GetControlPoints()[3].Distance(target->GetControlPoints()[1]);
    const double d2 = target->GetControlPoints()[3].Distance(target->GetControlPoints()[2]);
    EXPECT_NEAR(mapping.GetRelation(W::eDestination, 3, 0).mWeight, 0.5 * d0 / (d0 + d1 + d2), 1e-12);
    EXPECT_NEAR(mapping.GetRelationSum(W::eDestination, 3, false), 1.0, 1e-12);

    DezMesh* quad = mesh({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {{0, 1, 2, 3}});
    W refused(4, 4);
    EXPECT_FALSE(ComputeMeshToMeshControlPointsWeightedMapping(quad, target, &refused));
}

// NURBS surface to mesh: each mesh point related to the surface points of its UV's
// span by the basis products, which sum to 1 and match the tessellation's own weights.
TEST_F(SurfaceConverter, SurfaceToMeshMappingFollowsTheUVs)
{
    DezNurbs* nurbs = Bicubic<DezNurbs>(5, 4, 2, 2);
    DezMesh* mesh = converter.TriangulateNurbsInternal(nurbs);
    ASSERT_NE(mesh, nullptr);
    DezNurbsSurface* surface = DezNurbsSurface::Create(scene, "surface");
    DezGeometryConverter::ConvertNurbs(surface, nurbs);
    const int points = mesh->GetControlPointsCount();
    W byUV(20, points);
    ASSERT_TRUE(converter.ComputeNurbsToMeshControlPointsWeightedMapping(surface, mesh, &byUV, true, false));
    for (int p = 0; p < points; ++p)
    {
        EXPECT_NEAR(byUV.GetRelationSum(W::eDestination, p, false), 1.0, 1e-9) << p;
        // The weighted surface points give the mesh point back.
        DezVector4 sum;
        for (int k = 0; k < byUV.GetRelationCount(W::eDestination, p); ++k)
        {
            const W::Element& e = byUV.GetRelation(W::eDestination, p, k);
            sum += nurbs->GetControlPoints()[e.mIndex] * e.mWeight;
        }
        EXPECT_NEAR(sum[0], mesh->GetControlPoints()[p][0], 1e-6) << p;
        EXPECT_NEAR(sum[2], mesh->GetControlPoints()[p][2], 1e-6) << p;
    }
    double values[4];
    const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    DezGeometryConverter::BasisFunctions(0.5, 3, knots, 4, values);
    EXPECT_DOUBLE_EQ(values[0], 0.125);
    EXPECT_DOUBLE_EQ(values[1], 0.375);
}

// The dispatch: a patch mapped onto its own tessellation through a NURBS surface made
// from it; its shapes follow through the mapping. Non-mesh destinations are refused.
TEST_F(SurfaceConverter, PatchMappingCarriesShapes)
{
    DezPatch* patch = Patch(DezPatch::eBezier, 4, 4, false, false);
    DezMesh* mesh = converter.TriangulatePatchInternal(patch);
    ASSERT_NE(mesh, nullptr);
    DezBlendShape* blendShape = DezBlendShape::Create(scene, "blend");
    blendShape->AddBlendShapeChannel(DezBlendShapeChannel::Create(scene, "lift"));
    patch->AddDeformer(blendShape);
    DezShape* shape = DezShape::Create(scene, "target");
    shape->InitControlPoints(16);
    for (int i = 0; i < 16; ++i)
        shape->GetControlPoints()[i] = patch->GetControlPoints()[i] + DezVector4(0, 0, 1, 0);
    patch->AddShape(0, 0, shape, 80);
    const int points = mesh->GetControlPointsCount();
    W mapping(16, points);
    EXPECT_FALSE(converter.ComputeGeometryControlPointsWeightedMapping(patch, patch, &mapping, true));
    ASSERT_TRUE(converter.ComputeGeometryControlPointsWeightedMapping(patch, mesh, &mapping, true));
    ASSERT_EQ(mesh->GetShapeCount(0, 0), 1);
    DezShape* moved = mesh->GetShape(0, 0, 0);
    ASSERT_EQ(moved->GetControlPointsCount(), points);
    for (int p = 0; p < points; ++p)
    {
        EXPECT_NEAR(mapping.GetRelationSum(W::eDestination, p, false), 1.0, 1e-9) << p;
        EXPECT_NEAR(moved->GetControlPoints()[p][2], mesh->GetControlPoints()[p][2] + 1.0, 1e-6) << p;
        EXPECT_NEAR(moved->GetControlPoints()[p][0], mesh->GetControlPoints()[p][0], 1e-6) << p;
    }
}

// A finer tessellation added as an alternate geometry: the node holds both, the
// mapping is recorded on the mesh and the skin moves onto it.
TEST_F(SurfaceConverter, FinerAlternateTessellationKeepsItsMapping)
{
    DezNurbs* nurbs = Bicubic<DezNurbs>(4, 4, 1, 1);
    Skin(nurbs, {{{0, 1.0}, {5, 1.0}}}, DezCluster::eTotalOne);
    DezNode* node = Carry(nurbs);
    EXPECT_FALSE(converter.AddTriangulatedMeshGeometry(node, 0));
    ASSERT_TRUE(converter.AddTriangulatedMeshGeometry(node, 3));
    ASSERT_EQ(node->GetNodeAttributeCount(), 2);
    auto* mesh = static_cast<DezMesh*>(node->GetNodeAttributeByIndex(1));
    ASSERT_EQ(mesh->GetAttributeType(), DezNodeAttribute::eMesh);
    EXPECT_EQ(mesh->GetControlPointsCount(), 16);
    DezGeometryWeightedMap* map = mesh->GetSourceGeometryWeightedMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSourceGeometry(), nurbs);
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eSkin), 1);
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    EXPECT_GT(skin->GetCluster(0)->GetControlPointIndicesCount(), 0);
    EXPECT_FALSE(converter.AddAlternateGeometry(node, nurbs, mesh, nullptr, false));
    EXPECT_FALSE(converter.ConvertGeometryAnimation(node, mesh, nurbs));
}

} // namespace
