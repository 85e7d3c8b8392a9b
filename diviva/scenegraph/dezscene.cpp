/*
 * Implements the scene document: its fixed parts (root node, settings, evaluator), typed access to
 * its members, the choice of the current animation stack, and copying and clearing. Members are
 * not kept in separate lists; they are the objects connected to the scene as sources, and each
 * count or look-up queries those connections by class through a few shared helpers. Indexes are
 * therefore positions within one class and can shift when a member is removed. Take time-warp sets
 * are the exception: they sit in a name table as reference-counted entries that a copied scene
 * shares with its source.
 */
#include "diviva/scenegraph/dezscene.h"

#include <unordered_set>
#include <vector>

#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezvideo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezScene)

DezScene::DezScene(DezManager& manager, const char* name) : DezDocument(manager, name) {}

DezScene::~DezScene()
{
    // The entries were released by Destruct or ForceKill; only the table is left.
    mTakeTimeWarpSet.Clear();
}

namespace
{

// The criteria selecting members of a class (derived classes included); invalid
// (matching nothing here) while the class is not registered.
bool ClassCriteria(const DezClassId& classId, DezCriteria& criteria)
{
    if (!classId.IsValid())
        return false;
    criteria = DezCriteria::ObjectType(classId);
    return true;
}

// An unregistered class counts as having no members, so callers need no check of their own.
int CountOf(const DezObject& scene, const DezClassId& classId)
{
    DezCriteria criteria;
    return ClassCriteria(classId, criteria) ? scene.GetSrcObjectCount(criteria) : 0;
}

// The index counts members of the class alone. With a node, a mesh and a second node connected in
// that order, node index 1 is the second node. A negative index or an unregistered class gives
// null.
DezObject* MemberAt(const DezObject& scene, const DezClassId& classId, int index)
{
    DezCriteria criteria;
    if (index < 0 || !ClassCriteria(classId, criteria))
        return nullptr;
    return scene.GetSrcObject(criteria, index);
}

DezObject* MemberNamed(const DezObject& scene, const DezClassId& classId, const char* name)
{
    DezCriteria criteria;
    if (!name || !ClassCriteria(classId, criteria))
        return nullptr;
    return scene.FindSrcObject(criteria, name);
}

// Connects the object as a member (only objects of the family's class).
bool AddOf(DezObject& scene, DezObject* object)
{
    return object && scene.ConnectSrcObject(object);
}

// Only cuts the connection to the scene; the object itself is not destroyed here. False for null.
bool RemoveOf(DezObject& scene, DezObject* object)
{
    return object && scene.DisconnectSrcObject(object);
}

// Empties the array and frees its storage, then lists the class members in order.
template <class T> void FillArray(const DezObject& scene, const DezClassId& classId, DezArray<T*>& array)
{
    // Done before the early returns, so the caller never keeps old entries when the class is
    // unregistered or has no members.
    array.Clear();
    DezCriteria criteria;
    if (!ClassCriteria(classId, criteria))
        return;
    const int count = scene.GetSrcObjectCount(criteria);
    if (count <= 0)
        return;
    // Sized to the full count up front, so that array index i holds the same member as the look-up
    // by index i.
    array.Resize(count);
    for (int i = 0; i < count; ++i)
        array[i] = static_cast<T*>(scene.GetSrcObject(criteria, i));
}

DezClassId RegisteredClass(const char* name)
{
    return DezClassRegistry::Find(name);
}

bool HasSkeleton(DezNode* node)
{
    return node && node->GetSkeleton();
}

} // namespace

// ---- Construction

