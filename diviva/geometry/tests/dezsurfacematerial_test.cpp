// Surface materials: shading models, channel properties, defaults, page order and
// the colour and double parameter helpers.
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

// googletest builds a new fixture object for each test, so every test has its own manager, made in
// the constructor and destroyed after the test body, also when an ASSERT ended the body early.
struct Materials : ::testing::Test
{
    Materials() : manager(DezManager::Create()) {}
    ~Materials() override { manager->Destroy(); }
    DezManager* manager;
};

// Walks the page by passing each property back to get the next, until an invalid one ends the
// loop. The names come out in page order, and an object without properties gives an empty vector.
std::vector<std::string> PageNames(const DezObject& object)
{
    std::vector<std::string> names;
    for (DezProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p))
        names.emplace_back(p.GetNameAsCStr());
    return names;
}

// Reads the property as three doubles, so it must hold that type. The property name is added to
// each message because a failure is reported at these lines, not at the caller's.
void ExpectDouble3(const DezProperty& property, double a, double b, double c)
{
    const DezDouble3 v = property.Get<DezDouble3>();
    EXPECT_DOUBLE_EQ(v[0], a) << property.GetNameAsCStr();
    EXPECT_DOUBLE_EQ(v[1], b) << property.GetNameAsCStr();
    EXPECT_DOUBLE_EQ(v[2], c) << property.GetNameAsCStr();
}

} // namespace

