// The OBJ format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

class DezIOSettings;

/// Reader and writer "obj", "Alias OBJ (*.obj)".
extern const DezFormatDescriptor kDezFormatObj;

/// "Import|AdvOptGrp|FileFormat|Obj".
void FillObjReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|FileFormat|Obj".
void FillObjWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
