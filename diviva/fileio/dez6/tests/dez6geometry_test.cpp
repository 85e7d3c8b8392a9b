// Geometry records of DEZ 6 files: meshes with their polygons, points and edges,
// NURBS surfaces, patches, curves and trimmed surfaces, in ASCII and binary files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezcriteria.h"

#include <climits>

namespace diviva::testing
{

namespace
{

// The braces reach the vector's iterator-range constructor, which converts the elements one by
// one. That works as long as an iterator does not itself convert to a Dez6Value; otherwise the
// result would be a list of two values.
std::vector<Dez6Value> Ints(const std::vector<int>& values)
{
    return {values.begin(), values.end()};
}

// Kept apart from Ints so that whole numbers such as 0 and 1 in coordinate lists are passed on as
// doubles and not as integers.
std::vector<Dez6Value> Doubles(const std::vector<double>& values)
{
    return {values.begin(), values.end()};
}

/// A file of one geometry record of that sub-type and fields.
std::vector<Dez6Record> GeometryFile(const char* subType, std::vector<Dez6Record> fields)
{
    return {Definitions({"Geometry"}),
            B("Objects", {}, {B("Geometry", {"Geometry::g", subType}, std::move(fields))})};
}

/// The four corners of a unit square as "Vertices".
Dez6Record SquarePoints()
{
    // Twelve values at three per point give four points, so the valid corner indices in the tests
    // are 0 to 3.
    return R("Vertices", Doubles({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

/// A 2 by 2 open NURBS grid of order 2 with weight `w` on every point.
std::vector<Dez6Record> GridFields(const char* orderField, double w, int uKnots = 4)
{
    // Two points of order 2 need 2 + 2 = 4 knots. Resizing to 4 gives 0, 0, 1, 1, to 3 leaves one
    // too few, and 6 keeps two surplus knots. A count above 6 would append zeros and break the
    // rising order.
    std::vector<double> knots{0, 0, 1, 1, 1, 1};
    knots.resize(size_t(uKnots));
    // Points are written as x, y, z, weight, so the 16 values fill the 2 by 2 grid exactly.
    return {R(orderField, {2, 2}),
            R("Form", {"Open", "Open"}),
            R("Dimensions", {2, 2}),
            R("Points", Doubles({0, 0, 0, w, 1, 0, 0, w, 0, 1, 0, w, 1, 1, 0, w})),
            R("KnotVectorU", Doubles(knots)),
            R("KnotVectorV", Doubles({0, 0, 1, 1}))};
}

} // namespace

/// Runs each case on an ASCII and a binary file.
class Dez6GeometryTest : public Dez6ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    /// Reads the records; the first geometry of class T in the scene, or null.
    template <class T> T* ReadGeometry(const std::vector<Dez6Record>& records)
    {
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, GetParam()), &ok);
        // The read has to succeed even where a case expects its geometry to be dropped. The fault
        // then shows only in the status code and message and in the null result.
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
        return scene->GetSrcObjectCount(criteria) > 0 ? static_cast<T*>(scene->GetSrcObject(criteria, 0))
                                                      : nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez6GeometryTest, ::testing::Bool());

// A negative value closes a polygon and stores its last corner v as -v - 1. In {0, 1, -3, 2, 3,
// -1} the -3 stands for corner 2 and the -1 for corner 0, which gives the triangles 0 1 2 and 2 3
// 0.
TEST_P(Dez6GeometryTest, PolygonsFromTheVertexIndexAndTheStrictCornerCheck)
{
    const char* const kBadCorner =
        "[Mesh] Bad value in array (PolygonVertexIndex) would cause an out of bounds access";
    struct Case
    {
        std::vector<int> index;
        bool relaxed;
        std::vector<std::vector<int>> polygons; ///< empty: the mesh is dropped
    };
    // With four points, corner 4 is the first one out of range. It is tried both as a plain value
    // and as the closing value -5. The strict check drops the whole mesh for it, while the relaxed
    // one keeps the corner as it is.
    const Case cases[] = {
        {{0, 1, -3, 2, 3, -1}, false, {{0, 1, 2}, {2, 3, 0}}},
        {{0, 1, 2}, false, {{0, 1, 2}}}, // no closing value: one open polygon
        {{0, 1, 4, -4}, false, {}},
        {{0, 1, -5}, false, {}},
        {{0, 1, -5}, true, {{0, 1, 4}}},
        {{0, 1, INT_MIN}, true, {{0, 1, 2147483646}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.index) + (c.relaxed ? " relaxed" : " strict"));
        // A new fixture state for each case; otherwise the status text and the relaxed option of
        // the previous case would carry over into this one.
        TearDown();
        SetUp();
        if (c.relaxed)
            SetImportOption("RelaxedDezCheck", true);
        DezMesh* mesh = ReadGeometry<DezMesh>(
            GeometryFile("Mesh", {SquarePoints(), R("PolygonVertexIndex", Ints(c.index))}));
        // An empty list stands for a dropped mesh, so the polygon comparison, which needs a mesh,
        // is skipped.
        if (c.polygons.empty())
        {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eIndexOutOfRange);
            EXPECT_STREQ(mReadStatus.GetErrorString(), kBadCorner);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        std::vector<std::vector<int>> polygons(size_t(mesh->GetPolygonCount()));
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k)
                polygons[size_t(p)].push_back(mesh->GetPolygonVertex(p, k));
        EXPECT_EQ(polygons, c.polygons);
    }
}

TEST_P(Dez6GeometryTest, VerticesAndEdges)
{
    // 7 values are two points; an edge outside the corners is reported, its slot
    // stays 0 and the mesh is kept.
    DezMesh* mesh = ReadGeometry<DezMesh>(
        GeometryFile("Mesh", {R("Vertices", Doubles({1, 2, 3, 4, 5, 6, 7})),
                              R("PolygonVertexIndex", Ints({0, 1, -2})), R("Edges", Ints({2, -1, 3, 0}))}));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 2);
    EXPECT_EQ(mesh->GetControlPointAt(1), DezVector4(4, 5, 6, 0));
    // Edge values are positions in the polygon vertex array, not point indices. Three corners
    // allow 0 to 2, so 2 is stored while -1 and 3 are refused. The last 0 is a valid value, not a
    // refused one.
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 4);
    EXPECT_EQ(mesh->mEdgeArray[0], 2);
    EXPECT_EQ(mesh->mEdgeArray[1], 0);
    EXPECT_EQ(mesh->mEdgeArray[2], 0);
    EXPECT_EQ(mesh->mEdgeArray[3], 0);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_STREQ(mReadStatus.GetErrorString(),
                 "[Mesh] Bad value in array (Edges) would cause an out of bounds access");

