// Rigging records shared by the DEZ writers.
#include "diviva/fileio/dezkit/dezwriterrigging.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

#include <iterator>
#include <string>

namespace diviva
{

namespace
{

/// The export options a pose document of the oldest generation is written without.
const char* const kDezPoseDocumentOptions[] = {"Model", "Material",  "Texture",         "Shape",   "Gobo",
                                               "Pivot", "Animation", "Global_Settings", "EMBEDDED"};

// Puts the first three components into one field as three values in a row. The fourth component of
// the vector is dropped, so callers may leave it at whatever it holds.
void DezWriteThreeD(DezIO& io, const char* name, const DezVector4& value)
{
    io.FieldWriteBegin(name);
    io.FieldWriteD(value[0]);
    io.FieldWriteD(value[1]);
    io.FieldWriteD(value[2]);
    io.FieldWriteEnd();
}

/// The three values of a valid property into the offset.
void DezRefreshLinkOffset(const DezProperty& property, DezVector4& offset)
{
    // An invalid property leaves the offset alone, so the value already stored in the link is the
    // one that gets written.
    if (!property.IsValid())
        return;
    DezDouble3 value;
    // The offset changes only when the read succeeds. Its fourth component is carried over from
    // the old offset because the property supplies just three values: (1, 2, 3) read over (9, 9,
    // 9, 1) gives (1, 2, 3, 1).
    if (property.Get(&value, eDezDouble3))
        offset = DezVector4(value[0], value[1], value[2], offset[3]);
}

void DezWriteIndexList(DezIO& io, const char* name, const DezArray<int>& values)
{
    // An empty list produces no field at all instead of a field without values.
    if (values.GetCount() == 0)
        return;
    io.FieldWriteBegin(name);
    for (int i = 0; i < values.GetCount(); ++i)
        io.FieldWriteI(values[i]);
    io.FieldWriteEnd();
}

} // namespace

bool DezCharacterLinkWritten(DezCharacter& character, int nodeId, DezScene& scene)
{
    // The id travels as a plain int because the header only forward declares DezCharacter, whose
    // nested enum cannot be named there; the cast back happens at the lookup.
    const DezCharacterLink* link = character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    // A template name is enough by itself. Without one, a link whose node belongs to another scene
    // is refused, just like a link without a node.
    return link && ((link->mNode && link->mNode->GetScene() == &scene) || !link->mTemplateName.IsEmpty());
}

void DezWriteCharacterLink(DezIO& io, DezCharacter& character, int nodeId, DezScene& scene)
{
    if (!DezCharacterLinkWritten(character, nodeId, scene))
        return;
    // The pointer can be dereferenced without a null check because DezCharacterLinkWritten has
    // just made the same lookup and returns false for a null link.
    DezCharacterLink& link = *character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    if (!link.mTemplateName.IsEmpty())
        io.FieldWriteS("NAME", link.mTemplateName);
    // The refresh stores into the link itself, which is why the character is taken by non-const
    // reference. It has to come before the loop that writes the offsets, or that loop would write
    // the old numbers.
    DezRefreshLinkOffset(link.mPropertyOffsetT, link.mOffsetT);
    DezRefreshLinkOffset(link.mPropertyOffsetR, link.mOffsetR);
    DezRefreshLinkOffset(link.mPropertyOffsetS, link.mOffsetS);
    DezRefreshLinkOffset(link.mPropertyParentOffsetR, link.mParentROffset);
    // Pairs three field names with the offset they come from. The values are references into the
    // link, not copies, so the table must not outlive it.
    const struct
    {
        const char* names[3];
        const DezVector4& value;
    } offsets[] = {{{"TOFFSETX", "TOFFSETY", "TOFFSETZ"}, link.mOffsetT},
                   {{"ROFFSETX", "ROFFSETY", "ROFFSETZ"}, link.mOffsetR},
                   {{"SOFFSETX", "SOFFSETY", "SOFFSETZ"}, link.mOffsetS},
                   {{"PARENTROFFSETX", "PARENTROFFSETY", "PARENTROFFSETZ"}, link.mParentROffset}};
    // Writes twelve fields, one number each, from TOFFSETX to PARENTROFFSETZ. Offsets of zero are
    // written too.
    for (const auto& offset : offsets)
        for (int c = 0; c < 3; ++c)
            io.FieldWriteD(offset.names[c], offset.value[c]);
    if (link.mHasRotSpace)
        DezWriteCharacterLinkRotationSpace(io, link);
}

void DezWriteCharacterLinkGroup(DezIO& io, DezCharacter& character, int group, DezScene& scene, int maxVersion)
{
    const auto groupId = static_cast<DezCharacter::EGroupId>(group);
    for (int i = 0, n = DezCharacter::GetCharacterGroupCount(groupId); i < n; ++i)
    {
        const int nodeId = DezCharacter::GetCharacterGroupElementByIndex(groupId, i);
        // The link is tested here although DezWriteCharacterLink tests it again: by then the LINK
        // field and its block would be open, and an unwritten link would leave an empty one
        // behind. With a maxVersion of 2, an element of version 3 is skipped and one of version 2
        // stays; the default INT_MAX filters nothing by version.
        if (DezCharacter::GetCharacterGroupVersionByIndex(groupId, i) > maxVersion ||
            !DezCharacterLinkWritten(character, nodeId, scene))
            continue;
        io.FieldWriteBegin("LINK");
        io.FieldWriteC(DezCharacter::GetCharacterGroupNameByIndex(groupId, i));
        io.FieldWriteBlockBegin();
        DezWriteCharacterLink(io, character, nodeId, scene);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}

void DezWriteCharacterLinkRotationSpace(DezIO& io, DezCharacterLink& link)
{
    io.FieldWriteBegin("ROTATIONSPACE");
    io.FieldWriteBlockBegin();
    DezWriteThreeD(io, "PRE", link.mPreRotation);
    DezWriteThreeD(io, "POST", link.mPostRotation);
    io.FieldWriteD("AXISLEN", link.mAxisLen);
    io.FieldWriteI("ORDER", link.mRotOrder);
    // The same three flags serve both limits, so the minimum fields must be written before
    // GetMaxActive overwrites them.
    bool x = false, y = false, z = false;
    link.mRLimits.GetMinActive(x, y, z);
    io.FieldWriteI("XMINENABLE", x ? 1 : 0);
    io.FieldWriteI("YMINENABLE", y ? 1 : 0);
    io.FieldWriteI("ZMINENABLE", z ? 1 : 0);
    link.mRLimits.GetMaxActive(x, y, z);
    io.FieldWriteI("XMAXENABLE", x ? 1 : 0);
    io.FieldWriteI("YMAXENABLE", y ? 1 : 0);
    io.FieldWriteI("ZMAXENABLE", z ? 1 : 0);
    // The limits come as three values each and are wrapped in a DezVector4 only to suit
    // DezWriteThreeD, which ignores the fourth component.
    const DezDouble3 min = link.mRLimits.GetMin(), max = link.mRLimits.GetMax();
    DezWriteThreeD(io, "MIN", DezVector4(min[0], min[1], min[2]));
    DezWriteThreeD(io, "MAX", DezVector4(max[0], max[1], max[2]));
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

void DezWriteCharacterLinks(DezIO& io, DezCharacter& character, DezScene& scene, int maxVersion)
{
    // Opens a field and its block, runs the given writer inside, then closes both in reverse
    // order. The writer is called at once and not kept, so the lambdas below can capture their
    // loop variable by reference.
    auto block = [&io](const char* field, auto write) {
        io.FieldWriteBegin(field);
        io.FieldWriteBlockBegin();
        write();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    };
    for (const DezCharacterSingleLinkField& link : kDezCharacterSingleLinks)
        block(link.mField, [&] { DezWriteCharacterLink(io, character, link.mNodeId, scene); });
    for (const DezCharacterGroupField& group : kDezCharacterGroups)
        block(group.mField, [&] { DezWriteCharacterLinkGroup(io, character, group.mGroup, scene, maxVersion); });
}

void DezWriteSelectionNodeFields(DezIO& io, DezSelectionNode& node)
{
    // When the node has no selected object, its own name goes out under the "Model::" prefix
    // instead, so the field is present either way.
    DezObject* selected = node.GetSelectionObject();
    io.FieldWriteS("Node", DezManager::PrefixName("Model::", (selected ? selected : &node)->GetName()));
    io.FieldWriteI("IsTheNodeInSet", node.mIsTheNodeInSet ? 1 : 0);
    DezWriteIndexList(io, "VertexIndexArray", node.mVertexIndexArray);
    DezWriteIndexList(io, "EdgeIndexArray", node.mEdgeIndexArray);
    DezWriteIndexList(io, "PolygonIndexArray", node.mPolygonIndexArray);
}

void DezWriteSelectionSetFields(DezIO& io, DezSelectionSet& set)
{
    DezArray<DezSelectionNode*> nodes;
    DezArray<DezObject*> objects;
    // One call sorts the members into two arrays, and the array an object lands in decides its
    // prefix: "SelectionNode::" or "Model::".
    set.GetSelectionNodesAndDirectObjects(nodes, objects);
    io.FieldWriteI("NbMembers", set.GetSrcObjectCount());
    for (int i = 0; i < nodes.GetCount(); ++i)
        io.FieldWriteS("Member", DezManager::PrefixName("SelectionNode::", nodes[i]->GetName()));
    for (int i = 0; i < objects.GetCount(); ++i)
        io.FieldWriteS("Member", DezManager::PrefixName("Model::", objects[i]->GetName()));
}

bool DezWriteContainerContents(DezIO& io, DezContainer& container)
{
    // Every template gets its field, so a reader pairs them with the extended names
    // in order; only regular files are read.
    auto embed = [&io](const DezString& path, const DezClassId& classId) {
        io.FieldWriteBegin("Content");
        // With an embedding callback the test for a regular file is skipped, so the path need not
        // exist on disk. If both tests fail, FieldWriteEmbeddedFile is not called, yet the field
        // is still closed below.
        const bool embedded = (io.GetHaveEmbeddedFileCallback() || DezIsRegularFile(path.Buffer())) &&
                              io.FieldWriteEmbeddedFile(path, path, classId);
        io.FieldWriteEnd();
        return embedded;
    };
    bool result = embed(container.TemplatePath.Get(), DezContainer::ClassId);
    // A container without a template object contributes just the field for its own path.
    if (const DezContainerTemplate* containerTemplate = container.mContainerTemplate)
        for (int i = 0; i < containerTemplate->GetExtendTemplateCount(); ++i)
            result = embed(DezString(containerTemplate->GetExtendTemplatePathAt(static_cast<unsigned>(i))),
                           DezContainerTemplate::ClassId);
    return result;
}

bool DezExportNestedPose(DezIO& io, DezManager& manager, DezIOSettings* settings, DezScene* poseScene)
{
    // This return and the next come before any option or the container mode is touched, so they
    // have nothing to restore.
    if (!poseScene)
        return false;
    DezExporter* exporter = DezExporter::Create(&manager, "");
    if (!exporter)
        return false;
    // The exporter works on the caller's settings object, not a private one, so the options
    // switched off below have to be put back afterwards.
    exporter->SetIOSettings(settings);
    auto path = [](const char* option) { return std::string(kExportDezPrefix) + option; };
    // Holds the old values by position in kDezPoseDocumentOptions; both loops must walk that table
    // in the same order. With null settings neither loop runs.
    bool saved[std::size(kDezPoseDocumentOptions)] = {};
    for (size_t i = 0; i < std::size(kDezPoseDocumentOptions) && settings; ++i)
    {
        const std::string option = path(kDezPoseDocumentOptions[i]);
        // The old value has to be read before the next line sets the option to false.
        saved[i] = settings->GetBoolProp(option.c_str(), false);
        settings->SetBoolProp(option.c_str(), false);
    }
    // The nested document goes through the same DezIO as the document around it, so the earlier
    // mode is remembered and returns as soon as the export ends. Otherwise the rest of the outer
    // document would be written in the old mode.
    const bool before = io.IsBeforeVersion6();
    io.SetIsBeforeVersion6(true);
    const bool result = exporter->Export(poseScene, &io);
    io.SetIsBeforeVersion6(before);
    // The result is already held in a local, so the exporter can go before the options are
    // restored.
    exporter->Destroy();
    for (size_t i = 0; i < std::size(kDezPoseDocumentOptions) && settings; ++i)
        settings->SetBoolProp(path(kDezPoseDocumentOptions[i]).c_str(), saved[i]);
    return result;
}

bool DezForEachCharacterPose(DezScene& scene, const std::function<void(DezCharacterPose&)>& write)
{
    // The count is read once, so the loop length does not follow changes that the callback makes
    // to the list.
    const int count = scene.GetCharacterPoseCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* object = scene.GetCharacterPose(i);
        if (object && object->Is<DezCharacterPose>())
            write(static_cast<DezCharacterPose&>(*object));
    }
    // The answer depends on the list, not on the calls made: a list with one object that is not a
    // pose returns true without calling the callback.
    return count > 0;
}

} // namespace diviva
