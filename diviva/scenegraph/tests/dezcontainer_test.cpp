// Containers and container templates: the template made with a container, the
// template's own extend list, and the names a template file extends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcontainer.h"

using namespace diviva;

namespace
{

// Tests write template files into a folder made for the case, let a DezContainerTemplate parse
// them into mList, and compare the names through Names(). The strings in mList belong to the
// caller, so the fixture frees them. The names a parse returns are separate from the template's
// own extend list, which has its own methods.
struct ContainerTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        // The case's files go in a fresh folder of its own, removed at its end.
        std::string pattern = ::testing::TempDir() + "dezcontainerXXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and pattern holds the real folder name afterwards. On failure SetUp returns here
        // and mFolder stays empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = pattern + "/";
    }
    void TearDown() override
    {
        // Frees the strings left by the last parse; the array holds only pointers to them.
        for (int i = 0; i < mList.GetCount(); ++i)
            DezDelete(mList[i]);
        mManager->Destroy();
        std::error_code ignored;
        // An empty mFolder means that no folder was made, so there is nothing to remove. The error
        // code overload reports a failed removal through its argument and does not throw a
        // filesystem error.
        if (!mFolder.empty())
            std::filesystem::remove_all(mFolder, ignored);
    }
    std::string File(const char* name, const std::string& text)
    {
        const std::string path = mFolder + name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned. mFolder already ends in a slash.
        std::ofstream(path) << text;
        return path;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < mList.GetCount(); ++i)
            names.emplace_back(mList[i]->Buffer());
        return names;
    }

    DezManager* mManager = nullptr;
    DezArray<DezString*> mList;
    std::string mFolder;
};

TEST_F(ContainerTest, TemplateFilesYieldTheNamesTheyExtend)
{
    // Element names are case-sensitive, so a root called Templates yields nothing. Only an extends
    // directly inside a template that is itself directly under the root counts: "x" under other
    // and "deep" inside group are passed over. Names keep their file order and repeats stay, hence
    // a, b, a. An extends without the attribute gives an empty name, and text that is not XML
    // gives none.
    const struct
    {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"<Templates><template><extends template='a'/></template></Templates>", {}},
        {"<templates/>", {}},
        {"<templates><template><extends template='a'/><extends template='b'/></template>"
         "<other><extends template='x'/></other>"
         "<template><group><extends template='deep'/></group><extends template='a'/></template></templates>",
         {"a", "b", "a"}},
        {"<templates><template><extends/></template></templates>", {""}},
        {"not xml at all", {}},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        DezContainerTemplate* t = DezContainerTemplate::Create(mManager, "t");
        // Parsing appends, so the names of the case before must go first. The strings are freed
        // before Clear drops the pointers to them.
        for (int i = 0; i < mList.GetCount(); ++i)
            DezDelete(mList[i]);
        mList.Clear();
        // The counter gives each case a file of its own, t0.template, t1.template and so on.
        t->ParseTemplateFile(File(("t" + std::to_string(n++) + ".template").c_str(), c.text).c_str(), mList);
        EXPECT_EQ(Names(), c.names) << c.text;
        // The parse fills only the list passed in; the template's own extend list stays empty.
        EXPECT_EQ(t->GetExtendTemplateCount(), 0);
    }
}

// The caller's list is never emptied by a parse, so the same file read twice gives its name twice.
// A missing file leaves the earlier names in place.
TEST_F(ContainerTest, ASecondParseAppendsAndMissingFilesAddNothing)
{
    DezContainerTemplate* t = DezContainerTemplate::Create(mManager, "t");
    const std::string path = File("one.template", "<templates><template><extends template='a'/></template></templates>");
    t->ParseTemplateFile(path.c_str(), mList);
    t->ParseTemplateFile(path.c_str(), mList);
    t->ParseTemplateFile((mFolder + "missing.template").c_str(), mList);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "a"}));
}

TEST_F(ContainerTest, ExternalEntitiesAreNotExpanded)
{
    const std::string secret = File("secret.txt", "hidden");
    // The entity s names the text file as its source and is used as the extends name. If the
    // parser loaded it, "hidden" would turn up in the list. What the entity yields instead is not
    // fixed here.
    const std::string path = File("entity.template", "<?xml version='1.0'?><!DOCTYPE templates [<!ENTITY s SYSTEM '" +
                                                         secret +
                                                         "'>]><templates><template><extends template='&s;'/>"
                                                         "</template></templates>");
    DezContainerTemplate::Create(mManager, "t")->ParseTemplateFile(path.c_str(), mList);
    for (const std::string& name : Names())
        EXPECT_EQ(name.find("hidden"), std::string::npos);
}

TEST_F(ContainerTest, OwnExtendListAndTheContainersTemplate)
{
    DezContainerTemplate* t = DezContainerTemplate::Create(mManager, "t");
    EXPECT_EQ(t->GetExtendTemplateCount(), 0);
    t->AddExtendTemplatePath("p");
    // The same path is added twice on purpose: the list keeps duplicates, so the count is 2.
    t->AddExtendTemplatePath("p");
    ASSERT_EQ(t->GetExtendTemplateCount(), 2);
    EXPECT_STREQ(t->GetExtendTemplatePathAt(1), "p");
    t->ClearExtendTemplatePath();
    EXPECT_EQ(t->GetExtendTemplateCount(), 0);

    DezContainer* container = DezContainer::Create(mManager, "box");
    DezContainerTemplate* own = container->mContainerTemplate;
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->GetName(), "box");
    // The container holds its template only through the member and not as a source object. Code
    // that walks the container's connections will not come across it.
    EXPECT_FALSE(container->IsConnectedSrcObject(own));
    own->AddExtendTemplatePath("kept");
    // The template is not destroyed with its container, so the pointer taken earlier stays usable,
    // and its list with the one path is still there.
    container->Destroy();
    EXPECT_EQ(own->GetExtendTemplateCount(), 1); // still alive
    // The cast selects the Create overload that takes a DezObject parent. A null parent gives no
    // container.
    EXPECT_TRUE(DezContainer::Create(static_cast<DezObject*>(nullptr), "x") == nullptr);
}

} // namespace
