/*
 * Turns a COLLADA document into scene objects in two stages. Opening parses the XML and reads its
 * head, so that axis, unit and takes can be asked for before a scene exists. Read then indexes
 * sources, animations and library elements by id and walks the one visual scene that the scene
 * element names, making library objects when something refers to them. Skins, targets and the unit
 * conversion wait until the nodes are made. The stages share the libxml2 tree through raw
 * pointers, so it is held until Read ends. The result of both stages follows mStatus, while
 * problems in parts of the document are sent as notifications.
 */
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/fileio/collada/dezcolladadocument.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/dezrenamingstrategycollada.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace diviva
{

namespace
{

const char* const kUnableToParse = "Unable to parse xml/dae file";


// The whole text of an element (not only its first word).
DezString WholeText(const xmlNode* element)
{
    // A null cursor becomes an empty string, so callers can compare or store the result without a
    // check.
    ElementContentAccessor content(element);
    return DezString(content.GetCursor() ? content.GetCursor() : "");
}

// The one child node of a node that is only the frame our writer puts around an
// animated top node: our mark, no transform but an identity matrix, no instance and
// one child node. Null for every other node, which is read as it stands.
xmlNode* UnitFrameChild(const xmlNode* node)
{
    // Three passes, cheapest first: the shape of the children, then the mark, then the matrices. A
    // node holding a marked extra, an identity matrix and one child node gives that child; the
    // same node with a translate or an instance_geometry added fails in the first pass and is
    // kept.
    xmlNode* only = nullptr;
    for (xmlNode* child = node->children; child; child = child->next)
    {
        // Blank text between elements is a libxml2 node as well and must not count as content.
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (DAE_IsElementNamed(child, "node"))
        {
            // With two child nodes, dropping the frame would lose one of them, so the node is read
            // as an ordinary one.
            if (only)
                return nullptr;
            only = child;
        }
        else if (!DAE_IsElementNamed(child, "extra") && !DAE_IsElementNamed(child, "matrix"))
        {
            // Any other element carries something of its own, such as a transform or an instance,
            // that would vanish with the frame.
            return nullptr;
        }
    }
    // The mark is looked for only in a node with one child node: most top nodes have none.
    if (!only)
        return nullptr;
    bool marked = false;
    for (xmlNode* child = node->children; child && !marked; child = child->next)
    {
        if (!DAE_IsElementNamed(child, "extra"))
            continue;
        // An extra without our technique does not rule the node out, as another extra may still
        // hold the mark.
        const xmlNode* technique = getTechniqueNode(child, "DEZ");
        marked = technique && DAE_FindChildElementByTag(technique, kDAE_UnitFrameMark);
    }
    if (!marked)
        return nullptr;
    // The matrices are read only for a marked node: every top node has one.
    for (xmlNode* child = node->children; child; child = child->next)
    {
        DezAMatrix matrix;
        // A matrix that cannot be read counts as a real transform: the node is then kept rather
        // than dropped on a guess. Every matrix of the node has to pass, within a tolerance of
        // 1e-9.
        if (DAE_IsElementNamed(child, "matrix") &&
            (!DAE_GetElementContent(child, matrix) || matrix.Compare(DezAMatrix(), 1e-9) != 0))
            return nullptr;
    }
    return only;
}

// Pushes the children of `parent` named `tag` last first, so that taking them from the
// back of `pending` gives them in document order.
void PushChildrenLastFirst(const xmlNode* parent, const char* tag, std::vector<xmlNode*>& pending)
{
    // With children A, B and C the stack ends as C, B, A. Taking A and pushing its own children
    // puts them above B, so a caller's loop visits the tree depth first, in document order,
    // without recursion.
    for (xmlNode* child = parent->last; child; child = child->prev)
        if (DAE_IsElementNamed(child, tag))
            pending.push_back(child);
}

} // namespace

// The rows stand in the order of ELibrary, because GetLibrary indexes this table by kind for its
// error text. BuildUpLibraryMap goes through all of them, so a new row is indexed without further
// code.
const DezReaderCollada::LibraryTypeTraits DezReaderCollada::kLibraries[eLibraryCount] = {
    {"library_effects", "effect"},   {"library_materials", "material"},     {"library_images", "image"},
    {"library_geometries", "geometry"}, {"library_controllers", "controller"}, {"library_lights", "light"},
    {"library_cameras", "camera"},   {"library_nodes", "node"},             {"library_animations", "animation"},
};

DezReader* DezReaderCollada::Make(DezManager& manager, DezImporter& /*importer*/, int pluginId, DezStatus& status)
{
    return DezNew<DezReaderCollada>(manager, pluginId, status);
}

DezReaderCollada::DezReaderCollada(DezManager& manager, int pluginId, DezStatus& status)
    : DezSingleFileReader(manager, pluginId, status, Choices{.mClosingClosedFails = true})
{
}

DezReaderCollada::~DezReaderCollada()
{
    // Closing comes first: CloseContent destroys the settings and sets the pointer to null, so the
    // test further down does not destroy them a second time.
    if (IsFileOpen())
        FileClose();
    ClearDocument();
    if (mGlobalSettings)
        mGlobalSettings->Destroy();
    // Once mScene is set, the document info is left to the scene and must not be destroyed here.
    if (mDocumentInfo && !mScene)
        mDocumentInfo->Destroy();
    // The takes belong to the reader, so pointers taken from GetTakeInfo are good only as long as
    // the reader lives.
    for (int i = 0; i < mTakeInfos.GetCount(); ++i)
        DezDelete(mTakeInfos[i]);
}

void DezReaderCollada::ClearDocument()
{
    // The finished nodes' elements go with the document: the id and sid maps answer
    // for the document being read only.
    mFinishedNodes.clear();
    mNodeIdMap.clear();
    mIdsFiled = 0;
    mNodeSidMap.clear();
    mSidsFiled = 0;
    // Freeing the document frees every element in it, mRoot included. Both pointers are set to
    // null so that a second call, from Read and then from the destructor, does nothing more.
    if (mDocument)
        xmlFreeDoc(mDocument);
    mDocument = nullptr;
    mRoot = nullptr;
}

bool DezReaderCollada::OpenContent(const char* fileName)
{
    ClearDocument();
    std::string failure;
    // There are two ways to fail: with a text in failure, reported just below with the file name,
    // or with an empty one, which goes on to ReadDocumentHead and gets its general message.
    mDocument = DAE_ParseFile(fileName, &failure);
    if (!mDocument && !failure.empty())
    {
        // A bound of the parse was passed: the file is refused, named with the bound.
        const DezString text = DezString("\"") + fileName + "\" is not read: " + failure.c_str();
        // The text holds a file name, which may contain percent signs, so it is passed as an
        // argument and not as the format.
        mStatus.SetCode(DezStatus::eFailure, "%s", text.Buffer());
        AddNotificationError(text);
        return false;
    }
    return ReadDocumentHead();
}

bool DezReaderCollada::OpenMemory(const char* data, size_t size, const char* fileName)
{
    mFileName = fileName ? fileName : "";
    // The old document is dropped before the new one is parsed, so a failed parse leaves the
    // reader with no document rather than the previous one.
    ClearDocument();
    mDocument = DAE_ParseMemory(data, size, fileName);
    return ReadDocumentHead();
}

// The shared second half of OpenContent and OpenMemory. It makes the objects that GetAxisInfo and
// GetTakeInfo answer from, using the manager as their container because there is no scene yet;
// ReadCollada copies the unit and axis over later.
bool DezReaderCollada::ReadDocumentHead()
{
    if (!mDocument)
    {
        mStatus.SetCode(DezStatus::eFailure, "%s", kUnableToParse);
        AddNotificationError(DezString(kUnableToParse) + "\n");
        return false;
    }
    mRoot = xmlDocGetRootElement(mDocument);
    if (mGlobalSettings)
        mGlobalSettings->Destroy();
    mGlobalSettings = DezGlobalSettings::Create(&mManager, "");
    // A document without <unit> is in metres, as one with an empty <unit/>.
    mGlobalSettings->SetSystemUnit(DAE_ImportUnit(nullptr));
    if (xmlNode* asset = DAE_FindChildElementByTag(mRoot, "asset"))
    {
        // An info that a scene has already taken over is left alone; only one still held by the
        // reader is replaced.
        if (mDocumentInfo && !mScene)
            mDocumentInfo->Destroy();
        mDocumentInfo = DezDocumentInfo::Create(&mManager, "");
        ImportAsset(asset, *mGlobalSettings, *mDocumentInfo);
    }
    if (xmlNode* clips = DAE_FindChildElementByTag(mRoot, "library_animation_clips"))
    {
        std::vector<xmlNode*> children;
        findChildrenByType(clips, "animation_clip", children);
        for (xmlNode* clip : children)
        {
            // A clip is kept as its name and the set of animation ids it instances. GetAnimLayer
            // later searches these sets to decide which stack an animation goes to.
            AnimationClipData data;
            data.mID = DAE_GetElementAttributeValue(clip, "id");
            // A clip without an id is known by its name.
            if (data.mID.IsEmpty())
                data.mID = DAE_GetElementAttributeValue(clip, "name");
            std::vector<xmlNode*> instances;
            findChildrenByType(clip, "instance_animation", instances);
            for (xmlNode* instance : instances)
            {
                DezString document;
                data.mAnimations.insert(DAE_GetIDFromUrlAttribute(instance, document).Buffer());
            }
            DezTakeInfo* take = DezNew<DezTakeInfo>();
            // The take and the stack that GetAnimLayer creates both get their name from mID, so a
            // take chosen by name matches its stack. The name has to be copied before the next
            // line moves data away.
            take->mName = data.mID;
            mClips.push_back(std::move(data));
            mTakeInfos.Add(take);
        }
    }
    // The status is the reader's own, so a failure recorded there earlier also makes this false.
    return !(mStatus.GetCode() != DezStatus::eSuccess);
}

void DezReaderCollada::CloseContent()
{
    if (mGlobalSettings)
        mGlobalSettings->Destroy();
    mGlobalSettings = nullptr;
}

bool DezReaderCollada::GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit)
{
    // The settings exist from a successful parse until CloseContent. Outside that time the answer
    // is false and the arguments are untouched; either pointer may be null when the caller wants
    // only the other value.
    if (!mGlobalSettings)
        return false;
    if (axisSystem)
        *axisSystem = mGlobalSettings->GetAxisSystem();
    if (systemUnit)
        *systemUnit = mGlobalSettings->GetSystemUnit();
    return true;
}

