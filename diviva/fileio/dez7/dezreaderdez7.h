// DezReaderDez7: the reader plug-in for DEZ files of major version 7, binary
// (32-bit or 64-bit record heads) or ASCII.
//
// The importer opens the file through it, asks what the opening learned (axis
// system, frame rate, statistics, version), runs the options pass and calls Read
// once. The reader never touches bytes: it reads named fields through the DezIO
// it owns. Every failure lands on the status given to the constructor. What the
// three DEZ generations answer alike comes from DezReaderFront.
#pragma once

#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderfront.h"

namespace diviva
{

class DezReaderDez7_Impl;

/// Option kImportDezShapeTargetsAsStored (bool, false when the settings lack it, which
/// they do unless the caller adds it): blend-shape targets that store fewer points than
/// their base are left as stored (base indices and offsets, or points in absolute mode)
/// instead of being rebuilt into full copies of the base with new normals. For callers
/// that read a target only as its moved points.
class DezReaderDez7 : public DezReaderFront<DezReaderDez7, DezReaderDez7_Impl>
{
public:
    /// Takes the importer's option tree; "RelaxedDezCheck" switches the data checks off.
    DezReaderDez7(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

private:
    /// Opens with 64-bit record heads, else again with 32-bit ones, then runs the
    /// open-time passes asked for and hands the header to the importer.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named) override;
};

// Instantiated in the generation's front source.
extern template class DezReaderFront<DezReaderDez7, DezReaderDez7_Impl>;

} // namespace diviva
