/*
 * Converts rotation, translation and scaling values to local and global matrices, and local ones
 * back to values. DoF2LRM and LRM2DoF undo each other only with the same forLimits flag and
 * unchanged settings. DoF2LT and LT2DoF add and subtract the same SumPivots result, so a round
 * trip needs the same RM and SM.
 */
#include "diviva/math/deztransform.h"

namespace diviva
{

void DezTransform::DoF2LRM(DezAMatrix& m, const DezVector4& r, bool forLimits) const
{
    if (!UseRotationSpace(forLimits))
    {
        m.SetROnly(r);
        return;
    }
    mRotationSpace.mOrder.V2M(m, r);
    if (HasPreRM())
        m = mRotationSpace.mPreRM * m;
    if (HasPostRM())
        m = m * mRotationSpace.mPostRM.Inverse();
}

void DezTransform::LRM2DoF(DezVector4& r, const DezAMatrix& m, bool forLimits) const
{
    if (!UseRotationSpace(forLimits))
    {
        r = m.GetROnly();
        return;
    }
    DezAMatrix local(m);
    if (HasPreRM())
        local = mRotationSpace.mPreRM.Inverse() * local;
    // DoF2LRM builds m = Pre * R * Post⁻¹, so R = Pre⁻¹ * m * Post, each factor removed on the
    // side where it was applied.
    if (HasPostRM())
        local = local * mRotationSpace.mPostRM;
    mRotationSpace.mOrder.M2V(r, local);
}

void DezTransform::SumPivots(DezVector4& sum, const DezAMatrix& RM, const DezAMatrix& SM) const
{
    DezVector4 s(0.0, 0.0, 0.0, sum[3]);
    // Keeps the pivot fixed under scaling: with pivot x = 10 and scale 2 the term is -10, which
    // brings the scaled point 20 back to 10.
    if (HasSPivot())
        s = DezVector4((1.0 - SM.Get(0, 0)) * mSPivot[0], (1.0 - SM.Get(1, 1)) * mSPivot[1],
                       (1.0 - SM.Get(2, 2)) * mSPivot[2], s[3]);
    if (HasSOffset())
        s += mSOffset;
    if (HasRPivot())
        s = mRPivot + RM.MultT(s - mRPivot);
    else if (HasSOffset() || HasSPivot())
        s = RM.MultT(s);
    if (HasROffset())
        s += mROffset;
    sum = s;
}

void DezTransform::DoF2LT(DezVector4& lt, const DezVector4& t, const DezAMatrix& RM,
                          const DezAMatrix& SM) const
{
    DezVector4 s;
    SumPivots(s, RM, SM);
    lt = t + s;
}

void DezTransform::LT2DoF(DezVector4& t, const DezVector4& lt, const DezAMatrix& RM,
                          const DezAMatrix& SM) const
{
    DezVector4 s;
    SumPivots(s, RM, SM);
    t = lt - s;
}

void DezTransform::LSM2GSM(DezAMatrix& gsm, const DezAMatrix& pgsm, const DezAMatrix& lsm,
                           const DezAMatrix& lrm, const DezVector4& parentScaling) const
{
    const DezVector4 zero;
    // Working on copies leaves the inputs untouched and lets gsm be the same object as one of
    // them.
    DezAMatrix p(pgsm), l(lsm), r(lrm);
    p.SetTOnly(zero);
    l.SetTOnly(zero);
    r.SetTOnly(zero);
    switch (mInheritType)
    {
    case eInheritRSrs:
        gsm = r.Inverse() * p * r * l;
        break;
    case eInheritRrs:
    {
        DezAMatrix ps;
        ps.SetS(parentScaling);
        // The parent's own local scaling is divided out here, before the change into this node's
        // rotated axes.
        gsm = r.Inverse() * p * ps.Inverse() * r * l;
        break;
    }
    default: // RrSs, and any unknown type composes like it rather than leaving gsm unset
        gsm = p * l;
        break;
    }
}

void DezTransform::GTRSM2GX(DezAMatrix& gx, const DezVector4& gt, const DezAMatrix& grm,
                            const DezAMatrix& gsm) const
{
    switch (mInheritType)
    {
    case eInheritRSrs:
    case eInheritRrs:
    {
        DezAMatrix t;
        t.SetTOnly(gt);
        gx = t * grm * gsm;
        break;
    }
    default: // RrSs, and any unknown type
        gx = grm;
        // Replaces any translation in grm, whereas the product in the other branch adds it to gt.
        gx.SetTOnly(gt);
        gx *= gsm;
        break;
    }
}

} // namespace diviva
