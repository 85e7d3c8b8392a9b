/*
 * Carries an export from the version name to the written body: it picks file version and record
 * width, creates the file, fills in the options and hands the document to the record code. The
 * version name is read once when the file is created and again when the body is written, there as
 * the target number that the record writers test. FileCreate has to come before the one-argument
 * Write, which passes a null field writer to the two-argument Write to mean the created file.
 */
#include "diviva/fileio/dez7/dezwriterdez7.h"

#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <clocale>
#include <exception>
#include <string>

namespace diviva
{

namespace
{
const char* const kSkippedProperties[] = {"thumbnail", "DescAbsoluteURL", "DescRelativeURL"};
} // namespace

// The header declares this instantiation extern, so the template's members have to be instantiated
// here or the link would miss them.
template class DezWriterFront<DezWriterDez7_Impl>;

DezWriterDez7::DezWriterDez7(DezManager& manager, DezIOSettings* settings, EExportMode mode, int pluginId,
                             DezStatus& status)
    : DezWriterFront(manager, settings, pluginId, status)
{
    SetExportMode(mode);
}

DezWriterDez7::DezWriterDez7(DezManager& manager, DezExporter& exporter, EExportMode mode, int pluginId,
                             DezStatus& status)
    : DezWriterDez7(manager, exporter.GetIOSettings(), mode, pluginId, status)
{
    mExporter = &exporter;
}

DezWriter* DezWriterDez7::Make(DezManager& manager, DezExporter& exporter, int mode, int pluginId,
                               DezStatus& status)
{
    // The range is tested before the cast, so a mode outside ASCII to encrypted yields null and no
    // writer is made.
    if (mode < eAscii || mode > eEncrypted)
        return nullptr;
    return DezNew<DezWriterDez7>(manager, exporter, static_cast<EExportMode>(mode), pluginId, status);
}

// Maps the parsed number to a file version: 201300 gives 7000 + 300 = 7300 with narrow heads,
// 201800 gives 7500 with wide ones. Other numbers give 7700 and keep their name; only -1 also
// rewrites the caller's string.
int DezWriterDez7::FileVersionOf(DezString& versionName, bool& wide)
{
    const int number = DezFileVersionStrToInt(versionName.Buffer());
    wide = true;
    switch (number)
    {
    case 201100:
    case 201200:
    case 201300:
    case 201400:
        wide = false;
        return 7000 + (number - 201000);
    case 201600:
    case 201800:
        return 7500;
    case -1:
        versionName = "DEZ202000";
        return 7700;
    default:
        return 7700;
    }
}

int DezWriterDez7::PrepareCreate()
{
    bool wide = true;
    const int version = FileVersionOf(mFileVersion, wide);
    OwnIO(wide ? DezIO::eBinary64 : DezIO::eBinary32).Dez7Support(true);
    return version;
}

bool DezWriterDez7::FileCreate(char* name)
{
    const int version = PrepareCreate();
    DezString path = DezPathUtils::Bind(DezGetCurrentWorkPath().Buffer(), name ? name : "", true);
    // Encrypted mode sets both flags, because its body is binary too.
    return mOwnIO->ProjectCreateEmpty(path.Buffer(), this, version, mMode == eBinary || mMode == eEncrypted,
                                      mMode == eEncrypted);
}

bool DezWriterDez7::FileCreate(DezStream* stream, void* streamData)
{
    const int version = PrepareCreate();
    return mOwnIO->ProjectCreateEmpty(stream, streamData, this, version,
                                      mMode == eBinary || mMode == eEncrypted, mMode == eEncrypted);
}

bool DezWriterDez7::GetWriteOptions()
{
    DezIOSettings* settings = GetIOSettings();
    if (!settings)
        return false;
    settings->SetBoolProp(kExportDezEmbedded, true);
    settings->SetBoolProp(kExportDezCollapseExternals, true);
    settings->SetBoolProp(kExportDezCompressArrays, true);
    // Read back from the tree with false as fallback, so the result tells whether the setting took
    // hold.
    bool result = settings->GetBoolProp(kExportDezCompressArrays, false);
    DezProperty skipped = settings->GetProperty(kExportDezEmbeddedSkippedProperties);
    if (skipped.IsValid())
    {
        // The property info is deleted while the children still exist to be walked. Destroying
        // them next keeps repeated calls from piling up old names.
        for (DezProperty child = skipped.GetChild(); child.IsValid(); child = child.GetSibling())
            settings->DeleteAllPropInfo(child);
        skipped.DestroyChildren();
        int index = 0;
        for (const char* name : kSkippedProperties)
        {
            DezString child("#");
            child += index++;
            DezString value(name);
            settings->AddProperty(skipped, child.Buffer(), DezStringDT, "", &value);
        }
    }
    return result;
}

bool DezWriterDez7::Write(DezDocument* document)
{
    if (!DezWriterCheckDocument(document, mStatus, false))
        return false;
    if (mStatus.GetCode() != DezStatus::eSuccess)
        return false;
    // The record code reads document and scene from here during the write, and both are cleared
    // afterwards. A document that is not a scene leaves mScene null.
    mImpl->mDocument = document;
    mImpl->mScene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    const bool result = WriteFramed(*document, [&] { return Write(document, nullptr); });
    mImpl->mDocument = nullptr;
    mImpl->mScene = nullptr;
    return result;
}

bool DezWriterDez7::Write(DezDocument* document, DezIO* io)
{
    if (!DezWriterCheckDocument(document, mStatus, false))
        return false;
    const int number = DezFileVersionStrToInt(mFileVersion.Buffer());
    // Has to be set before the body is written, because the record writers choose their layout by
    // it.
    mImpl->mTargetVersion = number < 0 ? 202000 : number;
    return mImpl->Write(document, io);
}

} // namespace diviva
