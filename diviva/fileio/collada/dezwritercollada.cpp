#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/deznodepivotanimation.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/objects/dezfileutils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <unistd.h>

namespace diviva
{

namespace
{

const char* const kColladaNamespace = "http://www.collada.org/2005/11/COLLADASchema";

const char* const kLibraryTags[DezWriterCollada::eLibraryCount] = {
    "library_animations", "library_cameras",   "library_controllers", "library_geometries",   "library_images",
    "library_lights",     "library_materials", "library_effects",     "library_visual_scenes"};

// The order of the libraries in the document.
const DezWriterCollada::ELibrary kDocumentOrder[] = {
    DezWriterCollada::eImages,     DezWriterCollada::eMaterials, DezWriterCollada::eEffects,
    DezWriterCollada::eGeometries, DezWriterCollada::eControllers, DezWriterCollada::eAnimations,
    DezWriterCollada::eLights,     DezWriterCollada::eCameras,   DezWriterCollada::eVisualScenes};

} // namespace

DezWriter* DezWriterCollada::Make(DezManager& manager, DezExporter& exporter, int /*mode*/, int pluginId,
                                  DezStatus& status)
{
    DezWriterCollada* writer = DezNew<DezWriterCollada>(manager, pluginId, status);
    writer->SetIOSettings(exporter.GetIOSettings());
    return writer;
}

DezWriterCollada::DezWriterCollada(DezManager& manager, int pluginId, DezStatus& status)
    : DezWriter(manager, pluginId, status)
{
    mSamplingPeriod.SetSecondDouble(1.0 / 30.0);
}

DezWriterCollada::~DezWriterCollada()
{
    if (IsFileOpen())
        FileClose();
    DiscardTemporary();
    FreeDocument();
    mShapeGeometries.Clear();
}

void DezWriterCollada::FreeDocument()
{
    // Roots never linked into the document are still the writer's; linked ones go
    // with the document. The roots go first: their names may be the document's.
    for (xmlNode*& root : mLibraries)
    {
        if (root && !root->parent)
            xmlFreeNode(root);
        root = nullptr;
    }
    if (mDocument)
        xmlFreeDoc(mDocument);
    mDocument = nullptr;
    mNodeText.reset();
    mNodeTextBefore = nullptr;
}

void DezWriterCollada::DiscardTemporary()
{
    if (mTemporaryFd >= 0)
        ::close(mTemporaryFd);
    mTemporaryFd = -1;
    if (!mTemporaryName.IsEmpty())
        std::remove(mTemporaryName.Buffer());
    mTemporaryName = "";
}

bool DezWriterCollada::FileCreate(char* fileName)
{
    if (IsFileOpen())
        FileClose();
    mFileName = DezPathUtils::Clean(fileName ? fileName : "");
    const DezString folder = DezPathUtils::GetFolderName(mFileName.Buffer());
    if (!folder.IsEmpty())
        DezPathUtils::Create(folder.Buffer());
    // The document goes to a new file beside the target, which replaces the target
    // only once it is written whole: a failed write leaves an older file as it was.
    std::string temporary;
    const int fd = CreateFileBeside(mFileName.Buffer(), temporary);
    if (fd < 0)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        mFileName = "";
        return false;
    }
    // The file stays open until it is written: another user of the folder may swap
    // the name meanwhile, the descriptor still names the file this run made.
    mTemporaryFd = fd;
    mTemporaryName = temporary.c_str();
    mNonFiniteStart = DezNonFiniteOutputCount();
    mFileOpen = true;
    return true;
}

bool DezWriterCollada::FileClose()
{
    mFileOpen = false;
    mFileName = "";
    DiscardTemporary();
    return true;
}

bool DezWriterCollada::IsFileOpen()
{
    return mFileOpen;
}

bool DezWriterCollada::GetWriteOptions()
{
    return true;
}

void DezWriterCollada::AddNotificationError(const DezString& text)
{
    DAE_Notify(mManager, "ERROR: ", text);
}

void DezWriterCollada::AddNotificationWarning(const DezString& text)
{
    DAE_Notify(mManager, "Warning: ", text);
}

