// Blend-shape targets: moved points, normal offsets and layer-element differences.
#include "dez7writefixture.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/math/dezaffinematrix.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Checks how blend-shape targets are written. SetUp builds a one-triangle mesh with an empty blend
// shape on it, and Target adds a channel and a shape for each call. The tests then write the scene
// to an ASCII file, cut the "Objects" section out of it, take the geometry record belonging to the
// shape or the base, and compare its arrays as text. Base and target must be filled before the
// write, since the expected values come from comparing the two point by point.
class Dez7ShapeTest : public Dez7WriterTest
{
protected:
    void SetUp() override
    {
        Dez7WriterTest::SetUp();
        mBase = DezMesh::Create(mScene, "base");
        AddNode("model")->SetNodeAttribute(mBase);
        SetPoints(mBase, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        mBase->BeginPolygon();
        for (int i : {0, 1, 2})
            mBase->AddPolygon(i);
        mBase->EndPolygon();
        mBlend = DezBlendShape::Create(mScene, "blend");
        mBase->AddDeformer(mBlend);
    }
    // Sizes the point list to the vector before filling it, so the same geometry can be given
    // another number of points later, as the four-point case below does.
    static void SetPoints(DezGeometryBase* geometry, std::vector<DezVector4> points)
    {
        geometry->InitControlPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            geometry->SetControlPointAt(points[i], static_cast<int>(i));
    }
    // Each call gives the target a channel of its own, so channel indexes follow the order of the
    // calls: the first target is reached through GetBlendShapeChannel(0).
    DezShape* Target(const char* name, std::vector<DezVector4> points)
    {
        DezShape* shape = DezShape::Create(mScene, name);
        shape->SetLegacyStyle(false);
        SetPoints(shape, points);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, (std::string(name) + "channel").c_str());
        mBlend->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape);
        return shape;
    }
    DezMesh* mBase = nullptr;
    DezBlendShape* mBlend = nullptr;
};
} // namespace

TEST_F(Dez7ShapeTest, MovedPointsInEachMode)
{
    // Against the base triangle, point 1 moves by 0.5 in z and point 2 by only 0.0000005, which is
    // expected to count as not moved.
    DezShape* shape = Target("s", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.0000005}});
    // A relative target stores the difference (0,0,0.5) of point 1, an absolute one the point
    // itself (1,0,0.5). With no moved point the record still carries one zero vertex, under index
    // 0 in relative mode and -1 in absolute mode. Four points against the base's three also give
    // that zero placeholder. The trailing strings are the expected record version, indexes and
    // vertices.
    struct Case
    {
        const char* version;
        std::vector<DezVector4> points;
        bool absolute;
        bool pivot;
        std::string version_, indexes, vertices;
    } cases[] = {
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.0000005}}, false, false, "101", "1", "0,0,0.5"},
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.0000005}}, true, false, "101", "1", "1,0,0.5"},
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.0000005}}, false, true, "101", "1", "0,0,0.5"},
        {"DEZ201800", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0.0000005}}, false, false, "100", "1", "0,0,0.5"},
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false, false, "101", "0", "0,0,0"},
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true, false, "101", "-1", "0,0,0"},
        {"DEZ202000", {{0, 0, 0}, {1, 0, 0.5}, {0, 1, 0}, {5, 5, 5}}, false, false, "101", "0", "0,0,0"},
    };
    for (const Case& c : cases)
    {
        SetPoints(shape, c.points);
        shape->SetAbsoluteMode(c.absolute);
        // Set again for every case, so the shifted pivot of the third case does not carry over
        // into the fourth. That case expects the same 0,0,0.5 as without a pivot.
        DezAMatrix pivot;
        if (c.pivot)
            pivot.SetT(DezVector4(10, 0, 0));
        mBase->SetPivot(pivot);
        const std::string record =
            GeometryOf(Section(WriteFile(mScene, DezWriterDez7::eAscii, c.version), "Objects"), shape);
        EXPECT_NE(record.find("\"Geometry::s\", \"Shape\" {"), std::string::npos) << record;
        EXPECT_NE(record.find("\t\tVersion: " + c.version_ + "\n"), std::string::npos) << record;
        EXPECT_EQ(ArrayOf(record, "Indexes"), c.indexes) << c.version << record;
        EXPECT_EQ(ArrayOf(record, "Vertices"), c.vertices) << c.version << record;
    }
}

