/*
 * Opens a file or stream with a reader from the registry, keeps what the reader tells and fills a
 * document from it. Initialize resets the importer, chooses the format id and calls FileOpen; on
 * success AfterOpen copies axis, frame rate, statistics and version into members. GetImportOptions
 * adds takes and scene information, which their getters gather on demand through
 * GatherOptionsOnce. ImportSteps does the work of blocking and worker imports, opening by name if
 * there is no reader. The worker shares mReader and mStatus with the caller, so FileClose joins it
 * before the reader goes.
 */
#include "diviva/fileio/dezimporter.h"

#include <strings.h>

#include <string>

#include "diviva/fileio/dezfileheaderinfo.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstream.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezImporter)

DezImporter::DezImporter(DezManager& manager, const char* name) : DezIOBase(manager, name) {}

void DezImporter::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mAxisSystem = DezAxisSystem::MayaYUp;
    mSystemUnit = DezSystemUnit::cm;
    mHeaderInfo = DezNew<DezIOFileHeaderInfo>();
    Reset();
}

void DezImporter::Destruct(bool recursive)
{
    // Comes first because it still clears mHeaderInfo, and because its FileClose ends the worker
    // and the reader before the header information and option tree they may use are released.
    Reset();
    DezDelete(mHeaderInfo);
    mHeaderInfo = nullptr;
    ReleaseIOSettings();
    ParentClass::Destruct(recursive);
}

// ---- option tree

void DezImporter::SetIOSettings(DezIOSettings* settings)
{
    SetOrCreateIOSettings(settings, true);
}

void DezImporter::SetOrCreateIOSettings(DezIOSettings* settings, bool doNotCreate)
{
    ChooseIOSettings(settings, doNotCreate);
}

// ---- opening

bool DezImporter::Initialize(const char* fileName, int readerId, DezIOSettings* settings)
{
    // Empties mFilename as well, so the base call that records the new name has to stand between
    // this and FileOpen.
    Reset();
    SetOrCreateIOSettings(settings, false);
    mFileFormat = readerId < 0 ? DetectReaderFileFormat(fileName) : readerId;
    DezIOBase::Initialize(fileName, readerId, settings);
    // The cast names the overload; a null file means opening by mFilename.
    return Opened(FileOpen(static_cast<DezFile*>(nullptr)));
}

bool DezImporter::Initialize(DezFile* file, int /*readerId*/, DezIOSettings* settings)
{
    Reset();
    SetOrCreateIOSettings(settings, false);
    // The caller's reader id is ignored: a DezFile goes to the reader of registry id 0.
    mFileFormat = 0;
    DezIOBase::Initialize(nullptr, 0, settings);
    return Opened(FileOpen(file));
}

bool DezImporter::Initialize(DezStream* stream, void* streamData, int readerId, DezIOSettings* settings)
{
    Reset();
    SetOrCreateIOSettings(settings, false);
    // With a null stream a negative id stays negative, which does no harm because FileOpen turns
    // the stream away before the id is used.
    mFileFormat = readerId < 0 && stream ? stream->GetReaderID() : readerId;
    DezIOBase::Initialize(nullptr, readerId, settings);
    return Opened(FileOpen(stream, streamData));
}

bool DezImporter::Opened(bool opened)
{
    // The file's object counts become the amount a whole import reports.
    if (!opened || !mStatisticsRead)
        return opened;
    float total = 0.0f;
    DezString name;
    int count = 0;
    // GetItemPair returning false ends the loop. Counts of 3, 10 and 7 give a total of 20.
    for (int i = 0; mStatistics.GetItemPair(i, name, count); ++i)
        total += static_cast<float>(count);
    mProgress.SetTotal(total);
    return true;
}