xmlNode* DezWriterCollada::GetLibraryRoot(ELibrary kind)
{
    if (!mLibraries[kind])
        mLibraries[kind] = NewElement(kLibraryTags[kind]);
    return mLibraries[kind];
}

xmlNode* DezWriterCollada::NewElement(const char* name) const
{
    return xmlNewDocNode(mDocument, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr);
}

bool DezWriterCollada::Write(DezDocument* document)
{
    DezScene* scene = DAE_SceneOf(document, mStatus);
    if (!scene)
        return false;
    DezIOSettings* settings = GetIOSettings();
    mTriangulate = settings ? settings->GetBoolProp(kExportColladaTriangulate, true) : true;
    mSingleMatrix = settings ? settings->GetBoolProp(kExportColladaSingleMatrix, true) : true;
    double rate = settings ? settings->GetDoubleProp(kExportColladaFrameRate, 30.0) : 30.0;
    if (!(rate > 0.0) || !std::isfinite(rate))
        rate = 30.0;
    mSamplingPeriod.SetSecondDouble(1.0 / rate);

    for (auto& written : mWritten)
        written.clear();
    mTopNodes.clear();
    mNodesSinceEvaluatorReset = 0;
    mTransformAnimated.clear();
    mStatusFlag = PreprocessScene(*scene);
    FindObjectKinds(*scene);
    mScene = scene;
    // Left by a write that an allocation failure cut short.
    if (mDocument)
        FreeDocument();
    mDocument = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (mDocument)
    {
        mDocument->dict = xmlDictCreate();
        // Named now, as the save names it: the elements written as text during the
        // walk are checked as the save checks them.
        mDocument->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("utf-8"));
    }
    // Without its dictionary (no memory) the document could not hold the texts its
    // elements share.
    xmlNode* root = mDocument && mDocument->dict && mDocument->encoding ? NewElement("COLLADA") : nullptr;
    if (!root)
    {
        FreeDocument();
        mStatusFlag = false;
        return false;
    }
    xmlNewProp(root, reinterpret_cast<const xmlChar*>("xmlns"), reinterpret_cast<const xmlChar*>(kColladaNamespace));
    xmlNewProp(root, reinterpret_cast<const xmlChar*>("version"), reinterpret_cast<const xmlChar*>("1.4.1"));

    bool saved = false;
    {
        DezNumericLocaleGuard locale;
        xmlNode* asset = ExportAsset(root, scene->GetDocumentInfo());
        mStatusFlag = asset != nullptr;
        const bool assetWritten = mStatusFlag;
        xmlNode* sceneElement = ExportScene(scene);
        if (!sceneElement)
            mStatusFlag = false;
        else
            xmlAddChild(root, sceneElement);
        mStatusFlag = mStatusFlag && assetWritten;
        if (!mFailedNode.IsEmpty())
        {
            DezNameHandler name(mFailedNode.Buffer());
            DezRenamingStrategyCollada().DecodeString(name);
            mStatus.SetCode(DezStatus::eFailure, "Could not export node %s", name.GetCurrentName());
        }
        if (mStatusFlag)
            mStatusFlag = ExportAnimation(scene->GetRootNode());
        if (mStatusFlag)
            mStatusFlag = ExportLibraries(asset);
        if (mStatusFlag)
            WrapAnimatedTopNodes(root);
        if (mStatusFlag)
        {
            // The root is the document's already: nothing is walked.
            xmlDocSetRootElement(mDocument, root);
            root = nullptr;
            const DezColladaText::Insert nodes{mNodeTextBefore, kVisualSceneLevel + 1, mNodeText.get()};
            // A number that is not finite in the document keeps it from the target's name.
            saved = mTemporaryFd >= 0 && SaveDocument(mDocument, mTemporaryFd, &nodes);
            const bool closed = mTemporaryFd < 0 || ::close(mTemporaryFd) == 0;
            mTemporaryFd = -1;
            saved = saved && closed && DezNonFiniteOutputCount() == mNonFiniteStart &&
                    std::rename(mTemporaryName.Buffer(), mFileName.Buffer()) == 0;
            if (saved)
                mTemporaryName = "";
            else
                mStatus.SetCode(DezStatus::eFailure, "File not created");
        }
    }
    // Linked libraries are freed with the root and its document; the others before it.
    if (root)
        xmlFreeNode(root);
    FreeDocument();
    if (!saved)
        DiscardTemporary();
    // A node that could not be written is no failed system call: no stale error
    // number goes with its message.
    if (!mFailedNode.IsEmpty())
        errno = 0;
    return mStatusFlag && saved;
}

