// NURBS, patches, skins with their links, blend shapes and the skin and cluster
// objects of DEZ 5 files, in ASCII and binary files.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"

#include <climits>

namespace diviva::testing
{

namespace
{

// The braces choose the vector's iterator-range constructor, so each double becomes its own
// Dez6Value. Whole numbers such as {0, 0, 1, 1} are handed over as doubles too, which is why
// integer fields go through IntValues5.
std::vector<Dez6Value> Values5(const std::vector<double>& values)
{
    return {values.begin(), values.end()};
}

// The counterpart for index and multiplicity fields: the elements stay int on their way into
// Dez6Value.
std::vector<Dez6Value> IntValues5(const std::vector<int>& values)
{
    return {values.begin(), values.end()};
}

/// A matrix field moving by (x, y, z).
Dez6Record Translation5(const char* field, double x, double y, double z)
{
    // Sixteen values, row by row, with the translation in the last row: (1, 2, 3) gives a record
    // ending in 1, 2, 3, 1. The tests read it back with GetT().
    return R(field, Values5({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}));
}

/// The four corners of a unit square as "Vertices".
Dez6Record SquarePoints5()
{
    // The order of the corners matters to the shape test, which adds offsets to them: point 1 is
    // (1, 0, 0) and point 2 is (1, 1, 0).
    return R("Vertices", Values5({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

/// Points of a 2 by 2 grid with weight `w` on every point.
std::vector<double> Grid5(double w)
{
    // Four values a point, x, y, z and the weight, so a 2 by 2 grid takes 16 values.
    return {0, 0, 0, w, 1, 0, 0, w, 0, 1, 0, w, 1, 1, 0, w};
}

} // namespace

/// Runs each case on an ASCII and a binary file.
class Dez5DeformersTest : public Dez5ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    /// Reads old-layout models; the scene.
    DezScene* ReadOld(const std::vector<Dez6Record>& models)
    {
        bool ok = false;
        // The test parameter selects the file format, so one case body covers both.
        DezScene* scene = ReadScene(Write(models, 5800, GetParam()), &ok);
        // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value. The scene is handed back even after a failed read, so callers still
        // have to check the node they look up.
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        return scene;
    }
};

// Bool() yields false and true, so each TEST_P of this fixture runs twice.
INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez5DeformersTest, ::testing::Bool());

// Each case reads one NURBS model and compares what is left of it with the final read status. Bad
// data is not expected to remove the node or its NURBS; it shows in the control point count and
// the status code.
TEST_P(Dez5DeformersTest, NurbsFormsPointsWeightsAndKnots)
{
    const char* const kPoints = "Control point definition error (wrong number of data)";
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> fields;
        int points;
        // Compared only when points is above 0; in the cases without points these two are
        // placeholders.
        DezNurbs::EType u, v;
        DezStatus::EStatusCode code;
        const char* message; // null: any message of the code
    };
    // The first two cases differ only in "NurbVersion", 100 against 101, which turns the same word
    // "Closed" from periodic into closed. An open direction with 2 points and order 2 takes 2 + 2
    // = 4 knots, so three V knots fail; the closed cases carry 5. One point value too many means
    // 17 against 2 * 2 * 4 = 16. INT_MAX by INT_MAX overflows an int product, so the grid size
    // cannot be trusted before it is compared with the values present. An unknown U form leaves U
    // periodic while V is still read as open.
    const Case cases[] = {
        {"closed is periodic up to version 100",
         {R("NurbVersion", {100}), R("NurbOrder", {2, 2}), R("Form", {"Closed", "Closed"}),
          R("Dimensions", {2, 2}), R("Points", Values5(Grid5(1))),
          R("KnotVectorU", Values5({-1, 0, 1, 2, 3})), R("KnotVectorV", Values5({-1, 0, 1, 2, 3}))},
         4,
         DezNurbs::ePeriodic,
         DezNurbs::ePeriodic,
         DezStatus::eSuccess,
         ""},
        {"closed is closed from version 101",
         {R("NurbVersion", {101}), R("NurbOrder", {2, 2}), R("Form", {"Closed", "Closed"}),
          R("Dimensions", {2, 2}), R("Points", Values5(Grid5(1))),
          R("KnotVectorU", Values5({-1, 0, 1, 2, 3})), R("KnotVectorV", Values5({-1, 0, 1, 2, 3}))},
         4,
         DezNurbs::eClosed,
         DezNurbs::eClosed,
         DezStatus::eSuccess,
         ""},
        {"forms in any case",
         {R("NurbOrder", {2, 2}), R("Form", {"OPEN", "open"}), R("Dimensions", {2, 2}),
          R("Points", Values5(Grid5(1))), R("KnotVectorU", Values5({0, 0, 1, 1})),
          R("KnotVectorV", Values5({0, 0, 1, 1}))},
         4,
         DezNurbs::eOpen,
         DezNurbs::eOpen,
         DezStatus::eSuccess,
         ""},
        {"an unknown form",
         {R("Form", {"Twisted", "Open"}), R("Dimensions", {2, 2}), R("Points", Values5(Grid5(1)))},
         4,
         DezNurbs::ePeriodic,
         DezNurbs::eOpen,
         DezStatus::eInvalidParameter,
         "Type of nurb unknown"},
        {"one point value too many",
         {R("Form", {"Open", "Open"}), R("Dimensions", {2, 2}),
          R("Points", Values5({0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 7}))},
         0,
         DezNurbs::ePeriodic,
         DezNurbs::ePeriodic,
         DezStatus::eFailure,
         kPoints},
        {"a weight too small",
         {R("Form", {"Open", "Open"}), R("Dimensions", {2, 2}), R("Points", Values5(Grid5(0.00001)))},
         4,
         DezNurbs::eOpen,
         DezNurbs::eOpen,
         DezStatus::eFailure,
         "Weight must be greater than 0 (invalid data)"},
        {"dimensions no file holds make no storage",
         {R("Dimensions", {INT_MAX, INT_MAX}), R("Points", Values5(Grid5(1)))},
         0,
         DezNurbs::ePeriodic,
         DezNurbs::ePeriodic,
         DezStatus::eFailure,
         kPoints},
        {"negative dimensions make no storage",
         {R("Dimensions", {-4, -1}), R("Points", Values5(Grid5(1)))},
         0,
         DezNurbs::ePeriodic,
         DezNurbs::ePeriodic,
         DezStatus::eFailure,
         nullptr},
        {"multiplicities of another count",
         {R("Form", {"Open", "Open"}), R("Dimensions", {2, 2}), R("Points", Values5(Grid5(1))),
          R("MultiplicityU", IntValues5({1, 1, 1}))},
         4,
         DezNurbs::eOpen,
         DezNurbs::eOpen,
         DezStatus::eFailure,
         "Multiplicity U definition error (wrong number of data)"},
        {"knots of another count",
         {R("NurbOrder", {2, 2}), R("Form", {"Open", "Open"}), R("Dimensions", {2, 2}),
          R("Points", Values5(Grid5(1))), R("KnotVectorU", Values5({0, 0, 1, 1})),
          R("KnotVectorV", Values5({0, 0, 1}))},
         0,
         DezNurbs::eOpen,
         DezNurbs::eOpen,
         DezStatus::eFailure,
         "V knot vector definition error (wrong number of data)"},
    };
    for (const Case& c : cases)
    {
        // Adds the case name to failure messages, which would otherwise all point at the same
        // lines of the loop.
        SCOPED_TRACE(c.name);
        // "Type" goes first, so the model is marked as a NURBS ahead of the fields that describe
        // it.
        std::vector<Dez6Record> fields{R("Type", {"Nurb"})};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        // Calls ReadScene directly, since ReadOld expects a successful read and several cases end
        // in an error status.
        DezScene* scene = ReadScene(Write({Model5("n", fields)}, 5800, GetParam()));
        DezNode* node = Find(scene, "n");
        ASSERT_TRUE(node && node->GetNurbs());
        const DezNurbs* nurbs = node->GetNurbs();
        EXPECT_EQ(nurbs->GetControlPointsCount(), c.points);
        // The forms are checked just for a NURBS that got its points. A knot error, for example,
        // is expected to leave 0 points although the grid itself was good.
        if (c.points > 0)
        {
            EXPECT_EQ(nurbs->GetUType(), c.u);
            EXPECT_EQ(nurbs->GetVType(), c.v);
        }
        // mReadStatus belongs to the read just made, so it has to be checked before the next case
        // reads another file.
        EXPECT_EQ(mReadStatus.GetCode(), c.code);
        if (c.message)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        }
    }
}

// Unlike the bad NURBS, a patch with an unusable grid still counts as a successful read: ReadOld
// checks that for each case, and the patch merely ends up without points.
TEST_P(Dez5DeformersTest, PatchTypesAndGrid)
{
    // Three values a point, without a weight, so the 12 values fill a 2 by 2 grid.
    const std::vector<double> points{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> fields;
        DezPatch::EType u, v;
        int points;
    };
    // 100000 by 100000 is 10^10, beyond an int and far beyond the four points held. For -2 by -2
    // the product is 4, exactly the number of points present, so a test of the product alone would
    // accept it; the signs have to count too. The types of the cases without points are not
    // compared.
    const Case cases[] = {
        {"no type is linear",
         {R("Dimensions", {2, 2}), R("Points", Values5(points))},
         DezPatch::eLinear,
         DezPatch::eLinear,
         4},
        {"types in lower case",
         {R("PatchType", {"bspline", "cardinal"}), R("Dimensions", {2, 2}), R("Points", Values5(points))},
         DezPatch::eBSpline,
         DezPatch::eCardinal,
         4},
        {"a grid the points do not hold",
         {R("PatchType", {"Bezier", "Other"}), R("Dimensions", {100000, 100000}),
          R("Points", Values5(points))},
         DezPatch::eLinear,
         DezPatch::eLinear,
         0},
        {"negative dimensions",
         {R("Dimensions", {-2, -2}), R("Points", Values5(points))},
         DezPatch::eLinear,
         DezPatch::eLinear,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Dez6Record> fields{R("Type", {"Patch"})};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        DezNode* node = Find(ReadOld({Model5("p", fields)}), "p");
        ASSERT_TRUE(node && node->GetPatch());
        const DezPatch* patch = node->GetPatch();
        EXPECT_EQ(patch->GetControlPointsCount(), c.points);
        if (c.points > 0)
        {
            EXPECT_EQ(patch->GetUType(), c.u);
            EXPECT_EQ(patch->GetVType(), c.v);
            EXPECT_EQ(patch->GetControlPointAt(3)[0], 1.0);
            // The file gives no weight, so the fourth component has to be filled in as 1.
            EXPECT_EQ(patch->GetControlPointAt(3)[3], 1.0);
        }
    }
}

// Covers old-layout "Link" records: two of them on one mesh give one skin with two clusters, in
// file order.
TEST_P(Dez5DeformersTest, LinksMakeOneSkinWhoseClustersFindTheirNodes)
{
    // The first link has a full block, the second just a name. Both bones are listed after the
    // mesh, so the names must still find nodes that come later in the file. In the polygon, -4
    // marks the last corner and stands for point 3.
    DezScene* scene = ReadOld(
        {Model5("m", {SquarePoints5(), R("PolygonVertexIndex", IntValues5({0, 1, 2, -4})),
                      B("Link", {"Model::boneA"},
                        {R("Mode", {"additive"}), R("Indexes", IntValues5({0, 9, 2, -1})),
                         R("Weights", Values5({0.1, 0.2, 0.3, 0.4})), Translation5("Transform", 1, 2, 3),
                         Translation5("TransformLink", 10, 0, 0),
                         B("AssociateModel", {"Model::boneB"}, {Translation5("Transform", 0, 5, 0)})}),
                      R("Link", {"Model::boneB"})}),
         Model5("boneA", {R("Type", {"LimbNode"})}), Model5("boneB", {R("Type", {"LimbNode"})})});
    DezNode* node = Find(scene, "m");
    ASSERT_TRUE(node && node->GetMesh());
    const DezMesh* mesh = node->GetMesh();
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eSkin), 1);
    // The cast relies on the type filter: GetDeformer is asked for skins, and the count above
    // proved there is one.
    const auto* skin = static_cast<const DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    const DezCluster* first = skin->GetCluster(0);
    EXPECT_EQ(first->GetLink(), Find(scene, "boneA"));
    EXPECT_EQ(first->GetAssociateModel(), Find(scene, "boneB"));
    EXPECT_EQ(first->GetLinkMode(), DezCluster::eAdditive);
    // Indices past the points go with their weights.
    ASSERT_EQ(first->GetControlPointIndicesCount(), 2);
    // Of the indices {0, 9, 2, -1}, 9 and -1 name none of the four points. They leave together
    // with the weights 0.2 and 0.4, so point 2 moves up to position 1 and keeps its own weight
    // 0.3.
    EXPECT_EQ(first->GetControlPointIndices()[1], 2);
    EXPECT_EQ(first->GetControlPointWeights()[1], 0.3);
    DezAMatrix matrix;
    // The stored transform is relative to the link, so the reader combines the two: (1, 2, 3) with
    // the link's (10, 0, 0) gives (11, 2, 3).
    EXPECT_EQ(first->GetTransformMatrix(matrix).GetT(), DezVector4(11, 2, 3, 0));
    EXPECT_EQ(first->GetTransformLinkMatrix(matrix).GetT(), DezVector4(10, 0, 0, 0));
    // The associate model's transform is combined with the link's in the same way: (0, 5, 0) and
    // (10, 0, 0) give (10, 5, 0).
    EXPECT_EQ(first->GetTransformAssociateModelMatrix(matrix).GetT(), DezVector4(10, 5, 0, 0));
    const DezCluster* second = skin->GetCluster(1);
    EXPECT_EQ(second->GetLink(), Find(scene, "boneB"));
    // A link without block keeps a new cluster's mode.
    EXPECT_EQ(second->GetLinkMode(), DezCluster::eAdditive);

