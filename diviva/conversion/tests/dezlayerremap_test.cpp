// Layer-element repair after triangulation: resizing, the corner-lookup and pattern
// copies for each reference mode, the per-corner append and clearing of the
// per-material split, FindIndex, and the NURBS surface copy.
#include "diviva/conversion/dezlayerremap.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace diviva;

namespace
{

// Each TEST_F gets a fresh fixture, so elements and meshes made in one test cannot leak into the
// next. The tests keep raw pointers and free nothing themselves; the destructor's call on the
// manager is the only teardown here.
struct Remap : ::testing::Test
{
    Remap() : manager(DezManager::Create()), container(DezLayerContainer::Create(manager, "geometry")) {}
    ~Remap() override { manager->Destroy(); }

    // Makes a new element on every call, so src and dst in a test are separate objects even when
    // their modes match. The modes are set before any resize because DezSetPolygon picks the array
    // to resize, and its length, from them.
    template <class E>
    E* Make(DezLayerElement::EMappingMode mapping, DezLayerElement::EReferenceMode reference)
    {
        E* e = E::Create(container, "");
        e->SetMappingMode(mapping);
        e->SetReferenceMode(reference);
        return e;
    }

    // Copies the array into a vector so that one EXPECT_EQ checks length and contents together and
    // prints both sides on failure.
    static std::vector<int> Ints(const DezLayerElementArrayTemplate<int>& a)
    {
        std::vector<int> out;
        for (int i = 0; i < a.GetCount(); ++i)
            out.push_back(a.GetAt(i));
        return out;
    }

    // Must stay declared before container: members are initialised in declaration order, and
    // creating the container takes the manager.
    DezManager* manager;
    DezLayerContainer* container;
};

// The source: a quad (control points 10, 11, 12, 13) then a triangle (20, 21, 10),
// split into the triangles (10, 11, 12), (10, 12, 13).
const int kSourceVertices[] = {10, 11, 12, 13, 20, 21, 10};
// These are control points, not corner positions. Looked up in the quad at the start of
// kSourceVertices they give corners 0, 1, 2, 0, 2, 3, which is the sequence the by-corner tests
// expect back.
const int kTriangles[] = {10, 11, 12, 10, 12, 13};

// The result is an index into the whole array, not an offset from the start argument: searching
// for 5 from 2 skips the one at 1 and returns 3. A missing value gives -1, and so does a start of
// -1 or of 4, the array length, even though 4 itself is present at index 0.
TEST(FindIndexTest, Table)
{
    const int v[] = {4, 5, 6, 5};
    EXPECT_EQ(FindIndex(5, 0, v, 4), 1);
    EXPECT_EQ(FindIndex(5, 2, v, 4), 3);
    EXPECT_EQ(FindIndex(7, 0, v, 4), -1);
    EXPECT_EQ(FindIndex(4, -1, v, 4), -1);
    EXPECT_EQ(FindIndex(4, 4, v, 4), -1);
}

// With by-polygon mapping every triangle cut from a polygon inherits that polygon's single value,
// so the corner tables do not affect the result. Source polygon 0 holds 5 and polygon 1 holds 8.
TEST_F(Remap, ByPolygonCopiesThePolygonValue)
{
    auto* src = Make<DezLayerElementPolygonGroup>(DezLayerElement::eByPolygon, DezLayerElement::eDirect);
    auto* dst = Make<DezLayerElementPolygonGroup>(DezLayerElement::eByPolygon, DezLayerElement::eDirect);
    src->GetDirectArray().Add(5);
    src->GetDirectArray().Add(8);
    DezSetPolygon<int>(dst, 6, 2, true);
    // Of the sizes 6 and 2 passed to DezSetPolygon, by-polygon mapping uses the second, so two
    // zeroed entries result. The parentheses around the vector keep the comma in its braces from
    // splitting the macro arguments.
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{0, 0}));
    DezUpdatePolygon<int>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 2);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{5, 5}));

    // Zeroing again matters, since the two 5s left by the previous call would hide how many
    // entries the next one writes. The last argument is the triangle count: 1 writes one entry,
    // and 0 below still writes one.
    DezSetPolygon<int>(dst, 6, 2, true);
    DezUpdatePolygon<int>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 1);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{5, 0}));
    DezSetPolygon<int>(dst, 6, 2, true);
    DezUpdatePolygon<int>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 0);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{5, 0}));

    // Pattern form: n - 2 entries.
    DezSetPolygon<int>(dst, 6, 3, true);
    // A pattern lists corner positions inside the polygon rather than control points, so this form
    // needs no vertex array and no search.
    const int pattern[] = {0, 1, 2, 0, 2, 3};
    // The source polygon is 1, so the value is 8, and writing begins at destination polygon 1. A
    // size of 4 yields 4 - 2 = 2 entries, filling slots 1 and 2 and leaving slot 0 at zero.
    DezUpdatePolygon<int>(*dst, *src, 4, 0, 1, pattern, 0, 1);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{0, 8, 8}));
}

