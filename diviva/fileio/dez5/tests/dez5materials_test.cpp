// Materials, textures and the "Media" section of both layouts, and the merging of
// duplicate textures and materials.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"

#include <cmath>
#include <filesystem>
#include <map>

namespace diviva::testing
{

namespace
{

// Checks how materials, textures and media clips are read and how equal ones are merged, on small
// files written by each test. Most tests use OpenMain, which leaves a reader inside the main
// section, and then call single steps of its read state directly; the test of the object layout
// runs the complete scene read instead, because merging and connections have to work together
// there. Fields are consumed in file order, so repeated reads of the same field name return one
// record after another. The merging and media tests build their textures in memory with
// MakeTexture, and the merging test hangs them on a mesh with MeshWith to see what happens to
// references.
class Dez5MaterialTest : public Dez5ReaderTest
{
protected:
    /// The read state of a reader on the written records, inside the main section
    /// in the layout of the file's version.
    DezReaderDez5_Impl& OpenMain(const std::vector<Dez6Record>& records, int version = 5800,
                                 const std::string& name = "in.dez", bool binary = false)
    {
        DezReaderDez5* reader = OpenReader(Write(records, version, binary, name));
        EXPECT_NE(reader, nullptr);
        DezReaderDez5_Impl& d = *reader->GetImpl();
        EXPECT_TRUE(d.mIO->ProjectOpenMainSection());
        // Done once the main section is open. The tests that ask IsOldLayout() after this get
        // true, for versions 2000, 3000 and 5800 alike.
        reader->SetIsBeforeVersion6WithMainSection(false);
        return d;
    }

