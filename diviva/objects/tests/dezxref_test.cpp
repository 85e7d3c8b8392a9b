/*
 * Checks how file references become paths: splitting a property's URL list, deriving folders from
 * a document's URLs, keeping a list of named project folders, and looking for a file beside the
 * document and then in the projects. The plain tests use strings and made-up paths, while the
 * tests on the scratch tree first create empty files, since a lookup is expected to fail when its
 * file is absent. Within a test the manager and the output string carry over from call to call, so
 * many expectations depend on the calls before them.
 */
#include "diviva/objects/dezxref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyhandle.h"

using namespace diviva;

namespace
{
// A scratch folder tree, removed at the end of the test process (each test is its own).
struct XRefFiles : ::testing::Test
{
    XRefFiles()
    {
        std::string pattern = ::testing::TempDir() + "xrefXXXXXX";
        // mkdtemp replaces the X characters in the buffer it is given and returns that buffer, so
        // the name must sit in a writable string and is copied to root before pattern goes out of
        // scope.
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root = made ? made : "";
    }
    ~XRefFiles() override
    {
        // The quotes keep a temp path with spaces together as one argument.
        const std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Makes the levels one by one, because mkdir creates only the last part of a path:
    // "loc/P-folder.xlf" makes loc, then P-folder.xlf inside it. The result of mkdir is not
    // checked, as a level may exist from an earlier call.
    std::string Folder(const std::string& relative)
    {
        std::string path = root;
        size_t start = 0;
        while (start < relative.size())
        {
            size_t end = relative.find('/', start);
            if (end == std::string::npos)
                end = relative.size();
            path += "/" + relative.substr(start, end - start);
            mkdir(path.c_str(), 0700);
            // For the last part end equals the size, so start moves past it and the loop stops.
            start = end + 1;
        }
        return path;
    }
    // Creates an empty file, with its parent folders, and returns its full path. The name is split
    // at the last slash; one without a slash, such as "a.png", goes straight into root.
    std::string File(const std::string& relative)
    {
        const size_t slash = relative.rfind('/');
        std::string folder = slash == std::string::npos ? root : Folder(relative.substr(0, slash));
        std::string path = folder + "/" + relative.substr(slash == std::string::npos ? 0 : slash + 1);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file)
            std::fclose(file);
        return path;
    }
    std::string root;
};

// Both flags are set even for an empty URL, so Document("") is a document without a path, a
// different case from passing nullptr.
DezXRefDocumentUrls Document(const std::string& url, const std::string& src = "",
                             const std::string& embedded = "")
{
    DezXRefDocumentUrls urls;
    urls.mHasDocument = true;
    urls.mHasInfo = true;
    urls.mDocumentUrl = url.c_str();
    urls.mSrcDocumentUrl = src.c_str();
    urls.mDocumentEmbeddedUrl = embedded.c_str();
    return urls;
}
} // namespace

TEST(XRef, UrlTokensOfAProperty)
{
    EXPECT_EQ(DezXRefManager::GetUrlCount(DezString("a.png|b.png")), 2);
    EXPECT_EQ(DezXRefManager::GetUrlCount(DezString("")), 0);
    DezPropertyHandle page = DezPropertyHandle::Create("Url", eDezString);
    DezProperty url(page);
    ASSERT_TRUE(url.Set(DezString("a.png|tex/./x/../b.png")));
    EXPECT_EQ(DezXRefManager::GetUrlCount(url), 2);
    // The "." part is dropped and "x/.." cancels out, leaving tex/b.png. An index past the end
    // gives an empty string instead of failing.
    EXPECT_STREQ(DezXRefManager::GetUrl(url, 1).Buffer(), "tex/b.png");
    EXPECT_STREQ(DezXRefManager::GetUrl(url, 5).Buffer(), "");
    EXPECT_TRUE(DezXRefManager::IsRelativeUrl(url, 0));
    page.Destroy();
}

