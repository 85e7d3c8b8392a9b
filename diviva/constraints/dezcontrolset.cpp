/*
 * Keeps the rig nodes of a character in fixed tables indexed by node id and effector id, and
 * translates those tables to and from a plug object's reference properties. Each table entry with
 * a node is mirrored by a character link on that node, so the setters and Reset always change both
 * sides together. Writing the public arrays directly would break that pairing. FromPlug resets the
 * set and then goes through the setters, while ToPlug reads the tables and reconnects the plug's
 * properties; both match property to entry by user tag.
 */
#include "diviva/constraints/dezcontrolset.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

#include <cstring>

namespace diviva
{

namespace
{

// Offset between an id and the user tag of its plug property: tag 1003 is id 3. Node and effector
// properties use the same tag range, so a tag has a meaning only together with the array its
// property is in.
constexpr int kUserTagBase = 1000;

// Indexed by effector id, so the order is fixed: entry 3 is the left wrist, as in eLeftWrist. The
// names also become property names on the plug. A missing entry would be a null pointer, which
// strcmp in GetEffectorNodeId cannot take.
const char* const kEffectorNames[DezEffector::eNodeIdCount] = {
    "HipsEffector",                "LeftAnkleEffector",          "RightAnkleEffector",
    "LeftWristEffector",           "RightWristEffector",         "LeftKneeEffector",
    "RightKneeEffector",           "LeftElbowEffector",          "RightElbowEffector",
    "ChestOriginEffector",         "ChestEndEffector",           "LeftFootEffector",
    "RightFootEffector",           "LeftShoulderEffector",       "RightShoulderEffector",
    "HeadEffector",                "LeftHipEffector",            "RightHipEffector",
    "LeftHandEffector",            "RightHandEffector",          "LeftHandThumbEffector",
    "LeftHandIndexEffector",       "LeftHandMiddleEffector",     "LeftHandRingEffector",
    "LeftHandPinkyEffector",       "LeftHandExtraFingerEffector", "RightHandThumbEffector",
    "RightHandIndexEffector",      "RightHandMiddleEffector",    "RightHandRingEffector",
    "RightHandPinkyEffector",      "RightHandExtraFingerEffector", "LeftFootThumbEffector",
    "LeftFootIndexEffector",       "LeftFootMiddleEffector",     "LeftFootRingEffector",
    "LeftFootPinkyEffector",       "LeftFootExtraFingerEffector", "RightFootThumbEffector",
    "RightFootIndexEffector",      "RightFootMiddleEffector",    "RightFootRingEffector",
    "RightFootPinkyEffector",      "RightFootExtraFingerEffector"};

bool NodeIdInRange(int id)
{
    return id >= 0 && id < DezCharacter::eNodeIdCount;
}

bool EffectorInRange(int id)
{
    return id >= 0 && id < DezEffector::eNodeIdCount;
}

bool SetInRange(int set)
{
    // Set ids start at 1 because 0 stands for the effector itself, kept in mEffectors; set 14 is
    // the last one accepted.
    return set >= 1 && set <= DezEffector::sAuxCount;
}

// Node ids without a plug property: the hips translation, props, game-mode parents
// and the hand floor contacts.
bool HasPlugProperty(int id)
{
    return !(id >= 70 && id <= 87) && id != 96 && id != 97;
}

// Gives the node at the given index, not just the first one. The criteria admits DezNode sources
// alone, which is what makes the downcast valid.
DezNode* FirstNode(const DezProperty& property, int index)
{
    return static_cast<DezNode*>(property.GetSrcObject(DezCriteria::ObjectType(DezNode::ClassId), index));
}

} // namespace

// ---- control set --------------------------------------------------------------------------------

DezControlSet::DezControlSet()
    : mCharacter(nullptr), mType(eNone), mUseAxis(true), mLockTransform(false), mLock3DPick(false),
      mEffectorsAux{}
{
    ApplyDefaultEffectorFlags();
}

DezControlSet::~DezControlSet()
{
    // Nodes still in the tables are called to drop their links, so they must be alive when the set
    // is destroyed.
    Reset();
}

// Sets the four activity flags of five effectors and leaves mShow, the node and the other
// effectors as they are. It therefore has to run on freshly constructed or reset effectors; in
// Reset it comes last, since effector.Reset would clear the flags again.
void DezControlSet::ApplyDefaultEffectorFlags()
{
    struct Flags
    {
        int id;
        bool t, r, ct, cr;
    };
    // The columns are translation active, rotation active, then the candidate flag of each. The
    // wrists, for example, start with translation alone, and the hips with both but no candidates.
    static const Flags kDefaults[] = {{DezEffector::eHips, true, true, false, false},
                                      {DezEffector::eLeftAnkle, true, true, true, true},
                                      {DezEffector::eRightAnkle, true, true, true, true},
                                      {DezEffector::eLeftWrist, true, false, true, false},
                                      {DezEffector::eRightWrist, true, false, true, false}};
    for (const Flags& f : kDefaults)
    {
        DezEffector& effector = mEffectors[f.id];
        effector.mTActive = f.t;
        effector.mRActive = f.r;
        effector.mCandidateTActive = f.ct;
        effector.mCandidateRActive = f.cr;
    }
}

void DezControlSet::Reset()
{
    mType = eNone;
    mLockTransform = false;
    mLock3DPick = false;
    for (int id = 0; id < DezCharacter::eNodeIdCount; ++id)
    {
        DezControlSetLink& link = mControlSetLinks[id];
        if (link.mNode)
        {
            // The link is removed with the same character, kind, id and slot it was added with, so
            // mCharacter must not change while nodes are attached. It also has to happen before
            // the entry is reset, which drops the node pointer.
            link.mNode->RemoveCharacterLink(mCharacter, DezNode::eControlSetNodeLink, id, 0);
            link.Reset();
        }
    }
    for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
    {
        DezEffector& effector = mEffectors[id];
        if (effector.mNode)
            effector.mNode->RemoveCharacterLink(mCharacter, DezNode::eControlSetEffectorLink, id, 0);
        effector.Reset();
        for (int slot = 0; slot < DezEffector::sAuxCount; ++slot)
        {
            if (DezNode* node = mEffectorsAux[id][slot])
            {
                node->RemoveCharacterLink(mCharacter, DezNode::eControlSetAuxEffectorLink, id, slot);
                mEffectorsAux[id][slot] = nullptr;
            }
        }
    }
    ApplyDefaultEffectorFlags();
}

// The old node loses its link before the entry is overwritten, as its pointer is gone afterwards.
// A link with a template name but no node is stored and counts as set, yet has no node to register
// with. Setting the node already in place removes its link and adds it again.
bool DezControlSet::SetControlSetLink(DezCharacter::ENodeId id, const DezControlSetLink& link)
{
    if (!NodeIdInRange(id))
        return false;
    DezControlSetLink& slot = mControlSetLinks[id];
    if (slot.mNode)
        slot.mNode->RemoveCharacterLink(mCharacter, DezNode::eControlSetNodeLink, id, 0);
    if (!link.IsSet())
    {
        slot.Reset();
        return true;
    }
    slot = link;
    if (slot.mNode)
        slot.mNode->AddCharacterLink(mCharacter, DezNode::eControlSetNodeLink, id, 0);
    return true;
}

// Passing null for out just tests whether the entry is set; on false, out is left untouched.
bool DezControlSet::GetControlSetLink(DezCharacter::ENodeId id, DezControlSetLink* out) const
{
    if (!NodeIdInRange(id) || !mControlSetLinks[id].IsSet())
        return false;
    if (out)
        *out = mControlSetLinks[id];
    return true;
}

bool DezControlSet::SetEffector(DezEffector::ENodeId id, DezEffector effector)
{
    if (!EffectorInRange(id))
        return false;
    DezEffector& slot = mEffectors[id];
    if (slot.mNode)
        slot.mNode->RemoveCharacterLink(mCharacter, DezNode::eControlSetEffectorLink, id, 0);
    if (effector.mNode)
    {
        // The whole value is copied, so the caller's flags replace those in the entry, including
        // the defaults given by ApplyDefaultEffectorFlags.
        slot = effector;
        slot.mNode->AddCharacterLink(mCharacter, DezNode::eControlSetEffectorLink, id, 0);
    }
    else
    {
        // This clears the flags even for the five effectors that have defaults; Reset on the
        // control set is what brings those back.
        slot.Reset();
    }
    return true;
}

bool DezControlSet::GetEffector(DezEffector::ENodeId id, DezEffector* out)
{
    if (!EffectorInRange(id) || !mEffectors[id].mNode)
        return false;
    if (out)
        *out = mEffectors[id];
    return true;
}

bool DezControlSet::SetEffectorAux(DezEffector::ENodeId id, DezNode* node, DezEffector::ESetId set)
{
    if (!EffectorInRange(id) || !SetInRange(set))
        return false;
    // Sets 1 to 14 map to slots 0 to 13, and the node's link records the slot, not the set id.
    // Reset passes the same slot number when it removes the link.
    const int slot = set - 1;
    if (DezNode* current = mEffectorsAux[id][slot])
        current->RemoveCharacterLink(mCharacter, DezNode::eControlSetAuxEffectorLink, id, slot);
    mEffectorsAux[id][slot] = node;
    if (node)
        node->AddCharacterLink(mCharacter, DezNode::eControlSetAuxEffectorLink, id, slot);
    return true;
}

bool DezControlSet::GetEffectorAux(DezEffector::ENodeId id, DezNode** out, DezEffector::ESetId set) const
{
    if (!EffectorInRange(id) || !SetInRange(set) || !mEffectorsAux[id][set - 1])
        return false;
    if (out)
        *out = mEffectorsAux[id][set - 1];
    return true;
}

const char* DezControlSet::GetEffectorNodeName(DezEffector::ENodeId id)
{
    return EffectorInRange(id) ? kEffectorNames[id] : nullptr;
}

DezEffector::ENodeId DezControlSet::GetEffectorNodeId(const char* name)
{
    // The test of name sits in the loop condition, so null falls through to -1, an id that the
    // range checks in the setters and getters refuse.
    for (int id = 0; name && id < DezEffector::eNodeIdCount; ++id)
    {
        if (std::strcmp(kEffectorNames[id], name) == 0)
            return static_cast<DezEffector::ENodeId>(id);
    }
    return static_cast<DezEffector::ENodeId>(-1);
}

// Reset runs before the null check, so a null plug leaves an emptied set. The two locks are not
// read from the plug and stay off after the reset.
void DezControlSet::FromPlug(DezControlSetPlug* plug)
{
    Reset();
    if (!plug)
        return;
    mType = static_cast<EType>(static_cast<int>(plug->ControlSetType.Get()));
    mUseAxis = plug->UseAxis.Get();
    for (int i = 0, n = plug->mControlSetLinkProperties.GetCount(); i < n; ++i)
    {
        const DezProperty& property = plug->mControlSetLinkProperties[i];
        DezControlSetLink link;
        if (property.GetSrcObjectCount() > 0)
            link.mNode = FirstNode(property, 0);
        const int id = property.GetUserTag() - kUserTagBase;
        // A property without a source passes an empty link, which also clears a template name that
        // Reset had kept. The upper bound of the id is checked by SetControlSetLink.
        if (id >= 0)
            SetControlSetLink(static_cast<DezCharacter::ENodeId>(id), link);
    }
    for (int i = 0, n = plug->mEffectorProperties.GetCount(); i < n; ++i)
    {
        const DezProperty& property = plug->mEffectorProperties[i];
        const int id = property.GetUserTag() - kUserTagBase;
        if (id < 0)
            continue;
        // The position among the sources carries the meaning: source 0 is the effector and source
        // n is auxiliary set n. Sources past position 14 are refused by SetEffectorAux.
        for (int position = 0, sources = property.GetSrcObjectCount(); position < sources; ++position)
        {
            DezNode* node = FirstNode(property, position);
            if (position == 0)
            {
                DezEffector effector;
                effector.mNode = node;
                SetEffector(static_cast<DezEffector::ENodeId>(id), effector);
            }
            else
            {
                SetEffectorAux(static_cast<DezEffector::ENodeId>(id), node,
                               static_cast<DezEffector::ESetId>(position));
            }
        }
    }
}

void DezControlSet::ToPlug(DezControlSetPlug* plug)
{
    if (!plug)
        return;
    plug->ControlSetType.Set(static_cast<DezConstraint::EPlainEnum>(mType), true);
    plug->UseAxis.Set(mUseAxis, true);
    for (int i = 0, n = plug->mControlSetLinkProperties.GetCount(); i < n; ++i)
    {
        DezProperty& property = plug->mControlSetLinkProperties[i];
        // Old sources go first, so a property whose entry has no node ends up empty. Template
        // names have no place in the plug, so a link with a name alone is written as no
        // connection.
        property.DisconnectAllSrcObject();
        const int id = property.GetUserTag() - kUserTagBase;
        if (NodeIdInRange(id) && mControlSetLinks[id].mNode)
            property.ConnectSrcObject(mControlSetLinks[id].mNode);
    }
    for (int i = 0, n = plug->mEffectorProperties.GetCount(); i < n; ++i)
    {
        DezProperty& property = plug->mEffectorProperties[i];
        property.DisconnectAllSrcObject();
        const int id = property.GetUserTag() - kUserTagBase;
        if (!EffectorInRange(id))
            continue;
        // The effector node is connected before the auxiliary ones, and those in slot order,
        // because FromPlug tells them apart by position.
        if (mEffectors[id].mNode)
            property.ConnectSrcObject(mEffectors[id].mNode);
        for (int slot = 0; slot < DezEffector::sAuxCount; ++slot)
        {
            if (mEffectorsAux[id][slot])
                property.ConnectSrcObject(mEffectorsAux[id][slot]);
        }
    }
}

// ---- plug ---------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezControlSetPlug)

DezControlSetPlug::DezControlSetPlug(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezControlSetPlug::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    UseAxis.StaticInit(this, "UseAxis", DezBoolDT, true, forceSet);
    ControlSetType.StaticInit(this, "ControlSetType", DezEnumDT, DezConstraint::EPlainEnum{}, forceSet);
    // The order follows EType, 0 to 2, since ToPlug stores the type as its number.
    for (const char* item : {"Node", "FK IK", "IK Only"})
        ControlSetType.AddEnumValue(item);
    Character.StaticInit(this, "Character", DezReferenceObjectDT, nullptr, forceSet);
}

// The arrays are cleared and filled anew. Ids without a property or a name are skipped, so an
// array index is not an id: with 70 to 87 left out, the property of id 88 sits at index 70 or
// lower. The user tag set here is what FromPlug and ToPlug use to find the id again.
void DezControlSetPlug::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mControlSetLinkProperties.Clear();
    mEffectorProperties.Clear();
    for (int id = 0; id < DezCharacter::eNodeIdCount; ++id)
    {
        char* name = nullptr;
        if (!HasPlugProperty(id) || !DezCharacter::GetCharacterNodeNameFromNodeId(static_cast<DezCharacter::ENodeId>(id), name))
            continue;
        DezProperty property = DezProperty::Create(this, DezReferenceObjectDT, name);
        property.SetUserTag(kUserTagBase + id);
        mControlSetLinkProperties.Add(property);
    }
    for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
    {
        DezProperty property = DezProperty::Create(this, DezReferenceObjectDT, kEffectorNames[id]);
        property.SetUserTag(kUserTagBase + id);
        mEffectorProperties.Add(property);
    }
}

DezStringList DezControlSetPlug::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("ControlSetPlug");
    return flags;
}

} // namespace diviva
