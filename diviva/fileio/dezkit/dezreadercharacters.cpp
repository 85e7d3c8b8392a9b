// Rigging record readers shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <iterator>
#include <string>

namespace diviva
{

namespace
{

/// The options a nested pose document is read without.
const char* const kDezNestedPoseOptions[] = {"Model", "Material", "Texture",   "Shape",
                                             "Gobo",  "Pivot",    "Animation", "Global_Settings"};

void SetLinkVector(DezProperty& property, const DezVector4& value)
{
    // The property is optional, and without it the vector lives in the link's own member alone.
    // The raw pointer is typed as four doubles, so the fourth component is written as well.
    if (property.IsValid())
        property.Set(static_cast<const void*>(value.mData), eDezDouble4);
}

} // namespace

void DezReadPoseEntries(DezIO& io, DezPose& pose, bool bindPose, const std::function<DezNode*()>& node,
                        const std::function<void(DezMatrix&)>& matrix)
{
    // A count of 5 with three entries present reads three, and a count of 3 with five present
    // reads three as well. A missing count reads none.
    const int count = io.FieldReadI("NbPoseNodes", 0);
    // The announced count is only an upper bound: the entries present end the walk.
    for (int i = 0; i < count && io.FieldReadBegin("PoseNode"); ++i)
    {
        if (io.FieldReadBlockBegin())
        {
            // The two callbacks run in this order for every entry with a block. When the node does
            // not resolve, the matrix is still read and the entry is then dropped.
            DezNode* entry = node();
            DezMatrix value;
            matrix(value);
            // In a bind pose the matrices are always added as global ones, and "Local" is not even
            // looked up.
            const bool local = !bindPose && io.FieldReadI("Local", 0) != 0;
            if (entry)
                pose.Add(entry, value, local, true);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
}

void DezReadCharacterLinks(DezIO& io, DezCharacter& character, const DezLinkModelReader& model)
{
    // Closes just what it managed to open: a missing field is skipped outright, and a field
    // without a block is ended without a block end. Both loops below rely on this to leave the
    // container at the level where they found it.
    auto block = [&io](const char* field, auto read)
    {
        if (!io.FieldReadBegin(field))
            return;
        if (io.FieldReadBlockBegin())
        {
            read();
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    };
    for (const DezCharacterSingleLinkField& link : kDezCharacterSingleLinks)
        block(link.mField, [&] { DezReadCharacterLink(io, character, link.mNodeId, model); });
    for (const DezCharacterGroupField& group : kDezCharacterGroups)
        block(group.mField, [&] { DezReadCharacterLinkGroup(io, character, group.mGroup, model); });
}

// The first record decides how all of them are matched to nodes. If it carries a name, each record
// is looked up by its own name; if not, the records are taken in order as the group's elements.
void DezReadLinkRecords(DezIO& io, int group, const std::function<void(int nodeId)>& read)
{
    const int records = io.FieldGetInstanceCount("LINK");
    DezString first;
    if (records > 0 && io.FieldReadBegin("LINK", 0))
    {
        first = DezObject::StripPrefix(io.FieldReadC());
        io.FieldReadEnd();
    }
    // Each record read with its block, when it has one.
    auto readLink = [&](int nodeId)
    {
        if (io.FieldReadBlockBegin())
        {
            read(nodeId);
            io.FieldReadBlockEnd();
        }
    };
    const auto groupId = static_cast<DezCharacter::EGroupId>(group);
    if (!first.IsEmpty())
    {
        // The search's group bound carries over from one hit to the next.
        DezCharacter::EGroupId found = groupId;
        for (int i = 0; i < records; ++i)
        {
            if (!io.FieldReadBegin("LINK", i))
                continue;
            const DezString name = DezObject::StripPrefix(io.FieldReadC());
            int index = -1;
            // A name the search does not know skips its record, and the others are still read. The
            // group is passed in and out, so the element must be fetched with the group found and
            // not with the one asked for.
            if (DezCharacter::FindCharacterGroupIndexByName(name.Buffer(), true, found, index))
                readLink(DezCharacter::GetCharacterGroupElementByIndex(found, index));
            io.FieldReadEnd();
        }
        return;
    }
    // Positions are bounded by both counts: eight records for a group of five elements read five,
    // and two records leave the last three elements as they were.
    const int elements = DezCharacter::GetCharacterGroupCount(groupId);
    for (int i = 0; i < records && i < elements; ++i)
    {
        if (!io.FieldReadBegin("LINK", i))
            continue;
        readLink(DezCharacter::GetCharacterGroupElementByIndex(groupId, i));
        io.FieldReadEnd();
    }
}

void DezReadCharacterLinkGroup(DezIO& io, DezCharacter& character, int group, const DezLinkModelReader& model)
{
    DezReadLinkRecords(io, group, [&](int nodeId) { DezReadCharacterLink(io, character, nodeId, model); });
}

void DezReadCharacterLink(DezIO& io, DezCharacter& character, int nodeId, const DezLinkModelReader& model)
{
    DezCharacterLink* link = character.GetCharacterLinkPtr(static_cast<DezCharacter::ENodeId>(nodeId));
    if (!link)
        return;
    // The model is read first, but the node is stored only at the end, when the rest of the link
    // is filled in. Without a reader the link's node is left alone.
    DezNode* node = model ? model() : nullptr;
    const DezString name(io.FieldReadC("NAME", ""));
    // An empty or missing name keeps the template name the link already has. A new one goes to the
    // member and to its property, so the two stay equal.
    if (!name.IsEmpty())
    {
        link->mTemplateName = name;
        if (link->mPropertyTemplateName.IsValid())
            link->mPropertyTemplateName.Set(name);
    }
    auto offset = [&io](const char* x, const char* y, const char* z, double fallback)
    {
        // X and Y are read into locals because C++ does not fix the order in which arguments are
        // evaluated. This way the fields are asked for in the order X, Y, Z.
        const double vx = io.FieldReadD(x, fallback);
        const double vy = io.FieldReadD(y, fallback);
        return DezVector4(vx, vy, io.FieldReadD(z, fallback), 1.0);
    };
    link->mOffsetT = offset("TOFFSETX", "TOFFSETY", "TOFFSETZ", 0.0);
    link->mOffsetR = offset("ROFFSETX", "ROFFSETY", "ROFFSETZ", 0.0);
    // A missing scale component falls back to 1, the neutral scale, where the translations and
    // rotations fall back to 0.
    link->mOffsetS = offset("SOFFSETX", "SOFFSETY", "SOFFSETZ", 1.0);
    link->mParentROffset = offset("PARENTROFFSETX", "PARENTROFFSETY", "PARENTROFFSETZ", 0.0);
    SetLinkVector(link->mPropertyOffsetT, link->mOffsetT);
    SetLinkVector(link->mPropertyOffsetR, link->mOffsetR);
    SetLinkVector(link->mPropertyOffsetS, link->mOffsetS);
    SetLinkVector(link->mPropertyParentOffsetR, link->mParentROffset);
    DezReadCharacterLinkRotationSpace(io, *link);
    if (model)
    {
        // Stored through the character, so the node's back-link and the link property follow.
        DezCharacterLink linked(*link);
        linked.mNode = node;
        character.SetCharacterLink(static_cast<DezCharacter::ENodeId>(nodeId), linked, true);
    }
}

void DezReadCharacterLinkRotationSpace(DezIO& io, DezCharacterLink& link)
{
    if (!io.FieldReadBegin("ROTATIONSPACE"))
    {
        // Just the flag is cleared: rotations, limits and order keep their former values, so the
        // flag must be tested before they are used.
        link.mHasRotSpace = false;
        return;
    }
    link.mHasRotSpace = true;
    if (io.FieldReadBlockBegin())
    {
        auto three = [&io](const char* field, DezVector4& target)
        {
            if (!io.FieldReadBegin(field))
                return false;
            double v[3];
            io.FieldRead3D(v);
            // The fourth component is carried over from the target, as the field holds three
            // numbers. A missing field leaves the whole vector unchanged.
            target = DezVector4(v[0], v[1], v[2], target[3]);
            io.FieldReadEnd();
            return true;
        };
        three("PRE", link.mPreRotation);
        three("POST", link.mPostRotation);
        link.mAxisLen = io.FieldReadD("AXISLEN", 0.0);
        link.mRotOrder = io.FieldReadI("ORDER", 0);
        auto enabled = [&io](const char* field) { return io.FieldReadI(field, 0) != 0; };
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
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

void DezReadParentConstraintOffset(DezIO& io, DezConstraint& constraint)
{
    // The type is tested first, so "Version" is opened for parent constraints alone and is always
    // closed again below.
    if (constraint.GetConstraintType() != DezConstraint::eParent || !io.FieldReadBegin("Version"))
        return;
    const int version = io.FieldReadI();
    io.FieldReadEnd();
    if (version == 101)
    {
        // The first source's offsets, by the property names that end in ".Offset R" and ".Offset T".
        DezProperty rotation;
        for (DezProperty p = constraint.GetFirstProperty(); p.IsValid() && !rotation.IsValid();
             p = constraint.GetNextProperty(p))
        {
            const std::string name(p.GetName().Buffer());
            const size_t at = name.find(".Offset R");
            // The suffix has nine characters and must end the name: in "Cube.Offset R" it is found
            // at 4, and 4 + 9 is the full length of 13.
            if (at != std::string::npos && name.size() == at + 9)
                rotation = p;
        }
        // One field holds the rotation's three numbers followed by the translation's three, so the
        // rotation must be read first. If the constraint has no such rotation property, the field
        // is not opened.
        if (rotation.IsValid() && io.FieldReadBegin("Offset"))
        {
            double r[3];
            io.FieldRead3D(r);
            rotation.Set(DezDouble3(r[0], r[1], r[2]));
            const std::string name(rotation.GetName().Buffer());
            // Cutting the nine-character suffix leaves the source's name, so "Cube.Offset R" leads
            // to "Cube.Offset T" of the same source.
            DezProperty translation =
                constraint.FindProperty((name.substr(0, name.size() - 9) + ".Offset T").c_str());
            if (translation.IsValid())
            {
                double t[3];
                io.FieldRead3D(t);
                translation.Set(DezDouble3(t[0], t[1], t[2]));
            }
            io.FieldReadEnd();
        }
    }
}

bool DezImportNestedPose(DezIO& io, DezManager& manager, DezIOSettings* settings, DezScene* poseScene,
                         bool optionDefault, bool keepLayout)
{
    // One count for every reader importing pose documents: one read runs at a time.
    static int depth = 0;
    if (depth >= kDezMaxNestedPoseDepth)
    {
        io.GetStatus().SetCode(DezStatus::eInvalidFile, "File is corrupted %s", io.GetFilename());
        return false;
    }
    // The guard lowers the count on every way out, including the early return when no importer can
    // be made. A count left raised would in time refuse every nested pose.
    struct DepthGuard
    {
        DepthGuard() { ++depth; }
        ~DepthGuard() { --depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard;
    DezImporter* importer = DezImporter::Create(&manager, "");
    if (!importer)
        return false;
    importer->SetIOSettings(settings);
    bool saved[std::size(kDezNestedPoseOptions)] = {};
    auto path = [](const char* option) { return std::string(kImportDezPrefix) + option; };
    for (size_t i = 0; i < std::size(kDezNestedPoseOptions); ++i)
    {
        const std::string option = path(kDezNestedPoseOptions[i]);
        // The options are switched off in the caller's own settings object, so their values are
        // kept for putting back. An option that is not set there counts as the default and holds
        // that value afterwards.
        saved[i] = settings ? settings->GetBoolProp(option.c_str(), optionDefault) : optionDefault;
        if (settings)
            settings->SetBoolProp(option.c_str(), false);
    }
    const bool layout = io.IsBeforeVersion6();
    if (!keepLayout)
        io.SetIsBeforeVersion6(true);
    // A null scene gives false without importing, but the steps below still run. A return added
    // between switching the options off and restoring them would leave the caller's settings and
    // the container's layout flag changed.
    const bool result = poseScene && importer->Import(poseScene, &io);
    io.SetIsBeforeVersion6(layout);
    for (size_t i = 0; i < std::size(kDezNestedPoseOptions); ++i)
        if (settings)
            settings->SetBoolProp(path(kDezNestedPoseOptions[i]).c_str(), saved[i]);
    importer->Destroy();
    return result;
}

} // namespace diviva