    // Without the link option no skin is made.
    SetOption("Import|AdvOptGrp|FileFormat|Dez|Link", false);
    // The link names the mesh's own model, so its target exists and a missing node cannot be what
    // keeps the skin away.
    node = Find(ReadOld({Model5("m", {SquarePoints5(), R("Link", {"Model::m"})})}), "m");
    ASSERT_TRUE(node && node->GetMesh());
    EXPECT_EQ(node->GetMesh()->GetDeformerCount(DezDeformer::eSkin), 0);
}

TEST_P(Dez5DeformersTest, ShapesMovePointsTheirIndicesName)
{
    // Both shapes have mismatched counts on purpose: "smile" has two indices but three normals,
    // "frown" one index but two offsets.
    DezScene* scene = ReadOld(
        {Model5("m", {SquarePoints5(),
                      B("Shape", {"Shape::smile"},
                        {R("Indexes", IntValues5({2, 5})), R("Vertices", Values5({1, 1, 1, 2, 2, 2})),
                         R("Normals", Values5({0, 0, 1, 0, 0, 1, 0, 0, 1}))}),
                      B("Shape", {"Shape::frown"},
                        {R("Indexes", IntValues5({1})), R("Vertices", Values5({0, 0, 1, 0, 0, 1}))})})});
    // ReadOld has already expected success, so the read goes through while its status still
    // reports an invalid parameter.
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidParameter);
    DezNode* node = Find(scene, "m");
    ASSERT_TRUE(node && node->GetMesh());
    const DezMesh* mesh = node->GetMesh();
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
    const auto* blend = static_cast<const DezBlendShape*>(mesh->GetDeformer(0, DezDeformer::eBlendShape));
    // Both shapes share one blend shape, with a channel for each and the shape as the channel's
    // target 0.
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    const DezShape* smile = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_NE(smile, nullptr);
    // The name in the block, "Shape::smile", does not end up on the shape object.
    EXPECT_STREQ(smile->GetName(), "");
    // Index 5 is outside the four points: its offset moves point 0.
    EXPECT_EQ(smile->GetControlPointAt(2), DezVector4(2, 2, 1, 0));
    EXPECT_EQ(smile->GetControlPointAt(0), DezVector4(2, 2, 2, 0));
    // Shapes hold full positions, not offsets: a point without an offset keeps the base position,
    // here (1, 0, 0).
    EXPECT_EQ(smile->GetControlPointAt(1), DezVector4(1, 0, 0, 0));
    // More offsets than indices: only the indexed one moves.
    const DezShape* frown = blend->GetBlendShapeChannel(1)->GetTargetShape(0);
    ASSERT_NE(frown, nullptr);
    EXPECT_EQ(frown->GetControlPointAt(1), DezVector4(1, 0, 1, 0));
    // The second offset (0, 0, 1) has no index and must not land on point 0.
    EXPECT_EQ(frown->GetControlPointAt(0), DezVector4(0, 0, 0, 0));

    // A mesh without shapes still gets an empty blend shape; none without the option.
    node = Find(ReadOld({Model5("m", {SquarePoints5()})}), "m");
    ASSERT_TRUE(node && node->GetMesh());
    ASSERT_EQ(node->GetMesh()->GetDeformerCount(DezDeformer::eBlendShape), 1);
    SetOption("Import|AdvOptGrp|FileFormat|Dez|Shape", false);
    node = Find(ReadOld({Model5("m", {SquarePoints5()})}), "m");
    ASSERT_TRUE(node && node->GetMesh());
    EXPECT_EQ(node->GetMesh()->GetDeformerCount(DezDeformer::eBlendShape), 0);
}

