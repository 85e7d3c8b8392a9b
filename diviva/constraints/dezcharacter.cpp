/*
 * Keeps a character's table of node links, one slot for each node id, and its control set. A
 * slot's node is recorded in three places that have to agree: the slot, the connection of its link
 * property and the back link held by the node. SetCharacterLink updates them from code,
 * ConnectNotify follows changes made on the property, and DezCharacterReleaseNode empties slots
 * given a node's back link. Construct has to run first, since it creates the control set and the
 * properties. Copy leaves nodes out, a deep Clone adds clones of the control set's nodes, and the
 * legacy functions invert roll values.
 */
#include "diviva/constraints/dezcharacter.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezclonemanager.h"

#include <cstdio>

namespace diviva
{

namespace
{

// A link property carries the tag 1000 + id, so id 3 has tag 1003 and ConnectNotify gets 3 back by
// subtraction. A tag below 1000 gives a negative id, which InRange refuses.
constexpr int kUserTagBase = 1000;
const char* const kLegacyRolls[] = {"LeftLegRoll", "RightLegRoll", "LeftForeArmRoll", "RightForeArmRoll"};

bool InRange(int id)
{
    return id >= 0 && id < DezCharacter::eNodeIdCount;
}

// The object whose root property this is, or null.
DezObject* RootOwner(const DezProperty* property)
{
    if (!property || !property->IsValid())
        return nullptr;
    DezObject* owner = property->GetDezObject();
    return owner && *property == owner->mRootProperty ? owner : nullptr;
}

} // namespace

// ---- link record --------------------------------------------------------------------------------

DezCharacterLink::DezCharacterLink()
{
    Reset();
}

DezCharacterLink::DezCharacterLink(const DezCharacterLink& other)
{
    *this = other;
}

// Copies the fields apart from mPropertyLink, which belongs to the slot and not to its content:
// assigning a link to mCharacterLinks[id] keeps that id's property.
DezCharacterLink& DezCharacterLink::operator=(const DezCharacterLink& other)
{
    if (this == &other)
        return *this;
    mNode = other.mNode;
    mTemplateName = other.mTemplateName;
    mOffsetT = other.mOffsetT;
    mOffsetR = other.mOffsetR;
    mOffsetS = other.mOffsetS;
    mParentROffset = other.mParentROffset;
    mHasRotSpace = other.mHasRotSpace;
    mRLimits = other.mRLimits;
    mPreRotation = other.mPreRotation;
    mPostRotation = other.mPostRotation;
    mRotOrder = other.mRotOrder;
    mAxisLen = other.mAxisLen;
    return *this;
}

// Unlike assignment, this clears mPropertyLink too, so DezCharacter::Reset has to save it and put
// it back.
void DezCharacterLink::Reset()
{
    const DezVector4 zero(0.0, 0.0, 0.0, 1.0);
    mNode = nullptr;
    mTemplateName = "";
    mOffsetT = zero;
    mOffsetR = zero;
    mOffsetS = DezVector4(1.0, 1.0, 1.0, 1.0);
    mParentROffset = zero;
    mHasRotSpace = false;
    mRLimits = DezLimits();
    mPreRotation = zero;
    mPostRotation = zero;
    mRotOrder = 0;
    mAxisLen = 1.0;
    mPropertyLink = DezProperty();
}

// ---- life ---------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezCharacter)

DezCharacter::DezCharacter(DezManager& manager, const char* name)
    : DezConstraint(manager, name), mVersion(sCurrentVersion), mControlSet(nullptr)
{
}

// The control set is freed in Destruct, not here.
DezCharacter::~DezCharacter() = default;

void DezCharacter::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mVersion = sCurrentVersion;
    for (DezCharacterLink& link : mCharacterLinks)
        link.Reset();
    mControlSet = DezNew<DezControlSet>();
    mControlSet->mCharacter = this;
    char name[256];
    for (int id = 0; id < eNodeIdCount; ++id)
    {
        mCharacterLinks[id].mPropertyLink = DezProperty();
        char* nodeName = nullptr;
        // An id without a node name gets no property; its mPropertyLink stays invalid and
        // SetCharacterLink then skips the connection step.
        if (!GetCharacterNodeNameFromNodeId(static_cast<ENodeId>(id), nodeName))
            continue;
        std::snprintf(name, sizeof(name), "%sLink", nodeName);
        DezProperty property = DezProperty::Create(this, DezReferenceObjectDT, name);
        property.SetUserTag(kUserTagBase + id);
        mCharacterLinks[id].mPropertyLink = property;
    }
}

