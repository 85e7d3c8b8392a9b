// The solver settings a character carries: 320 class properties in fifteen blocks.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpropertiesimpl.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

// The items of each enumeration type of the character, in item order.
using C = DezCharacter;
// The argument is unnamed because only its type matters: it picks the overload for one
// enumeration. Each list ends in nullptr, which is where DezCharacterAddEnumValue stops, so a list
// without it would be read past its end.
const char* const* ItemsOf(C::EOffAutoUser)
{
    static const char* const items[] = {"Off", "Auto", "User", nullptr};
    return items;
}
// This list has no "Off", so positions shift against the one above: "Auto" is item 0 here and item
// 1 there. A default in the property table must be counted in the list that its row uses.
const char* const* ItemsOf(C::EAutoUser)
{
    static const char* const items[] = {"Auto", "User", nullptr};
    return items;
}
const char* const* ItemsOf(C::EPostureMode)
{
    static const char* const items[] = {"Biped", "Quadruped", nullptr};
    return items;
}
const char* const* ItemsOf(C::EFloorPivot)
{
    static const char* const items[] = {"Auto", "Ankle", "Toes", nullptr};
    return items;
}
const char* const* ItemsOf(C::ERollExtractionMode)
{
    static const char* const items[] = {"Relative", "Absolute", nullptr};
    return items;
}
const char* const* ItemsOf(C::EHipsTranslationMode)
{
    static const char* const items[] = {"World Rigid", "Body Rigid", nullptr};
    return items;
}
const char* const* ItemsOf(C::EFootContactType)
{
    static const char* const items[] = {"Normal", "Ankle", "ToeBase", "Hoof", nullptr};
    return items;
}
const char* const* ItemsOf(C::EHandContactType)
{
    static const char* const items[] = {"Normal", "Wrist", "FingerBase", "Hoof", nullptr};
    return items;
}
// Both the foot and the hand finger contact modes use this list, and both default to item 1,
// "Spread".
const char* const* ItemsOf(C::EFingerContactMode)
{
    static const char* const items[] = {"Sticky", "Spread", "Sticky & Spread", nullptr};
    return items;
}
const char* const* ItemsOf(C::EContactBehaviour)
{
    static const char* const items[] = {"Never Sync", "Sync On Key", "Always Sync", nullptr};
    return items;
}

} // namespace

// E{} is a throwaway value that selects the matching ItemsOf overload at compile time. An
// enumeration type without such an overload therefore fails to compile instead of getting an empty
// item list.
template <class E> void DezCharacterAddEnumValue(DezPropertyT<E>& property)
{
    for (const char* const* item = ItemsOf(E{}); *item; ++item)
        property.AddEnumValue(*item);
}

// The template body and the ItemsOf overloads are visible in this source file only, so other
// sources can link against just the instantiations listed here. A new enumeration type needs its
// ItemsOf overload and a line in this list.
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EOffAutoUser>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EAutoUser>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EPostureMode>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EFloorPivot>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::ERollExtractionMode>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EHipsTranslationMode>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EFootContactType>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EHandContactType>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EFingerContactMode>&);
template void DezCharacterAddEnumValue(DezPropertyT<DezCharacter::EContactBehaviour>&);

namespace characterproperties
{

namespace
{

// Creates an enumeration property typed by E with its items (never animatable).
template <class E> void InitEnum(DezCharacter& character, const char* name, int value, bool forceSet)
{
    DezPropertyT<E> property;
    // StaticInit has to come before the items are added, because the freshly made local handle
    // stands for no property until then. The plain int from the table is cast to E here, so the
    // table itself need not know the enumeration types.
    property.StaticInit(&character, name, DezEnumDT, static_cast<E>(value), forceSet, 0u);
    DezCharacterAddEnumValue(property);
}

// Each constant is InitEnum for one enumeration type. As they all share the type EnumInit, rows of
// different enumerations fit into one table, and the row itself carries the knowledge of which
// type to create.
const EnumInit kOffAutoUser = InitEnum<C::EOffAutoUser>;
const EnumInit kAutoUser = InitEnum<C::EAutoUser>;
const EnumInit kPosture = InitEnum<C::EPostureMode>;
const EnumInit kFloorPivot = InitEnum<C::EFloorPivot>;
const EnumInit kRollExtraction = InitEnum<C::ERollExtractionMode>;
const EnumInit kHipsTranslation = InitEnum<C::EHipsTranslationMode>;
const EnumInit kFootContact = InitEnum<C::EFootContactType>;
const EnumInit kHandContact = InitEnum<C::EHandContactType>;
const EnumInit kFingerContact = InitEnum<C::EFingerContactMode>;
const EnumInit kContactBehaviour = InitEnum<C::EContactBehaviour>;

constexpr uint32_t kAnimatable = DezPropertyFlags::eAnimatable;

// Collects the rows in call order, which becomes the order of the properties. Every default is
// stored as a double whatever the kind, and ConstructProperties turns it back into a bool, an int
// or an enumeration value.
class Builder
{
public:
    std::vector<Row> rows;

