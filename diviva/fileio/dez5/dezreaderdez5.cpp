// The DEZ 5 reader plug-in: construction, opening and closing, the version and
// layout decision, the nested-document entry points, and the option helpers of
// the read state.
#include "diviva/fileio/dez5/dezreaderdez5.h"

#include "diviva/fileio/dez5/dezreaderdez5impl.h"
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

namespace diviva
{

// ---- Read state -----------------------------------------------------------

DezReaderDez5_Impl::DezReaderDez5_Impl(DezManager& manager, DezImporter& importer, DezReaderDez5* reader,
                                       DezStatus& status, DezIOSettings* settings)
    : mManager(&manager), mImporter(importer), mReader(reader), mStatus(&status), mIOSettings(settings)
{
}

// The scene info and the take infos belong to the read state and are released with it; the scene
// info may be null when none was read.
DezReaderDez5_Impl::~DezReaderDez5_Impl()
{
    if (mSceneInfo)
        mSceneInfo->Destroy();
    ClearTakeInfos();
}

// Without a container the answer is false, so callers then take the path of the newer layout.
bool DezReaderDez5_Impl::IsOldLayout() const
{
    return mIO && mIO->IsBeforeVersion6();
}

// ---- The plug-in ------------------------------------------------------------

template class DezReaderFront<DezReaderDez5, DezReaderDez5_Impl>;

DezReaderDez5::DezReaderDez5(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
    : DezReaderFront(*this, manager, importer, pluginId, status)
{
}

// The reader lives only for this call and reports to the importer's own status, so a failure in
// the nested document shows up there directly.
bool DezReaderDez5::ReadNested(DezImporter& importer, int readerId, DezScene& scene, DezIO& io)
{
    DezReaderDez5 reader(*importer.GetDezManager(), importer, readerId, importer.GetStatus());
    return reader.Read(scene, &io);
}

bool DezReaderDez5::ReadNestedOptions(DezImporter& importer, int readerId, DezIO& io)
{
    DezReaderDez5 reader(*importer.GetDezManager(), importer, readerId, importer.GetStatus());
    return reader.GetReadOptions(&io, true);
}

// Majors up to 4 and 5.0 to 5.7 are old; 5.8 with a nonzero revision, 5.9 and later are not. Only
// 5.8.0 needs a look into the file. `open` says that the main section is still closed, so the
// probe must open and close it itself; if it cannot be opened, the switch keeps its former value.
void DezReaderDez5::SetIsBeforeVersion6WithMainSection(bool open)
{
    DezIO* io = mImpl->mIO;
    if (!io)
        return;
    int major = 0, minor = 0, revision = 0;
    GetVersion(major, minor, revision);
    bool old = false;
    if (major <= 4)
        old = true;
    else if (major >= 6)
        old = false;
    else if (minor <= 7)
        old = true;
    else if (minor >= 9 || revision != 0)
        old = false;
    else
    {
        // 5.8.0 files come in both layouts: a "Definitions" field marks the object one.
        if (open && !io->ProjectOpenMainSection())
            return;
        // A count of zero means the old layout. The probe has to come before the section is closed
        // again.
        old = io->FieldGetInstanceCount("Definitions") == 0;
        if (open)
            io->ProjectCloseSection();
    }
    io->SetIsBeforeVersion6(old);
}

// Opening by name first drops the data kept from an earlier file; the other ways of opening leave
// it alone. The cache size comes from the import options, with 8 when the option is not set.
bool DezReaderDez5::OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named)
{
    DezReaderDez5_Impl& d = *mImpl;
    if (named && mData)
        mData->Reset();
    return DezOpenReaderContainer(*this, d.mIO, mStatus, d.GetIntOption(kImportCacheSize, 8), &d.mImporter,
                                  open, source, named);
}

bool DezReaderDez5::FileOpen(char* fileName, bool /*ignored*/)
{
    return FileOpen(fileName);
}

bool DezReaderDez5::FileClose()
{
    // A close without a file fails by its code alone, as DEZ 5 readers always did.
    if (!IsFileOpen())
    {
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    // The check above has made sure that a file is open, so the shared close only sees that case.
    return DezReaderFront::FileClose();
}

bool DezReaderDez5::GetReadOptions(DezIO* io, bool parseFileAsNeeded)
{
    try
    {
        return mImpl->GetReadOptions(io, parseFileAsNeeded);
    }
    catch (...)
    {
        // Whatever was thrown, a failed allocation included, is reported as a corrupted file and
        // turned into a plain false.
        mImpl->SetCorrupted();
        return false;
    }
}

} // namespace diviva
