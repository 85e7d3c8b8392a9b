// The 3DS reader's node attributes (meshes, lights, cameras, target markers), the
// nodes made from the key-frame motions and their places in the hierarchy.
#include "diviva/fileio/3ds/dezreader3ds.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/math/deztransform.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

// Records by name, the first of each name: a motion finds its record without a walk.
template <class Record> class FirstOfName
{
public:
    explicit FirstOfName(const std::vector<Record*>& records)
    {
        // Since emplace leaves an existing key alone, a repeated name keeps its lowest index:
        // records A, B, A give A 0 and B 1. The index also fits the lists built in parallel with
        // the records, such as mMeshes.
        for (size_t i = 0; i < records.size(); ++i)
            mIndex.emplace(records[i]->name, static_cast<int>(i));
    }
    /// The index of the first record named `name`, or -1.
    int Find(const char* name) const
    {
        auto found = mIndex.find(name);
        return found == mIndex.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string, int> mIndex;
};

// A spotlight or camera motion "Key" gets a second node "Key.Target". The suffix keeps the pair
// apart in the name lookup that parent links go through.
std::string TargetName(const char* name)
{
    return std::string(name) + ".Target";
}

} // namespace

// Makes one attribute object per record, in record order, so that an index found by name in
// Create3DSNodeToKModelLookup fits both lists. It has to run before that method, and after
// ImportMaterials, whose material and texture tables the mesh conversion reads. A mesh with a bad
// index sets mStatus, and the loop goes on with the next record.
bool DezReader3ds::ImportAllObjects()
{
    mMeshes.assign(mMeshRecords.size(), nullptr);
    for (size_t i = 0; i < mMeshRecords.size(); ++i)
    {
        // A record without faces still gets its empty mesh, which keeps the indices aligned. The
        // names stay empty here because the nodes carry the file's names.
        mMeshes[i] = DezMesh::Create(mScene, "");
        if (mMeshRecords[i]->faceCount > 0)
            ConvertMesh3DStoDez(mMeshRecords[i], mMeshes[i]);
    }
    mOmniLights.assign(mOmniRecords.size(), nullptr);
    for (size_t i = 0; i < mOmniRecords.size(); ++i)
    {
        mOmniLights[i] = DezLight::Create(mScene, "");
        ConvertOmnilight3DStoDez(mOmniRecords[i], mOmniLights[i]);
    }
    mSpotLights.assign(mSpotRecords.size(), nullptr);
    mSpotTargets.assign(mSpotRecords.size(), nullptr);
    for (size_t i = 0; i < mSpotRecords.size(); ++i)
    {
        mSpotLights[i] = DezLight::Create(mScene, "");
        mSpotTargets[i] = DezMarker::Create(mScene, "");
        ConvertSpotlight3DStoDez(mSpotRecords[i], mSpotLights[i]);
    }
    mCameras.assign(mCameraRecords.size(), nullptr);
    mCameraTargets.assign(mCameraRecords.size(), nullptr);
    for (size_t i = 0; i < mCameraRecords.size(); ++i)
    {
        mCameras[i] = DezCamera::Create(mScene, "");
        mCameraTargets[i] = DezMarker::Create(mScene, "");
        ConvertCamera3DStoDez(mCameraRecords[i], mCameras[i]);
    }
    return true;
}

bool DezReader3ds::ConvertOmnilight3DStoDez(light3ds* /*record*/, DezLight* light)
{
    if (light)
        light->LightType.Set(DezLight::ePoint);
    return true;
}

bool DezReader3ds::ConvertSpotlight3DStoDez(light3ds* record, DezLight* light)
{
    if (!light)
        return true;
    light->LightType.Set(DezLight::eSpot);
    // The projector's file name is taken over only when the record has spot data, its projector
    // flag is set and a name is present; otherwise the light is a plain spot.
    if (record->spot && record->spot->useProjector && record->spot->projectorName)
        light->FileName.Set(DezString(record->spot->projectorName));
    return true;
}

