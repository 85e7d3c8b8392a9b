// The DEZ 5 generation as the plug-in registry sees it: its reader joins the one DEZ
// reader entry (files of major version 5 or lower); it has no writer entry (its
// writer writes only the DEZ 5 documents nested in newer files).
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

/// The DEZ 5 generation: majors 0 to 5.
extern const DezFormatDescriptor kDezFormatDez5;

} // namespace diviva
