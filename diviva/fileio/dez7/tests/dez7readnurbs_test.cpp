// NURBS surfaces and curves read by the DEZ 7 reader, over small hand-written ASCII
// records: counts, forms, weights and knots checked against what the record holds.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"

namespace diviva::testing
{
namespace
{

std::string GeometryFile(const char* subType, const std::string& fields)
{
    return std::string("Definitions:  {\n\tVersion: 100\n\tObjectType: \"Geometry\" {\n\t}\n}\nObjects:  {\n"
                       "\tGeometry: 100, \"Geometry::g\", \"") +
           subType + "\" {\n" + fields + "\t}\n}\n";
}

/// `n` comma-separated copies of the value.
std::string Repeat(const char* value, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::string(value);
    return out;
}

/// `n` points of weight 1 (or `weight` for the first).
std::string Points(int n, const char* weight = "1")
{
    std::string out = std::string("0,0,0,") + weight;
    for (int i = 1; i < n; ++i)
        out += "," + std::to_string(i) + ",0,0,1";
    return Values("Points", out);
}

std::string Field(const char* name, const char* values)
{
    return std::string("\t\t") + name + ": " + values + "\n";
}

} // namespace

TEST_F(Dez7ReaderTest, NurbsRecordsCheckedAgainstTheirArrays)
{
    const std::string grid4 = Field("NurbOrder", "4,4") + Field("Dimensions", "4,4") + Points(16);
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
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(GeometryFile("Nurb", c.fields))), &ok);
        auto* nurbs = static_cast<DezNurbs*>(scene->FindSrcObject("g"));
        EXPECT_EQ(nurbs != nullptr, c.kept);
        if (*c.message)
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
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

TEST_F(Dez7ReaderTest, NurbsSurfaceAndCurveRecords)
{
    // A surface without "Form" is open-like with its own "unknown" type value; kept
    // when checks are relaxed.
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", true);
    bool ok = false;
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
    EXPECT_EQ(surface->GetControlPointAt(5), DezVector4(5, 0, 0, 1));
    EXPECT_EQ(surface->GetVKnotVector()[3], 2.0);
    EXPECT_TRUE(surface->GetFlipNormals());
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", false);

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
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        if (curve)
        {
            EXPECT_EQ(curve->GetControlPointsCount(), c.points);
            EXPECT_EQ(curve->GetOrder(), 4);
            EXPECT_EQ(curve->GetKnotVector()[7], 1.0);
        }
        scene->Destroy(true);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

TEST_F(Dez7ReaderTest, WrittenNurbsReadBack)
{
    DezNurbs* nurbs = DezNurbs::Create(mScene, "patchwork");
    nurbs->SetOrder(2, 3);
    nurbs->InitControlPoints(2, DezNurbs::ePeriodic, 3, DezNurbs::eOpen);
    for (int i = 0; i < 6; ++i)
        nurbs->SetControlPointAt(DezVector4(i, 2 * i, 0, 1 + i), i);
    for (int i = 0; i < nurbs->GetUKnotCount(); ++i)
        nurbs->GetUKnotVector()[i] = i;
    nurbs->GetVMultiplicityVector()[1] = 2;
    AddNode("patchwork")->SetNodeAttribute(nurbs);
    DezNurbsSurface* surface = DezNurbsSurface::Create(mScene, "sheet");
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, DezNurbsSurface::eOpen, 2, DezNurbsSurface::eClosed);
    for (int i = 0; i < 4; ++i)
        surface->SetControlPointAt(DezVector4(i, 0, i, 1), i);
    surface->SetFlipNormals(true);
    AddNode("sheet")->SetNodeAttribute(surface);
    DezNurbsCurve* curve = DezNurbsCurve::Create(mScene, "arc");
    curve->SetOrder(3);
    curve->InitControlPoints(3, DezNurbsCurve::eOpen);
    for (int i = 0; i < 3; ++i)
        curve->SetControlPointAt(DezVector4(i, i * i, 0, 1), i);
    for (int i = 0; i < curve->GetKnotCount(); ++i)
        curve->GetKnotVector()[i] = i < 3 ? 0 : 1;
    AddNode("arc")->SetNodeAttribute(curve);
    DezNurbs* flipped = DezNurbs::Create(mScene, "flipped");
    flipped->SetOrder(2, 2);
    flipped->InitControlPoints(2, DezNurbs::eOpen, 2, DezNurbs::eOpen);
    flipped->SetApplyFlipUV(true);
    AddNode("flipped")->SetNodeAttribute(flipped);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string record = RecordOf(objects, "Geometry", nurbs);
    EXPECT_NE(record.find("\t\tNurbVersion: 200\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\t\tForm: \"Periodic\", \"Open\"\n"), std::string::npos) << record;
    EXPECT_NE(RecordOf(objects, "Geometry", curve).find("\t\tForm: \"Open\"\n"), std::string::npos);
    // Without a flipped copy the record keeps header and properties.
    const std::string flippedRecord = RecordOf(objects, "Geometry", flipped);
    EXPECT_FALSE(flippedRecord.empty());
    EXPECT_EQ(flippedRecord.find("Points"), std::string::npos);

    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        WriteFile(mScene, mode);
        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* readNurbs = static_cast<DezNurbs*>(Child(scene, "patchwork")->GetNodeAttribute());
        ASSERT_NE(readNurbs, nullptr);
        ASSERT_TRUE(readNurbs->Is<DezNurbs>());
        EXPECT_EQ(readNurbs->GetUType(), DezNurbs::ePeriodic);
        EXPECT_EQ(readNurbs->GetVOrder(), 3u);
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
