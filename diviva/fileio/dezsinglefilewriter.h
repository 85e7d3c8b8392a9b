// DezSingleFileWriter: the file handling of a writer that writes one output file.
//
// The file is written beside its target and takes the target's name only once the
// writer commits it, so a failed write leaves no partial file and no damaged old one.
#pragma once

#include "diviva/fileio/dezreplacingoutputfile.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezDocument;
class DezScene;

class DezSingleFileWriter : public DezWriter
{
public:
    /// A writer with a closed file; `createFolder` makes FileCreate create the
    /// target's folder first.
    DezSingleFileWriter(DezManager& manager, int id, DezStatus& status, bool createFolder);
    /// Closes (and so abandons) a file still open.
    ~DezSingleFileWriter() override;

    using DezWriter::FileCreate;
    /// Creates the temporary file beside `fileName`; "File not opened" on failure.
    bool FileCreate(char* fileName) override;
    /// Closes the file (one that was not committed is removed); true.
    bool FileClose() override;
    /// Whether a file is open.
    bool IsFileOpen() override;
    /// Nothing to gather; true.
    bool GetWriteOptions() override;

protected:
    /// The scene a Write call is to write; null (the status says why) for a missing or
    /// non-scene document or a closed file ("File not opened").
    DezScene* SceneToWrite(DezDocument* document);

    DezReplacingOutputFile mFile;
    DezString mFileName;

private:
    bool mCreateFolder;
};

} // namespace diviva