void DezScene::Construct(const DezObject* source)
{
    // The base part comes first: the objects created below take this scene as their container.
    ParentClass::Construct(source);
    mRootNode = DezNode::Create(this, "RootNode");
    mGlobalLightSettings = DezNew<DezGlobalLightSettings>();
    mGlobalCameraSettings = DezNew<DezGlobalCameraSettings>(*GetDezManager(), *this);
    // The result is not stored, because GetGlobalSettings finds the object again as the first
    // member of its class. It must exist before the copy from a source below asks for it.
    DezGlobalSettings::Create(this, "GlobalSettings");
    mAnimationEvaluator = DezAnimEvalClassic::Create(this, "DivIvaSceneEvaluator");
    // Null means not chosen yet; GetCurrentAnimationStack picks a stack on its first call.
    mCurrentAnimationStack = nullptr;

    // Any object may arrive as source, so its class is checked before the cast. This block takes
    // over settings values only; the root node and the evaluator stay the new ones made above.
    if (source && DezScene::ClassId.IsValid() && source->GetClassId().Is(DezScene::ClassId))
    {
        const DezScene* from = static_cast<const DezScene*>(source);
        if (from->mGlobalLightSettings)
            *mGlobalLightSettings = *from->mGlobalLightSettings;
        if (from->mGlobalCameraSettings && mGlobalCameraSettings)
            *mGlobalCameraSettings = *from->mGlobalCameraSettings;
        const DezGlobalSettings* fromSettings = from->GetGlobalSettings();
        DezGlobalSettings* settings = GetGlobalSettings();
        if (fromSettings && settings)
            settings->Copy(*fromSettings);
    }
}

// ---- Settings and evaluation

DezGlobalSettings* DezScene::GetGlobalSettings()
{
    // Null when no settings object is connected; with several connected, the first one counts.
    return static_cast<DezGlobalSettings*>(MemberAt(*this, DezGlobalSettings::ClassId, 0));
}

const DezGlobalSettings* DezScene::GetGlobalSettings() const
{
    return static_cast<const DezGlobalSettings*>(MemberAt(*this, DezGlobalSettings::ClassId, 0));
}

void DezScene::SetCurrentAnimationStack(DezAnimStack* stack)
{
    // Setting the same stack again leaves the evaluator untouched; only a real change resets it.
    if (stack == mCurrentAnimationStack)
        return;
    // Null is accepted, but it does not leave the scene without a stack for good: the next
    // GetCurrentAnimationStack call chooses one again.
    mCurrentAnimationStack = stack;
    if (mAnimationEvaluator)
        mAnimationEvaluator->Reset();
}

// Returns the remembered stack, or chooses one and remembers it. A later change of
// ActiveAnimStackName thus has no effect here until the remembered stack is set back to null, as
// Clear does. Without any stack the result is null and the next call searches again.
DezAnimStack* DezScene::GetCurrentAnimationStack()
{
    if (mCurrentAnimationStack)
        return mCurrentAnimationStack;
    DezCriteria stacks;
    if (!ClassCriteria(DezAnimStack::ClassId, stacks))
        return nullptr;
    const int count = GetSrcObjectCount(stacks);
    // The first stack is the fallback, and a single stack is taken whatever ActiveAnimStackName
    // says. With stacks Idle, Walk and Run, the active name Walk selects the second, while an
    // unknown name such as Jump leaves Idle chosen.
    DezObject* chosen = count > 0 ? GetSrcObject(stacks, 0) : nullptr;
    if (count >= 2)
    {
        const DezString active = ActiveAnimStackName.Get();
        for (int i = 0; i < count; ++i)
        {
            DezObject* stack = GetSrcObject(stacks, i);
            if (stack && DezString(stack->GetName()) == active)
            {
                chosen = stack;
                break;
            }
        }
    }
    mCurrentAnimationStack = static_cast<DezAnimStack*>(chosen);
    return mCurrentAnimationStack;
}