DezArray<DezTakeInfo*>* DezReaderCollada::GetTakeInfo()
{
    return &mTakeInfos;
}

bool DezReaderCollada::ImportAsset(xmlNode* asset, DezGlobalSettings& settings, DezDocumentInfo& info)
{
    for (xmlNode* child = asset->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        if (std::strcmp(name, "up_axis") == 0)
        {
            const DezString text = WholeText(child);
            // Y up is the starting value, so an unknown text gives a warning and is still read as
            // Y up. For Z up the front vector is negated, unlike in the other two cases.
            DezAxisSystem axis(DezAxisSystem::eYAxis, DezAxisSystem::eParityOdd, DezAxisSystem::eRightHanded);
            if (text == DezString("X_UP"))
                axis = DezAxisSystem(DezAxisSystem::eXAxis, DezAxisSystem::eParityOdd, DezAxisSystem::eRightHanded);
            else if (text == DezString("Z_UP"))
                axis = DezAxisSystem(DezAxisSystem::eZAxis, static_cast<DezAxisSystem::EFrontVector>(-DezAxisSystem::eParityOdd),
                                     DezAxisSystem::eRightHanded);
            else if (!(text == DezString("Y_UP")))
                AddNotificationWarning(DezString("Unrecognized up_axis value: ") + text);
            settings.SetAxisSystem(axis);
        }
        else if (std::strcmp(name, "unit") == 0)
        {
            settings.SetSystemUnit(DAE_ImportUnit(child));
        }
        else if (std::strcmp(name, "contributor") == 0)
        {
            // With several contributors, or several authors in one, each later value replaces the
            // one before.
            for (xmlNode* item = child->children; item; item = item->next)
            {
                if (DAE_IsElementNamed(item, "author"))
                    info.mAuthor = WholeText(item);
                else if (DAE_IsElementNamed(item, "comments"))
                    info.mComment = WholeText(item);
            }
        }
        else if (std::strcmp(name, "title") == 0)
            info.mTitle = WholeText(child);
        else if (std::strcmp(name, "subject") == 0)
            info.mSubject = WholeText(child);
        else if (std::strcmp(name, "keywords") == 0)
            info.mKeywords = WholeText(child);
        else if (std::strcmp(name, "revision") == 0)
            info.mRevision = WholeText(child);
    }
    return true;
}

