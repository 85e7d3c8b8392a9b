// DezCharacter: the character definition of the scene model.
//
// It maps a fixed catalogue of 241 body parts (character node ids 0 to 240: hips,
// spine, limbs, rolls, fingers, toes, props, floor contacts) to the nodes of the scene
// that play them, one link record per id, owns a control set and carries the tuning
// properties of a full-body solver. Nothing evaluates it; the DEZ readers and writers
// keep it. Every node a link, control-set link or effector refers to holds a back-link
// record to the character (DezNode::AddCharacterLink), and a destroyed node clears the
// slots that refer to it. Operations taking a node id refuse ids outside 0 to 240.
#pragma once

#include "diviva/constraints/dezconstraint.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

class DezControlSet;

/// What a character keeps for one node id. Set when it has a node or a template name.
struct DezCharacterLink
{
    DezCharacterLink();
    /// Copies the fields; the property handles start invalid.
    DezCharacterLink(const DezCharacterLink& other);
    /// Copies every field but the six property handles.
    DezCharacterLink& operator=(const DezCharacterLink& other);
    /// The defaults; mPropertyLink becomes invalid, the other handles stay.
    void Reset();
    bool IsSet() const { return mNode || !mTemplateName.IsEmpty(); }

    DezNode* mNode;              ///< not owned
    DezString mTemplateName;     ///< template node name
    DezVector4 mOffsetT;         ///< (0, 0, 0, 1)
    DezVector4 mOffsetR;         ///< Euler degrees, (0, 0, 0, 1)
    DezVector4 mOffsetS;         ///< (1, 1, 1, 1)
    DezVector4 mParentROffset;   ///< (0, 0, 0, 1)
    bool mHasRotSpace;           ///< the link carries rotation-space data
    DezLimits mRLimits;          ///< rotation limits
    DezVector4 mPreRotation;     ///< (0, 0, 0, 1)
    DezVector4 mPostRotation;    ///< (0, 0, 0, 1)
    int mRotOrder;               ///< 0
    double mAxisLen;             ///< 1.0
    DezProperty mPropertyLink;   ///< the character's "<name>Link" reference property
    DezProperty mPropertyOffsetT;
    DezProperty mPropertyOffsetR;
    DezProperty mPropertyOffsetS;
    DezProperty mPropertyParentOffsetR;
    DezProperty mPropertyTemplateName;
};

class DezCharacter : public DezConstraint
{
    DEZ_OBJECT_DECLARE(DezCharacter, DezConstraint)

public:
    /// Character node ids 0 to 240 (a few named; every value in range is an id).
    enum ENodeId : int
    {
        eHips = 0,
        eLeftUpLeg = 1,
        eLeftLeg = 2,
        eLeftFoot = 3,
        eLeftHand = 14,
        eHead = 20,
        eReference = 67,
        eHipsTranslation = 70,
        eLastNodeId = 240,
        eNodeIdCount = 241
    };
    enum EGroupId : int
    {
        eGroupBase,
        eGroupAuxiliary,
        eGroupSpine,
        eGroupRoll,
        eGroupSpecial,
        eGroupLeftHand,
        eGroupRightHand,
        eGroupProps,
        eGroupGameModeParent,
        eGroupNeck,
        eGroupLeftFoot,
        eGroupRightFoot,
        eGroupFloorContact,
        eLastGroupId
    };
    enum EInputType : int
    {
        eInputCharacter = 1,
        eInputControlSet = 2,
        eInputNone = 4
    };
    /// Unit codes of the solver parameter bridge (carried, not interpreted).
    enum EPropertyUnit : int
    {
        ePropertyNoUnit = 0,
        ePropertyPercent = 1,
        ePropertySecond = 2,
        ePropertyCentimeter = 3,
        ePropertyDegree = 4,
        ePropertyEnum = 5,
        ePropertyReal = 6
    };

    /// Item types of the enumeration properties, items in order from 0.
    enum EOffAutoUser : int
    {
        eParamModeOff,
        eParamModeAuto,
        eParamModeUser
    };
    enum EAutoUser : int
    {
        eParamModeAutoOnly,
        eParamModeUserOnly
    };
    enum EPostureMode : int
    {
        ePostureBiped,
        ePostureQuadruped
    };
    enum EFloorPivot : int
    {
        eFloorPivotAuto,
        eFloorPivotAnkle,
        eFloorPivotToes
    };
    enum ERollExtractionMode : int
    {
        eRelativeRollExtraction,
        eAbsoluteRollExtraction
    };
    enum EHipsTranslationMode : int
    {
        eHipsTranslationWorldRigid,
        eHipsTranslationBodyRigid
    };
    enum EFootContactType : int
    {
        eFootTypeNormal,
        eFootTypeAnkle,
        eFootTypeToeBase,
        eFootTypeHoof
    };
    enum EHandContactType : int
    {
        eHandTypeNormal,
        eHandTypeWrist,
        eHandTypeFingerBase,
        eHandTypeHoof
    };
    enum EFingerContactMode : int
    {
        eFingerContactModeSticky,
        eFingerContactModeSpread,
        eFingerContactModeStickyAndSpread
    };
    enum EContactBehaviour : int
    {
        eContactNeverSync,
        eContactSyncOnKey,
        eContactAlwaysSync
    };

