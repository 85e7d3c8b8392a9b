// DezSingleFileReader: the file handling of a reader that reads one input file.
//
// FileOpen opens the named file read-only and either keeps it open until FileClose,
// for a reader that reads it as it goes, or reads it whole into memory and closes it
// at once. What a format takes from the file when it opens (a document parsed, a
// toolkit file over the bytes) and what it lets go when it closes are two hooks. The
// ways the formats differ are the named members of Choices, so the open and close
// behaviour is written once.
#pragma once

#include "diviva/fileio/dezreader.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstring.h"

#include <vector>

namespace diviva
{

class DezDocument;
class DezScene;

class DezSingleFileReader : public DezReader
{
public:
    /// How a format takes its file: each member is one way the formats differ.
    struct Choices
    {
        /// The file is opened without line-end translation; otherwise as text.
        bool mBinary = false;
        /// FileOpen reads the file whole into mBytes and closes it at once (a file that
        /// does not read whole fails the open); otherwise the file stays open until
        /// FileClose and the reader reads it through mFile.
        bool mWholeFileAtOpen = false;
        /// FileClose with no file open sets "File not opened" and answers false;
        /// otherwise it does nothing and answers true.
        bool mClosingClosedFails = false;
    };

    /// A reader with a closed file, taking its file as `choices` say.
    DezSingleFileReader(DezManager& manager, int id, DezStatus& status, const Choices& choices);
    /// The file closes with the reader; a derived reader's destructor lets go what its
    /// CloseContent would (no hook runs from here).
    ~DezSingleFileReader() override;

    using DezReader::FileOpen;
    /// Closes an open file first, then opens `fileName` read-only (and reads it whole when
    /// asked), stores the name and runs OpenContent, whose answer it returns. A missing
    /// name or a file that does not open (or read whole): ReportOpenFailure, false. When
    /// OpenContent fails, the file stays open until FileClose.
    bool FileOpen(char* fileName) override;
    /// CloseContent, then closes the file and forgets its name and bytes; true (but see
    /// Choices::mClosingClosedFails).
    bool FileClose() override;
    /// Whether the file is open or, read whole at open, held in mBytes until FileClose.
    bool IsFileOpen() override;
    /// Nothing to gather; true.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;

protected:
    /// What the format takes from the file once it opened and its name is stored;
    /// false (the hook sets the status) fails FileOpen. Nothing and true in the base.
    virtual bool OpenContent(const char* fileName);
    /// What the format lets go when the file closes, before it closes; nothing in the base.
    virtual void CloseContent();
    /// States in the status that the file did not open: "File not opened" in the base.
    virtual void ReportOpenFailure();
    /// Before a file is read whole: how many of its `size` bytes to read, judged by its
    /// first bytes (`head`, `headSize` of them: all the file holds up to kHeadBytes); -1
    /// refuses the file before it is read (the hook sets the status; ReportOpenFailure
    /// does not run). All of them in the base.
    virtual long long WholeFileBytes(const unsigned char* head, size_t headSize, long long size);
    /// The most bytes WholeFileBytes is shown.
    static constexpr size_t kHeadBytes = 16;
    /// The scene a Read call fills; null (the status says why) for a missing or
    /// non-scene document or a closed file ("File not opened").
    DezScene* SceneToRead(DezDocument* document);

    DezFile mFile;
    /// The name given to the last successful FileOpen; empty once closed.
    DezString mFileName;
    /// The whole file, when Choices::mWholeFileAtOpen; empty otherwise.
    std::vector<unsigned char> mBytes;

private:
    /// How OpenFile ended.
    enum class Opened
    {
        eOpened,
        eFailed,
        eRefused
    };
    /// Opens the file and, when asked, reads it whole (or what WholeFileBytes asks) and
    /// closes it.
    Opened OpenFile(const char* fileName);

    Choices mChoices;
    /// The file was read whole and is held until FileClose.
    bool mWholeFileHeld = false;
};

} // namespace diviva