bool DezImporter::FileOpen(DezFile* file)
{
    if (!file && mFilename.IsEmpty())
    {
        mStatus.SetCode(DezStatus::eFailure, "Uninitialized filename");
        return false;
    }
    // Has to run before the new file is stored, because it deletes whatever mFile holds.
    FileClose();
    // The importer owns the file from here on: FileClose deletes it, and so does the
    // missing-reader branch below, so the caller must not use it after a failed open either.
    mFile = file;
    DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    mReader = registry ? registry->CreateReader(*manager, *this, mFileFormat) : nullptr;
    if (!mReader)
    {
        mStatus.SetCode(DezStatus::eFailure, "Unexpected file type");
        DezDelete(mFile);
        mFile = nullptr;
        return false;
    }
    bool opened = false;
    if (mFile)
        opened = mReader->FileOpen(mFile);
    else
    {
        // The parse flags reach the reader only when it opens by name; a DezFile or a stream is
        // opened without them.
        int flags = 0;
        if (mParseForGlobalSettings)
            flags |= DezReader::eParseForGlobalSettings;
        if (mParseForStatistics)
            flags |= DezReader::eParseForStatistics;
        std::string name(mFilename.Buffer());
        opened = mReader->FileOpen(name.data(), static_cast<DezReader::EFileOpenSpecialFlags>(flags));
    }
    if (!opened)
    {
        // FileClose leaves mStatus alone, so a reason the reader reported is still there for the
        // caller.
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool DezImporter::FileOpen(DezStream* stream, void* streamData)
{
    if (!stream)
    {
        mStatus.SetCode(DezStatus::eFailure, "Uninitialized filename");
        return false;
    }
    // Sets mStream and mStreamData to null, so the new ones can be stored only afterwards.
    FileClose();
    mStream = stream;
    mStreamData = streamData;
    DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    mReader = registry ? registry->CreateReader(*manager, *this, mFileFormat) : nullptr;
    if (!mReader)
    {
        mStatus.SetCode(DezStatus::eFailure, "Unexpected file type");
        return false;
    }
    if (!mReader->SupportsStreams())
    {
        mStatus.SetCode(DezStatus::eFailure, "Reader doesn't support streams");
        return false;
    }
    if (!mReader->FileOpen(stream, streamData))
    {
        FileClose();
        return false;
    }
    return AfterOpen();
}

bool DezImporter::AfterOpen()
{
    // The values are copied now because GetAxisInfo, GetFrameRate, GetStatistics and
    // GetFileVersion answer from the members and do not ask the reader.
    mReader->GetAxisInfo(&mAxisSystem, &mSystemUnit);
    mReader->GetFrameRate(mFrameRate);
    mStatisticsRead = mReader->GetStatistics(&mStatistics);
    mReader->GetVersion(mMajorVersion, mMinorVersion, mRevisionVersion);
    if (!IsDEZ())
        return true;
    if (!mHeaderInfo)
    {
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    // Major version 7 is the last one accepted: 7 goes on to the render resolution, while 8 gets
    // eUnsupportedFileVersion and the file is closed.
    if (mMajorVersion <= 7)
    {
        DezIODefaultRenderResolution& r = mHeaderInfo->mDefaultRenderResolution;
        r.mIsSet = mReader->GetDefaultRenderResolution(r.mCameraName, r.mResolutionMode, r.mResolutionW,
                                                       r.mResolutionH);
        return true;
    }
    mStatus.SetCode(DezStatus::eUnsupportedFileVersion, "DEZ File version %d is not supported in this product",
                    mMajorVersion);
    // The version members survive FileClose, so GetFileVersion can still tell which version was
    // refused.
    FileClose();
    return false;
}

void DezImporter::FileClose()
{
    // A running worker still uses the reader: it ends first.
    mWorker.Join();
    DezDelete(mReader);
    mReader = nullptr;
    // Axis, unit, statistics and frame rate return to their defaults with the reader; versions,
    // takes, scene information and header fields stay until Reset.
    mAxisSystem = DezAxisSystem::MayaYUp;
    mSystemUnit = DezSystemUnit::cm;
    mStatistics.Reset();
    mStatisticsRead = false;
    mFrameRate = DezTime::eDefaultMode;
    DezDelete(mFile);
    mFile = nullptr;
    mStream = nullptr;
    mStreamData = nullptr;
    // The gathered options belong to the closed reader, so the next getter has to gather again.
    mOptionsGathered = false;
}

void DezImporter::DestroyTakes()
{
    // The array owns the copies CopyOptionsOut made, so they are deleted before the pointers are
    // dropped.
    for (int i = 0; i < mTakeInfo.GetCount(); ++i)
        DezDelete(mTakeInfo[i]);
    mTakeInfo.Clear();
}

void DezImporter::DestroySceneInfo()
{
    if (mSceneInfo)
        mSceneInfo->Destroy();
    mSceneInfo = nullptr;
}

void DezImporter::Reset()
{
    // First, so that the worker and reader are gone before the takes, scene information and status
    // are cleared.
    FileClose();
    DestroyTakes();
    mActiveAnimStackName = "";
    DestroySceneInfo();
    mMajorVersion = mMinorVersion = mRevisionVersion = 0;
    mFilename = "";
    mStatus.Clear();
    if (mHeaderInfo)
        mHeaderInfo->Reset();
    mReadCallback = nullptr;
}

// ---- what the opening learned

void DezImporter::GetFileVersion(int& major, int& minor, int& revision)
{
    // Major versions 1 to 4 are reported as 5.0.0: 3.2.1 comes out as 5.0.0, while 6.1.0 and 0.0.0
    // pass unchanged. The members keep the real numbers.
    if (mMajorVersion >= 1 && mMajorVersion <= 4)
    {
        major = 5;
        minor = 0;
        revision = 0;
        return;
    }
    major = mMajorVersion;
    minor = mMinorVersion;
    revision = mRevisionVersion;
}

bool DezImporter::GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit)
{
    // Both pointers are required; if one is null, the other is not filled either.
    if (!axisSystem || !systemUnit)
        return false;
    *axisSystem = mAxisSystem;
    *systemUnit = mSystemUnit;
    return true;
}

bool DezImporter::GetFrameRate(DezTime::EMode& timeMode)
{
    // eDefaultMode doubles as the mark for no known rate, as FileClose sets it; the caller's
    // timeMode then keeps its value.
    if (mFrameRate == DezTime::eDefaultMode)
        return false;
    timeMode = mFrameRate;
    return true;
}

bool DezImporter::GetStatistics(DezStatistics* statistics)
{
    // The answer depends on the pointer alone, so true does not mean that the file held
    // statistics.
    if (!statistics)
        return false;
    *statistics = mStatistics;
    return true;
}

bool DezImporter::GetDefaultRenderResolution(DezString& cameraName, DezString& resolutionMode, double& width,
                                             double& height)
{
    if (!mHeaderInfo || !mHeaderInfo->mDefaultRenderResolution.mIsSet)
        return false;
    const DezIODefaultRenderResolution& r = mHeaderInfo->mDefaultRenderResolution;
    cameraName = r.mCameraName;
    resolutionMode = r.mResolutionMode;
    width = r.mResolutionW;
    height = r.mResolutionH;
    return true;
}

bool DezImporter::IsDEZ()
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    return registry && registry->ReaderIsDEZ(mFileFormat);
}

bool DezImporter::IsNativeExtension()
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry)
        return false;
    const char* native = registry->GetReaderFormatExtension(registry->GetNativeReaderFormat());
    const DezString extension = DezPathUtils::GetExtensionName(mFilename.Buffer());
    return native && strcasecmp(extension.Buffer(), native) == 0;
}

