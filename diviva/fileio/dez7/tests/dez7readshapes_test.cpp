// Blend-shape targets read by the DEZ 7 reader: shape records rebuilt into full
// targets, old-style shapes inside a geometry block, and written targets read back.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"

namespace diviva::testing
{
namespace
{

// Declares the two object types, Geometry and Deformer, that the hand-written files below use in
// their Objects section.
std::string Header()
{
    return "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Geometry\" {\n\t}\n\tObjectType: \"Deformer\" {\n\t}\n}\n";
}

/// A base mesh of five points (point 3 at (1, 1, 1)) with one shape of the given fields.
std::string ShapeFile(const std::string& shapeFields)
{
    // A negative entry closes a polygon and stands for its last point, so -4 is point 3 and -5 is
    // point 4: the base is a quad 0,1,2,3 and a triangle 2,3,4. The connections run child to
    // parent, target 4 to channel 3 to blend shape 2 to mesh 1, and this chain is what ties the
    // target to the base whose points complete it.
    return Header() + "Objects:  {\n\tGeometry: 1, \"Geometry::base\", \"Mesh\" {\n" +
           Values("Vertices", "0,0,0,1,0,0,0,1,0,1,1,1,2,2,2") + Values("PolygonVertexIndex", "0,1,2,-4,2,3,-5") +
           "\t}\n\tDeformer: 2, \"Deformer::blend\", \"BlendShape\" {\n\t}\n"
           "\tDeformer: 3, \"SubDeformer::channel\", \"BlendShapeChannel\" {\n\t}\n"
           "\tGeometry: 4, \"Geometry::target\", \"Shape\" {\n" +
           shapeFields + "\t}\n}\nConnections:  {\n\tC: \"OO\",2,1\n\tC: \"OO\",3,2\n\tC: \"OO\",4,3\n}\n";
}

// Writes the two flags as property lines of the shape record. AbsoluteMode decides whether stored
// vertices are offsets from the base or final positions.
std::string Properties(bool legacy, bool absolute)
{
    return std::string("\t\tProperties70:  {\n\t\t\tP: \"LegacyStyle\", \"bool\", \"\", \"\",") + (legacy ? "1" : "0") +
           "\n\t\t\tP: \"AbsoluteMode\", \"bool\", \"\", \"\"," + (absolute ? "1" : "0") + "\n\t\t}\n";
}

} // namespace

// Runs one read per stored form of the target and expects a shape with all five points of the
// base, even though the records list between one and three indices.
TEST_F(Dez7ReaderTest, ShapeRecordsBecomeFullTargets)
{
    struct Case
    {
        const char* name;
        // Text placed inside the target's Geometry record; the rest of the file is the same for
        // each case.
        std::string fields;
        // Base point 3 is (1,1,1). The offset (0,1,0) gives (1,2,1) when relative, while absolute
        // mode takes (0,1,0) as the position itself. In the outside case the skipped indices 9 and
        // -2 still use up their vertex triples, so index 3 pairs with the third triple.
        DezVector4 point3;
        // Point 0 lies at the origin and shows the cut-off for small offsets: 0.0000005 reads as
        // 0, whereas 0.002 is kept.
        DezVector4 point0;
    } cases[] = {
        {"relative", Properties(false, false) + "\t\tVersion: 101\n" + Values("Indexes", "3") + Values("Vertices", "0,1,0"),
         DezVector4(1, 2, 1), DezVector4(0, 0, 0)},
        {"absolute", Properties(false, true) + "\t\tVersion: 101\n" + Values("Indexes", "3") + Values("Vertices", "0,1,0"),
         DezVector4(0, 1, 0), DezVector4(0, 0, 0)},
        {"tinyAtZero", Properties(false, false) + "\t\tVersion: 101\n" + Values("Indexes", "0") +
                           Values("Vertices", "0,0.0000005,0"),
         DezVector4(1, 1, 1), DezVector4(0, 0, 0)},
        {"smallAtZero", Properties(false, false) + "\t\tVersion: 101\n" + Values("Indexes", "0") +
                            Values("Vertices", "0,0.002,0"),
         DezVector4(1, 1, 1), DezVector4(0, 0.002, 0)},
        // Stored indices outside the base's points are skipped.
        {"outside", Properties(false, false) + "\t\tVersion: 101\n" + Values("Indexes", "9,-2,3") +
                        Values("Vertices", "5,5,5,5,5,5,0,1,0"),
         DezVector4(1, 2, 1), DezVector4(0, 0, 0)},
        {"legacy", "\t\tVersion: 100\n" + Values("Indexes", "3") + Values("Vertices", "0,1,0") +
                       Values("Normals", "0,0,0"),
         DezVector4(1, 2, 1), DezVector4(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(ShapeFile(c.fields))), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* shape = static_cast<DezShape*>(scene->FindSrcObject("target"));
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->GetControlPointsCount(), 5);
        for (int i = 0; i < 3; ++i)
        {
            // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, so a leftover
            // 0.0000005 would fail against 0. The fourth component is left out of this loop.
            EXPECT_DOUBLE_EQ(shape->GetControlPointAt(3)[i], c.point3[i]) << i;
            EXPECT_DOUBLE_EQ(shape->GetControlPointAt(0)[i], c.point0[i]) << i;
        }
        // No case moves point 4 validly, so it must come straight from the base, with a fourth
        // component of 0.
        EXPECT_EQ(shape->GetControlPointAt(4), DezVector4(2, 2, 2, 0));
        if (std::string(c.name) == "legacy")
        {
            // Zero stored normals on a base without normals: the normals of the moved points, one per point.
            ASSERT_NE(shape->GetLayer(0), nullptr);
            ASSERT_NE(shape->GetLayer(0)->GetNormals(), nullptr);
            const auto& normals = shape->GetLayer(0)->GetNormals()->GetDirectArray();
            ASSERT_EQ(normals.GetCount(), 5);
            // The squared length has to be 1, which the stored zero normals could not give.
            EXPECT_NEAR(normals.GetAt(0)[0] * normals.GetAt(0)[0] + normals.GetAt(0)[1] * normals.GetAt(0)[1] +
                            normals.GetAt(0)[2] * normals.GetAt(0)[2],
                        1.0, 1e-9);
        }
        scene->Destroy(true);
    }
}

// With the caller's option, a target storing fewer points than its base stays as
// stored (its indices and offsets, no normals made); one storing every point of its
// base is still rebuilt; without the option both become full copies.
TEST_F(Dez7ReaderTest, TargetsLeftAsStoredWhenTheCallerAsks)
{
    // Two of the five base points are stored, and out of order, so the test can tell whether the
    // stored order is kept.
    const std::string fewer =
        "\t\tVersion: 100\n" + Values("Indexes", "3,1") + Values("Vertices", "0,1,0,0,0,2") + Values("Normals", "0,0,0,0,0,0");
    // All five indices are present but only point 3 has a nonzero offset; what counts is the
    // number of stored points, not how many of them move.
    const std::string every = "\t\tVersion: 100\n" + Values("Indexes", "0,1,2,3,4") +
                              Values("Vertices", "0,0,0,0,0,0,0,0,0,0,1,0,0,0,0") + Values("Normals", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // The property is added first so that the option path used below has something to set.
    mSettings->AddProperty(mSettings->GetProperty("Import|AdvOptGrp|FileFormat|Dez"), "ShapeTargetsAsStored", DezBoolDT);
    for (bool asStored : {true, false})
    {
        mSettings->SetBoolProp(kImportDezShapeTargetsAsStored, asStored);
        // The opposite value is passed as the default, so a property that was not found would
        // return it and fail here rather than let the reads run with the wrong setting.
        ASSERT_EQ(mSettings->GetBoolProp(kImportDezShapeTargetsAsStored, !asStored), asStored);
        for (const std::string* fields : {&fewer, &every})
        {
            SCOPED_TRACE(::testing::Message() << "as stored " << asStored << ", every point " << (fields == &every));
            bool ok = false;
            DezScene* scene = ReadScene(WriteText(Ascii(ShapeFile(*fields))), &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            auto* shape = static_cast<DezShape*>(scene->FindSrcObject("target"));
            ASSERT_NE(shape, nullptr);
            // Both conditions are needed: the option has no effect on a target that lists every
            // base point.
            if (asStored && fields == &fewer)
            {
                ASSERT_EQ(shape->GetControlPointsCount(), 2);
                ASSERT_EQ(shape->GetControlPointIndicesCount(), 2);
                EXPECT_EQ(shape->GetControlPointIndices()[0], 3);
                // The points hold the raw offsets here. Rebuilt, the first one would be (1,1,1) +
                // (0,1,0) = (1,2,1) and would sit at index 3.
                EXPECT_EQ(shape->GetControlPointAt(0), DezVector4(0, 1, 0, 0));
                EXPECT_EQ(shape->GetControlPointAt(1), DezVector4(0, 0, 2, 0));
                ASSERT_NE(shape->GetLayer(0), nullptr);
                EXPECT_EQ(shape->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 2) << "normals as read";
            }
            else
            {
                ASSERT_EQ(shape->GetControlPointsCount(), 5);
                // The checks use points 3 and 4, where both targets agree; the shorter one also
                // moves point 1.
                EXPECT_EQ(shape->GetControlPointAt(3), DezVector4(1, 2, 1, 0));
                EXPECT_EQ(shape->GetControlPointAt(4), DezVector4(2, 2, 2, 0));
            }
            scene->Destroy(true);
        }
    }
}

// Shape blocks nested in the mesh record carry no blend shape or channel of their own, so the
// reader has to create both and take their names from the shape names.
TEST_F(Dez7ReaderTest, OldStyleShapesInsideAGeometryBlock)
{
    // The base has three points, so index 7 is out of range, and three vertex triples are given
    // for two indices.
    const std::string shapes =
        "\t\tShape: \"Model::Smile.open\" {\n" + Values("Indexes", "1,7") + Values("Vertices", "0,0.0000004,0,1,1,1,9,9,9") +
        "\t\t}\n\t\tShape: \"Frown.wide\" {\n" + Values("Indexes", "0") + Values("Vertices", "0,1,0") + "\t\t}\n";
    const std::string file = Header() + "Objects:  {\n\tGeometry: 1, \"Geometry::base\", \"Mesh\" {\n" +
                             Values("Vertices", "0,0,0,1,0,0,0,1,0") + Values("PolygonVertexIndex", "0,1,-3") + shapes +
                             "\t}\n}\n";
    // With the Shape import option off, the nested blocks must produce no deformer; the same file
    // is then read again with it on.
    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Shape", false);
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(file)), &ok);
    ASSERT_TRUE(ok);
    auto* mesh = static_cast<DezMesh*>(scene->FindSrcObject("base"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 0);

    mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Shape", true);
    scene = ReadScene(WriteText(Ascii(file)), &ok);
    // The read still succeeds although the first shape has a bad element count; the problem shows
    // up only as a message in the status.
    ASSERT_TRUE(ok);
    mesh = static_cast<DezMesh*>(scene->FindSrcObject("base"));
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* blend = static_cast<DezBlendShape*>(mesh->GetDeformer(0, DezDeformer::eBlendShape));
    // The part before the dot in the first shape names the blend shape and the part after it the
    // channel. Frown.wide joins the same blend shape as channel wide, so its own prefix names no
    // second deformer.
    EXPECT_STREQ(blend->GetName(), "Smile");
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    EXPECT_STREQ(blend->GetBlendShapeChannel(0)->GetName(), "open");
    EXPECT_STREQ(blend->GetBlendShapeChannel(1)->GetName(), "wide");
    DezShape* smile = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_NE(smile, nullptr);
    EXPECT_STREQ(smile->GetName(), "Smile.open");
    // The bad index reads as 0, the extra point is dropped; the targets are rebuilt.
    EXPECT_STREQ(mReadStatus.GetErrorString(), "[Shape] Bad number of elements in array (Control Points)");
    ASSERT_EQ(smile->GetControlPointsCount(), 3);
    EXPECT_EQ(smile->GetControlPointAt(1), DezVector4(1, 0.0000004, 0, 0));
    // Index 7, read as 0, applies the second triple (1,1,1) to point 0 at the origin. Shape
    // records differ: there an index outside the base is skipped.
    EXPECT_EQ(smile->GetControlPointAt(0), DezVector4(1, 1, 1, 0));
}

// Round trip through the writer in both styles. The target must come back with all its points,
// including the three that equal the base.
TEST_F(Dez7ReaderTest, WrittenTargetsReadBackInFull)
{
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy);
        DezScene* source = DezScene::Create(mManager, "source");
        DezMesh* base = DezMesh::Create(source, "base");
        base->InitControlPoints(4);
        const DezVector4 points[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}};
        for (int i = 0; i < 4; ++i)
            base->SetControlPointAt(points[i], i);
        for (const auto& polygon : std::vector<std::vector<int>>{{0, 1, 3, 2}})
        {
            base->BeginPolygon();
            // The corner order 0,1,3,2 walks around the unit square; 0,1,2,3 would cross over
            // itself.
            for (int corner : polygon)
                base->AddPolygon(corner);
            base->EndPolygon();
        }
        DezNode* node = DezNode::Create(source, "node");
        node->SetNodeAttribute(base);
        source->GetRootNode()->AddChild(node);
        DezBlendShape* blend = DezBlendShape::Create(source, "blend");
        base->AddDeformer(blend);
        DezShape* shape = DezShape::Create(source, "up");
        shape->SetLegacyStyle(legacy);
        shape->InitControlPoints(4);
        for (int i = 0; i < 4; ++i)
            shape->SetControlPointAt(points[i], i);
        // Point 3 is the only one that differs from the base, lifted from z 0 to z 2.
        shape->SetControlPointAt(DezVector4(1, 1, 2, 0), 3);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(source, "upchannel");
        blend->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape);
        WriteFile(source, DezWriterDez7::eBinary);

        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* read = static_cast<DezShape*>(scene->FindSrcObject("up"));
        ASSERT_NE(read, nullptr);
        // The points alone do not show that the target was linked again, so its channel is checked
        // too.
        ASSERT_NE(read->GetBlendShapeChannel(), nullptr);
        ASSERT_EQ(read->GetControlPointsCount(), 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read->GetControlPointAt(i), points[i]) << i;
        EXPECT_EQ(read->GetControlPointAt(3), DezVector4(1, 1, 2, 0));
        scene->Destroy(true);
        source->Destroy(true);
    }
}