    // Doubles are animatable unless the caller says otherwise, while Bool and Enum rows get no
    // flags by default. A call with just a name gives an animatable 0.0.
    void Double(const std::string& name, double value = 0.0, bool animatable = true)
    {
        rows.push_back({name, Kind::eDouble, value, animatable ? kAnimatable : 0u, nullptr});
    }
    // Takes raw flags instead of an animatable switch, because some bool rows need others, such as
    // eHidden for SyncMode or eNotSavable for LockPick.
    void Bool(const std::string& name, bool value, uint32_t flags = 0)
    {
        rows.push_back({name, Kind::eBool, value ? 1.0 : 0.0, flags, nullptr});
    }
    // value is the zero-based position in the item list behind init: 1 with kOffAutoUser means
    // "Auto", and 1 with kFingerContact means "Spread".
    void Enum(const std::string& name, EnumInit init, int value)
    {
        rows.push_back({name, Kind::eEnum, static_cast<double>(value), 0u, init});
    }
    // A roll followed by its bool mode (true).
    void Roll(const std::string& name, double value)
    {
        // The value row goes in before its mode row. Roll("LeftLegRoll", 60.0) yields LeftLegRoll
        // with 60 and then LeftLegRollMode with true; the solver bridge later finds the mode by
        // that "Mode" suffix.
        Double(name, value);
        Bool(name + "Mode", true);
    }
};

// The character's property rows in their stored order. It stays one long function on
// purpose: it is a table, one line per property or group, and its order is the order
// of the properties in files; split, the order would be scattered over functions.
std::vector<Row> Build()
{
    // Names put together in the loops below must match the spellings used by FindProperty in
    // ConstructProperties and by the bridge, since both look properties up by their text.
    Builder b;
    // Input references.
    for (const char* name : {"SourceObject", "DestinationObject", "Actor", "Character", "ControlSet"})
        b.rows.push_back({name, Kind::eReference, 0.0, 0u, nullptr});
    // Solver basics.
    b.rows.push_back({"PullIterationCount", Kind::eInt, 10.0, 0u, nullptr});
    // Item 0 of the posture list, so a new character starts as "Biped".
    b.Enum("Posture", kPosture, 0);
    b.Bool("ForceActorSpace", false);
    b.Double("ScaleCompensation", 100.0);
    // Item 1 of Off, Auto, User, hence "Auto"; the three compensations in the next loop start the
    // same way.
    b.Enum("ScaleCompensationMode", kOffAutoUser, 1);
    for (const char* name : {"HipsHeightCompensation", "AnkleHeightCompensation", "AnkleProximityCompensation"})
    {
        // Value and mode are added in turn, so the order is HipsHeightCompensation,
        // HipsHeightCompensationMode, AnkleHeightCompensation and so on, not three values followed
        // by three modes.
        b.Double(name);
        b.Enum(std::string(name) + "Mode", kOffAutoUser, 1);
    }
    b.Double("MassCenterCompensation", 80.0);
    b.Bool("ApplyLimits", false);
    for (const char* name : {"ChestReduction", "CollarReduction", "NeckReduction", "HeadReduction"})
        b.Double(name);
    // Reach.
    const char* const reach[] = {"LeftAnkle",
                                 "RightAnkle",
                                 "LeftKnee",
                                 "RightKnee",
                                 "Chest",
                                 "Head",
                                 "LeftWrist",
                                 "RightWrist",
                                 "LeftElbow",
                                 "RightElbow",
                                 "LeftFingerBase",
                                 "RightFingerBase",
                                 "LeftToesBase",
                                 "RightToesBase",
                                 "LeftFingerBaseRotation",
                                 "RightFingerBaseRotation",
                                 "LeftToesBaseRotation",
                                 "RightToesBaseRotation",
                                 "LeftAnkleRotation",
                                 "RightAnkleRotation",
                                 "HeadRotation",
                                 "LeftWristRotation",
                                 "RightWristRotation",
                                 "ChestRotation",
                                 "LowerChestRotation"};
    // The list order is the property order. It differs from the reach order in BuildBridge, which
    // for instance puts RightFingerBase before LeftFingerBase, so the two lists cannot be swapped
    // for each other.
    for (const char* name : reach)
    {
        const std::string full = std::string("ReachActor") + name;
        // Only the position and rotation of the two ankles start at 100; every other reach, such
        // as ReachActorHead, starts at 0.
        const bool full100 = full == "ReachActorLeftAnkle" || full == "ReachActorRightAnkle" ||
                             full == "ReachActorLeftAnkleRotation" || full == "ReachActorRightAnkleRotation";
        b.Double(full, full100 ? 100.0 : 0.0);
    }
    // Offsets.
    b.rows.push_back({"HipsTOffset", Kind::eDouble3, 0.0, kAnimatable, nullptr});
    b.rows.push_back({"ChestTOffset", Kind::eDouble3, 0.0, kAnimatable, nullptr});
    // Rolls.
    const std::pair<const char*, double> rolls[] = {
        {"LeftUpLegRoll", 0.0},     {"LeftLegRoll", 60.0},       {"RightUpLegRoll", 0.0},
        {"RightLegRoll", 60.0},     {"LeftArmRoll", 0.0},        {"LeftForeArmRoll", 0.0},
        {"RightArmRoll", 0.0},      {"RightForeArmRoll", 0.0},   {"LeftUpLegRollEx", 40.0},
        {"LeftLegRollEx", 80.0},    {"RightUpLegRollEx", 40.0},  {"RightLegRollEx", 80.0},
        {"LeftArmRollEx", 40.0},    {"LeftForeArmRollEx", 40.0}, {"RightArmRollEx", 40.0},
        {"RightForeArmRollEx", 40.0}};
    // The sixteen entries become 32 rows, since Roll adds a mode to each. The plain rolls and the
    // "Ex" rolls are separate properties with separate defaults, for example LeftLegRoll 60 and
    // LeftLegRollEx 80.
    for (const auto& [name, value] : rolls)
        b.Roll(name, value);
    // Leaf rolls.
    for (int n = 1; n <= 5; ++n)
    {
        // The number is the outer loop, so all eight limbs come with suffix 1 before the first one
        // with suffix 2: LeafLeftUpLegRoll1, LeafLeftUpLegRoll1Mode, LeafLeftLegRoll1 and so on.
        // Five numbers, eight limbs and two rows each make 80 rows.
        for (const char* limb : {"LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg", "LeftArm", "LeftForeArm",
                                 "RightArm", "RightForeArm"})
            b.Roll(std::string("Leaf") + limb + "Roll" + std::to_string(n), 50.0);
    }
    // Roll extraction.
    for (const char* name : {"LeftLegFullRollExtraction", "RightLegFullRollExtraction",
                             "LeftArmFullRollExtraction", "RightArmFullRollExtraction"})
        b.Double(name);
    b.Enum("RollExtractionMode", kRollExtraction, 0);
    // Foot and hand floor contact.
    for (const char* part : {"Foot", "Hand"})
    {
        // Foot and hand get the same twelve rows, with names built from the part and its joint:
        // "Foot" gives FootBottomToAnkle and FootAutomaticToes, "Hand" gives HandBottomToWrist and
        // HandAutomaticFingers.
        const std::string p = part;
        const bool foot = p == "Foot";
        const std::string joint = foot ? "Ankle" : "Wrist";
        b.Bool(p + "FloorContact", false);
        b.Bool(p + (foot ? "AutomaticToes" : "AutomaticFingers"), false);
        b.Enum(p + "FloorPivot", kFloorPivot, 0);
        b.Double(p + "BottomTo" + joint, 0.0, false);
        b.Double(p + "BackTo" + joint, 4.5, false);
        b.Double(p + "MiddleTo" + joint, 13.0, false);
        b.Double(p + "FrontToMiddle", 7.0, false);
        b.Double(p + "InTo" + joint, 5.0, false);
        b.Double(p + "OutTo" + joint, 5.0, false);
        b.Double(p + "ContactSize", 100.0, false);
        // The two stiffness rows are animatable and start at 0, unlike the measures above them,
        // which pass false to stay out of animation.
        b.Double(p + "ContactStiffness");
        b.Double(p + "FingerContactRollStiffness");
    }
    // Pulls and resistances.
    const std::pair<const char*, double> pulls[] = {
        {"CtrlPullLeftToeBase", 0.0},      {"CtrlPullLeftFoot", 0.0},           {"CtrlPullLeftKnee", 0.0},
        {"CtrlPullRightToeBase", 0.0},     {"CtrlPullRightFoot", 0.0},          {"CtrlPullRightKnee", 0.0},
        {"CtrlPullLeftFingerBase", 0.0},   {"CtrlPullLeftHand", 100.0},         {"CtrlPullLeftElbow", 0.0},
        {"CtrlPullRightFingerBase", 0.0},  {"CtrlPullRightHand", 100.0},        {"CtrlPullRightElbow", 0.0},
        {"CtrlChestPullLeftHand", 0.0},    {"CtrlChestPullRightHand", 0.0},     {"CtrlPullHead", 0.0},
        {"CtrlResistHipsPosition", 0.0},   {"CtrlEnforceGravity", 60.0},        {"CtrlResistHipsOrientation", 0.0},
        {"CtrlResistChestPosition", 0.0},  {"CtrlResistChestOrientation", 0.0}};
    // These twenty rows, the two collar rows and the twelve limb rows that follow are the 34 that
    // BuildBridge picks out by name prefix. Renaming one, or adding another CtrlPull or CtrlResist
    // row, changes what the bridge holds.
    for (const auto& [name, value] : pulls)
        b.Double(name, value);
    for (const char* name : {"CtrlResistLeftCollar", "CtrlResistRightCollar"})
        b.Double(name, 50.0);
    for (const char* limb : {"LeftKnee", "RightKnee", "LeftElbow", "RightElbow"})
    {
        // The three resistances of one limb stay together: CtrlResistLeftKnee,
        // CtrlResistMaximumExtensionLeftKnee, CtrlResistCompressionFactorLeftKnee, and then the
        // same for RightKnee.
        b.Double(std::string("CtrlResist") + limb, 50.0);
        b.Double(std::string("CtrlResistMaximumExtension") + limb, 50.0);
        b.Double(std::string("CtrlResistCompressionFactor") + limb, 50.0);
    }
    // Neither stiffness name starts with a prefix that BuildBridge collects, so the bridge lists
    // both separately under "Param" names.
    b.Double("CtrlSpineStiffness");
    b.Double("CtrlNeckStiffness");
    // Switches.
    b.Bool("MirrorMode", false);
    b.Double("ShoulderCorrection");
    for (const char* name : {"LeftKneeKillPitch", "RightKneeKillPitch", "LeftElbowKillPitch", "RightElbowKillPitch"})
        b.Bool(name, false);
    b.Enum("HipsTranslationMode", kHipsTranslation, 0);
    b.Bool("WriteReference", false);
    b.Bool("SyncMode", false, DezPropertyFlags::eHidden);
    // Damping and stabilisation.
    struct Damped
    {
        const char* name;
        EnumInit modeItems; // null: no mode
        int mode;
    };
    // The mode number counts in the list named beside it. {kOffAutoUser, 1} and {kAutoUser, 0}
    // both mean "Auto", whereas AnkleStabilizationDamping with {kOffAutoUser, 0} starts at "Off".
    const Damped damped[] = {{"Damping", nullptr, 0},
                             {"OrientationDamping", kOffAutoUser, 1},
                             {"DisplacementDamping", kOffAutoUser, 1},
                             {"DisplacementMemory", kAutoUser, 0},
                             {"HipsDisplacementDamping", kAutoUser, 0},
                             {"AnkleDisplacementDamping", kAutoUser, 0},
                             {"WristDisplacementDamping", kAutoUser, 0},
                             {"Stabilization", nullptr, 0},
                             {"AnkleStabilizationTime", kAutoUser, 0},
                             {"AnkleStabilizationPerimeter", kAutoUser, 0},
                             {"AnkleStabilizationAngularPerimeter", kOffAutoUser, 1},
                             {"AnkleStabilizationFloorProximity", kOffAutoUser, 1},
                             {"AnkleStabilizationDamping", kOffAutoUser, 0},
                             {"AnkleStabilizationRecoveryTime", kOffAutoUser, 1}};
    for (const Damped& d : damped)
    {
        b.Double(d.name);
        // Entries without a list add just the double. The bridge notices this too: it finds no
        // DampingMode property and so leaves the mode of "Damping" empty.
        if (d.modeItems)
            b.Enum(std::string(d.name) + "Mode", d.modeItems, d.mode);
    }
    // Finger tips.
    for (const char* prefix : {"LeftHand", "RightHand", "LeftFoot", "RightFoot"})
    {
        // All 24 tips, four extremities with six tips each, start at 0.5 and are not animatable.
        for (const char* tip : {"ThumbTip", "IndexTip", "MiddleTip", "RingTip", "PinkyTip", "ExtraFingerTip"})
            b.Double(std::string(prefix) + tip, 0.5, false);
    }
    // Contacts and switches.
    b.Bool("FingerSolving", true);
    b.Bool("FootFingerContact", false);
    b.Enum("FootContactType", kFootContact, 0);
    // Despite its suffix this is no companion mode made by Roll: the bool FootFingerContact is a
    // setting of its own, and the bridge has to undo the automatic pairing of the two names.
    b.Enum("FootFingerContactMode", kFingerContact, 1);
    b.Bool("HandFingerContact", false);
    b.Enum("HandContactType", kHandContact, 0);
    b.Enum("HandFingerContactMode", kFingerContact, 1);
    b.Enum("ContactBehaviour", kContactBehaviour, 0);
    b.Double("HikVersion", 1.0, false);
    b.Bool("Characterize", true);
    // The two locks carry eNotSavable, and ConstructProperties keeps handles to both.
    b.Bool("LockXForm", false, DezPropertyFlags::eNotSavable);
    b.Bool("LockPick", false, DezPropertyFlags::eNotSavable);
    // Shoulders, stretch and squash.
    const std::pair<const char*, double> stretch[] = {
        {"RealisticShoulder", 0.0},         {"CollarStiffnessX", 0.0},          {"CollarStiffnessY", 0.0},
        {"CollarStiffnessZ", 0.0},          {"ExtraCollarRatio", 50.0},         {"LeftLegMaxExtensionAngle", 180.0},
        {"RightLegMaxExtensionAngle", 180.0}, {"LeftArmMaxExtensionAngle", 180.0}, {"RightArmMaxExtensionAngle", 180.0},
        {"StretchStartArmsAndLegs", 90.0},  {"StretchStopArmsAndLegs", 110.0},  {"SnSScaleArmsAndLegs", 0.0},
        {"SnSReachLeftWrist", 0.0},         {"SnSReachRightWrist", 0.0},        {"SnSReachLeftAnkle", 0.0},
        {"SnSReachRightAnkle", 0.0},        {"SnSScaleSpine", 0.0},             {"SnSScaleSpineChildren", 0.0},
        {"SnSSpineFreedom", 10.0},          {"SnSReachChestEnd", 0.0},          {"SnSScaleNeck", 0.0},
        {"SnSNeckFreedom", 10.0},           {"SnSReachHead", 0.0}};
    for (const auto& [name, value] : stretch)
        b.Double(name, value);
    // Returns a copy of the builder's rows, which happens once because Rows keeps the result.
    return b.rows;
}

} // namespace

// The table is built on the first call and then shared by all characters. The static vector is not
// changed afterwards, so references to its rows and the character pointers of their names stay
// valid until the program ends.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = Build();
    return rows;
}

} // namespace characterproperties