// Consumes the open document: the tree is freed at the end whether or not reading worked, so
// another Read needs the file to be opened again.
bool DezReaderCollada::Read(DezDocument* document)
{
    DezScene* scene = DAE_SceneOf(document, mStatus);
    if (!scene)
        return false;
    {
        // The guard lives to the end of this inner block, so it covers all of the reading and is
        // released on the failing path too.
        DezNumericLocaleGuard locale;
        // A part of a document that failed says why itself: only a document that is not
        // COLLADA at all is one the reader could not parse.
        const bool collada = mRoot && DAE_IsElementNamed(mRoot, "COLLADA");
        if (!ReadCollada(*scene, mRoot) && !collada)
        {
            // A status already set names a more exact cause and is not overwritten by the general
            // text.
            if (!(mStatus.GetCode() != DezStatus::eSuccess))
                mStatus.SetCode(DezStatus::eFailure, "%s", kUnableToParse);
            AddNotificationError(DezString(kUnableToParse) + "\n");
        }
    }
    ClearDocument();
    return !(mStatus.GetCode() != DezStatus::eSuccess);
}

bool DezReaderCollada::ReadCollada(DezScene& scene, xmlNode* root)
{
    // The imports create their objects in mScene, so it is set before anything else is done.
    mScene = &scene;
    // This layer takes the animations that no clip lists. It is made once per reader and before
    // the root is checked, so even a document that is refused leaves a stack in the scene.
    if (!mAnimLayer)
    {
        DezAnimStack* stack = DezAnimStack::Create(&scene, "Take 001");
        mAnimLayer = DezAnimLayer::Create(&scene, "Layer0");
        stack->AddMember(mAnimLayer);
    }
    if (!root || !DAE_IsElementNamed(root, "COLLADA"))
        return false;
    CheckColladaVersion(DAE_GetElementAttributeValue(root, "version"));
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    settings->SetAmbientColor(DezColor(0.0, 0.0, 0.0, 1.0));
    // The settings are gone if the file was closed before reading; the scene then keeps the unit
    // and axis it had.
    if (mGlobalSettings)
    {
        settings->SetSystemUnit(mGlobalSettings->GetSystemUnit());
        settings->SetAxisSystem(mGlobalSettings->GetAxisSystem());
    }
    if (mDocumentInfo)
        scene.SetDocumentInfo(mDocumentInfo);

    // The node limit is not below kMaxInstancedNodes: the document is counted only
    // when that many nodes are made (see NodeLimitReached).
    mNodeLimit = kMaxInstancedNodes;
    mCreatedNodes = 0;
    mDocumentCounted = false;
    mPlainGeometryIds.clear();

    // Both calls only fill indexes, and ImportScene resolves its references through them, so they
    // have to come first.
    Preprocess(root);
    BuildUpLibraryMap();
    ImportScene(root);
    // The scene's objects are made: what their memory holds beyond them is given back
    // while the document is still held.
    if (DezManager* manager = scene.GetDezManager())
        manager->GetObjectSlab().Trim();
    // Names are decoded in one pass at the very end, when every object that could carry an encoded
    // name exists.
    DezRenamingStrategyCollada codec;
    codec.DecodeScene(&scene);
    return !(mStatus.GetCode() != DezStatus::eSuccess);
}

