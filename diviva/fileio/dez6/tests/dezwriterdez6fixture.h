// Helpers of the DEZ 6 writer tests: a manager with an option tree and a scratch
// folder, files written through a fresh writer, and a small reader of the ASCII
// form that checks its grammar (balanced blocks, "Name: values" records) and
// gives the fields as a tree.
#pragma once

#include "diviva/fileio/dez6/dezwriterdez6.h"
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

/// One field of an ASCII file: its name, its values (strings without quotes) and its block.
struct Dez6Field
{
    std::string mName;
    std::vector<std::string> mValues;
    std::vector<Dez6Field> mChildren;
    bool mBlock = false;

    /// The first child of that name, or null.
    const Dez6Field* Find(const std::string& name) const
    {
        for (const Dez6Field& child : mChildren)
            if (child.mName == name)
                return &child;
        return nullptr;
    }
    /// Every child of that name, in order.
    std::vector<const Dez6Field*> All(const std::string& name) const
    {
        std::vector<const Dez6Field*> found;
        for (const Dez6Field& child : mChildren)
            if (child.mName == name)
                found.push_back(&child);
        return found;
    }
    /// The child whose name and first value match, or null.
    const Dez6Field* Find(const std::string& name, const std::string& first) const
    {
        for (const Dez6Field& child : mChildren)
            if (child.mName == name && !child.mValues.empty() && child.mValues[0] == first)
                return &child;
        return nullptr;
    }
    /// The values joined by ",".
    std::string Joined() const
    {
        std::string text;
        for (size_t i = 0; i < mValues.size(); ++i)
            text += (i ? "," : "") + mValues[i];
        return text;
    }
    /// A path of child names ("Objects/Model"); null when one is missing.
    const Dez6Field* Path(const std::string& path) const
    {
        const Dez6Field* at = this;
        size_t start = 0;
        while (at && start <= path.size())
        {
            size_t slash = path.find('/', start);
            at = at->Find(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return at;
    }
};

/// Parses the ASCII form; throws std::runtime_error on a line that is no record,
/// a value list that does not split, or unbalanced blocks.
inline Dez6Field ParseDez6Ascii(const std::string& text)
{
    Dez6Field root;
    std::vector<Dez6Field*> open{&root};
    Dez6Field* last = nullptr; // the field whose values a continuation line extends
    std::istringstream in(text);
    auto addValues = [](Dez6Field& field, const std::string& list)
    {
        std::string item;
        bool quoted = false, any = false;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const char c = list[i];
            if (c == '"')
            {
                quoted = !quoted;
                any = true;
            }
            else if (c == ',' && !quoted)
            {
                field.mValues.push_back(item);
                item.clear();
                any = false;
            }
            else if (quoted || !std::isspace(static_cast<unsigned char>(c)))
            {
                item += c;
                any = true;
            }
        }
        if (quoted)
            throw std::runtime_error("unbalanced quotes: " + list);
        if (any || !item.empty())
            field.mValues.push_back(item);
    };
    for (std::string line; std::getline(in, line);)
    {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';')
            continue;
        std::string body = line.substr(first);
        if (body == "}")
        {
            if (open.size() < 2)
                throw std::runtime_error("block closed that was not opened");
            open.pop_back();
            last = nullptr;
            continue;
        }
        bool block = body.size() >= 2 && body.compare(body.size() - 2, 2, " {") == 0;
        if (block)
            body = body.substr(0, body.size() - 2);
        size_t colon = body.find(':');
        bool record = colon != std::string::npos && colon > 0 &&
                      (std::isalpha(static_cast<unsigned char>(body[0])) || body[0] == '_');
        for (size_t i = 0; record && i < colon; ++i)
            record = std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '_';
        if (!record)
        {
            if (!last || block)
                throw std::runtime_error("not a record: " + line);
            addValues(*last, body); // a value list continued on the next line
            continue;
        }
        Dez6Field field;
        field.mName = body.substr(0, colon);
        field.mBlock = block;
        addValues(field, body.substr(colon + 1));
        open.back()->mChildren.push_back(field);
        last = &open.back()->mChildren.back();
        if (block)
        {
            open.push_back(last);
            last = nullptr;
        }
    }
    if (open.size() != 1)
        throw std::runtime_error("unbalanced blocks");
    return root;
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
