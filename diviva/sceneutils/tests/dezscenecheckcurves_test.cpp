// The scene check's visits of lines, patches and NURBS objects, and the static
// order and knot-count tests of NURBS objects.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/sceneutils/tests/scenecheckfixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

using Texts = std::vector<std::string>;

// The builders share mScene and each hang one geometry under the root, so a test that builds
// several holds them all in one scene until it calls TearDown and SetUp. They pass orders, types,
// indices and counts through as given, which lets the tables below hand in values out of range.
class CurveCheck : public SceneCheckFixture
{
protected:
    // A node carrying the geometry, so that the scene walk reaches it.
    template <class G> G* Attach(G* geometry)
    {
        DezNode* node = DezNode::Create(mScene, "node");
        node->SetNodeAttribute(geometry);
        mScene->GetRootNode()->AddChild(node);
        return geometry;
    }
    // A line "Wire" of four points with the indices and end points as a file gives them.
    DezLine* Line(std::vector<int> indices, std::vector<int> ends)
    {
        // Four control points make 0 to 3 the valid point indices. The end points count positions
        // in the index list instead, so their bound is the number of indices added here, not the
        // four points.
        DezLine* line = Attach(DezLine::Create(mScene, "Wire"));
        line->InitControlPoints(4);
        for (int index : indices)
            line->mPointIndexArray.Add(index);
        for (int end : ends)
            line->mEndPointArray.Add(end);
        return line;
    }
    // An open-by-open NURBS "Sheet" of the orders and counts.
    DezNurbs* Nurbs(unsigned uOrder, int uCount, unsigned vOrder, int vCount, DezNurbs::EType uType = DezNurbs::eOpen)
    {
        // InitControlPoints gives the object its knot vectors; a NURBS that only had its orders
        // set fails the check, as the "empty" object further down shows.
        DezNurbs* nurbs = Attach(DezNurbs::Create(mScene, "Sheet"));
        nurbs->SetOrder(uOrder, vOrder);
        nurbs->InitControlPoints(uCount, uType, vCount, DezNurbs::eOpen);
        return nurbs;
    }
    // A 4 x 4 order-3 open surface whose knots are valid.
    DezNurbsSurface* Surface()
    {
        // Each direction has 4 points and order 3, hence 4 + 3 = 7 knots. No value stands more
        // than three times, the order, and the values never descend. The fills write through raw
        // pointers, so they must follow InitControlPoints.
        DezNurbsSurface* surface = Attach(DezNurbsSurface::Create(mScene, "Skin"));
        surface->SetOrder(3, 3);
        surface->InitControlPoints(4, DezNurbsSurface::eOpen, 4, DezNurbsSurface::eOpen);
        Fill(surface->GetUKnotVector(), {0, 0, 0, 0.5, 1, 1, 1});
        Fill(surface->GetVKnotVector(), {0, 0, 0, 0.5, 1, 1, 1});
        return surface;
    }
    // No bound is checked: the vector behind the pointer must already hold at least as many
    // doubles as the list has values.
    static void Fill(double* knots, std::initializer_list<double> values)
    {
        for (double value : values)
            *knots++ = value;
    }
    // A cubic curve "Wire" of five points of the form.
    DezNurbsCurve* Curve(int order, DezNurbsCurve::EType form = DezNurbsCurve::eOpen)
    {
        // The degree is the order minus one, so only order 4 gives a cubic; the point count stays
        // five whatever the order is.
        DezNurbsCurve* curve = Attach(DezNurbsCurve::Create(mScene, "Wire"));
        curve->SetOrder(order);
        curve->InitControlPoints(5, form);
        return curve;
    }
};

} // namespace

// Runs each row through the scene walk and then through the check of a single geometry, and
// expects the same verdict from both. In row {0, 4, 1} with end {2}, 4 is past the last point 3,
// while 2 is a good position among three indices. In row {0, 1} with end {2}, only positions 0 and
// 1 exist.
TEST_F(CurveCheck, LineIndicesMustNamePointsAndPositions)
{
    struct Case
    {
        std::vector<int> indices, ends;
        Texts details;
    };
    // An array yields one finding however many of its entries are bad: {0, -1, -7} gives this text
    // once, and so do the ends {-1, 5} with the next.
    const char* points = "Line(Wire) [PointIndex]: Bad value in index array";
    const char* ends = "Line(Wire) [EndPointIndex]: Bad value in index array";
    const Case cases[] = {
        {{0, 1, 2, 3}, {1, 3}, {}},
        {{}, {}, {}},
        {{0, 4, 1}, {2}, {points}},
        {{0, -1, -7}, {}, {points}},
        {{0, 1}, {2}, {ends}},
        {{0, 1}, {-1, 5}, {ends}},
        {{3, 4}, {0, 2}, {points, ends}},
    };
    for (const Case& c : cases)
    {
        // The framework has already run SetUp for the first row, so each row tears down first.
        // Without this the "Wire" of the row before would still be in the scene and add its
        // findings.
        TearDown();
        SetUp();
        DezLine* line = Line(c.indices, c.ends);
        EXPECT_EQ(Validate(0xf0000, true), c.details.empty());
        EXPECT_EQ(Details(), c.details);
        // Line data is reported, never changed.
        EXPECT_EQ(line->GetIndexArraySize(), int(c.indices.size()));
        EXPECT_EQ(line->GetEndPointCount(), int(c.ends.size()));
        // With a null status and no list for the details, only the verdict is left to compare.
        DezSceneCheckUtility check(mScene, nullptr);
        EXPECT_EQ(check.Validate(line, DezSceneCheckUtility::eCheckGeometryData), c.details.empty());
    }
}

