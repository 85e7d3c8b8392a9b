// Converting values, properties and their animation from one axis system to another,
// and rewriting a whole scene into another axis system.
#include "diviva/constraints/dezconversionmatrix.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/tests/sceneconverttesthelpers.h"

#include <random>
#include <stdexcept>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

// Every one of the 48 axis systems: up ±X, ±Y, ±Z, front of either parity and sign,
// either handedness.
std::vector<DezAxisSystem> AllAxisSystems()
{
    std::vector<DezAxisSystem> systems;
    // Six up values times four front values times two handedness values give the 48 systems. The
    // front value is 1 or 2 with a sign because it selects one of the two axes left over by the up
    // axis.
    for (int up : {1, -1, 2, -2, 3, -3})
        for (int front : {1, -1, 2, -2})
            for (int coord : {0, 1})
                systems.emplace_back(static_cast<DezAxisSystem::EUpVector>(up),
                                     static_cast<DezAxisSystem::EFrontVector>(front),
                                     static_cast<DezAxisSystem::ECoordSystem>(coord));
    return systems;
}

// The conversion built independently from the systems' signed axes: the component of
// each role (coordinate, up, front) moves from the source's axis to the target's,
// times both signs.
DezMatrix Reference(const DezAxisSystem& source, const DezAxisSystem& target)
{
    DezMatrix m;
    // The diagonal is cleared first because the loop below writes just one cell per row. A
    // leftover 1 would stay wherever an axis moves, as for Y and Z between the two Maya presets.
    // The fourth row and column keep their identity values.
    for (int r = 0; r < 3; ++r)
        m.Set(r, r, 0.0);
    // Pointers to members let one loop body read the same role from both systems.
    const DezAxisSystem::AxisDef DezAxisSystem::*roles[] = {&DezAxisSystem::mCoorSystem, &DezAxisSystem::mUpVector,
                                                             &DezAxisSystem::mFrontVector};
    for (auto role : roles)
    {
        const DezAxisSystem::AxisDef& from = source.*role;
        const DezAxisSystem::AxisDef& to = target.*role;
        // The row is the source axis and the column the target axis, which suits row vectors. From
        // Maya Y-up to Z-up the up role gives m[1][2] = 1 and the front role m[2][1] = -1, so (1,
        // 2, 3) becomes (1, -3, 2).
        m.Set(from.mAxis, to.mAxis, from.mSign * to.mSign);
    }
    return m;
}

