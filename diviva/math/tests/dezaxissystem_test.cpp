/*
 * Checks how a coordinate system is described by three signed axes (coordinate, up and front) and
 * turned into matrices. A system comes from up, front parity and handedness, from a preset, or
 * from a three-letter text; the third axis or the signs then follow from the rest. GetMatrix maps
 * canonical axes to the system's own, and GetConversionMatrix maps one system's axes to another's.
 * Small cases are written out by hand, and loops then cover the whole range of valid enum values
 * and texts.
 */
#include "diviva/math/dezaxissystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>

using namespace diviva;

namespace
{
using AS = DezAxisSystem;

// Negating an enumerator gives an int, so a signed direction has to be cast back to the enum
// before it can be passed on.
AS::EFrontVector Front(int v)
{
    return static_cast<AS::EFrontVector>(v);
}
AS::EUpVector Up(int v)
{
    return static_cast<AS::EUpVector>(v);
}

// Turns an axis and sign into a vector for cross products and matrix checks: {1, -1} becomes (0,
// -1, 0).
DezVector4 Signed(const AS::AxisDef& d)
{
    DezVector4 v;
    v[d.mAxis] = d.mSign;
    return v;
}

// Compares the upper 3×3 block exactly, though -0.0 still matches 0.
void ExpectRows(const DezDouble4x4& m, const double (&rows)[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.mData[i][c], rows[i][c]) << "row " << i << " column " << c;
}
} // namespace

TEST(AxisSystem, PredefinedSystems)
{
    // Parity picks from the two axes left after up: even takes the first, odd the second. With Z
    // up, X and Y remain, so negative odd gives front -Y, and a right-handed system then needs
    // coordinate +X because X × Z = -Y.
    const AS z(AS::eZAxis, Front(-AS::eParityOdd), AS::eRightHanded);
    EXPECT_TRUE(z == AS::MayaZUp);
    EXPECT_EQ(z.mUpVector, (AS::AxisDef{2, 1}));
    EXPECT_EQ(z.mFrontVector, (AS::AxisDef{1, -1}));
    EXPECT_EQ(z.mCoorSystem, (AS::AxisDef{0, 1}));
    int sign = 0;
    // The getter returns the unsigned axis and reports its direction through the argument.
    EXPECT_EQ(z.GetUpVector(sign), AS::eZAxis);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(z.GetFrontVector(sign), AS::eParityOdd);
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(z.GetCoorSystem(), AS::eRightHanded);

    EXPECT_TRUE(AS::MayaZUp == AS::Max);
    EXPECT_TRUE(AS::MayaYUp == AS::OpenGL && AS::OpenGL == AS::Vodovezuzarav);
    EXPECT_TRUE(AS::DirectX == AS::Lightwave);
    EXPECT_TRUE(AS::DirectX != AS::OpenGL);
    // The two systems share up and front; the change of hand shows only in the sign of the
    // coordinate axis.
    EXPECT_EQ(AS::DirectX.mCoorSystem, (AS::AxisDef{0, -1}));
    EXPECT_EQ(AS::DirectX.mUpVector, AS::OpenGL.mUpVector);
    EXPECT_EQ(AS::DirectX.mFrontVector, AS::OpenGL.mFrontVector);
    EXPECT_EQ(AS::DirectX.GetCoorSystem(), AS::eLeftHanded);

    EXPECT_TRUE(AS(AS::eVodoveZuzarav) == AS::Vodovezuzarav);
    // A value that matches no preset falls back to the default system.
    EXPECT_TRUE(AS(static_cast<AS::EPreDefinedAxisSystem>(7)) == AS::Vodovezuzarav);
    EXPECT_TRUE(AS() == AS::Vodovezuzarav);
    EXPECT_TRUE(AS(AS::eMayaZUp) == AS::MayaZUp);
    EXPECT_TRUE(AS(AS::eDirectX) == AS::DirectX);
    EXPECT_TRUE(AS(AS::eLightwave) == AS::Lightwave);
    EXPECT_TRUE(AS(AS::eMax) == AS::Max);

    const AS xe(AS::eXAxis, AS::eParityEven, AS::eRightHanded);
    EXPECT_EQ(xe.mUpVector, (AS::AxisDef{0, 1}));
    EXPECT_EQ(xe.mFrontVector, (AS::AxisDef{1, 1}));
    EXPECT_EQ(xe.mCoorSystem, (AS::AxisDef{2, 1}));
    // Y × X = -Z, so with front +Z a coordinate axis of +Y is left-handed.
    const AS xo(AS::eXAxis, AS::eParityOdd, AS::eLeftHanded);
    EXPECT_EQ(xo.mUpVector, (AS::AxisDef{0, 1}));
    EXPECT_EQ(xo.mFrontVector, (AS::AxisDef{2, 1}));
    EXPECT_EQ(xo.mCoorSystem, (AS::AxisDef{1, 1}));

    AS copy(AS::MayaZUp);
    copy = AS::DirectX;
    EXPECT_TRUE(copy == AS::DirectX);
}

