// Helpers of the DEZ 7 writer tests: a manager with an option tree, a scratch
// folder, and files written by the writer read back as text or through the
// container's field reader.
#pragma once

#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/fileio/tests/dezscratchtest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace diviva::testing
{

/// Switches the number locale for one scope and puts the previous one back.
class NumberLocale
{
public:
    explicit NumberLocale(const char* name)
        : mBefore(std::setlocale(LC_NUMERIC, nullptr)), mSet(std::setlocale(LC_NUMERIC, name) != nullptr)
    {
    }
    ~NumberLocale() { std::setlocale(LC_NUMERIC, mBefore.c_str()); }
    NumberLocale(const NumberLocale&) = delete;
    NumberLocale& operator=(const NumberLocale&) = delete;
    /// Whether the locale asked for is installed (and now set).
    bool IsSet() const { return mSet; }

private:
    std::string mBefore;
    bool mSet;
};

class Dez7WriterTest : public DezScratchTest
{
protected:
    void SetUp() override
    {
        DezScratchTest::SetUp();
        mScene = DezScene::Create(mManager, "scene");
        mNumberLocale = std::setlocale(LC_NUMERIC, nullptr);
    }
    void TearDown() override
    {
        // A test that switches the number locale puts it back (NumberLocale).
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), mNumberLocale);
        DezScratchTest::TearDown();
    }

    /// Adds a boolean, integer or string option under "Export|AdvOptGrp|Dez".
    DezProperty DezGroup()
    {
        DezProperty exportGroup = mSettings->AddPropertyGroup("Export");
        DezProperty adv = mSettings->AddPropertyGroup(exportGroup, "AdvOptGrp");
        return mSettings->AddPropertyGroup(adv, "Dez");
    }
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
    std::string WriteFile(DezDocument* document, DezWriterDez7::EExportMode mode = DezWriterDez7::eAscii,
                          const char* version = "DEZ202000", bool* result = nullptr, const char* name = "out.dez")
    {
        DezWriterDez7 writer(*mManager, mSettings, mode, 0, mStatus);
        writer.SetFileExportVersion(version);
        std::string path = Path(name);
        EXPECT_TRUE(writer.FileCreate(path.data())) << mStatus.GetErrorString();
        bool ok = writer.Write(document);
        if (result)
            *result = ok;
        writer.FileClose();
        return Read(path);
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /// The text of one top-level section of an ASCII file, from its name to the
    /// line closing its block.
    static std::string Section(const std::string& text, const std::string& name)
    {
        size_t at = text.find("\n" + name + ": ");
        if (at == std::string::npos)
            return std::string();
        size_t end = text.find("\n}", at);
        return text.substr(at + 1, end == std::string::npos ? std::string::npos : end + 2 - at - 1);
    }

    /// The line (without indentation) of the property record `name` in the text.
    static std::string PLine(const std::string& text, const std::string& name)
    {
        size_t at = text.find("P: \"" + name + "\",");
        if (at == std::string::npos)
            return std::string();
        return text.substr(at, text.find('\n', at) - at);
    }

    /// Number of occurrences of `needle`.
    static int Count(const std::string& text, const std::string& needle)
    {
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    /// A child node of the root.
    DezNode* AddNode(const char* name)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        return node;
    }

    DezScene* mScene = nullptr;
    DezStatus mStatus;
    std::string mNumberLocale;
};

/// Opens a written binary file and walks into the first field of each name in turn.
struct ReadBack
{
    DezStatus status;
    DezIO io;
    bool opened;
    int depth = 0;

    ReadBack(const std::string& path, DezIO::BinaryType width) : io(width, status)
    {
        io.Dez7Support(true);
        opened = io.ProjectOpen(path.c_str(), nullptr, false, true);
    }
    ~ReadBack()
    {
        for (; depth > 0; --depth)
        {
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
        }
        io.ProjectClose();
    }
    /// Enters the block of the first field named `name` at the current level.
    bool Enter(const char* name)
    {
        if (!io.FieldReadBegin(name))
            return false;
        if (!io.FieldReadBlockBegin())
        {
            io.FieldReadEnd();
            return false;
        }
        ++depth;
        return true;
    }
    /// Enters the block of the record `type` whose identifier is `id`.
    bool EnterRecord(const char* type, long long id)
    {
        const int count = io.FieldGetInstanceCount(type);
        for (int i = 0; i < count; ++i)
        {
            if (!io.FieldReadBegin(type, i))
                continue;
            if (io.FieldReadLL() == id && io.FieldReadBlockBegin())
            {
                ++depth;
                return true;
            }
            io.FieldReadEnd();
        }
        return false;
    }
    /// The whole array value of the field `name` at the current level.
    template <class T> std::vector<T> Array(const char* name)
    {
        std::vector<T> values;
        if (!io.FieldReadBegin(name))
            return values;
        int count = 0;
        const T* data = io.FieldReadArray(count, static_cast<const T*>(nullptr));
        if (data)
            values.assign(data, data + count);
        io.FieldReadEnd();
        return values;
    }
};

/// The identifier a written object carries (0 for the written scene's root node).
inline long long IdOf(const DezObject* object)
{
    return static_cast<long long>(object->GetUniqueID() & 0x3fffffffffffffffULL) + 1;
}

/// The record of the object in a section's text, from "type: id," to the line closing
/// its block; empty when absent.
inline std::string RecordOf(const std::string& objects, const std::string& type, const DezObject* object)
{
    size_t at = objects.find("\t" + type + ": " + std::to_string(IdOf(object)) + ",");
    if (at == std::string::npos)
        return std::string();
    return objects.substr(at, objects.find("\n\t}", at) + 3 - at);
}

/// The "Geometry" record of the object; empty when absent.
inline std::string GeometryOf(const std::string& objects, const DezObject* object)
{
    return RecordOf(objects, "Geometry", object);
}

/// The fields of a record after its header line, without its property block.
inline std::string FieldsOf(std::string record)
{
    size_t props = record.find("\t\tProperties70:");
    if (props != std::string::npos)
        record = record.substr(0, props) + record.substr(record.find("\n\t\t}", props) + 5);
    size_t body = record.find("{\n");
    return body == std::string::npos ? std::string() : record.substr(body + 2);
}

/// The values of the first array field `name` in the text; "<none>" without one.
inline std::string ArrayOf(const std::string& text, const std::string& name)
{
    size_t at = text.find("\t" + name + ": *");
    if (at == std::string::npos)
        return "<none>";
    size_t values = text.find("a: ", at);
    return text.substr(values + 3, text.find('\n', values) - values - 3);
}

} // namespace diviva::testing