// Only warns; it never stops the import. The comparison is by text: "1.4.1" sorts after "1.4" and
// before "1.5" and passes silently, "1.3.1" is reported as old and "1.5.0" as newer. An empty
// version sorts before "1.4" and so is reported as old.
bool DezReaderCollada::CheckColladaVersion(const DezString& version)
{
    if (std::strcmp(version.Buffer(), "1.4") < 0)
        AddNotificationWarning(DezString("Old Collada format (") + version + "). " +
                               "This format is weakly supported and could cause read errors. " +
                               "There is strong support for Collada format 1.4.*.");
    else if (std::strcmp(version.Buffer(), "1.5") >= 0)
        AddNotificationWarning(DezString("Collada format (") + version + ") " +
                               " newer than supported format 1.4.*. Might be weakly supported.");
    return true;
}

void DezReaderCollada::CountDocument()
{
    // The walk runs at most once per read; ReadCollada resets the flag.
    if (mDocumentCounted)
        return;
    mDocumentCounted = true;
    // Every node element of the document may appear once; instances of library
    // nodes may add kMaxInstancedNodes more, so that reuse nested in reuse cannot
    // grow the scene without bound. One walk of the document counts them and finds
    // the geometry instances (an explicit walk: the depth of a document read from
    // outside is not bounded by the stack); the nodes are counted, not listed, as the
    // scene may be half built when this is asked.
    size_t nodes = 0;
    std::vector<const xmlNode*> geometryInstances;
    const xmlNode* element = mRoot ? mRoot->children : nullptr;
    while (element)
    {
        if (DAE_IsElementNamed(element, "node"))
            ++nodes;
        else if (DAE_IsElementNamed(element, "instance_geometry"))
            geometryInstances.push_back(element);
        if (element->type == XML_ELEMENT_NODE && element->children)
        {
            element = element->children;
            continue;
        }
        // At the end of a list of siblings, climb until an ancestor has a next one. Reaching the
        // root, or running out of parents, means the walk is finished.
        while (element && element != mRoot && !element->next)
            element = element->parent;
        if (!element || element == mRoot)
            break;
        element = element->next;
    }
    // The sum is capped at 1073741824 before the cast, so that it fits an int.
    mNodeLimit = static_cast<int>(std::min<size_t>(nodes + kMaxInstancedNodes, 1u << 30));
    // Geometries instanced without a controller: a skin over one of them moves a copy.
    for (const xmlNode* instance : geometryInstances)
    {
        DezString document;
        mPlainGeometryIds.insert(DAE_GetIDFromUrlAttribute(instance, document).Buffer());
    }
}

