/*
 * Checks the texture classes through a live manager: class records, property pages, setters,
 * comparison, copying, Reset and the file name link between a file texture and a video. Mapping
 * state is held twice, as a type and a planar normal in members and as one number in a property,
 * so several tests set one side and read the other. Setters write both sides, and a value set on
 * the property updates the members. Reset and Copy treat the members and properties differently,
 * which the later tests pin down. Each test starts with a new manager and fresh objects, so
 * expected values build on the defaults and on the steps before them.
 */
#include "diviva/geometry/deztexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace texturetest
{

// TearDown also runs when an ASSERT has ended the test body, so the manager is destroyed on that
// path too.
struct TextureTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// Puts a semicolon after each name, the last included, so the page of a derived class can be
// written as the base string plus its own names.
std::string PropertyNames(const DezObject& object)
{
    std::string names;
    for (DezProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p))
        names += std::string(p.GetNameAsCStr()) + ";";
    return names;
}

} // namespace texturetest
using namespace texturetest;

TEST_F(TextureTest, ClassesAreBoundToTheirRecords)
{
    EXPECT_STREQ(DezTexture::ClassId.GetName(), "DezTexture");
    // The record of the file texture names DezTexture as an ancestor, which lets a class test
    // accept a file texture wherever a texture is asked for.
    EXPECT_TRUE(DezFileTexture::ClassId.Is(DezTexture::ClassId));
    EXPECT_STREQ(DezFileTexture::ClassId.GetObjectTypePrefix(), "Texture::");
    EXPECT_STREQ(DezLayeredTexture::ClassId.GetDezFileTypeName(), "LayeredTexture");
    EXPECT_STREQ(DezProceduralTexture::ClassId.GetObjectTypePrefix(), "ProceduralTexture::");
    // The file type "Texture" leads to DezFileTexture and not to the base class DezTexture.
    EXPECT_EQ(mManager->FindDezFileClass("Texture", ""), DezFileTexture::ClassId);
    // The base class can be created too.
    DezTexture* base = DezTexture::Create(mManager, "base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetClassId(), DezTexture::ClassId);
    EXPECT_TRUE(base->GetObjectFlags(DezObject::eInitialized));
    // The cast selects the overload that takes a containing object; with a null container no
    // texture is made.
    EXPECT_EQ(DezFileTexture::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    // Creating inside another object connects the new one to it, here as its first source.
    DezFileTexture* member = DezFileTexture::Create(base, "member");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(base->GetSrcObject(0), member);
}

TEST_F(TextureTest, NewTextureHasTheDocumentedPropertiesAndMembers)
{
    DezTexture* texture = DezTexture::Create(mManager, "t");
    // The two literals join into one string of 14 names. Both the names and their order count, and
    // "Texture alpha" is spelled with a space.
    EXPECT_EQ(PropertyNames(*texture),
              "TextureTypeUse;Texture alpha;CurrentMappingType;WrapModeU;WrapModeV;UVSwap;PremultiplyAlpha;"
              "Translation;Rotation;Scaling;TextureRotationPivot;TextureScalingPivot;CurrentTextureBlendMode;"
              "UVSet;");
    for (DezProperty p = texture->GetFirstProperty(); p.IsValid(); p = texture->GetNextProperty(p))
    {
        const std::string name = p.GetNameAsCStr();
        // Only these four can be animated. The pivots are not, although they hold three doubles
        // just like the translation.
        const bool animatable =
            name == "Texture alpha" || name == "Translation" || name == "Rotation" || name == "Scaling";
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << name;
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eAnimatable), animatable) << name;
    }
    // With 6 labels the valid values are 0 to 5, so index 5 below is the last one.
    EXPECT_EQ(texture->TextureTypeUse.GetEnumCount(), 6);
    EXPECT_STREQ(texture->TextureTypeUse.GetEnumValue(5), "Bump Map (NormalMap)");
    EXPECT_EQ(texture->CurrentMappingType.GetEnumCount(), 11);
    // Label 7 is "Environment", but setting the type eEnvironment stores 6 and a stored 7 reads
    // back as eNull, as the mapping test shows.
    EXPECT_STREQ(texture->CurrentMappingType.GetEnumValue(7), "Environment");
    EXPECT_EQ(texture->WrapModeV.GetEnumCount(), 2);
    EXPECT_EQ(texture->CurrentTextureBlendMode.GetEnumCount(), 4);
    EXPECT_EQ(texture->CurrentTextureBlendMode.GetPropertyDataType(), DezEnumDT);

    EXPECT_EQ(texture->GetTextureUse(), DezTexture::eStandard);
    EXPECT_DOUBLE_EQ(texture->GetDefaultAlpha(), 1.0);
    // The property's 0 stands for UV mapping. Property values and enum values are separate
    // numberings, so both are checked.
    EXPECT_EQ(texture->CurrentMappingType.Get(), 0);
    EXPECT_EQ(texture->GetMappingType(), DezTexture::eUV);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), DezTexture::ePlanarNormalX);
    EXPECT_EQ(texture->GetWrapModeU(), DezTexture::eRepeat);
    EXPECT_FALSE(texture->GetSwapUV());
    EXPECT_TRUE(texture->GetPremultiplyAlpha());
    EXPECT_EQ(texture->GetBlendMode(), DezTexture::eAdditive);
    EXPECT_STREQ(texture->UVSet.Get().Buffer(), "default");
    EXPECT_DOUBLE_EQ(texture->GetScaleU(), 1.0);
    EXPECT_EQ(texture->GetAlphaSource(), DezTexture::eNone);
    // The bitwise OR is 0 only if all four croppings are 0.
    EXPECT_EQ(texture->GetCroppingLeft() | texture->GetCroppingRight() | texture->GetCroppingTop() |
                  texture->GetCroppingBottom(),
              0);
    EXPECT_EQ(texture->GetUVScaling(), DezVector2(1.0, 1.0));
    EXPECT_EQ(texture->GetUVTranslation(), DezVector2(0.0, 0.0));
    EXPECT_STREQ(texture->GetTextureType().Buffer(), "TextureVideoClip");

    // The file texture's page continues with its own two; its use labels are not doubled.
    DezFileTexture* file = DezFileTexture::Create(mManager, "f");
    DezFileTexture* second = DezFileTexture::Create(mManager, "g");
    // Compares the second instance, so it also shows that creating a further object adds no
    // properties to the page.
    EXPECT_EQ(PropertyNames(*second), PropertyNames(*texture) + "UseMaterial;UseMipMap;");
    EXPECT_EQ(file->TextureTypeUse.GetEnumCount(), 6);
    // If each creation added its labels again, the count would grow past 6 with the second object.
    EXPECT_EQ(second->TextureTypeUse.GetEnumCount(), 6);
    EXPECT_FALSE(file->UseMipMap.Get());
    EXPECT_FALSE(file->UseMipMap.GetFlag(DezPropertyFlags::eAnimatable));
    DezProceduralTexture* procedural = DezProceduralTexture::Create(mManager, "p");
    EXPECT_EQ(PropertyNames(*procedural), PropertyNames(*texture) + "BlobProp;");
}