    /// An old-layout material read from the main section's "Material" field.
    DezSurfacePhong* ReadOldMaterial(DezReaderDez5_Impl& d)
    {
        // Starts without a name because ReadSurfaceMaterial takes it from the record:
        // "Material::wood" becomes "wood". Destroying the material is left to the caller.
        DezSurfacePhong* material = DezSurfacePhong::Create(mManager, "");
        EXPECT_TRUE(d.mIO->FieldReadBegin("Material"));
        EXPECT_TRUE(d.ReadSurfaceMaterial(*material));
        // Closes the record just read, so that the next call moves on to the following "Material"
        // and doesn't stay in this one.
        d.mIO->FieldReadEnd();
        return material;
    }
};

/// A file texture of that name, file and media name.
DezFileTexture* MakeTexture(DezManager* manager, const char* name, const char* file, const char* media = "")
{
    DezFileTexture* texture = DezFileTexture::Create(manager, name);
    texture->SetFileName(file);
    texture->SetMediaName(media);
    return texture;
}

/// A node in the scene with a mesh whose layer 0 holds the textures (diffuse) and materials given.
DezMesh* MeshWith(DezManager* manager, DezScene* scene, const std::vector<DezFileTexture*>& textures,
                  const std::vector<DezSurfaceMaterial*>& materials)
{
    DezNode* node = DezNode::Create(manager, "holder");
    scene->GetRootNode()->AddChild(node);
    DezMesh* mesh = DezMesh::Create(manager, "");
    node->SetNodeAttribute(mesh);
    // A new mesh is given its layer first; GetLayer(0) below depends on it.
    mesh->CreateLayer();
    DezLayer* layer = mesh->GetLayer(0);
    auto* textureElement = DezLayerElementTexture::Create(mesh, "");
    layer->SetTextures(DezLayerElement::eTextureDiffuse, textureElement);
    auto* materialElement = DezLayerElementMaterial::Create(mesh, "");
    layer->SetMaterials(materialElement);
    // Each texture goes into the scene, where merging looks for duplicates, and into the layer's
    // array in the same order. Entry i of the array therefore shows afterwards which texture now
    // stands in for texture i. The materials below follow the same scheme.
    for (DezFileTexture* texture : textures)
    {
        scene->AddTexture(texture);
        textureElement->GetDirectArray().Add(texture);
    }
    for (DezSurfaceMaterial* material : materials)
    {
        scene->AddMaterial(material);
        materialElement->GetDirectArray().Add(material);
    }
    return mesh;
}

} // namespace

// The same two records are read under two file versions, and only the shininess may differ between
// them.
TEST_F(Dez5MaterialTest, OldLayoutMaterialsScaleShininessBySectionVersion)
{
    const std::vector<Dez6Record> records = {
        B("Material", {"Material::wood"},
          {R("ShadingModel", {"PHONG"}), R("Diffuse", {0.1, 0.2, 0.3}), R("Shininess", {25.6}), R("Alpha", {0.25}),
           R("Reflectivity", {0.5})}),
        R("Material", {"Material::bare"})};
    for (int version : {2000, 3000})
    {
        SCOPED_TRACE(version);
        // The file name carries the version, so the second pass writes m3000.dez and leaves
        // m2000.dez alone.
        DezReaderDez5_Impl& d = OpenMain(records, version, "m" + std::to_string(version) + ".dez");
        ASSERT_TRUE(d.IsOldLayout());
        // The shininess rule hangs on the version of the section, so this makes sure that it
        // follows the version of the file.
        ASSERT_EQ(d.mIO->ProjectGetCurrentSectionVersion(), version);
        DezSurfacePhong* wood = ReadOldMaterial(d);
        EXPECT_STREQ(wood->GetName(), "wood");
        // The file says "PHONG"; the reader stores the shading model in lower case.
        EXPECT_STREQ(wood->ShadingModel.Get().Buffer(), "phong");
        // At version 2000 the stored 25.6 becomes 20, which is 25.6 / 1.28; at 3000 it is taken as
        // it is. The tolerance allows for rounding in the scaling.
        EXPECT_NEAR(wood->Shininess.Get(), version == 2000 ? 20.0 : 25.6, 1e-12);
        EXPECT_EQ(wood->Diffuse.Get(), DezDouble3(0.1, 0.2, 0.3));
        EXPECT_EQ(wood->DiffuseFactor.Get(), 1.0);
        // Alpha is opacity and the property is transparency, so 0.25 turns into 1 - 0.25 = 0.75.
        // The colour beside it is set to white, which leaves the factor alone to decide the
        // result; reflectivity is handled in the same way below.
        EXPECT_EQ(wood->TransparencyFactor.Get(), 0.75);
        EXPECT_EQ(wood->TransparentColor.Get(), DezDouble3(1.0, 1.0, 1.0));
        EXPECT_EQ(wood->ReflectionFactor.Get(), 0.5);
        EXPECT_EQ(wood->Reflection.Get(), DezDouble3(1.0, 1.0, 1.0));
        // A material without block keeps its class defaults.
        DezSurfacePhong* bare = ReadOldMaterial(d);
        // A newly created material supplies the expected defaults, so the check holds even if the
        // class defaults change.
        DezSurfacePhong* fresh = DezSurfacePhong::Create(mManager, "");
        EXPECT_STREQ(bare->GetName(), "bare");
        EXPECT_EQ(bare->Shininess.Get(), fresh->Shininess.Get());
        // The manager is used again in the next pass, so the materials of this one are removed by
        // hand.
        for (DezSurfacePhong* material : {wood, bare, fresh})
            material->Destroy();
    }
}

TEST_F(Dez5MaterialTest, OldLayoutTexturesReadTheirTokensCroppingAndAlpha)
{
    // One texture record and the check of what it turns into. The name serves as the record's name
    // and as the trace label.
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> fields;
        std::function<void(const DezFileTexture&)> check;
    };
    // The alpha cases show clamping to the range 0 to 1: 1.5 gives 1 and -0.2 gives 0.
    const Case cases[] = {
        {"cropping bottom, right, top, left", {R("Cropping", {1, 2, 3, 4})},
         [](const DezFileTexture& t) {
             EXPECT_EQ(t.GetCroppingLeft(), 4);
             EXPECT_EQ(t.GetCroppingTop(), 3);
             EXPECT_EQ(t.GetCroppingRight(), 2);
             EXPECT_EQ(t.GetCroppingBottom(), 1);
         }},
        {"alpha above 1", {R("TextureAlpha", {1.5})}, [](const DezFileTexture& t) { EXPECT_EQ(t.GetDefaultAlpha(), 1.0); }},
        {"alpha below 0", {R("TextureAlpha", {-0.2})}, [](const DezFileTexture& t) { EXPECT_EQ(t.GetDefaultAlpha(), 0.0); }},
        {"tokens compare with case", {R("Texture_Mapping_Type", {"planar"}), R("Texture_Alpha_Source", {"alpha_black"})},
         [](const DezFileTexture& t) {
             // Tokens in the wrong case are not an error: the read still succeeds and the texture
             // ends with eNull and eNone.
             EXPECT_EQ(t.GetMappingType(), DezTexture::eNull);
             EXPECT_EQ(t.GetAlphaSource(), DezTexture::eNone);
         }},
        {"known tokens",
         {R("Texture_Mapping_Type", {"Environment"}), R("Texture_Alpha_Source", {"Alpha_Black"}),
          R("Texture_Planar_Mapping_Normal", {"Z"}), R("TextureUse", {"SphereReflexionMap"}), R("SwapUV", {1}),
          R("WrapU", {1}), R("BlendMode", {2}), R("Media", {"Video::sky"}), R("Translation", {0.5, 0.25}),
          R("Scaling", {2.0, 3.0})},
         [](const DezFileTexture& t) {
             EXPECT_EQ(t.GetMappingType(), DezTexture::eEnvironment);
             EXPECT_EQ(t.GetAlphaSource(), DezTexture::eBlack);
             EXPECT_EQ(t.GetPlanarMappingNormal(), DezTexture::ePlanarNormalZ);
             // The token in the file is spelled "SphereReflexionMap", with an x, and has to stay
             // that way to be recognised.
             EXPECT_EQ(t.GetTextureUse(), DezTexture::eSphereReflectionMap);
             EXPECT_TRUE(t.GetSwapUV());
             // Numbers are mapped to enum values as well: WrapU 1 means clamp and BlendMode 2
             // means modulate.
             EXPECT_EQ(t.GetWrapModeU(), DezTexture::eClamp);
             EXPECT_EQ(t.GetBlendMode(), DezTexture::eModulate);
             EXPECT_STREQ(t.GetMediaName().Buffer(), "sky");
             // The file holds only two numbers for each of these. The third is filled with the
             // neutral value: 0 for a translation, 1 for a scaling.
             EXPECT_EQ(t.Translation.Get(), DezDouble3(0.5, 0.25, 0.0));
             EXPECT_EQ(t.Scaling.Get(), DezDouble3(2.0, 3.0, 1.0));
         }},
    };
    std::vector<Dez6Record> records;
    // All cases share one file, and the loop below reads them back in the same order; that order
    // is what pairs a record with its check.
    for (const Case& c : cases)
        records.push_back(B("Texture", {std::string("Texture::") + c.name}, c.fields));
    DezReaderDez5_Impl& d = OpenMain(records);
    ASSERT_TRUE(d.IsOldLayout());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezFileTexture* texture = DezFileTexture::Create(mManager, "");
        // Fatal, because without an open record there is nothing for ReadTexture to read.
        ASSERT_TRUE(d.mIO->FieldReadBegin("Texture"));
        EXPECT_TRUE(d.ReadTexture(*texture));
        d.mIO->FieldReadEnd();
        EXPECT_STREQ(texture->GetName(), c.name);
        c.check(*texture);
        texture->Destroy();
    }
}