bool DezReaderCollada::NodeLimitReached()
{
    // Below kMaxInstancedNodes the limit, never lower, is not reached whatever the
    // document holds.
    if (mCreatedNodes < mNodeLimit)
        return false;
    // Counting can only raise the limit. In a document with 300 nodes, the first call that finds
    // kMaxInstancedNodes nodes made moves the limit up by 300, answers false, and the import goes
    // on until those are used up as well.
    CountDocument();
    return mCreatedNodes >= mNodeLimit;
}

bool DezReaderCollada::IsPlainGeometry(const DezString& id)
{
    // The set is empty until the document has been counted, so without this call every geometry
    // would seem to be used by skins only.
    CountDocument();
    return mPlainGeometryIds.count(id.Buffer()) != 0;
}

// Builds the lookups that need a view of whole libraries: sources by id, animations by the target
// of their channels, and the set of ids that are animated at all.
void DezReaderCollada::Preprocess(xmlNode* root)
{
    std::vector<xmlNode*> animations;
    std::vector<xmlNode*> sources;
    if (xmlNode* library = DAE_FindChildElementByTag(root, "library_animations"))
    {
        RecursiveSearchElement(library, "animation", animations);
        RecursiveSearchElement(library, "source", sources);
    }
    RecursiveSearchElement(DAE_FindChildElementByTag(root, "library_geometries"), "source", sources);
    RecursiveSearchElement(DAE_FindChildElementByTag(root, "library_controllers"), "source", sources);
    for (xmlNode* source : sources)
    {
        const DezString id = DAE_GetElementAttributeValue(source, "id");
        // A source whose id was seen before replaces the earlier one. The order is animations,
        // geometries, controllers, so the last of these to use an id keeps it. Sources without an
        // id cannot be referred to and are left out.
        if (!id.IsEmpty())
            mSourceMap[id.Buffer()] = source;
    }
    for (xmlNode* animation : animations)
    {
        std::vector<xmlNode*> channels;
        findChildrenByType(animation, "channel", channels);
        // An animation is filed once for each of its channels, so one with two channels on the
        // same target stands twice in that target's list.
        for (xmlNode* channel : channels)
            mAnimationMap[DAE_GetIDFromTargetAttribute(channel).Buffer()].push_back(animation);
    }
    // Every part of a target that ends before a slash is filed: "arm/rotX/x" gives "arm" and
    // "arm/rotX", but not the full text. This lets a node or one of its transforms be tested for
    // animation by a plain lookup. A target without a slash adds nothing.
    mAnimatedIds.clear();
    for (const auto& [target, elements] : mAnimationMap)
        for (size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1))
            mAnimatedIds.insert(target.substr(0, slash));
}

