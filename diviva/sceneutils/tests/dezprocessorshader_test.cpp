#include "diviva/sceneutils/dezprocessorshader.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{

class ShaderProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string patternText = ::testing::TempDir() + "dezshaderXXXXXX";
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mTable = DezBindingTable::Create(mScene, "table");
        mProcessor = DezProcessorShaderDependency::Create(mManager, "shaders");
        ASSERT_NE(mProcessor, nullptr);
    }
    void TearDown() override
    {
        mManager->Destroy();
        fs::remove_all(mRoot);
    }
    std::string Write(const std::string& relative, const std::string& text)
    {
        const std::string path = mRoot + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SetUrls(const std::string& value) { mTable->DescAbsoluteURL.Set(DezString(value.c_str())); }
    std::string Urls() const { return mTable->DescAbsoluteURL.Get().Buffer(); }
    std::string Folder() const { return mProcessor->RootProcessPath.Get().Buffer(); }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string mRoot;
    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezBindingTable* mTable = nullptr;
    DezProcessorShaderDependency* mProcessor = nullptr;
};

// A shader and the header it includes are both copied; the copy names the header's
// copy in double quotes at every place, and the table lists the shader's copy first.
TEST_F(ShaderProcessorTest, CopiesAShaderWithItsIncludes)
{
    SetUrls(Write("src/a.fx", "#include <b.h>\nfloat4 x;\n#include <b.h>\n"));
    Write("src/b.h", "float y;\n");
    ASSERT_TRUE(mProcessor->ProcessObject(mTable));
    const std::string folder = Folder();
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.fx", "b.h"}));
    EXPECT_EQ(Read(folder + "a.fx"), "#include \"b.h\"\nfloat4 x;\n#include \"b.h\"\n");
    EXPECT_EQ(Read(folder + "b.h"), "float y;\n");
    EXPECT_EQ(Urls(), folder + "a.fx|" + folder + "b.h");
}

// Files of one name from two folders get name.ext and name1.ext; a header included
// by both, and two headers that include each other, are each copied once, and the
// copies of the pair name each other.
TEST_F(ShaderProcessorTest, EachFileIsCopiedOnceUnderAFreeName)
{
    const std::string first = Write("one/name.fx", "#include \"common.h\"\n");
    const std::string second = Write("two/name.fx", "#include \"../one/common.h\"\n#include <x.h>\n");
    Write("one/common.h", "#include <x.h>\n");
    Write("two/x.h", "#include <y.h>\n");
    Write("two/y.h", "#include <x.h>\n");
    // x.h is found beside two/name.fx only: common.h sits in one/, but while it is
    // processed from two/name.fx the including file's folder is searched too.
    SetUrls(second + "|" + first);
    ASSERT_TRUE(mProcessor->ProcessObject(mTable));
    const std::string folder = Folder();
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"common.h", "name.fx", "name1.fx", "x.h", "y.h"}));
    EXPECT_EQ(Read(folder + "name.fx"), "#include \"common.h\"\n#include \"x.h\"\n");
    EXPECT_EQ(Read(folder + "name1.fx"), "#include \"common.h\"\n");
    EXPECT_EQ(Read(folder + "x.h"), "#include \"y.h\"\n");
    EXPECT_EQ(Read(folder + "y.h"), "#include \"x.h\"\n");
    EXPECT_EQ(Urls().rfind(folder + "name.fx|" + folder + "name1.fx|", 0), 0u) << Urls();
}

// Failures give false: an empty value, a missing file. A header that does not resolve
// leaves its includer copied verbatim, which is no failure. A collection walk goes on
// to the next member after a failed one.
TEST_F(ShaderProcessorTest, FailuresAndUnresolvedIncludes)
{
    SetUrls("");
    EXPECT_FALSE(mProcessor->ProcessObject(mTable));
    SetUrls(mRoot + "/missing.fx");
    EXPECT_FALSE(mProcessor->ProcessObject(mTable));
    EXPECT_EQ(Urls(), mRoot + "/missing.fx");

    SetUrls(Write("src/c.fx", "#include <d.h>\n#include \"nowhere.h\"\n"));
    Write("src/d.h", "");
    EXPECT_TRUE(mProcessor->ProcessObject(mTable));
    EXPECT_EQ(Read(Folder() + "c.fx"), "#include <d.h>\n#include \"nowhere.h\"\n");
    EXPECT_EQ(Urls(), Folder() + "c.fx");

    auto* collection = DezCollection::Create(mScene, "set");
    auto* empty = DezBindingTable::Create(mScene, "empty");
    collection->AddMember(empty);
    collection->AddMember(mTable);
    SetUrls(Write("src/e.fx", "e"));
    EXPECT_TRUE(mProcessor->ProcessCollection(collection));
    EXPECT_EQ(Urls(), Folder() + "e.fx");
    EXPECT_TRUE(mProcessor->ProcessObject(mScene)); // not a binding table: nothing to do
}

