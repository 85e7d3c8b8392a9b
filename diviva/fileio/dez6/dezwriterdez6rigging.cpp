// Sub-documents, containers, selection nodes and sets, plain collections, character
// poses, control-set plugs and constraints (characters with their links) of a DEZ 6
// write. A character pose holds its scene as a nested document of the oldest
// generation, written into the same container.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez6/dezwriterdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezwriterrigging.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

#include <utility>

namespace diviva
{

namespace
{

/// The newest library version of a character group element a DEZ 6 file holds.
constexpr int kDez6LastCharacterElementVersion = 2016499;

/// Calls `write` for every source of the document of that class (derived ones too,
/// unless `exact`), in source order.
template <class T, class Write> void Dez6WForEachSource(DezDocument& document, bool exact, Write write)
{
    // The count is taken once before the loop, so `write` must not add or remove sources of this
    // class on the document; the indices would then skip or repeat objects.
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    for (int i = 0, n = document.GetSrcObjectCount(criteria); i < n; ++i)
    {
        DezObject* object = document.GetSrcObject(criteria, i);
        if (object && (!exact || object->GetRuntimeClassId() == T::ClassId))
            write(*static_cast<T*>(object));
    }
}

} // namespace

// A null document is not an error: nothing is written and the result is still true. The return
// value of each WriteDocument call is not looked at.
bool DezWriterDez6_Impl::WriteDocuments(DezDocument* document)
{
    if (document)
        Dez6WForEachSource<DezDocument>(*document, false, [this](DezDocument& nested) { WriteDocument(nested); });
    return true;
}

// Writes a nested document as an object of its own: header, version and properties. The objects
// inside the nested document are not walked here.
bool DezWriterDez6_Impl::WriteDocument(DezDocument& document)
{
    // This call opens the field that the last FieldWriteEnd closes, with the block between the
    // two. The other writers in this file follow the same pairing, so an early return in between
    // would leave the nesting open.
    WriteObjectHeaderAndReferenceIfAny(document, "Document");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&document);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez6_Impl::WriteContainers(DezScene& scene)
{
    // Contents go into the file only when the option is on, which it is not by default, and the
    // output is binary. Otherwise a container still gets its header, version and properties.
    const bool embed = GetOption(kExportDezEmbedded, false) && mIO->IsBinary();
    bool result = true;
    Dez6WForEachSource<DezContainer>(scene, false, [&](DezContainer& container) {
        WriteObjectHeaderAndReferenceIfAny(container, "Container");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&container);
        if (embed)
            result = DezWriteContainerContents(*mIO, container);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return result;
}

bool DezWriterDez6_Impl::WriteSelectionNode(DezScene& scene)
{
    Dez6WForEachSource<DezSelectionNode>(scene, false, [this](DezSelectionNode& node) {
        WriteObjectHeaderAndReferenceIfAny(node, "SelectionNode");
        mIO->FieldWriteBlockBegin();
        // The number goes under the name "SelectionNode" here, where the container and collection
        // blocks use "Version".
        mIO->FieldWriteI("SelectionNode", 100);
        WriteObjectPropertiesAndFlags(&node);
        WriteSelectionNode(node);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return true;
}

// Adds only the fields particular to a selection node. The caller must have the object's block
// open; the scene overload calls this after the general properties and closes the block itself.
void DezWriterDez6_Impl::WriteSelectionNode(DezSelectionNode& node)
{
    DezWriteSelectionNodeFields(*mIO, node);
}

// Selection sets are written under the tag "Collection", the same one WriteCollection uses. What
// sets them apart in the block is the extra fields added after the properties.
bool DezWriterDez6_Impl::WriteSelectionSet(DezScene& scene)
{
    Dez6WForEachSource<DezSelectionSet>(scene, false, [this](DezSelectionSet& set) {
        WriteObjectHeaderAndReferenceIfAny(set, "Collection");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&set);
        WriteSelectionSet(set);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return true;
}

// Needs an open block, like the selection node counterpart, and neither opens nor closes one.
void DezWriterDez6_Impl::WriteSelectionSet(DezSelectionSet& set)
{
    DezWriteSelectionSetFields(*mIO, set);
}

bool DezWriterDez6_Impl::WriteCollections(DezDocument* document)
{
    // Only objects whose runtime class is DezCollection itself qualify, so one of a derived class
    // gets no bare block here. Selection sets get theirs, with their own fields, from
    // WriteSelectionSet.
    if (document)
        Dez6WForEachSource<DezCollection>(*document, true,
                                          [this](DezCollection& collection) { WriteCollection(collection); });
    return true;
}

bool DezWriterDez6_Impl::WriteCollection(DezCollection& collection)
{
    WriteObjectHeaderAndReferenceIfAny(collection, "Collection");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&collection);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez6_Impl::WriteCharacterPose(DezScene& scene)
{
    // Two levels are opened for a pose: the object's own block and, inside it, a PoseScene field
    // whose block receives the nested document. The closing calls unwind them in reverse order. No
    // version, type or properties are written at the outer level.
    return DezForEachCharacterPose(scene, [&](DezCharacterPose& pose) {
        WriteObjectHeaderAndReferenceIfAny(pose, "Pose");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteBegin("PoseScene");
        mIO->FieldWriteBlockBegin();
        WriteCharacterPose(pose);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
}

// The nested export shares this writer's mIO, so its output lands wherever the stream stands. The
// PoseScene block must therefore be open before the call and closed after it.
bool DezWriterDez6_Impl::WriteCharacterPose(DezCharacterPose& pose)
{
    return DezExportNestedPose(*mIO, *mManager, mSettings, pose.GetPoseScene());
}

bool DezWriterDez6_Impl::WriteControlSetPlug(DezScene& scene)
{
    for (int i = 0, n = scene.GetControlSetPlugCount(); i < n; ++i)
    {
        DezObject* plug = scene.GetControlSetPlug(i);
        if (!plug)
            continue;
        WriteObjectHeaderAndReferenceIfAny(*plug, "ControlSetPlug");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("Type", plug->GetTypeName());
        // A constant 0; no setting of the plug is consulted.
        mIO->FieldWriteI("MultiLayer", 0);
        WriteObjectPropertiesAndFlags(plug);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteConstraints(DezScene& scene)
{
    // Both options count as on when they are not set, so a default write includes characters and
    // all other constraints.
    const bool characters = GetOption(kExportDezCharacter, true);
    const bool constraints = GetOption(kExportDezConstraint, true);
    Dez6WForEachSource<DezConstraint>(scene, false, [&](DezConstraint& constraint) {
        // Each constraint answers to exactly one option. With characters off and constraints on, a
        // character is skipped while a parent constraint is still written.
        if (constraint.GetConstraintType() == DezConstraint::eCharacter ? characters : constraints)
            WriteConstraint(constraint, scene);
    });
    return true;
}

bool DezWriterDez6_Impl::WriteConstraint(DezConstraint& constraint, DezScene& scene)
{
    WriteObjectHeaderAndReferenceIfAny(constraint, "Constraint");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteC("Type", constraint.GetTypeName());
    mIO->FieldWriteI("MultiLayer", 0);
    WriteObjectPropertiesAndFlags(&constraint);
    // The type value and the class must both agree before the cast. A constraint that matches
    // neither this branch nor the parent one keeps just the type, the MultiLayer field and its
    // properties.
    if (constraint.GetConstraintType() == DezConstraint::eCharacter && constraint.Is<DezCharacter>())
    {
        auto& character = static_cast<DezCharacter&>(constraint);
        // Each pair holds the field name used in the file and the name of the property that
        // supplies its value.
        for (const auto& [field, property] : {std::pair<const char*, const char*>{"CHARACTERIZE", "Characterize"},
                                              {"LOCK_XFORM", "LockXForm"},
                                              {"LOCK_PICK", "LockPick"}})
        {
            // A property that cannot be found is written as false, so the three fields are present
            // for every character.
            const DezProperty value = character.FindProperty(property);
            mIO->FieldWriteB(field, value.IsValid() && value.Get<bool>());
        }
        DezWriteCharacterLinks(*mIO, character, scene, kDez6LastCharacterElementVersion);
    }
    else if (constraint.GetConstraintType() == DezConstraint::eParent && constraint.Is<DezConstraintParent>())
    {
        auto& parent = static_cast<DezConstraintParent&>(constraint);
        // Only the first source supplies an offset. Without any source, neither Version nor Offset
        // is written.
        if (const DezObject* source = parent.GetConstraintSource(0))
        {
            const DezVector4 rotation = parent.GetRotationOffset(source);
            const DezVector4 translation = parent.GetTranslationOffset(source);
            mIO->FieldWriteI("Version", 101);
            mIO->FieldWriteBegin("Offset");
            // Offset is nine numbers told apart only by position: rotation, translation, then
            // three zeros. Rotation (0, 90, 0) and translation (1, 2, 3) give 0, 90, 0, 1, 2, 3,
            // 0, 0, 0. The fourth component of each vector is left out.
            for (int c = 0; c < 3; ++c)
                mIO->FieldWriteD(rotation[c]);
            for (int c = 0; c < 3; ++c)
                mIO->FieldWriteD(translation[c]);
            for (int c = 0; c < 3; ++c)
                mIO->FieldWriteD(0.0);
            mIO->FieldWriteEnd();
        }
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
