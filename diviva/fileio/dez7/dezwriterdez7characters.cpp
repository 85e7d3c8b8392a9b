// Character, character-pose, constraint and control-set plug records.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezwriterrigging.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <vector>

namespace diviva
{

// The result says whether the scene has character poses at all, not whether one was written: it is
// also true when entries were skipped or the write was cancelled. Cancelling takes effect between
// poses, so a record once begun is also ended.
bool DezWriterDez7_Impl::WriteCharacterPose(DezScene& scene)
{
    const int count = scene.GetCharacterPoseCount();
    for (int i = 0; i < count && !mCancel; ++i)
    {
        DezObject* object = scene.GetCharacterPose(i);
        // The class check must come before the cast below, which does no checking of its own.
        if (!object || !object->Is<DezCharacterPose>())
            continue;
        auto& pose = static_cast<DezCharacterPose&>(*object);
        BeginRecord(pose, "Pose");
        mIO->FieldWriteBegin("PoseScene");
        mIO->FieldWriteBlockBegin();
        WriteCharacterPose(pose, scene);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        EndRecord();
    }
    return count > 0;
}

void DezWriterDez7_Impl::WriteCharacterPose(DezCharacterPose& pose, DezScene& /*scene*/)
{
    DezScene* poseScene = pose.GetPoseScene();
    // This branch needs just the pose scene. The character and the root node are looked at only
    // for newer targets, so a pose lacking them can still be written here.
    if (mTargetVersion < 201300)
    {
        // Up to 7.2 the pose is a document of the oldest generation.
        if (poseScene)
            DezExportNestedPose(*mIO, *mManager, mSettings, poseScene);
        return;
    }
    DezCharacter* character = pose.GetCharacter();
    DezNode* root = pose.GetRootNode();
    // The caller has already opened PoseScene and closes it after this returns, so an incomplete
    // pose leaves an empty block rather than an unbalanced one.
    if (!character || !root || !poseScene)
        return;
    const int nodes = poseScene->GetSrcObjectCount(DezCriteria::ObjectType(DezNode::ClassId));
    if (nodes > 1)
    {
        // The root is counted among the scene's nodes but gets no PoseNode record, hence the minus
        // one: a root with four descendants makes five nodes and the field says 4. The walk below
        // accordingly starts at the root's children.
        mIO->FieldWriteI("NbPoseNodes", nodes - 1);
        for (int i = 0; i < root->GetChildCount(); ++i)
            WriteCharacterPoseNodeRecursive(root->GetChild(i), root);
    }
    WriteCharacter(*character, *poseScene);
}

// The records are flat. Each node's block is closed before its children are visited, and the
// hierarchy survives only through the Parent name. A parent's record comes before those of its
// children; for the top level, Parent names the root, which has no record itself.
void DezWriterDez7_Impl::WriteCharacterPoseNodeRecursive(DezNode* node, DezNode* parent)
{
    if (!node || !parent)
        return;
    mIO->FieldWriteBegin("PoseNode");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteC("Node", node->GetName());
    mIO->FieldWriteC("Parent", parent->GetName());
    WriteProperty(node->LclTranslation);
    WriteProperty(node->LclRotation);
    WriteProperty(node->LclScaling);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    for (int i = 0; i < node->GetChildCount(); ++i)
        WriteCharacterPoseNodeRecursive(node->GetChild(i), node);
}

// Serves both character constraints and character poses. The scene argument decides where the
// links are looked up: a pose passes its own pose scene, a constraint the scene being written.
void DezWriterDez7_Impl::WriteCharacter(DezCharacter& character, DezScene& scene)
{
    mIO->FieldWriteI("CHARACTERIZE", 1);
    mIO->FieldWriteI("LOCK_XFORM", 0);
    mIO->FieldWriteI("LOCK_PICK", 0);
    DezWriteCharacterLinks(*mIO, character, scene);
}

bool DezWriterDez7_Impl::CharacterLinkWritten(DezCharacter& character, int nodeId, DezScene& scene)
{
    return DezCharacterLinkWritten(character, nodeId, scene);
}

void DezWriterDez7_Impl::WriteCharacterLinkGroup(DezCharacter& character, int group, DezScene& scene)
{
    DezWriteCharacterLinkGroup(*mIO, character, group, scene);
}

void DezWriterDez7_Impl::WriteCharacterLink(DezCharacter& character, int nodeId, DezScene& scene)
{
    DezWriteCharacterLink(*mIO, character, nodeId, scene);
}

void DezWriterDez7_Impl::WriteCharacterLinkRotationSpace(DezCharacterLink& link)
{
    DezWriteCharacterLinkRotationSpace(*mIO, link);
}

bool DezWriterDez7_Impl::WriteConstraints(DezScene& scene)
{
    // Two options split one list: constraints of the character type follow the first, all others
    // the second. Turning characters off therefore leaves the other constraints in the file, and
    // the reverse.
    const bool characters = GetOption(kExportDezCharacter, true);
    const bool constraints = GetOption(kExportDezConstraint, true);
    const DezCriteria criteria = DezCriteria::ObjectType(DezConstraint::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n && !mCancel; ++i)
    {
        // The criteria select by the constraint class, and the unchecked cast relies on that.
        auto* constraint = static_cast<DezConstraint*>(scene.GetSrcObject(criteria, i));
        if (constraint->GetConstraintType() == DezConstraint::eCharacter ? characters : constraints)
            WriteConstraint(*constraint, scene);
    }
    return true;
}

bool DezWriterDez7_Impl::WriteConstraint(DezConstraint& constraint, DezScene& scene)
{
    BeginRecord(constraint, "Constraint");
    mIO->FieldWriteC("Type", constraint.GetTypeName());
    mIO->FieldWriteI("MultiLayer", 0);
    // The type value alone is not enough for the cast that follows, so the class is checked as
    // well. An object that fails either test is written as a plain constraint with its properties
    // only.
    if (constraint.GetConstraintType() == DezConstraint::eCharacter && constraint.Is<DezCharacter>())
    {
        auto& character = static_cast<DezCharacter&>(constraint);
        // Legacy characters get no Version field, so its absence marks them in the file.
        if (!character.IsLegacy())
            mIO->FieldWriteI("Version", character.mVersion);
        // The properties go out ahead of the character links, both within the same record.
        WriteObjectPropertiesAndFlags(&character);
        WriteCharacter(character, scene);
    }
    else
        WriteObjectPropertiesAndFlags(&constraint);
    EndRecord();
    return true;
}

// The records open with the same Type and MultiLayer fields as those of constraints, but no option
// is consulted here. Null plugs are skipped, and cancelling stops between two records.
bool DezWriterDez7_Impl::WriteControlSetPlug(DezScene& scene)
{
    for (int i = 0, n = scene.GetControlSetPlugCount(); i < n && !mCancel; ++i)
    {
        DezObject* plug = scene.GetControlSetPlug(i);
        if (!plug)
            continue;
        BeginRecord(*plug, "ControlSetPlug");
        mIO->FieldWriteC("Type", plug->GetTypeName());
        mIO->FieldWriteI("MultiLayer", 0);
        WriteObjectPropertiesAndFlags(plug);
        EndRecord();
    }
    return true;
}

} // namespace diviva
