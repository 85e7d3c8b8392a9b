#include "diviva/fileio/dez7/dezreaderdez7.h"

#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <clocale>
#include <string>

namespace diviva
{

namespace
{

/// The header record handed to the field reader: it reads the scene
/// information that the header extension carries.
class Dez7FileHeaderInfo : public DezIOFileHeaderInfo
{
public:
    explicit Dez7FileHeaderInfo(DezReaderDez7_Impl* impl) : mImpl(impl) {}
    ~Dez7FileHeaderInfo() override { DestroyInfo(); }
    void Reset() override
    {
        DezIOFileHeaderInfo::Reset();
        DestroyInfo();
    }
    bool ReadExtendedHeaderInformation(DezIO* /*io*/) override
    {
        DezDocumentInfo* info = mImpl->ReadDocumentInfo();
        DestroyInfo();
        mDocumentInfo = info;
        return true;
    }
    void DestroyInfo()
    {
        if (mDocumentInfo)
            mDocumentInfo->Destroy();
        mDocumentInfo = nullptr;
    }

    DezDocumentInfo* mDocumentInfo = nullptr;

private:
    DezReaderDez7_Impl* mImpl;
};

DezIO* NewIO(DezReaderDez7_Impl& impl, DezIO::BinaryType type)
{
    DezIO* io = DezNew<DezIO>(type, *impl.mStatus);
    io->CacheSize(static_cast<unsigned>(impl.GetIntOption(kImportCacheSize, 8)));
    io->Dez7Support(true);
    return io;
}

} // namespace

DezReaderDez7::DezReaderDez7(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
    : DezReader(manager, pluginId, status)
{
    DezIOSettings* settings = importer.GetIOSettings();
    mImpl = DezNew<DezReaderDez7_Impl>(manager, &importer, this, status, settings);
    SetIOSettings(settings);
}

DezReader* DezReaderDez7::Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
{
    return DezNew<DezReaderDez7>(manager, importer, pluginId, status);
}

DezReaderDez7::~DezReaderDez7()
{
    if (mImpl && mImpl->mIO)
        FileClose();
    DezDelete(mImpl);
}

void DezReaderDez7::GetVersion(int& major, int& minor, int& revision)
{
    major = minor = revision = 0;
    if (mImpl->mIO)
        DezIO::ProjectConvertVersionNumber(mImpl->mIO->ProjectGetSectionVersion(0), major, minor, revision);
}

bool DezReaderDez7::OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* a, void* /*b*/,
                             bool /*resolvePath*/)
{
    DezReaderDez7_Impl& d = *mImpl;
    if (!d.mIO)
        d.mIO = NewIO(d, DezIO::eBinary64);
    Dez7FileHeaderInfo header(mImpl);
    if (!open(*d.mIO, *this, a, &header))
    {
        // Files up to 7400 (binary or ASCII) carry 32-bit record heads. A second
        // attempt refused for its record width alone keeps the first one's cause
        // (such as an unsupported version).
        const DezStatus first = mStatus;
        FileClose();
        d.mIO = NewIO(d, DezIO::eBinary32);
        if (!open(*d.mIO, *this, a, &header))
        {
            if (mStatus.GetCode() == DezStatus::eSuccess)
                mStatus = first;
            return false;
        }
    }
    std::swap(header.mDocumentInfo, d.mHeaderDocumentInfo);

    if (d.mParseGlobalSettings)
        d.ReadGlobalSettings(*d.mGlobalSettings, true);
    if (d.mParseStatistics)
        d.ReadDefinitionSectionForStats();

    if (d.mImporter)
    {
        if (DezIOFileHeaderInfo* target = d.mImporter->GetFileHeaderInfo())
        {
            target->mDefaultRenderResolution = header.mDefaultRenderResolution;
            target->mCreationTimeStampPresent = header.mCreationTimeStampPresent;
            target->mCreationTimeStamp = header.mCreationTimeStamp;
            target->mCreator = header.mCreator;
            target->mFileVersion = header.mFileVersion;
        }
    }
    return true;
}

bool DezReaderDez7::FileOpen(char* fileName)
{
    DezString full = DezPathUtils::Bind(DezGetCurrentWorkPath().Buffer(), fileName ? fileName : "", true);
    return OpenWith(DezReaderOpenPath, full.Buffer(), nullptr, true);
}

bool DezReaderDez7::FileOpen(DezStream* stream, void* streamData)
{
    DezReaderStreamSource args{stream, streamData};
    return OpenWith(DezReaderOpenStream, &args, nullptr, false);
}

bool DezReaderDez7::FileOpen(DezFile* file)
{
    return OpenWith(DezReaderOpenFile, file, nullptr, false);
}

bool DezReaderDez7::FileOpen(char* fileName, EFileOpenSpecialFlags flags)
{
    mImpl->mParseGlobalSettings = (flags & eParseForGlobalSettings) != 0;
    mImpl->mParseStatistics = (flags & eParseForStatistics) != 0;
    return FileOpen(fileName);
}

bool DezReaderDez7::FileClose()
{
    DezReaderDez7_Impl& d = *mImpl;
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

bool DezReaderDez7::IsFileOpen()
{
    return mImpl->mIO != nullptr;
}

bool DezReaderDez7::GetReadOptions(bool parseFileAsNeeded)
{
    return GetReadOptions(nullptr, parseFileAsNeeded);
}

bool DezReaderDez7::GetReadOptions(DezIO* io, bool parseFileAsNeeded)
{
    return mImpl->GetReadOptions(io, parseFileAsNeeded);
}

bool DezReaderDez7::Read(DezDocument* document)
{
    if (!document)
    {
        mStatus.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    DezScene* scene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    if (scene)
        PluginsReadBegin(*scene);
    bool result = false;
    {
        DezNumericLocaleGuard locale;
        try
        {
            result = Read(document, nullptr);
        }
        catch (...)
        {
            // Whatever a record did to a reader below, the read ends as a corrupted file.
            mImpl->SetCorrupted();
            result = false;
        }
    }
    if (scene)
        PluginsReadEnd(*scene);
    return result;
}

bool DezReaderDez7::Read(DezDocument* document, DezIO* io)
{
    return mImpl->Read(document, io);
}

void DezReaderDez7::PluginReadParameters(DezObject& parameters)
{
    mImpl->ReadPropertiesAndFlags(&parameters);
}

bool DezReaderDez7::GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit)
{
    if (!axisSystem || !systemUnit)
        return false;
    *axisSystem = mImpl->mGlobalSettings->GetAxisSystem();
    *systemUnit = mImpl->mGlobalSettings->GetSystemUnit();
    return true;
}

bool DezReaderDez7::GetStatistics(DezStatistics* statistics)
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

bool DezReaderDez7::GetFrameRate(DezTime::EMode& timeMode)
{
    timeMode = mImpl->mGlobalSettings->GetTimeMode();
    return timeMode != DezTime::eDefaultMode;
}

DezDocumentInfo* DezReaderDez7::GetSceneInfo()
{
    return mImpl->mSceneInfo;
}

DezArray<DezTakeInfo*>* DezReaderDez7::GetTakeInfo()
{
    return &mImpl->mTakeInfos;
}

void DezReaderDez7::SetProgressHandler(DezProgress* progress)
{
    mImpl->mProgress = progress;
}

void DezReaderDez7::SetEmbeddingExtractionFolder(const char* folder)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddingExtractionFolder(folder);
}

void DezReaderDez7::SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddedFileCallback(callback);
}

int DezReaderDez7::GetImportMode()
{
    return DezReaderImportMode(mImpl->mIO);
}

} // namespace diviva