// Runs the link both ways: first from the setter to the property, then from the property to the
// members.
TEST_F(TextureTest, MappingTypeAndPropertyFollowTheFixedTables)
{
    DezTexture* texture = DezTexture::Create(mManager, "t");
    const struct
    {
        // Expected property value for each type. ePlanar gives 2 because the value also depends on
        // the planar normal, which is still X here.
        DezTexture::EMappingType type;
        int value;
    } setCases[] = {{DezTexture::eNull, 10},       {DezTexture::eSpherical, 4}, {DezTexture::eCylindrical, 5},
                    {DezTexture::eBox, 8},         {DezTexture::eFace, 9},      {DezTexture::eUV, 0},
                    {DezTexture::eEnvironment, 6}, {DezTexture::ePlanar, 2}};
    for (const auto& c : setCases)
    {
        // The type is read back after the property has changed, so the update coming from the
        // property must not replace it with another type.
        texture->SetMappingType(c.type);
        EXPECT_EQ(texture->CurrentMappingType.Get(), c.value) << c.type;
        EXPECT_EQ(texture->GetMappingType(), c.type) << c.type;
    }
    // An unknown type gives "None" in the property, and the property read back gives eNull.
    texture->SetMappingType(DezTexture::eUV);
    // The step through eUV puts the property at 0 first, so the 10 can only come from the unknown
    // type.
    texture->SetMappingType(static_cast<DezTexture::EMappingType>(42));
    EXPECT_EQ(texture->CurrentMappingType.Get(), 10);
    EXPECT_EQ(texture->GetMappingType(), DezTexture::eNull);

    // A value set on the property (as a reader does) decides the members.
    const struct
    {
        // Values 1, 2 and 3 mean planar with normal Z, X and Y, and set both members. The other
        // values set the type and leave the normal alone. 7, 10 and 11 all give eNull, and 11 is
        // past the last label, yet the set still succeeds.
        int value;
        DezTexture::EMappingType type;
        DezTexture::EPlanarMappingNormal normal;
    } notifyCases[] = {{0, DezTexture::eUV, DezTexture::ePlanarNormalX},
                       {1, DezTexture::ePlanar, DezTexture::ePlanarNormalZ},
                       {2, DezTexture::ePlanar, DezTexture::ePlanarNormalX},
                       {3, DezTexture::ePlanar, DezTexture::ePlanarNormalY},
                       {4, DezTexture::eSpherical, DezTexture::ePlanarNormalY},
                       {5, DezTexture::eCylindrical, DezTexture::ePlanarNormalY},
                       {6, DezTexture::eEnvironment, DezTexture::ePlanarNormalY},
                       {7, DezTexture::eNull, DezTexture::ePlanarNormalY},
                       {8, DezTexture::eBox, DezTexture::ePlanarNormalY},
                       {9, DezTexture::eFace, DezTexture::ePlanarNormalY},
                       {10, DezTexture::eNull, DezTexture::ePlanarNormalY},
                       {11, DezTexture::eNull, DezTexture::ePlanarNormalY}};
    // Row 0 expects the normal X, and a UV value does not set it, so it is put in place first.
    texture->SetPlanarMappingNormal(DezTexture::ePlanarNormalX);
    for (const auto& c : notifyCases)
    {
        // Row 3 has already left the normal at Y. Setting it here makes rows 4 to 11 independent
        // of that, since their values do not touch it.
        if (c.value == 4)
            texture->SetPlanarMappingNormal(DezTexture::ePlanarNormalY);
        // Each value differs from the one before, from 10 to 0 and then up to 11, which matters
        // because setting an unchanged value answers false.
        EXPECT_TRUE(texture->CurrentMappingType.Set(c.value));
        EXPECT_EQ(texture->GetMappingType(), c.type) << c.value;
        EXPECT_EQ(texture->GetPlanarMappingNormal(), c.normal) << c.value;
    }
}

