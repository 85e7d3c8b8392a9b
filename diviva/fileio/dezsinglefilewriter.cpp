// The file handling of a writer that writes one output file.
#include "diviva/fileio/dezsinglefilewriter.h"

#include "diviva/fileio/dezdocumentcheck.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DezSingleFileWriter::DezSingleFileWriter(DezManager& manager, int id, DezStatus& status, bool createFolder)
    : DezWriter(manager, id, status), mCreateFolder(createFolder)
{
}

DezSingleFileWriter::~DezSingleFileWriter()
{
    mFile.Abandon();
}

bool DezSingleFileWriter::FileCreate(char* fileName)
{
    // Closing abandons the temporary file, so output of an earlier FileCreate that was not
    // committed is dropped here.
    if (mFile.IsOpen())
        FileClose();
    if (fileName && mCreateFolder)
    {
        // The result of creating the folder is not looked at: if the folder is still missing,
        // creating the temporary file below fails and sets the status. An empty folder part skips
        // the step.
        const DezString folder = DezPathUtils::GetFolderName(fileName);
        if (!folder.IsEmpty())
            DezPathUtils::Create(folder.Buffer());
    }
    if (!fileName || !mFile.Create(fileName, false))
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mFileName = fileName;
    return true;
}

bool DezSingleFileWriter::FileClose()
{
    // A derived writer has to commit mFile before this runs, since closing by itself discards the
    // output.
    mFile.Abandon();
    mFileName = "";
    return true;
}

bool DezSingleFileWriter::IsFileOpen()
{
    return mFile.IsOpen();
}

DezScene* DezSingleFileWriter::SceneToWrite(DezDocument* document)
{
    if (!DezCheckSceneDocument(document, mStatus))
        return nullptr;
    if (!mFile.IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return nullptr;
    }
    // The cast relies on DezCheckSceneDocument having accepted the document above.
    return static_cast<DezScene*>(document);
}

bool DezSingleFileWriter::GetWriteOptions()
{
    return true;
}

} // namespace diviva