// Multiplies a row vector by the upper 3x3 part, ignoring translation. It is written out by hand
// so that the expected value does not depend on the library's own vector conversion.
DezDouble3 RowTimes(const DezDouble3& p, const DezMatrix& m)
{
    DezDouble3 out(0, 0, 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            out[j] += p[i] * m.Get(i, j);
    return out;
}

// Drops the fourth component, which the comparisons of points and offsets leave out.
DezDouble3 Xyz(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

// Compares with a tolerance and carries on after a mismatch, so one run reports each component
// that is off.
void ExpectNear3(const DezDouble3& actual, const DezDouble3& expected, double tolerance = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The parameters are the plain 4x4 type so that general and affine matrices can be passed alike
// and compared cell by cell.
void ExpectNearMatrix(const DezDouble4x4& actual, const DezDouble4x4& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << r << ", " << c;
}

// Returns the key values in key order as the floats the curve hands out, so tests can compare
// whole curves exactly.
std::vector<float> Values(DezAnimCurve* curve)
{
    std::vector<float> values;
    for (int i = 0; i < curve->KeyGetCount(); ++i)
        values.push_back(curve->KeyGetValue(i));
    return values;
}

std::vector<double> Seconds(DezAnimCurve* curve)
{
    std::vector<double> times;
    for (int i = 0; i < curve->KeyGetCount(); ++i)
        times.push_back(curve->KeyGetTime(i).GetSecondDouble());
    return times;
}

// Key times are given in whole seconds in these tests, which lets Seconds() compare them for
// equality after the trip through DezTime.
DezTime AtSecond(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

// A normal element of the mesh whose direct array is taken away, as if never allocated.
class BareNormals : public DezLayerElementNormal
{
public:
    // Builds a regular normal element and then removes its direct array. The destructor is called
    // by hand before the storage goes back through DezFree, and the pointer is nulled last so that
    // later code sees a missing array and not a dangling one.
    static BareNormals* CreateBare(DezLayerContainer* owner)
    {
        BareNormals* element = Make<BareNormals>(owner, "", &DezLayerElementNormalDT);
        element->mDirectArray->~ArrayType();
        DezFree(element->mDirectArray);
        element->mDirectArray = nullptr;
        return element;
    }

protected:
    // The constructor is protected, and the friend declaration gives DezLayerElement the access
    // needed to construct this type.
    BareNormals() = default;
    friend class diviva::DezLayerElement;
};

} // namespace

TEST(ConversionMatrix, PresetPairs)
{
    // This pair swaps Y and Z. The negate flags belong to the source axis: mNegateZ is set, and
    // the source's z = 3 arrives in y as -3.
    const DezConversionMatrix up(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);
    EXPECT_EQ(up.mAxisX, 0);
    EXPECT_EQ(up.mAxisY, 2);
    EXPECT_EQ(up.mAxisZ, 1);
    EXPECT_FALSE(up.mNegateX || up.mNegateY);
    EXPECT_TRUE(up.mNegateZ);
    // Handedness follows from the parity: one swap and one negation cancel out, so this pair keeps
    // it.
    EXPECT_FALSE(up.mFlipHandedness);
    ExpectNear3(up.ConvertVector(DezDouble3(1, 2, 3)), DezDouble3(1, -3, 2));
    // Scale factors move with their axes but take no sign, so 3 and 4 trade places and stay
    // positive.
    ExpectNear3(up.ConvertScaling(DezDouble3(2, 3, 4)), DezDouble3(2, 4, 3));
    const struct
    {
        // Kept as an int because the table also holds values that are not enumerators, 42 and -1.
        // A regular order is converted by renaming its letters, Y to Z and Z to Y, which turns ZXY
        // into YXZ; the spheric order maps to itself.
        int from;
        DezEuler::EOrder to;
    } orders[] = {{DezEuler::eOrderXYZ, DezEuler::eOrderXZY},
                  {DezEuler::eOrderZXY, DezEuler::eOrderYXZ},
                  {DezEuler::eOrderSphericXYZ, DezEuler::eOrderSphericXYZ},
                  {42, DezEuler::eOrderXZY}, // outside the seven orders: read as XYZ
                  {-1, DezEuler::eOrderXZY}};
    for (const auto& o : orders)
        EXPECT_EQ(up.ConvertRotationOrder(static_cast<DezEuler::EOrder>(o.from)), o.to) << o.from;

    // Here each axis stays in place and X alone is negated. A single negation without a swap
    // mirrors space, which is why the handedness flag is set.
    const DezConversionMatrix hand(DezAxisSystem::OpenGL, DezAxisSystem::DirectX);
    EXPECT_EQ(hand.mAxisX, 0);
    EXPECT_EQ(hand.mAxisY, 1);
    EXPECT_EQ(hand.mAxisZ, 2);
    EXPECT_TRUE(hand.mNegateX);
    EXPECT_FALSE(hand.mNegateY || hand.mNegateZ);
    EXPECT_TRUE(hand.mFlipHandedness);
}

// Over every pair of the 48 systems: the matrix is the one the signed axes give, a
// transformed point converts like the converted point transformed by the converted
// transform, and Euler rotations convert between orders as their matrices do.
TEST(ConversionMatrix, InvariantsOverAllAxisSystems)
{
    // The fixed seed makes the values repeat from run to run, so a failing pair can be reproduced.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::uniform_real_distribution<double> angle(-80.0, 80.0); // away from gimbal lock
    const std::vector<DezAxisSystem> systems = AllAxisSystems();
    ASSERT_EQ(systems.size(), 48u);
    for (const DezAxisSystem& source : systems)
    {
        for (const DezAxisSystem& target : systems)
        {
            // 48 times 48 gives 2304 pairs, including each system with itself, where the
            // conversion must be the identity.
            const DezConversionMatrix cm(source, target);
            const DezMatrix reference = Reference(source, target);
            ExpectNearMatrix(cm.mMatrix, reference);
            const DezDouble3 p(value(random), value(random), value(random));
            ExpectNear3(cm.ConvertVector(p), RowTimes(p, reference));

            DezAMatrix m;
            // The three scale factors differ, so a scale that ended up on the wrong axis would
            // show in the comparison.
            m.SetTRS(DezVector4(value(random), value(random), value(random)),
                     DezVector4(angle(random), angle(random), angle(random)), DezVector4(1.5, 0.5, 2.0));
            // Both routes must meet: transforming the point and then converting it, or converting
            // the point and the transform first and then applying one to the other.
            const DezDouble3 transformedThenConverted = cm.ConvertVector(Xyz(m.MultT(DezVector4(p))));
            const DezDouble3 convertedThenTransformed =
                Xyz(DezAMatrix(cm.ConvertTransform(DezMatrix(m))).MultT(DezVector4(cm.ConvertVector(p))));
            ExpectNear3(convertedThenTransformed, transformedThenConverted);

            // Draws one of the order values 0 to 5; the converted order b depends on both the pair
            // of systems and this draw.
            const auto a = static_cast<DezEuler::EOrder>(std::uniform_int_distribution<int>(0, 5)(random));
            const auto b = cm.ConvertRotationOrder(a);
            const DezDouble3 r(angle(random), angle(random) * 0.5, angle(random));
            // The angles are compared as matrices, each built in its own order, because different
            // Euler triples can describe the same rotation.
            DezAMatrix before, after;
            DezRotationOrder(a).V2M(before, DezVector4(r));
            DezRotationOrder(b).V2M(after, DezVector4(cm.ConvertEulerRotation(r, a, b)));
            ExpectNearMatrix(after, DezAMatrix(cm.ConvertTransform(DezMatrix(before))));
        }
    }
}

// Adds keyed curves on the fixture's animation layer to the scene helpers; the deep conversion
// tests build on it too.
struct AnimatedConversion : diviva::testing::SceneFixture
{
    // Returns the curve so that a test can later check whether the same object is still in use and
    // on which channel. The true argument has a missing curve created.
    DezAnimCurve* Keyed(DezProperty& property, const char* channel, std::vector<std::pair<double, float>> keys)
    {
        DezAnimCurve* curve = property.GetCurve(mLayer, channel, true);
        for (const auto& [seconds, v] : keys)
        {
            const int index = curve->KeyAdd(AtSecond(seconds));
            // Keys start out cubic, so the linear interpolation expected after resampling cannot
            // simply be left over from the setup.
            curve->KeySet(index, AtSecond(seconds), v, DezAnimCurveDef::eInterpolationCubic);
        }
        return curve;
    }
};

TEST_F(AnimatedConversion, RotationCurvesMoveByProbingWhenAxesStay)
{
    // OpenGL to DirectX reverses X: a rotation about X stays, those about Y and Z negate.
    const DezConversionMatrix cm(DezAxisSystem::OpenGL, DezAxisSystem::DirectX);
    DezNode* node = AddNode("node");
    node->LclRotation.Set(DezDouble3(10, 20, 30));
    DezAnimCurve* x = Keyed(node->LclRotation, "X", {{0, 5}, {1, 6}});
    DezAnimCurve* y = Keyed(node->LclRotation, "Y", {{0, 7}});
    DezAnimCurve* z = Keyed(node->LclRotation, "Z", {{0, 9}});
    cm.ConvertRotationProperty(node->LclRotation);
    // The static value is converted together with the curves; had just one of them changed, the
    // property and its animation would disagree.
    ExpectNear3(node->LclRotation.Get(), DezDouble3(10, -20, -30));
    DezAnimCurveNode* curves = node->LclRotation.GetCurveNode(mLayer);
    // With the axes in place, each curve object stays on its own channel and its keys are negated
    // where needed, without a replacement curve.
    EXPECT_EQ(curves->GetCurve(0u, 0u, nullptr), x);
    EXPECT_EQ(curves->GetCurve(1u, 0u, nullptr), y);
    EXPECT_EQ(curves->GetCurve(2u, 0u, nullptr), z);
    // X holds keys at two times and both keep their value and position, so no extra keys were
    // inserted.
    EXPECT_EQ(Values(x), (std::vector<float>{5, 6}));
    EXPECT_EQ(Values(y), std::vector<float>{-7});
    EXPECT_EQ(Values(z), std::vector<float>{-9});
}

TEST_F(AnimatedConversion, ProbingPlacesTheCurvesThatExist)
{
    const DezConversionMatrix cm(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);
    DezNode* node = AddNode("node");
    DezAnimCurve* x = Keyed(node->LclTranslation, "X", {{0, 1}});
    DezAnimCurve* y = Keyed(node->LclTranslation, "Y", {{0, 2}});
    cm.ConvertTranslationProperty(node->LclTranslation);
    DezAnimCurveNode* curves = node->LclTranslation.GetCurveNode(mLayer);
    // The curve object itself moves: the Y curve is now on channel 2 with its value still 2, since
    // Y goes to Z without a sign change.
    EXPECT_EQ(curves->GetCurve(0u, 0u, nullptr), x);
    EXPECT_EQ(curves->GetCurve(2u, 0u, nullptr), y);
    EXPECT_EQ(curves->GetCurveCount(1u), 0); // Z had no curve, and Y gets none
    EXPECT_EQ(Values(y), std::vector<float>{2});

    // Three flags follow their axes.
    DezConstraintPosition* constraint = DezConstraintPosition::Create(mScene, "position");
    // The flags (true, false, true) become (true, true, false): Y takes over the old Z flag and Z
    // the old Y flag. A sign has no meaning for a flag.
    constraint->AffectX.Set(true);
    constraint->AffectY.Set(false);
    constraint->AffectZ.Set(true);
    cm.ConvertXYZProperties(constraint->AffectX, constraint->AffectY, constraint->AffectZ);
    EXPECT_TRUE(constraint->AffectX.Get());
    EXPECT_TRUE(constraint->AffectY.Get());
    EXPECT_FALSE(constraint->AffectZ.Get());
}

// Under a true permutation rotation curves are resampled at every key time of any of
// them, as linear keys of the converted rotation read from the curves as they were,
// then unrolled.
TEST_F(AnimatedConversion, PermutedRotationCurvesAreResampledAtTheirKeyTimes)
{
    const DezConversionMatrix cm(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);
    DezNode* node = AddNode("node");
    // X has keys at 0 and 10 seconds and Z at 5, so the union 0, 5, 10 differs from the key times
    // of either curve.
    DezAnimCurve* x = Keyed(node->LclRotation, "X", {{0, 10}, {10, 30}});
    DezAnimCurve* z = Keyed(node->LclRotation, "Z", {{5, 40}});
    // Keyed() made this key cubic. A linear segment gives a value at 5 seconds that can be worked
    // out by hand: halfway between 10 and 30, which is 20.
    x->KeySetInterpolation(0, DezAnimCurveDef::eInterpolationLinear);
    cm.ConvertRotationProperty(node->LclRotation);
    DezAnimCurveNode* curves = node->LclRotation.GetCurveNode(mLayer);
    DezAnimCurve* all[3] = {curves->GetCurve(0u, 0u, nullptr), curves->GetCurve(1u, 0u, nullptr),
                            curves->GetCurve(2u, 0u, nullptr)};
    // Unlike a translation curve, a rotation curve stays on its channel here and has its keys
    // rewritten, because the new angles depend on all three old ones.
    EXPECT_EQ(all[0], x);
    EXPECT_EQ(all[2], z);
    ASSERT_NE(all[1], nullptr); // created for the missing Y
    for (DezAnimCurve* curve : all)
    {
        EXPECT_EQ(Seconds(curve), (std::vector<double>{0, 5, 10}));
        for (int k = 0; k < curve->KeyGetCount(); ++k)
            EXPECT_EQ(curve->KeyGetInterpolation(k), DezAnimCurveDef::eInterpolationLinear);
    }
    // At 5 s the rotation was (20, 0, 40): X halfway on its linear segment, Z keyed.
    const DezDouble3 expected = cm.ConvertEulerRotationXYZ(DezDouble3(20, 0, 40));
    DezAMatrix want, got;
    want.SetR(DezVector4(expected));
    // Index 1 is the key at 5 seconds. Matrices are compared because unrolling may shift an angle
    // by full turns, and the tolerance is wider because key values are floats.
    got.SetR(DezVector4(all[0]->KeyGetValue(1), all[1]->KeyGetValue(1), all[2]->KeyGetValue(1)));
    ExpectNearMatrix(got, want, 1e-5);
}

// ---- Deep conversion ----------------------------------------------------------------------------

struct DeepConversion : AnimatedConversion
{
    // DeepConvertScene takes the system recorded in the global settings as its source, so each
    // test sets it before converting.
    void SetAxes(const DezAxisSystem& axes) { mScene->GetGlobalSettings()->SetAxisSystem(axes); }

    // A triangle (0, 1, 2) and a quad (4, 5, 6, 7) over eight points (1, 2, 3) ...
    DezMesh* TwoPolygons(DezNode* node)
    {
        DezMesh* mesh = DezMesh::Create(mScene, "mesh");
        mesh->InitControlPoints(8);
        // Each point has a different x, so points can be told apart by that coordinate.
        for (int i = 0; i < 8; ++i)
            mesh->SetControlPointAt(DezVector4(1 + i, 2, 3, 1), i);
        // Point 3 belongs to neither polygon. From the quad on, a corner's position (3 to 6)
        // therefore differs from its point index (4 to 7), which exposes code that confuses the
        // two.
        for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2}, std::vector<int>{4, 5, 6, 7}})
        {
            mesh->BeginPolygon();
            for (int v : polygon)
                mesh->AddPolygon(v);
            mesh->EndPolygon();
        }
        node->SetNodeAttribute(mesh);
        // Creates layer 0, on which the tests hang their elements through GetLayer(0).
        mesh->CreateLayer();
        return mesh;
    }
    // Copies the corners of all polygons as one flat list, here three for the triangle followed by
    // four for the quad.
    static std::vector<int> Corners(DezMesh* mesh)
    {
        return std::vector<int>(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    }
};

TEST_F(DeepConversion, YUpToZUpMovesValuesWithoutChangingWinding)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezNode* node = AddNode("node");
    DezMesh* mesh = TwoPolygons(node);
    mesh->SetControlPointAt(DezVector4(1, 2, 3, 1), 0);
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(E::eByControlPoint);
    normals->GetDirectArray().Add(DezVector4(0, 1, 0, 0));
    mesh->GetLayer(0)->SetNormals(normals);
    // Converting the corners alone gives (-1, 3, -2) and (1, -3, 2). On Y the minimum then exceeds
    // the maximum, so the two have to be swapped there to get the box expected below.
    mesh->BBoxMin.Set(DezDouble3(-1, -2, -3));
    mesh->BBoxMax.Set(DezDouble3(1, 2, 3));
    node->LclRotation.Set(DezDouble3(30, 0, 0));
    DezLimits& limits = node->GetTranslationLimits();
    limits.SetMinActive(true, true, true);
    // The maximum on Z is left inactive so that the active flags can be followed through the
    // conversion separately from the values.
    limits.SetMaxActive(true, true, false);
    limits.SetMin(DezDouble3(-1, 0, 2));
    limits.SetMax(DezDouble3(1, 5, 4));
    DezNode* inactive = AddNode("inactive");
    // A pre-rotation on a node whose rotation is inactive, to see what becomes of it when the
    // conversion activates the node.
    inactive->SetPreRotation(DezNode::eSourcePivot, DezVector4(10, 0, 0));
    inactive->SetRotationActive(false);

    DezAxisSystem::MayaZUp.DeepConvertScene(mScene);

    EXPECT_EQ(mScene->GetGlobalSettings()->GetAxisSystem(), DezAxisSystem::MayaZUp);
    ExpectNear3(Xyz(mesh->GetControlPointAt(0)), DezDouble3(1, -3, 2));
    EXPECT_EQ(mesh->GetControlPointAt(0)[3], 1.0);
    const DezVector4 normal = normals->GetDirectArray().GetAt(0);
    // The direction moves from Y to Z. The fourth component was added as 0 and comes back as 1, so
    // the comparison covers all four.
    EXPECT_EQ(normal, DezVector4(0, 0, 1, 1));
    ExpectNear3(mesh->BBoxMin.Get(), DezDouble3(-1, -3, -2));
    ExpectNear3(mesh->BBoxMax.Get(), DezDouble3(1, 3, 2));
    // This pair keeps handedness, so the corners stay in their original order.
    EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));

    DezEuler::EOrder order;
    node->GetRotationOrder(DezNode::eSourcePivot, order);
    EXPECT_EQ(order, DezEuler::eOrderXZY);
    DezAMatrix rotation;
    // The angles have to be read in the node's new order. X maps to itself between these systems,
    // so the result is still 30 degrees about X.
    DezRotationOrder(order).V2M(rotation, DezVector4(node->LclRotation.Get()));
    DezAMatrix aboutX;
    aboutX.SetR(DezVector4(30, 0, 0));
    ExpectNearMatrix(rotation, aboutX, 1e-9);

    // The new Y range is the old Z range negated: 2 to 4 becomes -4 to -2, with the ends
    // exchanged. The new Z range is the old Y range, 0 to 5.
    ExpectNear3(limits.GetMin(), DezDouble3(-1, -4, 0));
    ExpectNear3(limits.GetMax(), DezDouble3(1, -2, 5));
    bool x, y, z;
    limits.GetMinActive(x, y, z);
    // Negating Z turned its inactive maximum into the inactive minimum of Y, while its active
    // minimum became the active maximum of Y. The flags must be exchanged together with the
    // limits.
    EXPECT_TRUE(x && !y && z);
    limits.GetMaxActive(x, y, z);
    EXPECT_TRUE(x && y && z);

    // The node comes out active with its order converted, and the 10 degrees of pre-rotation are
    // cleared and not converted.
    EXPECT_TRUE(inactive->GetRotationActive());
    ExpectNear3(Xyz(inactive->GetPreRotation(DezNode::eSourcePivot)), DezDouble3(0, 0, 0));
    ExpectNear3(Xyz(inactive->GetPostRotation(DezNode::eSourcePivot)), DezDouble3(0, 0, 0));
    inactive->GetRotationOrder(DezNode::eSourcePivot, order);
    EXPECT_EQ(order, DezEuler::eOrderXZY);
}

