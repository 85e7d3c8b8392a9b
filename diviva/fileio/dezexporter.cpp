/*
 * Drives an export from recorded settings to a closed file. Initialize notes the target and
 * settles the option tree, MakeWriter asks the registry for the writer of mFileFormat, and
 * ExportSteps creates the file, hands the writer its settings, writes and closes. Blocking and
 * worker exports both run ExportSteps on the same mWriter, mStatus and mProgress, so FileClose
 * joins the worker before it deletes the writer. Initialize has to come first, since FileCreate
 * needs a stream or a file name.
 */
#include "diviva/fileio/dezexporter.h"

#include <string>

#include "diviva/fileio/dezfileheaderinfo.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstream.h"
#include "diviva/objects/deztimecode.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezExporter)

DezExporter::DezExporter(DezManager& manager, const char* name) : DezIOBase(manager, name) {}

void DezExporter::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mHeaderInfo = DezNew<DezIOFileHeaderInfo>();
    Reset();
}

void DezExporter::Destruct(bool recursive)
{
    // Reset ends a running worker and deletes the writer first, so neither can still use the
    // option tree or header information released below.
    Reset();
    ReleaseIOSettings();
    DezDelete(mHeaderInfo);
    mHeaderInfo = nullptr;
    ParentClass::Destruct(recursive);
    // Whatever an export set, later containers record the current definition.
    DezTCSetDefinition(127);
}

void DezExporter::SetIOSettings(DezIOSettings* settings)
{
    SetOrCreateIOSettings(settings, true);
}

void DezExporter::SetOrCreateIOSettings(DezIOSettings* settings, bool doNotCreate)
{
    ChooseIOSettings(settings, doNotCreate);
}

bool DezExporter::Initialize(const char* fileName, int writerId, DezIOSettings* settings)
{
    // Drops the previous writer before the format id changes; FileCreate would otherwise reuse a
    // writer made for the old id.
    Reset();
    SetOrCreateIOSettings(settings, false);
    mFileFormat = writerId < 0 ? DetectWriterFileFormat(fileName) : writerId;
    return DezIOBase::Initialize(fileName, writerId, settings);
}

bool DezExporter::Initialize(DezStream* stream, void* streamData, int writerId, DezIOSettings* settings)
{
    Reset();
    SetOrCreateIOSettings(settings, false);
    // The stream is asked only when the id is negative and the stream is not null; in other cases
    // the id is stored as given, for example -1 with a null stream.
    mFileFormat = writerId < 0 && stream ? stream->GetWriterID() : writerId;
    mStream = stream;
    mStreamData = streamData;
    return true;
}

bool DezExporter::SetFileExportVersion(DezString version, DezSceneRenamer::ERenamingMode renamingMode)
{
    // Stored even when there is no writer yet: FileCreate passes the version, and ExportSteps the
    // renaming mode, to a writer made later.
    mFileExportVersion = version;
    mRenamingMode = renamingMode;
    if (!mWriter)
        return true;
    mWriter->SetRenamingMode(renamingMode);
    return mWriter->SetFileExportVersion(version);
}

const char* const* DezExporter::GetCurrentWritableVersions()
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    return registry ? registry->GetWritableVersions(mFileFormat) : nullptr;
}

void DezExporter::SetDefaultRenderResolution(DezString cameraName, DezString resolutionMode, double width,
                                             double height)
{
    // Written as !(x > 0.0) so that NaN is turned away too; x <= 0.0 would let it through.
    if (!mHeaderInfo || resolutionMode.IsEmpty() || !(width > 0.0) || !(height > 0.0))
        return;
    DezIODefaultRenderResolution& r = mHeaderInfo->mDefaultRenderResolution;
    r.mIsSet = true;
    r.mCameraName = cameraName;
    r.mResolutionMode = resolutionMode;
    r.mResolutionW = width;
    r.mResolutionH = height;
}

bool DezExporter::IsDEZ()
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    return registry && registry->WriterIsDEZ(mFileFormat);
}

void DezExporter::TCSetDefinition(int definition)
{
    DezTCSetDefinition(definition);
}

