// The control set of a character: the rig animators drive it with. A type, three
// switches, a control-set link per character node id, an effector per effector id
// (0 to 43) and up to fourteen auxiliary effector nodes per effector. It is owned by
// its character; DEZ 6 and 7 files keep it as a control-set plug, a scene object whose
// reference properties point at the rig's nodes (FromPlug / ToPlug translate).
#pragma once

#include "diviva/constraints/dezcharacter.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezControlSetPlug;

/// The rig node of one character node id; set when it has a node or a name.
struct DezControlSetLink
{
    void Reset()
    {
        mNode = nullptr;
        mTemplateName = "";
    }
    bool IsSet() const { return mNode || !mTemplateName.IsEmpty(); }

    DezNode* mNode = nullptr; ///< not owned
    DezString mTemplateName;
};

/// One effector; set when it has a node.
struct DezEffector
{
    enum ENodeId : int
    {
        eHips = 0,
        eLeftAnkle = 1,
        eRightAnkle = 2,
        eLeftWrist = 3,
        eRightWrist = 4,
        eLastNodeId = 43,
        eNodeIdCount = 44
    };
    /// Auxiliary effector sets 1 to 14.
    enum ESetId : int
    {
        eDefaultSet = 0,
        eAux1 = 1,
        eAux14 = 14
    };
    static constexpr int sAuxCount = 14;

    /// Null node, shown, nothing active.
    void Reset() { *this = DezEffector(); }

    DezNode* mNode = nullptr; ///< not owned
    bool mShow = true;
    bool mTActive = false;
    bool mRActive = false;
    bool mCandidateTActive = false;
    bool mCandidateRActive = false;
};

class DezControlSet
{
public:
    enum EType : int
    {
        eNone = 0,
        eFkIk = 1,
        eIkOnly = 2
    };

    DezControlSet();
    /// Detaches every node.
    ~DezControlSet();
    DezControlSet(const DezControlSet&) = delete;
    DezControlSet& operator=(const DezControlSet&) = delete;

    /// Type 0, locks off (use-axis stays), every node detached, default effector flags;
    /// control-set links holding only a template name keep it.
    void Reset();

    void SetType(EType type) { mType = type; }
    EType GetType() const { return mType; }
    void SetUseAxis(bool value) { mUseAxis = value; }
    bool GetUseAxis() const { return mUseAxis; }
    void SetLockTransform(bool value) { mLockTransform = value; }
    bool GetLockTransform() const { return mLockTransform; }
    void SetLock3DPick(bool value) { mLock3DPick = value; }
    bool GetLock3DPick() const { return mLock3DPick; }

    /// False out of range; an empty link clears the slot.
    bool SetControlSetLink(DezCharacter::ENodeId id, const DezControlSetLink& link);
    bool GetControlSetLink(DezCharacter::ENodeId id, DezControlSetLink* out) const;
    /// An effector without node resets the slot (shown, nothing active).
    bool SetEffector(DezEffector::ENodeId id, DezEffector effector);
    bool GetEffector(DezEffector::ENodeId id, DezEffector* out);
    /// Set ids 1 to 14; a null node empties the slot.
    bool SetEffectorAux(DezEffector::ENodeId id, DezNode* node, DezEffector::ESetId set);
    bool GetEffectorAux(DezEffector::ENodeId id, DezNode** out, DezEffector::ESetId set) const;

    /// The effector's name, null out of range.
    static const char* GetEffectorNodeName(DezEffector::ENodeId id);
    /// The effector id of a name (exact), -1 for none.
    static DezEffector::ENodeId GetEffectorNodeId(const char* name);

    /// Rebuilds the set from the plug's type, use-axis and referenced nodes.
    void FromPlug(DezControlSetPlug* plug);
    /// Writes type, use-axis, linked and effector nodes into the plug.
    void ToPlug(DezControlSetPlug* plug);

    DezCharacter* mCharacter;
    EType mType;
    bool mUseAxis;
    bool mLockTransform;
    bool mLock3DPick;
    DezControlSetLink mControlSetLinks[DezCharacter::eNodeIdCount];
    DezEffector mEffectors[DezEffector::eNodeIdCount];
    DezNode* mEffectorsAux[DezEffector::eNodeIdCount][DezEffector::sAuxCount];

private:
    void ApplyDefaultEffectorFlags();
};

/// The control set as a scene object: reference properties per node id and effector.
class DezControlSetPlug : public DezObject
{
    DEZ_OBJECT_DECLARE(DezControlSetPlug, DezObject)

public:
    /// {"ControlSetPlug"}.
    DezStringList GetTypeFlags() const override;

    DezPropertyT<DezConstraint::EPlainEnum> ControlSetType;
    DezPropertyT<bool> UseAxis;
    DezPropertyT<DezObject*> Character;
    /// Per character node id (user tag 1000 + id), in id order.
    DezArray<DezProperty> mControlSetLinkProperties;
    /// Per effector (user tag 1000 + id), in id order.
    DezArray<DezProperty> mEffectorProperties;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