// Here skin and cluster are objects of their own in "Objects", and the file has no connections for
// them.
TEST_P(Dez5DeformersTest, SkinAndClusterObjects)
{
    DezScene* scene =
        ReadOld({Definitions({"Deformer"}),
                 B("Objects", {},
                   {B("Deformer", {"Deformer::skin", "Skin"},
                      {R("Version", {100}), R("MultiLayer", {1}), R("Link_DeformAcuracy", {30.0})}),
                    B("Deformer", {"Deformer::cluster", "Cluster"},
                      {R("Version", {100}), R("Mode", {"Additive"}), R("UserData", {"id", "text"}),
                       R("Indexes", IntValues5({3, 1})), R("Weights", Values5({0.5, 0.25})),
                       Translation5("Transform", 0, 0, 1), Translation5("TransformLink", 0, 2, 0),
                       B("AssociateModel", {"Model::ignored"}, {Translation5("Transform", 4, 0, 0)})})})});
    // With nothing to tie them to a geometry, both objects are looked up by class among the
    // scene's source objects.
    const auto* skin =
        static_cast<const DezSkin*>(scene->GetSrcObject(DezCriteria::ObjectType(DezSkin::ClassId), 0));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetDeformAccuracy(), 30.0);
    EXPECT_TRUE(skin->GetMultiLayer());
    const auto* cluster =
        static_cast<const DezCluster*>(scene->GetSrcObject(DezCriteria::ObjectType(DezCluster::ClassId), 0));
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eAdditive);
    // The file says "id" and the query "ID", so the lookup has to ignore case.
    EXPECT_STREQ(cluster->GetUserData("ID"), "text");
    // There is no geometry to check the indices against, so both 3 and 1 stay, and the weights
    // keep their file order.
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(cluster->GetControlPointWeights()[1], 0.25);
    // The associate model's name is not taken over, but the transform in the same block is, as the
    // last check shows.
    EXPECT_EQ(cluster->mAssociateModelName, "");
    DezAMatrix matrix;
    // As with links, the transforms are combined with that of the link: (0, 0, 1) and (0, 2, 0)
    // give (0, 2, 1).
    EXPECT_EQ(cluster->GetTransformMatrix(matrix).GetT(), DezVector4(0, 2, 1, 0));
    EXPECT_EQ(cluster->GetTransformAssociateModelMatrix(matrix).GetT(), DezVector4(4, 2, 0, 0));
}

} // namespace diviva::testing