DezWriter* DezExporter::MakeWriter()
{
    DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    return registry ? registry->CreateWriter(*manager, *this, mFileFormat) : nullptr;
}

bool DezExporter::GetExportOptions()
{
    if (!mWriter)
    {
        mWriter = MakeWriter();
        if (!mWriter)
        {
            mStatus.SetCode(DezStatus::eFailure, "File not created");
            return false;
        }
    }
    mWriter->GetWriteOptions();
    return true;
}

bool DezExporter::FileCreate()
{
    if (!mStream && mFilename.IsEmpty())
    {
        mStatus.SetCode(DezStatus::eFailure, "Uninitialized filename");
        return false;
    }
    // A writer left by GetExportOptions is reused here, together with the options it has read.
    if (!mWriter)
        mWriter = MakeWriter();
    if (!mWriter)
        return false;
    if (mStream && !mWriter->SupportsStreams())
        return false;
    mWriter->SetFileExportVersion(mFileExportVersion);
    bool created = false;
    if (mStream)
        created = mWriter->FileCreate(mStream, mStreamData);
    else
    {
        // The local copy supplies a writable buffer, so whatever the writer does to the characters
        // leaves mFilename as it is.
        std::string name(mFilename.Buffer());
        created = mWriter->FileCreate(name.data());
    }
    if (created)
        return true;
    FileClose();
    return false;
}

void DezExporter::FileClose()
{
    // Has to precede the delete, because the worker calls through mWriter. ExportSteps also calls
    // FileClose, so in a non-blocking export Join is reached from the worker itself.
    mWorker.Join();
    DezDelete(mWriter);
    mWriter = nullptr;
}

void DezExporter::Reset()
{
    FileClose();
    mStatus.Clear();
    if (mHeaderInfo)
        mHeaderInfo->mDefaultRenderResolution.Reset();
    mStream = nullptr;
    mStreamData = nullptr;
    mWriteCallback = nullptr;
}

// ---- exporting

float DezExporter::GetProgress(DezString* status)
{
    return mProgress.GetProgress(status);
}

void DezExporter::SetProgressCallback(DezProgress::Callback callback, void* userData)
{
    mProgress.SetProgressCallback(callback, userData);
}

bool DezExporter::Export(DezDocument* document, bool nonBlocking)
{
    // Done before the worker starts, so a GetProgress call right after Export does not show the
    // state of the export before.
    mProgress.Reset();
    if (!nonBlocking)
        return ExportSteps(document);
    return mWorker.Start(&DezExporter::ExportThread, this, document);
}

bool DezExporter::ExportThread(void* exporter, DezDocument* document)
{
    return static_cast<DezExporter*>(exporter)->ExportSteps(document);
}

bool DezExporter::IsExporting(bool& result)
{
    if (mWorker.IsRunning())
        return true;
    // A poll that finds no thread returns false and leaves `result` untouched, so callers should
    // give it a value before polling.
    if (mWorker.HasThread())
        result = mWorker.Join();
    return false;
}

bool DezExporter::ExportSteps(DezDocument* document)
{
    if (!FileCreate())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    mWriter->SetProgressHandler(&mProgress);
    mWriter->SetEmbeddedFileCallback(mWriteCallback);
    mWriter->SetRenamingMode(mRenamingMode);
    if (document && document->GetDocumentInfo())
    {
        const DezString url = DezPathUtils::Clean(mFilename.Buffer());
        document->GetDocumentInfo()->SrcDocumentUrl.Set(url);
        document->GetDocumentInfo()->DocumentUrl.Set(url);
    }
    // The scene is complete: what the objects' memory holds beyond them is given back
    // before the writer allocates its own.
    if (DezManager* manager = GetDezManager())
        manager->GetObjectSlab().Trim();
    // The file has been created by now, so a null document still leaves one behind; the && keeps
    // it from Write and the export returns false.
    const bool written = document && mWriter->Write(document);
    FileClose();
    mProgress.Complete("");
    return written;
}

} // namespace diviva
