// A small reader of the DEZ ASCII form for tests: it checks the grammar (balanced
// blocks, "Name: values" records, value lists continued on the next line) and gives
// the fields as a tree.
#pragma once

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace diviva::testing
{

/// One field of an ASCII file: its name, its values (strings without quotes) and its block.
struct DezAsciiField
{
    std::string mName;
    std::vector<std::string> mValues;
    std::vector<DezAsciiField> mChildren;
    bool mBlock = false;

    /// The first child of that name, or null.
    const DezAsciiField* Find(const std::string& name) const
    {
        for (const DezAsciiField& child : mChildren)
            if (child.mName == name)
                return &child;
        return nullptr;
    }
    /// Every child of that name, in order.
    std::vector<const DezAsciiField*> All(const std::string& name) const
    {
        std::vector<const DezAsciiField*> found;
        for (const DezAsciiField& child : mChildren)
            if (child.mName == name)
                found.push_back(&child);
        return found;
    }
    /// The child whose name and first value match, or null.
    const DezAsciiField* Find(const std::string& name, const std::string& first) const
    {
        for (const DezAsciiField& child : mChildren)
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
    const DezAsciiField* Path(const std::string& path) const
    {
        const DezAsciiField* at = this;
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
inline DezAsciiField ParseDezAscii(const std::string& text)
{
    DezAsciiField root;
    std::vector<DezAsciiField*> open{&root};
    DezAsciiField* last = nullptr; // the field whose values a continuation line extends
    std::istringstream in(text);
    auto addValues = [](DezAsciiField& field, const std::string& list)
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
        DezAsciiField field;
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

} // namespace diviva::testing