TEST_F(TextureTest, PlanarNormalUpdatesThePropertyOnlyForPlanarMapping)
{
    DezTexture* texture = DezTexture::Create(mManager, "t");
    // With UV mapping the normal goes to the member only. The property stays 0 until planar
    // mapping is chosen, and then becomes 1, the value for Z.
    texture->SetPlanarMappingNormal(DezTexture::ePlanarNormalZ);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 0);
    texture->SetMappingType(DezTexture::ePlanar);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 1);
    // Mapping is planar now, so a new normal moves the property at once, from 1 to 3.
    texture->SetPlanarMappingNormal(DezTexture::ePlanarNormalY);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 3);
    EXPECT_EQ(texture->GetMappingType(), DezTexture::ePlanar);
    // An unknown normal is stored but leaves the property alone.
    texture->SetPlanarMappingNormal(static_cast<DezTexture::EPlanarMappingNormal>(9));
    EXPECT_EQ(texture->CurrentMappingType.Get(), 3);
    // Choosing planar again finds no property value for normal 9, so the property keeps 3. The
    // stored 9 survives too, as no property change overwrites it with Y.
    texture->SetMappingType(DezTexture::ePlanar);
    EXPECT_EQ(texture->CurrentMappingType.Get(), 3);
    EXPECT_EQ(texture->GetPlanarMappingNormal(), 9);
}

