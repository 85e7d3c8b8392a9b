// The DXF format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

// The paths of the DXF options (a path ending in "|" is the prefix of a family of
// options whose last part is built at run time).
inline constexpr const char* kImportDxfObjectDerivation = "Import|AdvOptGrp|Dxf|ObjectDerivation";
inline constexpr const char* kImportDxfReferenceNode = "Import|AdvOptGrp|Dxf|ReferenceNode";
inline constexpr const char* kImportDxfWeldVertices = "Import|AdvOptGrp|Dxf|WeldVertices";
inline constexpr const char* kExportDxfDeformation = "Export|AdvOptGrp|Dxf|Deformation";
inline constexpr const char* kExportDxfTriangulate = "Export|AdvOptGrp|Dxf|Triangulate";

/// The paths above that the DXF option sets define: the descriptor lists them.
inline constexpr const char* kDxfOptionPaths[] = {
    kImportDxfObjectDerivation,
    kImportDxfReferenceNode,
    kImportDxfWeldVertices,
    kExportDxfDeformation,
    kExportDxfTriangulate,
};

class DezIOSettings;

/// Reader and writer "dxf", "AutoCAD DXF (*.dxf)".
extern const DezFormatDescriptor kDezFormatDxf;

/// "Import|AdvOptGrp|Dxf", hidden.
void FillDxfReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Dxf", hidden.
void FillDxfWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