bool DezWriterCollada::PreprocessScene(DezScene& scene)
{
    DezRenamingStrategyCollada codec;
    codec.EncodeScene(&scene);
    PreprocessNodeRecursive(scene.GetRootNode());
    DezMaterialConverter(mManager).AssignTexturesToLayerElements(scene);

    const DezString active = scene.ActiveAnimStackName.Get();
    mAnimStack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), active.Buffer()));
    if (!mAnimStack && scene.GetSrcObjectCount<DezAnimStack>() > 0)
        mAnimStack = scene.GetSrcObject<DezAnimStack>(0);
    if (!mAnimStack)
    {
        mAnimStack = DezAnimStack::Create(&scene, "dummy");
        mAnimStack->AddMember(DezAnimLayer::Create(&scene, "dummyL"));
    }
    mAnimLayer = mAnimStack->GetSrcObjectCount<DezAnimLayer>() > 0 ? mAnimStack->GetSrcObject<DezAnimLayer>(0)
                                                                    : nullptr;

    if (DezString(scene.GetName()).IsEmpty())
    {
        DezString name("dummy");
        if (DezDocumentInfo* info = scene.GetDocumentInfo())
        {
            const DezString path = info->OriginalFileName.Get();
            if (!path.IsEmpty())
            {
                const DezString stem = DezPathUtils::GetFileName(path.Buffer(), false);
                if (!stem.IsEmpty())
                    name = stem;
            }
        }
        scene.SetName(name.Buffer());
    }
    return true;
}

void DezWriterCollada::FindObjectKinds(const DezScene& scene)
{
    // Every object is registered with its manager while it lives, so a look at the
    // class of each (a few milliseconds for 10^5 nodes) tells whether any property
    // of the scene can have a curve, and any node be in a layer.
    DezManager* manager = scene.GetDezManager();
    mCurveNodes = !manager || !DezAnimCurveNode::ClassId.IsValid();
    mDisplayLayers = !manager || !DezDisplayLayer::ClassId.IsValid();
    for (int i = 0, n = manager ? manager->GetObjectCount() : 0; i < n && !(mCurveNodes && mDisplayLayers); ++i)
        if (const DezObject* object = manager->GetObject(i))
        {
            const DezClassId classId = object->GetClassId();
            mCurveNodes = mCurveNodes || classId.Is(DezAnimCurveNode::ClassId);
            mDisplayLayers = mDisplayLayers || classId.Is(DezDisplayLayer::ClassId);
        }
}

bool DezWriterCollada::PostprocessScene(DezScene& scene)
{
    DezMaterialConverter(mManager).ConnectTexturesToMaterials(scene);
    return false;
}