TEST_F(Dez7ShapeTest, ExtendedLayerElementsAsDifferences)
{
    // The fourth point belongs to no polygon. Base and target positions are equal, so whatever the
    // record lists below comes from the layer elements alone.
    SetPoints(mBase, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    DezShape* shape = Target("s", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    auto normals = [](DezGeometryBase* g, std::vector<DezVector4> values)
    {
        DezLayerElementNormal* n = g->CreateElementNormal();
        n->SetMappingMode(DezLayerElement::eByControlPoint);
        for (const DezVector4& v : values)
            n->GetDirectArray().Add(v);
    };
    normals(mBase, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    // Point 0 differs by 1e-9 and counts as unchanged. Point 2 gives (0,1,0) - (0,0,1) = (0,1,-1),
    // the only direct entry, so its index is 0 and the others are -1.
    normals(shape, {{0, 0, 1 + 1e-9}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}});
    auto colors = [](DezGeometryBase* g, std::vector<DezColor> values)
    {
        DezLayerElementVertexColor* c = g->CreateElementVertexColor();
        c->SetMappingMode(DezLayerElement::eByControlPoint);
        for (const DezColor& v : values)
            c->GetDirectArray().Add(v);
    };
    colors(mBase, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}});
    // Point 0 goes from white to all zeros, yet the relative write expects no entry for it. Point
    // 2 gives 0.5 - 1 = -0.5 in red and 0 in the rest, alpha included.
    colors(shape, {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5, 0, 0, 1}, {1, 1, 1, 1}});
    auto uvs = [](DezGeometryBase* g, std::vector<DezVector2> values)
    {
        DezLayerElementUV* uv = g->CreateElementUV("uv");
        uv->SetMappingMode(DezLayerElement::eByControlPoint);
        for (const DezVector2& v : values)
            uv->GetDirectArray().Add(v);
    };
    uvs(mBase, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    // The same 1e-9 that is ignored for a normal is kept for a UV: point 1 is expected as the
    // difference 0,1e-09 with index 0.
    uvs(shape, {{0, 0}, {1, 1e-9}, {0, 1}, {1, 1}});

    std::string record = GeometryOf(Section(WriteFile(mScene), "Objects"), shape);
    EXPECT_NE(record.find("ReferenceInformationType: \"IndexToDirect\"\n\t\t\tNormals: *3 {\n\t\t\t\ta: 0,1,-1\n"),
              std::string::npos)
        << record;
    EXPECT_EQ(ArrayOf(record, "NormalsIndex"), "-1,-1,0,-1");
    EXPECT_EQ(ArrayOf(record, "Colors"), "-0.5,0,0,0");
    EXPECT_EQ(ArrayOf(record, "ColorIndex"), "-1,-1,0,-1");
    EXPECT_EQ(ArrayOf(record, "UV"), "0,1e-09");
    EXPECT_EQ(ArrayOf(record, "UVIndex"), "-1,0,-1,-1");
    EXPECT_NE(record.find("\t\tLayer: 0 {"), std::string::npos);
    // The shape itself is not changed by the write.
    EXPECT_EQ(shape->GetElementNormal()->GetReferenceMode(), DezLayerElement::eDirect);
    EXPECT_EQ(shape->GetElementNormal()->GetDirectArray().GetCount(), 4);

    // In absolute mode the target's own values are written. The all-zero colour of point 0 now
    // gets entry 0 and (0.5,0,0,1) of point 2 gets entry 1, while the two equal points stay at -1.
    shape->SetAbsoluteMode(true);
    record = GeometryOf(Section(WriteFile(mScene), "Objects"), shape);
    EXPECT_EQ(ArrayOf(record, "Colors"), "0,0,0,0,0.5,0,0,1");
    EXPECT_EQ(ArrayOf(record, "ColorIndex"), "0,-1,1,-1");
}