bool DezReader3ds::ConvertCamera3DStoDez(camera3ds* record, DezCamera* camera)
{
    if (!camera)
        return true;
    // Both planes go from file units to scene units through mScale, and the far one is pushed out
    // ten times further: with a scale of 1, a far range of 1000 becomes 10000.
    camera->SetNearPlane(static_cast<double>(record->nearRange) * mScale);
    camera->SetFarPlane(static_cast<double>(record->farRange) * mScale * 10.0);
    // The focal length falls as the field of view grows: a fov of 50 gives 48, a fov of 60 gives
    // 40.
    camera->FocalLength.Set(2400.0 / static_cast<double>(record->fov));
    camera->SetApertureMode(DezCamera::eHorizontal);
    // The background comes from the file's database, not from the camera record, so every camera
    // gets the same colour. The pointer starts as null for InitBackground3ds, and the release has
    // to wait until the colour has been read out.
    background3ds* background = nullptr;
    InitBackground3ds(&background);
    GetBackground3ds(mDatabase, &background);
    camera->BackgroundColor.Set(
        DezDouble3(background->solidColor.r, background->solidColor.g, background->solidColor.b));
    ReleaseBackground3ds(&background);
    return true;
}

// Shifts the mesh's points so that the motion's pivot becomes their origin. mMeshPivots holds, for
// each mesh moved so far, the pivot already taken out of its points. The mesh is passed by
// reference because a node with a differing pivot may get a clone: the caller must go on with the
// pointer it gets back.
void DezReader3ds::MoveByPivot(size_t motion, DezMesh*& mesh)
{
    const point3ds& pivot = mObjectMotions[motion]->pivot;
    // The pivot takes the same axis swap as the points in AddFaces, (x, y, z) to (x, z, -y): a
    // pivot of (1, 2, 3) becomes (1, 3, -2), and at scale 1 the first shift is (-1, -3, 2).
    const std::vector<float> own = {pivot.x, pivot.z, -pivot.y};
    // This must stay the same factor as in AddFaces, or pivot and points would be in different
    // units.
    const double scale = mReferenceNode ? 1.0 : mScale;
    auto moved = mMeshPivots.find(mesh);
    std::vector<double> shift(3);
    if (moved == mMeshPivots.end())
    {
        // The mesh's first node moves it.
        mMeshPivots.emplace(mesh, own);
        for (int k = 0; k < 3; ++k)
            shift[static_cast<size_t>(k)] = -static_cast<double>(own[static_cast<size_t>(k)]) * scale;
    }
    else
    {
        // Nodes with the same pivot share one mesh; moving it again would take the pivot out
        // twice.
        if (moved->second == own)
            return;
        // A later node with another pivot gets a copy of its own, moved from where the
        // first node's pivot left it.
        DezMesh* copy = static_cast<DezMesh*>(mesh->Clone(DezObject::eDeepClone, mScene));
        if (!copy)
            return;
        // The clone's points already lack the first pivot, so only the difference is applied. With
        // a first pivot of 2 and an own pivot of 5, a point p stands at p - 2, the shift is -3,
        // and it ends at p - 5.
        for (int k = 0; k < 3; ++k)
            shift[static_cast<size_t>(k)] =
                (static_cast<double>(moved->second[static_cast<size_t>(k)]) - own[static_cast<size_t>(k)]) * scale;
        // The node creation looks up materials by mesh pointer, so the clone needs its own entry;
        // without it the clone's node would get no materials.
        mMeshMaterials[copy] = mMeshMaterials[mesh];
        mesh = copy;
        mMeshPivots.emplace(mesh, own);
    }
    DezVector4* points = mesh->GetControlPoints();
    for (int i = 0, n = mesh->GetControlPointsCount(); i < n; ++i)
        points[i] = DezVector4(points[i][0] + shift[0], points[i][1] + shift[1], points[i][2] + shift[2], points[i][3]);
}

