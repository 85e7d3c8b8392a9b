// DezCharacterPose: one pose of a character, kept as a small scene of its own that
// holds the posed nodes and a character "PoseCharacter" linked to them. The DEZ
// readers and writers move the pose scene through a nested DEZ 5 document.
#pragma once

#include <cstdint>

#include "diviva/constraints/dezcharacter.h"

namespace diviva
{

class DezScene;

class DezCharacterPose : public DezObject
{
    DEZ_OBJECT_DECLARE(DezCharacterPose, DezObject)

public:
    /// Empties the pose scene and creates its "PoseCharacter".
    void Reset();
    /// The owned pose scene (null after Copy).
    DezScene* GetPoseScene() const { return mPoseScene; }
    /// The pose scene's root node; null without a scene.
    DezNode* GetRootNode() const;
    /// The pose scene's first character, or null.
    DezCharacter* GetCharacter() const;

    /// The link's offset matrix (T, R in Euler degrees, S); false without a set link.
    bool GetOffset(DezCharacter::ENodeId id, DezAMatrix& offset) const;
    /// The linked node's local translation, rotation and scaling; false without a node.
    bool GetLocalPosition(DezCharacter::ENodeId id, DezVector4& translation, DezVector4& rotation,
                          DezVector4& scaling) const;
    /// The linked node's global transform; false without a node.
    bool GetGlobalPosition(DezCharacter::ENodeId id, DezAMatrix& transform) const;

    /// Copies the properties; the pose is left without a scene.
    DezObject& Copy(const DezObject& other) override;
    /// A deep clone with its own deep copy of the pose scene (`set` being the clone
    /// manager's); other types go to the base.
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* set = nullptr) const override;

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    /// Destroys the pose scene with its members; in wipe mode only forgets it (the
    /// wiping code destroys it).
    void DestroyPoseScene();

    DezScene* mPoseScene;
    /// The pose scene's unique id: the manager may destroy the scene first (it ends
    /// documents before objects), and the pose then must not destroy it again.
    uint64_t mPoseSceneId = 0;
};

} // namespace diviva