// A chain of includes deeper than the limit fails like a missing header: the files
// above it are copied verbatim, and the stack is never exhausted.
TEST_F(ShaderProcessorTest, IncludeChainsAreFollowedToALimit)
{
    const int depth = DezProcessorShaderDependency::kMaxIncludeDepth;
    for (const int last : {depth - 1, depth})
    {
        SCOPED_TRACE(last);
        for (int i = 0; i < last; ++i)
            Write("chain/h" + std::to_string(i) + ".h", "#include <h" + std::to_string(i + 1) + ".h>\n");
        Write("chain/h" + std::to_string(last) + ".h", "");
        SetUrls(mRoot + "/chain/h0.h");
        mProcessor->ClearProcessedFiles();
        EXPECT_EQ(mProcessor->ProcessObject(mTable), last < depth);
        EXPECT_EQ(Read(Folder() + "h0.h"), last < depth ? "#include \"h1.h\"\n" : "#include <h1.h>\n");
        fs::remove_all(mRoot + "/chain");
    }
}

// The processing folder is made afresh under the temporary folder: a folder planted
// at a predictable name is neither filled nor deleted. It goes with the processor
// unless CleanupOnDestroy is off.
TEST_F(ShaderProcessorTest, ProcessingFolderIsMadeExclusively)
{
    const std::string predictable = std::string(DezGetSystemTempPath().Buffer()) + "dez.shader.temp." +
                                    std::to_string(int32_t(uint32_t(mProcessor->GetUniqueID()))) + "." +
                                    std::to_string(getpid());
    fs::create_directories(predictable);
    std::ofstream(predictable + "/planted") << "keep";
    SetUrls(Write("src/a.fx", "a"));
    ASSERT_TRUE(mProcessor->ProcessObject(mTable));
    const std::string folder = Folder();
    EXPECT_NE(fs::path(folder).parent_path().string(), predictable);
    EXPECT_EQ(fs::path(folder).parent_path().filename().string().rfind("dez.shader.temp.", 0), 0u) << folder;
    EXPECT_EQ(fs::status(fs::path(folder).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(folder + "a.fx"));
    mProcessor->Destroy();
    mProcessor = nullptr;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Read(predictable + "/planted"), "keep");
    EXPECT_FALSE(fs::exists(predictable + "/a.fx"));
    fs::remove_all(predictable);

    auto* kept = DezProcessorShaderDependency::Create(mManager, "kept");
    kept->CleanupOnDestroy.Set(false);
    SetUrls(mRoot + "/src/a.fx");
    ASSERT_TRUE(kept->ProcessObject(mTable));
    const std::string keptFolder = kept->RootProcessPath.Get().Buffer();
    kept->Destroy();
    EXPECT_TRUE(fs::exists(keptFolder + "a.fx"));
    fs::remove_all(fs::path(keptFolder).parent_path());
}

// The include scan: the directive runs from "#include" through the closing delimiter,
// across line ends, anywhere in the text; unfinished directives are passed over; the
// text ends at a zero byte; an unresolved name, or one above the root, stops the scan
// with what was found.
TEST_F(ShaderProcessorTest, IncludeScan)
{
    Write("inc/a.h", "");
    Write("inc/b.h", "");
    DezXRefManager resolver;
    resolver.AddXRefProject("inc", (mRoot + "/inc").c_str());
    const struct
    {
        std::string text;
        bool result;
        std::vector<std::string> directives;
    } cases[] = {
        {"#include \"a.h\"\n#include <b.h>", true, {"#include \"a.h\"", "#include <b.h>"}},
        {"// #include\n  \"a.h\" x", true, {"#include\n  \"a.h\""}},
        {"#include <a.h\n#include \"b.h\"", true, {"#include \"b.h\""}},
        {"#include \"a.h\n#include \"b.h\"", false, {}},
        {"#include \"a.h", true, {}},
        {"#include \"a.h\"\n#include \"zz.h\"\n#include \"b.h\"", false, {"#include \"a.h\""}},
        {std::string("#include \"a.h\"\0#include \"b.h\"", 29), true, {"#include \"a.h\""}},
        {"x#include\"a.h\"", true, {"#include\"a.h\""}},
        {"#include", true, {}},
        {"#include <////../>", false, {}}, // above the root: no path
    };
    for (const auto& c : cases)
    {
        DezProcessorShaderDependency::FilePathList list;
        EXPECT_EQ(DezProcessorShaderDependency::ScanIncludes(c.text.data(), c.text.size(), resolver, list), c.result)
            << c.text;
        std::vector<std::string> found;
        for (size_t i = 0; i < list.Size(); ++i)
        {
            found.emplace_back(list[i].mDirective.Buffer());
            EXPECT_EQ(fs::path(list[i].mResolvedPath.Buffer()).parent_path(), fs::path(mRoot + "/inc")) << c.text;
        }
        EXPECT_EQ(found, c.directives) << c.text;
    }
}

} // namespace