// Of three textures two remain, wood1 and wood3, while red and blue both stay although each is a
// Lambert material.
TEST_F(Dez5MaterialTest, ObjectLayoutDuplicatesLoseNoLinkAndNoMaterial)
{
    // wood1 and wood2 differ only by their number: the second merges into the first,
    // and the connection naming it lands on the first. Materials hold no values yet
    // when duplicates are looked for here, so equal-looking ones all stay.
    const std::vector<Dez6Record> records = {
        Definitions({"Model", "Material", "Texture"}),
        B("Objects", {},
          {B("Model", {"Model::a", "Mesh"}, {R("Type", {"Null"})}),
           B("Material", {"Material::red", ""}, {R("ShadingModel", {"Lambert"}), R("MultiLayer", {1})}),
           B("Material", {"Material::blue", ""}, {R("ShadingModel", {"Lambert"})}),
           B("Texture", {"Texture::wood1", ""},
             {R("TextureName", {"Texture::wood1"}), R("FileName", {"wood.png"}), R("Media", {"Video::w"}),
              R("Cropping", {1, 2, 3, 4})}),
           B("Texture", {"Texture::wood2", ""},
             {R("TextureName", {"Texture::wood2"}), R("FileName", {"wood.png"}), R("Media", {"Video::w"}),
              R("Cropping", {1, 2, 3, 4})}),
           B("Texture", {"Texture::wood3", ""}, {R("TextureName", {"Texture::wood3"}), R("FileName", {"other.png"})})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Material::red", "Model::a"}),
           R("Connect", {"OO", "Material::blue", "Model::a"}), R("Connect", {"OO", "Texture::wood2", "Material::red"}),
           R("Connect", {"OO", "Texture::wood3", "Material::blue"})})};
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    // The checks below dereference what the scene returns, so a failed read stops the test here
    // and prints the reader's error.
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_EQ(scene->GetMaterialCount(), 2);
    ASSERT_EQ(scene->GetTextureCount(), 2);
    // The cast relies on the texture being a file texture.
    auto* wood = static_cast<DezFileTexture*>(scene->GetTexture("wood1"));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(scene->GetTexture("wood2"), nullptr);
    EXPECT_EQ(wood->GetCroppingLeft(), 4);
    EXPECT_STREQ(wood->GetMediaName().Buffer(), "w");
    DezSurfaceMaterial* red = scene->GetMaterial("red");
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->ShadingModel.Get().Buffer(), "lambert");
    EXPECT_TRUE(red->MultiLayer.Get());
    // Restricts the count to textures, so other objects connected to the material would not
    // disturb it.
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    ASSERT_EQ(red->GetSrcObjectCount(textures), 1);
    // The connection in the file names wood2, yet the source found is wood1: the merge has to
    // redirect the name before the connection is made.
    EXPECT_EQ(red->GetSrcObject(textures, 0), wood);
    // The link from wood3 to blue takes no part in the merge and must survive it.
    EXPECT_EQ(scene->GetMaterial("blue")->GetSrcObjectCount(textures), 1);
}

