// The scene-wide light settings: defaults, fog range rules, shadow intensity clamp,
// shadow planes and assignment.
#include "diviva/scenegraph/dezgloballightsettings.h"

#include <gtest/gtest.h>

#include <limits>

using namespace diviva;

namespace
{

// Checks with EXPECT rather than ASSERT, so one run reports each default that differs. It serves a
// new object, a restored one and one assigned from an empty object, which must all look alike.
void ExpectDefaults(DezGlobalLightSettings& s)
{
    EXPECT_EQ(s.GetAmbientColor(), DezColor(0.4, 0.4, 0.4, 0.0));
    EXPECT_FALSE(s.GetFogEnable());
    EXPECT_EQ(s.GetFogColor(), DezColor(1.0, 1.0, 1.0, 0.0));
    EXPECT_EQ(s.GetFogMode(), DezGlobalLightSettings::EFogMode(0));
    EXPECT_DOUBLE_EQ(s.GetFogStart(), 0.3);
    EXPECT_DOUBLE_EQ(s.GetFogEnd(), 1000.0);
    EXPECT_DOUBLE_EQ(s.GetFogDensity(), 0.002);
    EXPECT_FALSE(s.GetShadowEnable());
    EXPECT_DOUBLE_EQ(s.GetShadowIntensity(), 0.0);
    EXPECT_EQ(s.GetShadowPlaneCount(), 0);
}

// Sets just the height and the flag, leaving the normal as the constructor made it. The height
// doubles as a tag by which a test recognises the plane once it is stored.
DezGlobalLightSettings::ShadowPlane Plane(double y, bool enable)
{
    DezGlobalLightSettings::ShadowPlane plane;
    plane.mOrigin = DezVector4(0.0, y, 0.0, 0.0);
    plane.mEnable = enable;
    return plane;
}

} // namespace

TEST(GlobalLightSettings, NewAndRestoredSettingsHoldTheDefaults)
{
    DezGlobalLightSettings s;
    ExpectDefaults(s);

    s.SetAmbientColor(DezColor(0.1, 0.2, 0.3, 0.5));
    s.SetFogEnable(true);
    s.SetFogColor(DezColor(0.0, 0.5, 0.0, 1.0));
    s.SetFogMode(DezGlobalLightSettings::EFogMode(2));
    // A negative density is stored as given, unlike the fog start and the shadow intensity, which
    // are clamped at 0.
    s.SetFogDensity(-3.0);
    s.SetFogEnd(50.0);
    s.SetFogStart(10.0);
    s.SetShadowEnable(true);
    s.SetShadowIntensity(80.0);
    s.AddShadowPlane(Plane(1.0, true));
    // Reading the changed values back first proves that the restore below has something to undo.
    EXPECT_EQ(s.GetAmbientColor(), DezColor(0.1, 0.2, 0.3, 0.5));
    EXPECT_EQ(s.GetFogColor(), DezColor(0.0, 0.5, 0.0, 1.0));
    EXPECT_EQ(s.GetFogMode(), DezGlobalLightSettings::EFogMode(2));
    EXPECT_DOUBLE_EQ(s.GetFogDensity(), -3.0);
    EXPECT_DOUBLE_EQ(s.GetFogStart(), 10.0);
    EXPECT_DOUBLE_EQ(s.GetFogEnd(), 50.0);
    EXPECT_DOUBLE_EQ(s.GetShadowIntensity(), 80.0);
    s.RestoreDefaultSettings();
    ExpectDefaults(s);
}

TEST(GlobalLightSettings, FogRangeAndShadowIntensityRules)
{
    DezGlobalLightSettings s;
    // A start beyond the held end is pulled back to that end: 2000 becomes the default 1000.
    s.SetFogStart(2000.0);
    EXPECT_DOUBLE_EQ(s.GetFogStart(), 1000.0);
    s.SetFogStart(-5.0);
    EXPECT_DOUBLE_EQ(s.GetFogStart(), 0.0);
    // With the start back at 0.3, an end of 0.1 would lie before it, so the end is raised to 0.3.
    // Each setter corrects its own value and leaves the other one alone.
    s.SetFogStart(0.3);
    s.SetFogEnd(0.1);
    EXPECT_DOUBLE_EQ(s.GetFogEnd(), 0.3);
    s.SetFogEnd(4000.0);
    EXPECT_DOUBLE_EQ(s.GetFogEnd(), 4000.0);

    struct Case
    {
        // Intensity is clamped to the range 0 to 300, both bounds included: 500 gives 300, -1
        // gives 0 and 12.5 passes unchanged.
        double in, out;
    } cases[] = {{500.0, 300.0}, {-1.0, 0.0}, {300.0, 300.0}, {0.0, 0.0}, {12.5, 12.5}};
    for (const Case& c : cases)
    {
        s.SetShadowIntensity(c.in);
        EXPECT_DOUBLE_EQ(s.GetShadowIntensity(), c.out) << c.in;
    }
}

