/*
 * Keeps a character pose as a separate scene owned by the pose object. Construct creates that
 * scene and Reset fills it with one character; the getters walk from scene to character to link to
 * node and report a missing step as null or false. The scene is tracked by a pointer plus its
 * unique id, and DestroyPoseScene uses both to decide whether there is still something to destroy.
 * Destruct and Copy go through it, while a deep Clone gives the copy a scene of its own.
 */
#include "diviva/constraints/dezcharacterpose.h"

#include "diviva/geometry/dezdeformer.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezclonemanager.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCharacterPose)

DezCharacterPose::DezCharacterPose(DezManager& manager, const char* name)
    : DezObject(manager, name), mPoseScene(nullptr)
{
}

void DezCharacterPose::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mPoseScene = DezScene::Create(GetDezManager(), "");
    // The id is taken while the scene surely exists, because DestroyPoseScene needs it later
    // without following the pointer; 0 goes with a null scene.
    mPoseSceneId = mPoseScene ? mPoseScene->GetUniqueID() : 0;
    Reset();
}

void DezCharacterPose::Reset()
{
    if (!mPoseScene)
        return;
    mPoseScene->Clear();
    mPoseScene->CreateCharacter("PoseCharacter");
}

void DezCharacterPose::DestroyPoseScene()
{
    if (!mPoseScene)
        return;
    if (GetWipeMode())
    {
        // Whoever wipes destroys the pose scene: a scene's ForceKill does so after its
        // poses, and the manager ends its documents before its other objects.
        mPoseScene = nullptr;
        return;
    }
    // Only a scene the manager still holds is destroyed; the pointer is compared, never
    // followed, until it is found among the live documents.
    bool alive = false;
    if (DezManager* manager = GetDezManager())
    {
        for (int i = 0, count = manager->GetDocumentCount(); i < count && !alive; ++i)
        {
            DezDocument* document = manager->GetDocument(i);
            // The address alone is not enough: a new document could occupy the memory of a
            // destroyed pose scene, and the id tells the two apart.
            alive = document == mPoseScene && document->GetUniqueID() == mPoseSceneId;
        }
    }
    if (!alive)
    {
        mPoseScene = nullptr;
        return;
    }
    // The scene destroys its members with itself (its root node included, which it
    // must not lose before).
    mPoseScene->Destroy();
    mPoseScene = nullptr;
}

void DezCharacterPose::Destruct(bool recursive)
{
    // Goes before the base teardown, since DestroyPoseScene still asks this object for its wipe
    // mode and manager.
    DestroyPoseScene();
    ParentClass::Destruct(recursive);
}

DezObject& DezCharacterPose::Copy(const DezObject& other)
{
    // A source that fails this test leaves the pose untouched, its scene included.
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    DestroyPoseScene();
    return *this;
}

DezObject* DezCharacterPose::Clone(ECloneType type, DezObject* container, void* set) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, set);
    DezCloneManager::CloneSetEntry* entry = DezCloneManager::FindEntry(set, this);
    if (DezObject* existing = DezCloneManager::ExistingClone(entry, DezCharacterPose::ClassId))
        return existing;
    auto* clone = static_cast<DezCharacterPose*>(DezDeformerLinks::CreateCloneOf(*this, container));
    if (!clone)
        return nullptr;
    clone->Copy(*this); // leaves the clone without a scene
    // Registered before the scene is cloned, so a later request with the same set finds this clone
    // through ExistingClone.
    if (entry)
        entry->GetValue().mClone = clone;
    DezObject* scene = mPoseScene ? mPoseScene->Clone(eDeepClone, nullptr, nullptr) : nullptr;
    // The static_cast below checks nothing, so a copy of another class is destroyed here and the
    // clone ends up with a null scene and id 0.
    if (scene && !scene->Is<DezScene>())
    {
        scene->Destroy();
        scene = nullptr;
    }
    clone->mPoseScene = static_cast<DezScene*>(scene);
    clone->mPoseSceneId = scene ? scene->GetUniqueID() : 0;
    return clone;
}

DezNode* DezCharacterPose::GetRootNode() const
{
    return mPoseScene ? mPoseScene->GetRootNode() : nullptr;
}

DezCharacter* DezCharacterPose::GetCharacter() const
{
    return mPoseScene ? static_cast<DezCharacter*>(mPoseScene->GetCharacter(0)) : nullptr;
}

bool DezCharacterPose::GetOffset(DezCharacter::ENodeId id, DezAMatrix& offset) const
{
    DezCharacter* character = GetCharacter();
    DezCharacterLink link;
    // Only the link is needed here: unlike in the two position getters, a link without a node
    // still yields an offset. On false, offset keeps its old value.
    if (!character || !character->GetCharacterLink(id, &link))
        return false;
    offset.SetTRS(link.mOffsetT, link.mOffsetR, link.mOffsetS);
    return true;
}

bool DezCharacterPose::GetLocalPosition(DezCharacter::ENodeId id, DezVector4& translation, DezVector4& rotation,
                                        DezVector4& scaling) const
{
    DezCharacter* character = GetCharacter();
    DezCharacterLink link;
    // The node is tested before any output is written, so on false the three vectors keep their
    // old values.
    if (!character || !character->GetCharacterLink(id, &link) || !link.mNode)
        return false;
    translation = link.mNode->EvaluateLocalTranslation(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    rotation = link.mNode->EvaluateLocalRotation(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    scaling = link.mNode->EvaluateLocalScaling(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    return true;
}

bool DezCharacterPose::GetGlobalPosition(DezCharacter::ENodeId id, DezAMatrix& transform) const
{
    DezCharacter* character = GetCharacter();
    DezCharacterLink link;
    if (!character || !character->GetCharacterLink(id, &link) || !link.mNode)
        return false;
    transform = link.mNode->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    return true;
}

} // namespace diviva
