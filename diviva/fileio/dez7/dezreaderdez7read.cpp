// The read frame of a DEZ 7 read: state, options and the read sequence.
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

namespace diviva
{

DezReaderDez7_Impl::DezReaderDez7_Impl(DezManager& manager, DezImporter& importer, DezReaderDez7* reader,
                                       DezStatus& status, DezIOSettings* settings)
    : mManager(&manager), mImporter(importer), mReader(reader), mStatus(&status), mIOSettings(settings)
{
    mGlobalSettings = DezGlobalSettings::Create(&manager, "TempGlobalSettings");
    if (mIOSettings)
        mCheckData = !GetOption(kImportDezRelaxedCheck, false);
}

DezReaderDez7_Impl::~DezReaderDez7_Impl()
{
    if (mGlobalSettings)
        mGlobalSettings->Destroy();
    if (mSceneInfo)
        mSceneInfo->Destroy();
    ClearTakeInfos();
    mClassTemplateMap.Clear();
    if (mHeaderDocumentInfo)
        mHeaderDocumentInfo->Destroy();
}

bool DezReaderDez7_Impl::Read(DezDocument* document, DezIO* io)
{
    if (!document)
    {
        mStatus->SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    mScene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    DezManager& manager = *document->GetDezManager();
    manager.EmitPluginsEvent(DezEventPreImport(document));

    mClassTemplateMap.Clear();
    mIdToObject.Clear();
    mDataTypesByName.clear();
    mConnected.Clear();
    mSelfParented.clear();
    mIdsMet.clear();
    mCyclesCut = 0;
    mAborted = false;

    DezIO* previousIO = mIO;
    if (io)
        mIO = io;
    // The field reader, the external-reference manager and the scene pointer come
    // back whatever way the sequence leaves, an exception included.
    const DezXRefManager* previousXRef = mIO ? mIO->ProjectGetXRefManager() : nullptr;
    struct Restore
    {
        DezReaderDez7_Impl& d;
        DezIO* io;
        DezIO* previous;
        const DezXRefManager* xref;
        bool given;
        ~Restore()
        {
            if (d.mIO)
                d.mIO->ProjectSetXRefManager(xref);
            if (given)
                d.mIO = previous;
            d.mScene = nullptr;
            d.mProgressPaused = true;
            // The file's identifiers serve this read only.
            d.mIdToObject.Clear();
        }
    } restore{*this, io, previousIO, previousXRef, io != nullptr};

    const bool ok = OpenMainSection(&manager.GetXRefManager(), io != nullptr);
    if (!ok && mStatus->GetCode() == DezStatus::eInvalidFile)
        SetCutShort();

    if (mScene)
    {
        mScene->Clear();
        mNodesRead.clear();
    }
    if (mHeaderDocumentInfo)
    {
        document->SetDocumentInfo(mHeaderDocumentInfo);
        mHeaderDocumentInfo = nullptr;
    }
    if (!ok)
        return false;

    if (mScene && mScene->GetGlobalSettings())
        ReadGlobalSettings(*mScene->GetGlobalSettings(), false);

    bool result = ReadSections(document);
    if (result)
        result = ReadEmbeddedFiles(document);
    const bool relaxed = GetOption(kImportDezRelaxedCheck, false);
    if (result && !relaxed)
        result = CheckReadScene();
    if (result && mScene)
        ApplySceneFixups(*mScene);
    if (result)
    {
        DezSetEmbeddedMediaUrl(*mIO, GetStringOption(kImportExtractFolder, ""),
                               *document, manager);
        FixDocumentNames(document);
    }
    if (result && !relaxed && mStatus->GetCode() == DezStatus::eInvalidFile)
        result = false;
    // A text file ending inside a block, or records that could not be parsed, fail
    // the read with what was read kept.
    if (mIO && (mIO->FieldReadCutShort() || mIO->FieldReadParseFailures() > 0))
    {
        SetCutShort();
        result = false;
    }
    if (result)
        manager.EmitPluginsEvent(DezEventPostImport());
    return result;
}

void DezReaderDez7_Impl::SetCutShort()
{
    // An array refused for its size keeps the message that names it. Other findings
    // of the records read follow from the damage, which is what the message says.
    if (mIO && !mIO->FieldReadArrayRefusal().empty())
        return;
    mStatus->SetCode(DezStatus::eInvalidFile, "File is corrupted %s: damaged or cut short", FileName());
}

// The sections in file order: description, references, definitions, objects,
// connections and the takes' animation; false stops the read.
bool DezReaderDez7_Impl::ReadSections(DezDocument* document)
{
    bool result = ReadDescriptionSection(document);
    KTypeReadReferences references;
    if (result)
        result = ReadReferenceSection(document, references);
    if (result)
    {
        references.ResolveForManagerDocuments(document);
        if (!references.AreAllExternalReferencesResolved())
            mStatus->SetCode(DezStatus::eFailure, "Unresolved external references");
    }

    std::vector<DezString> typeNames;
    if (result)
    {
        result = ReadDefinitionSection(document, typeNames);
        mProgressPaused = !result;
    }
    if (result)
    {
        if (mScene)
            ReadCameraSwitcher(*mScene);
        mIO->FieldReadResetPosition();
        result = ReadObjectSection(document, typeNames, references);
        mProgressPaused = true;
    }
    if (result)
    {
        // The media step matches texture, camera and light file names against
        // lists of media this reader never fills: nothing to do.
        ReadConnectionSection(document);
        if (mScene)
            mCyclesCut = BreakNodeCycles(*mScene);
        if (GetOption(kImportDezAnimation, true) && mTakeInfos.GetCount() > 0)
        {
            result = ReadDocumentAnimation(document);
            if (result && mScene)
                SetCurveNodeLayerTypes(*mScene);
        }
    }
    return result;
}

// Each curve node driving exactly one property takes that property's layer type.
void DezReaderDez7_Impl::SetCurveNodeLayerTypes(DezScene& scene)
{
    const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
    const int count = scene.GetSrcObjectCount(curveNodes);
    for (int i = 0; i < count; ++i)
    {
        auto* curveNode = static_cast<DezAnimCurveNode*>(scene.GetSrcObject(curveNodes, i));
        if (curveNode && curveNode->mRootProperty.GetDstPropertyCount() == 1)
        {
            DezProperty property = curveNode->mRootProperty.GetDstProperty(0);
            curveNode->SetKFCurveNodeLayerType(property);
        }
    }
}

// A cycle fails the read, the loops the connections pass cut included; the geometry
// pass repairs what it can and its findings leave the read's result alone.
bool DezReaderDez7_Impl::CheckReadScene()
{
    DezSceneCheckUtility check(mScene, mStatus);
    if (!check.Validate(DezSceneCheckUtility::eCheckCycles, false))
        return false;
    // Loops already cut (their nodes kept) fail the read as the check would have.
    if (mCyclesCut > 0)
    {
        if (mStatus->GetCode() == DezStatus::eSuccess)
            mStatus->SetCode(DezStatus::eMalformedScene, "Cycle(s) detected in the scene graph");
        return false;
    }
    check.Validate(DezSceneCheckUtility::eCheckGeometryData, true);
    return true;
}

} // namespace diviva