// Reset comes first because it still needs the control set and the linked nodes: it removes the
// back links before mControlSet is deleted and set to null.
void DezCharacter::Destruct(bool recursive)
{
    Reset();
    DezDelete(mControlSet);
    mControlSet = nullptr;
    ParentClass::Destruct(recursive);
}

void DezCharacter::Reset()
{
    SetInitialName("");
    for (int id = 0; id < eNodeIdCount; ++id)
    {
        DezCharacterLink& link = mCharacterLinks[id];
        // The node holds a back link to this character, which must go before the slot forgets the
        // node.
        if (link.mNode)
            link.mNode->RemoveCharacterLink(this, DezNode::eCharacterNodeLink, id, 0);
        const DezProperty property = link.mPropertyLink;
        link.Reset();
        // The link property stays the id's property: only the record is emptied.
        link.mPropertyLink = property;
    }
    if (mControlSet)
        mControlSet->Reset();
}

DezStringList DezCharacter::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("Character");
    return flags;
}

// ---- links --------------------------------------------------------------------------------------

bool DezCharacter::SetCharacterLink(ENodeId id, const DezCharacterLink& link, bool updateProperty)
{
    if (!InRange(id))
        return false;
    DezCharacterLink& slot = mCharacterLinks[id];
    // The old back link is removed before the slot is overwritten, and the new one is added after.
    // Setting the same node again therefore leaves one back link, not two.
    if (slot.mNode)
        slot.mNode->RemoveCharacterLink(this, DezNode::eCharacterNodeLink, id, 0);
    slot = link;
    if (slot.mNode)
        slot.mNode->AddCharacterLink(this, DezNode::eCharacterNodeLink, id, 0);
    if (updateProperty && slot.mPropertyLink.IsValid())
    {
        // The node is saved first because disconnecting reaches ConnectNotify, which clears
        // slot.mNode on eDisconnecting. Connecting the saved node reaches it again and fills the
        // slot back in.
        DezNode* node = slot.mNode;
        DezProperty property = slot.mPropertyLink;
        property.DisconnectAllSrcObject();
        if (node)
            property.ConnectSrcObject(node);
    }
    return true;
}

bool DezCharacter::GetCharacterLink(ENodeId id, DezCharacterLink* out) const
{
    if (!InRange(id) || !mCharacterLinks[id].IsSet())
        return false;
    // A null out turns the call into a test. The copy leaves out->mPropertyLink as it was, since
    // assignment skips that field.
    if (out)
        *out = mCharacterLinks[id];
    return true;
}

// Gives direct access to the slot, or null for an id out of range. Writing mNode through it
// updates neither the node's back link nor the property; SetCharacterLink can do both.
DezCharacterLink* DezCharacter::GetCharacterLinkPtr(ENodeId id)
{
    return InRange(id) ? &mCharacterLinks[id] : nullptr;
}

// ---- input --------------------------------------------------------------------------------------

void DezCharacter::SetInput(EInputType type, DezObject* object)
{
    if (!object || (type != eInputCharacter && type != eInputControlSet))
        return;
    // The object's class must match the type: a plug offered as eInputCharacter is ignored without
    // a message.
    const DezClassId wanted = type == eInputCharacter ? DezCharacter::ClassId : DezControlSetPlug::ClassId;
    if (!object->GetClassId().Is(wanted))
        return;
    SourceObject.Set(object);
    DezPropertyT<DezObject*> driver = FindProperty(type == eInputCharacter ? "Character" : "ControlSet");
    driver.Set(object);
}

DezObject* DezCharacter::GetInputObject() const
{
    return ReferencedObject(SourceObject);
}

