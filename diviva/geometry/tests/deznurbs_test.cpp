// NURBS surfaces of both kinds: derived counts, sizing on any input, knot checks,
// weights, copies and curves on the surface.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Each test gets a manager of its own. The tests create their objects through it and do not free
// them one by one, so no pointer may be used after TearDown.
struct NurbsTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// The two surface classes share every counting and sizing rule.
template <class Surface> struct SurfaceTest : NurbsTest
{
};
using SurfaceClasses = ::testing::Types<DezNurbs, DezNurbsSurface>;
// Every TYPED_TEST below runs once per class with TypeParam standing for it. The fixture is a
// dependent base there, which is why its members are reached through this->.
TYPED_TEST_SUITE(SurfaceTest, SurfaceClasses);

// The knot test of one direction, literally: every window start, every follower.
bool KnotsValidByWindows(const std::vector<double>& t, long long K, long long p)
{
    // With no more knots than p there is no window to look at, and the direction passes. This
    // comes before the test of p, so K = 1 with p = 1 is valid while K = 3 with p = 0 is not.
    if (K - p <= 0)
        return true;
    if (p < 1)
        return false;
    for (long long i = 0; i < K - p; ++i)
    {
        // The count starts at 1 for the knot that opens the window. Followers are compared with
        // that knot and not with their neighbour.
        long long m = 1;
        for (long long j = 1; j <= p; ++j)
        {
            // A difference that is not a number fails both comparisons below, so such a knot
            // counts neither as decreasing nor as equal. The index stays in range because i + j is
            // at most K - 1.
            const double d = t[i + j] - t[i];
            if (d < 0)
                return false;
            if (d < 1e-6)
                ++m;
        }
        // m exceeds p only when all p + 1 knots of the window are equal. With p = 3, {0, 0, 0,
        // 0.5} gives m = 3 and passes, while {0, 0, 0, 0} gives 4 and fails.
        if (m > p)
            return false;
    }
    return true;
}

// Nothing is bounds checked here: the target must already be sized for all the knots, so
// InitControlPoints has to run first.
void FillKnots(double* target, const std::vector<double>& knots)
{
    for (size_t i = 0; i < knots.size(); ++i)
        target[i] = knots[i];
}

} // namespace

// An unsized surface reports 0 knots but -1 spans, so callers have to treat a negative span count
// as "none" before looping or allocating with it.
TYPED_TEST(SurfaceTest, NewSurfaceHasNoKnotsAndNoSpans)
{
    TypeParam* surface = TypeParam::Create(this->mManager, "s");
    EXPECT_EQ(surface->GetUKnotCount(), 0);
    EXPECT_EQ(surface->GetVKnotCount(), 0);
    EXPECT_EQ(surface->GetUSpanCount(), -1);
    EXPECT_EQ(surface->GetVSpanCount(), -1);
    EXPECT_EQ(surface->GetUKnotVector(), nullptr);
    EXPECT_EQ(surface->GetVKnotVector(), nullptr);
    EXPECT_EQ(surface->GetSurfaceMode(), 4);
    EXPECT_EQ(surface->GetUType(), TypeParam::eOpen);
    EXPECT_EQ(surface->GetVType(), TypeParam::eOpen);
    EXPECT_FALSE(surface->GetApplyFlipUV());
    EXPECT_FALSE(surface->GetApplyFlipLinks());
}