// Changes the inherit type from Rrs to RSrs on skeleton nodes whose parent has no skeleton, that
// is, at the top of each skeleton chain. For a null node above Hips above Spine, where the latter
// two are skeletons with Rrs, Hips is changed and Spine is not, because its parent is a skeleton.
// The node passed in is only a starting point and is never changed itself.
void DezScene::FixInheritType(DezNode* node)
{
    if (!node)
        return;
    // Depth first, children in index order, without recursion (hierarchies may be
    // deep); the visited set keeps a malformed (cyclic) graph from looping.
    struct Frame
    {
        DezNode* mNode;
        int mNext;
    };
    std::vector<Frame> stack;
    std::unordered_set<const DezNode*> visited;
    stack.push_back({node, 0});
    visited.insert(node);
    while (!stack.empty())
    {
        // This reference is valid only until the push_back at the end of the loop, which may move
        // the frames. The child index is therefore advanced before that, and `top` is not used
        // afterwards.
        Frame& top = stack.back();
        DezNode* child = top.mNode->GetChild(top.mNext++);
        // A null child marks the end of the list, so the frame is finished and its parent frame
        // continues with its own next child.
        if (!child)
        {
            stack.pop_back();
            continue;
        }
        // A node reached a second time is skipped together with everything below it.
        if (!visited.insert(child).second)
            continue;
        const DezTransform::EInheritType type = child->InheritType.Get();
        // Nodes whose mCorrectInheritType flag is off keep their type, even at the top of a
        // skeleton.
        if (child->mCorrectInheritType && type == DezTransform::eInheritRrs && HasSkeleton(child))
        {
            DezNode* parent = child->GetParent();
            if (parent && !HasSkeleton(parent))
            {
                // The type is held both in the property and in the node's transform; both are set
                // so that they agree.
                child->InheritType.Set(DezTransform::eInheritRSrs);
                child->GetTransform().SetInheritType(DezTransform::eInheritRSrs);
            }
        }
        // Descends whether or not the child was changed, since a skeleton may begin at any depth.
        stack.push_back({child, 0});
    }
}

// Maps an attribute type to the class to search or create with. Types without a case of their own
// fall back to the common base class DezNodeAttribute, and both marker types share DezMarker.
DezClassId DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::EType type)
{
    switch (type)
    {
    case DezNodeAttribute::eNull:
        return DezNull::ClassId;
    case DezNodeAttribute::eMarker:
    case DezNodeAttribute::eOpticalMarker:
        return DezMarker::ClassId;
    case DezNodeAttribute::eSkeleton:
        return DezSkeleton::ClassId;
    case DezNodeAttribute::eMesh:
        return DezMesh::ClassId;
    case DezNodeAttribute::eNurbs:
        return DezNurbs::ClassId;
    case DezNodeAttribute::ePatch:
        return DezPatch::ClassId;
    case DezNodeAttribute::eCamera:
        return DezCamera::ClassId;
    case DezNodeAttribute::eCameraStereo:
        return DezCameraStereo::ClassId;
    case DezNodeAttribute::eCameraSwitcher:
        return DezCameraSwitcher::ClassId;
    case DezNodeAttribute::eLight:
        return DezLight::ClassId;
    case DezNodeAttribute::eOpticalReference:
        return DezOpticalReference::ClassId;
    case DezNodeAttribute::eNurbsCurve:
        return DezNurbsCurve::ClassId;
    case DezNodeAttribute::eTrimNurbsSurface:
        return DezTrimNurbsSurface::ClassId;
    case DezNodeAttribute::eBoundary:
        return DezBoundary::ClassId;
    case DezNodeAttribute::eNurbsSurface:
        return DezNurbsSurface::ClassId;
    case DezNodeAttribute::eShape:
        return DezShape::ClassId;
    case DezNodeAttribute::eLODGroup:
        return DezLODGroup::ClassId;
    case DezNodeAttribute::eSubDiv:
        return DezSubDiv::ClassId;
    case DezNodeAttribute::eCachedEffect:
        // This class is looked up by name in the registry at each call, while the other cases use
        // the static id of their class.
        return RegisteredClass("DezCachedEffect");
    case DezNodeAttribute::eLine:
        return DezLine::ClassId;
    default:
        return DezNodeAttribute::ClassId;
    }
}

// ---- Nodes

int DezScene::GetNodeCount() const
{
    // The root node is a connected member too, so it is included in the count and is found by
    // index and name like the others.
    return CountOf(*this, DezNode::ClassId);
}

DezNode* DezScene::GetNode(int index)
{
    return static_cast<DezNode*>(MemberAt(*this, DezNode::ClassId, index));
}

// Makes the node a member of the scene without giving it a parent; placing it in the hierarchy
// takes a separate AddChild on the parent node.
bool DezScene::AddNode(DezNode* node)
{
    return AddOf(*this, node);
}

// Ends the membership only. This call neither destroys the node nor takes it away from its parent.
bool DezScene::RemoveNode(DezNode* node)
{
    return RemoveOf(*this, node);
}