// The type is not stored but read off the class of the source object, so it follows whatever
// SourceObject refers to. No source, or one of another class, gives eInputNone.
DezCharacter::EInputType DezCharacter::GetInputType() const
{
    const DezObject* input = GetInputObject();
    if (input && input->GetClassId().Is(DezCharacter::ClassId))
        return eInputCharacter;
    if (input && input->GetClassId().Is(DezControlSetPlug::ClassId))
        return eInputControlSet;
    return eInputNone;
}

// ---- connections and copies ---------------------------------------------------------------------

bool DezCharacter::ConnectNotify(const DezConnectEvent& event)
{
    if (event.mDirection != DezConnectEvent::eOnDestination || !event.mDst || !event.mSrc)
        return ParentClass::ConnectNotify(event);
    if (*event.mDst == mRootProperty)
    {
        // A source that is already connected is turned down at the request stage, before
        // eConnected can run the input code a second time.
        if (event.mType == DezConnectEvent::eConnectRequest && event.mSrc->IsConnectedDstObject(this))
            return false;
        if (event.mType == DezConnectEvent::eConnected)
        {
            DezObject* source = RootOwner(event.mSrc);
            if (source && source->GetClassId().Is(DezControlSetPlug::ClassId))
            {
                mControlSet->FromPlug(static_cast<DezControlSetPlug*>(source));
                SetInput(eInputControlSet, source);
            }
            else if (source && source->GetClassId().Is(DezCharacter::ClassId))
            {
                SetInput(eInputCharacter, source);
            }
        }
    }
    else if (DezObject* source = RootOwner(event.mSrc); source && source->GetClassId().Is(DezNode::ClassId))
    {
        const int id = event.mDst->GetUserTag() - kUserTagBase;
        if (InRange(id) && (event.mType == DezConnectEvent::eConnected ||
                            event.mType == DezConnectEvent::eDisconnecting))
        {
            // Starts from the slot's present content so that offsets and limits survive and mNode
            // alone changes. The false keeps SetCharacterLink off the property whose connection is
            // being changed; with true it would disconnect and reconnect it and end up here again.
            DezCharacterLink link = mCharacterLinks[id];
            link.mNode = event.mType == DezConnectEvent::eConnected ? static_cast<DezNode*>(source) : nullptr;
            SetCharacterLink(static_cast<ENodeId>(id), link, false);
        }
    }
    return ParentClass::ConnectNotify(event);
}

// Copies link records and control set data with each mNode cleared, so the result is not
// registered with the source's nodes. Passing true to SetCharacterLink with a null node also
// disconnects whatever the link property holds.
DezObject& DezCharacter::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezCharacter& source = static_cast<const DezCharacter&>(other);
    for (int id = 0; id < eNodeIdCount; ++id)
    {
        if (!source.mCharacterLinks[id].IsSet())
            continue;
        DezCharacterLink link = source.mCharacterLinks[id];
        link.mNode = nullptr;
        SetCharacterLink(static_cast<ENodeId>(id), link, true);
    }
    const DezControlSet& from = *source.mControlSet;
    mControlSet->SetType(from.GetType());
    mControlSet->SetUseAxis(from.GetUseAxis());
    mControlSet->SetLockTransform(from.GetLockTransform());
    mControlSet->SetLock3DPick(from.GetLock3DPick());
    for (int id = 0; id < eNodeIdCount; ++id)
    {
        if (!from.mControlSetLinks[id].IsSet())
            continue;
        DezControlSetLink link = from.mControlSetLinks[id];
        link.mNode = nullptr;
        mControlSet->SetControlSetLink(static_cast<ENodeId>(id), link);
    }
    for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
    {
        if (!from.mEffectors[id].mNode)
            continue;
        DezEffector effector = from.mEffectors[id];
        effector.mNode = nullptr;
        mControlSet->SetEffector(static_cast<DezEffector::ENodeId>(id), effector);
    }
    return *this;
}

