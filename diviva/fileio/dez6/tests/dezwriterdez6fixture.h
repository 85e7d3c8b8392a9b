// Helpers of the DEZ 6 writer tests: a manager with an option tree and a scratch
// folder, files written through a fresh writer, and the ASCII form's reader that
// checks its grammar and gives the fields as a tree.
#pragma once

#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dezcontainer/tests/dezasciitree.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/fileio/tests/dezscratchtest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace diviva::testing
{

/// The ASCII field tree and its grammar-checking reader, under the names these tests use.
using Dez6Field = DezAsciiField;
inline Dez6Field ParseDez6Ascii(const std::string& text)
{
    return ParseDezAscii(text);
}

class Dez6WriterTest : public DezScratchTest
{
protected:
    void SetUp() override
    {
        DezScratchTest::SetUp();
        mScene = DezScene::Create(mManager, "scene");
    }

    /// Sets a bool or string option under "Export|AdvOptGrp|Dez".
    void SetOption(const char* name, bool value)
    {
        mSettings->AddProperty(DezGroup(), name, DezBoolDT, "", &value);
    }
    void SetOption(const char* name, const char* value)
    {
        DezString text(value);
        mSettings->AddProperty(DezGroup(), name, DezStringDT, "", &text);
    }


    /// Writes the document through a fresh writer; the file's bytes.
    std::string WriteFile(DezDocument* document, const char* version = "DEZ201000",
                          DezWriterDez6::EExportMode mode = DezWriterDez6::eAscii, bool* result = nullptr,
                          const char* name = "out.dez")
    {
        DezWriterDez6 writer(*mManager, mSettings, 0, mStatus);
        writer.SetExportMode(mode);
        writer.SetFileExportVersion(version);
        std::string path = Path(name);
        EXPECT_TRUE(writer.FileCreate(path.data())) << mStatus.GetErrorString();
        bool ok = writer.Write(document);
        if (result)
            *result = ok;
        writer.FileClose();
        return Read(path);
    }

    /// Writes the scene as ASCII and parses it (failing the test on a grammar error).
    Dez6Field WriteParsed(const char* version = "DEZ201000")
    {
        const std::string text = WriteFile(mScene, version);
        try
        {
            return ParseDez6Ascii(text);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            return Dez6Field();
        }
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// A child node of the root.
    DezNode* AddNode(const char* name)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        return node;
    }

    /// The "Property" record of that name inside a property block, or null.
    static const Dez6Field* Property(const Dez6Field* object, const std::string& name)
    {
        const Dez6Field* block = object ? object->Find("Properties60") : nullptr;
        if (!block && object)
            block = object->Find("Properties70");
        return block ? block->Find("Property", name) : nullptr;
    }

    DezScene* mScene = nullptr;
    DezStatus mStatus;

private:
    DezProperty DezGroup()
    {
        DezProperty exportGroup = mSettings->AddPropertyGroup("Export");
        DezProperty adv = mSettings->AddPropertyGroup(exportGroup, "AdvOptGrp");
        return mSettings->AddPropertyGroup(adv, "Dez");
    }
};

} // namespace diviva::testing