TEST_F(Dez5MaterialTest, DuplicatesMergeIntoTheFirstAsAPairwiseScanDoes)
{
    // The record's content doesn't matter; the file only provides a read state on which the two
    // removal steps can be called.
    DezReaderDez5_Impl& d = OpenMain({R("Other", {1})});
    ASSERT_TRUE(d.IsOldLayout());
    DezScene* scene = DezScene::Create(mManager, "s");
    // Names, files and media from small sets, so that many are equal; the expected
    // survivor of each is the first earlier survivor it equals.
    const char* names[] = {"wood1", "wood2", "wood 3", "stone", "wood"};
    const char* files[] = {"a.png", "b.png"};
    std::vector<DezFileTexture*> textures;
    // The steps differ so that names, files and media combine in many ways. The name index runs 0,
    // 2, 4, 1, 3 and repeats, the file changes every third texture, and only 0, 11, 22 and 33 have
    // a media name. Texture 5, for example, is "wood1" with "b.png" and no media.
    for (int i = 0; i < 40; ++i)
    {
        DezFileTexture* texture = MakeTexture(mManager, names[(i * 7) % 5], files[(i / 3) % 2], i % 11 == 0 ? "m" : "");
        if (i % 13 == 0)
            texture->Translation.Set(DezDouble3(-0.0, 0.0, 0.0)); // equal to 0 and hashed alike
        textures.push_back(texture);
    }
    std::vector<DezSurfaceMaterial*> materials;
    // The diffuse colour repeats every three materials, which makes three groups: 0 3 6 9, 1 4 7
    // 10 and 2 5 8 11. The different shininess takes material 7 out of its group.
    for (int i = 0; i < 12; ++i)
    {
        DezSurfacePhong* material = DezSurfacePhong::Create(mManager, ("m" + std::to_string(i)).c_str());
        material->Diffuse.Set(DezDouble3(0.1 * (i % 3), 0.0, 0.0));
        if (i == 7)
            material->Shininess.Set(99.0);
        materials.push_back(material);
    }
    // The reference result, found by comparing every pair in the plainest way. It returns for each
    // item the index of the item that replaces it, or its own index if it stays.
    auto expected = [](const auto& items) {
        std::vector<int> survivor(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            survivor[i] = int(i);
        std::vector<bool> removed(items.size(), false);
        for (size_t i = 0; i < items.size(); ++i)
        {
            // An item already merged away absorbs nothing itself. Every entry of survivor
            // therefore points straight at an item that stays, never at one that was itself
            // replaced.
            if (removed[i])
                continue;
            // Counting down with an unsigned index is fine here because the loop stops at i and
            // the list is not empty. The direction has no effect on the result, since each j is
            // compared with i alone.
            for (size_t j = items.size() - 1; j > i; --j)
                if (!removed[j] && *items[j] == *items[i])
                {
                    removed[j] = true;
                    survivor[j] = int(i);
                }
        }
        return survivor;
    };
    // Worked out before anything is removed, because the comparison reads the objects themselves.
    // The checks after the removal only compare pointers.
    const std::vector<int> textureSurvivor = expected(textures);
    const std::vector<int> materialSurvivor = expected(materials);
    DezMesh* mesh = MeshWith(mManager, scene, textures, materials);
    // Finds the first texture that is going to be merged away; the assertion makes sure there is
    // one before it is used as an index.
    size_t gone = 0;
    while (gone < textures.size() && textureSurvivor[gone] == int(gone))
        ++gone;
    ASSERT_LT(gone, textures.size());
    const std::string removedKey = "Texture::" + std::string(textures[gone]->GetName());
    // Nothing was read from the file, so the map entries are planted by hand: one for a texture
    // that goes and one for material m3, which equals m0.
    d.mObjectMap[removedKey] = textures[gone];
    d.mObjectMap["m3"] = materials[3];
    d.RemoveDuplicateTextures(*scene);
    d.RemoveDuplicateMaterials(*scene);

    const auto& textureArray = mesh->GetLayer(0)->GetTextures(DezLayerElement::eTextureDiffuse)->GetDirectArray();
    const auto& materialArray = mesh->GetLayer(0)->GetMaterials()->GetDirectArray();
    // Merging replaces entries of the layer's arrays but never shortens them, so indices into the
    // arrays keep their meaning.
    ASSERT_EQ(textureArray.GetCount(), int(textures.size()));
    ASSERT_EQ(materialArray.GetCount(), int(materials.size()));
    int textureSurvivors = 0, materialSurvivors = 0;
    for (size_t i = 0; i < textures.size(); ++i)
    {
        EXPECT_EQ(textureArray.GetAt(int(i)), textures[size_t(textureSurvivor[i])]) << i;
        // Adds 1 for each texture that is its own survivor, which is the number the scene should
        // still hold.
        textureSurvivors += textureSurvivor[i] == int(i);
    }
    for (size_t i = 0; i < materials.size(); ++i)
    {
        EXPECT_EQ(materialArray.GetAt(int(i)), materials[size_t(materialSurvivor[i])]) << i;
        materialSurvivors += materialSurvivor[i] == int(i);
    }
    // Guards the test data: with few duplicates the comparison above would pass without proving
    // much.
    EXPECT_LT(textureSurvivors, int(textures.size()) / 2);
    EXPECT_EQ(scene->GetTextureCount(), textureSurvivors);
    // One survivor for each of the three diffuse colours, plus material 7 with its own shininess:
    // 0, 1, 2 and 7.
    EXPECT_EQ(materialSurvivors, 4);
    EXPECT_EQ(scene->GetMaterialCount(), materialSurvivors);
    // Names of removed objects find their survivors.
    EXPECT_EQ(d.mObjectMap[removedKey], textures[size_t(textureSurvivor[gone])]);
    // Material 3 has the diffuse value 0.1 * (3 % 3) = 0, the same as material 0, so its name now
    // leads there.
    EXPECT_EQ(d.mObjectMap["m3"], materials[0]);
}

TEST_F(Dez5MaterialTest, MediaSectionNamesFilesOfTexturesBackgroundsAndGobos)
{
    // Only this file really exists on disk, which lets the relative name of the first clip win.
    std::ofstream(Path("exists.png")) << "x";
    // Puts the type in front of the given fields, so every clip record starts with it.
    auto clip = [](const std::string& name, const char* type, std::vector<Dez6Record> fields) {
        fields.insert(fields.begin(), R("Type", {type}));
        return B("Video", {"Video::" + name}, std::move(fields));
    };
    // Two clips share the name "first" and two share "late", to show which of them counts. "still"
    // has another type, and "plain" comes without a relative name.
    const std::vector<Dez6Record> records = {B(
        "Media", {},
        {B("Video", {},
           {clip("first", "Clip", {R("Filename", {"missing/first.png"}), R("RelativeFilename", {"exists.png"})}),
            clip("first", "Clip", {R("Filename", {"second.png"})}),
            clip("late", "Clip", {R("Filename", {""})}), clip("late", "Clip", {R("Filename", {"late.png"})}),
            clip("still", "Still", {R("Filename", {"still.png"})}),
            clip("plain", "Clip", {R("Version", {101}), R("Filename", {"plain.png"})})})})};
    DezReaderDez5_Impl& d = OpenMain(records);
    DezScene* scene = DezScene::Create(mManager, "s");
    // Each texture starts with a file name of its own, so a replaced name can be told from one
    // left alone. The last argument ties the texture to the clip of that name.
    DezFileTexture* first = MakeTexture(mManager, "t1", "own1.png", "first");
    DezFileTexture* late = MakeTexture(mManager, "t2", "own2.png", "late");
    DezFileTexture* still = MakeTexture(mManager, "t3", "own3.png", "still");
    DezFileTexture* plain = MakeTexture(mManager, "t4", "own4.png", "plain");
    // Set beforehand to show that a clip without a relative name doesn't clear the one the texture
    // has.
    plain->SetRelativeFileName("kept.png");
    for (DezFileTexture* texture : {first, late, still, plain})
        scene->AddTexture(texture);
    DezCamera* camera = DezCamera::Create(mManager, "cam");
    camera->SetBackgroundMediaName("late");
    scene->ConnectSrcObject(camera);
    DezLight* light = DezLight::Create(mManager, "light");
    // A light has no separate media name here: FileName holds the clip's name before the call and
    // the clip's file afterwards.
    light->FileName.Set(DezString("first"));
    scene->ConnectSrcObject(light);

    EXPECT_TRUE(d.ReadMedia(*scene, ""));
    // The relative name that exists wins over a missing file name.
    EXPECT_EQ(std::filesystem::path(first->GetFileName()), std::filesystem::path(Path("exists.png")));
    EXPECT_STRNE(first->GetRelativeFileName(), "");
    // An empty clip is not entered, so a later one of the name is.
    EXPECT_EQ(std::filesystem::path(late->GetFileName()).filename(), "late.png");
    // A clip of type "Still" is passed over, so the texture keeps its own file name.
    EXPECT_STREQ(still->GetFileName(), "own3.png");
    // Only the last part is compared, as the folder in front of it is not what this check is
    // about.
    EXPECT_EQ(std::filesystem::path(plain->GetFileName()).filename(), "plain.png");
    EXPECT_STREQ(plain->GetRelativeFileName(), "kept.png");
    // Cameras and lights are resolved through the same clips as textures, so they must end with
    // exactly the same file names.
    EXPECT_STREQ(camera->GetBackgroundFileName(), late->GetFileName());
    EXPECT_STREQ(light->FileName.Get().Buffer(), first->GetFileName());
}

// Each clip carries content to be written out under a name taken from the file, and the test looks
// at where on disk it ends up.
TEST_F(Dez5MaterialTest, HostileClipNamesReachTheDiskOnlyInsideTheMediaFolder)
{
    const std::string outside = Path("outside.png");
    // The length 12 keeps the zero byte and what follows it; without it the string would end at
    // "nul". The name of 300 letters exceeds the 255 that common file systems allow. "ok.png" must
    // stay last, because the final check looks at the last texture.
    const std::vector<std::string> names = {"..", "../../escape.png", outside, std::string("nul\0byte.png", 12),
                                            std::string(300, 'n') + ".png", "ok.png"};
    std::vector<Dez6Record> clips;
    for (size_t i = 0; i < names.size(); ++i)
        clips.push_back(B("Video", {"Video::c" + std::to_string(i)},
                          {R("Type", {"Clip"}), R("Filename", {names[i]}), R("RelativeFilename", {names[i]}),
                           R("Content", {Dez6Value::Raw("data " + std::to_string(i))})}));
    // The input lies two folders deep so that names climbing upwards still land inside mDir, where
    // they can be found.
    std::filesystem::create_directories(Path("in/deep"));
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        DezReaderDez5_Impl& d =
            OpenMain({B("Media", {}, {B("Video", {}, clips)})}, 5800, "in/deep/file.dez", binary);
        DezScene* scene = DezScene::Create(mManager, "s");
        std::vector<DezFileTexture*> textures;
        for (size_t i = 0; i < names.size(); ++i)
        {
            textures.push_back(MakeTexture(mManager, ("t" + std::to_string(i)).c_str(), "own.png",
                                           ("c" + std::to_string(i)).c_str()));
            scene->AddTexture(textures.back());
        }
        EXPECT_TRUE(d.ReadMedia(*scene, ""));
        // Every file written lies below the folder of the DEZ file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mDir))
        {
            // Everything except the input file itself counts as written by the reader.
            const bool written = entry.is_regular_file() && entry.path() != std::filesystem::path(Path("in/deep/file.dez"));
            // Calling rfind with position 0 matches only at the start of the string, so this tests
            // for the prefix "in/deep/".
            EXPECT_TRUE(!written || entry.path().string().rfind(Path("in/deep/"), 0) == 0) << entry.path();
        }
        EXPECT_FALSE(std::filesystem::exists(outside));
        // "../../escape.png" would end here if resolved from in/deep, and in the folder "in" if
        // resolved from one level further down, so both places are checked.
        EXPECT_FALSE(std::filesystem::exists(Path("escape.png")));
        EXPECT_FALSE(std::filesystem::exists(Path("in/escape.png")));
        // The clip of an ordinary name is extracted and named.
        EXPECT_TRUE(std::filesystem::is_regular_file(textures.back()->GetFileName())) << textures.back()->GetFileName();
        // Clears what the ascii pass extracted; otherwise its ok.png could satisfy the check in
        // the binary pass. The folder has to exist again before the next input is written into it.
        std::filesystem::remove_all(Path("in/deep"));
        std::filesystem::create_directories(Path("in/deep"));
    }
}

} // namespace diviva::testing
