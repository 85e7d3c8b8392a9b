// Helpers of the DEZ 6 read benchmarks: files removed when the process ends, "OO"
// connection records, and a whole read with a reader of its own.
#pragma once

#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace dez6bench
{
using namespace diviva;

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

/// Opens the file, runs the options pass and reads it into a new scene of the
/// manager, then calls `after` with the still open reader and the scene; false when
/// a step failed.
inline bool ReadDez6Scene(const std::string& path, DezManager& manager,
                          const std::function<void(DezReaderDez6&, DezScene&)>& after = nullptr)
{
    DezIOSettings* settings = DezIOSettings::Create(&manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(&manager, "");
    importer->SetIOSettings(settings);
    DezStatus status;
    DezReaderDez6 reader(manager, *importer, 0, status);
    std::string copy = path;
    DezScene* scene = DezScene::Create(&manager, "myScene");
    const bool ok = reader.FileOpen(copy.data()) && reader.GetReadOptions(true) && reader.Read(scene);
    if (ok && after)
        after(reader, *scene);
    return ok;
}

} // namespace dez6bench