TYPED_TEST(SurfaceTest, InitControlPointsSizesGridAndKnots)
{
    TypeParam* surface = TypeParam::Create(this->mManager, "s");
    surface->SetOrder(4, 3);
    // An open direction has count + order knots, here 4 + 4 = 8. A periodic one has order - 1
    // more, here 5 + 3 + 2 = 10. The spans are knots - 2 * order + 1, so 8 - 8 + 1 = 1 and 10 - 6
    // + 1 = 5.
    surface->InitControlPoints(4, TypeParam::eOpen, 5, TypeParam::ePeriodic);
    ASSERT_EQ(surface->GetControlPointsCount(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(surface->GetControlPoints()[i], DezVector4(0, 0, 0, 0));
    EXPECT_EQ(surface->GetUKnotCount(), 8);
    EXPECT_EQ(surface->GetVKnotCount(), 10);
    ASSERT_NE(surface->GetUKnotVector(), nullptr);
    ASSERT_NE(surface->GetVKnotVector(), nullptr);
    EXPECT_EQ(surface->GetUSpanCount(), 1);
    EXPECT_EQ(surface->GetVSpanCount(), 5);
    EXPECT_EQ(surface->GetUCount(), 4);
    EXPECT_EQ(surface->GetVCount(), 5);
    // The geometry's own sizing keeps the grid description.
    surface->InitControlPoints(3);
    EXPECT_EQ(surface->GetControlPointsCount(), 3);
    EXPECT_EQ(surface->GetUCount(), 4);
    EXPECT_EQ(surface->GetUKnotCount(), 8);
}

TEST_F(NurbsTest, OlderKindHasMultiplicitiesOfOne)
{
    DezNurbs* nurbs = DezNurbs::Create(mManager, "n");
    EXPECT_EQ(nurbs->GetUMultiplicityVector(), nullptr);
    nurbs->SetOrder(4, 3);
    nurbs->InitControlPoints(4, DezNurbs::eOpen, 5, DezNurbs::ePeriodic);
    // Multiplicities are stored per control point of a direction, 4 and 5 here, and not per knot,
    // of which there are 8 and 10.
    ASSERT_NE(nurbs->GetUMultiplicityVector(), nullptr);
    ASSERT_NE(nurbs->GetVMultiplicityVector(), nullptr);
    EXPECT_EQ(std::vector<int>(nurbs->GetUMultiplicityVector(), nurbs->GetUMultiplicityVector() + 4),
              std::vector<int>(4, 1));
    EXPECT_EQ(std::vector<int>(nurbs->GetVMultiplicityVector(), nurbs->GetVMultiplicityVector() + 5),
              std::vector<int>(5, 1));
}

// Four points of order 4 in each form; any other form value counts as open. The
// curve follows the same rules with its own form numbers (0 open, 1 closed, 2 periodic).
TYPED_TEST(SurfaceTest, CountsFollowTheForm)
{
    struct Case
    {
        int surfaceForm;
        int curveForm;
        int knots;
        int spans;
    };
    // The rows are open, closed, periodic and a value outside the enumeration. For 4 points of
    // order 4 the knot counts are 4 + 4 = 8, one more for closed, and three more for periodic.
    // Surface and curve number their forms differently, so a form must not be cast from one to the
    // other.
    const Case cases[] = {{2, 0, 8, 1}, {1, 1, 9, 2}, {0, 2, 11, 4}, {7, 7, 8, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.surfaceForm);
        TypeParam* surface = TypeParam::Create(this->mManager, "s");
        surface->SetOrder(4, 4);
        // Both directions get the same count, order and form, so one expected number serves U and
        // V alike.
        surface->InitControlPoints(4, static_cast<typename TypeParam::EType>(c.surfaceForm), 4,
                                   static_cast<typename TypeParam::EType>(c.surfaceForm));
        EXPECT_EQ(surface->GetUKnotCount(), c.knots);
        EXPECT_EQ(surface->GetVKnotCount(), c.knots);
        EXPECT_EQ(surface->GetUSpanCount(), c.spans);
        EXPECT_EQ(surface->GetVSpanCount(), c.spans);

        DezNurbsCurve* curve = DezNurbsCurve::Create(this->mManager, "c");
        curve->SetOrder(4);
        curve->InitControlPoints(4, static_cast<DezNurbsCurve::EType>(c.curveForm));
        EXPECT_EQ(curve->GetKnotCount(), c.knots);
        EXPECT_EQ(curve->GetSpanCount(), c.spans);
        EXPECT_NE(curve->GetKnotVector(), nullptr);
    }
}

// Counts and orders from files: whatever they are, nothing overflows, nothing
// throws, and a refused size allocates nothing.
TYPED_TEST(SurfaceTest, UnusableSizesAllocateNothing)
{
    struct Case
    {
        const char* what;
        unsigned int order;
        int uCount;
        int vCount;
        int form;
    };
    // For the second row the periodic rule gives 0 + 0 - 1 = -1 knots. The third asks for 2^13 *
    // 2^12 = 2^25 points, which still fits an int but is refused for its size. In the last one the
    // 4 by 4 grid would be fine and only the knots are impossible.
    const Case cases[] = {
        {"negative count", 4, -3, 4, 2},
        {"negative knot count", 0, 0, 0, 0},
        {"grid above the bound", 2, 1 << 13, 1 << 12, 2},
        {"product beyond int", 2, INT_MAX, INT_MAX, 2},
        {"knot count beyond int", UINT_MAX, 4, 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TypeParam* surface = TypeParam::Create(this->mManager, "s");
        surface->SetOrder(c.order, c.order);
        const auto form = static_cast<typename TypeParam::EType>(c.form);
        ASSERT_NO_THROW(surface->InitControlPoints(c.uCount, form, c.vCount, form));
        // A refusal covers the whole surface: if either the points or the knots cannot be made,
        // the points, both grid counts and both knot vectors all stay empty.
        EXPECT_EQ(surface->GetControlPointsCount(), 0);
        EXPECT_EQ(surface->GetUCount(), 0);
        EXPECT_EQ(surface->GetVCount(), 0);
        EXPECT_EQ(surface->GetUKnotVector(), nullptr);
        EXPECT_EQ(surface->GetVKnotVector(), nullptr);
        // Only DezNurbs has multiplicities. A plain if would not compile for the other class,
        // since both branches would be instantiated.
        if constexpr (std::is_same_v<TypeParam, DezNurbs>)
        {
            EXPECT_EQ(surface->GetUMultiplicityVector(), nullptr);
        }
    }
    TypeParam* surface = TypeParam::Create(this->mManager, "s");
    // The derived count is guarded as well, without any sizing call: a sum that does not fit an
    // int is reported as -1 instead of wrapping round.
    surface->SetOrder(UINT_MAX, 2);
    EXPECT_EQ(surface->GetUKnotCount(), -1);
}

// Raising the order after sizing changes the derived count at once; the stored
// vector keeps its length and nothing reads past it.
TYPED_TEST(SurfaceTest, OrderRaisedAfterSizingNeverReadsPastTheKnots)
{
    TypeParam* surface = TypeParam::Create(this->mManager, "s");
    surface->SetOrder(3, 3);
    surface->InitControlPoints(4, TypeParam::eOpen, 4, TypeParam::eOpen);
    FillKnots(surface->GetUKnotVector(), {0, 0, 0, 0.5, 1, 1, 1});
    FillKnots(surface->GetVKnotVector(), {0, 0, 0, 0.5, 1, 1, 1});
    // The count now derives as 4 + 9 = 13 while 7 knots are stored. The getter returns null for U
    // because a caller looping to GetUKnotCount would run past the end. V keeps its order and its
    // vector.
    surface->SetOrder(9, 3);
    EXPECT_EQ(surface->GetUKnotCount(), 13);
    EXPECT_EQ(surface->GetUKnotVector(), nullptr); // no caller gets the short vector
    EXPECT_NE(surface->GetVKnotVector(), nullptr);
    TypeParam* copy = TypeParam::Create(this->mManager, "copy");
    // The copy gets a vector of the full derived length: the 7 stored knots come first, index 6
    // being the last of them with 1.0, and the rest up to index 12 is filled with zeros.
    copy->Copy(*surface);
    EXPECT_EQ(copy->GetUKnotCount(), 13);
    EXPECT_EQ(copy->GetUKnotVector()[6], 1.0);
    EXPECT_EQ(copy->GetUKnotVector()[12], 0.0);
    // IsValidKnots is called only for DezNurbsSurface, and it too must notice that 7 knots cannot
    // serve a count of 13.
    if constexpr (std::is_same_v<TypeParam, DezNurbsSurface>)
    {
        EXPECT_FALSE(surface->IsValidKnots());
    }
}

// The values set on the source differ from those of the target, which starts out larger with its
// own order and grid, so anything Copy leaves behind shows up.
TEST_F(NurbsTest, CopyReproducesTheOlderKind)
{
    DezNurbs* source = DezNurbs::Create(mManager, "source");
    source->SetOrder(2, 3);
    source->SetStep(5, 6);
    source->SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(2));
    source->SetApplyFlipUV(true);
    source->SetApplyFlipLinks(true);
    source->InitControlPoints(3, DezNurbs::eClosed, 2, DezNurbs::ePeriodic);
    for (int i = 0; i < source->GetUKnotCount(); ++i)
        source->GetUKnotVector()[i] = i * 0.5;
    for (int i = 0; i < source->GetVKnotCount(); ++i)
        source->GetVKnotVector()[i] = i * 0.25;
    // Sizing fills the multiplicities with ones, so only values other than 1 can prove that they
    // were copied and not just made anew.
    source->GetUMultiplicityVector()[1] = 3;
    source->GetVMultiplicityVector()[0] = 2;
    source->SetControlPointAt(DezVector4(1, 2, 3, 0.5), 4);

    DezNurbs* target = DezNurbs::Create(mManager, "target");
    target->SetOrder(7, 7);
    target->InitControlPoints(9, DezNurbs::eOpen, 9, DezNurbs::eOpen);
    target->Copy(*source);
    EXPECT_EQ(target->GetUOrder(), 2u);
    EXPECT_EQ(target->GetVOrder(), 3u);
    EXPECT_EQ(target->GetUStep(), 5);
    EXPECT_EQ(target->GetVStep(), 6);
    EXPECT_EQ(target->GetSurfaceMode(), 2);
    EXPECT_TRUE(target->GetApplyFlipUV());
    EXPECT_TRUE(target->GetApplyFlipLinks());
    EXPECT_EQ(target->GetUType(), DezNurbs::eClosed);
    EXPECT_EQ(target->GetVType(), DezNurbs::ePeriodic);
    // U is closed with 3 points of order 2, giving 3 + 2 + 1 = 6 knots. V is periodic with 2
    // points of order 3, giving 2 + 3 + 2 = 7. The grid has 3 * 2 = 6 points.
    ASSERT_EQ(target->GetUKnotCount(), 6);
    ASSERT_EQ(target->GetVKnotCount(), 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(target->GetUKnotVector()[i], i * 0.5);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(target->GetVKnotVector()[i], i * 0.25);
    EXPECT_EQ(target->GetUMultiplicityVector()[1], 3);
    EXPECT_EQ(target->GetVMultiplicityVector()[0], 2);
    ASSERT_EQ(target->GetControlPointsCount(), 6);
    EXPECT_EQ(target->GetControlPoints()[4], DezVector4(1, 2, 3, 0.5));
    // The weight in the fourth component gets a check of its own, so it is covered whatever the
    // comparison of whole vectors looks at.
    EXPECT_EQ(target->GetControlPoints()[4][3], 0.5);

    // Another class is refused and changes nothing.
    DezNurbsSurface* other = DezNurbsSurface::Create(mManager, "other");
    target->Copy(*other);
    EXPECT_EQ(target->GetUKnotCount(), 6);
    EXPECT_EQ(target->GetUStep(), 5);
}

TEST_F(NurbsTest, IsValidKnotsJudgesEachDirection)
{
    // Only the U knots vary. V always gets a good vector, so the result depends on U alone.
    struct Case
    {
        const char* what;
        std::vector<double> uKnots;
        bool valid;
    };
    // For order 3 up to three equal knots in a row are allowed and a fourth is not. In the last
    // row 5e-7 lies within 1e-6 of the first knot, so it counts as a fourth equal one. The third
    // row fails because 0.4 comes after 0.5.
    const Case cases[] = {
        {"increasing", {0, 0, 0, 0.5, 1, 1, 1}, true},
        {"four equal knots for order 3", {0, 0, 0, 0, 1, 1, 1}, false},
        {"decreasing", {0, 0, 0, 0.5, 0.4, 1, 1}, false},
        {"equal within 1e-6", {0, 0, 0, 5e-7, 1, 1, 1}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezNurbsSurface* surface = DezNurbsSurface::Create(mManager, "s");
        surface->SetOrder(3, 3);
        surface->InitControlPoints(4, DezNurbsSurface::eOpen, 4, DezNurbsSurface::eOpen);
        FillKnots(surface->GetUKnotVector(), c.uKnots);
        FillKnots(surface->GetVKnotVector(), {0, 0, 0, 0.5, 1, 1, 1});
        EXPECT_EQ(surface->IsValidKnots(), c.valid);
    }
    // A surface that was never sized has no knots to judge and is reported as invalid.
    EXPECT_FALSE(DezNurbsSurface::Create(mManager, "new")->IsValidKnots());
}

// The linear test agrees with the literal window walk, also on knots that are not
// numbers or infinite and on orders as long as the vector.
TEST(NurbsKnots, LinearKnotTestAgreesWithTheWindowWalk)
{
    // The fixed seed makes a rerun draw the same knots, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(7);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 0.0, 1e-7};
    for (int round = 0; round < 3000; ++round)
    {
        const int K = 1 + static_cast<int>(random() % 12);
        std::vector<double> t(K);
        double value = 0;
        for (double& knot : t)
        {
            // One knot in ten is a special value and one in ten drops 0.5 below the running value,
            // which itself stays put. The others climb by 0, 0.5 or 1, or by a millionth of that,
            // which puts many differences right around the 1e-6 tolerance.
            const unsigned pick = random() % 10;
            if (pick == 0)
                knot = specials[random() % 5];
            else if (pick == 1)
                knot = value - 0.5;
            else
                knot = value += (random() % 3) * 0.5e-6 * (random() % 2 ? 1 : 1e6);
        }
        // p runs from -1 to K, so the draw includes orders that are too low as well as vectors
        // with no window at all.
        const long long p = static_cast<long long>(random() % (K + 2)) - 1;
        SCOPED_TRACE(round);
        EXPECT_EQ(DezKnotsValid(t.data(), K, p), KnotsValidByWindows(t, K, p));
    }
}

TEST_F(NurbsTest, IsRationalLooksAtWeights)
{
    DezNurbsSurface* surface = DezNurbsSurface::Create(mManager, "s");
    DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
    EXPECT_FALSE(surface->IsRational());
    EXPECT_FALSE(curve->IsRational());
    // The weights bracket the tolerance: 5e-7 away from 1 still counts as not rational, 1e-5 away
    // does.
    const struct
    {
        double weight;
        bool rational;
    } cases[] = {{1.0, false}, {1.0000005, false}, {1.00001, true}, {0.5, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.weight);
        // The base pointer lets one loop fill both kinds. The odd weight sits on the middle of
        // three points, so a check of only the first or last point would miss it.
        for (DezGeometryBase* geometry : {static_cast<DezGeometryBase*>(surface), static_cast<DezGeometryBase*>(curve)})
        {
            geometry->InitControlPoints(3);
            for (int i = 0; i < 3; ++i)
                geometry->SetControlPointAt(DezVector4(i, 0, 0, 1.0), i);
            geometry->SetControlPointAt(DezVector4(1, 1, 1, c.weight), 1);
        }
        EXPECT_EQ(surface->IsRational(), c.rational);
        EXPECT_EQ(curve->IsRational(), c.rational);
    }
}

TEST_F(NurbsTest, CurvesOnSurfaceAreConnectedOnceAndCopiedAsClones)
{
    DezNurbsSurface* source = DezNurbsSurface::Create(mManager, "source");
    EXPECT_EQ(source->GetCurveOnSurfaceCount(), 0);
    DezNode* first = DezNode::Create(mManager, "c0");
    EXPECT_TRUE(source->AddCurveOnSurface(first));
    // Adding a curve that is already connected succeeds without connecting it again, so the count
    // stays at 1 and the result does not tell the two cases apart.
    EXPECT_TRUE(source->AddCurveOnSurface(first));
    EXPECT_EQ(source->GetCurveOnSurfaceCount(), 1);
    source->AddCurveOnSurface(DezNode::Create(mManager, "c1"));
    source->AddCurveOnSurface(DezNode::Create(mManager, "c2"));

    DezNurbsSurface* target = DezNurbsSurface::Create(mManager, "target");
    // The target starts with four curves, one more than the source. A copy that only added or
    // overwrote could not end with exactly three.
    std::vector<DezNode*> old;
    for (int i = 0; i < 4; ++i)
    {
        old.push_back(DezNode::Create(mManager, ("old" + std::to_string(i)).c_str()));
        target->AddCurveOnSurface(old.back());
    }
    source->SetFlipNormals(true);
    target->Copy(*source);
    EXPECT_TRUE(target->GetFlipNormals());
    ASSERT_EQ(target->GetCurveOnSurfaceCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // The pointers must differ while the names agree: each surface has its own nodes, so
        // changing a curve of the copy leaves the source's curve alone.
        const DezNode* clone = target->GetCurveOnSurface(i);
        EXPECT_NE(clone, source->GetCurveOnSurface(i));
        EXPECT_STREQ(clone->GetName(), source->GetCurveOnSurface(i)->GetName());
    }
    // The old curves were disconnected, not destroyed.
    EXPECT_STREQ(old[0]->GetName(), "old0");
    // An index equal to the count gives null instead of reading past the last curve.
    EXPECT_EQ(target->GetCurveOnSurface(3), nullptr);
    EXPECT_TRUE(target->RemoveCurveOnSurface(target->GetCurveOnSurface(0)));
    EXPECT_EQ(target->GetCurveOnSurfaceCount(), 2);

    DezScene* scene = DezScene::Create(mManager, "scene");
    EXPECT_EQ(scene->GetCurveOnSurfaceCount(), 0);
    scene->ConnectSrcObject(source);
    scene->ConnectSrcObject(target);
    // The scene adds up the curves of the surfaces connected to it: 3 on the source and the 2 left
    // on the target after the removal.
    EXPECT_EQ(scene->GetCurveOnSurfaceCount(), 5);
}

// Each getter checks the kind of the current attribute. With a DezNurbs set, GetNurbsSurface
// returns null instead of a wrongly cast pointer, and setting another attribute changes what the
// getters see.
TEST_F(NurbsTest, NodeGettersReturnTheirKinds)
{
    DezNode* node = DezNode::Create(mManager, "node");
    EXPECT_EQ(node->GetNurbs(), nullptr);
    DezNurbs* nurbs = DezNurbs::Create(mManager, "n");
    node->SetNodeAttribute(nurbs);
    EXPECT_EQ(node->GetNurbs(), nurbs);
    EXPECT_EQ(node->GetNurbsSurface(), nullptr);
    DezNurbsSurface* surface = DezNurbsSurface::Create(mManager, "s");
    node->SetNodeAttribute(surface);
    EXPECT_EQ(node->GetNurbsSurface(), surface);
    DezNurbsCurve* curve = DezNurbsCurve::Create(mManager, "c");
    node->SetNodeAttribute(curve);
    EXPECT_EQ(node->GetNurbsCurve(), curve);
    // The older class reports "Nurb" without an s, so code that compares type names must use
    // exactly this spelling.
    EXPECT_STREQ(nurbs->GetTypeName(), "Nurb");
    EXPECT_STREQ(surface->GetTypeName(), "NurbsSurface");
    EXPECT_STREQ(curve->GetTypeName(), "NurbsCurve");
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eNurbsSurface), DezNurbsSurface::ClassId);
}
