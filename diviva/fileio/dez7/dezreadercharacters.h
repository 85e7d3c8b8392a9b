// Rigging record readers shared by the DEZ 6 and DEZ 7 readers: pose entries,
// character links by group, their rotation spaces, the parent constraint's
// offsets of version 101 files and the nested pose documents of the oldest
// generation.
#pragma once

#include <functional>

namespace diviva
{

class DezCharacter;
struct DezCharacterLink;
class DezConstraint;
class DezIO;
class DezIOSettings;
class DezManager;
class DezMatrix;
class DezNode;
class DezPose;
class DezScene;

/// Up to "NbPoseNodes" "PoseNode" blocks, never more than are present: `node` reads
/// the entry's "Node" field (null drops the entry), `matrix` its "Matrix"; a bind
/// pose's entries are global whatever "Local" says.
void DezReadPoseEntries(DezIO& io, DezPose& pose, bool bindPose, const std::function<DezNode*()>& node,
                        const std::function<void(DezMatrix&)>& matrix);

/// The single-link blocks, then the group blocks of a character, in file order.
void DezReadCharacterLinks(DezIO& io, DezCharacter& character);

/// The "LINK" records of a group block: by name when the first has one, else in order.
void DezReadCharacterLinkGroup(DezIO& io, DezCharacter& character, int group);

/// The current link block into the character's link of that node id (none: nothing).
void DezReadCharacterLink(DezIO& io, DezCharacter& character, int nodeId);

/// "ROTATIONSPACE" into the link.
void DezReadCharacterLinkRotationSpace(DezIO& io, DezCharacterLink& link);

/// For a parent constraint whose "Version" is 101: the first source's rotation and
/// translation offsets from "Offset".
void DezReadParentConstraintOffset(DezIO& io, DezConstraint& constraint);

/// How deep pose documents may nest in each other.
inline constexpr int kDezMaxNestedPoseDepth = 16;

/// Imports the open nested block as a document of the oldest generation into the
/// pose scene, the content options off meanwhile and restored after (each saved
/// as read with `optionDefault`); the import's result. A pose nested deeper than
/// kDezMaxNestedPoseDepth in the documents being imported is not read: the
/// stream's status becomes eInvalidFile and the result false.
bool DezImportNestedPose(DezIO& io, DezManager& manager, DezIOSettings* settings, DezScene* poseScene,
                         bool optionDefault);

} // namespace diviva
