// Shading implementations: defaults, constants, tables and operators made and
// found by target, and the implementation filter with the object queries that use it.
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezimplementationfilter.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezenvironment.h"
#include "diviva/scenegraph/dezlight.h"

#include <gtest/gtest.h>

#include <string>

using namespace diviva;

namespace shadingtest
{

// Run-time classes registered below the library's light, texture, environment and
// binding-operator records, as an application plugs its own classes in.
class SpotLight : public DezLight
{
    // Declares what a run-time class needs: the constructor defined further down, and the ClassId,
    // Allocate and Create that the tests use. The id is set at registration, which has to come
    // before the first Create.
    DEZ_OBJECT_DECLARE(SpotLight, DezLight)
};
DEZ_OBJECT_IMPLEMENT(SpotLight)
SpotLight::SpotLight(DezManager& manager, const char* name) : DezLight(manager, name) {}

class ImageTexture : public DezFileTexture
{
    DEZ_OBJECT_DECLARE(ImageTexture, DezFileTexture)
};
DEZ_OBJECT_IMPLEMENT(ImageTexture)
ImageTexture::ImageTexture(DezManager& manager, const char* name) : DezFileTexture(manager, name) {}

// The environment class has no code yet: its run-time class stands on its record.

class SkyEnvironment : public DezEnvironment
{
    DEZ_OBJECT_DECLARE(SkyEnvironment, DezEnvironment)
};
DEZ_OBJECT_IMPLEMENT(SkyEnvironment)
SkyEnvironment::SkyEnvironment(DezManager& manager, const char* name) : DezEnvironment(manager, name) {}

// Stands in the tests as a document that implementations can be created in. It is registered by
// the one test that uses it, not with the other classes in the fixture.
class Album : public DezDocument
{
    DEZ_OBJECT_DECLARE(Album, DezDocument)
};
DEZ_OBJECT_IMPLEMENT(Album)
Album::Album(DezManager& manager, const char* name) : DezDocument(manager, name) {}

// The number after the last blank of a made table's or operator's name.
long Number(const char* name)
{
    // "root 12" gives 12. Without a blank, rfind returns npos, and adding one wraps to 0, so the
    // whole text is parsed; std::stol throws if that does not start with a number.
    const std::string text(name);
    return std::stol(text.substr(text.rfind(' ') + 1));
}

// Each test gets its own manager, destroyed with the fixture. Counters kept for the whole process
// live on between tests, which is why numbers are compared by difference and never by fixed value.
struct Implementations : ::testing::Test
{
    Implementations() : manager(DezManager::Create()) {}
    ~Implementations() override { manager->Destroy(); }

    // Sets only the interface and the language. Both version properties keep their empty default,
    // which the filter tests rely on.
    DezImplementation* Make(const char* name, const char* api, const char* language)
    {
        DezImplementation* implementation = DezImplementation::Create(manager, name);
        implementation->RenderAPI.Set(DezString(api));
        implementation->Language.Set(DezString(language));
        return implementation;
    }

    // Has to run before Create is called on one of these classes. The static ids are assigned anew
    // each time, since they come from this test's manager and the one before it is gone.
    void RegisterRunTimeClasses()
    {
        SpotLight::ClassId =
            manager->Internal_RegisterDezClass("TestSpotLight", DezLight::ClassId, &SpotLight::Allocate);
        // The parent's id places the new class below the library's texture class, so a type check
        // for the parent accepts its objects too.
        ImageTexture::ClassId = manager->Internal_RegisterDezClass(
            "TestImageTexture", DezFileTexture::ClassId, &ImageTexture::Allocate);
        SkyEnvironment::ClassId = manager->Internal_RegisterDezClass(
            "TestSkyEnvironment", DezEnvironment::ClassId, &SkyEnvironment::Allocate);
    }

    DezManager* manager;
};

} // namespace shadingtest

using shadingtest::Implementations;