// Makes a node for each motion, plus a target node for each spotlight and camera, and attaches the
// attribute whose record has the motion's name. Nothing is linked to a parent yet: the hierarchy
// methods do that later and rely on the node lists matching the motion lists index by index, with
// null where a node could not be made.
bool DezReader3ds::Create3DSNodeToKModelLookup()
{
    int order = 0;
    auto make = [this, &order](const std::string& name) {
        DezNode* node = DezNode::Create(mScene, DezNameToUTF8(name).c_str());
        // The creation rank lets Remember settle equal names the same way whatever order
        // mNodeOrder is walked in.
        mNodeOrder[node] = order++;
        return node;
    };
    const FirstOfName<mesh3ds> meshes(mMeshRecords);
    const FirstOfName<light3ds> omnis(mOmniRecords);
    const FirstOfName<light3ds> spots(mSpotRecords);
    const FirstOfName<camera3ds> cameras(mCameraRecords);
    // Which records a node shows: the others (a damaged node, or a second record of
    // the same name) are named once all nodes are made.
    std::vector<char> meshShown(mMeshRecords.size()), omniShown(mOmniRecords.size()),
        spotShown(mSpotRecords.size()), cameraShown(mCameraRecords.size());
    auto show = [](std::vector<char>& shown, int found) {
        if (found >= 0)
            shown[static_cast<size_t>(found)] = 1;
    };
    mObjectNodes.assign(mObjectMotions.size(), nullptr);
    for (size_t i = 0; i < mObjectMotions.size(); ++i)
    {
        const kfmesh3ds& motion = *mObjectMotions[i];
        std::string name = motion.name;
        // Motion "Box" with instance name "a" gives node "Box.a", while the mesh is still looked
        // up as "Box", so instances find the same record.
        if (motion.instanceName[0])
            name = name + "." + motion.instanceName;
        // With meshes switched off the node is still made, only without an attribute, so that
        // children linked to it keep their parent.
        const int found = mMesh ? meshes.Find(motion.name) : -1;
        DezMesh* mesh = found >= 0 ? mMeshes[static_cast<size_t>(found)] : nullptr;
        show(meshShown, found);
        DezNode* node = make(name);
        mObjectNodes[i] = node;
        if (!mesh || !node)
            continue;
        // This comes before the attribute and material steps because it may replace the mesh
        // pointer they use. Only the local pointer changes; mMeshes keeps the original. Three
        // nodes with pivots P, Q, Q thus show the original and two separate clones.
        MoveByPivot(i, mesh);
        node->SetNodeAttribute(mesh);
        // Every node showing the mesh takes its materials: the faces' material indices
        // are the mesh's, and an instance without the list would leave them to nothing.
        auto materials = mMeshMaterials.find(mesh);
        if (materials != mMeshMaterials.end())
            for (DezSurfaceMaterial* material : materials->second)
                mesh->AM(material, 0, node, false);
        if (mesh->GTC(0, DezLayerElement::eTextureDiffuse) > 0)
            node->SetShadingMode(DezNode::eTextureShading);
    }
    mOmniNodes.assign(mOmniMotions.size(), nullptr);
    for (size_t i = 0; i < mOmniMotions.size(); ++i)
    {
        DezNode* node = make(mOmniMotions[i]->name);
        mOmniNodes[i] = node;
        const int found = mLight ? omnis.Find(mOmniMotions[i]->name) : -1;
        show(omniShown, found);
        if (node && found >= 0 && mOmniLights[static_cast<size_t>(found)])
            node->SetNodeAttribute(mOmniLights[static_cast<size_t>(found)]);
    }
    mSpotNodes.assign(mSpotMotions.size(), nullptr);
    mSpotTargetNodes.assign(mSpotMotions.size(), nullptr);
    for (size_t i = 0; i < mSpotMotions.size(); ++i)
    {
        DezNode* node = make(mSpotMotions[i]->name);
        DezNode* target = make(TargetName(mSpotMotions[i]->name));
        mSpotNodes[i] = node;
        mSpotTargetNodes[i] = target;
        const int found = mLight ? spots.Find(mSpotMotions[i]->name) : -1;
        show(spotShown, found);
        // Light and marker are attached together or not at all, so a spotlight never stands
        // without its target's marker.
        if (node && target && found >= 0 && mSpotLights[static_cast<size_t>(found)])
        {
            node->SetNodeAttribute(mSpotLights[static_cast<size_t>(found)]);
            target->SetNodeAttribute(mSpotTargets[static_cast<size_t>(found)]);
        }
    }
    mCameraNodes.assign(mCameraMotions.size(), nullptr);
    mCameraTargetNodes.assign(mCameraMotions.size(), nullptr);
    for (size_t i = 0; i < mCameraMotions.size(); ++i)
    {
        DezNode* node = make(mCameraMotions[i]->name);
        DezNode* target = make(TargetName(mCameraMotions[i]->name));
        mCameraNodes[i] = node;
        mCameraTargetNodes[i] = target;
        const int found = mCamera ? cameras.Find(mCameraMotions[i]->name) : -1;
        show(cameraShown, found);
        if (node && target && found >= 0 && mCameras[static_cast<size_t>(found)])
        {
            node->SetNodeAttribute(mCameras[static_cast<size_t>(found)]);
            target->SetNodeAttribute(mCameraTargets[static_cast<size_t>(found)]);
        }
    }
    DezUserNotification* notification = mManager.GetUserNotification();
    auto notify = [notification](const char* kind, const auto& records, const std::vector<char>& shown) {
        for (size_t i = 0; notification && i < records.size(); ++i)
            if (!shown[i])
                notification->AddDetail(DezUserNotification::eFileIONotify,
                                        DezString((std::string(kind) + " \"" + DezNameToUTF8(records[i]->name) +
                                            "\" is not read: no node of the key-frame data shows it").c_str()));
    };
    // The switches are checked again because a kind that is switched off finds no records, and
    // each of its records would be reported as not shown.
    if (mMesh)
        notify("Mesh", mMeshRecords, meshShown);
    if (mLight)
    {
        notify("Light", mOmniRecords, omniShown);
        notify("Spotlight", mSpotRecords, spotShown);
    }
    if (mCamera)
        notify("Camera", mCameraRecords, cameraShown);
    return true;
}

