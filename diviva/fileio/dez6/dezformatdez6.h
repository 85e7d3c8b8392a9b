// The DEZ 6 generation as the plug-in registry sees it: its reader joins the one
// DEZ reader entry (files of major version 6), and its writer has three entries,
// binary, ASCII and encrypted.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

/// The DEZ 6 generation: majors 6 to 6.
extern const DezFormatDescriptor kDezFormatDez6;

/// Writers 3-5: the DEZ 6 writer in binary (sub-id 0), ASCII (1) or encrypted (2)
/// mode; null for any other sub-id.
DezWriter* CreateWriter_DEZ_6(DezManager& manager, DezExporter& exporter, int subId, int id);

} // namespace diviva
