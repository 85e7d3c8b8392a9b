// A small generator of DEZ 6 files for tests, benchmarks and fuzz seeds: a tree
// of records written through the container's field writer, binary or ASCII, with
// optional extension sections and password.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezstatus.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace diviva::testing
{

/// One value of a record.
struct Dez6Value
{
    enum EKind
    {
        eInt,
        eLong,
        eDouble,
        eString,
        eBool,
        eRaw
    };
    EKind kind;
    long long integer = 0;
    double real = 0.0;
    std::string text;

    Dez6Value(int v) : kind(eInt), integer(v) {}
    Dez6Value(long long v) : kind(eLong), integer(v) {}
    Dez6Value(double v) : kind(eDouble), real(v) {}
    Dez6Value(const char* v) : kind(eString), text(v) {}
    Dez6Value(std::string v) : kind(eString), text(std::move(v)) {}
    Dez6Value(bool v) : kind(eBool), integer(v ? 1 : 0) {}
    /// A raw byte chunk.
    static Dez6Value Raw(std::string bytes)
    {
        Dez6Value value("");
        value.kind = eRaw;
        value.text = std::move(bytes);
        return value;
    }
};

/// A record with its values and, when `block`, the records of its block.
struct Dez6Record
{
    std::string name;
    std::vector<Dez6Value> values;
    std::vector<Dez6Record> children;
    bool block = false;
    /// When set, writes the whole record itself (name, values and block ignored).
    std::function<void(DezIO&)> write;
};

/// A record without block.
inline Dez6Record R(std::string name, std::vector<Dez6Value> values = {})
{
    return Dez6Record{std::move(name), std::move(values), {}, false, {}};
}

/// A record with a block.
inline Dez6Record B(std::string name, std::vector<Dez6Value> values, std::vector<Dez6Record> children)
{
    return Dez6Record{std::move(name), std::move(values), std::move(children), true, {}};
}

/// A "Properties60" record (name, type, flags, values...).
inline Dez6Record P60(std::vector<Dez6Record> properties)
{
    return B("Properties60", {}, std::move(properties));
}

/// A "Definitions" section listing the types in order.
inline Dez6Record Definitions(std::vector<std::string> types)
{
    std::vector<Dez6Record> records{R("Version", {100})};
    for (const std::string& type : types)
        records.push_back(B("ObjectType", {type}, {R("Count", {1})}));
    return B("Definitions", {}, std::move(records));
}

inline void WriteDez6Record(DezIO& io, const Dez6Record& record)
{
    if (record.write)
    {
        record.write(io);
        return;
    }
    io.FieldWriteBegin(record.name.c_str());
    for (const Dez6Value& value : record.values)
    {
        switch (value.kind)
        {
        case Dez6Value::eInt:
            io.FieldWriteI(static_cast<int>(value.integer));
            break;
        case Dez6Value::eLong:
            io.FieldWriteLL(value.integer);
            break;
        case Dez6Value::eDouble:
            io.FieldWriteD(value.real);
            break;
        case Dez6Value::eString:
            io.FieldWriteC(value.text.c_str());
            break;
        case Dez6Value::eBool:
            io.FieldWriteB(value.integer != 0);
            break;
        case Dez6Value::eRaw:
            io.FieldWriteR(value.text.data(), static_cast<int>(value.text.size()));
            break;
        }
    }
    if (record.block)
    {
        io.FieldWriteBlockBegin();
        for (const Dez6Record& child : record.children)
            WriteDez6Record(io, child);
        io.FieldWriteBlockEnd();
    }
    io.FieldWriteEnd();
}

/// What a written file holds beside its main section.
struct Dez6FileExtras
{
    /// Records of extension sections, one list per section (binary files only).
    std::vector<std::vector<Dez6Record>> extensions;
    /// A password protecting the main section (binary files only); none when empty.
    std::string password;
    int version = 6100;
};

/// Writes the records as the main section of a DEZ file; true on success.
inline bool WriteDez6File(const std::string& path, const std::vector<Dez6Record>& records, bool binary,
                          const Dez6FileExtras& extras = {})
{
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = extras.version;
    if (!io.ProjectCreate(path.c_str(), nullptr, binary, false, &info))
        return false;
    if (!extras.password.empty() && !io.WritePassword(extras.password.c_str()))
        return false;
    for (const Dez6Record& record : records)
        WriteDez6Record(io, record);
    for (const std::vector<Dez6Record>& section : extras.extensions)
    {
        io.ProjectCloseSection();
        if (!io.ProjectCreateExtensionSection())
            return false;
        for (const Dez6Record& record : section)
            WriteDez6Record(io, record);
    }
    return io.ProjectClose() && status.GetCode() == DezStatus::eSuccess;
}

} // namespace diviva::testing