    TearDown();
    SetUp();
    // Two values do not make one whole point. The mesh is still kept, with no points.
    mesh = ReadGeometry<DezMesh>(GeometryFile("Mesh", {R("Vertices", Doubles({1, 2}))}));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 0);
}

// Faulty surfaces are dropped with a message that names their kind, "[Nurbs]" or "[NurbsSurface]".
// Both kinds go through the same weight check but differ in how they treat surplus knots and
// missing points.
TEST_P(Dez6GeometryTest, NurbsWeightsKnotsAndDimensions)
{
    struct Case
    {
        const char* subType;
        std::vector<Dez6Record> fields;
        const char* message; ///< null: kept without error
    };
    // The weight limit is exclusive: 0.0000101 passes and 0.00001 does not. The large dimensions
    // test the size arithmetic: 65536 * 65536 is 2^32, which a 32-bit product would wrap to 0, so
    // the grid has to be compared with the points present before storage is made.
    const Case cases[] = {
        {"Nurb", GridFields("NurbOrder", 0.0000101), nullptr},
        {"Nurb", GridFields("NurbOrder", 0.00001), "[Nurbs] Invalid ControlPoint Weight component value"},
        {"NurbsSurface", GridFields("NurbsSurfaceOrder", 0.00001),
         "[NurbsSurface] Invalid ControlPoint Weight component value"},
        // Surplus knots pass for the older kind only.
        {"Nurb", GridFields("NurbOrder", 1.0, 6), nullptr},
        {"NurbsSurface", GridFields("NurbsSurfaceOrder", 1.0, 6),
         "[NurbsSurface] Bad number of elements in array (U Knot)"},
        {"Nurb", GridFields("NurbOrder", 1.0, 3), "[Nurbs] Bad number of elements in array (U Knot)"},
        // Dimensions the points do not carry make no storage.
        {"Nurb",
         {R("NurbOrder", {2, 2}), R("Form", {"Open", "Open"}), R("Dimensions", {INT_MAX, INT_MAX}),
          R("Points", Doubles({0, 0, 0, 1, 1, 0, 0, 1}))},
         "[Nurbs] Unknown ControlPoints Type"},
        {"NurbsSurface",
         {R("NurbsSurfaceOrder", {2, 2}), R("Form", {"Open", "Open"}), R("Dimensions", {65536, 65536}),
          R("Points", Doubles({0, 0, 0, 1}))},
         "[NurbsSurface] Bad number of elements in array (ControlPoints)"},
        {"Nurb", {R("Form", {"Open", "Spiral"})}, "[Nurbs] Unknown V Type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.subType) + " " + (c.message ? c.message : "kept"));
        TearDown();
        SetUp();
        // Asking for the base class finds both surface kinds with one call, as the criteria also
        // match derived classes.
        DezGeometry* geometry = ReadGeometry<DezGeometry>(GeometryFile(c.subType, c.fields));
        if (!c.message)
        {
            ASSERT_NE(geometry, nullptr) << mReadStatus.GetErrorString();
            EXPECT_EQ(geometry->GetControlPointsCount(), 4);
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess);
            continue;
        }
        EXPECT_EQ(geometry, nullptr);
        // These faults set the general failure code, so only the message tells them apart.
        EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eFailure);
        EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
    }
}