// Creates the properties of the base class first and then one property for each row, in table
// order. The kind of a row decides the property type and how its stored double is converted. At
// the end the handles kept as members are bound by name.
void DezCharacter::ConstructProperties(bool forceSet)
{
    using characterproperties::Kind;
    ParentClass::ConstructProperties(forceSet);
    for (const characterproperties::Row& row : characterproperties::Rows())
    {
        const char* name = row.name.c_str();
        switch (row.kind)
        {
        case Kind::eDouble:
            DezPropertyT<double>().StaticInit(this, name, DezDoubleDT, row.value, forceSet, row.flags);
            break;
        case Kind::eBool:
            // Turns the stored 1.0 or 0.0 back into a bool.
            DezPropertyT<bool>().StaticInit(this, name, DezBoolDT, row.value != 0.0, forceSet, row.flags);
            break;
        case Kind::eInt:
            DezPropertyT<int>().StaticInit(this, name, DezIntDT, static_cast<int>(row.value), forceSet, row.flags);
            break;
        case Kind::eDouble3:
            DezPropertyT<DezDouble3>().StaticInit(this, name, DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet,
                                                  row.flags);
            break;
        case Kind::eEnum:
            // The row's own function supplies the enumeration type and its items. It sets the
            // flags to 0 itself, so row.flags plays no part for this kind.
            row.initEnum(*this, name, static_cast<int>(row.value), forceSet);
            break;
        case Kind::eReference:
            // References start out null; the stored value is not used.
            DezPropertyT<DezObject*>().StaticInit(this, name, DezReferenceObjectDT, nullptr, forceSet, row.flags);
            break;
        }
    }
    // These lookups have to follow the loop, because the properties do not exist before it. The
    // strings must equal the names in Build: renaming a row there without changing it here would
    // leave the handle bound to nothing useful.
    SourceObject = FindProperty("SourceObject");
    HipsTOffset = FindProperty("HipsTOffset");
    ChestTOffset = FindProperty("ChestTOffset");
    LockXForm = FindProperty("LockXForm");
    LockPick = FindProperty("LockPick");
}

} // namespace diviva

