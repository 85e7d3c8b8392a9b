// Characters, control sets, poses and constraints of a DEZ 5 read. Old-layout
// characters are "CHARACTER" fields of the main section whose links name their
// models; a character pose holds a nested document of this generation, read by a
// second reader on the same container.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <vector>

namespace diviva
{

namespace
{

/// Runs `read` inside the block of the current instance of `field` when it has one.
template <class Read> bool Dez5RigBlock(DezIO& io, const char* field, Read read)
{
    // Every successful begin is matched by an end, also when the field has no block, or the
    // container would stay inside the field. The result tells whether a block was there, not
    // whether `read` found anything in it; callers use it to try another field name.
    if (!io.FieldReadBegin(field))
        return false;
    const bool entered = io.FieldReadBlockBegin();
    if (entered)
    {
        read();
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
    return entered;
}

/// The control set's link groups, in file order (the character's without "PROPS").
const struct
{
    const char* mField;
    DezCharacter::EGroupId mGroup;
} kDez5ControlSetGroups[] = {{"BASE", DezCharacter::eGroupBase},           {"AUXILIARY", DezCharacter::eGroupAuxiliary},
                             {"SPINE", DezCharacter::eGroupSpine},         {"NECK", DezCharacter::eGroupNeck},
                             {"ROLL", DezCharacter::eGroupRoll},           {"SPECIAL", DezCharacter::eGroupSpecial},
                             {"LEFTHAND", DezCharacter::eGroupLeftHand},   {"RIGHTHAND", DezCharacter::eGroupRightHand},
                             {"LEFTFOOT", DezCharacter::eGroupLeftFoot},   {"RIGHTFOOT", DezCharacter::eGroupRightFoot}};

/// One "PARAM" value onto the character property that takes it.
void Dez5SetFilterValue(DezProperty property, int component, double value, double min, double max)
{
    // The type of the property, not of the file value, decides the conversion. Types not listed
    // return early and keep both their value and their limits.
    switch (property.GetType())
    {
    case eDezInt:
    case eDezEnum:
    {
        // The cast cuts towards zero, so 2.9 becomes 2 and -1.5 becomes -1. Enums are set through
        // the same integer.
        const int truncated = static_cast<int>(value);
        property.Set(static_cast<const void*>(&truncated), eDezInt);
        break;
    }
    case eDezBool:
        // Only values above zero count as true; 0 and -1 both give false.
        property.Set(value > 0);
        break;
    case eDezDouble:
        property.Set(value);
        break;
    case eDezDouble3:
    {
        // The file stores one component per record, so the vector is read, changed in one place
        // and written back to keep the other two. A component outside 0 to 2 changes nothing in
        // the vector.
        DezDouble3 three = property.Get<DezDouble3>();
        if (component >= 0 && component < 3)
            three[component] = value;
        property.Set(three);
        break;
    }
    default:
        return;
    }
    property.SetLimits(min, max);
}

} // namespace

// Works in two passes. The first creates and fills every character, the second connects their
// inputs, because an input index may point to a character that comes later in the file. In the
// newer layout there is nothing to do here, and the call succeeds at once.
bool DezReaderDez5_Impl::ReadCharacter(DezScene& scene)
{
    if (!IsOldLayout())
        return true;
    // What the second pass needs to know of a character, kept until all of them exist.
    struct Read
    {
        DezCharacter* mCharacter;
        int mInputType;
        int mInputIndex;
    };
    std::vector<Read> characters;
    int unnamed = 0;
    while (mIO->FieldReadBegin("CHARACTER"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            std::string name;
            // Without a "CONSTRAINT" field the name is made up from a counter: the first such
            // character is "Character", the second "Character1", the third "Character2". Named
            // characters do not advance the counter.
            if (mIO->FieldGetInstanceCount("CONSTRAINT") > 0)
                name = DezObject::StripPrefix(mIO->FieldReadC("CONSTRAINT", "")).Buffer();
            else
                name = unnamed++ == 0 ? std::string("Character") : "Character" + std::to_string(unnamed - 1);
            const int index = scene.CreateCharacter(name.c_str());
            auto* character = index >= 0 ? static_cast<DezCharacter*>(scene.GetCharacter(index)) : nullptr;
            // When the scene creates no character the block is still closed below, so the loop
            // goes on with the next field.
            if (character)
            {
                Read read{character, 0, -1};
                ReadCharacter(*character, read.mInputType, read.mInputIndex);
                characters.push_back(read);
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    for (const Read& read : characters)
    {
        DezCharacter& character = *read.mCharacter;
        DezControlSetPlug* plug = nullptr;
        // A character whose control set has a type gets a plug in the scene, named after it:
        // "Hero" gives "Hero_Ctrl". Plugs are made in the order of the characters, so an index can
        // only reach those made so far or already in the scene.
        if (character.GetControlSet().GetType() != DezControlSet::eNone)
        {
            const std::string name = std::string(character.GetName()) + "_Ctrl";
            const int index = scene.CreateControlSetPlug(name.c_str());
            plug = index >= 0 ? static_cast<DezControlSetPlug*>(scene.GetControlSetPlug(index)) : nullptr;
            if (plug)
                character.GetControlSet().ToPlug(plug);
        }
        if (read.mInputType == DezCharacter::eInputControlSet)
        {
            // The character's own plug comes first. The index from the file is tried only without
            // one, and only within the range of the scene's plugs.
            DezObject* input = plug;
            if (!input && read.mInputIndex >= 0 && read.mInputIndex < scene.GetControlSetPlugCount())
                input = scene.GetControlSetPlug(read.mInputIndex);
            if (input)
                character.SetInput(DezCharacter::eInputControlSet, input);
        }
        else if (read.mInputType == DezCharacter::eInputCharacter && read.mInputIndex >= 0 &&
                 read.mInputIndex < scene.GetCharacterCount())
        {
            // The file's character index is kept, also when the character has a control set.
            character.SetInput(DezCharacter::eInputCharacter, scene.GetCharacter(read.mInputIndex));
        }
    }
    return true;
}

// The two output values are written in the old layout only; otherwise the caller's values stand.
// The newer layout takes the character from its properties and links and leaves before the
// old-layout blocks.
bool DezReaderDez5_Impl::ReadCharacter(DezCharacter& character, int& inputType, int& inputIndex)
{
    const bool old = IsOldLayout();
    if (!old)
        ReadProperties(&character);
    // These flags are read and their values dropped; nothing on the character depends on them.
    for (const char* field : {"CHARACTERIZE", "LOCK_XFORM", "LOCK_PICK"})
        mIO->FieldReadB(field, false);
    DezLinkModelReader model;
    if (old)
    {
        mIO->FieldReadC("CONSTRAINT", "");
        // The type decides which index field counts: 0 reads "ACTORINDEX", 1 reads
        // "CHARACTERINDEX", any other leaves -1. A missing type falls back to what the character
        // already has. The index is not checked here; the caller compares it with the scene.
        inputType = mIO->FieldReadI("INPUTOUTPUTTYPE", static_cast<int>(character.GetInputType()));
        inputIndex = -1;
        if (inputType == 0)
            inputIndex = mIO->FieldReadI("ACTORINDEX", -1);
        else if (inputType == 1)
            inputIndex = mIO->FieldReadI("CHARACTERINDEX", -1);
        // Reads "MODEL" from whatever block is current at the time of the call, so it works only
        // while the shared link reader stands inside a link record. In the newer layout `model`
        // stays empty.
        model = [this]() { return FindNode(DezObject::StripPrefix(mIO->FieldReadC("MODEL", "")).Buffer()); };
    }
    DezReadCharacterLinks(*mIO, character, model);
    if (!old)
        return true;
    Dez5RigBlock(*mIO, "GAMEMODEPARENT",
                 [&] { DezReadCharacterLinkGroup(*mIO, character, DezCharacter::eGroupGameModeParent, model); });
    Dez5RigBlock(*mIO, "FILTERSET", [&] { ReadFilterSet(character); });
    auto controlSet = [&] { ReadControlSet(character.GetControlSet()); };
    // The second field name is tried only when the first is missing or has no block, so at most
    // one of the two is applied.
    if (!Dez5RigBlock(*mIO, "CONTROLSET", controlSet))
        Dez5RigBlock(*mIO, "MB_CONTROLSET", controlSet);
    return true;
}

// One "PARAM" record can feed two properties of the character, one with its value and one with its
// mode. The character translates the record's name into the names of these properties.
void DezReaderDez5_Impl::ReadFilterSet(DezCharacter& character)
{
    while (mIO->FieldReadBegin("PARAM"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            const DezString name(mIO->FieldReadC("NAME", "PARAM"));
            const int mode = mIO->FieldReadI("MODE", 0);
            const double value = mIO->FieldReadD("VALUE", 0.0);
            // "VALUE" serves as the default of "VALUE0": a record with only VALUE 3 gives 3, one
            // with VALUE 3 and VALUE0 5 gives 5.
            const double value0 = mIO->FieldReadD("VALUE0", value);
            const double min = mIO->FieldReadD("MIN", 0.0);
            const double max = mIO->FieldReadD("MAX", 0.0);
            // Both names start as null, so a part that the lookup leaves unset is skipped below,
            // as is one whose property the character does not have.
            char* valueName = nullptr;
            char* modeName = nullptr;
            DezCharacter::EPropertyUnit unit = DezCharacter::ePropertyNoUnit;
            int component = 0;
            character.GetDezCharacterPropertyFromHIKProperty(valueName, modeName, unit, component, name.Buffer());
            if (valueName)
                if (DezProperty property = character.FindProperty(valueName); property.IsValid())
                    Dez5SetFilterValue(property, component, value0, min, max);
            if (modeName)
                if (DezProperty property = character.FindProperty(modeName); property.IsValid())
                {
                    // For a bool only mode 1 means true, so 0 and 2 both give false. An enum takes
                    // the number as it is, and other types are left alone.
                    if (property.GetType() == eDezBool)
                        property.Set(mode == 1);
                    else if (property.GetType() == eDezEnum)
                        property.Set(static_cast<const void*>(&mode), eDezInt);
                }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
}

void DezReaderDez5_Impl::ReadControlSet(DezControlSet& set)
{
    // Each of the three fields uses the present value of the set as its default, so a field
    // missing from the file changes nothing.
    set.SetType(static_cast<DezControlSet::EType>(mIO->FieldReadI("TYPE", static_cast<int>(set.GetType()))));
    set.SetLockTransform(mIO->FieldReadI("LOCK_XFORM", set.GetLockTransform() ? 1 : 0) != 0);
    set.SetLock3DPick(mIO->FieldReadI("LOCK_PICK", set.GetLock3DPick() ? 1 : 0) != 0);
    // The reference block is itself one link, while each group block below holds several records
    // whose node ids the shared reader works out from the group.
    Dez5RigBlock(*mIO, "REFERENCE", [&] { ReadControlSetLink(set, DezCharacter::eReference); });
    for (const auto& group : kDez5ControlSetGroups)
        Dez5RigBlock(*mIO, group.mField, [&] {
            DezReadLinkRecords(*mIO, group.mGroup, [&](int nodeId) { ReadControlSetLink(set, nodeId); });
        });
    // Both effector blocks have the same list of "LINK" fields and differ only in the method that
    // reads one, hence the member pointer. A link without a block is stepped over.
    auto links = [&](void (DezReaderDez5_Impl::*read)(DezControlSet&)) {
        while (mIO->FieldReadBegin("LINK"))
        {
            if (mIO->FieldReadBlockBegin())
            {
                (this->*read)(set);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
    };
    Dez5RigBlock(*mIO, "EFFECTOR", [&] { links(&DezReaderDez5_Impl::ReadEffector); });
    Dez5RigBlock(*mIO, "EFFECTOR_AUX1", [&] { links(&DezReaderDez5_Impl::ReadEffectorAux); });
}

// Must be called with the link's block current, as it reads its fields from there. A record that
// yields no set link is dropped, so it does not replace a link the set already has.
void DezReaderDez5_Impl::ReadControlSetLink(DezControlSet& set, int nodeId)
{
    DezControlSetLink link;
    link.mNode = FindNode(DezObject::StripPrefix(mIO->FieldReadC("MODEL", "")).Buffer());
    link.mTemplateName = mIO->FieldReadC("NAME", "");
    if (link.IsSet())
        set.SetControlSetLink(static_cast<DezCharacter::ENodeId>(nodeId), link);
}

void DezReaderDez5_Impl::ReadEffector(DezControlSet& set)
{
    const DezEffector::ENodeId id = DezControlSet::GetEffectorNodeId(mIO->FieldReadC("NAME", "Unknown"));
    // A negative id stands for a name that is no effector, such as the default "Unknown". It has
    // to stop here because the id indexes the effector array below.
    if (static_cast<int>(id) < 0)
        return;
    DezNode* node = FindNode(DezObject::StripPrefix(mIO->FieldReadC("MODEL", "")).Buffer());
    if (!node)
        return;
    // Starts from a copy of the present effector, so flags missing from the file keep their
    // values, and the result goes back through SetEffector in one step.
    DezEffector effector = set.mEffectors[id];
    effector.mNode = node;
    auto flag = [this](const char* field, bool& value) { value = mIO->FieldReadI(field, value ? 1 : 0) != 0; };
    flag("SHOW", effector.mShow);
    flag("TACTIVE", effector.mTActive);
    flag("RACTIVE", effector.mRActive);
    flag("CANDIDATE_TACTIVE", effector.mCandidateTActive);
    flag("CANDIDATE_RACTIVE", effector.mCandidateRActive);
    set.SetEffector(id, effector);
}

void DezReaderDez5_Impl::ReadEffectorAux(DezControlSet& set)
{
    const DezEffector::ENodeId id = DezControlSet::GetEffectorNodeId(mIO->FieldReadC("NAME", "Unknown"));
    if (static_cast<int>(id) < 0)
        return;
    const DezString model(mIO->FieldReadC("MODEL", ""));
    // An empty name ends here, so that it is not looked up as if it were the name of a node.
    if (model.IsEmpty())
        return;
    // Written names carry their prefix; a node named so literally comes first.
    DezNode* node = FindNode(model.Buffer());
    if (!node)
        node = FindNode(DezObject::StripPrefix(model).Buffer());
    // The channel is fixed because this method serves only the "EFFECTOR_AUX1" block. An unknown
    // node leaves the effector as it was.
    if (node)
        set.SetEffectorAux(id, node, DezEffector::eAux1);
}

// False covers both a missing "PoseScene" block and a nested document that failed to read; the
// caller removes the pose in either case.
bool DezReaderDez5_Impl::ReadCharacterPose(DezCharacterPose& pose)
{
    bool result = false;
    Dez5RigBlock(*mIO, "PoseScene", [&] {
        result = DezImportNestedPose(*mIO, *mManager, mIOSettings, pose.GetPoseScene(), false, true);
    });
    return result;
}

// `metPoses` reports bind and rest poses only. Character poses are read in the same pass but do
// not set it.
bool DezReaderDez5_Impl::ReadCharacterPose(DezScene& scene, bool& metPoses)
{
    metPoses = ReadPoseFields(scene, true);
    return true;
}

// One loop serves both callers. With `characterPoses` false it steps over the character poses, so
// they are not created a second time; bind and rest poses are read either way. Fields of any other
// type are passed over, but still closed properly.
bool DezReaderDez5_Impl::ReadPoseFields(DezScene& scene, bool characterPoses)
{
    bool metPoses = false;
    while (mIO->FieldReadBegin("Pose"))
    {
        const DezString name = DezObject::StripPrefix(mIO->FieldReadC());
        if (mIO->FieldReadBlockBegin())
        {
            const DezString type(mIO->FieldReadC("Type", ""));
            if (characterPoses && type == "CharacterPose")
            {
                // A pose without a nested scene is not created at all.
                if (mIO->FieldGetInstanceCount("PoseScene") > 0)
                {
                    // The pose has to exist before the read, since the nested document is read
                    // into the pose's own scene. If that fails, the same index is used to remove
                    // it again.
                    const int index = scene.CreateCharacterPose(name.Buffer());
                    auto* pose = index >= 0 ? static_cast<DezCharacterPose*>(scene.GetCharacterPose(index)) : nullptr;
                    if (pose && !ReadCharacterPose(*pose))
                        scene.DestroyCharacterPose(index);
                }
            }
            else if (type == "BindPose" || type == "RestPose")
            {
                // Set as soon as such a pose is met, whatever comes of reading it.
                metPoses = true;
                const bool bind = type == "BindPose";
                // The new pose belongs to this block until the scene takes it; otherwise it must
                // be destroyed here.
                DezPose* pose = DezPose::Create(mManager, name.Buffer());
                pose->SetIsBindPose(bind);
                if (ReadPose(scene, *pose, bind))
                    scene.AddPose(pose);
                else
                    pose->Destroy();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    return metPoses;
}

// Leaves the character poses out and drops the answer whether poses were met, so it succeeds even
// when the file has none.
bool DezReaderDez5_Impl::ReadPose(DezScene& scene)
{
    ReadPoseFields(scene, false);
    return true;
}

bool DezReaderDez5_Impl::ReadPose(DezScene& /*scene*/, DezPose& pose, bool bindPose)
{
    const bool old = IsOldLayout();
    auto node = [this, old]() -> DezNode* {
        // The name is looked up as written first, and only in the old layout a second time without
        // its prefix. An object of that name that is not a node counts as not found.
        const DezString value(mIO->FieldReadC("Node", ""));
        auto it = mObjectMap.find(value.Buffer());
        // Old-layout objects are known by their plain names, while writers prefix them.
        if (it == mObjectMap.end() && old)
            it = mObjectMap.find(DezObject::StripPrefix(value).Buffer());
        return it != mObjectMap.end() && it->second && it->second->Is<DezNode>() ? static_cast<DezNode*>(it->second)
                                                                                 : nullptr;
    };
    auto matrix = [this](DezMatrix& value) {
        // A default-constructed matrix supplies the 16 fallback values, so an entry without a
        // "Matrix" field still gets defined numbers.
        const DezMatrix identity;
        mIO->FieldReadDn("Matrix", static_cast<double*>(value), static_cast<const double*>(identity), 16);
    };
    // The shared reader walks the entries and calls back for the node and the matrix of each one,
    // so both callbacks read from the entry that is current at that moment.
    DezReadPoseEntries(*mIO, pose, bindPose, node, matrix);
    return true;
}

bool DezReaderDez5_Impl::ReadConstraint(DezConstraint& constraint)
{
    // With the import option off the constraint is refused before any of its fields is read; an
    // option that is not set counts as on.
    if (!GetOption(kImportDezConstraint, true))
        return false;
    ReadProperties(&constraint);
    DezReadParentConstraintOffset(*mIO, constraint);
    return true;
}

} // namespace diviva
