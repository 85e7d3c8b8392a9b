// Materials and textures read by the DEZ 7 reader, over small hand-written ASCII files.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacephong.h"

#include <filesystem>

namespace diviva::testing
{
namespace
{

// Frames `types`, the ObjectType blocks, and `records`, the object records, as the two sections of
// a file body; Ascii() puts the header before it.
std::string File(const char* types, const std::string& records)
{
    return std::string("Definitions:  {\n\tVersion: 100\n") + types + "}\nObjects:  {\n" + records + "}\n";
}

// One property line at the depth of a Properties70 block. `values` goes in unquoted, so
// P("Opacity", "double", "0.25") ends in "A",0.25 and a vector can be given as "0.5,0.5,0.5".
std::string P(const char* name, const char* type, const char* values)
{
    return std::string("\t\t\tP: \"") + name + "\", \"" + type + "\", \"\", \"A\"," + values + "\n";
}

} // namespace

// Puts the five materials into one file, reads it once and then looks each up by name. The version
// 101 record turns Opacity 0.25 into a transparency factor of 1 - 0.25 = 0.75 and ends with a
// diffuse factor of 1.0 despite the stored 0.2; the version 102 record keeps its 0.2. A "Phong"
// subtype wins over a "lambert" shading model, and model names match in either letter case.
TEST_F(Dez7ReaderTest, MaterialsByShadingModelWithOlderPropertiesConverted)
{
    struct Case
    {
        const char* name;
        const char* subType;
        const char* fields;
        const char* properties;
        // A phong material is also a lambert, so the phong rows set both flags.
        bool lambert, phong;
        double transparency; ///< -1: not checked
        double diffuseFactor;
    } cases[] = {
        {"oldOpacity", "", "\t\tVersion: 101\n\t\tShadingModel: \"lambert\"\n",
         "Opacity|double|0.25;Diffuse|Vector3D|0.5,0.5,0.5;DiffuseFactor|double|0.2", true, false, 0.75, 1.0},
        {"newOpacity", "", "\t\tVersion: 102\n\t\tShadingModel: \"Lambert\"\n",
         "Opacity|double|0.25;DiffuseFactor|double|0.2", true, false, -1, 0.2},
        {"bySubType", "Phong", "\t\tVersion: 102\n\t\tShadingModel: \"lambert\"\n", "", true, true, -1, 1.0},
        {"blinn", "", "\t\tShadingModel: \"BLINN\"\n", "", true, true, -1, 1.0},
        {"other", "", "\t\tShadingModel: \"toon\"\n", "", false, false, -1, -1},
    };
    std::string records;
    long long id = 10;
    for (const Case& c : cases)
    {
        std::string properties;
        // Splits the property list at ';' and each entry at its two '|'. "Opacity|double|0.25" has
        // them at 7 and 14, giving the name from 0, six characters of type from 8 and the value
        // from 15. Commas stay inside the value.
        for (std::string rest = c.properties; !rest.empty();)
        {
            std::string one = rest.substr(0, rest.find(';'));
            // With no ';' left the rest becomes empty, which ends the loop after the last entry.
            rest = rest.find(';') == std::string::npos ? "" : rest.substr(rest.find(';') + 1);
            const size_t a = one.find('|'), b = one.find('|', a + 1);
            properties += P(one.substr(0, a).c_str(), one.substr(a + 1, b - a - 1).c_str(), one.substr(b + 1).c_str());
        }
        records += "\tMaterial: " + std::to_string(id++) + ", \"Material::" + c.name + "\", \"" + c.subType + "\" {\n" +
                   c.fields + "\t\tProperties70:  {\n" + properties + "\t\t}\n\t}\n";
    }
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(File("\tObjectType: \"Material\" {\n\t}\n", records))), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* material = static_cast<DezSurfaceMaterial*>(scene->FindSrcObject(c.name));
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(material->Is<DezSurfaceMaterial>());
        EXPECT_EQ(material->Is<DezSurfaceLambert>(), c.lambert);
        EXPECT_EQ(material->Is<DezSurfacePhong>(), c.phong);
        // A model the reader has no class for gives a plain material that keeps the model's name;
        // it has no factors to compare, so the case ends before the cast to lambert.
        if (!c.lambert)
        {
            EXPECT_STREQ(material->ShadingModel.Get().Buffer(), "toon");
            continue;
        }
        auto* lambert = static_cast<DezSurfaceLambert*>(material);
        if (c.transparency >= 0)
        {
            EXPECT_DOUBLE_EQ(lambert->TransparencyFactor.Get(), c.transparency);
        }
        EXPECT_DOUBLE_EQ(lambert->DiffuseFactor.Get(), c.diffuseFactor);
    }
}