// Activates both pivot sets of every node of the subtree and turns lights and cameras
// to the aim COLLADA gives them; in single-matrix mode it also bakes each node's
// pivots into its animation as the root's ResetPivotSetAndConvertAnimation would,
// whose walk of its own cost about as much as the bake of a node with no pivots.
void DezWriterCollada::PreprocessNodeRecursive(DezNode* node)
{
    std::optional<DezPivotBake> bake;
    if (mSingleMatrix)
        bake.emplace(1.0 / mSamplingPeriod.GetSecondDouble(), false);
    // An explicit stack: a scene's depth is not bounded by the call stack.
    std::vector<DezNode*> pending{node};
    while (!pending.empty())
    {
        DezNode* current = pending.back();
        pending.pop_back();
        current->SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
        current->SetPivotState(DezNode::eDestinationPivot, DezNode::ePivotActive);
        DezNodeAttribute* attribute = current->GetNodeAttribute();
        if (attribute)
        {
            DezVector4 post = current->GetPostRotation(DezNode::eSourcePivot);
            if (attribute->GetAttributeType() == DezNodeAttribute::eLight)
            {
                const DezLight::EType type = static_cast<DezLight*>(attribute)->LightType.Get();
                if (type == DezLight::eSpot || type == DezLight::eInfinite)
                {
                    post[0] += 90.0;
                    current->SetPostRotation(DezNode::eSourcePivot, post);
                }
            }
            else if (attribute->GetAttributeType() == DezNodeAttribute::eCamera)
            {
                post[1] += 90.0;
                current->SetPostRotation(DezNode::eSourcePivot, post);
            }
        }
        // GetGeometry answers the default attribute when it is a geometry: only then
        // is it asked.
        if (bake)
            bake->Bake(*current, attribute && attribute->Is<DezGeometry>() ? current->GetGeometry() : nullptr);
        for (int i = current->GetChildCount() - 1; i >= 0; --i)
            if (DezNode* child = current->GetChild(i))
                pending.push_back(child);
    }
}