TEST(AxisSystem, AllFortyEightSystemsRoundTripAndHandedness)
{
    // Six ups, four fronts and two hands make 48 combinations; the set reaches that size only if
    // no two of them give the same axes.
    std::set<std::tuple<int, int, int, int, int, int>> seen;
    for (int up : {1, 2, 3, -1, -2, -3})
        for (int front : {1, 2, -1, -2})
            for (AS::ECoordSystem coord : {AS::eRightHanded, AS::eLeftHanded})
            {
                const AS a(Up(up), Front(front), coord);
                int su = 0, sf = 0;
                EXPECT_EQ(a.GetUpVector(su), up < 0 ? -up : up);
                EXPECT_EQ(su, up < 0 ? -1 : 1);
                EXPECT_EQ(a.GetFrontVector(sf), front < 0 ? -front : front);
                EXPECT_EQ(sf, front < 0 ? -1 : 1);
                EXPECT_EQ(a.GetCoorSystem(), coord);

                // Right-handed exactly when C × U = F.
                const DezVector4 cu = Signed(a.mCoorSystem).CrossProduct(Signed(a.mUpVector));
                const DezVector4 f = Signed(a.mFrontVector);
                // For a left-handed system the cross product points the opposite way from front,
                // hence the negation.
                EXPECT_EQ(cu.Compare(coord == AS::eRightHanded ? f : -f, 1e-12), 0);

                // The matrix takes canonical (coordinate, up, front) to the signed axes.
                DezAMatrix m;
                a.GetMatrix(m);
                // Because points are row vectors, each canonical axis picks out one row: row 0
                // holds the coordinate axis, row 1 up and row 2 front.
                EXPECT_EQ(m.MultT(DezVector4(0, 1, 0)).Compare(Signed(a.mUpVector), 1e-12), 0);
                EXPECT_EQ(m.MultT(DezVector4(0, 0, 1)).Compare(Signed(a.mFrontVector), 1e-12), 0);
                EXPECT_EQ(m.MultT(DezVector4(1, 0, 0)).Compare(Signed(a.mCoorSystem), 1e-12), 0);
                EXPECT_EQ(m.GetT().Compare(DezVector4(), 1e-12), 0);
                EXPECT_EQ(m.Get(3, 3), 1.0);
                seen.insert({a.mUpVector.mAxis, a.mUpVector.mSign, a.mFrontVector.mAxis, a.mFrontVector.mSign,
                             a.mCoorSystem.mAxis, a.mCoorSystem.mSign});
            }
    EXPECT_EQ(seen.size(), 48u);
}