TEST_F(Implementations, NewImplementationHasItsDefaultsAndAnEmptyConstantsCompound)
{
    DezImplementation* implementation = DezImplementation::Create(manager, "impl");
    ASSERT_NE(implementation, nullptr);
    EXPECT_STREQ(implementation->Language.Get().Buffer(), "MentalRaySL");
    EXPECT_STREQ(implementation->LanguageVersion.Get().Buffer(), "");
    EXPECT_STREQ(implementation->RenderAPI.Get().Buffer(), "MentalRay");
    EXPECT_STREQ(implementation->RenderAPIVersion.Get().Buffer(), "");
    EXPECT_STREQ(implementation->RootBindingName.Get().Buffer(), "");
    // The member and the property have different names: a search must use "ShaderLanguage", not
    // "Language".
    EXPECT_EQ(implementation->Language, implementation->FindProperty("ShaderLanguage"));
    EXPECT_TRUE(implementation->RootBindingName.GetFlag(DezPropertyFlags::eStatic));

    const DezProperty constants = implementation->GetConstants();
    ASSERT_TRUE(constants.IsValid());
    EXPECT_STREQ(constants.GetNameAsCStr(), "Constants");
    EXPECT_EQ(constants.GetPropertyDataType(), DezCompoundDT);
    // The compound is there from the start but has no children, so callers can add constants
    // without creating it first.
    EXPECT_FALSE(constants.GetChild().IsValid());
    // A constant is a child of the compound; a second implementation has none.
    EXPECT_TRUE(DezProperty::Create(constants, DezDoubleDT, "gain").IsValid());
    EXPECT_TRUE(implementation->GetConstants().Find("gain").IsValid());
    DezImplementation* other = DezImplementation::Create(manager, "other");
    EXPECT_FALSE(other->GetConstants().Find("gain").IsValid());

    EXPECT_STREQ(implementation->GetNameSpacePrefix().Buffer(), "Implementation::");
    // The cast picks the overload that takes an object to create in. A null one gives null back.
    EXPECT_EQ(DezImplementation::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
    // The table base is abstract, so both overloads of Create must refuse and return null.
    EXPECT_EQ(DezBindingTableBase::Create(manager, "abstract"), nullptr);
    EXPECT_EQ(DezBindingTableBase::Create(implementation, "abstract"), nullptr);
}

TEST_F(Implementations, TablesAreNumberedPerProcessAndFoundByTarget)
{
    DezImplementation* implementation = DezImplementation::Create(manager, "impl");
    EXPECT_EQ(implementation->GetTableCount(), 0);
    EXPECT_EQ(implementation->GetRootTable(), nullptr);

    // Numbers count on from the first table, whatever the process made before.
    DezBindingTable* root = implementation->AddNewTable("root", "shader");
    ASSERT_NE(root, nullptr);
    const std::string rootName = root->GetName();
    EXPECT_EQ(rootName.substr(0, 5), "root ");
    // The absolute number depends on how many tables the process made earlier, so it is read once
    // here and the later names are checked relative to it.
    const long first = shadingtest::Number(rootName.c_str());
    EXPECT_STREQ(root->TargetName.Get().Buffer(), "root");
    EXPECT_STREQ(root->TargetType.Get().Buffer(), "shader");
    EXPECT_STREQ(root->CodeTAG.Get().Buffer(), "shader");
    EXPECT_STREQ(root->DescTAG.Get().Buffer(), "shader");
    EXPECT_STREQ(root->CodeAbsoluteURL.Get().Buffer(), "");
    EXPECT_STREQ(root->CodeAbsoluteURL.GetPropertyDataType().GetName(), "XRefUrl");
    EXPECT_STREQ(root->GetNameSpacePrefix().Buffer(), "BindingTable::");
    EXPECT_EQ(root->GetDocument(), nullptr);

    DezBindingTable* light = implementation->AddNewTable("light", "shader");
    EXPECT_EQ(light->GetName(), "light " + std::to_string(first + 1));
    DezBindingTable* unnamed = implementation->AddNewTable("", "");
    // An empty target name leaves only the blank and the number, so the name starts with a space.
    EXPECT_EQ(unnamed->GetName(), " " + std::to_string(first + 2));
    DezImplementation* second = DezImplementation::Create(manager, "second");
    // The counter is shared between implementations: the table of another one simply gets the next
    // number, the fourth in this test.
    EXPECT_EQ(second->AddNewTable("root", "shader")->GetName(), "root " + std::to_string(first + 3));

    EXPECT_EQ(implementation->GetTableCount(), 3);
    EXPECT_EQ(implementation->GetTable(1), light);
    // Indices past the end or below zero return null and do not fail.
    EXPECT_EQ(implementation->GetTable(3), nullptr);
    EXPECT_EQ(implementation->GetTable(-1), nullptr);
    EXPECT_EQ(implementation->GetTableByTargetName("light"), light);
    // Names are compared with case, so "Light" does not find "light". A null name finds nothing.
    EXPECT_EQ(implementation->GetTableByTargetName("Light"), nullptr);
    EXPECT_EQ(implementation->GetTableByTargetName(nullptr), nullptr);
    // Two tables have this type, and the search returns the one added first.
    EXPECT_EQ(implementation->GetTableByTargetType("shader"), root);
    EXPECT_EQ(implementation->GetTableByTargetType("none"), nullptr);
    EXPECT_STREQ(light->TargetType.Get().Buffer(), "shader");
    EXPECT_STREQ(unnamed->TargetType.Get().Buffer(), "");

    // Empty root name: the first table with an empty target name.
    EXPECT_EQ(implementation->GetRootTable(), unnamed);
    // The root table is looked up at each call by the current property value, so changing the name
    // switches the result at once: first to the root table, then to null when no target matches.
    implementation->RootBindingName.Set(DezString("root"));
    EXPECT_EQ(implementation->GetRootTable(), root);
    const DezImplementation& constant = *implementation;
    // The const overload has to find the same table as the other one.
    EXPECT_EQ(constant.GetRootTable(), root);
    implementation->RootBindingName.Set(DezString("missing"));
    EXPECT_EQ(implementation->GetRootTable(), nullptr);

    // A table that leaves the implementation is no longer found.
    implementation->DisconnectSrcObject(light);
    // Tables are found through their connection, so disconnecting alone hides this one from the
    // name search and the count, which drops from three to two.
    EXPECT_EQ(implementation->GetTableByTargetName("light"), nullptr);
    EXPECT_EQ(implementation->GetTableCount(), 2);
}

TEST_F(Implementations, TablesOfAnImplementationInADocumentAreMadeThere)
{
    // Registers the document class with this test's manager, so that the album can be created
    // next.
    shadingtest::Album::ClassId =
        manager->Internal_RegisterDezClass("TestAlbum", DezDocument::ClassId, &shadingtest::Album::Allocate);
    DezObject* document = shadingtest::Album::Create(manager, "album");
    ASSERT_NE(document, nullptr);
    DezImplementation* implementation = DezImplementation::Create(document, "impl");
    ASSERT_EQ(implementation->GetDocument(), document);
    DezBindingTable* table = implementation->AddNewTable("root", "shader");
    ASSERT_NE(table, nullptr);
    // The new table gets two connections, one to the document it is created in and one to the
    // implementation that lists it.
    EXPECT_TRUE(document->IsConnectedSrcObject(table));
    EXPECT_EQ(table->GetDocument(), document);
    EXPECT_TRUE(implementation->IsConnectedSrcObject(table));

    DezImplementation* loose = DezImplementation::Create(manager, "loose");
    DezBindingTable* standalone = loose->AddNewTable("root", "shader");
    // An implementation made by the manager has no document, so its tables have none either, even
    // though a document exists under the same manager.
    EXPECT_EQ(standalone->GetDocument(), nullptr);
    EXPECT_FALSE(document->IsConnectedSrcObject(standalone));
}

TEST_F(Implementations, OperatorsAreNumberedSeparately)
{
    DezImplementation* implementation = DezImplementation::Create(manager, "impl");
    EXPECT_EQ(implementation->GetBindingOperatorCount(), 0);
    EXPECT_EQ(implementation->GetOperatorByTargetName("op"), nullptr);

    // Taken before the operators are made. The last check expects just one more, which shows that
    // the two operators did not advance the tables' counter.
    const long tableBefore = shadingtest::Number(implementation->AddNewTable("root", "shader")->GetName());
    DezBindingOperator* first = implementation->AddNewBindingOperator("blend", "mix");
    ASSERT_NE(first, nullptr);
    const std::string firstName = first->GetName();
    EXPECT_EQ(firstName.substr(0, 6), "blend ");
    EXPECT_STREQ(first->TargetName.Get().Buffer(), "blend");
    EXPECT_STREQ(first->FunctionName.Get().Buffer(), "mix");
    DezBindingOperator* second = implementation->AddNewBindingOperator("scale", "mul");
    EXPECT_EQ(shadingtest::Number(second->GetName()), shadingtest::Number(firstName.c_str()) + 1);
    // Tables and operators are children of the same implementation but counted by kind: two
    // operators here, one table below.
    EXPECT_EQ(implementation->GetBindingOperatorCount(), 2);
    EXPECT_EQ(implementation->GetTableCount(), 1);
    EXPECT_EQ(implementation->GetOperatorByTargetName("scale"), second);
    // "root" is the target of a table, and the operator search must not return tables.
    EXPECT_EQ(implementation->GetOperatorByTargetName("root"), nullptr);
    // Tables keep their own numbering.
    EXPECT_EQ(shadingtest::Number(implementation->AddNewTable("next", "")->GetName()), tableBefore + 1);
}

TEST_F(Implementations, FilterMatchesByLanguageAndInterface)
{
    // Left at its defaults: MentalRay, MentalRaySL and two empty versions. The cases below are
    // laid out so that the two implementations tell each criterion apart.
    DezImplementation* mentalRay = DezImplementation::Create(manager, "default");
    DezImplementation* glsl = Make("glsl", "OpenGL", "GLSL");
    glsl->LanguageVersion.Set(DezString("1.5"));
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");

    // A star accepts each value of its property, but the object itself must still be an
    // implementation, so a material and null do not match.
    const DezImplementationFilter any("*", "*", "*", "*");
    EXPECT_TRUE(any.Match(mentalRay));
    EXPECT_TRUE(any.Match(glsl));
    EXPECT_FALSE(any.Match(phong));
    EXPECT_FALSE(any.Match(nullptr));
    EXPECT_TRUE(any.NotMatch(phong));

    struct Case
    {
        const char* api;
        const char* apiVersion;
        const char* language;
        const char* languageVersion;
        bool mentalRayMatches;
        bool glslMatches;
    };
    // All four criteria must hold at once: GLSL matches but 1.4 against 1.5 fails the whole
    // filter. An empty string is a real criterion that only an empty value meets, so an empty
    // language version accepts the first implementation and refuses the second.
    const Case cases[] = {
        {"OpenGL", "*", "*", "*", false, true},
        {"*", "*", "MentalRaySL", "*", true, false},
        {"*", "*", "GLSL", "1.5", false, true},
        {"*", "*", "GLSL", "1.4", false, false},
        {"*", "", "*", "*", true, true}, // both API versions are empty
        {"*", "*", "*", "", true, false},
        {"opengl", "*", "*", "*", false, false}, // byte comparison
        {"*", "*", "*", "*", true, true},
        {nullptr, nullptr, nullptr, nullptr, true, true}, // null is no criterion
    };
    for (const Case& c : cases)
    {
        const DezImplementationFilter filter(c.api, c.apiVersion, c.language, c.languageVersion);
        EXPECT_EQ(filter.Match(mentalRay), c.mentalRayMatches) << (c.api ? c.api : "null");
        EXPECT_EQ(filter.Match(glsl), c.glslMatches) << (c.api ? c.api : "null");
    }
}

TEST_F(Implementations, ObjectQueriesApplyTheFilter)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(manager, "phong");
    DezImplementation* first = Make("first", "MentalRay", "MentalRaySL");
    DezImplementation* gl1 = Make("gl1", "OpenGL", "GLSL");
    DezImplementation* gl2 = Make("gl2", "OpenGL", "CGFX");
    // A material can be added through AddImplementation like the others, but the queries pass over
    // it: four objects go in and three are counted, with or without a filter.
    DezSurfacePhong* notAnImplementation = DezSurfacePhong::Create(manager, "other");
    for (DezObject* o : {static_cast<DezObject*>(first), static_cast<DezObject*>(gl1),
                         static_cast<DezObject*>(notAnImplementation), static_cast<DezObject*>(gl2)})
        ASSERT_TRUE(phong->AddImplementation(o));

    EXPECT_EQ(phong->GetImplementationCount(), 3);
    const DezImplementationFilter any("*", "*", "*", "*");
    EXPECT_EQ(phong->GetImplementationCount(&any), 3);
    const DezImplementationFilter openGL("OpenGL", "*", "*", "*");
    EXPECT_EQ(phong->GetImplementationCount(&openGL), 2);
    // The index counts only what passes the filter. The two OpenGL implementations are 0 and 1
    // here, although the second is number 2 without a filter. Past the end or below zero gives
    // null.
    EXPECT_EQ(phong->GetImplementation(0, &openGL), gl1);
    EXPECT_EQ(phong->GetImplementation(1, &openGL), gl2);
    EXPECT_EQ(phong->GetImplementation(2, &openGL), nullptr);
    EXPECT_EQ(phong->GetImplementation(-1, &openGL), nullptr);
    EXPECT_EQ(phong->GetImplementation(0), first);
    EXPECT_EQ(phong->GetImplementation(2), gl2);
    const DezImplementationFilter cgfx("*", "*", "CGFX", "*");
    EXPECT_EQ(phong->GetImplementation(0, &cgfx), gl2);
    const DezImplementationFilter none("Direct3D", "*", "*", "*");
    EXPECT_EQ(phong->GetImplementationCount(&none), 0);
    EXPECT_EQ(phong->GetImplementation(0, &none), nullptr);

    // The default must be given up when its implementation is removed, or it would name one no
    // longer in the list. The OpenGL count drops from two to one with it.
    EXPECT_TRUE(phong->SetDefaultImplementation(gl1));
    EXPECT_TRUE(phong->RemoveImplementation(gl1));
    EXPECT_FALSE(phong->HasDefaultImplementation());
    EXPECT_EQ(phong->GetImplementationCount(&openGL), 1);
}

