// Lights: property defaults, flags and enum items, the shared "Color" property,
// type identity and shadow textures.
#include "diviva/scenegraph/dezlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;

namespace
{

// Tests create their objects in this manager and free none of them by hand. Destroying the manager
// in TearDown is the cleanup, so no pointer taken from it may outlive the test body.
struct LightTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// Collects the item names by index into one vector, so a single comparison covers the names, their
// order and their number. A property without items gives an empty vector.
std::vector<std::string> EnumItems(const DezProperty& property)
{
    std::vector<std::string> items;
    for (int i = 0; i < property.GetEnumCount(); ++i)
        items.push_back(property.GetEnumValue(i));
    return items;
}

} // namespace

TEST_F(LightTest, NewLightHoldsTheClassDefaults)
{
    // The second light reads the defaults the first one fixed for the class.
    for (const char* name : {"first", "second"})
    {
        // Both lights exist in the same manager at once, so the second pass also shows that
        // creating another light leaves the class defaults as they were.
        DezLight* light = DezLight::Create(mManager, name);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->LightType.Get(), DezLight::ePoint);
        EXPECT_TRUE(light->CastLightOnObject.Get());
        EXPECT_TRUE(light->DrawVolumetricLight.Get());
        EXPECT_TRUE(light->DrawGroundProjection.Get());
        EXPECT_FALSE(light->DrawFrontFacingVolumetricLight.Get());
        // White is the light's own default. A plain attribute starts at 0.8 per channel, which
        // ColorIsTheAttributeColor checks on a null.
        EXPECT_EQ(light->Color.Get(), DezDouble3(1.0, 1.0, 1.0));
        EXPECT_EQ(light->Intensity.Get(), 100.0);
        EXPECT_EQ(light->InnerAngle.Get(), 0.0);
        EXPECT_EQ(light->OuterAngle.Get(), 45.0);
        EXPECT_EQ(light->Fog.Get(), 50.0);
        EXPECT_EQ(light->DecayType.Get(), DezLight::eNone);
        EXPECT_EQ(light->DecayStart.Get(), 0.0);
        EXPECT_TRUE(light->FileName.Get().IsEmpty());
        EXPECT_FALSE(light->EnableNearAttenuation.Get());
        EXPECT_EQ(light->NearAttenuationStart.Get(), 0.0);
        EXPECT_EQ(light->NearAttenuationEnd.Get(), 0.0);
        EXPECT_FALSE(light->EnableFarAttenuation.Get());
        EXPECT_EQ(light->FarAttenuationStart.Get(), 0.0);
        EXPECT_EQ(light->FarAttenuationEnd.Get(), 0.0);
        EXPECT_FALSE(light->CastShadows.Get());
        EXPECT_EQ(light->ShadowColor.Get(), DezDouble3(0.0, 0.0, 0.0));
        EXPECT_EQ(light->AreaLightShape.Get(), DezLight::eRectangle);
        // The four door properties hold floats, hence the f suffix. 20 is exact in float, so plain
        // equality works.
        EXPECT_EQ(light->LeftBarnDoor.Get(), 20.0f);
        EXPECT_EQ(light->RightBarnDoor.Get(), 20.0f);
        EXPECT_EQ(light->TopBarnDoor.Get(), 20.0f);
        EXPECT_EQ(light->BottomBarnDoor.Get(), 20.0f);
        EXPECT_FALSE(light->EnableBarnDoor.Get());
        // Checked in both passes on purpose: if creating a light appended the items to the class
        // property again, the second light would list ten names instead of five.
        EXPECT_EQ(EnumItems(light->LightType),
                  (std::vector<std::string>{"Point Light", "Infinite Light", "Spot Light", "Area Light",
                                            "Volume Light"}));
        EXPECT_EQ(EnumItems(light->DecayType),
                  (std::vector<std::string>{"None", "Linear", "Quadratic", "Cubic"}));
        EXPECT_EQ(EnumItems(light->AreaLightShape), (std::vector<std::string>{"Rectangle", "Sphere"}));
    }
}

