// DezReaderDez5: the reader plug-in for DEZ files of major version 5 and older, and
// for the DEZ 5 documents that DEZ 5, 6 and 7 files nest in character poses.
//
// The reader factory opens every DEZ file with a throw-away instance of this reader
// to learn its version, so opening, the version and closing are cheap and safe on
// any bytes. The reader never touches bytes: it reads named fields through the
// DezIO it owns, or, for a nested document, through the caller's DezIO, which it
// borrows for one Read and gives back on every path. Every failure lands on the
// status given to the constructor. What the three DEZ generations answer alike
// comes from DezReaderFront.
#pragma once

#include "diviva/fileio/dezkit/dezreaderfront.h"

namespace diviva
{

class DezReaderDez5_Impl;

class DezReaderDez5 : public DezReaderFront<DezReaderDez5, DezReaderDez5_Impl>
{
public:
    /// Takes the importer's option tree as its own.
    DezReaderDez5(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    /// Reads a nested document from the caller's open container with a reader on the stack.
    static bool ReadNested(DezImporter& importer, int readerId, DezScene& scene, DezIO& io);
    /// Reads the options of a nested document from the caller's open container.
    static bool ReadNestedOptions(DezImporter& importer, int readerId, DezIO& io);

    using DezReaderFront::FileOpen;
    /// Opens the named file; the flag is ignored.
    virtual bool FileOpen(char* fileName, bool ignored);
    /// eFailure (without a message) without a file, else closes it.
    bool FileClose() override;
    using DezReaderFront::GetReadOptions;
    /// The options pass on `io` when given, else on the open file. No exception
    /// leaves it: one from inside ends the pass with "File is corrupted".
    bool GetReadOptions(DezIO* io, bool parseFileAsNeeded) override;
    using DezReaderFront::Read;
    /// The read sequence of a scene on `io` when given (a nested document), else on
    /// the open file; see DezReaderFront::Read.
    bool Read(DezScene& scene, DezIO* io) { return Read(&scene, io); }
    /// Sets the container's layout switch from the version; see the implementation.
    void SetIsBeforeVersion6WithMainSection(bool open);

private:
    /// Opens the container.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named) override;
};

// Instantiated in the generation's front source.
extern template class DezReaderFront<DezReaderDez5, DezReaderDez5_Impl>;

} // namespace diviva
