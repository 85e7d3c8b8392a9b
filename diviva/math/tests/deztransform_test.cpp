/*
 * Checks how translation, rotation and scaling combine into local and global matrices under
 * pivots, offsets, pre- and post-rotation, rotation limits and inherit types. Expected values are
 * worked by hand or built separately as plain matrix products. The Global helper chains the calls
 * in the order they depend on one another: local rotation, local translation, global rotation and
 * scaling, then the combined matrix. The tests share no state; each builds its own transforms.
 */
#include "diviva/math/deztransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using namespace diviva;

// Stops the build if a member is ever added that needs its own copy or destructor, so code may go
// on copying a DezTransform bytewise.
static_assert(std::is_trivially_copyable_v<DezTransform> && std::is_trivially_destructible_v<DezTransform>);

namespace
{
// Compares x, y and z only. Tests that care about the fourth component check it on their own.
void ExpectVecNear(const DezVector4& a, const DezVector4& b, double tol = 1e-12)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
DezAMatrix Scaling(const DezVector4& s)
{
    DezAMatrix m;
    m.SetS(s);
    return m;
}
DezAMatrix Trs(const DezVector4& t, const DezVector4& r, const DezVector4& s)
{
    return DezAMatrix(t, r, s);
}

/// A node's global matrix composed the way the animation evaluator does it.
DezAMatrix Global(const DezTransform& x, const DezVector4& t, const DezVector4& r, const DezVector4& s,
                  const DezAMatrix* parent, const DezVector4& parentScaling)
{
    // The rotation comes first because DoF2LT needs both the rotation and the scaling matrix to
    // work out how far the pivots shift the translation.
    DezAMatrix lrm;
    x.DoF2LRM(lrm, r, false);
    const DezAMatrix lsm = Scaling(s);
    DezAMatrix grm, gsm;
    DezVector4 gt;
    x.DoF2LT(gt, t, lrm, lsm);
    if (parent)
    {
        // Takes only the parent's rotation, so that its inverse strips the rotation from the
        // parent and leaves the scaling, plus any shear, in the linear part: inverse(R) * (R * S)
        // = S.
        DezAMatrix pgrm;
        pgrm.SetR(parent->GetR());
        grm = pgrm * lrm;
        const DezAMatrix pgsm = pgrm.Inverse() * *parent;
        x.LSM2GSM(gsm, pgsm, lsm, lrm, parentScaling);
        // The local translation is a point in the parent's space, so it goes through the whole
        // parent matrix, scaling included, whatever the inherit type.
        gt = parent->MultT(gt);
    }
    else
    {
        grm = lrm;
        gsm = lsm;
    }
    DezAMatrix gx;
    x.GTRSM2GX(gx, gt, grm, gsm);
    return gx;
}
} // namespace

TEST(Transform, PresenceBits)
{
    DezTransform x;
    EXPECT_EQ(x.GetInheritType(), DezTransform::eInheritRrSs);
    // The fourth component does not count: (0, 0, 0, 5) is still no pivot.
    x.SetRPivot(DezVector4(0, 0, 0, 5));
    EXPECT_FALSE(x.HasRPivot());
    // Presence is an exact test against zero with no tolerance, so even 1e-300 switches the pivot
    // on.
    x.SetRPivot(DezVector4(0, 1e-300, 0, 0));
    EXPECT_TRUE(x.HasRPivot());
    // A NaN also counts as present, because it does not compare equal to zero.
    x.SetSOffset(DezVector4(NAN, 0, 0));
    EXPECT_TRUE(x.HasSOffset());
    x.SetSOffset(DezVector4());
    EXPECT_FALSE(x.HasSOffset());
    EXPECT_FALSE(x.HasROffset());
    EXPECT_FALSE(x.HasSPivot());
    x.SetPreRM(DezVector4(0, 0, 10));
    EXPECT_TRUE(x.HasPreRM());
    x.SetPreRM(DezVector4(0, 0, 0));
    EXPECT_FALSE(x.HasPreRM());
}

