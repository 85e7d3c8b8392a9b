// The read sequence of a DEZ 6 file: password, references, definitions with
// templates, objects, media, the "Version5" settings, connections, takes, the
// scene check, and the steps that bring a read scene to the scene model.
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <vector>

namespace diviva
{

bool DezReaderDez6_Impl::ReadDescriptionSection(DezDocument* /*document*/, DezString& name)
{
    if (!mIO->FieldReadBegin("Document"))
        return true;
    if (mIO->FieldReadBlockBegin())
    {
        name = mIO->FieldReadC("Name", "");
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return true;
}

bool DezReaderDez6_Impl::Read(DezDocument* document, DezIO* io)
{
    if (!document)
    {
        mStatus->SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    DezNumericLocaleGuard locale;
    DezManager& manager = *document->GetDezManager();
    manager.EmitPluginsEvent(DezEventPreImport(document));
    mTemplates.Clear();
    mObjectMap.clear();
    mNamesMet.clear();
    mConnectionsMet = false;

    DezIO* const previousIO = mIO;
    if (io)
        mIO = io;
    DezIO* const reader = mIO;
    const DezXRefManager* const previousXRef = reader ? reader->ProjectGetXRefManager() : nullptr;
    // The field reader, its external-reference manager and the pause switch come
    // back whatever way the sequence leaves, an exception included.
    struct Restore
    {
        DezReaderDez6_Impl& d;
        DezIO* reader;
        DezIO* previous;
        const DezXRefManager* xref;
        ~Restore()
        {
            if (reader)
                reader->ProjectSetXRefManager(xref);
            d.mIO = previous;
            d.mProgressPaused = true;
        }
    } restore{*this, reader, previousIO, previousXRef};

    const bool ok = OpenMainSection(&manager.GetXRefManager(), io != nullptr);
    const int parseFailures = reader ? reader->FieldReadParseFailures() : 0;

    DezScene* scene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    if (scene)
    {
        scene->Clear();
        mNodes.clear();
        mSceneCheck = std::make_unique<DezSceneCheckUtility>(scene, mStatus);
    }

    bool result = ok && ReadSections(document, scene);
    const bool relaxed = GetOption(kImportDezRelaxedCheck, false);
    if (result && scene && !relaxed)
        result = CheckReadScene();
    if (result && scene)
        ApplySceneSteps(*scene);
    if (result && scene && !io)
        NotifyUnplacedNodes(*scene);

    // The tail runs on every path.
    if (reader)
        DezSetEmbeddedMediaUrl(*reader, GetStringOption(kImportExtractFolder, ""),
                               *document, manager);
    if (result)
    {
        FixDocumentNames(document);
        manager.EmitPluginsEvent(DezEventPostImport());
    }
    // A block that failed to parse marks the file corrupted, whatever later data
    // checks put into the status since.
    if (!relaxed && reader && reader->FieldReadParseFailures() != parseFailures &&
        mStatus->GetCode() != DezStatus::eInvalidFile)
        SetCorrupted();
    if (result && !relaxed && mStatus->GetCode() == DezStatus::eInvalidFile)
        result = false;
    // A file in which nothing at all was found says so, whatever step then failed on it.
    if (ok && !io && scene && FoundNothing())
    {
        SetNoObjectFound();
        result = false;
    }
    return result;
}

// The sections in file order: description, references, definitions, objects,
// media, the "Version5" settings, connections and the takes' animation; false
// stops the read.
bool DezReaderDez6_Impl::ReadSections(DezDocument* document, DezScene* scene)
{
    Dez6ObjectTypeList types;
    KTypeReadReferences references;
    DezString name;
    ReadDescriptionSection(document, name);
    document->SetInitialName(name.Buffer());
    document->SetName(name.Buffer());
    bool result = ReadReferenceSection(document, references);
    if (result)
    {
        references.ResolveForManagerDocuments(document);
        if (!references.AreAllExternalReferencesResolved())
            mStatus->SetCode(DezStatus::eFailure, "Unresolved external references");
        result = ReadDefinitionSection(document, types);
    }
    if (result)
    {
        if (scene)
            ReadCameraSwitcher(*scene);
        mIO->FieldReadResetPosition();
        mProgressPaused = false;
        result = ReadObjectSection(document, types, references);
        mProgressPaused = true;
        if (scene && scene->GetRootNode())
        {
            mObjectMap.erase("Model::Scene");
            mObjectMap.emplace("Model::Scene", scene->GetRootNode());
        }
    }
    if (result)
    {
        if (GetOption(kImportDezTexture, true))
            ReadMedia(document, "");
        if (scene && GetOption(kImportDezGlobalSettings, true))
            ReadVersion5Settings(*scene);
        ReadConnectionSection(document);
        if (GetOption(kImportDezAnimation, true) && mTakeInfos.GetCount() > 0)
            result = ReadDocumentAnimation(document);
    }
    return result;
}

// The light, time and camera settings of the "Version5" block into the scene.
void DezReaderDez6_Impl::ReadVersion5Settings(DezScene& scene)
{
    if (!mIO->FieldReadBegin("Version5"))
        return;
    if (mIO->FieldReadBlockBegin())
    {
        ReadGlobalLightSettings(scene);
        ReadGlobalTimeSettings(scene);
        ReadGlobalCameraSettings(scene);
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

// A cycle fails the read; the geometry pass repairs what it can and its findings
// leave the read's result alone.
bool DezReaderDez6_Impl::CheckReadScene()
{
    if (!mSceneCheck->Validate(DezSceneCheckUtility::eCheckCycles, false))
        return false;
    mSceneCheck->Validate(DezSceneCheckUtility::eCheckGeometryData, true);
    return true;
}

void DezReaderDez6_Impl::ApplySceneSteps(DezScene& scene)
{
    // Producer cameras go to the scene's camera settings, their nodes away; the
    // last camera switcher met becomes the settings' switcher.
    std::vector<DezNode*> nodes;
    nodes.reserve(mNodes.size());
    for (const auto& entry : mNodes)
        nodes.push_back(entry.second);
    const bool keep = GetOption(kImportDezKeepProducerCamSrcObj, false);
    DezMoveProducerCameras(scene, nodes, keep, false, [this](DezNode* node, bool destroyed) {
        if (destroyed)
        {
            auto range = mNodes.equal_range(std::string(node->GetName()));
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == node)
                {
                    mNodes.erase(it);
                    break;
                }
        }
        RemoveObject(node);
    });

    scene.ReindexMaterialConnections();
    scene.BuildTextureLayersDirectArray();
    scene.FixInheritType(scene.GetRootNode());
    DezReorderCameraSwitcherIndices(scene);
    RebuildTrimRegions(scene);
    SetSubdivision(scene);
    ConvertShapeDeformProperty(scene);
    // The textures that texture layer elements carry join the nodes' materials.
    DezMaterialConverter(*mManager).ConnectTexturesToMaterials(scene);
    RebuildLayeredTextureAlphas(scene);
    DezRenamingStrategyDez6 renaming;
    renaming.DecodeScene(&scene);
    DezFinishPreDez7Scene(scene);
}

} // namespace diviva