void DezReaderCollada::BuildUpLibraryMap()
{
    for (const LibraryTypeTraits& row : kLibraries)
        if (xmlNode* library = DAE_FindChildElementByTag(mRoot, row.library_tag))
            BuildUpLibraryMap(library, row.element_tag);
    // The scene node index is only emptied here; BuildUpSceneNodeMap fills it when it is first
    // needed, as many documents never ask for it.
    mSceneNodeMap.clear();
    mSceneNodeMapBuilt = false;
}

void DezReaderCollada::BuildUpSceneNodeMap()
{
    // The nodes of the visual scenes by id, the first of an id kept, for
    // "instance_node" urls that name no library node.
    if (mSceneNodeMapBuilt)
        return;
    // Set before the walk, so a document without visual scenes is not searched again on each call.
    mSceneNodeMapBuilt = true;
    std::vector<xmlNode*> pending;
    if (xmlNode* library = DAE_FindChildElementByTag(mRoot, "library_visual_scenes"))
        PushChildrenLastFirst(library, "visual_scene", pending);
    while (!pending.empty())
    {
        xmlNode* element = pending.back();
        pending.pop_back();
        if (DAE_IsElementNamed(element, "node"))
        {
            const DezString id = DAE_GetElementAttributeValue(element, "id");
            // emplace leaves an existing entry as it is, which is what keeps the first node of an
            // id.
            if (!id.IsEmpty())
                mSceneNodeMap.emplace(id.Buffer(), element);
        }
        PushChildrenLastFirst(element, "node", pending);
    }
}

void DezReaderCollada::BuildUpLibraryMap(xmlNode* parent, const char* elementTag)
{
    // Elements of the same name nested in one another ("node" in "library_nodes")
    // are indexed too; the walk keeps its own stack, so deep nesting is safe.
    std::vector<xmlNode*> pending;
    PushChildrenLastFirst(parent, elementTag, pending);
    while (!pending.empty())
    {
        xmlNode* element = pending.back();
        pending.pop_back();
        // One map serves all the libraries, and an id met again takes over its entry, so here the
        // last element wins. The objects are cleared so that an entry used before does not hand
        // out an object made from another element.
        ColladaElementData& entry = mLibraryMap[DAE_GetElementAttributeValue(element, "id").Buffer()];
        entry.mElement = element;
        entry.mObject = nullptr;
        entry.mObjects.clear();
        PushChildrenLastFirst(element, elementTag, pending);
    }
}

// Resolves a reference to a library element, importing it on first use. Two meshes that name the
// same material therefore share one object, while a library node is imported anew for each
// instance. An import that gives null is not remembered as done, so the next reference tries
// again.
DezObject* DezReaderCollada::GetLibrary(ELibrary kind, const DezString& id)
{
    auto found = mLibraryMap.find(id.Buffer());
    if (found == mLibraryMap.end())
    {
        AddNotificationError(DezString("No <") + kLibraries[kind].element_tag + "> element with ID " +
                             DAE_Quoted(id.Buffer()) + " exists.");
        return nullptr;
    }
    ColladaElementData& entry = found->second;
    if (entry.mObject)
        return entry.mObject;
    DezObject* object = GetLibrary(kind, entry.mElement);
    // Each instance of a library node is a copy of its own.
    if (kind != eNodes)
    {
        // The import may have re-entered the map; look the entry up again.
        auto again = mLibraryMap.find(id.Buffer());
        if (again != mLibraryMap.end())
            again->second.mObject = object;
    }
    return object;
}

// The kinds without a case, which are geometry, controller and animation, give null: they are
// indexed by id but not made through this function.
DezObject* DezReaderCollada::GetLibrary(ELibrary kind, xmlNode* element)
{
    switch (kind)
    {
    case eEffects:
        return ImportEffect(element);
    case eMaterials:
        return ImportMaterial(element);
    case eImages:
        return ImportImage(element);
    case eLights:
        return ImportLight(element);
    case eCameras:
        return ImportCamera(element);
    case eNodes:
        return ImportNodeGuarded(element);
    default:
        return nullptr;
    }
}