// A 2 by 4 patch has 8 control points, so a normal element mapped by control point needs 8 direct
// values. The patch passes without a layer and fails once the element holds 5.
TEST_F(CurveCheck, PatchFindingsEndWithTheSummary)
{
    DezPatch* patch = Attach(DezPatch::Create(mScene, "Sheet"));
    patch->InitControlPoints(2, DezPatch::eBezier, 4, DezPatch::eBezier);
    EXPECT_TRUE(Validate(0xffff8, false));
    EXPECT_TRUE(Details().empty());

    // The layer must exist before GetLayer(0) is used to attach the normals.
    patch->CreateLayer();
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(patch, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    normals->GetDirectArray().Resize(5);
    patch->GetLayer(0)->SetNormals(normals);
    EXPECT_FALSE(Validate(0xffff8, false));
    // The element's own finding comes first and the summary for the whole patch closes the list.
    // The two spaces after the label belong to the summary text.
    EXPECT_EQ(Details(), (Texts{"Patch(Sheet) [LayerElementNormal(0)]: Reference mode is eDirect but normals number "
                                  "of elements in the DirectArray (5) is less than expected (8).",
                                  "Patch(Sheet)  contains unexpected data values"}));
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eMalformedScene);
}

// The same bad line, index 9 with four points, passes or fails by the mode alone: mode 0 and the
// cycle mode do not look at its data. A null geometry fails but writes no detail, since the list
// at the end holds the line's finding only.
TEST_F(CurveCheck, ValidateOneGeometryByMode)
{
    DezLine* line = Line({9}, {});
    DezSceneCheckUtility check(mScene, &mStatus, &mDetails);
    EXPECT_TRUE(check.Validate(line, 0));
    EXPECT_TRUE(check.Validate(line, DezSceneCheckUtility::eCheckCycles));
    EXPECT_FALSE(check.Validate(static_cast<DezGeometry*>(nullptr), DezSceneCheckUtility::eCheckGeometryData));
    EXPECT_FALSE(check.Validate(line, DezSceneCheckUtility::eCheckGeometryData));
    // The label of a single geometry is its own name.
    EXPECT_EQ(Details(), Texts{"Line(Wire) [PointIndex]: Bad value in index array"});
}

// Checks the verdict on one object without walking the scene. Orders 0 and 25 are refused, and a
// bad order in one direction is enough to refuse the whole object.
TEST_F(CurveCheck, NurbsOrdersAndKnotCountsAreBoundedPerDirection)
{
    struct Case
    {
        const char* what;
        unsigned uOrder;
        int uCount;
        unsigned vOrder;
        int vCount;
        bool valid;
    };
    const Case cases[] = {
        // 8 V knots against a V bound of 4 + 4: valid (a bound from the U order would refuse it).
        {"U order 1, V order 4", 1, 1, 4, 4, true},
        {"U order 4, V order 4", 4, 1, 4, 4, true},
        {"U order 0", 0, 1, 4, 4, false},
        {"V order 25", 4, 1, 25, 4, false},
    };
    for (const Case& c : cases)
    {
        // The objects of earlier rows may stay in the scene, because the static check is handed
        // one object and judges that alone.
        DezNurbs* nurbs = Nurbs(c.uOrder, c.uCount, c.vOrder, c.vCount);
        EXPECT_EQ(DezSceneCheckUtility::ValidateObjectData(nurbs), c.valid) << c.what;
    }
    // Knot vectors must exist.
    DezNurbs* empty = DezNurbs::Create(mScene, "empty");
    // The orders are valid on purpose, so the missing knot vectors are what is left to refuse.
    empty->SetOrder(4, 4);
    EXPECT_FALSE(DezSceneCheckUtility::ValidateObjectData(empty));
    // The cast picks the NURBS check; a bare nullptr would not say which object type is meant.
    EXPECT_FALSE(DezSceneCheckUtility::ValidateObjectData(static_cast<const DezNurbs*>(nullptr)));
}

