// The DEZ 7 generation as the plug-in registry sees it: its reader joins the one
// DEZ reader entry (files of major version 7 or 8), and its writer has three entries,
// binary, ASCII and encrypted.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

/// The DEZ 7 generation: majors 7 to 8.
extern const DezFormatDescriptor kDezFormatDez7;

/// Writers 0-2: the DEZ 7 writer in binary (sub-id 0), ASCII (1) or encrypted (2)
/// mode; null for any other sub-id.
DezWriter* CreateWriter_DEZ_7(DezManager& manager, DezExporter& exporter, int subId, int id);

} // namespace diviva
