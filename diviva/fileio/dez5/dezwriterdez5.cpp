// The DEZ 5 writer plug-in: file creation, the write driver with its status
// checks, scene preparation, the animated-channel records, the password, and the
// "Summary" extension section with the scene information and thumbnail.
#include "diviva/fileio/dez5/dezwriterdez5.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dez5/dezwriterdez5impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"

#include <cstring>
#include <exception>
#include <vector>

namespace diviva
{

// ---- The plug-in ------------------------------------------------------------------

template class DezWriterFront<DezWriterDez5_Impl>;

// The exporter supplies the I/O settings to the base class here and is also kept in mExporter, so
// it has to outlive the writer.
DezWriterDez5::DezWriterDez5(DezManager& manager, DezExporter& exporter, int pluginId, DezStatus& status)
    : DezWriterFront(manager, exporter.GetIOSettings(), pluginId, status)
{
    mExporter = &exporter;
}

// Writes a document into a container its caller already has open. It goes straight to the
// two-argument Write, so the scene preparation, the locale guard and PostprocessScene of the
// one-argument Write do not run for it. The writer lives only for this call.
bool DezWriterDez5::WriteNested(DezExporter& exporter, int writerId, DezDocument* document, DezIO& io)
{
    DezWriterDez5 writer(*exporter.GetDezManager(), exporter, writerId, exporter.GetStatus());
    return writer.Write(document, &io);
}

DezIO* DezWriterDez5::GetIO() const
{
    // This is the container the impl works with, which is not necessarily mOwnIO: while a nested
    // write runs it is the caller's.
    return mImpl->mIO;
}

int DezWriterDez5::PrepareCreate()
{
    // Read before the OwnIO call, so that the version flag below is set only if there was no
    // container on entry.
    const bool fresh = !mOwnIO;
    DezIO& io = OwnIO(DezIO::eBinary32);
    if (fresh)
        io.SetIsBeforeVersion6(true);
    return 5800;
}

namespace
{

// The one mFileVersion for which PreprocessScene prepares the scene. With another version the
// scene is written as it stands.
constexpr const char* kDez5WEncodedVersion = "DEZ53_MB55";
} // namespace

bool DezWriterDez5::Write(DezDocument* document)
{
    if (!DezWriterCheckDocument(document, mStatus, true))
        return false;
    auto& scene = static_cast<DezScene&>(*document);
    // Held until the function returns, so it covers preparation, writing and PostprocessScene
    // alike.
    DezNumericLocaleGuard locale;
    bool result = false;
    // The inner Write turns its own std::exception into a status, so this handler mainly serves
    // PreprocessScene. If preparation throws, nothing is written, but PostprocessScene still runs.
    try
    {
        PreprocessScene(scene);
        result = Write(document, nullptr);
    }
    catch (const std::exception& e)
    {
        mStatus.SetCode(DezStatus::eFailure, "%s", e.what());
        result = false;
    }
    PostprocessScene(scene);
    return result;
}

bool DezWriterDez5::Write(DezDocument* document, DezIO* io)
{
    // Checked again because WriteNested enters here without passing the check of the one-argument
    // Write. The impl casts the document to DezScene without a test of its own.
    if (!document || !document->Is<DezScene>())
        return false;
    // Set anew for each write. A null value is allowed if `io` is given; with neither, the impl
    // reports that the file was not created.
    mImpl->mIO = mOwnIO.get();
    try
    {
        return mImpl->Write(document, io);
    }
    catch (const std::exception& e)
    {
        // A nested document must not unwind its caller's write.
        mStatus.SetCode(DezStatus::eFailure, "%s", e.what());
        return false;
    }
}

// Works on the scene to be written itself, not on a copy. The root's curve nodes and pivot states
// are set up before the pivot conversion, and names are encoded last, after the surfaces have been
// converted.
bool DezWriterDez5::PreprocessScene(DezScene& scene)
{
    if (mFileVersion != kDez5WEncodedVersion)
        return false;
    DezNode* root = scene.GetRootNode();
    mImpl->mScene = &scene;
    mImpl->ForceKFCurveNodesOnTRS(root);
    mImpl->SetPivotStateRecursive(root);
    if (root)
    {
        const DezGlobalSettings* global = scene.GetGlobalSettings();
        // Without global settings the conversion falls back to the rate of eFrames30.
        const double rate = DezTime::GetFrameRate(global ? global->GetTimeMode() : DezTime::eFrames30);
        root->ConvertPivotAnimationRecursive(nullptr, DezNode::eDestinationPivot, rate, true);
    }
    DezGeometryConverter converter(&mManager);
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    // The node count is taken once, before any conversion. A null entry ends the loop instead of
    // being skipped.
    for (int i = 0, n = scene.GetSrcObjectCount(nodes); i < n; ++i)
    {
        auto* node = static_cast<DezNode*>(scene.GetSrcObject(nodes, i));
        if (!node)
            break;
        converter.ConvertNurbsSurfaceToNurbsInPlace(node);
    }
    DezRenamingStrategyDez5 renaming;
    renaming.EncodeScene(&scene);
    return false;
}

bool DezWriterDez5::PostprocessScene(DezScene& /*scene*/)
{
    return mFileVersion == kDez5WEncodedVersion;
}

// ---- The write driver -----------------------------------------------------------------

DezWriterDez5_Impl::~DezWriterDez5_Impl() = default;

// Writes the sections in a fixed order, each one only if the status was still good after the one
// before. The first failure skips the remaining sections, yet `closing` does its work in any case.
bool DezWriterDez5_Impl::Write(DezDocument* document, DezIO* io)
{
    auto& scene = static_cast<DezScene&>(*document);
    // Remembered before mIO may be replaced, so that a nested write can put it back at the end.
    DezIO* ownIO = mIO;
    if (io)
        mIO = io;
    else if (!mIO)
    {
        // Returns before `closing` exists, because its destructor would use the null mIO to close
        // the section.
        mStatus->SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    mScene = &scene;
    // The caller's container, the own file's closing steps and the shape names are
    // seen to on every path, also when an exception passes.
    struct Closing
    {
        DezWriterDez5_Impl& mImpl;
        DezScene& mScene;
        DezIO* mOwnIO;
        bool mNested;
        // Handed to WriteMedia and later passed to the summary. It stays 0 when the texture option
        // is off.
        int mMediaCount = 0;
        ~Closing()
        {
            // The records are keyed by texture and material pointers, so they must not outlive
            // this write. An exception can bypass the clearing in the function body, hence the
            // second call.
            mImpl.ClearAnimatedChannels();
            // A nested write only gives the container pointer back; closing the section and adding
            // the summary are left to the container's owner.
            if (mNested)
                mImpl.mIO = mOwnIO;
            else
            {
                // The project section is closed first, so the extension section follows it and
                // does not land inside it.
                mImpl.mIO->ProjectCloseSection();
                mImpl.WriteExtensionSection(mScene, mMediaCount);
            }
            // Undoes ConvertShapeNamesToV5Format only after the summary is out.
            if (DezNode* root = mScene.GetRootNode())
                mImpl.RevertShapeNamesToV6Format(*root);
            mImpl.mScene = nullptr;
        }
    } closing{*this, scene, ownIO, io != nullptr};

    DezNode* root = scene.GetRootNode();
    if (root)
        ConvertShapeNamesToV5Format(*root);
    bool ok = true;
    if (GetOption(kExportDezTexture, true))
    {
        WriteMedia(scene, GetOption(kExportDezEmbedded, false), closing.mMediaCount);
        ok = CheckStatus();
    }
    if (ok)
    {
        WriteCameraSwitcher(scene);
        ok = CheckStatus();
    }
    if (ok)
    {
        // The records are rebuilt just before the nodes and stay available through the password
        // and animation sections.
        FindAnimatedChannels(scene);
        WriteNode(root);
        ok = CheckStatus();
    }
    if (ok)
    {
        WritePassword();
        ok = CheckStatus();
    }
    if (ok && GetOption(kExportDezAnimation, true))
    {
        WriteAnimation(scene);
        ok = CheckStatus();
    }
    // Runs even after a failure, as it does not depend on `ok`.
    ClearAnimatedChannels();
    if (ok && GetOption(kExportDezGobo, true))
    {
        WriteGobo(scene);
        ok = CheckStatus();
    }
    // One option governs both characters and constraints. The generic persistence section between
    // them is written whatever its value.
    const bool characters = GetOption(kExportDezCharacter, true);
    if (ok && characters)
    {
        WriteCharacter(scene);
        ok = CheckStatus();
    }
    if (ok)
    {
        WriteSceneGenericPersistenceSection(scene);
        ok = CheckStatus();
    }
    if (ok && characters)
    {
        WriteConstraint(scene);
        ok = CheckStatus();
    }
    if (ok && GetOption(kExportDezGlobalSettings, true))
    {
        // These two sections share one status check, so the second is attempted even if the first
        // has set an error.
        WriteGlobalLightSettings(scene);
        WriteGlobalCameraAndTimeSettings(scene);
        ok = CheckStatus();
    }
    return ok;
}

// ---- Scene preparation --------------------------------------------------------------

void DezWriterDez5_Impl::ForceKFCurveNodesOnTRS(DezNode* node)
{
    auto force = [](DezNode& at)
    {
        // The returned curve nodes are ignored: the calls are made for the `true` argument, which
        // asks for a missing node to be created.
        at.LclTranslation.GetCurveNode(true);
        at.LclRotation.GetCurveNode(true);
        at.LclScaling.GetCurveNode(true);
    };
    if (!node)
        return;
    // The start node is handled here and the nodes below it by Dez5ForEachDescendant. A null root
    // is accepted, since PreprocessScene passes it on unchecked.
    force(*node);
    Dez5ForEachDescendant(*node, force);
}

void DezWriterDez5_Impl::SetPivotStateRecursive(DezNode* node)
{
    auto activate = [](DezNode& at)
    {
        // Both pivot sets are made active on the whole tree before PreprocessScene converts
        // towards eDestinationPivot.
        at.SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
        at.SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
    };
    if (!node)
        return;
    activate(*node);
    Dez5ForEachDescendant(*node, activate);
}

// ---- Animated channels of textures and materials --------------------------------------

namespace
{
/// Whether the property's channel X, Y or Z holds keys.
bool Dez5WAnyXYZAnimated(DezObject* object, const char* property)
{
    // One keyed channel is enough. With keys on Y alone, X gives false, Y gives true and Z is no
    // longer asked.
    for (const char* channel : {"X", "Y", "Z"})
        if (DezAnimUtilities::IsChannelAnimated(object, property, channel))
            return true;
    return false;
}
} // namespace

// Every non-null texture and material gets a record, even if all its flags are false. Vector
// properties are asked by property name through X, Y and Z; single values are asked with a null
// property and their own channel name.
void DezWriterDez5_Impl::FindAnimatedChannels(DezScene& scene)
{
    // A writer may write twice: nothing of an earlier write is found again.
    ClearAnimatedChannels();
    for (int i = 0, n = scene.GetTextureCount(); i < n; ++i)
    {
        DezTexture* texture = scene.GetTexture(i);
        if (!texture)
            continue;
        Dez5TextureChannels record;
        record.mTranslation = Dez5WAnyXYZAnimated(texture, "Translation");
        record.mRotation = Dez5WAnyXYZAnimated(texture, "Rotation");
        record.mScaling = Dez5WAnyXYZAnimated(texture, "Scaling");
        record.mAlpha = DezAnimUtilities::IsChannelAnimated(texture, nullptr, "Alpha");
        mTextureAnimatedChannels[texture] = record;
    }
    for (int i = 0, n = scene.GetMaterialCount(); i < n; ++i)
    {
        DezSurfaceMaterial* material = scene.GetMaterial(i);
        if (!material)
            continue;
        Dez5MaterialChannels record;
        record.mAmbient = Dez5WAnyXYZAnimated(material, "Ambient");
        record.mDiffuse = Dez5WAnyXYZAnimated(material, "Diffuse");
        record.mSpecular = Dez5WAnyXYZAnimated(material, "Specular");
        record.mEmissive = Dez5WAnyXYZAnimated(material, "Emissive");
        record.mOpacity = DezAnimUtilities::IsChannelAnimated(material, nullptr, "Opacity");
        record.mReflectivity = DezAnimUtilities::IsChannelAnimated(material, nullptr, "Reflectivity");
        record.mShininess = DezAnimUtilities::IsChannelAnimated(material, nullptr, "Shininess");
        mMaterialAnimatedChannels[material] = record;
    }
}

void DezWriterDez5_Impl::ClearAnimatedChannels()
{
    mTextureAnimatedChannels.clear();
    mMaterialAnimatedChannels.clear();
}

void DezWriterDez5_Impl::WritePassword()
{
    const DezString password = GetStringOption(kExportDezPassword, "");
    // Both conditions must hold: an empty password leaves the record out even when the enable
    // option is on.
    if (GetOption(kExportDezPasswordEnable, true) && !password.IsEmpty())
        mIO->WritePassword(password.Buffer());
}

// ---- Free helpers of the writer --------------------------------------------------------

void RemoveTypeIdentifierFromName(DezString& name)
{
    for (const DezDataType* type : {&DezBoolDT, &DezDoubleDT, &DezColor3DT, &DezIntDT, &DezDouble3DT})
    {
        const DezString suffix = DezString(" (") + type->GetName() + ")";
        const size_t length = name.GetLen();
        const size_t tail = suffix.GetLen();
        // The length test comes first because the unsigned subtraction would wrap for a name
        // shorter than the suffix. A name equal to the suffix becomes empty.
        if (length >= tail && std::strcmp(name.Buffer() + (length - tail), suffix.Buffer()) == 0)
        {
            name = name.Left(length - tail);
            return;
        }
    }
}

// Looks through the properties whose data type has the same name as `type`; the types are compared
// by name, not by identity. A null object or type, or a type without a name, gives false.
bool IsChannelAnimated(DezObject* object, KDataType* type)
{
    if (!object || !type)
        return false;
    const char* wanted = type->GetName();
    for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
    {
        const DezDataType dataType = p.GetPropertyDataType();
        if (!dataType.Valid() || !wanted || std::strcmp(dataType.GetName(), wanted) != 0)
            continue;
        // Only the first curve node connected to the property is considered.
        auto* node = static_cast<DezAnimCurveNode*>(
            p.GetSrcObject(DezCriteria::ObjectType(DezAnimCurveNode::ClassId), 0));
        if (!node)
            continue;
        // The presence of a first curve on some channel decides; its keys are not examined.
        for (unsigned c = 0; c < node->GetChannelsCount(); ++c)
            if (node->GetCurve(c, 0u))
                return true;
    }
    return false;
}

// ---- Summary, scene information, thumbnails ----------------------------------------------

bool DezWriterDez5_Impl::WriteExtensionSection(DezScene& scene, int mediaCount)
{
    // Without document information the thumbnail is null, and the two callbacks below then write
    // nothing.
    DezThumbnail* thumbnail = scene.GetDocumentInfo() ? scene.GetDocumentInfo()->GetSceneThumbnail() : nullptr;
    // The old generation counts its constraints as its characters.
    return DezWriteSummarySection(
        *mIO, scene, mSettings, scene.GetCharacterCount(), mediaCount, [&] { WriteSceneInfo(scene.GetDocumentInfo()); },
        [&]
        {
            if (thumbnail)
                WriteThumbnail(thumbnail);
        });
}

void DezWriterDez5_Impl::WriteSceneInfo(DezDocumentInfo* info)
{
    if (info)
        DezWriteSceneInfoRecord(*mIO, *info, false,
                                [this](DezThumbnail* thumbnail) { WriteThumbnail(thumbnail); }, {});
}

// A missing or empty thumbnail counts as success and leaves no field behind. Otherwise the data
// sits in a block inside the field, so the end calls must mirror the begin calls in reverse order.
bool DezWriterDez5_Impl::WriteThumbnail(DezThumbnail* thumbnail)
{
    if (!thumbnail || thumbnail->GetSize() == 0)
        return true;
    mIO->FieldWriteBegin("Thumbnail");
    mIO->FieldWriteBlockBegin();
    DezWriteThumbnailData(*mIO, *thumbnail);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