TEST(Transform, PivotSums)
{
    DezTransform x;
    const DezAMatrix rz90(DezVector4(), DezVector4(0, 0, 90), DezVector4(1, 1, 1));
    // The nines show that SumPivots overwrites x, y and z even when there is nothing to add up,
    // while the 3 in the fourth component must survive.
    DezVector4 sum(9, 9, 9, 3);
    x.SumPivots(sum, rz90, DezAMatrix());
    EXPECT_EQ(sum.Compare(DezVector4(0, 0, 0), 0), 0);
    EXPECT_EQ(sum[3], 3.0);
    DezVector4 lt;
    x.DoF2LT(lt, DezVector4(1, 2, 3, 4), rz90, DezAMatrix());
    EXPECT_EQ(lt.Compare(DezVector4(1, 2, 3), 0), 0);
    EXPECT_EQ(lt[3], 4.0);

    // The rotation turns about its pivot.
    x.SetRPivot(DezVector4(1, 0, 0));
    // The sum is Rp - R * Rp. A quarter turn about z takes (1, 0, 0) to (0, 1, 0), which leaves
    // (1, -1, 0).
    x.SumPivots(sum, rz90, DezAMatrix());
    ExpectVecNear(sum, DezVector4(1, -1, 0));

    DezTransform sp;
    sp.SetSPivot(DezVector4(1, 0, 0));
    // For scaling the sum is Sp - S * Sp: (1, 0, 0) - (2, 0, 0) = (-1, 0, 0).
    sp.SumPivots(sum, DezAMatrix(), Scaling(DezVector4(2, 2, 2)));
    ExpectVecNear(sum, DezVector4(-1, 0, 0));

    // All four together equal the translation of T·Roff·Rp·R·Rp⁻¹·Soff·Sp·S·Sp⁻¹.
    DezTransform all;
    // Values differ in size and sign on each axis, so a swapped axis, a wrong sign or a term in
    // the wrong place shows up in the sum.
    const DezVector4 roff(1, 2, 3), rp(-1, 0.5, 2), soff(0.3, -0.2, 0.1), spv(2, -1, 0.5);
    all.SetROffset(roff);
    all.SetRPivot(rp);
    all.SetSOffset(soff);
    all.SetSPivot(spv);
    const DezVector4 t(10, 20, 30), r(15, -25, 40), s(2, 3, 0.5);
    const DezAMatrix RM(DezVector4(), r, DezVector4(1, 1, 1)), SM = Scaling(s);
    auto T = [](const DezVector4& v)
    {
        DezAMatrix m;
        m.SetTOnly(v);
        return m;
    };
    const DezAMatrix chain = T(t) * T(roff) * T(rp) * RM * T(-rp) * T(soff) * T(spv) * SM * T(-spv);
    all.DoF2LT(lt, t, RM, SM);
    ExpectVecNear(lt, chain.GetT(), 1e-12);
    DezVector4 back;
    // LT2DoF has to be given the same rotation and scaling as DoF2LT, since the pivot shift it
    // takes away depends on both.
    all.LT2DoF(back, lt, RM, SM);
    ExpectVecNear(back, t, 1e-12);
}

TEST(Transform, LocalRotationBranches)
{
    DezTransform x;
    x.GetRotationOrder().SetOrder(DezEuler::eOrderZYX);
    x.SetPreRM(DezVector4(0, 0, 90));
    const DezVector4 r(10, 20, 30);
    const DezAMatrix xyz(DezVector4(), r, DezVector4(1, 1, 1));

    // Limits inactive: plain XYZ, no pre-rotation, no order.
    DezAMatrix m;
    x.DoF2LRM(m, r);
    EXPECT_EQ(m.Compare(xyz, 1e-15), 0);

    // Active limits bring the rotation order, the pre-rotation and the post-rotation into play;
    // the post-rotation enters inverted, on the right.
    x.GetRotationLimits().SetActive(true);
    x.SetPostRM(DezVector4(5, 0, 0));
    DezAMatrix zyx, pre, post;
    DezRotationOrder(DezEuler::eOrderZYX).V2M(zyx, r);
    pre.SetROnly(DezVector4(0, 0, 90));
    post.SetROnly(DezVector4(5, 0, 0));
    x.DoF2LRM(m, r);
    EXPECT_EQ(m.Compare(pre * zyx * post.Inverse(), 1e-12), 0);
    DezVector4 back;
    // The middle angle of 20 degrees is far from 90, so the angles read back from the matrix are
    // the ones that went in.
    x.LRM2DoF(back, m);
    ExpectVecNear(back, r, 1e-9);

    // With this flag set, the last argument decides: false gives plain XYZ although the limits are
    // active, true gives the full product.
    x.SetRotationSpaceForLimitOnly(true);
    x.DoF2LRM(m, r, false);
    EXPECT_EQ(m.Compare(xyz, 1e-15), 0);
    x.DoF2LRM(m, r, true);
    EXPECT_EQ(m.Compare(pre * zyx * post.Inverse(), 1e-12), 0);
    x.LRM2DoF(back, xyz, false);
    ExpectVecNear(back, r, 1e-9);
    EXPECT_EQ(back[3], 0.0);
}