// A bad type or surface mode is named in a text of its own before the summary, whereas a bad order
// gives the summary alone. Surface mode 4 is accepted and 7 is not.
TEST_F(CurveCheck, NurbsFindingsEndWithTheSummary)
{
    struct Case
    {
        const char* what;
        unsigned uOrder;
        DezNurbs::EType uType;
        int surfaceMode;
        Texts details;
    };
    const char* summary = "Nurbs(Sheet)  contains unexpected data values";
    const Case cases[] = {
        {"valid", 4, DezNurbs::eOpen, 4, {}},
        {"U order 0", 0, DezNurbs::eOpen, 4, {summary}},
        {"U type 3", 4, static_cast<DezNurbs::EType>(3), 4, {"Nurbs(Sheet) Invalid NURBS U type (3)", summary}},
        {"surface mode 7", 4, DezNurbs::ePeriodic, 7, {"Nurbs(Sheet) Invalid surface mode(7)", summary}},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        DezNurbs* nurbs = Nurbs(c.uOrder, 4, 4, 4, c.uType);
        nurbs->SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(c.surfaceMode));
        EXPECT_EQ(Validate(0xf0000, true), c.details.empty()) << c.what;
        EXPECT_EQ(Details(), c.details) << c.what;
    }
}

// A surface must pass more than the order test, so a sound one is shown to pass first and is then
// spoiled in one respect at a time.
TEST_F(CurveCheck, NurbsSurfacesAlsoNeedValidKnotsAndEnoughPoints)
{
    DezNurbsSurface* surface = Surface();
    EXPECT_TRUE(DezSceneCheckUtility::ValidateObjectData(surface));
    DezSceneCheckUtility check(mScene, &mStatus, &mDetails);
    EXPECT_TRUE(check.Validate(surface, DezSceneCheckUtility::eCheckGeometryData));

    // There are still 7 knots in ascending order, but 0 now stands four times, once more than the
    // order 3. The V knots stay valid, so one bad direction is enough.
    Fill(surface->GetUKnotVector(), {0, 0, 0, 0, 1, 1, 1});
    EXPECT_FALSE(DezSceneCheckUtility::ValidateObjectData(surface));
    EXPECT_FALSE(check.Validate(surface, DezSceneCheckUtility::eCheckGeometryData));
    EXPECT_EQ(Details(), Texts{"NurbsSurface(Skin)  contains unexpected data values"});

    // Fewer points than the grid holds.
    DezNurbsSurface* short_ = Surface();
    // The grid needs 4 x 4 = 16 points, so 15 is one short. The surface is a new one with valid
    // knots, which leaves the point count as the only defect.
    short_->mControlPoints.Resize(15);
    EXPECT_FALSE(DezSceneCheckUtility::ValidateObjectData(short_));
    // The count by polygon vertex is 1 for a surface and does not follow the size of its grid.
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(short_, DezLayerElement::eByPolygonVertex), 1);
}

// Orders 1 and 24 are the last accepted at either end, 0 and 25 the first refused. Order 24 passes
// with only five points, so the order is not held against the point count.
TEST_F(CurveCheck, NurbsCurveOrderFormAndKnots)
{
    struct Case
    {
        const char* what;
        int order;
        DezNurbsCurve::EType form;
        bool valid;
    };
    const Case cases[] = {
        {"cubic open", 4, DezNurbsCurve::eOpen, true},
        {"cubic closed", 4, DezNurbsCurve::eClosed, true},
        {"cubic periodic", 4, DezNurbsCurve::ePeriodic, true},
        {"order 1", 1, DezNurbsCurve::eOpen, true},
        {"order 24", 24, DezNurbsCurve::eOpen, true},
        {"order 0", 0, DezNurbsCurve::eOpen, false},
        {"order 25", 25, DezNurbsCurve::eOpen, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezSceneCheckUtility::ValidateObjectData(Curve(c.order, c.form)), c.valid) << c.what;
    EXPECT_FALSE(DezSceneCheckUtility::ValidateObjectData(static_cast<const DezNurbsCurve*>(nullptr)));

    // An unknown form: the type finding has no direction word, then the summary.
    TearDown();
    // The loop left its curves attached to the scene, among them those of order 0 and 25, and the
    // scene walk would report them too.
    SetUp();
    Curve(4, static_cast<DezNurbsCurve::EType>(5));
    EXPECT_FALSE(Validate(0xf0000, false));
    EXPECT_EQ(Details(), (Texts{"NurbsCurve(Wire) Invalid NURBS  type (5)",
                                "NurbsCurve(Wire)  contains unexpected data values"}));
}