// Follows the chain from the scene element through the url of its instance to a visual scene in
// the library. Each missing link is reported by its own message and ends the import there; the
// other visual scenes of the library are not imported.
bool DezReaderCollada::ImportScene(xmlNode* root)
{
    xmlNode* scene = DAE_FindChildElementByTag(root, "scene");
    if (!scene)
    {
        AddNotificationError("There is no <scene> element in this COLLADA file.");
        return false;
    }
    xmlNode* instance = DAE_FindChildElementByTag(scene, "instance_visual_scene");
    if (!instance)
    {
        AddNotificationError("There is no <instance_visual_scene> element in the <scene> element.");
        return false;
    }
    DezString document;
    const DezString id = DAE_GetIDFromUrlAttribute(instance, document);
    xmlNode* library = DAE_FindChildElementByTag(root, "library_visual_scenes");
    if (!library)
    {
        AddNotificationError("There is no <library_visual_scene> element in this COLLADA file.");
        return false;
    }
    xmlNode* visualScene = DAE_FindChildElementByAttribute(library, "id", id.Buffer(), "");
    if (!visualScene)
    {
        AddNotificationError(DezString("There is no <visual_scene> element with ID ") + DAE_Quoted(id.Buffer()) + ".");
        return false;
    }
    return ImportVisualScene(visualScene, mScene);
}

bool DezReaderCollada::ImportVisualScene(xmlNode* element, DezScene* scene)
{
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    DAE_SetName(scene, DAE_GetElementAttributeValue(element, "name"), id);
    // Starts as the unit of the document, so the conversion at the end is skipped unless an asset
    // inside the visual scene names a different one.
    DezSystemUnit localUnit = mGlobalSettings ? mGlobalSettings->GetSystemUnit() : DezSystemUnit();
    for (xmlNode* child = element->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        if (std::strcmp(name, "node") == 0)
        {
            // Our frame around an animated top node is dropped: its child is the top node.
            xmlNode* framed = UnitFrameChild(child);
            // An import that gives no node is passed over, and its siblings are still read.
            if (DezObject* node = ImportNodeGuarded(framed ? framed : child))
                scene->GetRootNode()->ConnectSrcObject(node);
        }
        else if (std::strcmp(name, "extra") == 0)
        {
            std::vector<xmlNode*> techniques;
            findChildrenByType(child, "technique", techniques);
            for (xmlNode* technique : techniques)
            {
                const DezString profile = DAE_GetElementAttributeValue(technique, "profile");
                if (profile == DezString("MAX3D"))
                    ImportVisualSceneMax3DExtension(technique, scene);
                else if (profile == DezString("FCOLLADA"))
                    ImportVisualSceneFCOLLADAExtension(technique, scene);
                else if (profile == DezString("MAYA"))
                    ImportVisualSceneMayaExtension(technique, scene);
                else
                    AddNotificationWarning(DezString("The unsupported technique element with profile ") +
                                           DAE_Quoted(profile.Buffer()) + " in visual_scene element " +
                                           DAE_Quoted(id.Buffer()));
            }
        }
        else if (std::strcmp(name, "asset") == 0)
        {
            if (xmlNode* unit = DAE_FindChildElementByTag(child, "unit"))
                localUnit = DAE_ImportUnit(unit);
        }
        else
        {
            AddNotificationError(DezString("Structure ") + name + " unknown");
        }
    }
    // Skins wait until the loop above has made all the nodes, since a skin may depend on joints
    // that stand later in the document than the mesh. A skin without an entry in mSkinBases is
    // imported with a null base.
    for (const auto& [key, skin] : mSkinMap)
    {
        auto base = mSkinBases.find(key);
        ImportSkin(skin, base == mSkinBases.end() ? nullptr : base->second);
    }
    // Targets wait for the same reason: a node may aim at one that comes after it. A target id
    // that matches no node leaves the node without a target.
    for (const auto& [node, target] : mTargetMap)
    {
        const std::map<std::string, DezNode*>& ids = NodeIdMap();
        auto found = ids.find(target.Buffer());
        if (found != ids.end() && node)
            node->SetTarget(found->second);
    }
    // Has to stay last, because it works on what hangs below the root node at this moment; a node
    // connected afterwards would keep the values of the local unit.
    if (mGlobalSettings && mGlobalSettings->GetSystemUnit() != localUnit)
        mGlobalSettings->GetSystemUnit().ConvertChildren(scene->GetRootNode(), localUnit,
                                                        DezSystemUnit::DefaultConversionOptions);
    return true;
}

