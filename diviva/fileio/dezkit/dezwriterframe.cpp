/*
 * Opens and closes a writer's file and answers the option, status and document checks around a
 * write. Creating a file prepares the header information for the call and hands it, with the
 * target, to the DezIO. Options come from the settings tree, or are the given defaults when there
 * is no tree. Closing ends the project, clears the write state's pointer and then frees the DezIO.
 * A missing file or an unfit document is reported through the caller's status.
 */
#include "diviva/fileio/dezkit/dezwriterframe.h"

#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezWriterImplFrame::GetOption(const char* path, bool defaultValue) const
{
    return mSettings ? mSettings->GetBoolProp(path, defaultValue) : defaultValue;
}

int DezWriterImplFrame::GetIntOption(const char* path, int defaultValue) const
{
    return mSettings ? mSettings->GetIntProp(path, defaultValue) : defaultValue;
}

DezString DezWriterImplFrame::GetStringOption(const char* path, const char* defaultValue) const
{
    return mSettings ? mSettings->GetStringProp(path, DezString(defaultValue)) : DezString(defaultValue);
}

bool DezWriterImplFrame::CheckStatus()
{
    // Whatever the earlier error was, the status then reads eFailure with this text.
    if (mStatus->GetCode() == DezStatus::eSuccess)
        return true;
    mStatus->SetCode(DezStatus::eFailure, "Out of disk space");
    return false;
}

bool DezWriterCreateFile(DezIO& io, DezWriter& writer, const char* name, bool binary, bool encrypted,
                         DezExporter* exporter, int version)
{
    // Must outlive the ProjectCreate call, as it owns the header information when the exporter
    // gives none.
    DezWriterHeaderInfo header(exporter ? exporter->GetFileHeaderInfo() : nullptr, version);
    const DezString path = DezWriterTargetPath(name);
    return io.ProjectCreate(path.Buffer(), &writer, binary, encrypted, header.Get());
}

bool DezWriterCreateFile(DezIO& io, DezWriter& writer, DezStream* stream, void* streamData, bool binary,
                         bool encrypted, DezExporter* exporter, int version)
{
    DezWriterHeaderInfo header(exporter ? exporter->GetFileHeaderInfo() : nullptr, version);
    return io.ProjectCreate(stream, streamData, &writer, binary, encrypted, header.Get());
}

bool DezWriterCloseFile(std::unique_ptr<DezIO>& io, DezIO*& stateIO, DezStatus& status)
{
    if (!io)
    {
        status.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    // The result is kept because the DezIO goes next, also after a failed close; a second close
    // then finds no file.
    const bool result = io->ProjectClose();
    stateIO = nullptr;
    io.reset();
    return result;
}

bool DezWriterCheckDocument(const DezDocument* document, DezStatus& status, bool sceneOnly)
{
    if (!document)
    {
        status.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    if (sceneOnly && !document->Is<DezScene>())
    {
        status.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    return true;
}

} // namespace diviva
