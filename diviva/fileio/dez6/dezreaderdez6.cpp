// The DEZ 6 reader plug-in: construction, opening and closing, the queries the
// importer asks after opening, and the option helpers of the read state.
#include "diviva/fileio/dez6/dezreaderdez6.h"

#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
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
    : mManager(&manager), mImporter(importer), mReader(reader), mStatus(&status), mIOSettings(settings)
{
    // Checks are strict unless the option asks for relaxed ones. Without settings there is nothing
    // to ask, and mStrict keeps its initial value.
    if (mIOSettings)
        mStrict = !GetOption(kImportDezRelaxedCheck, false);
}

DezReaderDez6_Impl::~DezReaderDez6_Impl()
{
    // A scene info still held at this point belongs to the read state, which must destroy it.
    if (mSceneInfo)
        mSceneInfo->Destroy();
    ClearTakeInfos();
    mTemplates.Clear();
}

// ---- The plug-in ------------------------------------------------------------

template class DezReaderFront<DezReaderDez6, DezReaderDez6_Impl>;

DezReaderDez6::DezReaderDez6(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status)
    : DezReaderFront(*this, manager, importer, pluginId, status)
{
}

// Opens the container first and then runs the passes, since they read through the mIO that the
// opening sets up. The passes do not change the result: once the container is open, this returns
// true.
bool DezReaderDez6::OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named)
{
    DezReaderDez6_Impl& d = *mImpl;
    // Only an opening by name resets mData, and it does so before the container is tried, so a
    // failed opening has reset it too.
    if (named && mData)
        mData->Reset();
    // 8 is the cache size used when the option is not set.
    if (!DezOpenReaderContainer(*this, d.mIO, mStatus, d.GetIntOption(kImportCacheSize, 8), &d.mImporter,
                                open, source, named))
        return false;
    // The passes run under the numeric locale "C" like the read itself.
    DezNumericLocaleGuard locale;
    if (d.mParseGlobalSettings)
        d.ReadGlobalSettingsInMainSection();
    if (d.mParseStatistics)
        d.ReadDefinitionSectionForStats();
    return true;
}

bool DezReaderDez6::GetReadOptions(DezIO* io, bool parseFileAsNeeded)
{
    // Held until the return, so the whole pass reads numbers with a decimal point; under a locale
    // with a decimal comma, C number parsing would stop at the point in "1.5".
    DezNumericLocaleGuard locale;
    return mImpl->GetReadOptions(io, parseFileAsNeeded);
}

} // namespace diviva