DezNode* DezReader3ds::BaseNode() const
{
    return mReferenceNode && mReference ? mReference : mScene->GetRootNode();
}

// Enters the node under its name for the parent lookup. The lowest rank wins a shared name: of two
// nodes "Box" with ranks 3 and 7, the one with 3 is kept, whichever comes first. A node not in
// mNodeOrder, such as the scene's root, ranks -1 and so goes before the file's nodes; on equal
// ranks the earlier entry stays.
void DezReader3ds::Remember(DezNode* node)
{
    auto order = mNodeOrder.find(node);
    const int rank = order == mNodeOrder.end() ? -1 : order->second;
    auto [at, added] = mPlaced.emplace(node->GetName(), std::make_pair(rank, node));
    if (!added && rank < at->second.first)
        at->second = {rank, node};
}

// Returns false both for an unknown parent name and for a link AddChild refuses, so PlaceNode
// treats the two alike and falls back to the base node.
bool DezReader3ds::UniteWithParent(DezNode* node, const char* parentName)
{
    // Parent names are the file's, as the node names were before they became UTF-8.
    auto found = mPlaced.find(DezNameToUTF8(parentName));
    return found != mPlaced.end() && found->second.second->AddChild(node);
}

void DezReader3ds::PlaceNode(DezNode* node, const char* parentName, bool* placedUnderParent)
{
    // The flag is cleared before any return, so a null node or a fallback to the base node reads
    // as not placed under the parent.
    if (placedUnderParent)
        *placedUnderParent = false;
    if (!node)
        return;
    if (parentName[0] && UniteWithParent(node, parentName))
    {
        if (placedUnderParent)
            *placedUnderParent = true;
        return;
    }
    BaseNode()->AddChild(node);
}

// The node has to be placed first, because a target without a parent name of its own follows it:
// under the same parent if that link succeeded, else under the base node. A node whose parent
// "Rig" is not found thus has its target beside it at the base.
void DezReader3ds::PlaceWithTarget(DezNode* node, DezNode* target, const char* parentName,
                                   const char* targetParentName, bool spot)
{
    bool underParent = false;
    PlaceNode(node, parentName, &underParent);
    if (!target)
        return;
    if (targetParentName[0])
        PlaceNode(target, targetParentName, nullptr);
    else
        PlaceNode(target, underParent ? parentName : "", nullptr);
    if (!node)
        return;
    node->SetTarget(target);
    if (spot)
        node->SetPostTargetRotation(DezVector4(0.0, 0.0, 90.0, 0.0));
}