TEST_F(Materials, EachClassReportsItsShadingModelAndClass)
{
    DezSurfaceMaterial* plain = DezSurfaceMaterial::Create(manager, "plain");
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(manager, "lambert");
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    // Stops here if a creation failed, since the lines below dereference all three pointers.
    ASSERT_TRUE(plain && lambert && phong);
    EXPECT_STREQ(plain->ShadingModel.Get().Buffer(), "Unknown");
    EXPECT_STREQ(lambert->ShadingModel.Get().Buffer(), "Lambert");
    EXPECT_STREQ(phong->ShadingModel.Get().Buffer(), "Phong");
    EXPECT_FALSE(phong->MultiLayer.Get());
    // A second Phong, built from the class page, keeps "Phong"; the first Lambert too.
    DezSurfacePhong* second = DezSurfacePhong::Create(manager, "second");
    EXPECT_STREQ(second->ShadingModel.Get().Buffer(), "Phong");
    EXPECT_STREQ(lambert->ShadingModel.Get().Buffer(), "Lambert");

    // Is follows the inheritance upwards only: a Phong is a Lambert and a surface material, but a
    // Lambert is no Phong.
    EXPECT_TRUE(phong->Is<DezSurfaceLambert>());
    EXPECT_TRUE(phong->Is<DezSurfaceMaterial>());
    EXPECT_FALSE(lambert->Is<DezSurfacePhong>());
    // The file type name and the name prefix are the general "Material" ones, so they do not tell
    // a Phong from another material; the shading model does.
    EXPECT_STREQ(phong->GetClassId().GetDezFileTypeName(), "Material");
    EXPECT_STREQ(phong->GetNameSpacePrefix().Buffer(), "Material::");
    EXPECT_TRUE(plain->GetObjectFlags(DezObject::eInitialized));

    // Create takes either a manager or a containing object, so the casts pick the overload. With
    // null for either one, nothing is created and null comes back.
    EXPECT_EQ(DezSurfacePhong::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
    EXPECT_EQ(DezSurfaceLambert::Create(static_cast<DezManager*>(nullptr), "none"), nullptr);
    // An object given in place of the manager becomes the container: the new Phong is connected to
    // it as a source.
    DezSurfacePhong* member = DezSurfacePhong::Create(plain, "member");
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(plain->IsConnectedSrcObject(member));
}

// Uses a Phong because its page also holds the channels it inherits, so one table covers them all.
TEST_F(Materials, ChannelsHaveTheirDataTypesDefaultsAndFlags)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    ASSERT_NE(phong, nullptr);
    // One expected channel. The type is the data type's name, and b and c are not looked at when
    // the property holds a single double.
    struct Row
    {
        const char* name;
        const char* type;
        bool animatable;
        double a, b, c; // a double channel uses a only
    };
    // The bump, normal map and displacement channels are the ones that are not animatable. Each
    // factor defaults to 1 except the transparency factor, whose 0 goes with the black transparent
    // colour.
    const Row rows[] = {
        {"EmissiveColor", "Color", true, 0, 0, 0},
        {"EmissiveFactor", "Number", true, 1, 0, 0},
        {"AmbientColor", "Color", true, 0.2, 0.2, 0.2},
        {"AmbientFactor", "Number", true, 1, 0, 0},
        {"DiffuseColor", "Color", true, 0.8, 0.8, 0.8},
        {"DiffuseFactor", "Number", true, 1, 0, 0},
        {"Bump", "Vector", false, 0, 0, 0},
        {"NormalMap", "Vector", false, 0, 0, 0},
        {"BumpFactor", "Number", false, 1, 0, 0},
        {"TransparentColor", "Color", true, 0, 0, 0},
        {"TransparencyFactor", "Number", true, 0, 0, 0},
        {"DisplacementColor", "Color", false, 0, 0, 0},
        {"DisplacementFactor", "Number", false, 1, 0, 0},
        {"VectorDisplacementColor", "Color", false, 0, 0, 0},
        {"VectorDisplacementFactor", "Number", false, 1, 0, 0},
        {"SpecularColor", "Color", true, 0.2, 0.2, 0.2},
        {"SpecularFactor", "Number", true, 1, 0, 0},
        {"ShininessExponent", "Number", true, 20, 0, 0},
        {"ReflectionColor", "Color", true, 0, 0, 0},
        {"ReflectionFactor", "Number", true, 1, 0, 0},
    };
    for (const Row& row : rows)
    {
        const DezProperty p = phong->FindProperty(row.name);
        // A missing channel ends the test, as the checks below need a valid property; the other
        // checks let the loop go on to the next row.
        ASSERT_TRUE(p.IsValid()) << row.name;
        EXPECT_STREQ(p.GetPropertyDataType().GetName(), row.type) << row.name;
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eAnimatable), row.animatable) << row.name;
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << row.name;
        EXPECT_STREQ(p.GetLabel().Buffer(), "") << row.name;
        // Chooses by stored type, not by data type name: "Color" and "Vector" are both three
        // doubles, so DiffuseColor and Bump go the same way, while "Number" is read as one double.
        if (p.GetType() == eDezDouble3)
            ExpectDouble3(p, row.a, row.b, row.c);
        else
            EXPECT_DOUBLE_EQ(p.Get<double>(), row.a) << row.name;
    }
    // These two are checked outside the table because a string and a bool do not fit its double
    // columns.
    EXPECT_STREQ(phong->ShadingModel.GetPropertyDataType().GetName(), "KString");
    EXPECT_STREQ(phong->MultiLayer.GetPropertyDataType().GetName(), "Bool");
    EXPECT_FALSE(phong->ShadingModel.GetFlag(DezPropertyFlags::eAnimatable));

    // The members are the properties of the same names.
    EXPECT_EQ(phong->Diffuse, phong->FindProperty(DezSurfaceMaterial::sDiffuse));
    EXPECT_EQ(phong->NormalMap, phong->FindProperty("NormalMap"));
    EXPECT_EQ(phong->Shininess, phong->FindProperty(DezSurfaceMaterial::sShininess));
    // The public default constants must agree with the values in the table: 0 for
    // TransparencyFactor and 0.8 for the green of DiffuseColor.
    EXPECT_DOUBLE_EQ(DezSurfaceLambert::sTransparencyFactorDefault, 0.0);
    EXPECT_DOUBLE_EQ(DezSurfaceLambert::sDiffuseDefault[1], 0.8);
}

TEST_F(Materials, PropertyPageListsTheChannelsInCreationOrder)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    // The base material adds the first 2 names, Lambert the next 15 and Phong the last 5.
    // Comparing whole vectors catches a missing, extra or moved property.
    const std::vector<std::string> expected = {"ShadingModel",
                                               "MultiLayer",
                                               "EmissiveColor",
                                               "EmissiveFactor",
                                               "AmbientColor",
                                               "AmbientFactor",
                                               "DiffuseColor",
                                               "DiffuseFactor",
                                               "Bump",
                                               "NormalMap",
                                               "BumpFactor",
                                               "TransparentColor",
                                               "TransparencyFactor",
                                               "DisplacementColor",
                                               "DisplacementFactor",
                                               "VectorDisplacementColor",
                                               "VectorDisplacementFactor",
                                               "SpecularColor",
                                               "SpecularFactor",
                                               "ShininessExponent",
                                               "ReflectionColor",
                                               "ReflectionFactor"};
    EXPECT_EQ(PageNames(*phong), expected);
    DezSurfaceMaterial* plain = DezSurfaceMaterial::Create(manager, "plain");
    // The parentheses around the vector are needed: without them the macro would split its
    // argument at the comma between the braces.
    EXPECT_EQ(PageNames(*plain), (std::vector<std::string>{"ShadingModel", "MultiLayer"}));
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(manager, "lambert");
    // 2 base properties and 15 Lambert channels make 17; a Phong has 5 more, 22 in all.
    EXPECT_EQ(PageNames(*lambert).size(), 17u);
}

