// How the registry makes the readers and writers of the formats it was built from
// (dezformatdescriptor.h), and the DEZ reader factory.
//
// The formats' classes live in the format folders above this framework; each format
// hands the registry its constructors through its descriptor, and the composition
// root lists the descriptors (DezBuiltInFormats). A reader entry of a format makes
// the format's reader and gives it the importer's option tree; the one DEZ reader
// entry probes the file with the DEZ generations' readers. A writer entry makes the
// format's writer with the entry's mode; the writers that are not DEZ get the
// exporter's option tree. A format whose constructor is null makes nothing.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"

namespace diviva
{

/// A new reader of the format for the importer and the registry id (owned by the
/// caller); null when the format builds none. For a DEZ generation, the DEZ reader
/// factory over the generations of `formats`.
DezReader* DezCreateFormatReader(const DezFormatDescriptor& format, DezFormatList formats, DezManager& manager,
                                 DezImporter& importer, int id);
/// A new writer of the format's writer entry `subId` (its mode) for the exporter and
/// the registry id; null for a sub-id the format does not have or when it builds none.
DezWriter* DezCreateFormatWriter(const DezFormatDescriptor& format, int subId, DezManager& manager,
                                 DezExporter& exporter, int id);
/// Whether the format's reader entry makes a reader (for a DEZ generation: whether
/// any generation of `formats` has a reader).
bool DezFormatReaderIsAvailable(const DezFormatDescriptor& format, DezFormatList formats);

/// The DEZ reader factory over the generations of `formats`: probes the importer's
/// file (name, else file object, else stream) with the generations' readers, oldest
/// first, and returns a new reader of the first generation whose major versions hold
/// the file's, unopened; null when none fits. Without name, file object or stream, a
/// reader of the newest generation without probing. A generation without a reader is
/// not probed.
DezReader* DezCreateGenerationReader(DezFormatList formats, DezManager& manager, DezImporter& importer, int id);
/// Reader 0 of the built-in formats: the DEZ reader factory over the built-in DEZ
/// generations (DEZ 5, 6 and 7).
DezReader* CreateDEZReader(DezManager& manager, DezImporter& importer, int subId, int id);

} // namespace diviva
