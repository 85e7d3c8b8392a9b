// The read sequence of a DEZ 5 document: container and entry point, password,
// definitions, models or objects, hierarchy, producer cameras, content sections,
// connections, takes, the scene check, and the steps that bring a read scene to
// the scene model.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <vector>

namespace diviva
{

bool DezReaderDez5_Impl::Read(DezDocument* document, DezIO* io)
{
    if (!document || !document->Is<DezScene>())
    {
        mStatus->SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    return Read(*static_cast<DezScene*>(document), io);
}

bool DezReaderDez5_Impl::Read(DezScene& scene, DezIO* io)
{
    mObjectMap.clear();
    mNamesMet.clear();
    mModelsMet = false;
    mConnectionsMet = false;
    mConnected.Clear();
    DezIO* const previousIO = mIO;
    if (io)
        mIO = io;
    // The caller's container (or none) comes back whatever way the read leaves.
    struct Restore
    {
        DezReaderDez5_Impl& d;
        DezIO* previous;
        bool nested;
        bool wasNested;
        ~Restore()
        {
            if (nested)
                d.mIO = previous;
            d.mNestedRead = wasNested;
        }
    } restore{*this, previousIO, io != nullptr, mNestedRead};
    mNestedRead = io != nullptr;

    bool ok = true;
    if (!mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not opened");
        ok = false;
    }
    else if (mIO->ProjectGetCurrentSection() != -1)
    {
        // A nested document is read from the block its caller has entered, in the
        // layout the caller set; a plain read starts its section over.
        if (!io)
            mIO->FieldReadResetPosition();
    }
    else
    {
        ok = mIO->ProjectOpenMainSection();
        if (!ok)
            SetCorrupted();
        mReader->SetIsBeforeVersion6WithMainSection(false);
    }
    if (ok && !io && !ReadPassword(GetStringOption(kImportDezPassword, "")))
    {
        mStatus->SetCode(DezStatus::eInvalidPassword, "Wrong password");
        ok = false;
    }
    const int parseFailures = mIO ? mIO->FieldReadParseFailures() : 0;

    scene.Clear();
    mNodeNames.clear();
    mNodeIndex.clear();
    mTargetNames.clear();
    mUpNodeNames.clear();
    mCameraBackgrounds.clear();
    if (!ok)
        return false;

    const bool relaxed = GetOption(kImportDezRelaxedCheck, false);
    bool result = ReadTail(scene);
    // A block that failed to parse marks the file corrupted, whatever later steps
    // put into the status since.
    if (!relaxed && mIO->FieldReadParseFailures() != parseFailures && mStatus->GetCode() != DezStatus::eInvalidFile)
        SetCorrupted();
    if (result && !relaxed && mStatus->GetCode() == DezStatus::eInvalidFile)
        result = false;
    // A file in which nothing at all was found says so, whatever step then failed on it.
    if (!io && FoundNothing())
    {
        SetNoObjectFound();
        result = false;
    }
    return result;
}

bool DezReaderDez5_Impl::ReadTail(DezScene& scene)
{
    Dez5ObjectTypeList types;
    if (!ReadDefinitionSection(scene, types))
        return false;
    ReadCameraSwitcher(scene);
    mIO->FieldReadResetPosition();
    const bool old = IsOldLayout();
    const bool objects = old ? ReadNode() : ReadObjectSection(scene, types);
    DezNode* root = scene.GetRootNode();
    if (root)
    {
        mObjectMap.erase("Model::Scene");
        mObjectMap.emplace("Model::Scene", root);
    }
    if (!objects || !root || !ReadHierarchy(*root))
        return false;

    if (!old)
    {
        // Producer cameras go to the scene's camera settings and their nodes away;
        // a camera switcher's node makes it the settings' switcher.
        DezMoveProducerCameras(scene, mNodeNames, false, false, [this](DezNode* node, bool destroyed) {
            if (!destroyed)
                return;
            std::erase(mNodeNames, node);
            auto it = mNodeIndex.find(node->GetName());
            if (it != mNodeIndex.end() && it->second == node)
                mNodeIndex.erase(it);
            for (auto entry = mObjectMap.begin(); entry != mObjectMap.end();)
                entry = entry->second == node ? mObjectMap.erase(entry) : std::next(entry);
        });
    }
    if (!ResolveCameraBackgrounds(scene))
        return false;
    RemoveDuplicateTextures(scene);
    RemoveDuplicateMaterials(scene);
    if (GetOption(kImportDezTexture, true))
        ReadMedia(scene, "");
    if (GetOption(kImportDezGobo, true))
        ReadGobo(scene);
    if (GetOption(kImportDezCharacter, true))
        ReadCharacter(scene);
    ReadSceneGenericPersistenceSection(scene);
    if (GetOption(kImportDezGlobalSettings, true))
    {
        if (old)
        {
            ReadGlobalLightSettings(scene);
            ReadGlobalCameraAndTimeSettings(scene);
        }
        else if (mIO->FieldReadBegin("Version5"))
        {
            if (mIO->FieldReadBlockBegin())
            {
                ReadGlobalLightSettings(scene);
                ReadGlobalTimeSettings(scene);
                ReadGlobalCameraSettings(scene);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
    }
    if (!old)
    {
        ReadConnectionSection();
        NotifyUnplacedNodes(scene);
    }
    if (GetOption(kImportIncludeAnimation, true) && mTakeInfos.GetCount() > 0 && !ReadAnimation(scene))
        return false;
    if (!GetOption(kImportDezRelaxedCheck, false))
    {
        // A cycle fails the read; the geometry pass repairs what it can and its
        // findings leave the read's result alone.
        DezSceneCheckUtility check(&scene, mStatus);
        if (!check.Validate(DezSceneCheckUtility::eCheckCycles, false))
            return false;
        check.Validate(DezSceneCheckUtility::eCheckGeometryData, true);
    }
    if (!old)
    {
        scene.BuildMaterialLayersDirectArray();
        scene.BuildTextureLayersDirectArray();
        scene.FixInheritType(root);
    }
    ApplySceneSteps(scene);
    return true;
}

void DezReaderDez5_Impl::ApplySceneSteps(DezScene& scene)
{
    // The layer elements' materials become the nodes' materials and the layer
    // elements' textures join them.
    DezMaterialConverter(*mManager).ConnectTexturesToMaterials(scene);
    DezReorderCameraSwitcherIndices(scene);
    // Names are decoded only now, after every section reader resolved names.
    DezRenamingStrategyDez5 renaming;
    renaming.DecodeScene(&scene);
    DezFinishPreDez7Scene(scene);
}

} // namespace diviva