TEST(XRef, DocumentFolders)
{
    const DezXRefDocumentUrls urls = Document("/data/scenes/car.dez", "car.dez", "/tmp//media");
    // The flag chooses between the document's own folder, without a closing slash, and its media
    // folder, where .dez becomes .dzm and a slash is added.
    EXPECT_STREQ(XRefGetDocumentLastSavedUrl(urls, false).Buffer(), "/data/scenes");
    EXPECT_STREQ(XRefGetDocumentLastSavedUrl(urls, true).Buffer(), "/data/scenes/car.dzm/");
    EXPECT_STREQ(XRefGetDocumentUrl(urls, false).Buffer(), "/");
    EXPECT_STREQ(XRefGetDocumentEmbeddedUrl(urls).Buffer(), "/tmp/media/");
    EXPECT_STREQ(XRefGetDocumentUrl(Document(""), true).Buffer(), "");
    EXPECT_STREQ(XRefGetDocumentEmbeddedUrl(nullptr).Buffer(), "");
    EXPECT_STREQ(XRefGetDocumentLastSavedUrl(nullptr, true).Buffer(), "");
    // The last folder of the base stays in the result: scenes/tex/a.png, not tex/a.png.
    // AbsolutePaths relies on the same form.
    EXPECT_STREQ(XRefGetRelativePath("/data/scenes", "/data/scenes/tex/a.png").Buffer(), "scenes/tex/a.png");
}

TEST(XRef, ProjectsKeepTheirFirstPlace)
{
    DezXRefManager manager;
    EXPECT_TRUE(manager.AddXRefProject("A", "/a/./b/"));
    EXPECT_TRUE(manager.AddXRefProject("B", "second", "/b"));
    // Adding a known name replaces its URL in place, so the count stays 2 and A keeps index 0.
    // Names are compared with case, hence no match for "b" below.
    EXPECT_TRUE(manager.AddXRefProject("A", "/c"));
    ASSERT_EQ(manager.GetXRefProjectCount(), 2);
    EXPECT_STREQ(manager.GetXRefProjectName(0), "A");
    EXPECT_STREQ(manager.GetXRefProjectUrl(0), "/c");
    EXPECT_STREQ(manager.GetXRefProjectUrl("B"), "/b");
    EXPECT_EQ(manager.GetXRefProjectUrl("b"), nullptr);
    EXPECT_EQ(manager.GetXRefProjectName(2), nullptr);
    EXPECT_EQ(manager.GetXRefProjectUrl(-1), nullptr);

    EXPECT_FALSE(manager.RemoveXRefProject("missing"));
    EXPECT_EQ(manager.GetXRefProjectCount(), 2);
    // Removal closes the gap: B moves from index 1 to 0, so an index is not valid across a
    // removal.
    EXPECT_TRUE(manager.RemoveXRefProject("A"));
    ASSERT_EQ(manager.GetXRefProjectCount(), 1);
    EXPECT_STREQ(manager.GetXRefProjectName(0), "B");
    EXPECT_TRUE(manager.RemoveAllXRefProjects());
    EXPECT_EQ(manager.GetXRefProjectCount(), 0);
    // The cast selects the overload that takes an object.
    EXPECT_FALSE(manager.AddXRefProject(static_cast<const DezObject*>(nullptr)));
}

TEST(XRef, MissingRelativeFileEndsWithItsBareName)
{
    DezXRefManager manager;
    DezString resolved("unchanged");
    // The output is written even on failure, so callers must test the return value. A null URL
    // leaves it alone, while an empty URL clears it.
    EXPECT_FALSE(manager.GetResolvedUrl("tex/wood.png", Document("/nowhere/scenes/car.dez"), resolved));
    EXPECT_STREQ(resolved.Buffer(), "wood.png");
    EXPECT_FALSE(manager.GetResolvedUrl(static_cast<const char*>(nullptr), resolved));
    EXPECT_STREQ(resolved.Buffer(), "wood.png");
    EXPECT_FALSE(manager.GetResolvedUrl("", Document("/x.dez"), resolved));
    EXPECT_STREQ(resolved.Buffer(), "");
}

TEST_F(XRefFiles, ResolvesBesideTheDocumentThenInProjects)
{
    const std::string media = File("scenes/car.dzm/tex/wood.png");
    const std::string scene = root + "/scenes/car.dez";
    DezXRefManager manager;
    DezString resolved;
    // Beside the document: the media folder, not cleaned.
    ASSERT_TRUE(manager.GetResolvedUrl("tex/wood.png", Document(scene), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), root + "/scenes/car.dzm/tex/wood.png");

    // A project holding only the bare file name.
    const std::string bare = File("assets/stone.png");
    manager.AddXRefProject("assets", (root + "/assets").c_str());
    // Nothing matches beside the document and assets has no tex folder yet, so the bare name
    // stone.png is what matches.
    ASSERT_TRUE(manager.GetResolvedUrl("tex/stone.png", Document(scene), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), bare);
    // The same file below the project's sub-folder wins over the bare name.
    const std::string nested = File("assets/tex/stone.png");
    ASSERT_TRUE(manager.GetResolvedUrl("tex/stone.png", resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), nested);
}

