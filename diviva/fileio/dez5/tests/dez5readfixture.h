// Helpers of the DEZ 5 reader tests: files of either layout made by the record
// generator the DEZ 6 tests use (the container writes any version number), read
// back by a reader or importer of their own.
#pragma once

#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dez6/tests/dez6filegen.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/fileio/tests/dezscratchtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace diviva::testing
{

/// An old-layout "Model" field of that name with its block.
inline Dez6Record Model5(const std::string& name, std::vector<Dez6Record> fields = {})
{
    return B("Model", {"Model::" + name}, std::move(fields));
}

/// A "Children" field naming the models (with their prefix).
inline Dez6Record Children5(const std::vector<std::string>& names)
{
    std::vector<Dez6Value> values;
    for (const std::string& name : names)
        values.emplace_back("Model::" + name);
    return R("Children", std::move(values));
}

class Dez5ReaderTest : public DezScratchTest
{
protected:
    void TearDown() override
    {
        mReader.reset();
        DezScratchTest::TearDown();
    }

    /// Writes the records as a file of that version (binary or ASCII); its path.
    std::string Write(const std::vector<Dez6Record>& records, int version = 5800, bool binary = false,
                      const std::string& name = "in.dez", const std::string& password = "")
    {
        const std::string path = Path(name);
        Dez6FileExtras extras;
        extras.version = version;
        extras.password = password;
        // The container writes only the versions of its writers; others are ASCII
        // files of 5.8.0 whose header lines are changed to the version asked for.
        const bool written = version == 5800 || version == 6100 || (version >= 7100 && version <= 7700);
        if (!written)
            extras.version = 5800;
        EXPECT_TRUE(WriteDez6File(path, records, binary && written, extras));
        if (!written)
        {
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            const std::string dotted = std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 100) +
                                       "." + std::to_string(version % 100);
            for (auto [from, to] : {std::pair<std::string, std::string>{"DEZ 5.8.0 project", "DEZ " + dotted + " project"},
                                    {"DEZVersion: 5800", "DEZVersion: " + std::to_string(version)}})
            {
                const size_t at = text.find(from);
                EXPECT_NE(at, std::string::npos) << from;
                if (at != std::string::npos)
                    text.replace(at, from.size(), to);
            }
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        }
        return path;
    }

    /// Sets an option of that full path ("Import|...|Name"), creating it when missing.
    void SetOption(const std::string& path, bool value)
    {
        const size_t leaf = path.rfind('|');
        mSettings->AddProperty(Group(path.substr(0, leaf)), path.substr(leaf + 1).c_str(), DezBoolDT, "", &value);
        mSettings->SetBoolProp(path.c_str(), value);
    }

    void SetOption(const std::string& path, const char* value)
    {
        const size_t leaf = path.rfind('|');
        DezString text(value);
        mSettings->AddProperty(Group(path.substr(0, leaf)), path.substr(leaf + 1).c_str(), DezStringDT, "", &text);
        mSettings->SetStringProp(path.c_str(), text);
    }

    /// The option group of that path, made as needed.
    DezProperty Group(const std::string& path)
    {
        DezProperty group;
        size_t start = 0;
        while (start <= path.size())
        {
            const size_t end = std::min(path.find('|', start), path.size());
            const std::string name = path.substr(start, end - start);
            group = group.IsValid() ? mSettings->AddPropertyGroup(group, name.c_str())
                                    : mSettings->AddPropertyGroup(name.c_str());
            start = end + 1;
        }
        return group;
    }

    /// A reader of the file (opened); null when the open failed.
    DezReaderDez5* OpenReader(const std::string& path)
    {
        mImporter = DezImporter::Create(mManager, "");
        mImporter->SetIOSettings(mSettings);
        mReader.reset(new DezReaderDez5(*mManager, *mImporter, 0, mReadStatus));
        std::string copy = path;
        if (!mReader->FileOpen(copy.data()))
            return nullptr;
        return mReader.get();
    }

    /// Reads the file into a new scene with a reader of its own; the scene.
    DezScene* ReadScene(const std::string& path, bool* result = nullptr)
    {
        DezScene* scene = DezScene::Create(mManager, "read");
        DezReaderDez5* reader = OpenReader(path);
        const bool ok = reader && reader->GetReadOptions(true) && reader->Read(scene);
        if (result)
            *result = ok;
        return scene;
    }

    /// The node of that name anywhere below the scene's root.
    static DezNode* Find(DezScene* scene, const char* name) { return scene->GetRootNode()->FindChild(name, true, false); }

    DezImporter* mImporter = nullptr;
    std::unique_ptr<DezReaderDez5> mReader;
    DezStatus mReadStatus;
};

} // namespace diviva::testing
