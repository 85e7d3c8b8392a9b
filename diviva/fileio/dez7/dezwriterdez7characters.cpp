// Character, character-pose, constraint and control-set plug records.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez7/dez7constraints.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <vector>

namespace diviva
{

namespace
{

/// The export options a pose document of the oldest generation is written without.
const char* const kPoseDocumentOptions[] = {"Model", "Material", "Texture", "Shape",   "Gobo",
                                            "Pivot", "Animation", "Global_Settings", "EMBEDDED"};

void WriteThree(DezIO& io, const char* name, double x, double y, double z)
{
    io.FieldWriteBegin(name);
    io.FieldWriteD(x);
    io.FieldWriteD(y);
    io.FieldWriteD(z);
    io.FieldWriteEnd();
}

/// The three values of a valid property into the offset.
void RefreshOffset(const DezProperty& property, DezVector4& offset)
{
    if (!property.IsValid())
        return;
    DezDouble3 value;
    if (property.Get(&value, eDezDouble3))
        offset = DezVector4(value[0], value[1], value[2], offset[3]);
}

} // namespace

bool DezWriterDez7_Impl::WriteCharacterPose(DezScene& scene)
{
    const int count = scene.GetCharacterPoseCount();
    for (int i = 0; i < count && !mCancel; ++i)
    {
        DezObject* object = scene.GetCharacterPose(i);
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
    if (mTargetVersion < 201300)
    {
        // Up to 7.2 the pose is a document of the oldest generation.
        if (!poseScene)
            return;
        DezExporter* exporter = DezExporter::Create(mManager, "");
        exporter->SetIOSettings(mSettings);
        std::vector<bool> saved;
        for (const char* option : kPoseDocumentOptions)
        {
            const std::string path = std::string("Export|AdvOptGrp|Dez|") + option;
            saved.push_back(GetOption(path.c_str(), option != std::string("EMBEDDED")));
            if (mSettings)
                mSettings->SetBoolProp(path.c_str(), false);
        }
        const bool before = mIO->IsBeforeVersion6();
        mIO->SetIsBeforeVersion6(true);
        exporter->Export(poseScene, mIO);
        mIO->SetIsBeforeVersion6(before);
        exporter->Destroy();
        for (size_t i = 0; i < saved.size() && mSettings; ++i)
            mSettings->SetBoolProp((std::string("Export|AdvOptGrp|Dez|") + kPoseDocumentOptions[i]).c_str(),
                                   static_cast<bool>(saved[i]));
        return;
    }
    DezCharacter* character = pose.GetCharacter();
    DezNode* root = pose.GetRootNode();
    if (!character || !root || !poseScene)
        return;
    const int nodes = poseScene->GetSrcObjectCount(DezCriteria::ObjectType(DezNode::ClassId));
    if (nodes > 1)
    {
        mIO->FieldWriteI("NbPoseNodes", nodes - 1);
        for (int i = 0; i < root->GetChildCount(); ++i)
            WriteCharacterPoseNodeRecursive(root->GetChild(i), root);
    }
    WriteCharacter(*character, *poseScene);
}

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

void DezWriterDez7_Impl::WriteCharacter(DezCharacter& character, DezScene& scene)
{
    mIO->FieldWriteI("CHARACTERIZE", 1);
    mIO->FieldWriteI("LOCK_XFORM", 0);
    mIO->FieldWriteI("LOCK_PICK", 0);
    auto block = [this](const char* field, auto write) {
        mIO->FieldWriteBegin(field);
        mIO->FieldWriteBlockBegin();
        write();
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    };
    for (const DezCharacterSingleLinkField& link : kDezCharacterSingleLinks)
        block(link.mField, [&] { WriteCharacterLink(character, link.mNodeId, scene); });
    for (const DezCharacterGroupField& group : kDezCharacterGroups)
        block(group.mField, [&] { WriteCharacterLinkGroup(character, group.mGroup, scene); });
}

bool DezWriterDez7_Impl::CharacterLinkWritten(DezCharacter& character, int nodeId, DezScene& scene)
{
    const DezCharacterLink* link = character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    return link && ((link->mNode && link->mNode->GetScene() == &scene) || !link->mTemplateName.IsEmpty());
}

void DezWriterDez7_Impl::WriteCharacterLinkGroup(DezCharacter& character, int group, DezScene& scene)
{
    const auto groupId = static_cast<DezCharacter::EGroupId>(group);
    for (int i = 0, n = DezCharacter::GetCharacterGroupCount(groupId); i < n; ++i)
    {
        const int nodeId = DezCharacter::GetCharacterGroupElementByIndex(groupId, i);
        if (!CharacterLinkWritten(character, nodeId, scene))
            continue;
        mIO->FieldWriteBegin("LINK");
        mIO->FieldWriteC(DezCharacter::GetCharacterGroupNameByIndex(groupId, i));
        mIO->FieldWriteBlockBegin();
        WriteCharacterLink(character, nodeId, scene);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

void DezWriterDez7_Impl::WriteCharacterLink(DezCharacter& character, int nodeId, DezScene& scene)
{
    if (!CharacterLinkWritten(character, nodeId, scene))
        return;
    DezCharacterLink& link = *character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    if (!link.mTemplateName.IsEmpty())
        mIO->FieldWriteS("NAME", link.mTemplateName);
    // The offsets follow their properties; the character keeps what was written.
    RefreshOffset(link.mPropertyOffsetT, link.mOffsetT);
    RefreshOffset(link.mPropertyOffsetR, link.mOffsetR);
    RefreshOffset(link.mPropertyOffsetS, link.mOffsetS);
    RefreshOffset(link.mPropertyParentOffsetR, link.mParentROffset);
    const struct
    {
        const char* names[3];
        const DezVector4& value;
    } offsets[] = {{{"TOFFSETX", "TOFFSETY", "TOFFSETZ"}, link.mOffsetT},
                   {{"ROFFSETX", "ROFFSETY", "ROFFSETZ"}, link.mOffsetR},
                   {{"SOFFSETX", "SOFFSETY", "SOFFSETZ"}, link.mOffsetS},
                   {{"PARENTROFFSETX", "PARENTROFFSETY", "PARENTROFFSETZ"}, link.mParentROffset}};
    for (const auto& offset : offsets)
        for (int c = 0; c < 3; ++c)
            mIO->FieldWriteD(offset.names[c], offset.value[c]);
    if (link.mHasRotSpace)
        WriteCharacterLinkRotationSpace(link);
}

void DezWriterDez7_Impl::WriteCharacterLinkRotationSpace(DezCharacterLink& link)
{
    mIO->FieldWriteBegin("ROTATIONSPACE");
    mIO->FieldWriteBlockBegin();
    WriteThree(*mIO, "PRE", link.mPreRotation[0], link.mPreRotation[1], link.mPreRotation[2]);
    WriteThree(*mIO, "POST", link.mPostRotation[0], link.mPostRotation[1], link.mPostRotation[2]);
    mIO->FieldWriteD("AXISLEN", link.mAxisLen);
    mIO->FieldWriteI("ORDER", link.mRotOrder);
    bool x = false, y = false, z = false;
    link.mRLimits.GetMinActive(x, y, z);
    mIO->FieldWriteI("XMINENABLE", x ? 1 : 0);
    mIO->FieldWriteI("YMINENABLE", y ? 1 : 0);
    mIO->FieldWriteI("ZMINENABLE", z ? 1 : 0);
    link.mRLimits.GetMaxActive(x, y, z);
    mIO->FieldWriteI("XMAXENABLE", x ? 1 : 0);
    mIO->FieldWriteI("YMAXENABLE", y ? 1 : 0);
    mIO->FieldWriteI("ZMAXENABLE", z ? 1 : 0);
    const DezDouble3 min = link.mRLimits.GetMin(), max = link.mRLimits.GetMax();
    WriteThree(*mIO, "MIN", min[0], min[1], min[2]);
    WriteThree(*mIO, "MAX", max[0], max[1], max[2]);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

bool DezWriterDez7_Impl::WriteConstraints(DezScene& scene)
{
    const bool characters = GetOption("Export|AdvOptGrp|Dez|Character", true);
    const bool constraints = GetOption("Export|AdvOptGrp|Dez|Constraint", true);
    const DezCriteria criteria = DezCriteria::ObjectType(DezConstraint::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n && !mCancel; ++i)
    {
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
    if (constraint.GetConstraintType() == DezConstraint::eCharacter && constraint.Is<DezCharacter>())
    {
        auto& character = static_cast<DezCharacter&>(constraint);
        if (!character.IsLegacy())
            mIO->FieldWriteI("Version", character.mVersion);
        WriteObjectPropertiesAndFlags(&character);
        WriteCharacter(character, scene);
    }
    else
        WriteObjectPropertiesAndFlags(&constraint);
    EndRecord();
    return true;
}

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
