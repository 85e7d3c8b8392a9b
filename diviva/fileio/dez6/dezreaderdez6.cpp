// The DEZ 6 reader plug-in: construction, opening and closing, the queries the
// importer asks after opening, and the option helpers of the read state.
#include "diviva/fileio/dez6/dezreaderdez6.h"

#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

namespace diviva
{

// ---- Read state -----------------------------------------------------------

DezReaderDez6_Impl::DezReaderDez6_Impl(DezManager& manager, DezImporter& importer, DezReaderDez6* reader,
                                       DezStatus& status, DezIOSettings* settings)
    : mManager(&manager), mImporter(&importer), mReader(reader), mStatus(&status), mIOSettings(settings)
{
    if (mIOSettings)
        mStrict = !GetOption(kImportDezRelaxedCheck, false);
}

DezReaderDez6_Impl::~DezReaderDez6_Impl()
{
    if (mSceneInfo)
        mSceneInfo->Destroy();
    ClearTakeInfos();
    mTemplates.Clear();
}

// ---- The plug-in ------------------------------------------------------------

DezReaderDez6::DezReaderDez6(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
    : DezReader(manager, pluginId, status)
{
    DezIOSettings* settings = importer.GetIOSettings();
    SetIOSettings(settings);
    mImpl = DezNew<DezReaderDez6_Impl>(manager, importer, this, status, settings);
}

DezReader* DezReaderDez6::Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
{
    return DezNew<DezReaderDez6>(manager, importer, pluginId, status);
}

DezReaderDez6::~DezReaderDez6()
{
    mImpl->mStatistics.reset();
    if (mImpl->mIO)
        FileClose();
    DezDelete(mImpl);
}

void DezReaderDez6::GetVersion(int& major, int& minor, int& revision)
{
    major = minor = revision = 0;
    if (mImpl->mIO)
        DezIO::ProjectConvertVersionNumber(mImpl->mIO->ProjectGetSectionVersion(0), major, minor, revision);
}

bool DezReaderDez6::OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named)
{
    DezReaderDez6_Impl& d = *mImpl;
    if (named && mData)
        mData->Reset();
    if (!DezOpenReaderContainer(*this, d.mIO, mStatus, d.GetIntOption(kImportCacheSize, 8), d.mImporter, open,
                                source, named))
        return false;
    // The passes run under the numeric locale "C" like the read itself.
    DezNumericLocaleGuard locale;
    if (d.mParseGlobalSettings)
        d.ReadGlobalSettingsInMainSection();
    if (d.mParseStatistics)
        d.ReadDefinitionSectionForStats();
    return true;
}

bool DezReaderDez6::FileOpen(char* fileName)
{
    const DezString full = DezPathUtils::Bind(DezGetCurrentWorkPath().Buffer(), fileName ? fileName : "", true);
    return OpenWith(DezReaderOpenPath, const_cast<char*>(full.Buffer()), true);
}

bool DezReaderDez6::FileOpen(DezStream* stream, void* streamData)
{
    DezReaderStreamSource source{stream, streamData};
    return OpenWith(DezReaderOpenStream, &source, false);
}

bool DezReaderDez6::FileOpen(DezFile* file)
{
    return OpenWith(DezReaderOpenFile, file, false);
}

bool DezReaderDez6::FileOpen(char* fileName, EFileOpenSpecialFlags flags)
{
    mImpl->mParseGlobalSettings = (flags & eParseForGlobalSettings) != 0;
    mImpl->mParseStatistics = (flags & eParseForStatistics) != 0;
    return FileOpen(fileName);
}

bool DezReaderDez6::FileClose()
{
    DezReaderDez6_Impl& d = *mImpl;
    if (!d.mIO)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    const bool closed = d.mIO->ProjectClose(nullptr, nullptr);
    DezDelete(d.mIO);
    d.mIO = nullptr;
    return closed;
}

bool DezReaderDez6::IsFileOpen()
{
    return mImpl->mIO != nullptr;
}

bool DezReaderDez6::GetReadOptions(bool parseFileAsNeeded)
{
    return GetReadOptions(nullptr, parseFileAsNeeded);
}

bool DezReaderDez6::GetReadOptions(DezIO* io, bool parseFileAsNeeded)
{
    DezNumericLocaleGuard locale;
    return mImpl->GetReadOptions(io, parseFileAsNeeded);
}

bool DezReaderDez6::Read(DezDocument* document)
{
    if (!document)
    {
        mStatus.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    DezScene* scene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    if (scene)
        PluginsReadBegin(*scene);
    const bool result = Read(document, nullptr);
    if (scene)
        PluginsReadEnd(*scene);
    return result;
}

void DezReaderDez6::PluginReadParameters(DezObject& parameters)
{
    if (mImpl->mIO)
        mImpl->ReadPropertiesAndFlags(&parameters, false);
}

bool DezReaderDez6::GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit)
{
    if (!axisSystem || !systemUnit)
        return false;
    *axisSystem = mImpl->mAxisSystem;
    *systemUnit = mImpl->mSystemUnit;
    return true;
}

bool DezReaderDez6::GetStatistics(DezStatistics* statistics)
{
    if (!statistics)
        return false;
    if (!mImpl->mStatistics)
    {
        statistics->Reset();
        return false;
    }
    *statistics = *mImpl->mStatistics;
    return true;
}

bool DezReaderDez6::GetFrameRate(DezTime::EMode& timeMode)
{
    if (mImpl->mTimeMode == 0)
        return false;
    timeMode = static_cast<DezTime::EMode>(mImpl->mTimeMode);
    return true;
}

DezDocumentInfo* DezReaderDez6::GetSceneInfo()
{
    return mImpl->mSceneInfo;
}

DezArray<DezTakeInfo*>* DezReaderDez6::GetTakeInfo()
{
    return &mImpl->mTakeInfos;
}

void DezReaderDez6::SetProgressHandler(DezProgress* progress)
{
    mImpl->mProgress = progress;
}

void DezReaderDez6::SetEmbeddingExtractionFolder(const char* folder)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddingExtractionFolder(folder);
}

void DezReaderDez6::SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddedFileCallback(callback);
}

int DezReaderDez6::GetImportMode()
{
    return DezReaderImportMode(mImpl->mIO);
}

} // namespace diviva
