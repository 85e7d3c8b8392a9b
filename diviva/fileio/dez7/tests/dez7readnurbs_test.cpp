// NURBS surfaces and curves read by the DEZ 7 reader, over small hand-written ASCII
// records: counts, forms, weights and knots checked against what the record holds.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezcriteria.h"

#include <algorithm>
#include <iterator>

namespace diviva::testing
{
namespace
{

// Builds a file with a single Geometry record. It is named "g", which is how the tests look it up
// after reading, and the sub type decides which kind of geometry the reader makes from it.
std::string GeometryFile(const char* subType, const std::string& fields)
{
    return std::string("Definitions:  {\n\tVersion: 100\n\tObjectType: \"Geometry\" {\n\t}\n}\nObjects:  {\n"
                       "\tGeometry: 100, \"Geometry::g\", \"") +
           subType + "\" {\n" + fields + "\t}\n}\n";
}

/// `n` comma-separated copies of the value.
std::string Repeat(const char* value, int n)
{
    // The comma goes before every copy except the first, so there is none at the end, and a count
    // of 0 gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string(value);
    return out;
}

/// `n` points of weight 1 (or `weight` for the first).
std::string Points(int n, const char* weight = "1")
{
    // Point 0 is written outright, so there is at least one point whatever n is. Each point's x is
    // its index, which lets a test recognize it later: Points(3) holds 0,0,0,1,1,0,0,1,2,0,0,1.
    std::string out = std::string("0,0,0,") + weight;
    for (int i = 1; i < n; ++i)
        out += "," + std::to_string(i) + ",0,0,1";
    return Values("Points", out);
}

// The values are copied as they stand, so a caller passing strings has to include their quotes, as
// in "\"Open\",\"Open\"".
std::string Field(const char* name, const char* values)
{
    return std::string("\t\t") + name + ": " + values + "\n";
}

} // namespace

// Reads one record per case and checks two things: whether the surface is in the scene afterwards,
// and which message a rejected record leaves in the status.
TEST_F(Dez7ReaderTest, NurbsRecordsCheckedAgainstTheirArrays)
{
    // With order 4 and 4 points in a direction, the knots due depend on the form. Open needs 4 + 4
    // = 8, closed one more, 9, and periodic 4 + 2 * 4 - 1 = 11. The knot arrays in the cases below
    // are sized by this.
    const std::string grid4 = Field("NurbOrder", "4,4") + Field("Dimensions", "4,4") + Points(16);
    // The weight rows hold 4 + 12 = 16 values, exactly the four points of a 2 by 2 grid, so the
    // weight alone decides. 0.00001 itself is refused and 0.000011 passes. That last row has no
    // knot arrays and is still kept. Dimensions of 100000 by 100000 would ask for 10,000,000,000
    // points where the record holds 16. The types of rejected rows are placeholders that are not
    // compared.
    struct Case
    {
        const char* name;
        std::string fields;
        bool kept;
        const char* message; ///< the status message; "" for none
        int uType, vType;
    } cases[] = {
        {"closed means closed from version 200",
         Field("NurbVersion", "200") + Field("Form", "\"Closed\",\"Open\"") + grid4 +
             Values("KnotVectorU", Repeat("0", 9)) + Values("KnotVectorV", Repeat("0", 8)),
         true, "", DezNurbs::eClosed, DezNurbs::eOpen},
        {"closed means periodic up to version 100",
         Field("NurbVersion", "100") + Field("Form", "\"closed\",\"OPEN\"") + grid4 +
             Values("KnotVectorU", Repeat("0", 11)) + Values("KnotVectorV", Repeat("0", 8)),
         true, "", DezNurbs::ePeriodic, DezNurbs::eOpen},
        {"seven knots where eight are due",
         Field("Form", "\"Open\",\"Open\"") + grid4 + Values("KnotVectorU", Repeat("0", 7)) +
             Values("KnotVectorV", Repeat("0", 8)),
         false, "[Nurbs] Bad number of elements in array (U Knot)", 0, 0},
        {"one form token", Field("Form", "\"Open\"") + grid4, false, "[Nurb] Unknown V Type", 0, 0},
        {"weight at the limit",
         Field("Form", "\"Open\",\"Open\"") + Field("NurbOrder", "2,2") + Field("Dimensions", "2,2") +
             Values("Points", "0,0,0,0.00001," + Repeat("1", 12)),
         false, "[Nurbs] Invalid ControlPoint Weight component value", 0, 0},
        {"weight above the limit",
         Field("Form", "\"Open\",\"Open\"") + Field("NurbOrder", "2,2") + Field("Dimensions", "2,2") +
             Values("Points", "0,0,0,0.000011," + Repeat("1", 12)),
         true, "", DezNurbs::eOpen, DezNurbs::eOpen},
        {"multiplicities of another count",
         Field("Form", "\"Open\",\"Open\"") + grid4 + Values("MultiplicityU", "1,1,1"), false,
         "[Nurbs] Bad number of elements in array (Multiplicity U)", 0, 0},
        // Dimensions a tiny record cannot hold make no storage.
        {"dimensions far beyond the points",
         Field("Form", "\"Open\",\"Open\"") + Field("NurbOrder", "4,4") + Field("Dimensions", "100000,100000") +
             Points(16),
         false, "[Nurbs] Bad number of elements in array (ControlPoints)", 0, 0},
        {"an order past every knot",
         Field("Form", "\"Open\",\"Open\"") + Field("NurbOrder", "2000000000,2000000000") +
             Field("Dimensions", "4,4") + Points(16),
         false, "[Nurbs] Bad number of elements in array (V Knots)", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture's status object outlives a single read, so the message of the previous case
        // has to be cleared before the next one.
        mReadStatus.Clear();
        bool ok = false;
        // The result in ok is not checked, since many cases expect the record to be refused. The
        // object and the message are what counts.
        DezScene* scene = ReadScene(WriteText(Ascii(GeometryFile("Nurb", c.fields))), &ok);
        // The lookup goes by name alone and the cast checks nothing, so the class is confirmed
        // with Is before the type values are read.
        auto* nurbs = static_cast<DezNurbs*>(scene->FindSrcObject("g"));
        EXPECT_EQ(nurbs != nullptr, c.kept);
        // An empty message means that the status is not compared at all, not that it has to be
        // empty.
        if (*c.message)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        }
        if (nurbs)
        {
            ASSERT_TRUE(nurbs->Is<DezNurbs>());
            EXPECT_EQ(nurbs->GetUType(), c.uType);
            EXPECT_EQ(nurbs->GetVType(), c.vType);
            EXPECT_EQ(nurbs->GetControlPointsCount(), nurbs->GetUCount() * nurbs->GetVCount());
        }
        scene->Destroy(true);
    }
}

// Reads one surface under relaxed checks first, then a table of curves under strict ones.
TEST_F(Dez7ReaderTest, NurbsSurfaceAndCurveRecords)
{
    // A surface without "Form" is open-like with its own "unknown" type value; kept
    // when checks are relaxed.
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", true);
    bool ok = false;
    // The counts fit together: dimensions 2 and 3 make 6 points, and order 2 makes 2 + 2 = 4 knots
    // in U and 3 + 2 = 5 in V.
    DezScene* scene = ReadScene(
        WriteText(Ascii(GeometryFile("NurbsSurface", Field("NurbsSurfaceOrder", "2,2") + Field("Dimensions", "2,3") +
                                                         Points(6) + Values("KnotVectorU", "0,0,1,1") +
                                                         Values("KnotVectorV", "0,0,1,2,2") +
                                                         Field("FlipNormals", "1")))),
        &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* surface = static_cast<DezNurbsSurface*>(scene->FindSrcObject("g"));
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->Is<DezNurbsSurface>());
    EXPECT_EQ(int(surface->GetUType()), 0xFF00);
    EXPECT_EQ(surface->GetControlPointsCount(), 6);
    // Points gives each point its index as x, so the last of the six is (5, 0, 0, 1). This shows
    // that all values were read and in order.
    EXPECT_EQ(surface->GetControlPointAt(5), DezVector4(5, 0, 0, 1));
    EXPECT_EQ(surface->GetVKnotVector()[3], 2.0);
    EXPECT_TRUE(surface->GetFlipNormals());
    // The settings object is shared by all reads of the test. The curve cases below expect records
    // to be refused, so the relaxed mode must be off again before them.
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", false);

    // An open curve needs points plus order knots: 4 + 4 = 8, so the row with seven is refused.
    // Eighteen values are four points of four and two left over. The zero weight row has the right
    // count, 2 + 1 = 3 knots for order 1, so that only its weight can be at fault.
    struct Case
    {
        const char* name;
        std::string fields;
        bool kept;
        const char* message;
        int points;
    } cases[] = {
        {"four open points of order 4",
         Field("Order", "4") + Field("Form", "\"Open\"") + Points(4) + Values("KnotVector", "0,0,0,0,1,1,1,1"), true,
         "", 4},
        {"eighteen values", Field("Order", "2") + Field("Form", "\"Open\"") + Values("Points", Repeat("1", 18)) +
                                Values("KnotVector", "0"),
         false, "[NurbsCurve] Bad number of elements in array (ControlPoints)", 0},
        {"unknown form", Field("Form", "\"Loop\"") + Points(4), false, "[NurbsCurve] Unknown Type", 0},
        {"knots of another count",
         Field("Order", "4") + Field("Form", "\"Open\"") + Points(4) + Values("KnotVector", "0,0,0,1,1,1,1"), false,
         "[NurbsCurve] Bad number of elements in array (KnotVector)", 0},
        // An order no record can carry knots for makes no storage.
        {"huge order without knots", Field("Order", "2000000000") + Field("Form", "\"Periodic\"") + Points(4), false,
         "[NurbsCurve] Bad number of elements in array (KnotVector)", 0},
        {"zero weight", Field("Order", "1") + Field("Form", "\"Open\"") + Points(2, "0") + Values("KnotVector", "0,1,2"),
         false, "[NurbsCurve] Invalid ControlPoint Weight component value", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mReadStatus.Clear();
        scene = ReadScene(WriteText(Ascii(GeometryFile("NurbsCurve", c.fields))), &ok);
        auto* curve = static_cast<DezNurbsCurve*>(scene->FindSrcObject("g"));
        EXPECT_EQ(curve != nullptr, c.kept);
        if (*c.message)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        }
        if (curve)
        {
            EXPECT_EQ(curve->GetControlPointsCount(), c.points);
            // Only the first row is kept, so its order and its last knot can be written here as
            // constants. Another kept row with other values would need them as columns of the
            // table.
            EXPECT_EQ(curve->GetOrder(), 4);
            EXPECT_EQ(curve->GetKnotVector()[7], 1.0);
        }
        scene->Destroy(true);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// Builds five geometries, each on its own node, writes them, checks parts of the text and then
// reads them back in both file modes. Two of them are marked for a U and V flip on writing.
TEST_F(Dez7ReaderTest, WrittenNurbsReadBack)
{
    DezNurbs* nurbs = DezNurbs::Create(mScene, "patchwork");
    // The number of knots follows from order, count and form, so order and control points are set
    // before the knot loops ask for GetUKnotCount or GetVKnotCount.
    nurbs->SetOrder(2, 3);
    nurbs->InitControlPoints(2, DezNurbs::ePeriodic, 3, DezNurbs::eOpen);
    // Every point differs in x, y and weight, so a swapped or shifted value shows up: point 5 is
    // (5, 10, 0, 6). The weights start at 1 because a weight near zero is refused when read.
    for (int i = 0; i < 6; ++i)
        nurbs->SetControlPointAt(DezVector4(i, 2 * i, 0, 1 + i), i);
    // Each knot equals its own index, which is why knot 3 is expected to be 3.0 after reading.
    for (int i = 0; i < nurbs->GetUKnotCount(); ++i)
        nurbs->GetUKnotVector()[i] = i;
    // One multiplicity is set to 2 so that the array can be told from one that holds the same
    // number throughout.
    nurbs->GetVMultiplicityVector()[1] = 2;
    AddNode("patchwork")->SetNodeAttribute(nurbs);
    DezNurbsSurface* surface = DezNurbsSurface::Create(mScene, "sheet");
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, DezNurbsSurface::eOpen, 2, DezNurbsSurface::eClosed);
    for (int i = 0; i < 4; ++i)
        surface->SetControlPointAt(DezVector4(i, 0, i, 1), i);
    // Valid knots: the scene check after reading drops a surface whose knots are not.
    for (int i = 0; i < surface->GetUKnotCount(); ++i)
        surface->GetUKnotVector()[i] = i < 2 ? 0 : 1;
    // V is closed with 2 points and order 2, so by the closed rule there are 2 + 2 + 1 = 5 knots,
    // and they simply rise from 0 to 4.
    for (int i = 0; i < surface->GetVKnotCount(); ++i)
        surface->GetVKnotVector()[i] = i;
    surface->SetFlipNormals(true);
    AddNode("sheet")->SetNodeAttribute(surface);
    DezNurbsCurve* curve = DezNurbsCurve::Create(mScene, "arc");
    curve->SetOrder(3);
    curve->InitControlPoints(3, DezNurbsCurve::eOpen);
    for (int i = 0; i < 3; ++i)
        curve->SetControlPointAt(DezVector4(i, i * i, 0, 1), i);
    // Three points and order 3 make six knots, 0,0,0,1,1,1, which is a valid clamped vector for an
    // open curve.
    for (int i = 0; i < curve->GetKnotCount(); ++i)
        curve->GetKnotVector()[i] = i < 3 ? 0 : 1;
    AddNode("arc")->SetNodeAttribute(curve);
    DezNurbs* flipped = DezNurbs::Create(mScene, "flipped");
    flipped->SetOrder(2, 2);
    // The two counts differ, 3 by 2, so that a flip is visible in the dimensions. On a square grid
    // only the order of the points would change.
    flipped->InitControlPoints(3, DezNurbs::eOpen, 2, DezNurbs::eOpen);
    for (int i = 0; i < 6; ++i)
        flipped->SetControlPointAt(DezVector4(i, 0, 0, 1), i);
    flipped->SetApplyFlipUV(true);
    AddNode("flipped")->SetNodeAttribute(flipped);
    DezNurbsSurface* flipSheet = DezNurbsSurface::Create(mScene, "flipsheet");
    flipSheet->SetOrder(2, 2);
    flipSheet->InitControlPoints(3, DezNurbsSurface::eOpen, 2, DezNurbsSurface::eOpen);
    for (int i = 0; i < 6; ++i)
        flipSheet->SetControlPointAt(DezVector4(i, 1, 0, 1), i);
    // Sized for the surface before the flip: 3 + 2 = 5 knots in U and 2 + 2 = 4 in V. std::copy
    // does not check the target, so the arrays must not be longer than the knot vectors.
    const double uKnots[] = {0, 0, 1, 2, 2}, vKnots[] = {0, 0, 1, 1};
    std::copy(std::begin(uKnots), std::end(uKnots), flipSheet->GetUKnotVector());
    std::copy(std::begin(vKnots), std::end(vKnots), flipSheet->GetVKnotVector());
    flipSheet->SetApplyFlipUV(true);
    AddNode("flipsheet")->SetNodeAttribute(flipSheet);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string record = RecordOf(objects, "Geometry", nurbs);
    // The version matters for the form. A record of version 100 or lower has its "Closed" read as
    // periodic, while 200 keeps the two apart.
    EXPECT_NE(record.find("\t\tNurbVersion: 200\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\t\tForm: \"Periodic\", \"Open\"\n"), std::string::npos) << record;
    EXPECT_NE(RecordOf(objects, "Geometry", curve).find("\t\tForm: \"Open\"\n"), std::string::npos);
    // A NURBS marked for flipping is written from its flipped copy: 2 x 3, the points
    // transposed; the NURBS itself stays as it was.
    const std::string flippedRecord = RecordOf(objects, "Geometry", flipped);
    EXPECT_NE(flippedRecord.find("\t\tDimensions: 2,3\n"), std::string::npos) << flippedRecord;
    // The x values come out as 0, 3, 1, 4, 2, 5. In the 3 by 2 grid point (u, v) has index 3 * v +
    // u, and in the flipped 2 by 3 grid it has index 2 * u + v. Point 3, at u 0 and v 1, therefore
    // moves to index 1.
    EXPECT_NE(flippedRecord.find("0,0,0,1,3,0,0,1,1,0,0,1,4,0,0,1,2,0,0,1,5,0,0,1"), std::string::npos) << flippedRecord;
    EXPECT_EQ(flipped->GetUCount(), 3);

    // The same scene goes through the binary and the ASCII form, and both have to give the same
    // objects. The scene is written again for each mode, so writing must leave it unchanged.
    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode);
        auto* readNurbs = static_cast<DezNurbs*>(Child(scene, "patchwork")->GetNodeAttribute());
        ASSERT_NE(readNurbs, nullptr);
        ASSERT_TRUE(readNurbs->Is<DezNurbs>());
        EXPECT_EQ(readNurbs->GetUType(), DezNurbs::ePeriodic);
        EXPECT_EQ(readNurbs->GetVOrder(), 3u);
        // The counts are asserted before single elements are read, because a failed ASSERT leaves
        // the test and the index below cannot run past the array.
        ASSERT_EQ(readNurbs->GetControlPointsCount(), 6);
        EXPECT_EQ(readNurbs->GetControlPointAt(5), DezVector4(5, 10, 0, 6));
        ASSERT_EQ(readNurbs->GetUKnotCount(), nurbs->GetUKnotCount());
        EXPECT_EQ(readNurbs->GetUKnotVector()[3], 3.0);
        EXPECT_EQ(readNurbs->GetVMultiplicityVector()[1], 2);
        auto* readSurface = static_cast<DezNurbsSurface*>(Child(scene, "sheet")->GetNodeAttribute());
        ASSERT_NE(readSurface, nullptr);
        ASSERT_TRUE(readSurface->Is<DezNurbsSurface>());
        EXPECT_EQ(readSurface->GetVType(), DezNurbsSurface::eClosed);
        EXPECT_TRUE(readSurface->GetFlipNormals());
        EXPECT_EQ(readSurface->GetControlPointAt(3), DezVector4(3, 0, 3, 1));
        // The surface marked for flipping comes back from its flipped copy, and only once.
        auto* readFlipped = static_cast<DezNurbsSurface*>(Child(scene, "flipsheet")->GetNodeAttribute());
        ASSERT_NE(readFlipped, nullptr);
        ASSERT_TRUE(readFlipped->Is<DezNurbsSurface>());
        EXPECT_EQ(readFlipped->GetUCount(), 2);
        EXPECT_EQ(readFlipped->GetVCount(), 3);
        // Index 2 of the flipped grid is u 0 and v 1, which was point 1 of the source, hence x 1.
        // The y of 1 is common to all points of this surface.
        EXPECT_EQ(readFlipped->GetControlPointAt(2), DezVector4(1, 1, 0, 1));
        // Two surfaces are expected, "sheet" and "flipsheet". A third would mean that the copy
        // made for the flip was written beside its source.
        EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)), 2);
        auto* readCurve = static_cast<DezNurbsCurve*>(Child(scene, "arc")->GetNodeAttribute());
        ASSERT_NE(readCurve, nullptr);
        ASSERT_TRUE(readCurve->Is<DezNurbsCurve>());
        EXPECT_EQ(readCurve->GetOrder(), 3);
        ASSERT_EQ(readCurve->GetKnotCount(), 6);
        EXPECT_EQ(readCurve->GetKnotVector()[5], 1.0);
        EXPECT_EQ(readCurve->GetControlPointAt(2), DezVector4(2, 4, 0, 1));
        scene->Destroy(true);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// Patches and lines differ from NURBS in how they take bad counts. A patch with too few or too
