// Helpers of the benchmarks that write DEZ files record by record through DezIO:
// files removed when the process ends, "OO" connection records and records holding
// a block.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace diviva::dezrecordbench
{

/// Paths by tag of the files a benchmark made, removed when the process ends.
struct MadeFiles
{
    std::map<std::string, std::string> paths;
    ~MadeFiles()
    {
        for (const auto& entry : paths)
            std::remove(entry.second.c_str());
    }
};

/// A "Connect" record linking the source object to the destination object.
inline void WriteConnection(DezIO& io, const std::string& source, const std::string& destination)
{
    io.FieldWriteBegin("Connect");
    io.FieldWriteC("OO");
    io.FieldWriteC(source.c_str());
    io.FieldWriteC(destination.c_str());
    io.FieldWriteEnd();
}

/// A record with the text values, holding the block `body` writes.
inline void WriteBlock(DezIO& io, const char* name, std::initializer_list<std::string> texts,
                       const std::function<void()>& body)
{
    io.FieldWriteBegin(name);
    for (const std::string& text : texts)
        io.FieldWriteC(text.c_str());
    io.FieldWriteBlockBegin();
    body();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

} // namespace diviva::dezrecordbench
