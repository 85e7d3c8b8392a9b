// The "Embedding" section written from the files a document's URL properties name,
// and read back by the DEZ 7 reader.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezxref.h"

#include <filesystem>

namespace diviva::testing
{
namespace
{

class Dez7WriteEmbeddedTest : public Dez7ReaderTest
{
protected:
    void SetUp() override
    {
        Dez7ReaderTest::SetUp();
        std::filesystem::create_directories(mDir + "/src/tex");
        std::ofstream(mDir + "/src/tex/wood.png") << "wood";
        mManager->GetXRefManager().AddXRefProject("src", (mDir + "/src").c_str());
        mManager->GetXRefManager().AddXRefProject("top", mDir.c_str());
        mMedia = Path("media");
        mSettings->SetStringProp("Import|IncludeGrp|EmbedTexture|ExtractFolder", mMedia.c_str());
    }

    DezNode* NodeWithUrl(const char* name, const char* url)
    {
        DezNode* node = AddNode(name);
        const DezString value(url);
        DezProperty::Create(node, DezXRefUrlDT, "Url").Set(&value, eDezString, true);
        return node;
    }

    /// An ASCII file with a model record (with the "Url" property) per node, then the
    /// section the writer makes for the scene; the file's text.
    std::string WriteWithEmbedding(const std::vector<DezNode*>& nodes, bool* result)
    {
        const std::string path = Path("embed.dez");
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7400;
        EXPECT_TRUE(io.ProjectCreate(path.c_str(), nullptr, false, false, &info)) << status.GetErrorString();
        DezWriterDez7_Impl writer(*mManager, mStatus, mSettings);
        writer.mIO = &io;
        io.FieldWriteBegin("Definitions");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC("Model");
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBegin("Objects");
        io.FieldWriteBlockBegin();
        for (DezNode* node : nodes)
        {
            io.FieldWriteBegin("Model");
            io.FieldWriteLL(writer.ObjectId(node));
            io.FieldWriteC((std::string("Model::") + node->GetName()).c_str());
            io.FieldWriteC("Null");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("Properties70");
            io.FieldWriteBlockBegin();
            io.FieldWriteBegin("P");
            DezString url;
            node->FindProperty("Url").Get(&url, eDezString);
            for (const char* value : {"Url", "KString", "", "U", static_cast<const char*>(url.Buffer())})
                io.FieldWriteC(value);
            io.FieldWriteEnd();
            for (int i = 0; i < 2; ++i)
            {
                io.FieldWriteBlockEnd();
                io.FieldWriteEnd();
            }
        }
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        *result = writer.WriteEmbeddedFiles(mScene);
        EXPECT_TRUE(io.ProjectClose()) << status.GetErrorString();
        return Read(path);
    }

    static std::string UrlOf(DezScene* scene, const char* name)
    {
        DezString url;
        if (DezObject* node = scene->FindSrcObject(name))
            node->FindProperty("Url").Get(&url, eDezString);
        return url.Buffer();
    }

    std::string mMedia;
};

// Two nodes naming one file by different relative URLs give one embedded file with
// two consumers, named by the URL seen last; a URL naming a folder embeds nothing.
// The reader extracts the file and points the other node's URL at it.
TEST_F(Dez7WriteEmbeddedTest, OneFileWithItsConsumersIsReadBack)
{
    SetOption("EMBEDDED", true);
    DezNode* a = NodeWithUrl("a", "tex/wood.png");
    DezNode* b = NodeWithUrl("b", "src/tex/wood.png");
    DezNode* c = NodeWithUrl("c", "tex");
    bool result = false;
    const std::string text = WriteWithEmbedding({a, b, c}, &result);
    EXPECT_TRUE(result);
    const std::string section = Section(text, "Embedding");
    EXPECT_EQ(Count(section, "File: "), 1) << section;
    EXPECT_NE(section.find("Filename: \"src/tex/wood.png\""), std::string::npos) << section;
    EXPECT_NE(section.find("Original: \"../src/tex/wood.png\""), std::string::npos) << section;
    EXPECT_EQ(Count(section, "Consumer: "), 2) << section;
    EXPECT_NE(section.find("Consumer: " + std::to_string(IdOf(a)) + ", \"Url\",0"), std::string::npos);
    EXPECT_NE(section.find("Consumer: " + std::to_string(IdOf(b)) + ", \"Url\",0"), std::string::npos);
    EXPECT_NE(text.find("; Embedded Files"), std::string::npos);

    bool ok = false;
    DezScene* read = ReadScene(Path("embed.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    EXPECT_EQ(Read(mMedia + "/embed.dzm/src/tex/wood.png"), "wood");
    EXPECT_EQ(UrlOf(read, "a"), "src/tex/wood.png");
    EXPECT_EQ(UrlOf(read, "b"), "src/tex/wood.png");
    EXPECT_EQ(UrlOf(read, "c"), "tex");
}

// Without the option, or without a file to embed, nothing is written and the answer
// is true; a skipped property name leaves its file out; a null document is refused.
TEST_F(Dez7WriteEmbeddedTest, NothingToEmbed)
{
    DezNode* a = NodeWithUrl("a", "tex/wood.png");
    bool result = false;
    EXPECT_EQ(Section(WriteWithEmbedding({a}, &result), "Embedding"), "");
    EXPECT_TRUE(result);

    SetOption("EMBEDDED", true);
    SetOption("Embedded_Skipped_Properties", "Url");
    EXPECT_EQ(Section(WriteWithEmbedding({a}, &result), "Embedding"), "");
    EXPECT_TRUE(result);

    DezWriterDez7_Impl writer(*mManager, mStatus, mSettings);
    EXPECT_FALSE(writer.WriteEmbeddedFiles(nullptr));
}

} // namespace
} // namespace diviva::testing
