// Characters, character poses and constraints of a DEZ 7 read. A character's
// links come by group, named or in order; a character pose holds a small scene of
// nodes (or, before 7.3, an embedded document of the oldest generation).
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

// Also called for the character inside a pose scene, so it reads from whatever block is open at
// that moment.
void DezReaderDez7_Impl::ReadCharacter(DezCharacter& character, int& /*unused1*/, int& /*unused2*/)
{
    character.mVersion = mIO->FieldReadI("Version", 0);
    ReadPropertiesAndFlags(&character);
    // A missing field reads as false and is still stored, after the general properties, so these
    // two fields have the last word. The field is read even when the character lacks the property.
    auto lock = [&](const char* field, const char* name)
    {
        const bool value = mIO->FieldReadB(field, false);
        DezProperty property = character.FindProperty(name);
        if (property.IsValid())
            property.Set(value);
    };
    lock("LOCK_XFORM", "LockXForm");
    lock("LOCK_PICK", "LockPick");
    DezReadCharacterLinks(*mIO, character);
}

void DezReaderDez7_Impl::ReadCharacterLinkGroup(DezCharacter& character, int group)
{
    DezReadCharacterLinkGroup(*mIO, character, group);
}

void DezReaderDez7_Impl::ReadCharacterLink(DezCharacter& character, int nodeId)
{
    DezReadCharacterLink(*mIO, character, nodeId);
}

void DezReaderDez7_Impl::ReadCharacterLinkRotationSpace(DezCharacterLink& link)
{
    DezReadCharacterLinkRotationSpace(*mIO, link);
}

// True once the pose scene's content was read; false when the field or its block is missing, the
// pose has no scene, or the nested import fails. Every exit after the field was opened closes it
// again, so the caller's position in the record stays balanced.
bool DezReaderDez7_Impl::ReadCharacterPose(DezCharacterPose& pose)
{
    ReadPropertiesAndFlags(&pose);
    if (!mIO->FieldReadBegin("PoseScene"))
        return false;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return false;
    }
    DezScene* poseScene = pose.GetPoseScene();
    bool result = false;
    // Version 7200 takes the nested document, 7300 and 7400 the node list.
    if (mIO->GetFileVersionNumber() < 7300)
    {
        // The pose is a document of the oldest generation, read by its own reader
        // with the content options off.
        result = DezImportNestedPose(*mIO, *mManager, mIOSettings, poseScene, true);
    }
    else if (poseScene)
    {
        const int count = mIO->FieldReadI("NbPoseNodes", 0);
        // The last node made under each name, so a parent is found in constant time.
        std::unordered_map<std::string, DezNode*> lastByName;
        // The stored count is only an upper limit: with a count of 5 and three blocks present, the
        // loop ends after three.
        for (int i = 0; i < count && mIO->FieldReadBegin("PoseNode"); ++i)
        {
            if (mIO->FieldReadBlockBegin())
            {
                const DezString name(mIO->FieldReadC("Node", ""));
                const DezString parentName(mIO->FieldReadC("Parent", ""));
                DezNode* node = DezNode::Create(poseScene, name.Buffer());
                if (node)
                {
                    ReadCharacterPoseNodeProperty(node->LclTranslation, 0);
                    ReadCharacterPoseNodeProperty(node->LclRotation, 1);
                    ReadCharacterPoseNodeProperty(node->LclScaling, 2);
                    // A parent must come before its children in the file. One that is unknown or
                    // comes later stays null, and the node is then not attached to anything here.
                    DezNode* parent = nullptr;
                    if (parentName == "RootNode")
                        parent = poseScene->GetRootNode();
                    else if (auto found = lastByName.find(parentName.Buffer()); found != lastByName.end())
                        parent = found->second;
                    // A node never becomes its own parent: it is not listed yet.
                    if (parent)
                        parent->AddChild(node);
                    // A repeated name overwrites the earlier entry, so later children attach to
                    // the nearest preceding node of that name.
                    lastByName[name.Buffer()] = node;
                }
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        // Placeholders that ReadCharacter's signature demands; their values are not used.
        int unused1 = 0, unused2 = 0;
        // Must run before the block is closed, because the character's fields are looked up in the
        // same pose scene block as the nodes.
        if (DezCharacter* character = pose.GetCharacter())
            ReadCharacter(*character, unused1, unused2);
        result = true;
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return result;
}

// The caller's instance number selects among the node's "P" records by position: 0 for
// translation, 1 for rotation, 2 for scaling. A missing record leaves the property as it was.
void DezReaderDez7_Impl::ReadCharacterPoseNodeProperty(DezProperty& property, int instance)
{
    if (!mIO->FieldReadBegin("P", instance))
        return;
    // Values of a field are read in sequence, so three strings are passed over to reach the
    // fourth, which holds the flags.
    mIO->FieldReadC();
    mIO->FieldReadC();
    mIO->FieldReadC();
    const DezString flags(mIO->FieldReadC());
    // A letter that is absent clears its flag: "A+" sets animatable and animated, and clears
    // user-defined and hidden.
    auto flag = [&](DezPropertyFlags::EFlags bit, char letter)
    {
        const bool wanted = std::strchr(flags.Buffer(), letter) != nullptr;
        if (property.GetFlag(bit) != wanted)
            property.ModifyFlag(bit, wanted);
    };
    flag(DezPropertyFlags::eAnimatable, 'A');
    flag(DezPropertyFlags::eUserDefined, 'U');
    flag(DezPropertyFlags::eAnimated, '+');
    flag(DezPropertyFlags::eHidden, 'H');
    // The three numbers are read only for a property that can hold them; any other type keeps its
    // value and still closes the field.
    if (property.GetPropertyDataType().GetType() == eDezDouble3)
    {
        double v[3];
        mIO->FieldRead3D(v);
        property.Set(DezDouble3(v[0], v[1], v[2]));
    }
    mIO->FieldReadEnd();
}

// False means the constraint was skipped because the import option is off. The parent offset is
// read after the general properties so that they cannot overwrite it.
bool DezReaderDez7_Impl::ReadConstraint(DezConstraint& constraint)
{
    if (!GetOption(kImportDezConstraint, true))
        return false;
    ReadPropertiesAndFlags(&constraint);
    DezReadParentConstraintOffset(*mIO, constraint);
    return true;
}

} // namespace diviva