// Compares node by node in connection order, so the cost grows with the number of nodes, and of
// several nodes with the same name the first one is returned.
DezNode* DezScene::FindNodeByName(const DezString& name)
{
    DezCriteria nodes;
    if (!ClassCriteria(DezNode::ClassId, nodes))
        return nullptr;
    for (int i = 0, count = GetSrcObjectCount(nodes); i < count; ++i)
    {
        DezObject* node = GetSrcObject(nodes, i);
        if (node && name == DezString(node->GetName()))
            return static_cast<DezNode*>(node);
    }
    return nullptr;
}

// ---- Geometries

int DezScene::GetGeometryCount() const
{
    // Counts every class derived from DezGeometry together, so an index here can differ from the
    // position among, say, meshes alone.
    return CountOf(*this, DezGeometry::ClassId);
}

DezObject* DezScene::GetGeometry(int index)
{
    return MemberAt(*this, DezGeometry::ClassId, index);
}

bool DezScene::AddGeometry(DezObject* geometry)
{
    return AddOf(*this, geometry);
}

bool DezScene::RemoveGeometry(DezObject* geometry)
{
    return RemoveOf(*this, geometry);
}

// ---- Materials

int DezScene::GetMaterialCount() const
{
    return CountOf(*this, DezSurfaceMaterial::ClassId);
}

DezSurfaceMaterial* DezScene::GetMaterial(int index)
{
    return static_cast<DezSurfaceMaterial*>(MemberAt(*this, DezSurfaceMaterial::ClassId, index));
}

DezSurfaceMaterial* DezScene::GetMaterial(const char* name)
{
    // A null name gives null instead of being passed on to the search.
    return static_cast<DezSurfaceMaterial*>(MemberNamed(*this, DezSurfaceMaterial::ClassId, name));
}

bool DezScene::AddMaterial(DezSurfaceMaterial* material)
{
    return AddOf(*this, material);
}

bool DezScene::RemoveMaterial(DezSurfaceMaterial* material)
{
    return RemoveOf(*this, material);
}

void DezScene::FillMaterialArray(DezArray<DezSurfaceMaterial*>& materials)
{
    // The array is a snapshot: materials added or removed later do not show up in it.
    FillArray(*this, DezSurfaceMaterial::ClassId, materials);
}

// ---- Textures

int DezScene::GetTextureCount() const
{
    return CountOf(*this, DezTexture::ClassId);
}

DezTexture* DezScene::GetTexture(int index)
{
    return static_cast<DezTexture*>(MemberAt(*this, DezTexture::ClassId, index));
}

DezTexture* DezScene::GetTexture(const char* name)
{
    return static_cast<DezTexture*>(MemberNamed(*this, DezTexture::ClassId, name));
}

bool DezScene::AddTexture(DezTexture* texture)
{
    return AddOf(*this, texture);
}

bool DezScene::RemoveTexture(DezTexture* texture)
{
    return RemoveOf(*this, texture);
}

void DezScene::FillTextureArray(DezArray<DezTexture*>& textures)
{
    FillArray(*this, DezTexture::ClassId, textures);
}

// ---- Videos

int DezScene::GetVideoCount() const
{
    return CountOf(*this, DezVideo::ClassId);
}

DezVideo* DezScene::GetVideo(int index)
{
    return static_cast<DezVideo*>(MemberAt(*this, DezVideo::ClassId, index));
}

bool DezScene::AddVideo(DezVideo* video)
{
    return AddOf(*this, video);
}

bool DezScene::RemoveVideo(DezVideo* video)
{
    return RemoveOf(*this, video);
}

// ---- Generic nodes

int DezScene::GetGenericNodeCount() const
{
    return CountOf(*this, DezGenericNode::ClassId);
}

DezGenericNode* DezScene::GetGenericNode(int index)
{
    // The cast is sound because the criteria let through only members of this class or of classes
    // derived from it.
    return static_cast<DezGenericNode*>(MemberAt(*this, DezGenericNode::ClassId, index));
}

DezGenericNode* DezScene::GetGenericNode(const char* name)
{
    return static_cast<DezGenericNode*>(MemberNamed(*this, DezGenericNode::ClassId, name));
}

bool DezScene::AddGenericNode(DezGenericNode* node)
{
    return AddOf(*this, node);
}

bool DezScene::RemoveGenericNode(DezGenericNode* node)
{
    return RemoveOf(*this, node);
}

