// The COLLADA format as the plug-in registry sees it: its descriptor and option sets.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

class DezIOSettings;

/// Reader and writer "dae", "Collada DAE (*.dae)".
extern const DezFormatDescriptor kDezFormatCollada;

/// Nothing: the COLLADA reader has no options.
void FillColladaReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Collada", hidden once filled.
void FillColladaWriterIOSettings(DezIOSettings& settings);
} // namespace diviva