// ---- options

bool DezImporter::GetImportOptions(EStreamOptionsGeneration generation)
{
    if (!mReader && !FileOpen(static_cast<DezFile*>(nullptr)))
        return false;
    if (!mReader->GetReadOptions(generation == eParseFile))
    {
        // A failure code is set here only for eParseFile; for another generation the caller learns
        // of the failure from the return value.
        if (generation == eParseFile)
            mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    CopyOptionsOut();
    mOptionsGathered = true;
    return true;
}

void DezImporter::CopyOptionsOut()
{
    DestroyTakes();
    // Copies keep the takes usable after FileClose deletes the reader. Null entries are left out,
    // so positions can shift: a reader list of A, null, B puts B at index 1.
    if (DezArray<DezTakeInfo*>* takes = mReader->GetTakeInfo())
        for (int i = 0; i < takes->GetCount(); ++i)
            if ((*takes)[i])
                mTakeInfo.Add(DezNew<DezTakeInfo>(*(*takes)[i]));
    DestroySceneInfo();
    if (DezDocumentInfo* info = mReader->GetSceneInfo())
    {
        mSceneInfo = DezDocumentInfo::Create(GetDezManager(), "");
        if (mSceneInfo)
        {
            mSceneInfo->Copy(*info);
            mSceneInfo->SetSceneThumbnail(info->GetSceneThumbnail());
        }
    }
    mActiveAnimStackName =
        mIOSettings ? mIOSettings->GetStringProp(kImportDezCurrentTakeName, DezString()) : DezString();
}

bool DezImporter::GatherOptionsOnce()
{
    // A failed attempt leaves the flag false, so the next getter tries again; a successful one is
    // reused until FileClose.
    if (!mOptionsGathered)
        GetImportOptions(eParseFile);
    return mOptionsGathered;
}

int DezImporter::GetAnimStackCount()
{
    return GatherOptionsOnce() ? mTakeInfo.GetCount() : 0;
}

DezTakeInfo* DezImporter::GetTakeInfo(int index)
{
    // Gathering has to come first, since it fills the array that bounds the index. The returned
    // take stays the importer's and is deleted by the next gathering, which a DEZ import also
    // performs.
    if (!GatherOptionsOnce() || index < 0 || index >= mTakeInfo.GetCount())
        return nullptr;
    return mTakeInfo[index];
}

DezString DezImporter::GetActiveAnimStackName()
{
    return GatherOptionsOnce() ? mActiveAnimStackName : DezString();
}

DezDocumentInfo* DezImporter::GetSceneInfo()
{
    // Null stands both for a file without scene information and for a failed gathering. The object
    // remains the importer's.
    return GatherOptionsOnce() ? mSceneInfo : nullptr;
}

void DezImporter::SetEmbeddingExtractionFolder(const char* folder)
{
    // Null and empty both store an empty string, which ImportSteps takes as no folder and does not
    // pass on.
    mEmbeddingExtractionFolder = folder && *folder ? folder : "";
}

// ---- importing

float DezImporter::GetProgress(DezString* status)
{
    return mProgress.GetProgress(status);
}

void DezImporter::SetProgressCallback(DezProgress::Callback callback, void* userData)
{
    mProgress.SetProgressCallback(callback, userData);
}

bool DezImporter::Import(DezDocument* document, bool nonBlocking)
{
    if (!nonBlocking)
        return ImportSteps(document);
    // Cleared before the worker starts: it reports into this status.
    mStatus.Clear();
    // True says only that the worker started; the result of the import itself comes from
    // IsImporting.
    if (mWorker.Start(&DezImporter::ImportThread, this, document))
        return true;
    mStatus.SetCode(DezStatus::eFailure);
    return false;
}

bool DezImporter::ImportThread(void* importer, DezDocument* document)
{
    return static_cast<DezImporter*>(importer)->ImportSteps(document);
}

bool DezImporter::IsImporting(bool& result)
{
    if (mWorker.IsRunning())
        return true;
    // Without a thread to join, `result` keeps the caller's value and the answer is still false.
    if (mWorker.HasThread())
        result = mWorker.Join();
    return false;
}

bool DezImporter::ImportSteps(DezDocument* document)
{
    if (!mReader && !FileOpen(static_cast<DezFile*>(nullptr)))
        return false;
    mReader->SetProgressHandler(&mProgress);
    if (!mEmbeddingExtractionFolder.IsEmpty())
        mReader->SetEmbeddingExtractionFolder(mEmbeddingExtractionFolder.Buffer());
    if (mReadCallback)
        mReader->SetEmbeddedFileCallback(mReadCallback);
    mProgress.Reset();
    // Gathers anew even if a getter already did, so that mSceneInfo is ready for the copy below.
    // The return value is not used: Read alone decides the result.
    if (IsDEZ())
        GetImportOptions(eParseFile);
    const bool result = mReader->Read(document);
    // The scene is read: what the objects' memory holds beyond them is given back
    // before the caller's next steps allocate their own.
    if (DezManager* manager = GetDezManager())
        manager->GetObjectSlab().Trim();
    // A failed read always says why: a reader that gave no reason gets the plain one.
    if (!result && *mStatus.GetErrorString() == '\0')
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", mFilename.Buffer());
    if (result && document)
    {
        if (!document->GetDocumentInfo())
            document->SetDocumentInfo(DezDocumentInfo::Create(GetDezManager(), ""));
        DezDocumentInfo* info = document->GetDocumentInfo();
        if (info && mSceneInfo)
        {
            // Copy would replace the embedded URL that the document already has, so it is saved
            // and put back; an empty one gives way to the copied value.
            const DezString embedded = info->DocumentEmbeddedUrl.Get();
            info->Copy(*mSceneInfo);
            if (!embedded.IsEmpty())
                info->DocumentEmbeddedUrl.Set(embedded);
        }
    }
    // Stands after the copy, which could overwrite the source URL, and outside the success branch,
    // so a failed read records it too when the document has an info object.
    if (document && document->GetDocumentInfo())
        document->GetDocumentInfo()->SrcDocumentUrl.Set(DezPathUtils::Clean(mFilename.Buffer()));
    mProgress.Complete("");
    return result;
}

} // namespace diviva