namespace
{

// The clone of a character's rig node: from the clone set when one is given (cloned
// into it when its element has no node clone yet; null when the node is not in the
// set), else a clone manager's deep clone of the node.
DezNode* RigNodeClone(DezNode* node, DezObject* container, DezCloneManager::CloneSet* cloneSet)
{
    if (!node)
        return nullptr;
    if (!cloneSet)
    {
        DezObject* clone = DezCloneManager::Clone(node, container);
        // A result that is the node itself, or no DezNode, counts as no clone.
        return clone && clone != node && clone->Is<DezNode>() ? static_cast<DezNode*>(clone) : nullptr;
    }
    DezCloneManager::CloneSetEntry* entry = cloneSet->Find(node);
    if (!entry)
        return nullptr;
    DezCloneManager::CloneSetElement& element = entry->GetValue();
    // A node already cloned through this set is reused, so a node serving as both link and
    // effector gets one clone. A recorded clone that is no DezNode is replaced.
    if (!element.mClone || !element.mClone->Is<DezNode>())
    {
        DezObject* clone = node->Clone(element.mCloneType, container, cloneSet);
        // The node's clone may have added entries; the tree keeps this one in place.
        entry->GetValue().mClone = clone && clone->Is<DezNode>() ? clone : nullptr;
    }
    return static_cast<DezNode*>(entry->GetValue().mClone);
}

} // namespace

DezObject* DezCharacter::Clone(ECloneType type, DezObject* container, void* set) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, set);
    DezCloneManager::CloneSetEntry* entry = DezCloneManager::FindEntry(set, this);
    if (DezObject* existing = DezCloneManager::ExistingClone(entry, DezCharacter::ClassId))
        return existing;
    auto* clone = static_cast<DezCharacter*>(DezDeformerLinks::CreateCloneOf(*this, container));
    if (!clone)
        return nullptr;
    clone->Copy(*this);
    // Registered before the rig nodes are cloned: if cloning one of them leads back to this
    // character, the clone set already holds this clone and no second one is started.
    if (entry)
        entry->GetValue().mClone = clone;
    auto* cloneSet = static_cast<DezCloneManager::CloneSet*>(set);
    const DezControlSet& from = *mControlSet;
    DezControlSet& to = *clone->mControlSet;
    // Copy has set these links and effectors without nodes; here they are set again with the node
    // clones.
    for (int id = 0; id < eNodeIdCount; ++id)
    {
        if (!from.mControlSetLinks[id].IsSet())
            continue;
        DezControlSetLink link = from.mControlSetLinks[id];
        link.mNode = RigNodeClone(link.mNode, container, cloneSet);
        to.SetControlSetLink(static_cast<ENodeId>(id), link);
    }
    for (int id = 0; id < DezEffector::eNodeIdCount; ++id)
    {
        const auto effectorId = static_cast<DezEffector::ENodeId>(id);
        if (from.mEffectors[id].mNode)
        {
            DezEffector effector = from.mEffectors[id];
            effector.mNode = RigNodeClone(effector.mNode, container, cloneSet);
            to.SetEffector(effectorId, effector);
        }
        for (int aux = DezEffector::eAux1; aux <= DezEffector::eAux14; ++aux)
        {
            DezNode* node = nullptr;
            if (from.GetEffectorAux(effectorId, &node, static_cast<DezEffector::ESetId>(aux)) && node)
                to.SetEffectorAux(effectorId, RigNodeClone(node, container, cloneSet),
                                  static_cast<DezEffector::ESetId>(aux));
        }
    }
    return clone;
}

// Empties the slot that one back link names. The slot is cleared only when it still holds this
// node, so one that has since been given another node keeps it. The node's own list of links is
// not touched here.
void DezCharacterReleaseNode(DezNode& node, const DezNode::LinkToCharacter& link)
{
    DezCharacter* character = link.mCharacter;
    if (!character)
        return;
    DezControlSet& set = character->GetControlSet();
    const int id = link.mId;
    switch (link.mKind)
    {
    case DezNode::eCharacterNodeLink:
        if (InRange(id) && character->mCharacterLinks[id].mNode == &node)
            character->mCharacterLinks[id].mNode = nullptr;
        break;
    case DezNode::eControlSetNodeLink:
        if (InRange(id) && set.mControlSetLinks[id].mNode == &node)
            set.mControlSetLinks[id].mNode = nullptr;
        break;
    case DezNode::eControlSetEffectorLink:
        if (id >= 0 && id < DezEffector::eNodeIdCount && set.mEffectors[id].mNode == &node)
            set.mEffectors[id].mNode = nullptr;
        break;
    case DezNode::eControlSetAuxEffectorLink:
        if (id >= 0 && id < DezEffector::eNodeIdCount && link.mSubId >= 0 && link.mSubId < DezEffector::sAuxCount &&
            set.mEffectorsAux[id][link.mSubId] == &node)
            set.mEffectorsAux[id][link.mSubId] = nullptr;
        break;
    default:
        break;
    }
}