// The second layered texture has one blend mode but two alphas. That sets an error status, yet the
// read succeeds and the one input keeps its alpha of 0.5.
TEST_F(Dez7ReaderTest, LayeredTextureInputsAndTexturePaths)
{
    namespace fs = std::filesystem;
    fs::create_directories(Path("maps"));
    // The temporary stream closes at the end of the statement, so the image is on disk before the
    // read. It has to exist, because the texture's absolute name leads nowhere and the relative
    // one is expected instead.
    std::ofstream(Path("maps/wood.png")) << "x";
    const std::string records =
        "\tTexture: 20, \"Texture::wood\", \"\" {\n\t\tFileName: \"/nowhere/wood.png\"\n"
        "\t\tRelativeFilename: \"maps/wood.png\"\n\t\tModelUVTranslation: 0.5,0.25\n"
        "\t\tTexture_Alpha_Source: \"Alpha_Black\"\n\t}\n"
        "\tLayeredTexture: 30, \"LayeredTexture::stack\", \"\" {\n\t\tBlendModes: 31,-1,2\n\t\tAlphas: -0.5,2\n\t}\n"
        "\tLayeredTexture: 31, \"LayeredTexture::extra\", \"\" {\n\t\tBlendModes: 4\n\t\tAlphas: 0.5,0.5\n\t}\n";
    bool ok = false;
    DezScene* scene = ReadScene(
        WriteText(Ascii(File("\tObjectType: \"Texture\" {\n\t}\n\tObjectType: \"LayeredTexture\" {\n\t}\n", records))),
        &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* texture = static_cast<DezFileTexture*>(scene->FindSrcObject("wood"));
    ASSERT_NE(texture, nullptr);
    // Compared as paths, element by element, rather than as text.
    EXPECT_EQ(fs::path(texture->GetFileName()), fs::path(Path("maps/wood.png")));
    EXPECT_EQ(texture->GetUVTranslation(), DezVector2(0.5, 0.25));
    EXPECT_EQ(texture->GetAlphaSource(), DezTexture::eBlack);

    auto* stack = static_cast<DezLayeredTexture*>(scene->FindSrcObject("stack"));
    ASSERT_NE(stack, nullptr);
    // The blend modes set the number of inputs: three modes with two alphas still make three
    // inputs.
    ASSERT_EQ(stack->mInputData.GetCount(), 3);
    // Modes 31 and -1 are both replaced by 5, while 2 is kept as stored.
    EXPECT_EQ(int(stack->mInputData[0].mBlendMode), 5);
    EXPECT_EQ(int(stack->mInputData[1].mBlendMode), 5);
    EXPECT_EQ(int(stack->mInputData[2].mBlendMode), 2);
    // Alphas are clamped to 0..1, so -0.5 becomes 0 and 2 becomes 1; the third input has no stored
    // alpha and gets 1.
    EXPECT_EQ(stack->mInputData[0].mAlpha, 0.0);
    EXPECT_EQ(stack->mInputData[1].mAlpha, 1.0);
    EXPECT_EQ(stack->mInputData[2].mAlpha, 1.0);
    auto* extra = static_cast<DezLayeredTexture*>(scene->FindSrcObject("extra"));
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(extra->mInputData.GetCount(), 1);
    EXPECT_EQ(extra->mInputData[0].mAlpha, 0.5);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "Invalid parameter while reading layered texture Alphas");
}

} // namespace diviva::testing
