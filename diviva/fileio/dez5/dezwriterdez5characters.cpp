// Characters, control sets, poses, constraints and global settings of a DEZ 5
// document: the "CHARACTER" blocks, "SceneGenericPersistence" with the character
// poses (each a nested document of this generation), the bind and rest poses and
// the scene information, the "Constraints" count block and the settings blocks.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez5/dezwriterdez5impl.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezwriterrigging.h"
#include "diviva/fileio/dezkit/dezwritersettings.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

/// Group elements of a library version up to this one are always written.
constexpr int kDez5OldElementVersion = 4000;

/// The control set's link groups, in file order (the character's without "PROPS").
const struct
{
    // Name of the block that WriteControlSet opens for this group. The block is written even when
    // no element of the group qualifies, so it can be empty in the file.
    const char* mField;
    DezCharacter::EGroupId mGroup;
} kDez5WriteControlSetGroups[] = {
    {"BASE", DezCharacter::eGroupBase},         {"AUXILIARY", DezCharacter::eGroupAuxiliary},
    {"SPINE", DezCharacter::eGroupSpine},       {"NECK", DezCharacter::eGroupNeck},
    {"ROLL", DezCharacter::eGroupRoll},         {"SPECIAL", DezCharacter::eGroupSpecial},
    {"LEFTHAND", DezCharacter::eGroupLeftHand}, {"RIGHTHAND", DezCharacter::eGroupRightHand},
    {"LEFTFOOT", DezCharacter::eGroupLeftFoot}, {"RIGHTFOOT", DezCharacter::eGroupRightFoot}};

