/*
 * Opens a DEZ 7 file and gathers what the importer asks for before the full read. OpenWith tries
 * one record width and then the other, with a local header record collecting what each attempt
 * finds. Once an attempt succeeds, the scene information moves to the implementation, the optional
 * settings and statistics passes run, and the plain header fields are copied to the importer. The
 * axis and frame rate queries answer from the global settings.
 */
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
    // Reads the new information before destroying the old, so a second call replaces the first
    // result without leaking it.
    bool ReadExtendedHeaderInformation(DezIO* /*io*/) override
    {
        DezDocumentInfo* info = mImpl->ReadDocumentInfo();
        DestroyInfo();
        mDocumentInfo = info;
        return true;
    }
    // Clears the pointer as well, so Reset followed by the destructor does not destroy the same
    // object twice.
    void DestroyInfo()
    {
        if (mDocumentInfo)
            mDocumentInfo->Destroy();
        mDocumentInfo = nullptr;
    }

    // Owned by this record until OpenWith swaps it into the reader.
    DezDocumentInfo* mDocumentInfo = nullptr;

private:
    DezReaderDez7_Impl* mImpl;
};

// The stream reports into the reader's own status, which is how its failures reach the caller.
DezIO* NewIO(DezReaderDez7_Impl& impl, DezIO::BinaryType type)
{
    DezIO* io = DezNew<DezIO>(type, *impl.mStatus);
    io->CacheSize(static_cast<unsigned>(impl.GetIntOption(kImportCacheSize, 8)));
    io->Dez7Support(true);
    return io;
}

} // namespace

// Supplies the member definitions that the header's extern template declaration keeps other
// sources from generating.
template class DezReaderFront<DezReaderDez7, DezReaderDez7_Impl>;

DezReaderDez7::DezReaderDez7(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
    : DezReaderFront(*this, manager, importer, pluginId, status)
{
}

bool DezReaderDez7::OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool /*named*/)
{
    DezReaderDez7_Impl& d = *mImpl;
    if (!d.mIO)
        d.mIO = NewIO(d, DezIO::eBinary64);
    Dez7FileHeaderInfo header(mImpl.get());
    if (!open(*d.mIO, *this, source, &header))
    {
        // Files up to 7400 (binary or ASCII) carry 32-bit record heads. A second
        // attempt refused for its record width alone keeps the first one's cause
        // (such as an unsupported version).
        const DezStatus first = mStatus;
        // The stream's record width is fixed when it is made, so the second attempt closes the
        // file and needs a new stream.
        FileClose();
        d.mIO = NewIO(d, DezIO::eBinary32);
        if (!open(*d.mIO, *this, source, &header))
        {
            if (mStatus.GetCode() == DezStatus::eSuccess)
                mStatus = first;
            return false;
        }
    }
    // Swapping hands over ownership: whatever the reader held before goes to the local header,
    // whose destructor destroys it on return.
    std::swap(header.mDocumentInfo, d.mHeaderDocumentInfo);

    if (d.mParseGlobalSettings)
        d.ReadGlobalSettings(*d.mGlobalSettings, true);
    if (d.mParseStatistics)
        d.ReadDefinitionSectionForStats();

    // Only plain fields are copied; the document information stays with the reader.
    if (DezIOFileHeaderInfo* target = d.mImporter.GetFileHeaderInfo())
    {
        target->mDefaultRenderResolution = header.mDefaultRenderResolution;
        target->mCreationTimeStampPresent = header.mCreationTimeStampPresent;
        target->mCreationTimeStamp = header.mCreationTimeStamp;
        target->mCreator = header.mCreator;
        target->mFileVersion = header.mFileVersion;
    }
    return true;
}

void DezReaderDez7_Impl::GetAxisInfo(DezAxisSystem& axisSystem, DezSystemUnit& systemUnit) const
{
    axisSystem = mGlobalSettings->GetAxisSystem();
    systemUnit = mGlobalSettings->GetSystemUnit();
}

bool DezReaderDez7_Impl::GetFrameRate(DezTime::EMode& timeMode) const
{
    // The mode is written even when the result is false, which means the file names no specific
    // frame rate.
    timeMode = mGlobalSettings->GetTimeMode();
    return timeMode != DezTime::eDefaultMode;
}

} // namespace diviva