// ---- Characters, control-set plugs and character poses

namespace
{

// Creates an object of the class in the scene's manager (with the scene as container
// when `inScene`), connects it as a member and returns its index among the class
// members; -1 when the class cannot create objects.
int CreateMember(DezScene& scene, const DezClassId& classId, const char* name, bool inScene)
{
    DezManager* manager = scene.GetDezManager();
    if (!manager || !classId.IsValid())
        return -1;
    DezObject* object = manager->CreateNewObjectFromClassId(classId, name, inScene ? &scene : nullptr);
    if (!object)
        return -1;
    // A second request for a member already connected is refused by the document, so
    // the object ends connected once.
    scene.ConnectSrcObject(object);
    // The new member is the last of its class, so its index is one less than the new count: with
    // two characters present, creating a third gives a count of 3 and returns 2.
    return CountOf(scene, classId) - 1;
}

// An index without a member does nothing. Unlike the Remove methods, this destroys the object, and
// later members of the class move down by one, so destroying several by index should run from the
// highest index down.
void DestroyMember(DezScene& scene, const DezClassId& classId, int index)
{
    if (DezObject* object = MemberAt(scene, classId, index))
        object->Destroy(false);
}

} // namespace

int DezScene::GetCharacterCount() const
{
    return CountOf(*this, DezCoreClassIds::Character);
}

DezObject* DezScene::GetCharacter(int index)
{
    return MemberAt(*this, DezCoreClassIds::Character, index);
}

int DezScene::CreateCharacter(const char* name)
{
    // Created without a container; CreateMember's own connection is what makes it a member of the
    // scene.
    return CreateMember(*this, DezCoreClassIds::Character, name, false);
}

void DezScene::DestroyCharacter(int index)
{
    DestroyMember(*this, DezCoreClassIds::Character, index);
}

int DezScene::GetControlSetPlugCount() const
{
    return CountOf(*this, DezCoreClassIds::ControlSetPlug);
}

DezObject* DezScene::GetControlSetPlug(int index)
{
    return MemberAt(*this, DezCoreClassIds::ControlSetPlug, index);
}

int DezScene::CreateControlSetPlug(const char* name)
{
    return CreateMember(*this, DezCoreClassIds::ControlSetPlug, name, false);
}

void DezScene::DestroyControlSetPlug(int index)
{
    DestroyMember(*this, DezCoreClassIds::ControlSetPlug, index);
}

int DezScene::GetCharacterPoseCount() const
{
    return CountOf(*this, DezCoreClassIds::CharacterPose);
}

DezObject* DezScene::GetCharacterPose(int index)
{
    return MemberAt(*this, DezCoreClassIds::CharacterPose, index);
}

int DezScene::CreateCharacterPose(const char* name)
{
    // Created with the scene as its container, unlike characters and control-set plugs.
    return CreateMember(*this, DezCoreClassIds::CharacterPose, name, true);
}

void DezScene::DestroyCharacterPose(int index)
{
    DestroyMember(*this, DezCoreClassIds::CharacterPose, index);
}

// ---- Poses

int DezScene::GetPoseCount() const
{
    return CountOf(*this, DezPose::ClassId);
}

DezPose* DezScene::GetPose(int index)
{
    return static_cast<DezPose*>(MemberAt(*this, DezPose::ClassId, index));
}

bool DezScene::AddPose(DezPose* pose)
{
    return AddOf(*this, pose);
}

bool DezScene::RemovePose(DezPose* pose)
{
    return RemoveOf(*this, pose);
}

// False when the index has no pose. The pose is disconnected, not destroyed, and the poses after
// it move down by one: after removing pose 0, the former pose 1 answers to index 0.
bool DezScene::RemovePose(int index)
{
    DezPose* pose = GetPose(index);
    return pose && RemoveOf(*this, pose);
}

void DezScene::FillPoseArray(DezArray<DezPose*>& poses)
{
    FillArray(*this, DezPose::ClassId, poses);
}

// Adds up the curves of all NURBS surfaces in the scene: two surfaces with 2 and 3 curves give 5.
// It is computed anew on each call.
int DezScene::GetCurveOnSurfaceCount()
{
    int total = 0;
    for (int i = 0, count = GetSrcObjectCount<DezNurbsSurface>(); i < count; ++i)
        if (const DezNurbsSurface* surface = GetSrcObject<DezNurbsSurface>(i))
            total += surface->GetCurveOnSurfaceCount();
    return total;
}