// Fills mPlaced, which the omni light, spotlight and camera hierarchies also search through
// PlaceNode, so this has to run before them even when the file has no meshes.
bool DezReader3ds::ImportMeshHierarchy(DezScene& scene)
{
    // Every node is made before any is placed, and a parent is looked for among all of
    // them: an object linked to a camera or light, or to a node listed after it, keeps
    // its parent. A link that would close a cycle is refused by AddChild; that node
    // goes under the base node.
    mPlaced.clear();
    // The root goes in before the reference node, so it keeps the name if both have the same one
    // and the same rank.
    Remember(scene.GetRootNode());
    if (mReference)
        Remember(mReference);
    // A node that could not be made leaves a null key in mNodeOrder, which is passed over here.
    for (const auto& [node, order] : mNodeOrder)
        if (node)
            Remember(node);
    for (size_t i = 0; i < mObjectNodes.size(); ++i)
        PlaceNode(mObjectNodes[i], mObjectMotions[i]->parentName, nullptr);
    return true;
}

namespace
{

// Whether some scale key of the motion scales its axes unequally.
bool ScalesUnequally(const kfmesh3ds& motion)
{
    if (!motion.scales)
        return false;
    for (uint32_t k = 0; k < motion.scaleKeyCount; ++k)
    {
        const point3ds& s = motion.scales[k];
        // The tolerance is relative to the largest magnitude, so tiny and huge scales are judged
        // alike: (2, 2, 2.1) differs by 0.1 against about 0.000002 and counts as unequal. Signs
        // are compared too, so (1, -1, 1) is unequal, while a key of three zeros is not.
        const double largest = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
        if (std::fabs(s.x - s.y) > 1e-6 * largest || std::fabs(s.y - s.z) > 1e-6 * largest)
            return true;
    }
    return false;
}

} // namespace

// Walks the children as linked at the time of the call, so it has to come after all nodes are
// placed; a node linked later would keep the default.
void DezReader3ds::InheritFullMatrices()
{
    // A 3DS node's matrix is its parent's matrix times its own translation, rotation and
    // scaling: the scaling of a parent acts after the rotation of a child, so a child
    // turned under a parent of unequal scaling is sheared. Every node below an object
    // with unequal scale keys composes so; elsewhere both ways agree, and nodes keep
    // the default.
    std::vector<DezNode*> open;
    for (size_t i = 0; i < mObjectNodes.size(); ++i)
        if (mObjectNodes[i] && ScalesUnequally(*mObjectMotions[i]))
            open.push_back(mObjectNodes[i]);
    // Seeded with the starting nodes, so that none is walked twice when one lies below another.
    std::unordered_set<DezNode*> done(open.begin(), open.end());
    while (!open.empty())
    {
        DezNode* node = open.back();
        open.pop_back();
        for (int c = 0, n = node->GetChildCount(); c < n; ++c)
        {
            DezNode* child = node->GetChild(c);
            if (!child)
                continue;
            // Set before the check of done: when an unequally scaled object lies below another
            // one, it is in done from the start but still needs the type for its own parent's
            // scaling. A starting node with no such object above it keeps the default.
            child->SetTransformationInheritType(DezTransform::eInheritRSrs);
            if (done.insert(child).second)
                open.push_back(child);
        }
    }
}

bool DezReader3ds::ImportOmnilightHierarchy(DezScene& /*scene*/)
{
    // Parent names resolve through mPlaced as ImportMeshHierarchy left it, so a light can hang
    // below any named node of the file.
    for (size_t i = 0; i < mOmniNodes.size(); ++i)
        PlaceNode(mOmniNodes[i], mOmniMotions[i]->parentName, nullptr);
    return true;
}

bool DezReader3ds::ImportSpotlightHierarchy(DezScene& /*scene*/)
{
    for (size_t i = 0; i < mSpotNodes.size(); ++i)
        PlaceWithTarget(mSpotNodes[i], mSpotTargetNodes[i], mSpotMotions[i]->parentName,
                        mSpotMotions[i]->targetParentName, true);
    return true;
}

bool DezReader3ds::ImportCameraHierarchy(DezScene& /*scene*/)
{
    // Passing false leaves out the extra turn about the third axis that spotlights get after
    // aiming at their target.
    for (size_t i = 0; i < mCameraNodes.size(); ++i)
        PlaceWithTarget(mCameraNodes[i], mCameraTargetNodes[i], mCameraMotions[i]->parentName,
                        mCameraMotions[i]->targetParentName, false);
    return true;
}

} // namespace diviva