// many points is still read, while a line is refused unless its fault is a bad index and the
// checks are relaxed.
TEST_F(Dez7ReaderTest, PatchAndLineRecords)
{
    // Patch points are stored as three values without a weight. 21 values make 7 points, and the
    // last two of the nine stay at (0, 0, 0, 1). 30 values make 10 points, and the tenth is
    // ignored. Without a "PatchType" both directions are linear, and the type names are matched
    // regardless of case.
    struct PatchCase
    {
        const char* name;
        std::string fields;
        int points; ///< control points read from the file; the rest are (0, 0, 0, 1)
        int uType, vType;
    } patches[] = {
        {"short points", Field("Dimensions", "3,3") + Values("Points", Repeat("2", 21)), 7, DezPatch::eLinear,
         DezPatch::eLinear},
        {"surplus points", Field("PatchType", "\"bspline\",\"CARDINAL\"") + Field("Dimensions", "3,3") +
                               Values("Points", Repeat("2", 30)),
         9, DezPatch::eBSpline, DezPatch::eCardinal},
    };
    for (const PatchCase& c : patches)
    {
        SCOPED_TRACE(c.name);
        bool ok = false;
        // Closed and UCapped are added to both cases with a different value in each half, so
        // mixing up the first and second flag of the cap would be noticed.
        DezScene* scene = ReadScene(
            WriteText(Ascii(GeometryFile("Patch", c.fields + Field("Closed", "1,0") + Field("UCapped", "1,0")))), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* patch = static_cast<DezPatch*>(scene->FindSrcObject("g"));
        ASSERT_NE(patch, nullptr);
        ASSERT_TRUE(patch->Is<DezPatch>());
        EXPECT_EQ(patch->GetUType(), c.uType);
        EXPECT_EQ(patch->GetVType(), c.vType);
        EXPECT_TRUE(patch->GetUClosed());
        EXPECT_TRUE(patch->GetUCappedFirst());
        EXPECT_FALSE(patch->GetUCappedSecond());
        ASSERT_EQ(patch->GetControlPointsCount(), 9);
        // The points are compared up to the full nine rather than just those in the file, which
        // also checks the ones the file left out.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(patch->GetControlPointAt(i), i < c.points ? DezVector4(2, 2, 2, 1) : DezVector4(0, 0, 0, 1)) << i;
        scene->Destroy(true);
    }

    // A negative index closes a segment and stands for -value - 1, so -3 is point 2. The ends are
    // positions in the index array, not point numbers. In the relaxed row the 7 is past the three
    // points and becomes 0, giving 0,0,1,2. Its end is position 3, which holds point 2.
    struct LineCase
    {
        const char* name;
        bool relaxed;
        const char* points;
        const char* indices;
        bool kept;
        std::vector<int> indexArray, ends;
        const char* message;
    } lines[] = {
        {"end points", false, "0,0,0,1,0,0,2,0,0,3,0,0,4,0,0", "0,1,-3,3,-5", true, {0, 1, 2, 3, 4}, {2, 4}, ""},
        {"index past the points", false, "0,0,0,1,0,0,2,0,0", "0,7,1,-3", false, {}, {},
         "[Line] Bad value in array (IndexArray) would cause an out of bounds access"},
        {"index past the points, relaxed", true, "0,0,0,1,0,0,2,0,0", "0,7,1,-3", true, {0, 0, 1, 2}, {3}, ""},
        {"points not in threes", false, "0,0,0,1", "0", false, {}, {},
         "[Line] Bad number of elements in array (ControlPoints)"},
    };
    for (const LineCase& c : lines)
    {
        SCOPED_TRACE(c.name);
        mReadStatus.Clear();
        // Set for every case, true or false, because the settings object keeps the value of the
        // case before.
        mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", c.relaxed);
        bool ok = false;
        DezScene* scene = ReadScene(
            WriteText(Ascii(GeometryFile("Line", Values("Points", c.points) + Values("PointsIndex", c.indices)))), &ok);
        auto* line = static_cast<DezLine*>(scene->FindSrcObject("g"));
        EXPECT_EQ(line != nullptr, c.kept);
        if (*c.message)
        {
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        }
        if (line)
        {
            ASSERT_TRUE(line->Is<DezLine>());
            // The stored arrays are copied into vectors by pointer and length, so one comparison
            // covers both the number of elements and their values.
            EXPECT_EQ(std::vector<int>(line->mPointIndexArray.GetArray(),
                                       line->mPointIndexArray.GetArray() + line->GetIndexArraySize()),
                      c.indexArray);
            EXPECT_EQ(std::vector<int>(line->mEndPointArray.GetArray(),
                                       line->mEndPointArray.GetArray() + line->GetEndPointCount()),
                      c.ends);
        }
        scene->Destroy(true);
    }
    // Leaves the settings in strict mode at the end, whatever the last case used.
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", false);
}

// Writes a patch, a line and two trimmed surfaces, checks the text for details the objects do not
// show, and reads the scene back in both modes. One of the trimmed surfaces has no surface or
// boundary of its own.
TEST_F(Dez7ReaderTest, WrittenPatchLineAndTrimmedSurfaceReadBack)
{
    DezPatch* patch = DezPatch::Create(mScene, "patch");
    patch->InitControlPoints(2, DezPatch::eBSpline, 2, DezPatch::eLinear);
    for (int i = 0; i < 4; ++i)
        patch->SetControlPointAt(DezVector4(i, 1, 0, 1), i);
    // U and V get opposite flags here, and the two caps as well, so that a swap on writing or
    // reading changes the result.
    patch->SetClosed(true, false);
    patch->SetUCapped(true, false);
    AddNode("patch")->SetNodeAttribute(patch);
    DezLine* line = DezLine::Create(mScene, "line");
    line->SetControlPointCount(4);
    line->SetIndexArraySize(4);
    for (int i = 0; i < 4; ++i)
        line->SetPointIndexAt(i, i, i == 1 || i == 3);
    // Inverting the current value guarantees one that differs from what a new line starts with,
    // without the test having to know which that is.
    line->Renderable.Set(!line->Renderable.Get());
    AddNode("line")->SetNodeAttribute(line);

    DezNurbsSurface* surface = DezNurbsSurface::Create(mScene, "base");
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, DezNurbsSurface::eOpen, 2, DezNurbsSurface::eOpen);
    // The four points are the corners of a unit square, with U running fastest: (0,0), (1,0),
    // (0,1), (1,1).
    for (int i = 0; i < 4; ++i)
        surface->SetControlPointAt(DezVector4(i % 2, i / 2, 0, 1), i);
    // Valid knots: the scene check after reading drops a surface whose knots are not.
    for (int i = 0; i < 4; ++i)
        surface->GetUKnotVector()[i] = surface->GetVKnotVector()[i] = i < 2 ? 0 : 1;
    DezNurbsCurve* curve = DezNurbsCurve::Create(mScene, "edge");
    curve->SetOrder(2);
    curve->InitControlPoints(2, DezNurbsCurve::eOpen);
    curve->SetControlPointAt(DezVector4(0, 0, 0, 1), 0);
    curve->SetControlPointAt(DezVector4(1, 1, 0, 1), 1);
    for (int i = 0; i < 4; ++i)
        curve->GetKnotVector()[i] = i < 2 ? 0 : 1;
    // Both boundaries use the same curve object, so the file has to connect one curve to two
    // owners.
    DezBoundary* outer = DezBoundary::Create(mScene, "outer");
    outer->AddCurve(curve);
    DezBoundary* hole = DezBoundary::Create(mScene, "hole");
    hole->AddCurve(curve);
    DezTrimNurbsSurface* trimmed = DezTrimNurbsSurface::Create(mScene, "trimmed");
    trimmed->SetNurbsSurface(surface);
    trimmed->AddBoundary(outer);
    trimmed->AddBoundary(hole);
    trimmed->SetFlipNormals(true);
    AddNode("trimmed")->SetNodeAttribute(trimmed);
    // This one is left without a surface and boundaries to see what the writer does with an
    // incomplete object. Its record must hold no "FlipNormals".
    DezTrimNurbsSurface* bare = DezTrimNurbsSurface::Create(mScene, "bare");
    AddNode("bare")->SetNodeAttribute(bare);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string lineRecord = RecordOf(objects, "Geometry", line);
    // The ends are written as -index - 1, so 1 becomes -2 and 3 becomes -4. The shift by one is
    // needed because an end at index 0 could not be marked by its sign alone.
    EXPECT_NE(lineRecord.find("a: 0,-2,2,-4"), std::string::npos) << lineRecord;
    EXPECT_EQ(Count(lineRecord, "Properties70"), 2) << lineRecord;
    EXPECT_NE(RecordOf(objects, "Geometry", patch).find("\t\tPatchType: \"BSpline\", \"Linear\"\n"),
              std::string::npos);
    EXPECT_EQ(RecordOf(objects, "Geometry", bare).find("FlipNormals"), std::string::npos);

    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode);
        auto* readPatch = static_cast<DezPatch*>(Child(scene, "patch")->GetNodeAttribute());
        // The null test comes first in the condition, so Is is not called on a node that came back
        // without its attribute.
        ASSERT_TRUE(readPatch && readPatch->Is<DezPatch>());
        EXPECT_EQ(readPatch->GetUType(), DezPatch::eBSpline);
        EXPECT_TRUE(readPatch->GetUClosed());
        EXPECT_TRUE(readPatch->GetUCappedFirst());
        EXPECT_EQ(readPatch->GetControlPointAt(3), DezVector4(3, 1, 0, 1));
        auto* readLine = static_cast<DezLine*>(Child(scene, "line")->GetNodeAttribute());
        ASSERT_TRUE(readLine && readLine->Is<DezLine>());
        EXPECT_EQ(readLine->GetIndexArraySize(), 4);
        ASSERT_EQ(readLine->GetEndPointCount(), 2);
        // The second end is position 3 of the index array, matching the -4 in the written record.
        EXPECT_EQ(readLine->GetEndPointAt(1), 3);
        auto* readTrimmed = static_cast<DezTrimNurbsSurface*>(Child(scene, "trimmed")->GetNodeAttribute());
        ASSERT_TRUE(readTrimmed && readTrimmed->Is<DezTrimNurbsSurface>());
        EXPECT_TRUE(readTrimmed->GetFlipNormals());
        ASSERT_NE(readTrimmed->GetNurbsSurface(), nullptr);
        // The boundaries are regrouped after the read: the first starts region 0.
        ASSERT_GE(readTrimmed->GetTrimRegionCount(), 1);
        ASSERT_GE(readTrimmed->GetBoundaryCount(0), 1);
        EXPECT_EQ(readTrimmed->GetBoundary(0, 0)->GetCurveCount(), 1);
        // A trimmed surface written without its fields is dropped when read.
        EXPECT_EQ(Child(scene, "bare")->GetNodeAttribute(), nullptr);
        scene->Destroy(true);
    }
}

} // namespace diviva::testing