TEST_F(Implementations, ShadingObjectsAreLightsMaterialsAndTextures)
{
    // The light, texture and environment below can only be created once their classes are
    // registered.
    RegisterRunTimeClasses();
    DezObject* light = shadingtest::SpotLight::Create(manager, "light");
    DezObject* texture = shadingtest::ImageTexture::Create(manager, "texture");
    DezObject* environment = shadingtest::SkyEnvironment::Create(manager, "sky");
    DezObject* phong = DezSurfacePhong::Create(manager, "phong");
    DezObject* material = DezSurfaceMaterial::Create(manager, "material");
    DezObject* implementation = DezImplementation::Create(manager, "impl");
    DezObject* plain = DezObject::Create(manager, "plain");
    // Stops the test early if creation failed, since a null object would make the checks below say
    // nothing about its class.
    ASSERT_TRUE(light && texture && environment);

    EXPECT_TRUE(DezImplementationFilter::IsShadingObject(light));
    EXPECT_TRUE(DezImplementationFilter::IsShadingObject(texture));
    EXPECT_TRUE(DezImplementationFilter::IsShadingObject(phong));
    EXPECT_TRUE(DezImplementationFilter::IsShadingObject(material));
    // An environment does not count as a shading object in this check, although the criteria
    // further down lets it through.
    EXPECT_FALSE(DezImplementationFilter::IsShadingObject(environment));
    EXPECT_FALSE(DezImplementationFilter::IsShadingObject(implementation));
    EXPECT_FALSE(DezImplementationFilter::IsShadingObject(plain));
    EXPECT_FALSE(DezImplementationFilter::IsShadingObject(nullptr));

    // The criteria takes environments too.
    DezObject* holder = DezObject::Create(manager, "holder");
    for (DezObject* o : {light, texture, environment, phong, implementation, plain})
        holder->ConnectSrcObject(o);
    const DezCriteria criteria = DezImplementationFilter::Criteria();
    // Light, texture, environment and phong pass; the implementation and the plain object are left
    // out. Matches keep the order of connection, so the environment is number 2 and the phong
    // number 3.
    ASSERT_EQ(holder->GetSrcObjectCount(criteria), 4);
    EXPECT_EQ(holder->GetSrcObject(criteria, 2), environment);
    EXPECT_EQ(holder->GetSrcObject(criteria, 3), phong);
}