// ---- solver parameter bridge --------------------------------------------------------------------

namespace diviva
{

namespace
{

// Ties one solver parameter name to the character properties that hold its value and its mode.
// Either property name may be empty, and the accessors then report null. component selects one
// axis of a triple, 0 to 2 for X to Z, and unit is later cast to EPropertyUnit.
struct BridgeRow
{
    std::string hik;
    std::string mode;  // empty: none
    std::string value; // empty: none
    int component = 0;
    // Stays 1 for each row that no branch of the unit chain in BuildBridge claims, for example
    // ChestReduction.
    int unit = 1;
};

// Searches the static property table, not a live character, so the bridge can be built before any
// character exists.
bool HasProperty(const std::string& name)
{
    for (const characterproperties::Row& row : characterproperties::Rows())
    {
        if (row.name == name)
            return true;
    }
    return false;
}

// The bridge rows, in the order of the character's properties. It stays one long
// function on purpose: a table of names and their bridge fields, read top to bottom.
std::vector<BridgeRow> BuildBridge()
{
    // The first pass gathers the solver names in order, and the second turns each into one row, so
    // a name's position here is its index in GetPropertyInfo. Several names differ from the
    // property names on purpose and are translated in the second pass.
    std::vector<std::string> names = {"PullIterationCount",
                                      "Posture",
                                      "ForceActorSpace",
                                      "ScaleCompensation",
                                      "HipsHeightCompensation",
                                      "AnkleHeightCompensation",
                                      "AnkleProximityCompensation",
                                      "MassCenterCompensation",
                                      "ApplyLimits",
                                      "ChestReduction",
                                      "CollarReduction",
                                      "NeckReduction",
                                      "HeadReduction",
                                      "ParamFootContactStiffness",
                                      "ParamHandContactStiffness",
                                      "ParamFootFingerContactRollStiffness",
                                      "ParamHandFingerContactRollStiffness"};
    // "LeftAnkleRotationRotation" is the spelling under which this parameter is looked up; the
    // second pass points it at the property ReachActorLeftAnkleRotation. Correcting it here alone
    // would change the name that callers must pass.
    for (const char* reach : {"LeftAnkle", "RightAnkle", "LeftKnee", "RightKnee", "Chest", "Head", "LeftWrist",
                              "RightWrist", "LeftElbow", "RightElbow", "RightFingerBase", "LeftFingerBase",
                              "RightToesBase", "LeftToesBase", "RightFingerBaseRotation", "LeftFingerBaseRotation",
                              "RightToesBaseRotation", "LeftToesBaseRotation", "LeftAnkleRotationRotation",
                              "RightAnkleRotation", "HeadRotation", "LeftWristRotation", "RightWristRotation",
                              "ChestRotation", "LowerChestRotation"})
        names.push_back(std::string("ReachActor") + reach);
    // Each triple is split into three parameters, from HipsTOffsetX to ChestTOffsetZ, which later
    // share one property and differ in component.
    for (const char* offset : {"HipsTOffset", "ChestTOffset"})
        for (const char* axis : {"X", "Y", "Z"})
            names.push_back(std::string(offset) + axis);
    // All eight "RollEx" names come before the eight "Roll" names, the reverse of the property
    // table.
    for (const char* suffix : {"RollEx", "Roll"})
        for (const char* limb :
             {"LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg", "LeftArm", "LeftForeArm", "RightArm", "RightForeArm"})
            names.push_back(std::string(limb) + suffix);
    // Some foot entries lack the "Foot" that their properties carry: FloorContact, AutomaticToes,
    // FloorPivot and ContactSize. The hand entries mostly keep their full names, with
    // AutomaticFingers as the exception.
    for (const char* name : {"FloorContact", "AutomaticToes", "RollExtractionMode", "FloorPivot", "FootBottomToAnkle",
                             "FootBackToAnkle", "FootMiddleToAnkle", "FootFrontToMiddle", "FootInToAnkle",
                             "FootOutToAnkle", "ContactSize", "HandFloorContact", "AutomaticFingers",
                             "HandFloorPivot", "HandBottomToWrist", "HandBackToWrist", "HandMiddleToWrist",
                             "HandFrontToMiddle", "HandInToWrist", "HandOutToWrist", "HandContactSize"})
        names.push_back(name);
    for (const char* prefix : {"LeftHand", "RightHand", "LeftFoot", "RightFoot"})
        for (const char* tip : {"ThumbTip", "IndexTip", "MiddleTip", "RingTip", "PinkyTip", "ExtraFingerTip"})
            names.push_back(std::string(prefix) + tip);
    for (const char* name : {"FingerSolving", "FootFingerContact", "FootContactType", "FootFingerContactMode",
                             "HandFingerContact", "HandContactType", "HandFingerContactMode"})
        names.push_back(name);
    // The first 34 pulls and resistances of the property set.
    int pulls = 0;
    // Takes these names from the property table, so they follow its order. It now holds exactly 34
    // matches: 20 single pulls and resistances, 2 collars and 4 limbs with 3 rows each. The limit
    // therefore cuts nothing off today, but would drop matching rows added after them.
    for (const characterproperties::Row& row : characterproperties::Rows())
    {
        if (pulls < 34 && (row.name.rfind("CtrlPull", 0) == 0 || row.name.rfind("CtrlChestPull", 0) == 0 ||
                           row.name.rfind("CtrlResist", 0) == 0 || row.name == "CtrlEnforceGravity"))
        {
            names.push_back(row.name);
            ++pulls;
        }
    }
    // ShoulderCorrection appears twice in this list. Both rows keep the same solver name, and the
    // second one is pointed at another property below, so neither entry is a spare.
    for (const char* name :
         {"ParamCtrlSpineStiffness", "ParamCtrlNeckStiffness", "Mirror", "ShoulderCorrection", "LeftKneeKillPitch",
          "RightKneeKillPitch", "LeftElbowKillPitch", "RightElbowKillPitch", "HipsTranslationMode", "WriteReference",
          "SyncMode", "Damping", "Orientation", "Displacement", "DisplacementMemory", "HipsDisplacementDamping",
          "AnkleDisplacementDamping", "WristDisplacementDamping", "Stabilization", "AnkleStabilizationTime",
          "AnkleStabilizationPerimeter", "AnkleStabilizationAngularPerimeter", "AnkleStabilizationFloorProximity",
          "AnkleStabilizationDamping", "AnkleStabilizationRecoveryTime", "ContactBehaviour", "ShoulderCorrection",
          "CollarStiffnessX", "CollarStiffnessY", "CollarStiffnessZ", "ExtraCollarRatio", "LeftLegMaxExtensionAngle",
          "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle", "RightArmMaxExtensionAngle",
          "StretchStartArmsAndLegs", "StretchStopArmsAndLegs", "SnSScaleArmsAndLegs", "SnSReachLeftWrist",
          "SnSReachRightWrist", "SnSReachLeftAnkle", "SnSReachRightAnkle", "SnSScaleSpine", "SnSScaleSpineChildren",
          "SnSSpineFreedom", "SnSReachChestEnd", "SnSScaleNeck", "SnSNeckFreedom", "SnSReachHead"})
        names.push_back(name);
    // Same order as the leaf rolls of the property table: all limbs for one number before the next
    // number.
    for (int n = 1; n <= 5; ++n)
        for (const char* limb :
             {"LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg", "LeftArm", "LeftForeArm", "RightArm", "RightForeArm"})
            names.push_back(std::string("Leaf") + limb + "Roll" + std::to_string(n));
    for (const char* name : {"LeftLegFullRollExtraction", "RightLegFullRollExtraction", "LeftArmFullRollExtraction",
                             "RightArmFullRollExtraction"})
        names.push_back(name);

    // Compares whole names, so "ContactSize" does not match "HandContactSize"; the unit choice
    // below relies on that.
    auto in = [](const std::string& name, std::initializer_list<const char*> list)
    {
        for (const char* entry : list)
            if (name == entry)
                return true;
        return false;
    };
    std::vector<BridgeRow> rows;
    // Remembers across the loop that the first ShoulderCorrection has gone by.
    bool shoulderSeen = false;
    for (const std::string& name : names)
    {
        BridgeRow row;
        // The usual case is set up first: the value property has the solver's name, and the mode
        // property is that name plus "Mode" if the table has one. ScaleCompensation thus gets
        // ScaleCompensationMode, while ChestReduction gets none. The branches that follow change
        // only the exceptions, so they must run after this.
        row.hik = name;
        row.value = name;
        if (HasProperty(name + "Mode"))
            row.mode = name + "Mode";
        if (in(name, {"ForceActorSpace", "ApplyLimits", "FingerSolving", "LeftKneeKillPitch", "RightKneeKillPitch",
                      "LeftElbowKillPitch", "RightElbowKillPitch", "WriteReference", "SyncMode"}))
        {
            // A plain switch is passed through the mode field alone, and the cleared value makes
            // the accessors return null for it. The three contact switches of the next branch
            // differ: they name the same property as value and as mode.
            row.mode = name;
            row.value.clear();
        }
        else if (in(name, {"HandFloorContact", "FootFingerContact", "HandFingerContact"}))
            row.mode = name;
        else if (name == "FloorContact")
            row.mode = row.value = "FootFloorContact";
        else if (name == "AutomaticToes" || name == "AutomaticFingers" || name == "Mirror")
        {
            // Here the property is named differently from the parameter, so the mode is spelled
            // out: "AutomaticToes" becomes FootAutomaticToes, "Mirror" becomes MirrorMode, and
            // what remains, "AutomaticFingers", becomes HandAutomaticFingers.
            row.mode = name == "AutomaticToes" ? "FootAutomaticToes" : name == "Mirror" ? "MirrorMode"
                                                                                        : "HandAutomaticFingers";
            row.value.clear();
        }
        else if (name == "Orientation" || name == "Displacement")
        {
            // "Orientation" becomes OrientationDamping with OrientationDampingMode. The mode must
            // be set by hand, because the lookup above tried OrientationMode, which does not
            // exist.
            row.value = name + "Damping";
            row.mode = name + "DampingMode";
        }
        else if (name.rfind("Param", 0) == 0)
        {
            // Drops the five letters of "Param": ParamFootContactStiffness leads to the property
            // FootContactStiffness.
            row.value = name.substr(5);
            row.mode.clear();
        }
        else if (name == "ReachActorLeftAnkleRotationRotation")
            row.value = "ReachActorLeftAnkleRotation";
        else if (name.rfind("HipsTOffset", 0) == 0 || name.rfind("ChestTOffset", 0) == 0)
        {
            // Cuts off the axis letter to get the triple's name and uses the letter as an index:
            // HipsTOffsetY gives HipsTOffset and 'Y' - 'X' = 1.
            row.value = name.substr(0, name.size() - 1);
            row.component = name.back() - 'X';
        }
        else if (name == "FloorPivot")
            row.value = "FootFloorPivot";
        else if (name == "ContactSize")
            row.value = "FootContactSize";
        else if (name == "ShoulderCorrection")
        {
            // The first entry keeps the property ShoulderCorrection, and the second gets
            // RealisticShoulder. The flag is set after the test, otherwise the first entry would
            // already count as the second.
            if (shoulderSeen)
                row.value = "RealisticShoulder";
            shoulderSeen = true;
        }
        // Tested on the value property because the solver name is the same for both shoulder rows.
        // This way only the second gets unit 6, and the first keeps the default 1.
        const bool secondShoulder = row.value == "RealisticShoulder";
        // The length test comes first because size() - 3 would wrap around for a shorter name.
        const bool tip = name.size() > 3 && name.compare(name.size() - 3, 3, "Tip") == 0;
        // The first matching branch decides the unit, and a name found in none keeps 1. A
        // component other than 0 marks the Y and Z offsets, but X has component 0 like every
        // ordinary row, so the X offsets are listed by name. HandContactSize and ContactSize look
        // alike yet fall into different branches, with 3 and 6.
        if (in(name, {"ForceActorSpace", "ApplyLimits", "FloorContact", "AutomaticToes", "HandFloorContact",
                      "AutomaticFingers", "FingerSolving", "FootFingerContact", "HandFingerContact", "Mirror",
                      "LeftKneeKillPitch", "RightKneeKillPitch", "LeftElbowKillPitch", "RightElbowKillPitch",
                      "WriteReference", "SyncMode", "ContactBehaviour"}))
            row.unit = 0;
        else if (in(name, {"Orientation", "DisplacementMemory", "AnkleStabilizationTime", "AnkleStabilizationDamping",
                           "AnkleStabilizationRecoveryTime"}))
            row.unit = 2;
        else if (tip || row.component != 0 || name == "HipsTOffsetX" || name == "ChestTOffsetX" ||
                 in(name, {"HipsHeightCompensation", "AnkleHeightCompensation", "AnkleProximityCompensation",
                           "FootBottomToAnkle", "FootBackToAnkle", "FootMiddleToAnkle", "FootFrontToMiddle",
                           "FootInToAnkle", "FootOutToAnkle", "HandBottomToWrist", "HandBackToWrist",
                           "HandMiddleToWrist", "HandFrontToMiddle", "HandInToWrist", "HandOutToWrist",
                           "HandContactSize", "AnkleStabilizationPerimeter", "AnkleStabilizationFloorProximity"}))
            row.unit = 3;
        else if (name == "AnkleStabilizationAngularPerimeter")
            row.unit = 4;
        else if (in(name, {"Posture", "RollExtractionMode", "FloorPivot", "HandFloorPivot", "FootContactType",
                           "FootFingerContactMode", "HandContactType", "HandFingerContactMode", "HipsTranslationMode"}))
            row.unit = 5;
        else if (secondShoulder ||
                 in(name, {"PullIterationCount", "ScaleCompensation", "MassCenterCompensation", "ContactSize",
                           "Damping", "Displacement", "HipsDisplacementDamping", "AnkleDisplacementDamping",
                           "WristDisplacementDamping", "Stabilization", "CollarStiffnessX", "CollarStiffnessY",
                           "CollarStiffnessZ", "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle",
                           "LeftArmMaxExtensionAngle", "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs",
                           "StretchStopArmsAndLegs"}))
            row.unit = 6;
        rows.push_back(row);
    }
    return rows;
}

// Built on first use, which also builds the property table through HasProperty. The rows must stay
// unchanged afterwards, because the accessors hand out pointers into their strings.
const std::vector<BridgeRow>& Bridge()
{
    static const std::vector<BridgeRow> rows = BuildBridge();
    return rows;
}

// Gives out the string's own buffer, not a copy, so callers must neither write to it nor free it.
// The const_cast is there to fit the char*& parameters of the accessors. An empty name becomes
// null, the sign for no such property.
char* NameOrNull(const std::string& name)
{
    return name.empty() ? nullptr : const_cast<char*>(name.c_str());
}

} // namespace

// Upper bound for the row argument of GetPropertyInfo: valid rows run from 0 to this count minus
// 1.
int DezCharacter::GetPropertyInfoCount()
{
    return static_cast<int>(Bridge().size());
}

// Looks a parameter up by its solver name and stops at the first match. For "ShoulderCorrection"
// that is the row with the property of the same name; the later RealisticShoulder row can be
// reached only by index through GetPropertyInfo. With an unknown or null name no output is
// written, so callers should set them beforehand.
void DezCharacter::GetDezCharacterPropertyFromHIKProperty(char*& valueProperty, char*& modeProperty,
                                                          EPropertyUnit& unit, int& component,
                                                          const char* hikName) const
{
    for (const BridgeRow& row : Bridge())
    {
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined.
        if (hikName && row.hik == hikName)
        {
            valueProperty = NameOrNull(row.value);
            modeProperty = NameOrNull(row.mode);
            unit = static_cast<EPropertyUnit>(row.unit);
            component = row.component;
            return;
        }
    }
}

// Reads one row by index, so a caller can walk the whole bridge from 0 up to GetPropertyInfoCount.
// Unlike the lookup by name, it also reports the solver name and writes every output.
void DezCharacter::GetPropertyInfo(char*& valueProperty, char*& modeProperty, EPropertyUnit& unit, int& component,
                                   char*& hikName, char*& modeAgain, int row) const
{
    // The index is not checked: row must be at least 0 and below GetPropertyInfoCount(), and a
    // negative one would turn into a huge size_t.
    const BridgeRow& record = Bridge()[static_cast<size_t>(row)];
    valueProperty = NameOrNull(record.value);
    modeProperty = NameOrNull(record.mode);
    // Receives the same pointer as modeProperty, and so is null whenever the row has no mode.
    modeAgain = modeProperty;
    unit = static_cast<EPropertyUnit>(record.unit);
    component = record.component;
    hikName = const_cast<char*>(record.hik.c_str());
}

} // namespace diviva
