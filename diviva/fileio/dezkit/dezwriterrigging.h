// Rigging records that the DEZ writers of every generation share: a character's
// links and link groups, selection nodes and sets, container template contents and
// the nested character-pose documents of the oldest generation.
#pragma once

#include <climits>
#include <functional>

namespace diviva
{

class DezCharacter;
class DezCharacterPose;
struct DezCharacterLink;
class DezContainer;
class DezIO;
class DezIOSettings;
class DezManager;
class DezScene;
class DezSelectionNode;
class DezSelectionSet;

/// Whether the character's link of that node id is written: it has a node of the
/// scene being written or a template name.
bool DezCharacterLinkWritten(DezCharacter& character, int nodeId, DezScene& scene);

/// The fields of one link (nothing when it is not written); the link's offsets are
/// first refreshed from their properties and keep what was written.
void DezWriteCharacterLink(DezIO& io, DezCharacter& character, int nodeId, DezScene& scene);

/// A "LINK" field, named by the element, per written link of the group whose element
/// came with a library version of at most `maxVersion`.
void DezWriteCharacterLinkGroup(DezIO& io, DezCharacter& character, int group, DezScene& scene,
                                int maxVersion = INT_MAX);

/// "ROTATIONSPACE" of a link.
void DezWriteCharacterLinkRotationSpace(DezIO& io, DezCharacterLink& link);

/// The single-link blocks, then the group blocks of a character, each written also
/// when it stays empty.
void DezWriteCharacterLinks(DezIO& io, DezCharacter& character, DezScene& scene, int maxVersion = INT_MAX);

/// The fields of a selection node: its node, whether the whole node is in the set and
/// the index lists that are not empty.
void DezWriteSelectionNodeFields(DezIO& io, DezSelectionNode& node);

/// The members of a selection set: their count, then its selection nodes, then the
/// objects it selects directly.
void DezWriteSelectionSetFields(DezIO& io, DezSelectionSet& set);

/// A "Content" field per template file of the container (its own, then the extended
/// ones); only a regular file (or one the embedding callback supplies) is embedded,
/// anything else leaves its field empty and counts as missing. The result of the last
/// template.
bool DezWriteContainerContents(DezIO& io, DezContainer& container);

/// Exports the pose scene into the open block as a document of the oldest generation:
/// the nine content export options off and the container in its oldest mode meanwhile,
/// both restored after. The export's result.
bool DezExportNestedPose(DezIO& io, DezManager& manager, DezIOSettings* settings, DezScene* poseScene);

/// Calls `write` for every character pose the scene lists (other objects in its list
/// skipped); whether the list holds any object.
bool DezForEachCharacterPose(DezScene& scene, const std::function<void(DezCharacterPose&)>& write);

} // namespace diviva