// Each source corner stores its own position in the x component, so the x values read back show
// directly which source corner every new corner was matched to.
TEST_F(Remap, ByPolygonVertexFindsCornersByControlPoint)
{
    auto* src = Make<DezLayerElementNormal>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    auto* dst = Make<DezLayerElementNormal>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    for (int i = 0; i < 7; ++i)
        src->GetDirectArray().Add(DezVector4(i, 0, 0, 0));
    DezSetPolygon<DezVector4>(dst, 6, 2, true);
    DezUpdatePolygon<DezVector4>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 2);
    std::vector<double> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(dst->GetDirectArray().GetAt(i)[0]);
    EXPECT_EQ(got, (std::vector<double>{0, 1, 2, 0, 2, 3}));

    // Corner lookup cases: a control point first found in a later polygon, one not
    // found at all (zero), and a repeated control point (first occurrence).
    struct Case
    {
        std::vector<int> vertices;
        std::vector<int> corners;
        int start, size;
        std::vector<double> expected;
    };
    // In the first row 30 lies past the quad, at index 6, and is still found, while 99 is nowhere
    // and yields 0. In the second the search starts at 1, so 10 matches index 1 and not its repeat
    // at 3. In the third it starts at 4: 13 sits only at index 3, before the start, and yields 0,
    // while 12 resolves to 6 and not to the earlier 2.
    const std::vector<Case> cases{
        {{10, 11, 12, 13, 20, 21, 30}, {10, 11, 30, 10, 30, 99}, 0, 4, {0, 1, 6, 0, 6, 0}},
        {{7, 10, 11, 10, 12, 13, 1}, {10, 11, 12, 10, 12, 13}, 1, 5, {1, 2, 4, 1, 4, 5}},
        {{10, 11, 12, 13, 10, 11, 12}, {12, 13, 10, 10, 11, 12}, 4, 3, {6, 0, 4, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        // dst is shared by all rows, so it is zeroed first. Otherwise the last slot would still
        // hold 3 from the call above when the first row expects 0 there.
        DezSetPolygon<DezVector4>(dst, 6, 2, true);
        DezUpdatePolygon<DezVector4>(*dst, *src, c.size, c.start, 0, c.corners.data(), c.vertices.data(),
                                     static_cast<int>(c.vertices.size()), 0, 0, 2);
        got.clear();
        for (int i = 0; i < 6; ++i)
            got.push_back(dst->GetDirectArray().GetAt(i)[0]);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Remap, LargePolygonLookupMatchesCopyByPosition)
{
    // Distinct corners: the lookup equals a copy by corner position, also for a
    // polygon large enough for the sorted table.
    const int n = 200;
    auto* src = Make<DezLayerElementSmoothing>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    auto* dst = Make<DezLayerElementSmoothing>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    std::vector<int> vertices, corners;
    for (int i = 0; i < n; ++i)
    {
        // Control points run downwards from 1000 to 403, all distinct, so their sorted order is
        // the reverse of the corner order. A lookup that returned the sorted position instead of
        // the original corner would fail.
        vertices.push_back(1000 - 3 * i);
        src->GetDirectArray().Add(i * 7);
    }
    // Builds a fan around corner 0: triangle t uses corners 0, t + 1 and t + 2, giving 198
    // triangles and 594 corners. The last one, t = 197, expects the values 0, 1386 and 1393.
    for (int t = 0; t < n - 2; ++t)
        for (int k : {0, t + 1, t + 2})
            corners.push_back(vertices[static_cast<size_t>(k)]);
    DezSetPolygon<int>(dst, 3 * (n - 2), n - 2, true);
    DezUpdatePolygon<int>(*dst, *src, n, 0, 0, corners.data(), vertices.data(), n, 0, 0, n - 2);
    for (int t = 0; t < n - 2; ++t)
    {
        EXPECT_EQ(dst->GetDirectArray().GetAt(3 * t), 0);
        EXPECT_EQ(dst->GetDirectArray().GetAt(3 * t + 1), (t + 1) * 7);
        EXPECT_EQ(dst->GetDirectArray().GetAt(3 * t + 2), (t + 2) * 7);
    }
}

// In both index modes the remap copies index numbers as they are and never follows them. The
// values 100 to 106 point far beyond the single direct entry, so any attempt to resolve them would
// show up.
TEST_F(Remap, IndexModesRemapOnlyTheIndexArray)
{
    for (auto mode : {DezLayerElement::eIndexToDirect, DezLayerElement::eIndex})
    {
        auto* src = Make<DezLayerElementUV>(DezLayerElement::eByPolygonVertex, mode);
        auto* dst = Make<DezLayerElementUV>(DezLayerElement::eByPolygonVertex, mode);
        for (int i = 0; i < 7; ++i)
            src->GetIndexArray().Add(100 + i);
        dst->GetDirectArray().Add(DezVector2(1, 2));
        DezSetPolygon<DezVector2>(dst, 6, 2, true);
        // The resize must touch the index array alone; the direct array keeps its one entry
        // although clearing was requested.
        EXPECT_EQ(dst->GetDirectArray().GetCount(), 1);
        DezUpdatePolygon<DezVector2>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 2);
        EXPECT_EQ(Ints(dst->GetIndexArray()), (std::vector<int>{100, 101, 102, 100, 102, 103}));
        EXPECT_EQ(dst->GetDirectArray().GetCount(), 1);
        EXPECT_EQ(dst->GetDirectArray().GetAt(0), DezVector2(1, 2));
    }
}

TEST_F(Remap, OtherModesAndShortPolygonsAreLeftAlone)
{
    for (auto mapping : {DezLayerElement::eByControlPoint, DezLayerElement::eAllSame})
    {
        auto* src = Make<DezLayerElementPolygonGroup>(mapping, DezLayerElement::eDirect);
        auto* dst = Make<DezLayerElementPolygonGroup>(mapping, DezLayerElement::eDirect);
        src->GetDirectArray().Add(3);
        dst->GetDirectArray().Add(9);
        // Neither the resize with clearing nor the update acts on these two mappings: the 9
        // survives and the source's 3 is not copied.
        DezSetPolygon<int>(dst, 6, 2, true);
        DezUpdatePolygon<int>(*dst, *src, 4, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 2);
        EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{9}));
    }
    auto* src = Make<DezLayerElementPolygonGroup>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    auto* dst = Make<DezLayerElementPolygonGroup>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    for (int i = 0; i < 7; ++i)
        src->GetDirectArray().Add(i + 1);
    // Fewer than three corners make no triangle, so both the lookup form and the pattern form must
    // write nothing. Source values start at 1, which means a zero in dst cannot be a copied value.
    for (int size : {-1, 1, 2})
    {
        DezSetPolygon<int>(dst, 6, 2, true);
        DezUpdatePolygon<int>(*dst, *src, size, 0, 0, kTriangles, kSourceVertices, 7, 0, 0, 2);
        EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>(6, 0)));
        const int pattern[] = {0, 1, 2};
        DezUpdatePolygon<int>(*dst, *src, size, 0, 0, pattern, 0, 0);
        EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>(6, 0)));
    }
    // A triangle goes straight, whatever the pattern says.
    const int pattern[] = {2, 2, 2};
    // Reads source corners 4, 5 and 6, whose values are 5, 6 and 7, and writes them from
    // destination corner 3 on. Had the pattern been followed, all three would be corner 4 + 2 = 6,
    // giving 7, 7, 7.
    DezUpdatePolygon<int>(*dst, *src, 3, 4, 0, pattern, 3, 0);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{0, 0, 0, 5, 6, 7}));

    // Resizing: null element, shrinking without clear keeps the first entries.
    DezSetPolygon<int>(nullptr, 6, 2, true);
    // By-polygon-vertex mapping uses the first size, so six entries shrink to four, and 5, the
    // first value written by the triangle above, is the last one kept.
    DezSetPolygon<int>(dst, 4, 2, false);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{0, 0, 0, 5}));
}