// The labels are in another order than the enum, so each use is checked through its fixed property
// value and back.
TEST_F(TextureTest, TextureUseMapsToTheLabelValues)
{
    DezTexture* texture = DezTexture::Create(mManager, "t");
    const struct
    {
        DezTexture::ETextureUse use;
        // eStandard comes last: its 0 is the default too, and here it must replace the 5 left by
        // the bump row.
        int value;
    } cases[] = {{DezTexture::eShadowMap, 3},
                 {DezTexture::eLightMap, 4},
                 {DezTexture::eSphericalReflectionMap, 1},
                 {DezTexture::eSphereReflectionMap, 2},
                 {DezTexture::eBumpNormalMap, 5},
                 {DezTexture::eStandard, 0}};
    for (const auto& c : cases)
    {
        texture->SetTextureUse(c.use);
        EXPECT_EQ(texture->TextureTypeUse.Get(), c.value);
        EXPECT_EQ(texture->GetTextureUse(), c.use);
    }
    texture->SetTextureUse(DezTexture::eLightMap);
    // Starts from 4, the light map, so the 0 shows that an unknown use is stored as standard and
    // not ignored.
    texture->SetTextureUse(static_cast<DezTexture::ETextureUse>(17));
    EXPECT_EQ(texture->TextureTypeUse.Get(), 0);
    // A value beyond the 6 labels can be on the property; reading the use then falls back to
    // eStandard.
    texture->TextureTypeUse.Set(9);
    EXPECT_EQ(texture->GetTextureUse(), DezTexture::eStandard);
}

