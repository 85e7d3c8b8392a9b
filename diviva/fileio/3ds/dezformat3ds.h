// The 3DS format as the plug-in registry sees it: its descriptor and option set.
// The format has a reader only.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

class DezIOSettings;

/// Reader "3ds", "3D Studio 3DS (*.3ds)"; no writer.
extern const DezFormatDescriptor kDezFormat3ds;

/// "Import|AdvOptGrp|FileFormat|Max_3ds".
void Fill3DSReaderIOSettings(DezIOSettings& settings);
} // namespace diviva