TEST_F(XRefFiles, AbsolutePaths)
{
    const std::string file = File("a.png");
    const std::string doubled = root + "//a.png";
    DezXRefManager manager;
    DezString resolved;
    // With a document the existing path comes back as given, double slash included; the overload
    // without one returns it cleaned.
    ASSERT_TRUE(manager.GetResolvedUrl(doubled.c_str(), Document("/x/y.dez"), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), doubled);
    ASSERT_TRUE(manager.GetResolvedUrl(doubled.c_str(), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), file);

    // A path that is gone is looked for, relative to the document's folder, in a project.
    const std::string moved = File("assets/scenes/tex/b.png");
    manager.AddXRefProject("assets", (root + "/assets").c_str());
    // Relative to /old/scenes the file is scenes/tex/b.png, which is then found below assets. When
    // that fails too, the full path is returned, not the bare name.
    ASSERT_TRUE(manager.GetResolvedUrl("/old/scenes/tex/b.png", Document("/old/scenes/car.dez"), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), moved);
    EXPECT_FALSE(manager.GetResolvedUrl("/old/scenes/tex/c.png", Document("/old/scenes/car.dez"), resolved));
    EXPECT_STREQ(resolved.Buffer(), "/old/scenes/tex/c.png");
    DezXRefDocumentUrls none;
    EXPECT_FALSE(manager.GetResolvedUrl("/old//c.png", none, resolved));
    EXPECT_STREQ(resolved.Buffer(), "/old//c.png");
}

TEST_F(XRefFiles, FirstMatchingFile)
{
    File("loc/P-fr.xlf");
    File("loc/Q-en.xlf");
    File("loc/P-readme");
    // A folder that fits both prefix and extension must not be taken for a file.
    Folder("loc/P-folder.xlf");
    const std::string folder = root + "/loc";
    DezXRefManager manager;
    DezString resolved("unchanged");
    // Prefix and extension match without regard to case, and the extension may come with or
    // without its dot.
    for (const char* extension : {".XLF", "xlf"})
    {
        ASSERT_TRUE(manager.GetFirstMatchingUrl((folder + "/p-").c_str(), extension, nullptr, resolved));
        EXPECT_EQ(std::string(resolved.Buffer()), folder + "/P-fr.xlf");
    }
    // An empty extension selects a file that has none, so P-readme is found and not P-fr.xlf.
    ASSERT_TRUE(manager.GetFirstMatchingUrl((folder + "/P-").c_str(), "", nullptr, resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), folder + "/P-readme");
    resolved = "unchanged";
    // Unlike GetResolvedUrl, a failed search leaves the output untouched.
    EXPECT_FALSE(manager.GetFirstMatchingUrl((folder + "/R-").c_str(), nullptr, nullptr, resolved));
    EXPECT_STREQ(resolved.Buffer(), "unchanged");
    EXPECT_FALSE(manager.GetFirstMatchingUrl(nullptr, nullptr, nullptr, resolved));

    // A relative prefix: beside the document, then in the projects.
    ASSERT_TRUE(manager.GetFirstMatchingUrl("loc/Q-", "xlf", Document(root + "/car.dez"), resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), folder + "/Q-en.xlf");
    // Only the document's folder is searched, not those below it, so Q- is found once loc itself
    // is a project.
    EXPECT_FALSE(manager.GetFirstMatchingUrl("Q-", "xlf", Document(root + "/car.dez"), resolved));
    manager.AddXRefProject(DezXRefManager::sLocalizationProject, folder.c_str());
    ASSERT_TRUE(manager.GetFirstMatchingUrl("Q-", "xlf", nullptr, resolved));
    EXPECT_EQ(std::string(resolved.Buffer()), folder + "/Q-en.xlf");
    EXPECT_FALSE(FindFirstMatchingUrl((root + "/missing").c_str(), "P-", nullptr, resolved));
}
