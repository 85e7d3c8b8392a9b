// The OBJ format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

// The paths of the OBJ options (a path ending in "|" is the prefix of a family of
// options whose last part is built at run time).
inline constexpr const char* kImportObjReferenceNode = "Import|AdvOptGrp|FileFormat|Obj|ReferenceNode";
inline constexpr const char* kExportObjDeformation = "Export|AdvOptGrp|FileFormat|Obj|Deformation";
inline constexpr const char* kExportObjTriangulate = "Export|AdvOptGrp|FileFormat|Obj|Triangulate";

/// The paths above that the OBJ option sets define: the descriptor lists them.
inline constexpr const char* kObjOptionPaths[] = {
    kImportObjReferenceNode,
    kExportObjDeformation,
    kExportObjTriangulate,
};

class DezIOSettings;

/// Reader and writer "obj", "Alias OBJ (*.obj)".
extern const DezFormatDescriptor kDezFormatObj;

/// "Import|AdvOptGrp|FileFormat|Obj".
void FillObjReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|FileFormat|Obj".
void FillObjWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
