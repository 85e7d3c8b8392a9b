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

/// Gives the node a link block names (its "MODEL" field), null for none. Formats that
/// link nodes through connections pass none and keep the link's node as it is.
using DezLinkModelReader = std::function<DezNode*()>;

/// The single-link blocks, then the group blocks of a character, in file order.
void DezReadCharacterLinks(DezIO& io, DezCharacter& character, const DezLinkModelReader& model = {});

/// The "LINK" records of a group block, each entered block handed to `read` with the
/// node id it stands for: by name when the first record has one (found in the groups
/// up to this one), else in order, records beyond the group's elements skipped.
void DezReadLinkRecords(DezIO& io, int group, const std::function<void(int nodeId)>& read);

/// The "LINK" records of a group block into the character's links (see DezReadLinkRecords).
void DezReadCharacterLinkGroup(DezIO& io, DezCharacter& character, int group, const DezLinkModelReader& model = {});

/// The current link block into the character's link of that node id (none: nothing).
/// With `model`, the link's node becomes the one it gives and its link property follows.
void DezReadCharacterLink(DezIO& io, DezCharacter& character, int nodeId, const DezLinkModelReader& model = {});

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
/// stream's status becomes eInvalidFile and the result false. The container reads
/// the old layout meanwhile, or keeps its layout with `keepLayout`; its switch comes back.
bool DezImportNestedPose(DezIO& io, DezManager& manager, DezIOSettings* settings, DezScene* poseScene,
                         bool optionDefault, bool keepLayout = false);

} // namespace diviva