TEST(GlobalLightSettings, FogRangeIsSetAsAPairWhateverWasHeld)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double start, end;
        bool accepted;
        // An accepted pair has negatives raised to 0, so -5 and -1 become 0 and 0. A reversed pair
        // such as 20 and 10, or a NaN in either place, is refused, and the defaults 0.3 and 1000
        // stay.
        double storedStart, storedEnd;
    } cases[] = {
        {2000.0, 5000.0, true, 2000.0, 5000.0}, // beyond the default end: the start is kept
        {-5.0, 10.0, true, 0.0, 10.0},
        {7.0, 7.0, true, 7.0, 7.0},
        {-5.0, -1.0, true, 0.0, 0.0},
        {20.0, 10.0, false, 0.3, 1000.0},
        {nan, 10.0, false, 0.3, 1000.0},
        {1.0, nan, false, 0.3, 1000.0},
    };
    for (const Case& c : cases)
    {
        // A new object for each row keeps an accepted range from showing up as the stored values
        // of a refused one.
        DezGlobalLightSettings s;
        EXPECT_EQ(s.SetFogRange(c.start, c.end), c.accepted) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(s.GetFogStart(), c.storedStart) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(s.GetFogEnd(), c.storedEnd) << c.start << " " << c.end;
    }
}

TEST(GlobalLightSettings, ShadowPlanesKeepInsertionOrder)
{
    const DezGlobalLightSettings::ShadowPlane fresh;
    EXPECT_TRUE(fresh.mEnable);
    EXPECT_TRUE(fresh.mOrigin == DezVector4(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(fresh.mNormal[0], 0.0);
    EXPECT_EQ(fresh.mNormal[1], 1.0);
    EXPECT_EQ(fresh.mNormal[2], 0.0);
    EXPECT_EQ(fresh.mNormal[3], 0.0);

    DezGlobalLightSettings s;
    DezStatus status;
    EXPECT_EQ(s.GetShadowPlane(0, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_EQ(s.GetShadowPlane(-1), nullptr);
    // The height equals the index and even indices are enabled, so index 3 must give height 3 and
    // a disabled plane.
    for (int i = 0; i < 5; ++i)
        s.AddShadowPlane(Plane(double(i), i % 2 == 0));
    ASSERT_EQ(s.GetShadowPlaneCount(), 5);
    // The index equal to the count is the first one out of range. The error it leaves in the
    // status is what the next call has to clear.
    EXPECT_EQ(s.GetShadowPlane(s.GetShadowPlaneCount(), &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    // A valid index clears an earlier error.
    DezGlobalLightSettings::ShadowPlane* third = s.GetShadowPlane(3, &status);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_DOUBLE_EQ(third->mOrigin[1], 3.0);
    EXPECT_FALSE(third->mEnable);
    // The pointer reaches the stored plane.
    third->mEnable = true;
    EXPECT_TRUE(s.GetShadowPlane(3)->mEnable);

    s.RemoveAllShadowPlanes();
    EXPECT_EQ(s.GetShadowPlaneCount(), 0);
    EXPECT_EQ(s.GetShadowPlane(0), nullptr);
}

TEST(GlobalLightSettings, AssignmentCopiesValuesAndAnExactPlaneList)
{
    DezGlobalLightSettings a;
    a.SetAmbientColor(DezColor(0.1, 0.2, 0.3, 0.4));
    a.SetFogEnable(true);
    a.SetShadowIntensity(42.0);
    a.AddShadowPlane(Plane(1.0, true));
    a.AddShadowPlane(Plane(2.0, false));

    DezGlobalLightSettings b;
    // Seven planes against the two of the source: assignment has to drop the surplus, not just
    // overwrite the first two.
    for (int i = 0; i < 7; ++i)
        b.AddShadowPlane(Plane(-1.0, true));
    b = a;
    EXPECT_EQ(b.GetAmbientColor(), DezColor(0.1, 0.2, 0.3, 0.4));
    EXPECT_TRUE(b.GetFogEnable());
    EXPECT_DOUBLE_EQ(b.GetShadowIntensity(), 42.0);
    ASSERT_EQ(b.GetShadowPlaneCount(), 2);
    EXPECT_DOUBLE_EQ(b.GetShadowPlane(1)->mOrigin[1], 2.0);
    // The copy owns its own planes.
    b.GetShadowPlane(0)->mOrigin[1] = 9.0;
    EXPECT_DOUBLE_EQ(a.GetShadowPlane(0)->mOrigin[1], 1.0);

    DezGlobalLightSettings empty;
    b = empty;
    EXPECT_EQ(b.GetShadowPlaneCount(), 0);
    ExpectDefaults(b);

    // Assigning through an alias is a self-assignment. An operator that emptied its own list
    // before copying would lose both planes here.
    DezGlobalLightSettings& self = a;
    a = self;
    EXPECT_EQ(a.GetShadowPlaneCount(), 2);
    EXPECT_DOUBLE_EQ(a.GetShadowIntensity(), 42.0);
}