TEST_F(Dez7ReaderTest, OldStyleShapeWeightAnimatedInTwoLayersMovesToTheChannel)
{
    // The oldest target keeps a shape's weight as a property of the base geometry
    // named after the shape; here it is animated in two layers.
    DezScene* source = DezScene::Create(mManager, "source");
    DezMesh* base = DezMesh::Create(source, "base");
    base->InitControlPoints(3);
    const DezVector4 points[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    for (int i = 0; i < 3; ++i)
        base->SetControlPointAt(points[i], i);
    base->BeginPolygon();
    for (int corner : {0, 1, 2})
        base->AddPolygon(corner);
    base->EndPolygon();
    DezNode* node = DezNode::Create(source, "node");
    node->SetNodeAttribute(base);
    source->GetRootNode()->AddChild(node);
    DezBlendShape* blend = DezBlendShape::Create(source, "Smile");
    base->AddDeformer(blend);
    DezShape* shape = DezShape::Create(source, "Smile.open");
    // A shape holds final positions, not offsets, so it starts as a copy of the base before point
    // 2 is moved.
    shape->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        shape->SetControlPointAt(points[i], i);
    shape->SetControlPointAt(DezVector4(0, 2, 0, 0), 2);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(source, "open");
    blend->AddBlendShapeChannel(channel);
    channel->AddTargetShape(shape);
    DezString weightName("Smile.open");
    // The property name must equal the shape name, as that is how the weight is matched to its
    // shape.
    ASSERT_TRUE(base->CreateShapeChannelProperties(weightName));
    DezProperty weight = base->FindProperty("Smile.open");
    ASSERT_TRUE(weight.IsValid());
    DezAnimStack* stack = DezAnimStack::Create(source, "take");
    std::vector<DezAnimLayer*> layers;
    for (const char* name : {"first", "second"})
    {
        layers.push_back(DezAnimLayer::Create(source, name));
        stack->AddMember(layers.back());
        // Passing true creates the curve in this layer, giving the one property a separate curve
        // per layer.
        DezAnimCurve* curve = weight.GetCurve(layers.back(), true);
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        // The layer was pushed just before, so the size is 1 in the first pass: layer first gets
        // 10 and layer second gets 20. Different values reveal curves that are swapped or merged.
        curve->KeySet(curve->KeyAdd(DezTime(0)), DezTime(0), layers.size() == 1 ? 10.0f : 20.0f);
        curve->KeyModifyEnd();
    }
    DezScene* scene = WriteAndRead(source, DezWriterDez7::eBinary, "DEZ201100");
    auto* mesh = static_cast<DezMesh*>(scene->FindSrcObject("base"));
    ASSERT_NE(mesh, nullptr);
    // The weight has to be moved, not copied, so the property must be gone from the mesh.
    EXPECT_FALSE(mesh->FindProperty("Smile.open").IsValid());
    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* readBlend = static_cast<DezBlendShape*>(mesh->GetDeformer(0, DezDeformer::eBlendShape));
    ASSERT_EQ(readBlend->GetBlendShapeChannelCount(), 1);
    DezBlendShapeChannel* readChannel = readBlend->GetBlendShapeChannel(0);
    auto* readStack = scene->GetSrcObject<DezAnimStack>(0);
    ASSERT_NE(readStack, nullptr);
    const DezCriteria layerCriteria = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    ASSERT_EQ(readStack->GetSrcObjectCount(layerCriteria), 2);
    for (int l = 0; l < 2; ++l)
    {
        auto* layer = static_cast<DezAnimLayer*>(readStack->GetSrcObject(layerCriteria, l));
        // Passing false keeps the lookup from creating a curve, so null means the layer's
        // animation did not reach the channel.
        DezAnimCurve* curve = readChannel->DeformPercent.GetCurve(layer, false);
        ASSERT_NE(curve, nullptr) << layer->GetName();
        ASSERT_EQ(curve->KeyGetCount(), 1);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(0), l == 0 ? 10.0f : 20.0f);
    }
    source->Destroy(true);
}

} // namespace diviva::testing