    /// The version a new character carries; below 460 a character is legacy.
    static constexpr int sCurrentVersion = 201650;
    static constexpr int sLegacyVersionLimit = 460;

    EType GetConstraintType() const override { return eCharacter; }
    /// {"Character"}.
    DezStringList GetTypeFlags() const override;

    // ---- links -------------------------------------------------------------------------------

    /// Stores the link of the id, moving the node back-links; with updateProperty the
    /// link property's source becomes the link's node. False out of range.
    bool SetCharacterLink(ENodeId id, const DezCharacterLink& link, bool updateProperty = false);
    /// Copies the link (when out is given); false out of range or for an empty link.
    bool GetCharacterLink(ENodeId id, DezCharacterLink* out) const;
    /// The id's link record, filled in place by the readers; null out of range.
    DezCharacterLink* GetCharacterLinkPtr(ENodeId id);
    /// The owned control set.
    DezControlSet& GetControlSet() const { return *mControlSet; }
    /// Empty links (back-links removed) and a default control set; properties stay.
    void Reset();

    // ---- input -------------------------------------------------------------------------------

    /// Makes a character (type 1) or a control-set plug (type 2) drive this character.
    void SetInput(EInputType type, DezObject* object);
    EInputType GetInputType() const;
    DezObject* GetInputObject() const;

    // ---- node ids and groups -------------------------------------------------------------------

    static int GetCharacterGroupCount(EGroupId group);
    static ENodeId GetCharacterGroupElementByIndex(EGroupId group, int index);
    static char* GetCharacterGroupNameByIndex(EGroupId group, int index);
    static int GetCharacterGroupVersionByIndex(EGroupId group, int index);
    /// The name among groups 0 .. group (all with forceGroupId false); sets group and index.
    static bool FindCharacterGroupIndexByName(const char* name, bool forceGroupId, EGroupId& group, int& index);
    static bool GetCharacterGroupIndexByElement(ENodeId id, EGroupId& group, int& index);
    static bool GetCharacterNodeNameFromNodeId(ENodeId id, char*& name);
    static bool GetCharacterNodeIdFromNodeName(const char* name, ENodeId& id);
    static bool GetCharacterGroupVersionByElement(ENodeId id, int& version);

    // ---- solver parameter bridge (DEZ 5 "FILTERSET" parameters) -------------------------------

    /// The value and mode property names (null for none), unit and component of a
    /// solver parameter name; the outputs stay untouched for an unknown name.
    void GetDezCharacterPropertyFromHIKProperty(char*& valueProperty, char*& modeProperty, EPropertyUnit& unit,
                                                int& component, const char* hikName) const;
    /// Row `row` (0 .. 242) of the bridge; modeAgain receives the mode name again.
    void GetPropertyInfo(char*& valueProperty, char*& modeProperty, EPropertyUnit& unit, int& component,
                         char*& hikName, char*& modeAgain, int row) const;
    static int GetPropertyInfoCount();

    // ---- legacy values -------------------------------------------------------------------------

    bool IsLegacy() const { return mVersion < sLegacyVersionLimit; }
    /// Takes the version and inverts the four legacy roll properties (and their curves).
    void SetValuesForLegacySave(int version);
    /// Inverts the four legacy roll properties when legacy; then the current version.
    void SetValuesFromLegacyLoad();
    void RestoreValuesFromLegacySave();
    /// Double v becomes 100 - v, bool b not b, in the value and the keys of channel 0
    /// of its curve nodes in every stack and layer of the scene; false when invalid.
    bool InverseProperty(DezProperty& property);

    /// Copies the properties, then the set links and control-set content without nodes.
    DezObject& Copy(const DezObject& other) override;
    /// A deep clone whose control-set links and effectors point at clones of their
    /// nodes (from the clone set when given, `set` being the clone manager's); other
    /// types go to the base.
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* set = nullptr) const override;
    /// Keeps links and input in step with connections to the link properties and the object.
    bool ConnectNotify(const DezConnectEvent& event) override;

    /// Character definition version (the DEZ 7 field "Version").
    int mVersion;
    DezCharacterLink mCharacterLinks[eNodeIdCount];

    DezPropertyT<DezObject*> SourceObject;
    DezPropertyT<DezDouble3> HipsTOffset;
    DezPropertyT<DezDouble3> ChestTOffset;
    DezPropertyT<bool> LockXForm;
    DezPropertyT<bool> LockPick;

protected:
    ~DezCharacter() override;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    /// Inverts "LeftLegRoll", "RightLegRoll", "LeftForeArmRoll" and "RightForeArmRoll".
    void InvertLegacyRolls();

    DezControlSet* mControlSet;
};

/// Appends the item names of the character enumeration type E (EOffAutoUser,
/// EAutoUser, EPostureMode, EFloorPivot, ERollExtractionMode, EHipsTranslationMode,
/// EFootContactType, EHandContactType, EFingerContactMode, EContactBehaviour) to a
/// property of that type.
template <class E> void DezCharacterAddEnumValue(DezPropertyT<E>& property);

/// Clears the character or control-set slot the back-link names (the node is being
/// destroyed); the node's side is left to the node.
void DezCharacterReleaseNode(DezNode& node, const DezNode::LinkToCharacter& link);

} // namespace diviva