bool DezReaderCollada::ImportVisualSceneMax3DExtension(xmlNode* technique, DezScene* scene)
{
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            if (!DAE_IsElementNamed(child, "frame_rate"))
                return false;
            double rate = 0.0;
            DAE_GetElementContent(child, rate);
            DezTime::EMode mode = DezTime::ConvertFrameRateToTimeMode(rate, 1e-08);
            // A rate that matches none of the fixed modes is stored as a custom one. The default
            // mode is treated as no match too, so that the rate in the file is not lost.
            if (mode == DezTime::eCustom || mode == DezTime::eDefaultMode)
            {
                scene->GetGlobalSettings()->SetCustomFrameRate(rate);
                mode = DezTime::eCustom;
            }
            scene->GetGlobalSettings()->SetTimeMode(mode);
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in visual_scene MAX3D extension: ");
    return true;
}

bool DezReaderCollada::ImportVisualSceneFCOLLADAExtension(xmlNode* technique, DezScene* scene)
{
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            const bool start = DAE_IsElementNamed(child, "start_time");
            if (!start && !DAE_IsElementNamed(child, "end_time"))
                return false;
            double seconds = 0.0;
            DAE_GetElementContent(child, seconds);
            DezTime time;
            time.SetSecondDouble(seconds);
            DezTimeSpan span;
            // Start and end arrive as separate elements, so the current span is read, one end is
            // replaced and the span is written back. A start of 1 followed by an end of 5 gives 1
            // to 5, and so does the reverse order.
            scene->GetGlobalSettings()->GetTimelineDefaultTimeSpan(span);
            if (start)
                span.Set(time, span.GetStop());
            else
                span.Set(span.GetStart(), time);
            scene->GetGlobalSettings()->SetTimelineDefaultTimeSpan(span);
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in visual_scene FCOLLADA extension: ");
    return true;
}

bool DezReaderCollada::ImportVisualSceneMayaExtension(xmlNode* technique, DezScene* scene)
{
    DAE_ForEachElementChild(
        technique,
        [&](xmlNode* child) {
            if (!DAE_IsElementNamed(child, "layer"))
                return false;
            // A layer without a name is skipped but still counts as handled, so no warning about
            // an unsupported element follows.
            const DezString name = DAE_GetElementAttributeValue(child, "name");
            if (name.IsEmpty())
                return true;
            DezDisplayLayer* layer = DezDisplayLayer::Create(scene, name.Buffer());
            ElementContentAccessor content(child);
            DezString token;
            const std::map<std::string, DezNode*>& ids = NodeIdMap();
            // The content is a list of node ids separated by blanks. Ids that match no node are
            // passed over, and the layer is kept even if it ends up with no members.
            while (content.GetNext(&token))
            {
                auto found = ids.find(token.Buffer());
                if (found != ids.end())
                    layer->AddMember(found->second);
            }
            return true;
        },
        [&](const DezString& text) { AddNotificationWarning(text); },
        "The unsupported element in visual_scene MAYA extension: ");
    return true;
}

// The first clip that lists the animation decides, even if later clips list it too. Its stack and
// layer are made on the first such request, so a clip whose animations are never asked for adds no
// stack to the scene. Animations outside every clip go to the layer made in ReadCollada.
DezAnimLayer* DezReaderCollada::GetAnimLayer(const DezString& animationId)
{
    for (AnimationClipData& clip : mClips)
    {
        if (!clip.mAnimations.count(animationId.Buffer()))
            continue;
        if (!clip.mAnimLayer)
        {
            DezAnimStack* stack = DezAnimStack::Create(mScene, clip.mID.Buffer());
            clip.mAnimLayer = DezAnimLayer::Create(mScene, "Layer0");
            stack->AddMember(clip.mAnimLayer);
        }
        return clip.mAnimLayer;
    }
    return mAnimLayer;
}

void DezReaderCollada::AddNotificationError(const DezString& text)
{
    DAE_Notify(mManager, "ERROR: ", text);
}

void DezReaderCollada::AddNotificationWarning(const DezString& text)
{
    DAE_Notify(mManager, "Warning: ", text);
}

// Gives the factor from the unit in the element's own asset to the unit of the document. Without
// such a unit, or with the settings already closed, it is 1.0, which leaves values as they are.
double DezReaderCollada::GetLocalUnitConversion(xmlNode* element)
{
    xmlNode* unit = DAE_FindChildElementByTag(DAE_FindChildElementByTag(element, "asset"), "unit");
    if (!unit || !mGlobalSettings)
        return 1.0;
    return DAE_ImportUnit(unit).GetConversionFactorTo(mGlobalSettings->GetSystemUnit());
}

} // namespace diviva