// A handedness change reverses every polygon but its first corner, and with it every
// per-corner element (direct or indexed); other mappings and materials stay. An
// element shorter than the corners is reversed only where it covers a whole polygon.
TEST_F(DeepConversion, HandednessChangeReversesWindingAndCornerElements)
{
    // OpenGL to DirectX negates X and changes handedness, which is what triggers the reversal.
    SetAxes(DezAxisSystem::OpenGL);
    DezMesh* mesh = TwoPolygons(AddNode("node"));
    DezLayer* layer = mesh->GetLayer(0);
    DezLayerElementUV* uvs = DezLayerElementUV::Create(mesh, "uv");
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    // The seven indices serve as tags for the corners. One direct value is enough because the test
    // looks at the index array alone.
    uvs->GetDirectArray().Add(DezVector2(0, 0));
    for (int i = 0; i < 7; ++i)
        uvs->GetIndexArray().Add(i);
    layer->SetUVs(uvs);
    DezLayerElementVertexColor* colors = DezLayerElementVertexColor::Create(mesh, "");
    colors->SetMappingMode(E::eByPolygonVertex);
    // Eighths are exact in binary, so multiplying by 8 later gives back whole numbers that can be
    // compared with ==.
    for (int i = 0; i < 7; ++i)
        colors->GetDirectArray().Add(DezColor(i / 8.0, 0, 0));
    layer->SetVertexColors(colors);
    DezLayerElementNormal* shortNormals = DezLayerElementNormal::Create(mesh, "");
    shortNormals->SetMappingMode(E::eByPolygonVertex);
    // The z component carries the tag, since this conversion negates X and leaves z alone.
    for (int i = 0; i < 5; ++i) // covers the triangle, not the quad
        shortNormals->GetDirectArray().Add(DezVector4(0, 0, i, 0));
    layer->SetNormals(shortNormals);
    DezLayerElementSmoothing* smoothing = DezLayerElementSmoothing::Create(mesh, "");
    smoothing->SetMappingMode(E::eByPolygon);
    smoothing->GetDirectArray().Add(1);
    smoothing->GetDirectArray().Add(2);
    layer->SetSmoothing(smoothing);
    DezLayerElementMaterial* materials = DezLayerElementMaterial::Create(mesh, "");
    // Mapped and indexed just like the UVs, so the different outcome below comes from the kind of
    // element and not from its mapping.
    materials->SetMappingMode(E::eByPolygonVertex);
    materials->SetReferenceMode(E::eIndexToDirect);
    for (int i = 0; i < 7; ++i)
        materials->GetIndexArray().Add(i);
    layer->SetMaterials(materials);

    DezAxisSystem::DirectX.DeepConvertScene(mScene);

    // Each polygon keeps its first corner and reverses the rest: 0, 1, 2 becomes 0, 2, 1 and 4, 5,
    // 6, 7 becomes 4, 7, 6, 5.
    EXPECT_EQ(Corners(mesh), (std::vector<int>{0, 2, 1, 4, 7, 6, 5}));
    std::vector<int> uvIndices, materialIndices;
    std::vector<double> reds;
    for (int i = 0; i < 7; ++i)
    {
        uvIndices.push_back(uvs->GetIndexArray().GetAt(i));
        materialIndices.push_back(materials->GetIndexArray().GetAt(i));
        reds.push_back(colors->GetDirectArray().GetAt(i).mRed * 8.0);
    }
    // These are corner positions, not point indices: the triangle holds 0 to 2 and the quad 3 to
    // 6. Each element must move exactly as the corners do, or its values would end up on other
    // points.
    EXPECT_EQ(uvIndices, (std::vector<int>{0, 2, 1, 3, 6, 5, 4}));
    EXPECT_EQ(reds, (std::vector<double>{0, 2, 1, 3, 6, 5, 4}));
    EXPECT_EQ(materialIndices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    std::vector<double> normalTags;
    for (int i = 0; i < 5; ++i)
        normalTags.push_back(shortNormals->GetDirectArray().GetAt(i)[2]);
    // Five entries cover the triangle and two corners of the quad. The triangle part is reversed,
    // while 3 and 4 stay because reversing the quad would need entries 5 and 6.
    EXPECT_EQ(normalTags, (std::vector<double>{0, 2, 1, 3, 4}));
    EXPECT_EQ(smoothing->GetDirectArray().GetAt(0), 1);
    EXPECT_EQ(smoothing->GetDirectArray().GetAt(1), 2);
}

TEST_F(DeepConversion, SurfacesCurvesPosesClustersConstraintsAndCharacters)
{
    SetAxes(DezAxisSystem::MayaYUp);
    // Serves as the expected value for the matrices below; the conversion itself is checked
    // against an independent reference in the invariants test.
    const DezConversionMatrix cm(DezAxisSystem::MayaYUp, DezAxisSystem::MayaZUp);

    DezTrimNurbsSurface* trimmed = DezTrimNurbsSurface::Create(mScene, "trimmed");
    trimmed->InitControlPoints(1);
    trimmed->SetControlPointAt(DezVector4(1, 2, 3, 1), 0);
    // Just the maximum is set, so the minimum keeps its zero default and the converted box shows
    // how a zero corner is handled.
    trimmed->BBoxMax.Set(DezDouble3(1, 2, 3));
    AddNode("surface")->SetNodeAttribute(trimmed);
    DezNurbsCurve* flat = DezNurbsCurve::Create(mScene, "flat");
    // A curve of dimension 2 keeps its control points through the conversion.
    flat->SetDimension(2);
    flat->InitControlPoints(1);
    flat->SetControlPointAt(DezVector4(1, 2, 0, 1), 0);
    AddNode("curve")->SetNodeAttribute(flat);

    // One mesh on two nodes converts once.
    DezMesh* shared = DezMesh::Create(mScene, "shared");
    shared->InitControlPoints(1);
    shared->SetControlPointAt(DezVector4(1, 2, 3, 1), 0);
    Instance({shared});

    DezAMatrix placed;
    placed.SetTRS(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(1, 1, 1));
    DezCluster* cluster = nullptr;
    // The helper fills in the cluster pointer, and both matrices checked on the cluster below are
    // expected to start out as this placement.
    SkinnedMesh(placed, cluster);
    DezPose* pose = AddPose("bind");
    DezNode* posed = AddNode("posed");
    pose->Add(posed, DezMatrix(placed));

    DezConstraintParent* parent = DezConstraintParent::Create(mScene, "parent");
    DezNode* source = AddNode("source");
    // The source must be added before its offset is set, because an offset for a node that is not
    // a source is dropped.
    parent->AddConstraintSource(source);
    parent->SetTranslationOffset(source, DezVector4(1, 2, 3));
    parent->AffectTranslationX.Set(true);
    parent->AffectTranslationY.Set(false);
    parent->AffectTranslationZ.Set(true);
    DezConstraintAim* aim = DezConstraintAim::Create(mScene, "aim");
    aim->AimVector.Set(DezDouble3(0, 1, 0));
    aim->UpVector.Set(DezDouble3(0, 0, 1));
    // The constraints and the character are connected to the scene explicitly before it is
    // converted.
    mScene->ConnectSrcObject(aim);
    DezConstraintSingleChainIK* ik = DezConstraintSingleChainIK::Create(mScene, "ik");
    ik->PoleVector.Set(DezDouble3(1, 2, 3));
    mScene->ConnectSrcObject(ik);
    mScene->ConnectSrcObject(parent);
    DezCharacter* character = DezCharacter::Create(mScene, "character");
    character->HipsTOffset.Set(DezDouble3(1, 2, 3));
    DezCharacterLink link;
    link.mNode = AddNode("hips");
    link.mOffsetT = DezVector4(1, 2, 3, 1);
    link.mRotOrder = 99; // an order a file may hold: read as XYZ
    character->SetCharacterLink(DezCharacter::eHips, link, true);
    mScene->ConnectSrcObject(character);

    DezAxisSystem::MayaZUp.DeepConvertScene(mScene);

    // The control points of the trimmed surface stay as they were, although its bounding box is
    // converted.
    ExpectNear3(Xyz(trimmed->GetControlPointAt(0)), DezDouble3(1, 2, 3));
    // The box (0, 0, 0) to (1, 2, 3) converts to (0, -0, 0) and (1, -3, 2), swapped on Y.
    ExpectNear3(trimmed->BBoxMin.Get(), DezDouble3(0, -3, 0));
    ExpectNear3(trimmed->BBoxMax.Get(), DezDouble3(1, 0, 2));
    ExpectNear3(Xyz(flat->GetControlPointAt(0)), DezDouble3(1, 2, 0));
    // Converting the shared mesh once per node would have given (1, -2, -3).
    ExpectNear3(Xyz(shared->GetControlPointAt(0)), DezDouble3(1, -3, 2));
    DezAMatrix m;
    // The matrix m is storage for the getter to fill, reused for the second call.
    ExpectNearMatrix(cluster->GetTransformLinkMatrix(m), DezAMatrix(cm.ConvertTransform(DezMatrix(placed))), 1e-9);
    ExpectNearMatrix(cluster->GetTransformParentMatrix(m), DezAMatrix(cm.ConvertTransform(DezMatrix(placed))), 1e-9);
    ExpectNearMatrix(pose->GetMatrix(0), cm.ConvertTransform(DezMatrix(placed)));
    // The offset converts as a vector, and the affect flags follow their axes: Y takes the old Z
    // flag, true, and Z the old Y flag, false.
    ExpectNear3(Xyz(parent->GetTranslationOffset(source)), DezDouble3(1, -3, 2));
    EXPECT_TRUE(parent->AffectTranslationX.Get());
    EXPECT_TRUE(parent->AffectTranslationY.Get());
    EXPECT_FALSE(parent->AffectTranslationZ.Get());
    // Old Y becomes Z and old Z becomes negative Y, so the aim and up vectors stay perpendicular.
    ExpectNear3(aim->AimVector.Get(), DezDouble3(0, 0, 1));
    ExpectNear3(aim->UpVector.Get(), DezDouble3(0, -1, 0));
    ExpectNear3(ik->PoleVector.Get(), DezDouble3(1, -3, 2));
    ExpectNear3(character->HipsTOffset.Get(), DezDouble3(1, -3, 2));
    DezCharacterLink converted;
    ASSERT_TRUE(character->GetCharacterLink(DezCharacter::eHips, &converted));
    ExpectNear3(Xyz(converted.mOffsetT), DezDouble3(1, -3, 2));
    // The 99 was read as XYZ, whose counterpart under the Y and Z swap is XZY.
    EXPECT_EQ(converted.mRotOrder, DezEuler::eOrderXZY);
}

TEST_F(DeepConversion, NothingChangesForTheSameSystemOrNoScene)
{
    SetAxes(DezAxisSystem::MayaZUp);
    DezNode* node = AddNode("node", nullptr, DezDouble3(1, 2, 3));
    // The recorded system already equals the target, so the node keeps its translation. The call
    // with a null scene has to return quietly and leave this scene alone.
    DezAxisSystem::MayaZUp.DeepConvertScene(mScene);
    DezAxisSystem::MayaYUp.DeepConvertScene(nullptr);
    ExpectNear3(node->LclTranslation.Get(), DezDouble3(1, 2, 3));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetAxisSystem(), DezAxisSystem::MayaZUp);
}

TEST_F(DeepConversion, NormalsWithoutDirectArrayRaise)
{
    SetAxes(DezAxisSystem::MayaYUp);
    DezMesh* mesh = TwoPolygons(AddNode("node"));
    mesh->GetLayer(0)->SetNormals(BareNormals::CreateBare(mesh));
    // A try block is used in place of a throw assertion so that the message can be checked as
    // well. An exception of another type would leave the test body and be reported by the
    // framework as a failure.
    try
    {
        DezAxisSystem::MayaZUp.DeepConvertScene(mScene);
        ADD_FAILURE() << "no error raised";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "DezLayerElementArrayTemplate - mDirectArray is NULL");
    }
}