TEST_F(Remap, SearchStaysInsideThePolygonVertexArray)
{
    // A source element longer than the polygon-vertex array (as a file may hold):
    // a corner not found reads no control point beyond that array and gets zero.
    auto* src = Make<DezLayerElementSmoothing>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    // The vertex count passed below is 3 while the source has 100 values, so the search has to be
    // bounded by the count and not by the element's length. Values start at 1, which makes the
    // zero for control point 9 distinguishable from a copied entry.
    auto* dst = Make<DezLayerElementSmoothing>(DezLayerElement::eByPolygonVertex, DezLayerElement::eDirect);
    for (int i = 0; i < 100; ++i)
        src->GetDirectArray().Add(i + 1);
    DezSetPolygon<int>(dst, 3, 1, true);
    const int vertices[] = {1, 2, 3};
    const int corners[] = {1, 2, 9};
    DezUpdatePolygon<int>(*dst, *src, 3, 0, 0, corners, vertices, 3, 0, 0, 1);
    EXPECT_EQ(Ints(dst->GetDirectArray()), (std::vector<int>{1, 2, 0}));
}

TEST_F(Remap, SetAndClearLayerElement)
{
    DezMesh* from = DezMesh::Create(manager, "from");
    DezMesh* to = DezMesh::Create(manager, "to");
    from->CreateLayer();
    to->CreateLayer();
    // The static_cast is unchecked, so the class named here must agree with the element type
    // passed to CreateLayerElementOfType.
    auto* s = static_cast<DezLayerElementVertexColor*>(
        from->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eVertexColor));
    auto* d = static_cast<DezLayerElementVertexColor*>(
        to->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eVertexColor));
    s->SetMappingMode(DezLayerElement::eByPolygonVertex);
    s->SetReferenceMode(DezLayerElement::eIndexToDirect);
    d->SetMappingMode(DezLayerElement::eByPolygonVertex);
    d->SetReferenceMode(DezLayerElement::eIndexToDirect);
    s->GetDirectArray().Add(DezColor(0.1, 0.2, 0.3, 1));
    s->GetDirectArray().Add(DezColor(0.5, 0.6, 0.7, 1));
    // The indices are deliberately crossed: corner 0 uses the second colour and corner 1 the
    // first. That separates following the index from copying direct entries in order.
    s->GetIndexArray().Add(1);
    s->GetIndexArray().Add(0);
    EXPECT_FALSE(SetLayerElement<DezColor>(nullptr, from, DezLayerElement::eVertexColor, 0, 0, 0, false, false));
    // Each call appends one corner, chosen by the argument that changes from 0 to 1 between these
    // two calls. The colour is resolved through the source index and added to the direct array,
    // and its new position is added to the index array. Corner 0 therefore brings in 0.5, 0.6, 0.7
    // as entry 0, and the new indices are 0, 1 rather than the source's 1, 0.
    EXPECT_TRUE(SetLayerElement<DezColor>(to, from, DezLayerElement::eVertexColor, 0, 0, 0, false, false));
    EXPECT_TRUE(SetLayerElement<DezColor>(to, from, DezLayerElement::eVertexColor, 0, 0, 1, false, false));
    ASSERT_EQ(d->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(d->GetDirectArray().GetAt(0), DezColor(0.5, 0.6, 0.7, 1));
    EXPECT_EQ(Ints(d->GetIndexArray()), (std::vector<int>{0, 1}));
    // By polygon asked of by-polygon-vertex elements: nothing appended.
    EXPECT_TRUE(SetLayerElement<DezColor>(to, from, DezLayerElement::eVertexColor, 0, 0, 0, false, true));
    EXPECT_EQ(d->GetDirectArray().GetCount(), 2);
    // Absent element: true, nothing.
    EXPECT_TRUE(SetLayerElement<DezVector4>(to, from, DezLayerElement::eNormal, 0, 0, 0, false, false));

    // What is cleared depends on the reference mode: index-to-direct empties both arrays, while
    // eIndex, set on the source below, empties the direct array and keeps the two indices. A null
    // layer or an absent element returns false here, unlike SetLayerElement, which returns true
    // for an absent element.
    EXPECT_TRUE(ClearLayerElementOfType<DezColor>(to->GetLayer(0), DezLayerElement::eVertexColor));
    EXPECT_EQ(d->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(d->GetIndexArray().GetCount(), 0);
    s->SetReferenceMode(DezLayerElement::eIndex);
    EXPECT_TRUE(ClearLayerElementOfType<DezColor>(from->GetLayer(0), DezLayerElement::eVertexColor));
    EXPECT_EQ(s->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(s->GetIndexArray().GetCount(), 2);
    EXPECT_FALSE(ClearLayerElementOfType<DezColor>(nullptr, DezLayerElement::eVertexColor));
    EXPECT_FALSE(ClearLayerElementOfType<DezVector4>(from->GetLayer(0), DezLayerElement::eNormal));
}

TEST_F(Remap, ConvertNurbsCopiesAndMapsKnotTypes)
{
    DezNurbsSurface* surface = DezNurbsSurface::Create(manager, "s");
    surface->SetOrder(4, 3);
    // Sets up a 4 by 3 grid of control points. This comes before the loops below because they take
    // their bounds from the counts and write straight into the surface's arrays.
    surface->InitControlPoints(4, DezNurbsSurface::eOpen, 3, DezNurbsSurface::eOpen);
    // Every control point is different, so entry 5 must arrive as (5, 10, 15, 1); a copy with
    // shifted or reordered points would not match.
    for (int i = 0; i < surface->GetControlPointsCount(); ++i)
        surface->GetControlPoints()[i] = DezVector4(i, 2 * i, 3 * i, 1);
    for (int i = 0; i < surface->GetUKnotCount(); ++i)
        surface->GetUKnotVector()[i] = i * 0.5;
    surface->SetStep(7, 9);
    surface->SetApplyFlipUV(true);
    DezNurbs* nurbs = DezNurbs::Create(manager, "s");
    DezGeometryConverter::ConvertNurbs(nurbs, surface);
    EXPECT_EQ(nurbs->GetUOrder(), 4u);
    EXPECT_EQ(nurbs->GetVOrder(), 3u);
    EXPECT_EQ(nurbs->GetUCount(), 4);
    EXPECT_EQ(nurbs->GetControlPoints()[5], DezVector4(5, 10, 15, 1));
    // A fatal assertion, because the next check reads a knot by index. Knot 3 was set to 3 * 0.5 =
    // 1.5.
    ASSERT_EQ(nurbs->GetUKnotCount(), surface->GetUKnotCount());
    EXPECT_EQ(nurbs->GetUKnotVector()[3], 1.5);
    EXPECT_EQ(nurbs->GetUStep(), 7);
    EXPECT_TRUE(nurbs->GetApplyFlipUV());
    EXPECT_EQ(nurbs->GetUType(), DezNurbs::eOpen);

    // A knot type value of 7 (as a file may give) becomes eOpen.
    surface->InitControlPoints(4, static_cast<DezNurbsSurface::EType>(7), 3, DezNurbsSurface::eOpen);
    // A second, newly created target keeps the result of the first conversion out of this check.
    DezNurbs* other = DezNurbs::Create(manager, "t");
    DezGeometryConverter::ConvertNurbs(other, surface);
    EXPECT_EQ(other->GetUType(), DezNurbs::eOpen);
}

} // namespace