TEST_F(LightTest, PropertiesComeInOrderWithTheirFlags)
{
    DezLight* light = DezLight::Create(mManager, "light");
    struct Expected
    {
        const char* name;
        bool animatable;
    };
    // The rows stand in the order in which the light hands out its properties, so a new property
    // needs a row at the matching place. Color comes first although it belongs to the attribute
    // base. Switches and enums are not animatable here, with EnableBarnDoor as the exception.
    const Expected expected[] = {
        {"Color", true},
        {"LightType", false},
        {"CastLightOnObject", false},
        {"DrawVolumetricLight", false},
        {"DrawGroundProjection", false},
        {"DrawFrontFacingVolumetricLight", false},
        {"Intensity", true},
        {"InnerAngle", true},
        {"OuterAngle", true},
        {"Fog", true},
        {"DecayType", false},
        {"DecayStart", true},
        {"FileName", false},
        {"EnableNearAttenuation", false},
        {"NearAttenuationStart", true},
        {"NearAttenuationEnd", true},
        {"EnableFarAttenuation", false},
        {"FarAttenuationStart", true},
        {"FarAttenuationEnd", true},
        {"CastShadows", false},
        {"ShadowColor", true},
        {"AreaLightShape", false},
        {"LeftBarnDoor", true},
        {"RightBarnDoor", true},
        {"TopBarnDoor", true},
        {"BottomBarnDoor", true},
        {"EnableBarnDoor", true},
    };
    int i = 0;
    // The index moves on in the same step as the property, so after the loop it equals the number
    // of properties visited.
    for (DezProperty p = light->GetFirstProperty(); p.IsValid(); p = light->GetNextProperty(p), ++i)
    {
        // Must be fatal: with 27 rows, a 28th property would otherwise read past the end of the
        // table.
        ASSERT_LT(i, static_cast<int>(std::size(expected)));
        EXPECT_STREQ(p.GetNameAsCStr(), expected[i].name);
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eAnimatable), expected[i].animatable) << expected[i].name;
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << expected[i].name;
    }
    // Catches the opposite case, a light with fewer properties than rows, which the loop alone
    // would accept.
    EXPECT_EQ(i, static_cast<int>(std::size(expected)));
    EXPECT_EQ(light->LeftBarnDoor.GetPropertyDataType(), DezFloatDT);
}

TEST_F(LightTest, ColorIsTheAttributeColor)
{
    DezLight* light = DezLight::Create(mManager, "light");
    light->Color.Set(DezDouble3(0.5, 0.25, 0.125));
    // Members are chosen by the static type, so the cast reads the base's Color. If the light
    // declared a separate Color of its own, the value set above would not show up here. The three
    // fractions are powers of two and compare exactly.
    EXPECT_EQ(static_cast<DezNodeAttribute*>(light)->Color.Get(), DezDouble3(0.5, 0.25, 0.125));
    // Other attribute kinds keep the base default.
    EXPECT_EQ(DezNull::Create(mManager, "null")->Color.Get(), DezDouble3(0.8, 0.8, 0.8));
}

TEST_F(LightTest, IdentityAndShadowTextures)
{
    DezLight* light = DezLight::Create(mManager, "light");
    EXPECT_EQ(light->GetAttributeType(), DezNodeAttribute::eLight);
    EXPECT_STREQ(light->GetTypeName(), "Light");
    DezStringList flags = light->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Light");

    EXPECT_EQ(light->GetShadowTexture(), nullptr);
    DezFileTexture* first = DezFileTexture::Create(mManager, "first");
    DezFileTexture* second = DezFileTexture::Create(mManager, "second");
    light->SetShadowTexture(first);
    // The first texture stays: setting another one while one is present does not replace it.
    light->SetShadowTexture(second);
    EXPECT_EQ(light->GetShadowTexture(), first);
    // Null does not clear the texture either, so the first one is still returned afterwards.
    light->SetShadowTexture(nullptr);
    EXPECT_EQ(light->GetShadowTexture(), first);
}