TEST_F(Materials, InstancesKeepTheirOwnValuesAndCopiesTakeThem)
{
    DezSurfacePhong* a = DezSurfacePhong::Create(manager, "a");
    DezSurfacePhong* b = DezSurfacePhong::Create(manager, "b");
    // Only a gets new values. That b still reads 0.8 and 20 shows that a set on one instance does
    // not write to the defaults the others read.
    a->Diffuse.Set(DezDouble3(0.1, 0.2, 0.3));
    a->Shininess.Set(42.0);
    ExpectDouble3(b->Diffuse, 0.8, 0.8, 0.8);
    EXPECT_DOUBLE_EQ(b->Shininess.Get(), 20.0);

    // Clone returns a base pointer; the cast holds because the source is a Phong.
    auto* deep = static_cast<DezSurfacePhong*>(a->Clone(DezObject::eDeepClone));
    ASSERT_NE(deep, nullptr);
    ExpectDouble3(deep->Diffuse, 0.1, 0.2, 0.3);
    EXPECT_DOUBLE_EQ(deep->Shininess.Get(), 42.0);
    EXPECT_STREQ(deep->ShadingModel.Get().Buffer(), "Phong");

    // Copy between different material classes changes nothing.
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(manager, "lambert");
    // A Phong is also a Lambert, yet its diffuse (0.1, 0.2, 0.3) does not arrive: Copy needs the
    // same class on both sides.
    lambert->Copy(*a);
    ExpectDouble3(lambert->Diffuse, 0.8, 0.8, 0.8);

    // Destroying every instance and making a new one rebuilds the class defaults.
    a->Destroy();
    b->Destroy();
    deep->Destroy();
    // All three Phongs are gone by now, while the Lambert is still alive. The new Phong must read
    // 0.8 again and not the 0.1, 0.2, 0.3 set on the first.
    DezSurfacePhong* fresh = DezSurfacePhong::Create(manager, "fresh");
    ExpectDouble3(fresh->Diffuse, 0.8, 0.8, 0.8);
    EXPECT_STREQ(fresh->ShadingModel.Get().Buffer(), "Phong");
}

TEST_F(Materials, ColorAndDoubleParameters)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    // The property has room for three components, so the alpha of 0.1 is not stored.
    EXPECT_TRUE(phong->SetColorParameter(phong->Diffuse, DezColor(0.25, 0.5, 0.75, 0.1)));
    ExpectDouble3(phong->Diffuse, 0.25, 0.5, 0.75);

    // The alpha of 0.5 is a marker: reading a colour fills red, green and blue and must leave the
    // caller's alpha as it was.
    DezColor color(0.0, 0.0, 0.0, 0.5);
    EXPECT_TRUE(phong->GetColorParameter(phong->Diffuse, color));
    EXPECT_DOUBLE_EQ(color.mRed, 0.25);
    EXPECT_DOUBLE_EQ(color.mGreen, 0.5);
    EXPECT_DOUBLE_EQ(color.mBlue, 0.75);
    EXPECT_DOUBLE_EQ(color.mAlpha, 0.5);
    // A value above 1 read back as it is stored.
    phong->Emissive.Set(DezDouble3(2.0, 3.0, 4.0));
    EXPECT_TRUE(phong->GetColorParameter(phong->Emissive, color));
    EXPECT_DOUBLE_EQ(color.mBlue, 4.0);
    // An invalid property reads as zeros and still answers true.
    EXPECT_TRUE(phong->GetColorParameter(DezProperty(), color));
    // Red held 2.0 from the previous read, so the 0 proves that the call wrote it.
    EXPECT_DOUBLE_EQ(color.mRed, 0.0);
    EXPECT_DOUBLE_EQ(color.mAlpha, 0.5);
    // Writing to an invalid property does fail. The true from the read above therefore does not
    // tell a caller that the property exists.
    EXPECT_FALSE(phong->SetColorParameter(DezProperty(), color));

    EXPECT_TRUE(phong->SetDoubleParameter(phong->Shininess, 7.5));
    double value = 0.0;
    EXPECT_TRUE(phong->GetDoubleParameter(phong->Shininess, value));
    EXPECT_DOUBLE_EQ(value, 7.5);
    // The variable still holds 7.5 here, so 1.0 can only come from this second read.
    EXPECT_TRUE(phong->GetDoubleParameter(phong->SpecularFactor, value));
    EXPECT_DOUBLE_EQ(value, 1.0);
}
