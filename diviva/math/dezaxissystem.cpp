/*
 * Describes an axis system as three signed axes and turns them back into enum values, a
 * handedness, a matrix or a conversion between two systems. Handedness has no field of its own: it
 * is folded into the sign of the coordinate axis and recovered from all three signs. The
 * predefined systems are built at compile time, so other static initialisers can read them.
 */
#include "diviva/math/dezaxissystem.h"

#include <cstring>

namespace diviva
{

// Z up leaves X and Y; odd picks Y and the minus reverses it, so front is -Y and the coordinate
// axis comes out as +X.
constinit const DezAxisSystem DezAxisSystem::MayaZUp(DezAxisSystem::eZAxis,
                                                     static_cast<DezAxisSystem::EFrontVector>(-eParityOdd),
                                                     DezAxisSystem::eRightHanded);
constinit const DezAxisSystem DezAxisSystem::MayaYUp(eYAxis, eParityOdd, eRightHanded);
constinit const DezAxisSystem
    DezAxisSystem::Max(eZAxis, static_cast<DezAxisSystem::EFrontVector>(-eParityOdd), eRightHanded);
constinit const DezAxisSystem DezAxisSystem::Vodovezuzarav(eYAxis, eParityOdd, eRightHanded);
constinit const DezAxisSystem DezAxisSystem::OpenGL(eYAxis, eParityOdd, eRightHanded);
// Left-handed only flips the coordinate axis: -X here, +X in OpenGL.
constinit const DezAxisSystem DezAxisSystem::DirectX(eYAxis, eParityOdd, eLeftHanded);
constinit const DezAxisSystem DezAxisSystem::Lightwave(eYAxis, eParityOdd, eLeftHanded);

DezAxisSystem::EUpVector DezAxisSystem::GetUpVector(int& sign) const
{
    sign = mUpVector.mSign;
    return static_cast<EUpVector>(mUpVector.mAxis + 1);
}

DezAxisSystem::EFrontVector DezAxisSystem::GetFrontVector(int& sign) const
{
    sign = mFrontVector.mSign;
    // Parity depends on the up axis only for Y: it is the first axis left when X is up, the second
    // when Z is up.
    switch (mFrontVector.mAxis)
    {
    case 0:
        return eParityEven;
    case 1:
        return mUpVector.mAxis == 0 ? eParityEven : eParityOdd;
    default:
        return eParityOdd;
    }
}

DezAxisSystem::ECoordSystem DezAxisSystem::GetCoorSystem() const
{
    // The constructor multiplied these same factors into the coordinate sign; each is ±1, so
    // multiplying again cancels them and leaves the handedness.
    const int p =
        mCoorSystem.mSign * mUpVector.mSign * mFrontVector.mSign * Cyc(mUpVector.mAxis, mFrontVector.mAxis);
    return p == 1 ? eRightHanded : eLeftHanded;
}

void DezAxisSystem::GetMatrix(DezAMatrix& m) const
{
    m.SetIdentity();
    // Clears the diagonal first, since an axis may land off it; the fourth row and column stay
    // identity.
    m.mData[0][0] = m.mData[1][1] = m.mData[2][2] = 0.0;
    m.mData[0][mCoorSystem.mAxis] = mCoorSystem.mSign;
    m.mData[1][mUpVector.mAxis] = mUpVector.mSign;
    m.mData[2][mFrontVector.mAxis] = mFrontVector.mSign;
}

void DezAxisSystem::GetConversionMatrix(const DezAxisSystem& source, DezMatrix& m) const
{
    DezAMatrix a, b;
    source.GetMatrix(a);
    GetMatrix(b);
    // The inverse leads from source to canonical coordinates, then b leads on to this system.
    m = DezMatrix(b * a.Inverse());
}

bool DezAxisSystem::ParseAxisSystem(const char* text, DezAxisSystem& system)
{
    if (!text || std::strlen(text) != 3)
        return false;
    int v[3];
    for (int n = 0; n < 3; ++n)
    {
        switch (text[n])
        {
        case 'x':
            v[n] = 1;
            break;
        case 'y':
            v[n] = 2;
            break;
        case 'z':
            v[n] = 3;
            break;
        case 'X':
            v[n] = -1;
            break;
        case 'Y':
            v[n] = -2;
            break;
        case 'Z':
            v[n] = -3;
            break;
        default:
            return false;
        }
    }
    int a[3], s[3];
    for (int n = 0; n < 3; ++n)
    {
        a[n] = (v[n] < 0 ? -v[n] : v[n]) - 1;
        s[n] = v[n] < 0 ? -1 : 1;
    }
    // Three distinct axes make t exactly 1 or -1 below.
    if (a[0] == a[1] || a[0] == a[2] || a[1] == a[2])
        return false;

    // Coordinate, up and front letters in that order. The front and coordinate signs
    // follow the handedness t = (C0 × F0) · U0 of the letters as written.
    const int c = a[0], u = a[1], f = a[2];
    DezVector4 C0, U0, F0;
    C0[c] = s[0];
    U0[u] = s[1];
    F0[f] = s[2];
    // Example "xzy": X × Y = Z gives t = 1, so front becomes -Y and the coordinate sign +1, which
    // equals MayaZUp.
    const double t = C0.CrossProduct(F0).DotProduct(U0);
    int sf = s[2];
    if ((t > 0.0 && s[0] > 0) || (t <= 0.0 && s[0] < 0))
        sf = -sf;
    const int su = s[1];
    const int sc = su * sf * Cyc(u, f) * (t > 0.0 ? 1 : -1);
    system.mUpVector = {u, su};
    system.mFrontVector = {f, sf};
    system.mCoorSystem = {c, sc};
    return true;
}

} // namespace diviva