TEST_F(TextureTest, PlacementSettersStoreWhatTheyAreGiven)
{
    DezTexture* texture = DezTexture::Create(mManager, "t");
    // The arguments go left, top, right, bottom. Four different numbers make any swap show up.
    texture->SetCropping(1, 2, 3, 4);
    EXPECT_EQ(texture->GetCroppingLeft(), 1);
    EXPECT_EQ(texture->GetCroppingTop(), 2);
    EXPECT_EQ(texture->GetCroppingRight(), 3);
    EXPECT_EQ(texture->GetCroppingBottom(), 4);

    // U and V go to x and y, while z is 1 for scaling and 0 for translation.
    EXPECT_TRUE(texture->SetScale(2.0, 3.0));
    EXPECT_EQ(texture->Scaling.Get(), DezDouble3(2.0, 3.0, 1.0));
    DezVector4 s;
    // The getter fills the caller's vector and returns that same object. The property has three
    // components, so the fourth comes out as 1.
    EXPECT_EQ(&texture->GetDefaultS(s), &s);
    EXPECT_EQ(s, DezVector4(2.0, 3.0, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(texture->GetScaleV(), 3.0);
    texture->SetTranslation(5.0, 6.0);
    EXPECT_EQ(texture->Translation.Get(), DezDouble3(5.0, 6.0, 0.0));
    EXPECT_DOUBLE_EQ(texture->GetTranslationU(), 5.0);
    EXPECT_DOUBLE_EQ(texture->GetTranslationV(), 6.0);
    texture->SetRotation(7.0, 8.0, 9.0);
    // The sum of 7 and 8 checks U and V together.
    EXPECT_DOUBLE_EQ(texture->GetRotationU() + texture->GetRotationV(), 15.0);
    EXPECT_DOUBLE_EQ(texture->GetRotationW(), 9.0);

    // The answer is that of the second set, which an unchanged value fails.
    EXPECT_FALSE(texture->SetWrapMode(DezTexture::eClamp, DezTexture::eRepeat));
    // U did change although the call answered false, so a caller cannot read false as "nothing was
    // stored".
    EXPECT_EQ(texture->GetWrapModeU(), DezTexture::eClamp);
    EXPECT_EQ(texture->GetWrapModeV(), DezTexture::eRepeat);
    // U is already eClamp here, but V changes from eRepeat and its result decides.
    EXPECT_TRUE(texture->SetWrapMode(DezTexture::eClamp, DezTexture::eClamp));
    EXPECT_EQ(texture->GetWrapModeV(), DezTexture::eClamp);
    EXPECT_TRUE(texture->SetBlendMode(DezTexture::eModulate2));
    EXPECT_EQ(texture->GetBlendMode(), DezTexture::eModulate2);
    // No clamping of the alpha; an equal value is not stored again.
    EXPECT_TRUE(texture->SetDefaultAlpha(2.5));
    EXPECT_DOUBLE_EQ(texture->GetDefaultAlpha(), 2.5);
    EXPECT_TRUE(texture->SetSwapUV(true));
    EXPECT_TRUE(texture->GetSwapUV());
    texture->SetAlphaSource(DezTexture::eBlack);
    EXPECT_EQ(texture->GetAlphaSource(), DezTexture::eBlack);
    DezVector2 uv(0.5, 0.25);
    // Both setters get the same vector and keep their own copies, which the next steps rely on.
    texture->SetUVScaling(uv);
    texture->SetUVTranslation(uv);
    // The getter returns a reference into the texture, so this write changes the stored
    // translation to (3, 0.25) and leaves the scaling at (0.5, 0.25).
    texture->GetUVTranslation()[0] = 3.0;
    EXPECT_EQ(texture->GetUVScaling(), DezVector2(0.5, 0.25));
    EXPECT_EQ(texture->GetUVTranslation(), DezVector2(3.0, 0.25));
}

TEST_F(TextureTest, ComparisonIgnoresNumberedNameTailsAndUncomparedValues)
{
    // Digits and blanks are cut from the end of both names: "wood 12" and "wood3" with its tab
    // each become "wood". All other values are defaults, so the textures are equal.
    DezTexture* a = DezTexture::Create(mManager, "wood 12");
    DezTexture* b = DezTexture::Create(mManager, "wood3\t");
    EXPECT_TRUE(*a == *b);
    // Names of digits and blanks only become empty.
    DezTexture* digits = DezTexture::Create(mManager, "123 ");
    DezTexture* empty = DezTexture::Create(mManager, "");
    EXPECT_TRUE(*digits == *empty);
    EXPECT_FALSE(*a == *empty);
    // "woody" has no such tail to cut, so it stays different from "wood".
    DezTexture* other = DezTexture::Create(mManager, "woody");
    EXPECT_FALSE(*a == *other);

    // Not compared: the z of translation and scaling, wrap modes, blend mode, UV
    // set, pivots and the mapping property.
    b->Translation.Set(DezDouble3(0.0, 0.0, 4.0));
    b->Scaling.Set(DezDouble3(1.0, 1.0, 7.0));
    b->SetWrapMode(DezTexture::eClamp, DezTexture::eClamp);
    b->SetBlendMode(DezTexture::eModulate);
    b->UVSet.Set(DezString("map2"));
    b->TextureRotationPivot.Set(DezDouble3(1.0, 1.0, 1.0));
    // One comparison covers all the changes above, which have piled up on b while a kept its
    // defaults.
    EXPECT_TRUE(*a == *b);

    // Each compared value on its own makes a difference.
    using Change = void (*)(DezTexture&);
    // Lambdas without captures convert to plain function pointers, so they fit in an array. Each
    // moves one value away from its default, often in a single component, such as W of the
    // rotation or V of the translation.
    const Change changes[] = {
        [](DezTexture& t) { t.SetTranslation(0.0, 1.0); },
        [](DezTexture& t) { t.SetRotation(0.0, 0.0, 1.0); },
        [](DezTexture& t) { t.SetScale(1.0, 2.0); },
        [](DezTexture& t) { t.SetDefaultAlpha(0.5); },
        [](DezTexture& t) { t.SetCropping(0, 0, 0, 1); },
        [](DezTexture& t) { t.SetAlphaSource(DezTexture::eRGBIntensity); },
        [](DezTexture& t) { t.SetMappingType(DezTexture::eBox); },
        [](DezTexture& t) { t.SetPlanarMappingNormal(DezTexture::ePlanarNormalY); },
        [](DezTexture& t) { t.SetTextureUse(DezTexture::eLightMap); },
        [](DezTexture& t) { t.SetSwapUV(true); },
        [](DezTexture& t) { t.SetPremultiplyAlpha(false); },
        [](DezTexture& t)
        {
            // The first component alone differs from the default (1, 1).
            DezVector2 v(2.0, 1.0);
            t.SetUVScaling(v);
        },
        [](DezTexture& t)
        {
            DezVector2 v(0.0, 0.1);
            t.SetUVTranslation(v);
        },
    };
    for (size_t i = 0; i < sizeof(changes) / sizeof(changes[0]); ++i)
    {
        // A fresh "wood" equals a until the change is applied, so a failed comparison has exactly
        // one cause. The index in the message tells which change went unnoticed.
        DezTexture* changed = DezTexture::Create(mManager, "wood");
        changes[i](*changed);
        EXPECT_FALSE(*a == *changed) << "change " << i;
        changed->Destroy();
    }
    // Doubles compare exactly: a NaN alpha is not equal even to itself.
    a->SetDefaultAlpha(std::numeric_limits<double>::quiet_NaN());
    // Comparing an object with itself shows that there is no shortcut for equal addresses: a NaN
    // alpha makes the result false here too.
    EXPECT_FALSE(*a == *a);
}

// Cropping takes part in the comparison but not in Copy, so a copy equals its source only when the
// croppings happen to match.
TEST_F(TextureTest, CopyAndCloneCarryEveryComparedValueButTheCropping)
{
    DezTexture* source = DezTexture::Create(mManager, "source");
    source->SetCropping(1, 2, 3, 4);
    source->SetAlphaSource(DezTexture::eRGBIntensity);
    source->SetPlanarMappingNormal(DezTexture::ePlanarNormalZ);
    source->SetMappingType(DezTexture::ePlanar);
    DezVector2 uv(2.0, 3.0);
    source->SetUVScaling(uv);
    source->SetUVTranslation(uv);
    source->SetScale(4.0, 5.0);
    source->SetTextureUse(DezTexture::eBumpNormalMap);

    DezTexture* copy = DezTexture::Create(mManager, "copy");
    // Values unlike both the source's and the default 0 show whether Copy leaves, takes or clears
    // the cropping.
    copy->SetCropping(5, 6, 7, 8);
    EXPECT_EQ(&copy->Copy(*source), copy);
    // The copy keeps its own cropping.
    EXPECT_EQ(copy->GetCroppingLeft(), 5);
    EXPECT_EQ(copy->GetCroppingTop(), 6);
    EXPECT_EQ(copy->GetCroppingRight(), 7);
    EXPECT_EQ(copy->GetCroppingBottom(), 8);
    // The cropping is the one difference left: once it is set to the source's values, the
    // comparison below succeeds.
    EXPECT_FALSE(*copy == *source);
    copy->SetCropping(1, 2, 3, 4);
    EXPECT_EQ(copy->GetMappingType(), DezTexture::ePlanar);
    EXPECT_EQ(copy->GetPlanarMappingNormal(), DezTexture::ePlanarNormalZ);
    // The value 1, planar with normal Z, fits the two copied members, so both sides of the mapping
    // state arrive in step.
    EXPECT_EQ(copy->CurrentMappingType.Get(), 1);
    EXPECT_DOUBLE_EQ(copy->GetScaleU(), 4.0);
    EXPECT_TRUE(*copy == *source);

    DezTexture* clone = static_cast<DezTexture*>(source->Clone());
    ASSERT_NE(clone, nullptr);
    // A clone is a new object with cropping 0, not the source's 3, because cloning does not carry
    // the cropping either.
    EXPECT_EQ(clone->GetCroppingRight(), 0);
    clone->SetCropping(1, 2, 3, 4);
    EXPECT_TRUE(*clone == *source);

    // Another class is not copied.
    DezFileTexture* file = DezFileTexture::Create(mManager, "file");
    // The source has cropping 1 and the bump use, but a file texture takes neither from a plain
    // texture, although its class derives from it.
    file->Copy(*source);
    EXPECT_EQ(file->GetCroppingLeft(), 0);
    EXPECT_EQ(file->GetTextureUse(), DezTexture::eStandard);
}

TEST_F(TextureTest, ResetRestoresMembersAndKeepsProperties)
{
    DezFileTexture* texture = DezFileTexture::Create(mManager, "t");
    texture->SetFileName("a.png");
    texture->SetCropping(1, 2, 3, 4);
    texture->SetMappingType(DezTexture::eSpherical);
    texture->SetAlphaSource(DezTexture::eBlack);
    texture->SetScale(2.0, 2.0);
    texture->Reset();
    EXPECT_EQ(texture->GetMappingType(), DezTexture::eUV);
    // After Reset the member says UV while the property still holds 4, spherical. Reset does not
    // bring the two together, so code that reads the property sees the old mapping.
    EXPECT_EQ(texture->CurrentMappingType.Get(), 4);
    EXPECT_EQ(texture->GetCroppingTop(), 0);
    EXPECT_EQ(texture->GetAlphaSource(), DezTexture::eNone);
    // The scale is kept in the Scaling property, which Reset leaves alone.
    EXPECT_DOUBLE_EQ(texture->GetScaleU(), 2.0);
    // The file name is not on the property page, yet it survives Reset as well.
    EXPECT_STREQ(texture->GetFileName(), "a.png");
}

TEST_F(TextureTest, FileTextureNamesAndMaterialUse)
{
    DezFileTexture* texture = DezFileTexture::Create(mManager, "t");
    EXPECT_STREQ(texture->GetFileName(), "");
    EXPECT_TRUE(texture->SetFileName("/maps/wood.png"));
    // Empty and null names are refused, and the name set before stays in place.
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_FALSE(texture->SetFileName(nullptr));
    EXPECT_STREQ(texture->GetFileName(), "/maps/wood.png");
    EXPECT_TRUE(texture->SetRelativeFileName("wood.png"));
    EXPECT_FALSE(texture->SetRelativeFileName(""));
    EXPECT_STREQ(texture->GetRelativeFileName(), "wood.png");
    texture->SetMediaName("clip");
    EXPECT_STREQ(texture->GetMediaName().Buffer(), "clip");

    EXPECT_EQ(texture->GetMaterialUse(), DezFileTexture::eDefaultMaterial);
    EXPECT_TRUE(texture->SetMaterialUse(DezFileTexture::eModelMaterial));
    // The material use is stored as a bool property, where true means eModelMaterial.
    EXPECT_TRUE(texture->UseMaterial.Get());
    EXPECT_EQ(texture->GetMaterialUse(), DezFileTexture::eModelMaterial);

    // Comparison: file name, media name and material use count; the relative name
    // and mip-mapping do not.
    DezFileTexture* other = DezFileTexture::Create(mManager, "t2");
    // The first comparison must be equal, so that each later difference stands on its own.
    other->Copy(*texture);
    EXPECT_STREQ(other->GetRelativeFileName(), "wood.png");
    EXPECT_TRUE(*other == *texture);
    other->SetRelativeFileName("elsewhere.png");
    other->UseMipMap.Set(true);
    EXPECT_TRUE(*other == *texture);
    other->SetMediaName("clip2");
    EXPECT_FALSE(*other == *texture);
    // Puts the media name back before the next change, so that the file name is the only
    // difference tested.
    other->SetMediaName("clip");
    other->SetFileName("/maps/oak.png");
    EXPECT_FALSE(*other == *texture);
    other->SetFileName("/maps/wood.png");
    other->SetMaterialUse(DezFileTexture::eDefaultMaterial);
    EXPECT_FALSE(*other == *texture);
}

// A file texture and its first connected video keep the same names: a set on either side reaches
// the other. Media names and Copy stay out of this exchange.
TEST_F(TextureTest, FileNamesStayInStepWithTheConnectedVideo)
{
    DezFileTexture* texture = DezFileTexture::Create(mManager, "t");
    DezVideo* video = DezVideo::Create(mManager, "clip");
    // A plain object before the video is passed over.
    DezObject* plain = DezObject::Create(mManager, "plain");
    ASSERT_TRUE(texture->ConnectSrcObject(plain));
    ASSERT_TRUE(texture->ConnectSrcObject(video));
    // The name is set on the video, and the texture has it without a call of its own.
    EXPECT_TRUE(video->SetFileName("old.png"));
    EXPECT_STREQ(texture->GetFileName(), "old.png");

    // Texture side: the video takes the name and hands it back once (a name loop
    // would never return).
    EXPECT_TRUE(texture->SetFileName("new.png"));
    EXPECT_EQ(video->GetFileName(), "new.png");
    EXPECT_STREQ(texture->GetFileName(), "new.png");
    // Setting the same name again still answers true, unlike setting an unchanged property value.
    EXPECT_TRUE(texture->SetFileName("new.png"));
    EXPECT_EQ(video->GetFileName(), "new.png");

    // Video side: the texture follows.
    EXPECT_TRUE(video->SetFileName("from-video.png"));
    EXPECT_STREQ(texture->GetFileName(), "from-video.png");

    // Relative names travel the same way; the media name never does.
    EXPECT_TRUE(texture->SetRelativeFileName("rel/a.png"));
    EXPECT_EQ(video->GetRelativeFileName(), "rel/a.png");
    EXPECT_TRUE(video->SetRelativeFileName("rel/b.png"));
    EXPECT_STREQ(texture->GetRelativeFileName(), "rel/b.png");
    texture->SetMediaName("media");
    // The video's object name is compared here, to show that the media name does not rename it.
    EXPECT_STREQ(video->GetName(), "clip");
    // Empty names change neither side.
    EXPECT_FALSE(texture->SetFileName(""));
    EXPECT_EQ(video->GetFileName(), "from-video.png");

    // Only the first video counts.
    DezVideo* second = DezVideo::Create(mManager, "second");
    // This video is connected after the first, and the search stops at the first one it finds.
    ASSERT_TRUE(texture->ConnectSrcObject(second));
    EXPECT_TRUE(texture->SetFileName("first-only.png"));
    EXPECT_EQ(video->GetFileName(), "first-only.png");
    EXPECT_FALSE(second->GetFileName() == "first-only.png");

    // A copy takes the names without touching its own video.
    DezFileTexture* copy = DezFileTexture::Create(mManager, "copy");
    DezVideo* otherVideo = DezVideo::Create(mManager, "clip2");
    ASSERT_TRUE(copy->ConnectSrcObject(otherVideo));
    EXPECT_TRUE(otherVideo->SetFileName("own.png"));
    // Copy must store the names without going through the linked setter; otherwise "own.png" on
    // the other video would be replaced.
    copy->Copy(*texture);
    EXPECT_STREQ(copy->GetFileName(), "first-only.png");
    EXPECT_EQ(otherVideo->GetFileName(), "own.png");

    // An object that only carries the video's run-time class is not a video.
    DezFileTexture* lone = DezFileTexture::Create(mManager, "lone");
    DezObject* fake = DezObject::Create(mManager, "fake");
    // The object claims the video class but is a plain DezObject in C++. The search has to test
    // the real type, since using it as a video would reach members it does not have.
    fake->SetRuntimeClassId(DezVideo::ClassId);
    ASSERT_TRUE(lone->ConnectSrcObject(fake));
    // Without a real video the name is simply stored, and the set still succeeds.
    EXPECT_TRUE(lone->SetFileName("alone.png"));
    EXPECT_STREQ(lone->GetFileName(), "alone.png");
}

TEST_F(TextureTest, ProceduralTextureBlob)
{
    DezProceduralTexture* texture = DezProceduralTexture::Create(mManager, "p");
    EXPECT_EQ(texture->GetBlob().Size(), 0);
    const char bytes[] = "noise:4";
    // 7 is the number of characters in "noise:4", so the terminating zero of the array is left
    // out.
    DezBlob blob(bytes, 7);
    EXPECT_TRUE(texture->SetBlob(blob));
    EXPECT_EQ(texture->GetBlob(), blob);

    // It has the same name as the first, so the blob is the only difference between the two.
    DezProceduralTexture* other = DezProceduralTexture::Create(mManager, "p");
    EXPECT_FALSE(*other == *texture);
    other->Copy(*texture);
    EXPECT_TRUE(*other == *texture);
    EXPECT_EQ(other->GetBlob(), blob);

    texture->SetCropping(1, 1, 1, 1);
    texture->Reset();
    // Reset empties the blob although it is a property, while the properties of the base class
    // keep their values.
    EXPECT_EQ(texture->GetBlob().Size(), 0);
    EXPECT_EQ(texture->GetCroppingLeft(), 0);
    // The copy keeps its bytes after the source was reset, so the two do not depend on each other.
    EXPECT_EQ(other->GetBlob(), blob);
}