TEST(Transform, GlobalScalingByInheritType)
{
    DezTransform x;
    const DezAMatrix parentScale = Scaling(DezVector4(2, 2, 2));
    const DezAMatrix lsm = Scaling(DezVector4(3, 1, 1));
    const DezAMatrix lrm;
    DezAMatrix gsm;

    x.LSM2GSM(gsm, parentScale, lsm, lrm, DezVector4(2, 2, 2));
    ExpectVecNear(gsm.GetS(), DezVector4(6, 2, 2));

    x.SetInheritType(DezTransform::eInheritRrs);
    // The parent's scaling of 2 is in parentScale and again in the last argument, and the two
    // cancel: 2 * 3 / 2 = 3 on x.
    x.LSM2GSM(gsm, parentScale, lsm, lrm, DezVector4(2, 2, 2));
    EXPECT_EQ(gsm.Compare(lsm, 1e-12), 0); // the parent's scaling is cancelled

    // RSrs: the parent's scaling acts in the child's rotated frame.
    x.SetInheritType(DezTransform::eInheritRSrs);
    const DezAMatrix rot(DezVector4(), DezVector4(0, 0, 90), DezVector4(1, 1, 1));
    const DezAMatrix ps = Scaling(DezVector4(2, 1, 1));
    // The quarter turn lays the child's y axis along the parent's x axis, so the parent's factor
    // of 2 on x shows up on the child's y.
    x.LSM2GSM(gsm, ps, DezAMatrix(), rot, DezVector4(2, 1, 1));
    ExpectVecNear(gsm.GetS(), DezVector4(1, 2, 1));

    // An inherit type outside the three composes like RrSs instead of leaving gsm as it was.
    x.SetInheritType(static_cast<DezTransform::EInheritType>(7));
    gsm = DezAMatrix(DezVector4(99, 99, 99), DezVector4(), DezVector4(9, 9, 9));
    x.LSM2GSM(gsm, parentScale, lsm, lrm, DezVector4(2, 2, 2));
    ExpectVecNear(gsm.GetS(), DezVector4(6, 2, 2));
    // Starts from a filled matrix to show that GTRSM2GX replaces the old content completely.
    DezAMatrix gx = gsm;
    x.GTRSM2GX(gx, DezVector4(1, 2, 3), rot, lsm);
    EXPECT_EQ(gx.Compare(Trs(DezVector4(1, 2, 3), DezVector4(0, 0, 90), DezVector4(3, 1, 1)), 1e-12), 0);
}

TEST(Transform, GlobalMatrixComposition)
{
    // The parent's scaling is uniform on purpose. A uniform scaling commutes with rotation, so
    // parent * local holds no shear and can be compared with the RrSs result.
    const DezVector4 pt(1, 2, 3), pr(10, -20, 30), ps(2, 2, 2);
    const DezVector4 t(4, 5, 6), r(-15, 25, 5), s(1, 0.5, 3);
    DezTransform px, x;
    const DezAMatrix parent = Global(px, pt, pr, ps, nullptr, DezVector4());
    EXPECT_EQ(parent.Compare(Trs(pt, pr, ps), 1e-12), 0);

    // RrSs with uniform parent scaling: the global matrix is parent * local.
    const DezAMatrix child = Global(x, t, r, s, &parent, ps);
    EXPECT_EQ(child.Compare(parent * Trs(t, r, s), 1e-9), 0);

    // Rrs: the parent's scaling does not reach the child's scale, but still moves it.
    x.SetInheritType(DezTransform::eInheritRrs);
    const DezAMatrix rrs = Global(x, t, r, s, &parent, ps);
    ExpectVecNear(rrs.GetS(), s, 1e-9);
    ExpectVecNear(rrs.GetT(), parent.MultT(t), 1e-9);
    ExpectVecNear(
        rrs.GetR(),
        (Trs(DezVector4(), pr, DezVector4(1, 1, 1)) * Trs(DezVector4(), r, DezVector4(1, 1, 1))).GetR(),
        1e-9);

    // Rotation pivot: the pivot point itself stays put under the rotation.
    DezTransform pv;
    pv.SetRPivot(DezVector4(1, 1, 0));
    // The pivot adds (1, 1, 0) - (-1, 1, 0) = (2, 0, 0) to the translation. The turn takes the
    // point to (-1, 1, 0), and the shift brings it back to (1, 1, 0).
    const DezAMatrix g =
        Global(pv, DezVector4(), DezVector4(0, 0, 90), DezVector4(1, 1, 1), nullptr, DezVector4());
    ExpectVecNear(g.MultT(DezVector4(1, 1, 0)), DezVector4(1, 1, 0), 1e-12);
}