xmlNode* DezWriterCollada::ExportAsset(xmlNode* root, DezDocumentInfo* info)
{
    xmlNode* asset = DAE_AddChildElement(root, "asset");
    if (!asset)
        return nullptr;
    xmlNode* contributor = DAE_AddChildElement(asset, "contributor");
    if (info)
    {
        DAE_AddChildElement(contributor, "author", info->mAuthor);
        DAE_AddChildElement(contributor, "authoring_tool", DezString("DEZ COLLADA exporter"));
        DAE_AddChildElement(contributor, "comments", info->mComment);
    }
    char created[96];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::snprintf(created, sizeof created, "%d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    DAE_AddChildElement(asset, "created", DezString(created));
    if (info)
        DAE_AddChildElement(asset, "keywords", info->mKeywords);
    DAE_AddChildElement(asset, "modified", DezString(created));
    if (info)
    {
        DAE_AddChildElement(asset, "revision", info->mRevision);
        DAE_AddChildElement(asset, "subject", info->mSubject);
        DAE_AddChildElement(asset, "title", info->mTitle);
    }
    DezGlobalSettings* settings = mScene->GetGlobalSettings();
    xmlNode* unit = DAE_AddChildElement(asset, "unit");
    const DezString meter(settings->GetSystemUnit().GetScaleFactor() / 100.0);
    DAE_AddAttribute(unit, "meter", meter);
    mMetreDocument = meter == DezString(1.0);
    DAE_AddAttribute(unit, "name", "centimeter");

    const DezAxisSystem axis = settings->GetAxisSystem();
    int sign = 1;
    const int up = axis.GetUpVector(sign);
    const char* upText = "Y_UP";
    if (up == DezAxisSystem::eXAxis)
        upText = "X_UP";
    else if (up == DezAxisSystem::eZAxis)
        upText = "Z_UP";
    else if (up != DezAxisSystem::eYAxis)
        AddNotificationWarning("Invalid up-axis: default Y up is used");
    if (sign < 0)
        AddNotificationWarning("Invalid direction for up-axis: exporter should convert scene.");
    if (axis.GetCoorSystem() != DezAxisSystem::eRightHanded)
        AddNotificationWarning("Axis system is Left Handed: exporter should convert scene.");
    DAE_AddChildElement(asset, "up_axis", DezString(upText));
    return asset;
}

xmlNode* DezWriterCollada::ExportScene(DezScene* scene)
{
    xmlNode* visualScene = NewElement("visual_scene");
    if (!visualScene)
        return nullptr;
    DAE_AddAttribute(visualScene, "id", scene->GetName());
    DAE_AddAttribute(visualScene, "name", scene->GetName());
    DezNode* root = scene->GetRootNode();
    mFailedNode = "";
    // In single-matrix mode each top node's local matrix comes from the root's global
    // one: evaluated once for them all.
    DezAMatrix rootGlobal;
    const DezAMatrix* topParentGlobal = nullptr;
    // Asked once: the count is a search of the root's connections, and writing adds
    // and removes no nodes.
    const int topCount = root->GetChildCount();
    if (mSingleMatrix && topCount > 0)
    {
        rootGlobal = root->EvaluateGlobalTransform(0, DezNode::eDestinationPivot, false, false);
        topParentGlobal = &rootGlobal;
    }
    // The top nodes are kept for WrapAnimatedTopNodes; in a scene without curves none
    // is animated (a list of 10^5 top nodes made and freed for nothing otherwise).
    // When that leaves them as they are, the nodes are written as text as they are
    // made, and no node element is left in the tree.
    NodeOutput into{visualScene, nullptr, 0};
    if (!mCurveNodes || mMetreDocument)
    {
        mNodeText = std::make_unique<DezColladaText>();
        into = {nullptr, mNodeText.get(), kVisualSceneLevel};
    }
    for (int i = 0; i < topCount; ++i)
        if (const DezNode* top = root->GetChild(i))
            if (const NodeOutput element = ExportNodeRecursive(into, top, root, topParentGlobal);
                element.element && mCurveNodes)
                mTopNodes.emplace_back(top, element.element);
    UpdateMeshLibraryWithShapes();
    mStatusFlag = mFailedNode.IsEmpty();
    // The ambient light's node goes before "extra", as the schema orders a visual
    // scene's content.
    ExportSceneAmbient(visualScene);
    xmlNode* extra = DAE_AddChildElement(visualScene, "extra");
    ExportVisualSceneMAX3DExtension(extra, scene);
    ExportVisualSceneFCOLLADAExtension(extra, scene);
    mNodeTextBefore = visualScene->children;
    xmlNode* sceneElement = NewElement("scene");
    xmlNode* instance = DAE_AddChildElement(sceneElement, "instance_visual_scene");
    DAE_AddAttribute(instance, "url", URL(scene->GetName()));
    xmlAddChild(GetLibraryRoot(eVisualScenes), visualScene);
    return sceneElement;
}

void DezWriterCollada::ExportVisualSceneMAX3DExtension(xmlNode* extra, DezScene* scene)
{
    xmlNode* technique = DAE_AddTechnique(extra, "MAX3D");
    const DezGlobalSettings* settings = scene->GetGlobalSettings();
    const double rate = settings->GetTimeMode() == DezTime::eCustom ? settings->GetCustomFrameRate()
                                                                    : DezTime::GetFrameRate(settings->GetTimeMode());
    DAE_AddChildElement(technique, "frame_rate", rate);
}

void DezWriterCollada::ExportVisualSceneFCOLLADAExtension(xmlNode* extra, DezScene* scene)
{
    xmlNode* technique = DAE_AddTechnique(extra, "FCOLLADA");
    DezTimeSpan span;
    scene->GetGlobalSettings()->GetTimelineDefaultTimeSpan(span);
    DAE_AddChildElement(technique, "start_time", span.GetStart().GetSecondDouble());
    DAE_AddChildElement(technique, "end_time", span.GetStop().GetSecondDouble());
}

void DezWriterCollada::ExportSceneAmbient(xmlNode* visualScene)
{
    const DezColor color = mScene->GetGlobalSettings()->GetAmbientColor();
    if (color.mRed == 0.0 && color.mGreen == 0.0 && color.mBlue == 0.0)
        return;
    if (!ExportAmbientLight(DezDouble3(color.mRed, color.mGreen, color.mBlue)))
        return;
    xmlNode* node = DAE_AddChildElement(visualScene, "node");
    xmlNode* instance = DAE_AddChildElement(node, "instance_light");
    DAE_AddAttribute(instance, "url", URL("SceneAmbient"));
}

bool DezWriterCollada::ExportLibraries(xmlNode* asset)
{
    xmlNode* previous = asset;
    for (ELibrary kind : kDocumentOrder)
        if (mLibraries[kind])
            previous = xmlAddNextSibling(previous, mLibraries[kind]);
    return true;
}

} // namespace diviva
