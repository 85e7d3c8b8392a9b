// Helpers of the DEZ 6 read benchmarks: the record writers of the DEZ container's
// benchmarks, and a whole read with a reader of its own.
#pragma once

#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/bench/dezrecordbench.h"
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

using dezrecordbench::MadeFiles;
using dezrecordbench::WriteBlock;
using dezrecordbench::WriteConnection;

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