TEST_F(Dez7ShapeTest, LegacyNormalsOfMovedPoints)
{
    // By polygon vertex: the normal of a moved point is its first corner's; a base
    // whose normals are fewer than its corners gives zeros past their end.
    DezShape* shape = Target("s", {{0, 0, 1}, {1, 0, 0}, {0, 1, 2}});
    // Reuses an existing normal element and clears it, because all cases work on the same base and
    // shape.
    auto normals = [](DezGeometryBase* g, DezLayerElement::EMappingMode mapping, std::vector<DezVector4> values)
    {
        DezLayerElementNormal* n = g->GetElementNormal() ? g->GetElementNormal() : g->CreateElementNormal();
        n->SetMappingMode(mapping);
        n->GetDirectArray().Clear();
        for (const DezVector4& v : values)
            n->GetDirectArray().Add(v);
    };
    // Points 0 and 2 have moved, so each case expects two normals and none for point 1. In the
    // first, corner i is point i, giving (0,1,1) - (0,0,1) = (0,1,0) and (1,0,1) - (0,0,1) =
    // (1,0,0). In the second, point 2 lies past the two normals and gets zeros. In the third the
    // shape has no normals at all, and both entries are zeros.
    struct Case
    {
        DezLayerElement::EMappingMode mapping;
        std::vector<DezVector4> base, target;
        bool shapeNormals;
        std::string expected;
    } cases[] = {
        {DezLayerElement::eByPolygonVertex, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 1, 1}, {0, 0, 1}, {1, 0, 1}},
         true, "0,1,0,1,0,0"},
        {DezLayerElement::eByControlPoint, {{0, 0, 1}, {0, 0, 1}}, {{0, 2, 1}, {0, 0, 1}}, true, "0,2,0,0,0,0"},
        {DezLayerElement::eByControlPoint, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}, false, "0,0,0,0,0,0"},
    };
    for (const Case& c : cases)
    {
        normals(mBase, c.mapping, c.base);
        if (c.shapeNormals)
            normals(shape, c.mapping, c.target);
        else if (shape->GetElementNormal())
            shape->RemoveElementNormal(shape->GetElementNormal());
        const std::string record =
            GeometryOf(Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201800"), "Objects"), shape);
        EXPECT_EQ(ArrayOf(record, "Indexes"), "0,2");
        EXPECT_EQ(ArrayOf(record, "Normals"), c.expected) << record;
    }
}

TEST_F(Dez7ShapeTest, OldestTargetWritesShapesInsideTheirBase)
{
    DezShape* a = Target("A", {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}});
    Target("B", {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}});
    mBlend->GetBlendShapeChannel(0)->DeformPercent.Set(25.0);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    stack->AddMember(DezAnimLayer::Create(mScene, "layer"));

    const std::string objects = Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201100"), "Objects");
    const std::string base = GeometryOf(objects, mBase);
    const size_t first = base.find("\t\tShape: \"A\" {\n\t\t\tIndexes: *1 {\n\t\t\t\ta: 1\n");
    EXPECT_NE(first, std::string::npos) << base;
    EXPECT_GT(base.find("\t\tShape: \"B\" {\n\t\t\tIndexes: *1 {\n\t\t\t\ta: 0\n"), first) << base;
    // The weight appears as a property of the base geometry, named after the target "A" and not
    // after its channel "Achannel".
    EXPECT_EQ(PLine(base, "A"), "P: \"A\", \"Number\", \"\", \"A\",25") << base;
    EXPECT_NE(PLine(base, "B"), "");
    // Neither the shape nor the deformer gets a record of its own in this version.
    EXPECT_EQ(GeometryOf(objects, a), "");
    EXPECT_EQ(objects.find("\"Deformer::blend\""), std::string::npos);
    // Leaving them out must not cost the objects their savable flag; the newer write below gives
    // the shape its own record again.
    EXPECT_TRUE(a->GetObjectFlags(DezObject::eSavable));
    EXPECT_TRUE(mBlend->GetObjectFlags(DezObject::eSavable));

    const std::string newer = Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201400"), "Objects");
    EXPECT_EQ(GeometryOf(newer, mBase).find("Shape:"), std::string::npos);
    EXPECT_NE(GeometryOf(newer, a), "");
}

TEST_F(Dez7ShapeTest, IndicesOutsideTheirArraysCountAsUnchanged)
{
    DezShape* shape = Target("s", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    for (DezGeometryBase* g : {static_cast<DezGeometryBase*>(mBase), static_cast<DezGeometryBase*>(shape)})
    {
        DezLayerElementNormal* n = g->CreateElementNormal();
        n->SetMappingMode(DezLayerElement::eByControlPoint);
        n->SetReferenceMode(DezLayerElement::eIndexToDirect);
        n->GetDirectArray().Add(DezVector4(0, 0, 1, 0));
        // The base holds (0,0,1) twice, while the shape's second entry is (1,0,0), so point 1
        // differs: (1,0,0) - (0,0,1) = (1,0,-1).
        n->GetDirectArray().Add(g == mBase ? DezVector4(0, 0, 1, 0) : DezVector4(1, 0, 0, 0));
        // For point 2 the base's index 7 lies outside its two direct entries. There is no base
        // normal to subtract, and the point is expected as -1 although the shape's own index is
        // valid.
        for (int index : {0, 1, g == mBase ? 7 : 1})
            n->GetIndexArray().Add(index);
    }
    const std::string record = GeometryOf(Section(WriteFile(mScene), "Objects"), shape);
    EXPECT_EQ(ArrayOf(record, "Normals"), "1,0,-1");
    EXPECT_EQ(ArrayOf(record, "NormalsIndex"), "-1,0,-1") << record;
}
