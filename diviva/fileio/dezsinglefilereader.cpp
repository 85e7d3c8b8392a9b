// The file handling of a reader that reads one input file.
#include "diviva/fileio/dezsinglefilereader.h"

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
    if (IsFileOpen())
        FileClose();
    if (!fileName || !OpenFile(fileName))
    {
        ReportOpenFailure();
        return false;
    }
    mFileName = fileName;
    return OpenContent(fileName);
}

bool DezSingleFileReader::OpenFile(const char* fileName)
{
    mBytes = std::vector<unsigned char>();
    mWholeFileHeld = false;
    if (!mFile.Open(fileName, DezFile::eReadOnly, mChoices.mBinary))
        return false;
    if (!mChoices.mWholeFileAtOpen)
        return true;
    const long long size = mFile.GetSize();
    bool whole = size >= 0;
    if (whole)
    {
        mBytes.resize(static_cast<size_t>(size));
        whole = mBytes.empty() || mFile.Read(mBytes.data(), mBytes.size()) == mBytes.size();
    }
    mFile.Close();
    if (!whole)
        mBytes = std::vector<unsigned char>();
    mWholeFileHeld = whole;
    return whole;
}

bool DezSingleFileReader::FileClose()
{
    if (mChoices.mClosingClosedFails && !IsFileOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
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