// ---- Take time-warp sets

DezMultiMap* DezScene::AddTakeTimeWarpSet(const char* name)
{
    // The table holds the entry's address as a plain integer and so cannot free it. Whoever
    // empties the table must first give up its references through
    // DecreaseTimeWarpSetReferencesAndUpdate, or the entries leak.
    DezTimeWarpEntry* entry = DezNew<DezTimeWarpEntry>();
    if (!mTakeTimeWarpSet.Add(name, reinterpret_cast<unsigned long long>(entry)))
    {
        // A null take name cannot be stored: nothing would ever release the entry.
        DezDelete(entry);
        return nullptr;
    }
    // The map lives inside the entry, so the pointer is valid only while some scene's table still
    // refers to that entry. The caller must not delete it.
    return &entry->mSet;
}

// Null both for a null name and for a take without a set. After a scene copy the entry is shared,
// so changes made through the returned map show in the other scene as well.
DezMultiMap* DezScene::GetTakeTimeWarpSet(const char* name)
{
    if (!name)
        return nullptr;
    auto* entry = reinterpret_cast<DezTimeWarpEntry*>(mTakeTimeWarpSet.Get(name));
    return entry ? &entry->mSet : nullptr;
}

// Gives up the table's one reference to each entry and deletes those that no other table holds. An
// entry with a count of 2 drops to 1 and survives, but it also stays listed in this table; the
// caller must then clear the table, since a second call would drop a reference the table no longer
// has.
void DecreaseTimeWarpSetReferencesAndUpdate(DezCharPtrSet& table)
{
    // From the last index down, so that each removal shifts nothing.
    for (int i = table.GetCount() - 1; i >= 0; --i)
    {
        auto* entry = reinterpret_cast<DezTimeWarpEntry*>(table.GetFromIndex(i));
        if (!entry)
            continue;
        if (--entry->mRefCount <= 0)
        {
            DezDelete(entry);
            table.RemoveFromIndex(i);
        }
    }
    if (table.GetCount() == 0)
        table.Clear();
}

// ---- Copy and clear

DezObject& DezScene::Copy(const DezObject& source)
{
    // Copying a scene onto itself would release its own time-warp entries first.
    if (&source == this || !Copyable(source))
        return *this;
    ParentClass::Copy(source);
    // The cast relies on the Copyable check above.
    const DezScene& from = static_cast<const DezScene&>(source);
    if (mGlobalLightSettings && from.mGlobalLightSettings)
        *mGlobalLightSettings = *from.mGlobalLightSettings;
    if (mGlobalCameraSettings && from.mGlobalCameraSettings)
        *mGlobalCameraSettings = *from.mGlobalCameraSettings;
    // Settings are copied by value into this scene's own objects, so the two scenes can be changed
    // independently afterwards, unlike the time-warp sets below.
    DezGlobalSettings* settings = GetGlobalSettings();
    const DezGlobalSettings* fromSettings = from.GetGlobalSettings();
    if (settings && fromSettings)
        settings->Copy(*fromSettings);

    // References are given up before the table is cleared, as clearing alone would lose the
    // addresses. Copying twice from the same source is fine: a shared entry falls from 2 to 1, is
    // kept alive by the source's table, and rises to 2 again below.
    DecreaseTimeWarpSetReferencesAndUpdate(mTakeTimeWarpSet);
    mTakeTimeWarpSet.Clear();
    // Reading by index may sort the source table; its content does not change.
    DezCharPtrSet& fromTable = const_cast<DezCharPtrSet&>(from.mTakeTimeWarpSet);
    for (int i = 0, count = fromTable.GetCount(); i < count; ++i)
    {
        const char* key = nullptr;
        auto* entry = reinterpret_cast<DezTimeWarpEntry*>(fromTable.GetFromIndex(i, &key));
        // An entry without a key could not be stored here, and raising its count regardless would
        // keep it from ever being freed.
        if (!entry || !key)
            continue;
        // Each table that lists an entry accounts for one reference, so the count rises together
        // with the Add.
        ++entry->mRefCount;
        mTakeTimeWarpSet.Add(key, reinterpret_cast<unsigned long long>(entry));
    }
    return *this;
}

