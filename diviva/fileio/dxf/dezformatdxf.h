// The DXF format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

class DezIOSettings;

/// Reader and writer "dxf", "AutoCAD DXF (*.dxf)".
extern const DezFormatDescriptor kDezFormatDxf;

/// "Import|AdvOptGrp|Dxf", hidden.
void FillDxfReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Dxf", hidden.
void FillDxfWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
