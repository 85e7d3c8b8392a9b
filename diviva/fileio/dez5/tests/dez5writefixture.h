// Helpers of the DEZ 5 writer tests: a scene of their own written through a fresh
// writer as an ASCII or binary file, the ASCII form parsed into a field tree by the
// grammar reader of the DEZ 6 writer tests, and read back by a DEZ 5 reader.
#pragma once

#include "diviva/fileio/dez5/dezwriterdez5.h"
#include "diviva/fileio/dez5/dezwriterdez5impl.h"
#include "diviva/fileio/dez5/tests/dez5readfixture.h"
#include "diviva/fileio/dez6/tests/dezwriterdez6fixture.h"
#include "diviva/fileio/dezexporter.h"

#include <fstream>
#include <sstream>
#include <string>

namespace diviva::testing
{

class Dez5WriterTest : public Dez5ReaderTest
{
protected:
    void SetUp() override
    {
        Dez5ReaderTest::SetUp();
        mScene = DezScene::Create(mManager, "scene");
        mExporter = DezExporter::Create(mManager, "");
        mExporter->SetIOSettings(mSettings);
    }

    /// A child of `parent` (the root when null).
    DezNode* AddNode(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }

    /// Writes the scene as a file through a fresh writer; its path.
    std::string WriteFile(DezWriterDez5::EExportMode mode = DezWriterDez5::eAscii, bool* result = nullptr,
                          const char* version = "", const std::string& name = "out.dez")
    {
        DezWriterDez5 writer(*mManager, *mExporter, 0, mWriteStatus);
        writer.SetExportMode(mode);
        writer.SetFileExportVersion(version);
        std::string path = Path(name);
        EXPECT_TRUE(writer.FileCreate(path.data())) << mWriteStatus.GetErrorString();
        const bool ok = writer.Write(mScene);
        if (result)
            *result = ok;
        EXPECT_TRUE(writer.FileClose());
        return path;
    }

    /// The text of a file.
    static std::string Text(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// Parses an ASCII file (failing the test on a grammar error).
    static Dez6Field Parse(const std::string& path)
    {
        try
        {
            return ParseDez6Ascii(Text(path));
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            return Dez6Field();
        }
    }

    /// The scene written as ASCII and parsed.
    Dez6Field WriteParsed() { return Parse(WriteFile()); }

    /// The top-level "Model" block of that node name, or null.
    static const Dez6Field* ModelOf(const Dez6Field& file, const std::string& name)
    {
        return file.Find("Model", "Model::" + name);
    }

    /// The names of a block's fields, in order.
    static std::vector<std::string> Names(const Dez6Field* block)
    {
        std::vector<std::string> names;
        if (block)
            for (const Dez6Field& child : block->mChildren)
                names.push_back(child.mName);
        return names;
    }

    DezScene* mScene = nullptr;
    DezExporter* mExporter = nullptr;
    DezStatus mWriteStatus;
};

} // namespace diviva::testing
