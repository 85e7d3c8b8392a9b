// Characters, character poses and constraints of a DEZ 7 read. A character's
// links come by group, named or in order; a character pose holds a small scene of
// nodes (or, before 7.3, an embedded document of the oldest generation).
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dez7/dez7constraints.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

namespace
{

/// The options an embedded pose document is read without.
const char* const kPoseOptions[] = {"Model", "Material", "Texture", "Shape", "Gobo", "Pivot", "Animation",
                                    "Global_Settings"};

void SetVector(DezProperty& property, const DezVector4& value)
{
    if (property.IsValid())
        property.Set(static_cast<const void*>(value.mData), eDezDouble4);
}

} // namespace

void DezReaderDez7_Impl::ReadCharacter(DezCharacter& character, int& /*unused1*/, int& /*unused2*/)
{
    character.mVersion = mIO->FieldReadI("Version", 0);
    ReadPropertiesAndFlags(&character);
    auto lock = [&](const char* field, const char* name) {
        const bool value = mIO->FieldReadB(field, false);
        DezProperty property = character.FindProperty(name);
        if (property.IsValid())
            property.Set(value);
    };
    lock("LOCK_XFORM", "LockXForm");
    lock("LOCK_PICK", "LockPick");
    auto block = [this](const char* field, auto read) {
        if (!mIO->FieldReadBegin(field))
            return;
        if (mIO->FieldReadBlockBegin())
        {
            read();
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    };
    for (const DezCharacterSingleLinkField& link : kDezCharacterSingleLinks)
        block(link.mField, [&] { ReadCharacterLink(character, link.mNodeId); });
    for (const DezCharacterGroupField& group : kDezCharacterGroups)
        block(group.mField, [&] { ReadCharacterLinkGroup(character, group.mGroup); });
}

void DezReaderDez7_Impl::ReadCharacterLinkGroup(DezCharacter& character, int group)
{
    const int records = mIO->FieldGetInstanceCount("LINK");
    DezString first;
    if (records > 0 && mIO->FieldReadBegin("LINK", 0))
    {
        first = DezObject::StripPrefix(mIO->FieldReadC());
        mIO->FieldReadEnd();
    }
    // Each record read with its block, when it has one.
    auto readLink = [&](int nodeId) {
        if (mIO->FieldReadBlockBegin())
        {
            ReadCharacterLink(character, nodeId);
            mIO->FieldReadBlockEnd();
        }
    };
    const auto groupId = static_cast<DezCharacter::EGroupId>(group);
    if (!first.IsEmpty())
    {
        // The search's group bound carries over from one hit to the next.
        DezCharacter::EGroupId found = groupId;
        for (int i = 0; i < records; ++i)
        {
            if (!mIO->FieldReadBegin("LINK", i))
                continue;
            const DezString name = DezObject::StripPrefix(mIO->FieldReadC());
            int index = -1;
            if (DezCharacter::FindCharacterGroupIndexByName(name.Buffer(), true, found, index))
                readLink(DezCharacter::GetCharacterGroupElementByIndex(found, index));
            mIO->FieldReadEnd();
        }
        return;
    }
    const int elements = DezCharacter::GetCharacterGroupCount(groupId);
    for (int i = 0; i < records && i < elements; ++i)
    {
        if (!mIO->FieldReadBegin("LINK", i))
            continue;
        readLink(DezCharacter::GetCharacterGroupElementByIndex(groupId, i));
        mIO->FieldReadEnd();
    }
}

void DezReaderDez7_Impl::ReadCharacterLink(DezCharacter& character, int nodeId)
{
    DezCharacterLink* link = character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    if (!link)
        return;
    const DezString name(mIO->FieldReadC("NAME", ""));
    if (!name.IsEmpty())
    {
        link->mTemplateName = name;
        if (link->mPropertyTemplateName.IsValid())
            link->mPropertyTemplateName.Set(name);
    }
    auto offset = [this](const char* x, const char* y, const char* z, double fallback) {
        const double vx = mIO->FieldReadD(x, fallback);
        const double vy = mIO->FieldReadD(y, fallback);
        return DezVector4(vx, vy, mIO->FieldReadD(z, fallback), 1.0);
    };
    link->mOffsetT = offset("TOFFSETX", "TOFFSETY", "TOFFSETZ", 0.0);
    link->mOffsetR = offset("ROFFSETX", "ROFFSETY", "ROFFSETZ", 0.0);
    link->mOffsetS = offset("SOFFSETX", "SOFFSETY", "SOFFSETZ", 1.0);
    link->mParentROffset = offset("PARENTROFFSETX", "PARENTROFFSETY", "PARENTROFFSETZ", 0.0);
    SetVector(link->mPropertyOffsetT, link->mOffsetT);
    SetVector(link->mPropertyOffsetR, link->mOffsetR);
    SetVector(link->mPropertyOffsetS, link->mOffsetS);
    SetVector(link->mPropertyParentOffsetR, link->mParentROffset);
    ReadCharacterLinkRotationSpace(*link);
}

void DezReaderDez7_Impl::ReadCharacterLinkRotationSpace(DezCharacterLink& link)
{
    if (!mIO->FieldReadBegin("ROTATIONSPACE"))
    {
        link.mHasRotSpace = false;
        return;
    }
    link.mHasRotSpace = true;
    if (mIO->FieldReadBlockBegin())
    {
        auto three = [this](const char* field, DezVector4& target) {
            if (!mIO->FieldReadBegin(field))
                return false;
            double v[3];
            mIO->FieldRead3D(v);
            target = DezVector4(v[0], v[1], v[2], target[3]);
            mIO->FieldReadEnd();
            return true;
        };
        three("PRE", link.mPreRotation);
        three("POST", link.mPostRotation);
        link.mAxisLen = mIO->FieldReadD("AXISLEN", 0.0);
        link.mRotOrder = mIO->FieldReadI("ORDER", 0);
        auto enabled = [this](const char* field) { return mIO->FieldReadI(field, 0) != 0; };
        const bool minX = enabled("XMINENABLE"), minY = enabled("YMINENABLE"), minZ = enabled("ZMINENABLE");
        link.mRLimits.SetMinActive(minX, minY, minZ);
        const bool maxX = enabled("XMAXENABLE"), maxY = enabled("YMAXENABLE"), maxZ = enabled("ZMAXENABLE");
        link.mRLimits.SetMaxActive(maxX, maxY, maxZ);
        // One work vector: a missing "MIN" is zero, a missing "MAX" repeats the minimum.
        DezVector4 work(0, 0, 0, 0);
        three("MIN", work);
        link.mRLimits.SetMin(DezDouble3(work[0], work[1], work[2]));
        three("MAX", work);
        link.mRLimits.SetMax(DezDouble3(work[0], work[1], work[2]));
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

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
    if (mIO->GetFileVersionNumber() < 7300)
    {
        // The pose is a document of the oldest generation, read by its own reader
        // with the content options off.
        DezImporter* importer = DezImporter::Create(mManager, "");
        importer->SetIOSettings(mIOSettings);
        std::vector<bool> saved;
        for (const char* option : kPoseOptions)
        {
            const std::string path = std::string("Import|AdvOptGrp|FileFormat|Dez|") + option;
            saved.push_back(GetOption(path.c_str(), true));
            SetOption(path.c_str(), false);
        }
        mIO->SetIsBeforeVersion6(true);
        result = poseScene && importer->Import(poseScene, mIO);
        mIO->SetIsBeforeVersion6(false);
        for (size_t i = 0; i < saved.size(); ++i)
            SetOption((std::string("Import|AdvOptGrp|FileFormat|Dez|") + kPoseOptions[i]).c_str(),
                      static_cast<bool>(saved[i]));
        importer->Destroy();
    }
    else if (poseScene)
    {
        const int count = mIO->FieldReadI("NbPoseNodes", 0);
        // The last node made under each name, so a parent is found in constant time.
        std::unordered_map<std::string, DezNode*> lastByName;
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
                    DezNode* parent = nullptr;
                    if (parentName == "RootNode")
                        parent = poseScene->GetRootNode();
                    else if (auto found = lastByName.find(parentName.Buffer()); found != lastByName.end())
                        parent = found->second;
                    // A node never becomes its own parent: it is not listed yet.
                    if (parent)
                        parent->AddChild(node);
                    lastByName[name.Buffer()] = node;
                }
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        int unused1 = 0, unused2 = 0;
        if (DezCharacter* character = pose.GetCharacter())
            ReadCharacter(*character, unused1, unused2);
        result = true;
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return result;
}

void DezReaderDez7_Impl::ReadCharacterPoseNodeProperty(DezProperty& property, int instance)
{
    if (!mIO->FieldReadBegin("P", instance))
        return;
    mIO->FieldReadC();
    mIO->FieldReadC();
    mIO->FieldReadC();
    const DezString flags(mIO->FieldReadC());
    auto flag = [&](DezPropertyFlags::EFlags bit, char letter) {
        const bool wanted = std::strchr(flags.Buffer(), letter) != nullptr;
        if (property.GetFlag(bit) != wanted)
            property.ModifyFlag(bit, wanted);
    };
    flag(DezPropertyFlags::eAnimatable, 'A');
    flag(DezPropertyFlags::eUserDefined, 'U');
    flag(DezPropertyFlags::eAnimated, '+');
    flag(DezPropertyFlags::eHidden, 'H');
    if (property.GetPropertyDataType().GetType() == eDezDouble3)
    {
        double v[3];
        mIO->FieldRead3D(v);
        property.Set(DezDouble3(v[0], v[1], v[2]));
    }
    mIO->FieldReadEnd();
}

bool DezReaderDez7_Impl::ReadConstraint(DezConstraint& constraint)
{
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|Constraint", true))
        return false;
    ReadPropertiesAndFlags(&constraint);
    if (constraint.GetConstraintType() != DezConstraint::eParent || !mIO->FieldReadBegin("Version"))
        return true;
    const int version = mIO->FieldReadI();
    mIO->FieldReadEnd();
    if (version == 101)
    {
        // The first source's offsets, by the property names that end in ".Offset R" and ".Offset T".
        DezProperty rotation;
        for (DezProperty p = constraint.GetFirstProperty(); p.IsValid() && !rotation.IsValid();
             p = constraint.GetNextProperty(p))
        {
            const std::string name(p.GetName().Buffer());
            const size_t at = name.find(".Offset R");
            if (at != std::string::npos && name.size() == at + 9)
                rotation = p;
        }
        if (rotation.IsValid() && mIO->FieldReadBegin("Offset"))
        {
            double r[3];
            mIO->FieldRead3D(r);
            rotation.Set(DezDouble3(r[0], r[1], r[2]));
            const std::string name(rotation.GetName().Buffer());
            DezProperty translation = constraint.FindProperty((name.substr(0, name.size() - 9) + ".Offset T").c_str());
            if (translation.IsValid())
            {
                double t[3];
                mIO->FieldRead3D(t);
                translation.Set(DezDouble3(t[0], t[1], t[2]));
            }
            mIO->FieldReadEnd();
        }
    }
    return true;
}

} // namespace diviva
