// The 3DS format as the plug-in registry sees it: its descriptor and option set.
// The format has a reader only.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

// The paths of the 3DS options (a path ending in "|" is the prefix of a family of
// options whose last part is built at run time).
inline constexpr const char* kImportMax3dsPrefix = "Import|AdvOptGrp|FileFormat|Max_3ds|";
inline constexpr const char* kImportMax3dsFilter = "Import|AdvOptGrp|FileFormat|Max_3ds|Filter";
inline constexpr const char* kImportMax3dsReferenceNode = "Import|AdvOptGrp|FileFormat|Max_3ds|ReferenceNode";
inline constexpr const char* kImportMax3dsSmoothgroup = "Import|AdvOptGrp|FileFormat|Max_3ds|Smoothgroup";

/// The paths above that the 3DS option sets define: the descriptor lists them.
inline constexpr const char* k3dsOptionPaths[] = {
    kImportMax3dsPrefix,
    kImportMax3dsFilter,
    kImportMax3dsReferenceNode,
    kImportMax3dsSmoothgroup,
};

class DezIOSettings;

/// Reader "3ds", "3D Studio 3DS (*.3ds)"; no writer.
extern const DezFormatDescriptor kDezFormat3ds;

/// "Import|AdvOptGrp|FileFormat|Max_3ds".
void Fill3DSReaderIOSettings(DezIOSettings& settings);
} // namespace diviva
