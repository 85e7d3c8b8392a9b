// The file handling of a reader that reads one input file.
#include "diviva/fileio/dezsinglefilereader.h"

#include <algorithm>

#include "diviva/fileio/dezdocumentcheck.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DezSingleFileReader::DezSingleFileReader(DezManager& manager, int id, DezStatus& status, const Choices& choices)
    : DezReader(manager, id, status), mChoices(choices)
{
}

DezSingleFileReader::~DezSingleFileReader() = default;

bool DezSingleFileReader::FileOpen(char* fileName)
{
    // The old file goes through FileClose before the new one opens, so CloseContent can let go of
    // what it built over the old bytes before OpenFile replaces them.
    if (IsFileOpen())
        FileClose();
    const Opened opened = fileName ? OpenFile(fileName) : Opened::eFailed;
    if (opened != Opened::eOpened)
    {
        // A refusal comes from WholeFileBytes, which has set its own status; reporting here as
        // well would overwrite that reason.
        if (opened == Opened::eFailed)
            ReportOpenFailure();
        return false;
    }
    mFileName = fileName;
    return OpenContent(fileName);
}

DezSingleFileReader::Opened DezSingleFileReader::OpenFile(const char* fileName)
{
    // Assigning a fresh vector gives the old memory back, which clear() would not do.
    mBytes = std::vector<unsigned char>();
    mWholeFileHeld = false;
    if (!mFile.Open(fileName, DezFile::eReadOnly, mChoices.mBinary))
        return Opened::eFailed;
    if (!mChoices.mWholeFileAtOpen)
        return Opened::eOpened;
    long long size = mFile.GetSize();
    bool whole = size >= 0;
    if (whole)
    {
        // The format judges the file by its first bytes before any memory is taken for
        // the rest: a file that is not of the format is never read whole.
        unsigned char head[kHeadBytes] = {};
        const size_t headSize = mFile.Read(head, static_cast<size_t>(std::min<long long>(size, kHeadBytes)));
        // The head was read from the start of the file; without going back, the full read below
        // would begin after those bytes and come up short.
        mFile.Seek(0, DezFile::eBegin);
        const long long wanted = WholeFileBytes(head, headSize, size);
        if (wanted < 0)
        {
            mFile.Close();
            return Opened::eRefused;
        }
        // The hook can shorten the read but not lengthen it: of a 100-byte file, an answer of 40
        // reads 40 bytes and an answer of 500 reads 100.
        size = std::min(wanted, size);
        mBytes.resize(static_cast<size_t>(size));
        whole = mBytes.empty() || mFile.Read(mBytes.data(), mBytes.size()) == mBytes.size();
    }
    mFile.Close();
    if (!whole)
        mBytes = std::vector<unsigned char>();
    // Kept apart from mBytes because an empty file is held with no bytes and still counts as open.
    mWholeFileHeld = whole;
    return whole ? Opened::eOpened : Opened::eFailed;
}

long long DezSingleFileReader::WholeFileBytes(const unsigned char* /*head*/, size_t /*headSize*/, long long size)
{
    return size;
}

bool DezSingleFileReader::FileClose()
{
    if (mChoices.mClosingClosedFails && !IsFileOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    // The hook runs while mFile and mBytes are still in place, so content that points into them
    // can be torn down first.
    CloseContent();
    if (mFile.IsOpen())
        mFile.Close();
    mFileName = "";
    mBytes = std::vector<unsigned char>();
    mWholeFileHeld = false;
    return true;
}

bool DezSingleFileReader::IsFileOpen()
{
    return mChoices.mWholeFileAtOpen ? mWholeFileHeld : mFile.IsOpen();
}

bool DezSingleFileReader::GetReadOptions(bool /*parseFileAsNeeded*/)
{
    return true;
}

bool DezSingleFileReader::OpenContent(const char* /*fileName*/)
{
    return true;
}

void DezSingleFileReader::CloseContent()
{
}

void DezSingleFileReader::ReportOpenFailure()
{
    mStatus.SetCode(DezStatus::eFailure, "File not opened");
}

DezScene* DezSingleFileReader::SceneToRead(DezDocument* document)
{
    // The cast at the end relies on this check having accepted the document as a scene.
    if (!DezCheckSceneDocument(document, mStatus))
        return nullptr;
    if (!IsFileOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return nullptr;
    }
    return static_cast<DezScene*>(document);
}

} // namespace diviva