TEST(AxisSystem, MatricesAndConversions)
{
    DezAMatrix m;
    AS::MayaZUp.GetMatrix(m);
    // The rows read coordinate +X, up +Z, front -Y.
    const double mayaZ[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    ExpectRows(m, mayaZ);
    // Compare looks at x, y and z only, so the corner element needs its own check.
    EXPECT_EQ(m.GetRow(3).Compare(DezVector4(0, 0, 0), 0), 0);
    EXPECT_EQ(m.Get(3, 3), 1.0);

    DezMatrix c;
    // The object is the target and the argument the source: this converts from MayaYUp to MayaZUp.
    AS::MayaZUp.GetConversionMatrix(AS::MayaYUp, c);
    const double yToZ[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    ExpectRows(c, yToZ);
    const DezVector4 r = DezAMatrix(c).GetR();
    EXPECT_NEAR(r[0], 90, 1e-12);
    EXPECT_NEAR(r[1], 0, 1e-12);
    EXPECT_NEAR(r[2], 0, 1e-12);
    // A Y-up point (x, y, z) becomes (x, -z, y).
    const DezVector4 p = c.MultNormalize(DezVector4(1, 2, 3));
    EXPECT_EQ(p.Compare(DezVector4(1, -3, 2), 1e-12), 0);

    // The opposite direction gives the transposed block and turns by -90 degrees instead of 90.
    AS::OpenGL.GetConversionMatrix(AS::MayaZUp, c);
    const double zToGl[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    ExpectRows(c, zToGl);
    EXPECT_NEAR(DezAMatrix(c).GetR()[0], -90, 1e-12);

    AS::DirectX.GetConversionMatrix(AS::OpenGL, c);
    // Up and front agree, so only X flips. This is a mirror with determinant -1, which no rotation
    // could replace.
    const double glToDx[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectRows(c, glToDx);

    // Between any two systems: a signed permutation taking each source axis onto the
    // matching target axis, and the identity from a system to itself.
    for (int up : {1, 2, 3, -1, -2, -3})
        for (int front : {1, 2, -1, -2})
            for (AS::ECoordSystem coord : {AS::eRightHanded, AS::eLeftHanded})
            {
                const AS src(Up(up), Front(front), coord);
                for (const AS& dst :
                     {AS::MayaZUp, AS::MayaYUp, AS::DirectX, AS(Up(-1), Front(2), AS::eLeftHanded)})
                {
                    // Source and target may differ in handedness, so the result can include a
                    // mirror and must not be assumed to be a pure rotation.
                    dst.GetConversionMatrix(src, c);
                    EXPECT_EQ(c.MultNormalize(Signed(src.mUpVector)).Compare(Signed(dst.mUpVector), 1e-12),
                              0);
                    EXPECT_EQ(c.MultNormalize(Signed(src.mFrontVector)).Compare(Signed(dst.mFrontVector), 0),
                              0);
                    EXPECT_EQ(c.MultNormalize(Signed(src.mCoorSystem)).Compare(Signed(dst.mCoorSystem), 0),
                              0);
                }
                src.GetConversionMatrix(src, c);
                EXPECT_TRUE(c == DezMatrix());
            }
}

TEST(AxisSystem, ParseAxisSystem)
{
    AS a(AS::MayaZUp);
    // The rejected texts include wrong lengths, an axis used twice even in different case, and
    // characters outside x, y and z. The last one holds bytes above 127, which are negative where
    // char is signed.
    for (const char* bad : {"xy", "xyzw", "xxz", "xyX", "xya", "", "x\x01z", "\xff\xfe\xfd"})
    {
        EXPECT_FALSE(AS::ParseAxisSystem(bad, a)) << bad;
        // A failed parse must leave the output as it was. Starting from MayaZUp, which is not the
        // default system, exposes an accidental reset.
        EXPECT_TRUE(a == AS::MayaZUp);
    }
    EXPECT_FALSE(AS::ParseAxisSystem(nullptr, a));
    EXPECT_TRUE(a == AS::MayaZUp);

    // The letters name the coordinate, up and front axes in that order. Three lowercase letters
    // give a coordinate axis of -X.
    ASSERT_TRUE(AS::ParseAxisSystem("xyz", a));
    EXPECT_EQ(a.mUpVector, (AS::AxisDef{1, 1}));
    EXPECT_EQ(a.mFrontVector, (AS::AxisDef{2, 1}));
    EXPECT_EQ(a.mCoorSystem, (AS::AxisDef{0, -1}));
    // The capital Z flips the coordinate axis, not front: front stays +Z while coordinate changes
    // from -X to +X.
    ASSERT_TRUE(AS::ParseAxisSystem("xyZ", a));
    EXPECT_EQ(a.mUpVector, (AS::AxisDef{1, 1}));
    EXPECT_EQ(a.mFrontVector, (AS::AxisDef{2, 1}));
    EXPECT_EQ(a.mCoorSystem, (AS::AxisDef{0, 1}));
    EXPECT_TRUE(a == AS::OpenGL);

    // Every valid text gives a consistent system: sf = s1·cyc(u, f), sc = -cyc·s0·s1·s2.
    const char letters[] = "xyzXYZ";
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
            {
                const char text[4] = {letters[i], letters[j], letters[k], 0};
                // Lowercase and uppercase letters are three places apart, so i % 3 is the axis
                // whatever the case.
                const bool distinct = i % 3 != j % 3 && i % 3 != k % 3 && j % 3 != k % 3;
                AS s;
                EXPECT_EQ(AS::ParseAxisSystem(text, s), distinct) << text;
                if (!distinct)
                    continue;
                const int s0 = i < 3 ? 1 : -1, s1 = j < 3 ? 1 : -1, s2 = k < 3 ? 1 : -1;
                const int u = j % 3, f = k % 3;
                // The value is 1 when front follows up in the cycle x, y, z, x and -1 otherwise.
                // For "xzy", u = 2 and f = 1, so cyc is -1: front becomes -Y and coordinate +X,
                // the same axes as MayaZUp.
                const int cyc = f == (u + 1) % 3 ? 1 : -1;
                EXPECT_EQ(s.mCoorSystem, (AS::AxisDef{i % 3, -cyc * s0 * s1 * s2})) << text;
                EXPECT_EQ(s.mUpVector, (AS::AxisDef{u, s1})) << text;
                EXPECT_EQ(s.mFrontVector, (AS::AxisDef{f, s1 * cyc})) << text;
            }
}

TEST(AxisSystem, ValuesOutsideTheRangesGiveAValidSystem)
{
    // Up and front outside their ranges must not index past the axis list.
    for (int up : {0, 4, -4, 1000})
        for (int front : {0, 3, -3, 1, 2})
        {
            const AS a(Up(up), Front(front), AS::eRightHanded);
            const bool valid = up != 0 && up > -4 && up < 4 && front != 0 && front > -3 && front < 3;
            if (!valid)
            {
                // One bad value discards the whole request: up 4 with front 1 gives the default
                // system, not a partly honoured one.
                EXPECT_TRUE(a == AS::Vodovezuzarav) << up << " " << front;
            }
        }
    // Any coordinate value other than right-handed is left-handed.
    EXPECT_TRUE(AS(AS::eYAxis, AS::eParityOdd, static_cast<AS::ECoordSystem>(5)) == AS::DirectX);
    EXPECT_TRUE(AS(static_cast<AS::EPreDefinedAxisSystem>(-1)) == AS::Vodovezuzarav);
    EXPECT_TRUE(AS(static_cast<AS::EPreDefinedAxisSystem>(100)) == AS::Vodovezuzarav);
}