/// Opens `field` with a block, runs `write`, closes both.
template <class Write> void Dez5WBlock(DezIO& io, const char* field, Write write)
{
    // The callback runs before this function returns, so callers can capture locals by reference.
    // Whatever the callback returns is dropped; it has to leave the container at the block depth
    // it found, or the two end calls below close the wrong level.
    io.FieldWriteBegin(field);
    io.FieldWriteBlockBegin();
    write();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

// Null counts as not in the scene, so a caller that has passed this test may dereference the node.
// A node that belongs to another scene is treated like an unset link.
bool Dez5WInScene(const DezNode* node, const DezScene& scene) { return node && node->GetScene() == &scene; }

/// The value of a character property as a number (a vector's component), 0 for other types.
double Dez5WPropertyNumber(const DezProperty& property, int component)
{
    // Turns the types a filter parameter can have into one double, so WriteFilterSet can write
    // each row with the same fields. `component` matters for the vector type alone and is ignored
    // by the scalar ones.
    switch (property.GetType())
    {
    case eDezInt:
    case eDezEnum:
    {
        // Enum values are fetched through the integer type as well, so both cases share one typed
        // read into an int.
        int value = 0;
        property.Get(&value, eDezInt);
        return value;
    }
    case eDezBool:
        return property.Get<bool>() ? 1.0 : 0.0;
    case eDezDouble:
        return property.Get<double>();
    case eDezDouble3:
        // For a value of (10, 20, 30), component 1 gives 20. A component outside 0 to 2 gives 0
        // instead of reading past the vector.
        return component >= 0 && component < 3 ? property.Get<DezDouble3>()[component] : 0.0;
    default:
        return 0.0;
    }
}

/// The character's links of one group: old elements always, newer ones when valid.
template <class Valid, class Write>
void Dez5WLinkGroup(DezIO& io, int group, bool writeOldElements, Valid valid, Write write)
{
    const auto groupId = static_cast<DezCharacter::EGroupId>(group);
    for (int i = 0, n = DezCharacter::GetCharacterGroupCount(groupId); i < n; ++i)
    {
        const int nodeId = DezCharacter::GetCharacterGroupElementByIndex(groupId, i);
        // The limit is inclusive: an element of version 4000 is old, one of version 4001 is not.
        // With `writeOldElements` false no element is old, and each one depends on `valid`.
        const bool old =
            writeOldElements && DezCharacter::GetCharacterGroupVersionByIndex(groupId, i) <= kDez5OldElementVersion;
        // `valid` is not asked for old elements, so `write` can be called for a node id that has
        // no usable link and must handle that case itself.
        if (!old && !valid(nodeId))
            continue;
        io.FieldWriteBegin("LINK");
        io.FieldWriteC(DezCharacter::GetCharacterGroupNameByIndex(groupId, i));
        io.FieldWriteBlockBegin();
        // `old` is handed on so that the callback can tell an element written for its age from one
        // written because its link is valid.
        write(nodeId, old);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}

} // namespace

// ---- Characters -----------------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteCharacter(DezScene& scene)
{
    // Empty slots in the scene's character list produce no block. The result is true in every
    // case; a failed write shows on the writer's status instead.
    for (int i = 0, n = scene.GetCharacterCount(); i < n; ++i)
        if (scene.GetCharacter(i))
            Dez5WBlock(*mIO, "CHARACTER", [&] { WriteCharacter(scene, i); });
    return true;
}

void DezWriterDez5_Impl::WriteCharacter(DezScene& scene, int index)
{
    // The caller has already skipped empty slots; the dereference and the unchecked cast rely on
    // that.
    auto& character = *static_cast<DezCharacter*>(scene.GetCharacter(index));
    // These three flags are constants and do not reflect any state of the character.
    mIO->FieldWriteB("CHARACTERIZE", true);
    mIO->FieldWriteB("LOCK_XFORM", false);
    mIO->FieldWriteB("LOCK_PICK", false);
    mIO->FieldWriteS("CONSTRAINT", character.GetNameWithNameSpacePrefix());
    const int inputType = static_cast<int>(character.GetInputType());
    mIO->FieldWriteI("INPUTOUTPUTTYPE", inputType);
    // An input type of 0 writes neither index field, so their presence in the file depends on
    // INPUTOUTPUTTYPE.
    if (inputType != 0)
    {
        mIO->FieldWriteI("ACTORINDEX", -1);
        // Position of the driving character in the scene's list: if the input object is the third
        // character, 2 is written. It stays -1 when the input is of another type or the object is
        // not in the list.
        int driver = -1;
        if (inputType == DezCharacter::eInputCharacter)
            for (int i = 0, n = scene.GetCharacterCount(); i < n && driver < 0; ++i)
                if (scene.GetCharacter(i) == character.GetInputObject())
                    driver = i;
        mIO->FieldWriteI("CHARACTERINDEX", driver);
    }
    // Defaults are requested here, so each single-link block carries the nine offsets even if the
    // character has no such link.
    for (const DezCharacterSingleLinkField& link : kDezCharacterSingleLinks)
        Dez5WBlock(*mIO, link.mField, [&] { WriteCharacterLink(character, link.mNodeId, scene, true); });
    for (const DezCharacterGroupField& group : kDezCharacterGroups)
        Dez5WBlock(*mIO, group.mField, [&] { WriteCharacterLinkGroup(character, group.mGroup, scene, true); });
    Dez5WBlock(*mIO, "FILTERSET", [&] { WriteFilterSet(character); });
    Dez5WBlock(*mIO, "GAMEMODEPARENT",
               [&] { WriteCharacterLinkGroup(character, DezCharacter::eGroupGameModeParent, scene, true); });
    // Written for each character whatever the type of its control set; the TYPE field inside the
    // block tells a reader what it holds.
    Dez5WBlock(*mIO, "MB_CONTROLSET", [&] { WriteControlSet(character.GetControlSet(), scene, true); });
}

void DezWriterDez5_Impl::WriteCharacterLink(DezCharacter& character, int nodeId, DezScene& scene, bool writeDefaults)
{
    // A link is usable when its node is in this scene or it carries a template name. An unusable
    // one either writes nothing or, with `writeDefaults`, is replaced by a fresh link so that no
    // half-filled offsets reach the file.
    DezCharacterLink link;
    const bool valid = character.GetCharacterLink(static_cast<DezCharacter::ENodeId>(nodeId), &link) &&
                       (Dez5WInScene(link.mNode, scene) || !link.mTemplateName.IsEmpty());
    if (valid)
    {
        if (link.mNode)
            mIO->FieldWriteS("MODEL", link.mNode->GetNameWithNameSpacePrefix());
        if (!link.mTemplateName.IsEmpty())
            mIO->FieldWriteS("NAME", link.mTemplateName);
    }
    else if (!writeDefaults)
        return;
    else
        link = DezCharacterLink();
    // The rows refer to the vectors inside `link`, so they show the values left by the reset
    // above. Nine numbers follow, x, y and z for translation, rotation and scaling; the vectors'
    // fourth component is not written.
    const struct
    {
        const char* names[3];
        const DezVector4& value;
    } offsets[] = {{{"TOFFSETX", "TOFFSETY", "TOFFSETZ"}, link.mOffsetT},
                   {{"ROFFSETX", "ROFFSETY", "ROFFSETZ"}, link.mOffsetR},
                   {{"SOFFSETX", "SOFFSETY", "SOFFSETZ"}, link.mOffsetS}};
    for (const auto& offset : offsets)
        for (int c = 0; c < 3; ++c)
            mIO->FieldWriteD(offset.names[c], offset.value[c]);
}

void DezWriterDez5_Impl::WriteCharacterLinkGroup(DezCharacter& character, int group, DezScene& scene,
                                                 bool writeOldElements)
{
    // `old` becomes `writeDefaults` of WriteCharacterLink: an old element without a usable link
    // still gets a LINK block with default offsets, while a newer one that DezCharacterLinkWritten
    // refuses gets no block.
    Dez5WLinkGroup(
        *mIO, group, writeOldElements,
        [&](int nodeId) { return DezCharacterLinkWritten(character, nodeId, scene); },
        [&](int nodeId, bool old) { WriteCharacterLink(character, nodeId, scene, old); });
}

void DezWriterDez5_Impl::WriteFilterSet(DezCharacter& character)
{
    // One PARAM block is written per row of the class-wide property table, in table order. Rows
    // are not skipped when the character lacks the property, so each character writes the same
    // number of blocks.
    for (int row = 0, n = DezCharacter::GetPropertyInfoCount(); row < n; ++row)
    {
        // The pointers start as null because a row may lack a name; each one used below is tested
        // first.
        char *valueName = nullptr, *modeName = nullptr, *hikName = nullptr, *modeAgain = nullptr;
        DezCharacter::EPropertyUnit unit = DezCharacter::ePropertyNoUnit;
        int component = 0;
        character.GetPropertyInfo(valueName, modeName, unit, component, hikName, modeAgain, row);
        const DezProperty value = valueName ? character.FindProperty(valueName) : DezProperty();
        const DezProperty mode = modeName ? character.FindProperty(modeName) : DezProperty();
        Dez5WBlock(*mIO, "PARAM", [&] {
            mIO->FieldWriteC("NAME", hikName ? hikName : "");
            int modeValue = 0;
            // Other property types leave the mode at 0. A true boolean is written as 1, an enum
            // with its own number.
            if (mode.IsValid() && (mode.GetType() == eDezBool || mode.GetType() == eDezEnum))
                modeValue = static_cast<int>(Dez5WPropertyNumber(mode, 0));
            mIO->FieldWriteI("MODE", modeValue);
            // A missing limit is written as 0, so in the file it looks the same as a limit that is
            // really 0.
            mIO->FieldWriteD("MIN", value.IsValid() && value.HasMinLimit() ? value.GetMinLimit() : 0.0);
            mIO->FieldWriteD("MAX", value.IsValid() && value.HasMaxLimit() ? value.GetMaxLimit() : 0.0);
            // `component` comes from the table row, which lets several rows share one vector
            // property and each write a different axis.
            mIO->FieldWriteD("VALUE0", value.IsValid() ? Dez5WPropertyNumber(value, component) : 0.0);
        });
    }
}

// ---- Control sets ---------------------------------------------------------------------------

void DezWriterDez5_Impl::WriteControlSet(DezControlSet& set, DezScene& scene, bool writeOldElements)
{
    // Here the two locks are integers 0 or 1 taken from the set, whereas the character block
    // writes fields of the same names as booleans.
    mIO->FieldWriteI("TYPE", static_cast<int>(set.GetType()));
    mIO->FieldWriteI("LOCK_XFORM", set.GetLockTransform() ? 1 : 0);
    mIO->FieldWriteI("LOCK_PICK", set.GetLock3DPick() ? 1 : 0);
    // The reference is a single link, so it sits directly in its block without the LINK level that
    // the groups below use.
    Dez5WBlock(*mIO, "REFERENCE", [&] { WriteControlSetLink(set, DezCharacter::eReference, scene); });
    for (const auto& group : kDez5WriteControlSetGroups)
        Dez5WBlock(*mIO, group.mField, [&] { WriteControlSetLinkGroup(set, group.mGroup, scene, writeOldElements); });
    // All effector ids are tried in order; those without a node in this scene write nothing. The
    // entries are told apart by NAME, not by position.
    Dez5WBlock(*mIO, "EFFECTOR", [&] {
        for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
            WriteEffector(set, id, scene);
    });
    Dez5WBlock(*mIO, "EFFECTOR_AUX1", [&] {
        for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
            WriteEffectorAux(set, id, scene);
    });
}

void DezWriterDez5_Impl::WriteControlSetLink(DezControlSet& set, int nodeId, DezScene& scene)
{
    DezControlSetLink link;
    // Without a link nothing is written, and the caller's block stays empty. Unlike a character
    // link there are no offsets, and a node of another scene is left out while the template name
    // is still kept.
    if (!set.GetControlSetLink(static_cast<DezCharacter::ENodeId>(nodeId), &link))
        return;
    if (Dez5WInScene(link.mNode, scene))
        mIO->FieldWriteS("MODEL", link.mNode->GetNameWithNameSpacePrefix());
    if (!link.mTemplateName.IsEmpty())
        mIO->FieldWriteS("NAME", link.mTemplateName);
}

void DezWriterDez5_Impl::WriteControlSetLinkGroup(DezControlSet& set, int group, DezScene& scene,
                                                  bool writeOldElements)
{
    auto valid = [&](int nodeId) {
        DezControlSetLink link;
        return set.GetControlSetLink(static_cast<DezCharacter::ENodeId>(nodeId), &link) &&
               (Dez5WInScene(link.mNode, scene) || !link.mTemplateName.IsEmpty());
    };
    // The age flag is ignored because a control set link has no default fields: an old element
    // without a link becomes a LINK block with no content.
    Dez5WLinkGroup(*mIO, group, writeOldElements, valid,
                   [&](int nodeId, bool) { WriteControlSetLink(set, nodeId, scene); });
}

void DezWriterDez5_Impl::WriteEffector(DezControlSet& set, int effectorId, DezScene& scene)
{
    DezEffector effector;
    const auto id = static_cast<DezEffector::ENodeId>(effectorId);
    // This test must come before the block is opened: it avoids an empty LINK and guarantees the
    // node that is dereferenced for MODEL.
    if (!set.GetEffector(id, &effector) || !Dez5WInScene(effector.mNode, scene))
        return;
    Dez5WBlock(*mIO, "LINK", [&] {
        mIO->FieldWriteC("NAME", DezControlSet::GetEffectorNodeName(id));
        mIO->FieldWriteS("MODEL", effector.mNode->GetNameWithNameSpacePrefix());
        mIO->FieldWriteI("SHOW", effector.mShow ? 1 : 0);
        mIO->FieldWriteI("TACTIVE", effector.mTActive ? 1 : 0);
        mIO->FieldWriteI("RACTIVE", effector.mRActive ? 1 : 0);
        mIO->FieldWriteI("CANDIDATE_TACTIVE", effector.mCandidateTActive ? 1 : 0);
        mIO->FieldWriteI("CANDIDATE_RACTIVE", effector.mCandidateRActive ? 1 : 0);
    });
}

void DezWriterDez5_Impl::WriteEffectorAux(DezControlSet& set, int effectorId, DezScene& scene)
{
    DezNode* node = nullptr;
    const auto id = static_cast<DezEffector::ENodeId>(effectorId);
    // Only the first auxiliary effector is asked for, which is what the EFFECTOR_AUX1 block stands
    // for.
    if (!set.GetEffectorAux(id, &node, DezEffector::eAux1) || !Dez5WInScene(node, scene))
        return;
    Dez5WBlock(*mIO, "LINK", [&] {
        mIO->FieldWriteC("NAME", DezControlSet::GetEffectorNodeName(id));
        mIO->FieldWriteS("MODEL", node->GetNameWithNameSpacePrefix());
    });
}

// ---- Poses and the generic persistence block --------------------------------------------------

bool DezWriterDez5_Impl::WriteSceneGenericPersistenceSection(DezScene& scene)
{
    const bool characters = GetOption(kExportDezCharacter, true);
    // The block is left out when it would have nothing to hold. With the character option off,
    // character poses do not count: a scene with three of them, no other pose and no document info
    // writes nothing.
    if (scene.GetPoseCount() == 0 && !scene.GetDocumentInfo() &&
        (!characters || scene.GetCharacterPoseCount() == 0))
        return true;
    // Character poses come first, then bind and rest poses, then the scene information. Both kinds
    // of pose use the field name "Pose" and differ by their Type.
    Dez5WBlock(*mIO, "SceneGenericPersistence", [&] {
        if (characters)
            WriteCharacterPose(scene);
        WritePose(scene);
        WriteSceneInfo(scene.GetDocumentInfo());
    });
    return true;
}

bool DezWriterDez5_Impl::WriteCharacterPose(DezScene& scene)
{
    // Writes the frame of each pose; the inner call picks the overload for a single pose and drops
    // its result, so a failed nested export does not stop the loop from here.
    return DezForEachCharacterPose(scene, [&](DezCharacterPose& pose) {
        mIO->FieldWriteBegin("Pose");
        mIO->FieldWriteS(pose.GetNameWithNameSpacePrefix());
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("Type", "CharacterPose");
        Dez5WBlock(*mIO, "PoseScene", [&] { WriteCharacterPose(pose); });
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
}

bool DezWriterDez5_Impl::WriteCharacterPose(DezCharacterPose& pose)
{
    // The nested document goes through this writer's own field writer, into the PoseScene block
    // the caller holds open. It must therefore leave that block open when it returns.
    return DezExportNestedPose(*mIO, *mManager, mSettings, pose.GetPoseScene());
}

void DezWriterDez5_Impl::WritePose(DezScene& scene)
{
    for (int i = 0, n = scene.GetPoseCount(); i < n; ++i)
    {
        DezPose* pose = scene.GetPose(i);
        if (!pose)
            continue;
        mIO->FieldWriteBegin("Pose");
        mIO->FieldWriteS(pose->GetNameWithNameSpacePrefix());
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("Type", pose->IsBindPose() ? "BindPose" : "RestPose");
        WritePose(*pose);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

void DezWriterDez5_Impl::WritePose(DezPose& pose)
{
    const bool rest = !pose.IsBindPose();
    // This count matches the number of PoseNode blocks because the loop writes one for each entry,
    // including entries whose node is gone.
    mIO->FieldWriteI("NbPoseNodes", pose.GetCount());
    for (int i = 0; i < pose.GetCount(); ++i)
    {
        DezNode* node = pose.GetNode(i);
        Dez5WBlock(*mIO, "PoseNode", [&] {
            // The pose keeps a name for each entry, which stands in when the node pointer is null.
            mIO->FieldWriteS("Node", node ? node->GetNameWithNameSpacePrefix() : DezString(pose.GetNodeName(i).GetCurrentName()));
            mIO->FieldWriteDn("Matrix", static_cast<const double*>(pose.GetMatrix(i)), 16);
            // Bind poses omit this field, so a reader must not expect it for them.
            if (rest)
                mIO->FieldWriteB("Local", pose.IsLocalMatrix(i));
        });
    }
}

// ---- Constraints ----------------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteConstraint(DezScene& scene)
{
    // Null slots are counted here but skipped below, so a list of nothing but null slots still
    // writes the block, with an empty group.
    const int count = scene.GetCharacterCount();
    if (count == 0)
        return true;
    Dez5WBlock(*mIO, "Constraints", [&] {
        mIO->FieldWriteD("Version", 4.0);
        mIO->FieldWriteBegin("Group");
        mIO->FieldWriteC("Constraint Group");
        mIO->FieldWriteBlockBegin();
        for (int i = 0; i < count; ++i)
        {
            DezObject* character = scene.GetCharacter(i);
            if (!character)
                continue;
            mIO->FieldWriteBegin("Constraint");
            // The same string as the CONSTRAINT field of the character's own block; the two have
            // to be changed together, or the names no longer match.
            mIO->FieldWriteS(character->GetNameWithNameSpacePrefix());
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteC("Type", "Character");
            mIO->FieldWriteB("MultiLayer", true);
            mIO->FieldWriteC("Flags", "Active");
            mIO->FieldWriteC("Description", "Character");
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return true;
}

// ---- Global settings --------------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteGlobalLightSettings(DezScene& scene)
{
    DezWriteGlobalLightSettings(*mIO, scene);
    return true;
}

bool DezWriterDez5_Impl::WriteGlobalCameraAndTimeSettings(DezScene& scene)
{
    // Written before the Settings block is opened, so it lies beside that block and not inside it.
    DezWriteRendererSetting(*mIO, scene);
    DezGlobalCameraSettings& cameras = scene.GetGlobalCameraSettings();
    const struct
    {
        DezCamera* mCamera;
        const char* mName;
    } producers[] = {{cameras.GetCameraProducerPerspective(), "Producer Perspective"},
                     {cameras.GetCameraProducerTop(), "Producer Top"},
                     {cameras.GetCameraProducerFront(), "Producer Front"},
                     {cameras.GetCameraProducerRight(), "Producer Right"},
                     {cameras.GetCameraProducerLeft(), "Producer Left"},
                     {cameras.GetCameraProducerBack(), "Producer Back"},
                     {cameras.GetCameraProducerBottom(), "Producer Bottom"}};
    mIO->FieldWriteBegin("Settings");
    mIO->FieldWriteBlockBegin();
    for (const auto& producer : producers)
    {
        if (!producer.mCamera)
            continue;
        mIO->FieldWriteBegin("Camera");
        mIO->FieldWriteC(producer.mName);
        mIO->FieldWriteBlockBegin();
        // A camera without a node still gets its block, with the camera fields but no node
        // parameters. The three changes have to precede WriteNodeParameters, which is meant to
        // write the changed state.
        if (DezNode* node = producer.mCamera->GetNode(0))
        {
            // Producer cameras are hidden in wireframe; the scene keeps that.
            node->SetVisibility(false);
            node->Show.Set(false);
            node->SetShadingMode(DezNode::eWireFrame);
            WriteNodeParameters(*node);
        }
        WriteCamera(*producer.mCamera, true);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    if (DezGlobalSettings* global = scene.GetGlobalSettings())
    {
        // The file holds the old time mode numbering, so the current enum value is converted
        // before it is written as a number.
        mIO->FieldWriteI("TimeMode", static_cast<int>(DezGetOldTimeModeCorrespondance(global->GetTimeMode())));
        DezWriteTimeSettingFields(*mIO, *global);
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
