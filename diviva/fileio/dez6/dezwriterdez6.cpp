// The DEZ 6 writer plug-in: file creation, the write driver with its status
// checks, the description and password, the global settings record, the
// version 5 block and the summary extension section.
#include "diviva/fileio/dez6/dezwriterdez6.h"

#include "diviva/fileio/dez6/dezwriterdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezkit/dezwritersettings.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/scenegraph/dezvideo.h"

#include <exception>

namespace diviva
{

// ---- The plug-in ------------------------------------------------------------------

template class DezWriterFront<DezWriterDez6_Impl>;

DezWriterDez6::DezWriterDez6(DezManager& manager, DezIOSettings* settings, int pluginId, DezStatus& status)
    : DezWriterFront(manager, settings, pluginId, status)
{
}

// Takes the I/O settings from the exporter and hands them to the constructor above, which knows
// nothing of an exporter; mExporter is therefore set only once that constructor has finished.
DezWriterDez6::DezWriterDez6(DezManager& manager, DezExporter& exporter, int pluginId, DezStatus& status)
    : DezWriterDez6(manager, exporter.GetIOSettings(), pluginId, status)
{
    mExporter = &exporter;
}

// Returns null for a mode outside the range eAscii to eEncrypted, before anything is allocated.
// Otherwise the caller receives a raw pointer to a writer allocated with DezNew.
DezWriter* DezWriterDez6::Make(DezManager& manager, DezExporter& exporter, int mode, int pluginId,
                               DezStatus& status)
{
    if (mode < eAscii || mode > eEncrypted)
        return nullptr;
    auto* writer = DezNew<DezWriterDez6>(manager, exporter, pluginId, status);
    writer->SetExportMode(static_cast<EExportMode>(mode));
    return writer;
}

int DezWriterDez6::PrepareCreate()
{
    OwnIO(DezIO::eBinary32);
    return 6100;
}

bool DezWriterDez6::Write(DezDocument* document)
{
    if (!DezWriterCheckDocument(document, mStatus, false))
        return false;
    // Null for a document that is not a scene.
    mImpl->mScene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    // The version name has to be settled before WriteFramed runs, because the implementation
    // copies it here and derives its property format from it. An unset version becomes
    // "DEZ201000", which leaves both flags on the next lines false; only the exact text
    // "DEZ200900v7" turns them on, and always together.
    if (mFileVersion.IsEmpty())
        mFileVersion = "DEZ201000";
    mImpl->mVersionName = mFileVersion;
    mImpl->mSkipDefaultValues = mImpl->mProperties70 = mFileVersion == "DEZ200900v7";
    // The null stream makes the inner Write use the implementation's own stream. Its result is not
    // looked at, as the status code decides below.
    WriteFramed(*document, [&] { return Write(document, nullptr); });
    // A failed status check or a missing file is a failed write: the exporter and the
    // converter learn of it from the result as well as from the status.
    return mStatus.GetCode() == DezStatus::eSuccess;
}

// Writes to the given stream, or to the writer's own one when io is null. The document is checked
// again because a caller can come here without passing through the one-argument Write.
bool DezWriterDez6::Write(DezDocument* document, DezIO* io)
{
    if (!DezWriterCheckDocument(document, mStatus, false))
        return false;
    // A name already set by the one-argument Write is kept.
    if (mImpl->mVersionName.IsEmpty())
        mImpl->mVersionName = mFileVersion.IsEmpty() ? DezString("DEZ201000") : mFileVersion;
    // With neither a given nor an owned stream, the pointer is cleared so that the driver reports
    // "File not created" instead of using a stream left from earlier.
    if (!io && !mOwnIO)
        mImpl->mIO = nullptr;
    return mImpl->Write(document, io);
}

// ---- The write driver -----------------------------------------------------------------

DezWriterDez6_Impl::~DezWriterDez6_Impl() = default;

int DezWriterDez6_Impl::VersionNumber() const
{
    return DezFileVersionStrToInt(mVersionName.Buffer());
}

// Runs the stages in file order, with ok as the gate: once a stage fails, the later ones are
// skipped but the clean-up at the end still happens. Failures are reported through mStatus, while
// the result is true on every path.
bool DezWriterDez6_Impl::Write(DezDocument* document, DezIO* io)
{
    mDocument = document;
    mFirstCorners.clear();
    mObjectHierarchy = std::make_unique<Dez6TypeObjectHierarchy>();
    FlattenDocument(document, *mObjectHierarchy, true);

    // Kept so that a stream passed in replaces mIO only for the length of this call.
    DezIO* ownIO = mIO;
    bool ok = true;
    if (io)
        mIO = io;
    else if (!mIO)
    {
        // No return here: the document is already flattened, so control must go on to the guard
        // below that restores it.
        mStatus->SetCode(DezStatus::eFailure, "File not created");
        ok = false;
    }
    DezScene* scene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    DezConnectDocumentMedia(*document);
    if (mHiddenProperties && scene)
    {
        const DezCriteria videos = DezCriteria::ObjectType(DezVideo::ClassId);
        for (int i = 0, n = scene->GetSrcObjectCount(videos); i < n; ++i)
            if (DezObject* video = scene->GetSrcObject(videos, i))
                Dez6WHideVideoSequence(*mHiddenProperties, *video);
    }

    // The flattened document is given back whatever happens below.
    struct Unflatten
    {
        DezWriterDez6_Impl& mImpl;
        DezDocument* mDocument;
        // Runs as the function returns, after the connections, the animation and the summary have
        // been written from the flattened document. It reads mObjectHierarchy, so that member must
        // not be replaced or reset before then.
        ~Unflatten() { mImpl.UnFlattenDocument(mDocument, *mImpl.mObjectHierarchy); }
    } unflatten{*this, document};

    if (ok)
        ok = WriteDescriptionSection(document);
    mWriteReferences = std::make_unique<KTypeWriteReferences>();
    if (ok)
        ok = WriteReferenceSection(document, *mWriteReferences);
    if (ok)
    {
        KTypeDefinition definition;
        BuildObjectDefinition(document, definition);
        // The object count of the definition is the full length of the progress bar, so it is set
        // before any object is written.
        if (mProgress)
            mProgress->SetTotal(static_cast<float>(definition.GetObjectCount()));
        // The definition is adjusted before it is used twice, first for the definition section and
        // then for the object properties, so both work from the same content.
        SetObjectWriteSupport(definition);
        WriteObjectDefinition(document, definition);
        ok = CheckStatus();
        if (ok)
        {
            WriteObjectProperties(document, definition);
            ok = CheckStatus();
        }
        if (ok)
        {
            WritePassword();
            ok = CheckStatus();
        }
        if (ok)
        {
            WriteObjectConnections(document);
            ok = CheckStatus();
        }
    }
    if (ok && GetOption(kExportDezAnimation, true))
    {
        WriteAnimation(document);
        ok = CheckStatus();
    }
    if (ok && scene && GetOption(kExportDezGlobalSettings, true))
    {
        DezWriteComment(*mIO, "Version 5 settings");
        DezWriteComment(*mIO, "------------------------------------------------------------------");
        DezWriteComment(*mIO, "");
        mIO->FieldWriteBegin("Version5");
        mIO->FieldWriteBlockBegin();
        WriteGlobalLightSettings(*scene);
        WriteGlobalTimeSettings(*scene);
        WriteGlobalCameraSettings(*scene);
        // The status is taken before the block is closed, but the closing calls do not depend on
        // it, so each begin keeps its matching end even after a failure.
        ok = CheckStatus();
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    // With a stream passed in, the section is left open for the caller and no summary is written;
    // only the previous pointer is put back.
    if (io)
        mIO = ownIO;
    else if (mIO)
    {
        // The main section must be closed before the extension section is started. This depends on
        // mIO and not on ok, so it also happens after a failed stage.
        mIO->ProjectCloseSection();
        if (scene)
            WriteExtensionSection(*scene, 0);
    }
    return true;
}

bool DezWriterDez6_Impl::WriteDescriptionSection(DezDocument* document)
{
    DezWriteSectionComments(*mIO, " Document Description");
    mIO->FieldWriteBegin("Document");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteS("Name", document->GetName());
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return CheckStatus();
}

void DezWriterDez6_Impl::WritePassword()
{
    // The option defaults to true, so with no options set the password text alone decides, and an
    // empty one writes nothing.
    if (!GetOption(kExportDezPasswordEnable, true))
        return;
    const DezString password = GetStringOption(kExportDezPassword, "");
    if (!password.IsEmpty())
        mIO->WritePassword(password.Buffer());
}

// ---- Global settings and the version 5 block ----------------------------------------

void DezWriterDez6_Impl::WriteGlobalSettings(DezGlobalSettings& settings)
{
    mIO->FieldWriteBegin("GlobalSettings");
    mIO->FieldWriteBlockBegin();
    // Written ahead of the properties, the order in which ReadGlobalSettings takes them; the
    // reader falls back to the same 1000.
    mIO->FieldWriteI("Version", 1000);
    WriteObjectPropertiesAndFlags(&settings);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez6_Impl::WriteGlobalLightSettings(DezScene& scene)
{
    DezWriteGlobalLightSettings(*mIO, scene);
}

void DezWriterDez6_Impl::WriteGlobalTimeSettings(DezScene& scene)
{
    DezGlobalSettings* global = scene.GetGlobalSettings();
    // Without global settings no "Settings" block is written, which ReadGlobalTimeSettings accepts
    // as success.
    if (!global)
        return;
    mIO->FieldWriteBegin("Settings");
    mIO->FieldWriteBlockBegin();
    DezWriteTimeSettingFields(*mIO, *global);
    DezTimeSpan span;
    global->GetTimelineDefaultTimeSpan(span);
    // Start and stop go out as the raw 64-bit values of DezTime, with no conversion to seconds or
    // frames.
    mIO->FieldWriteLL("TimeLineStartTime", span.GetStart().Get());
    mIO->FieldWriteLL("TimeLineStopTime", span.GetStop().Get());
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez6_Impl::WriteGlobalCameraSettings(DezScene& scene)
{
    DezWriteRendererSetting(*mIO, scene);
}

// ---- Summary, scene information, thumbnails ----------------------------------------------

bool DezWriterDez6_Impl::WriteExtensionSection(DezScene& scene, int mediaCount)
{
    // Stays null when the scene has no document info, and the last callback then writes nothing.
    DezThumbnail* thumbnail = scene.GetDocumentInfo() ? scene.GetDocumentInfo()->GetSceneThumbnail() : nullptr;
    return DezWriteSummarySection(
        *mIO, scene, mSettings, scene.GetSrcObjectCount(DezCriteria::ObjectType(DezConstraint::ClassId)), mediaCount,
        [&] { WriteSceneInfo(scene.GetDocumentInfo()); },
        [&]
        {
            if (thumbnail)
                WriteThumbnail(thumbnail);
        });
}

void DezWriterDez6_Impl::WriteSceneInfo(DezDocumentInfo* info)
{
    // The null test sits here so that WriteExtensionSection can pass the document info on
    // unchecked.
    if (info)
        DezWriteSceneInfoRecord(
            *mIO, *info, true, [this](DezThumbnail* thumbnail) { WriteThumbnail(thumbnail); },
            [&] { WriteObjectPropertiesAndFlags(info); });
}

bool DezWriterDez6_Impl::WriteThumbnail(DezThumbnail* thumbnail)
{
    // Nothing to write counts as success, and an image of size 0 leaves no empty "Thumbnail"
    // record behind.
    if (!thumbnail || thumbnail->GetSize() == 0)
        return true;
    mIO->FieldWriteBegin("Thumbnail");
    mIO->FieldWriteBlockBegin();
    DezWriteThumbnailData(*mIO, *thumbnail);
    WriteObjectPropertiesAndFlags(thumbnail);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
