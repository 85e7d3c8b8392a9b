// The scene check's visits of lines, patches and NURBS objects, and the static
// order and knot-count tests of NURBS objects.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/sceneutils/tests/scenecheckfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

using Texts = std::vector<std::string>;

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
        DezLine* line = Attach(DezLine::Create(mScene, "Wire"));
        line->InitControlPoints(4);
        for (int index : indices)
            line->mPointIndexArray.Add(index);
        for (int end : ends)
            line->mEndPointArray.Add(end);
        return line;
    }
};

} // namespace

TEST_F(CurveCheck, LineIndicesMustNamePointsAndPositions)
{
    struct Case
    {
        std::vector<int> indices, ends;
        Texts details;
    };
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
        TearDown();
        SetUp();
        DezLine* line = Line(c.indices, c.ends);
        EXPECT_EQ(Validate(0xf0000, true), c.details.empty());
        EXPECT_EQ(Details(), c.details);
        // Line data is reported, never changed.
        EXPECT_EQ(line->GetIndexArraySize(), int(c.indices.size()));
        EXPECT_EQ(line->GetEndPointCount(), int(c.ends.size()));
        DezSceneCheckUtility check(mScene, nullptr);
        EXPECT_EQ(check.Validate(line, DezSceneCheckUtility::eCheckGeometryData), c.details.empty());
    }
}

TEST_F(CurveCheck, PatchFindingsEndWithTheSummary)
{
    DezPatch* patch = Attach(DezPatch::Create(mScene, "Sheet"));
    patch->InitControlPoints(2, DezPatch::eBezier, 4, DezPatch::eBezier);
    EXPECT_TRUE(Validate(0xffff8, false));
    EXPECT_TRUE(Details().empty());

    patch->CreateLayer();
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(patch, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    normals->GetDirectArray().Resize(5);
    patch->GetLayer(0)->SetNormals(normals);
    EXPECT_FALSE(Validate(0xffff8, false));
    EXPECT_EQ(Details(), (Texts{"Patch(Sheet) [LayerElementNormal(0)]: Reference mode is eDirect but normals number "
                                  "of elements in the DirectArray (5) is less than expected (8).",
                                  "Patch(Sheet)  contains unexpected data values"}));
    EXPECT_EQ(mStatus.GetCode(), DezStatus::eMalformedScene);
}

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