// Brings the scene back to its initial state while keeping the root node and the evaluator
// objects, so pointers to them normally stay valid. They are disconnected first, the remaining
// members are destroyed, and then the two are connected again.
void DezScene::Clear()
{
    // The stacks are members and are destroyed below, so the remembered pointer would dangle.
    mCurrentAnimationStack = nullptr;
    // Once disconnected, it is no longer among the members that DestroyAllMembers goes through;
    // the same holds for the evaluator.
    if (mRootNode)
        DisconnectSrcObject(mRootNode);
    if (mAnimationEvaluator)
        DisconnectSrcObject(mAnimationEvaluator);
    if (mGlobalCameraSettings)
    {
        // The switcher is destroyed with the members (or belongs to no scene): the
        // settings must not keep pointing at it.
        mGlobalCameraSettings->mCameraSwitcher = nullptr;
        mGlobalCameraSettings->RestoreDefaultSettings();
    }

    // This also destroys the global settings object, which was not set aside; a new one is made
    // further down.
    DestroyAllMembers(true);

    if (mGlobalLightSettings)
        mGlobalLightSettings->RestoreDefaultSettings();
    ActiveAnimStackName.Set(DezString());
    // The scene owns the take infos, and the array holds bare pointers, so each is deleted before
    // the array is emptied.
    for (int i = 0; i < mTakeInfoArray.GetCount(); ++i)
        DezDelete(mTakeInfoArray[i]);
    mTakeInfoArray.Clear();
    ParentClass::Clear();

    // A root node taken along by a member (see DestroyAllMembers) is made again: the
    // scene always has one.
    if (!mRootNode)
        mRootNode = DezNode::Create(this, "RootNode");
    else
        ConnectSrcObject(mRootNode);
    if (mAnimationEvaluator)
    {
        // The evaluator outlived the objects it worked on, so it is reset before it rejoins the
        // scene.
        mAnimationEvaluator->Reset();
        ConnectSrcObject(mAnimationEvaluator);
    }
    else
    {
        mAnimationEvaluator = DezAnimEvalClassic::Create(this, "DivIvaSceneEvaluator");
    }
    if (DezManager* manager = GetDezManager())
    {
        // Created in the manager rather than in the scene, so it has to be connected explicitly
        // for GetGlobalSettings to find it.
        if (DezGlobalSettings* settings = DezGlobalSettings::Create(manager, "GlobalSettings"))
            ConnectSrcObject(settings);
        // The manager's default evaluator is separate from the scene's own and is reset as well,
        // if there is one.
        if (DezAnimEvaluator* evaluator = manager->PeekDefaultAnimationEvaluator())
            evaluator->Reset();
    }
}

// DezObject's scene look-up returns the scene class, so it is defined with it.
DezScene* DezObject::GetScene() const
{
    // Follows the outgoing connections of the object's root property to the first owner of scene
    // class. An object connected to several scenes reports just that one, and an object in no
    // scene gives null.
    DezPropertyOwner* owner = mRootProperty.GetHandle().GetFirstDstRootOfClass(DezScene::ClassId);
    return owner ? static_cast<DezScene*>(owner->GetPropertyOwnerObject()) : nullptr;
}

// Tells the camera settings of every scene in the attribute's manager to drop the attribute, as a
// scene may refer to a camera that is not its own member. Does nothing when the attribute has no
// manager.
void DezScene::ForgetCameraInEveryScene(const DezNodeAttribute& attribute)
{
    DezManager* manager = attribute.GetDezManager();
    if (!manager)
        return;
    for (int i = 0, count = manager->GetDocumentCount(); i < count; ++i)
    {
        DezDocument* document = manager->GetDocument(i);
        // A manager's documents need not be scenes, so the class is checked before the cast.
        if (!document || !document->GetClassId().Is(DezScene::ClassId))
            continue;
        DezScene* scene = static_cast<DezScene*>(document);
        if (scene->mGlobalCameraSettings)
            scene->mGlobalCameraSettings->ForgetNodeAttribute(&attribute);
    }
}

} // namespace diviva
