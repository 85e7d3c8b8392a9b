// DezWriterDez5: the writer of DEZ 5 documents (file version 5800, old layout):
// standalone files, binary or ASCII, and the DEZ 5 documents that the DEZ 5, 6
// and 7 writers nest in character poses.
//
// The writer is in no registry list: nested documents reach it through the
// exporter's nested Export, which builds one on the stack over the caller's open
// container (see WriteNested). The writer never touches bytes: it writes named
// fields through a DezIO, its own for a file, the caller's for a nested document.
// Every failure lands on the status given to the constructor. What the three DEZ
// generations answer alike comes from DezWriterFront.
#pragma once

#include "diviva/fileio/dezkit/dezwriterfront.h"

namespace diviva
{

class DezWriterDez5_Impl;

class DezWriterDez5 : public DezWriterFront<DezWriterDez5_Impl>
{
public:
    /// A binary writer for the exporter, with the exporter's option tree and file header.
    DezWriterDez5(DezManager& manager, DezExporter& exporter, int pluginId, DezStatus& status);

    /// Writes the document as a DEZ 5 document into the caller's open container with a
    /// writer on the stack (the exporter's nested Export); false when the write failed.
    static bool WriteNested(DezExporter& exporter, int writerId, DezDocument* document, DezIO& io);

    /// Prepares the scene and writes it into the created file under the numeric locale "C".
    bool Write(DezDocument* document) override;
    /// Writes the document into `io` when given (no section is closed, no summary),
    /// else into the created file; the caller's container is given back on every path.
    virtual bool Write(DezDocument* document, DezIO* io);
    /// For the version name "DEZ53_MB55": curve nodes on the transforms, active pivots
    /// converted, NURBS surfaces as NURBS, names encoded; false.
    bool PreprocessScene(DezScene& scene) override;
    /// Changes nothing; whether the version name is "DEZ53_MB55".
    bool PostprocessScene(DezScene& scene) override;

    /// The field writer in use (null while no file is open and no nested write runs).
    DezIO* GetIO() const;

private:
    /// A 32-bit field writer in the old layout; version 5800 (DEZ 5 syntax).
    int PrepareCreate() override;
};

// Instantiated in the generation's front source.
extern template class DezWriterFront<DezWriterDez5_Impl>;

} // namespace diviva
