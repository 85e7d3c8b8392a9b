// The COLLADA format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

// The paths of the COLLADA options (a path ending in "|" is the prefix of a family of
// options whose last part is built at run time).
inline constexpr const char* kExportColladaFrameRate = "Export|AdvOptGrp|Collada|FrameRate";
inline constexpr const char* kExportColladaSingleMatrix = "Export|AdvOptGrp|Collada|SingleMatrix";
inline constexpr const char* kExportColladaTriangulate = "Export|AdvOptGrp|Collada|Triangulate";

/// The paths above that the COLLADA option sets define: the descriptor lists them.
inline constexpr const char* kColladaOptionPaths[] = {
    kExportColladaFrameRate,
    kExportColladaSingleMatrix,
    kExportColladaTriangulate,
};

class DezIOSettings;

/// Reader and writer "dae", "Collada DAE (*.dae)".
extern const DezFormatDescriptor kDezFormatCollada;

/// Nothing: the COLLADA reader has no options.
void FillColladaReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Collada", hidden once filled.
void FillColladaWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