// Patch type names are matched without regard to case, so "bezier" is accepted. An unknown name
// such as "Twisted" falls back to linear, and the status stays at success.
TEST_P(Dez6GeometryTest, PatchTypesAndGrid)
{
    DezPatch* patch = ReadGeometry<DezPatch>(
        GeometryFile("Patch", {R("PatchType", {"bezier", "Twisted"}), R("Dimensions", {2, 2}),
                               R("Points", Doubles({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}))}));
    ASSERT_NE(patch, nullptr) << mReadStatus.GetErrorString();
    EXPECT_EQ(patch->GetUType(), DezPatch::eBezier);
    EXPECT_EQ(patch->GetVType(), DezPatch::eLinear);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess);
    ASSERT_EQ(patch->GetControlPointsCount(), 4);
    // Patch points are stored with three values in the file and get a weight of 1 when read.
    EXPECT_EQ(patch->GetControlPointAt(3), DezVector4(1, 1, 0, 1));

    // A grid larger than the points present makes no storage.
    TearDown();
    SetUp();
    // The relaxed check lets the patch itself survive, so the test can see that no points were
    // allocated for the claimed 100000 * 100000 grid, far more than the two present.
    SetImportOption("RelaxedDezCheck", true);
    patch = ReadGeometry<DezPatch>(
        GeometryFile("Patch", {R("Dimensions", {100000, 100000}), R("Points", Doubles({0, 0, 0, 1, 0, 0}))}));
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->GetControlPointsCount(), 0);
}

// The record is mandatory: without FlipNormals the surface is dropped, and with it the value 1 is
// read as true.
TEST_P(Dez6GeometryTest, TrimmedSurfaceNeedsFlipNormals)
{
    EXPECT_EQ(ReadGeometry<DezTrimNurbsSurface>(GeometryFile("TrimNurbsSurface", {})), nullptr);
    TearDown();
    SetUp();
    DezTrimNurbsSurface* surface =
        ReadGeometry<DezTrimNurbsSurface>(GeometryFile("TrimNurbsSurface", {R("FlipNormals", {1})}));
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->GetFlipNormals());
}

TEST_P(Dez6GeometryTest, SubdivisionLevels)
{
    DezSubDiv* subdiv = ReadGeometry<DezSubDiv>(
        GeometryFile("Subdiv", {R("LevelCount", {3}), R("CurrentLevel", {2}), R("Smoothness", {1})}));
    ASSERT_NE(subdiv, nullptr);
    EXPECT_EQ(subdiv->GetLevelCount(), 3);
    EXPECT_EQ(subdiv->GetCurrentLevel(), 2);
    EXPECT_EQ(subdiv->GetTessPattern(), static_cast<DezSubDiv::ETesselationPattern>(3));

    // A level count no file fills makes no level storage.
    TearDown();
    SetUp();
    // The count comes straight from the file and would size the storage. An absurd value leaves
    // the subdivision in the scene with zero levels.
    subdiv = ReadGeometry<DezSubDiv>(GeometryFile("Subdiv", {R("LevelCount", {INT_MAX})}));
    ASSERT_NE(subdiv, nullptr);
    EXPECT_EQ(subdiv->GetLevelCount(), 0);
}

} // namespace diviva::testing