// ---- legacy values ------------------------------------------------------------------------------

bool DezCharacter::InverseProperty(DezProperty& property)
{
    if (!property.IsValid())
        return false;
    const EDezType type = property.GetPropertyDataType().GetType();
    // Serves both the property's own value and the channel value of each layer. A double v becomes
    // 100 - v, so 30 turns into 70; a bool is negated; a value that cannot be read stays.
    auto invertValue = [type](DezProperty target)
    {
        if (type == eDezDouble)
        {
            double value = 0.0;
            if (target.Get(&value, eDezDouble))
            {
                value = 100.0 - value;
                target.Set(&value, eDezDouble, true);
            }
        }
        else if (type == eDezBool)
        {
            bool value = false;
            if (target.Get(&value, eDezBool))
            {
                value = !value;
                target.Set(&value, eDezBool, true);
            }
        }
    };
    invertValue(property);
    // Other types are left as they are and still return true; false is reserved for an invalid
    // property.
    if (type != eDezDouble && type != eDezBool)
        return true;
    DezScene* scene = GetScene();
    if (!scene)
        return true;
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    // The animation is inverted as well, layer by layer in each stack; otherwise an animated
    // property would keep its old meaning while playing.
    for (int s = 0, ns = scene->GetSrcObjectCount(stacks); s < ns; ++s)
    {
        DezObject* stack = scene->GetSrcObject(stacks, s);
        for (int l = 0, nl = stack->GetSrcObjectCount(layers); l < nl; ++l)
        {
            DezAnimLayer* layer = static_cast<DezAnimLayer*>(stack->GetSrcObject(layers, l));
            DezAnimCurveNode* node = property.GetCurveNode(layer, false);
            if (!node)
                continue;
            DezProperty channel = node->GetChannel(0u);
            if (channel.IsValid())
                invertValue(channel);
            for (int k = 0, nk = node->GetCurveCount(0); k < nk; ++k)
            {
                DezAnimCurve* curve = node->GetCurve(0u, static_cast<unsigned int>(k));
                if (!curve)
                    continue;
                curve->KeyModifyBegin();
                for (int i = 0, n = curve->KeyGetCount(); i < n; ++i)
                {
                    const float value = curve->KeyGetValue(i);
                    // A double key of 25 becomes 75. A bool key is compared with 0: 0 becomes 1,
                    // while 1 or 0.5 becomes 0.
                    curve->KeySetValue(i, type == eDezDouble ? 100.0f - value : (value == 0.0f ? 1.0f : 0.0f));
                }
                curve->KeyModifyEnd();
            }
        }
    }
    return true;
}

// The inversion undoes itself, 30 to 70 to 30, so saving and loading can share it. A missing roll
// property is passed over, because InverseProperty returns false for an invalid one.
void DezCharacter::InvertLegacyRolls()
{
    for (const char* name : kLegacyRolls)
    {
        DezProperty property = FindProperty(name);
        InverseProperty(property);
    }
}

// Changes the live values for the save. RestoreValuesFromLegacySave has to follow to bring them
// back, and it relies on the version stored here.
void DezCharacter::SetValuesForLegacySave(int version)
{
    mVersion = version;
    InvertLegacyRolls();
}

void DezCharacter::SetValuesFromLegacyLoad()
{
    // IsLegacy has to be asked while mVersion still holds the old version, so the version is made
    // current afterwards.
    if (IsLegacy())
        InvertLegacyRolls();
    mVersion = sCurrentVersion;
}

void DezCharacter::RestoreValuesFromLegacySave()
{
    SetValuesFromLegacyLoad();
}

} // namespace diviva
