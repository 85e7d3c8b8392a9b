// The fixed tables of character node ids: every id's name, group and the rig version
// that introduced it, and the look-ups on them.
#include "diviva/constraints/dezcharacter.h"

#include <cstring>

namespace diviva
{

namespace
{

// Translates between node ids, names, groups and versions through one static row table per group.
// A row's position in its table is the public index within the group, so group and index together
// address a row. Name look-ups scan the tables in group order, while id look-ups go through a
// reverse index derived from the same tables on first use. Id 67, "Reference", has no row, so the
// id and name functions answer for it separately.
struct Row
{
    // Also the subscript into the reverse index, so it must lie in 0 to 240 and appear in only one
    // row across all tables.
    int id;
    const char* name;
    // The leaf rolls carry 2016500, which is larger than the 201650 a new character has in
    // mVersion; the two numbers cannot be compared directly.
    int version;
};

// Same value as eReference. It belongs to no group, so a search by group or index never yields it.
constexpr int kReferenceId = 67;
constexpr int kReferenceVersion = 4000;

// Ids missing from the sequence here (4, 8, 10, 11, 15, 19) sit in the auxiliary and spine tables.
// Index and id therefore differ: "LeftHand" is id 14 but index 10. Inserting or reordering rows
// changes the index callers see, but not the id.
const Row kBase[] = {{0, "Hips", 4000},         {1, "LeftUpLeg", 4000},    {2, "LeftLeg", 4000},
                     {3, "LeftFoot", 4000},     {5, "RightUpLeg", 4000},   {6, "RightLeg", 4000},
                     {7, "RightFoot", 4000},    {9, "Spine", 4000},        {12, "LeftArm", 4000},
                     {13, "LeftForeArm", 4000}, {14, "LeftHand", 4000},    {16, "RightArm", 4000},
                     {17, "RightForeArm", 4000}, {18, "RightHand", 4000},  {20, "Head", 4000}};
const Row kAuxiliary[] = {{4, "LeftToeBase", 4000},        {8, "RightToeBase", 4000},
                          {11, "LeftShoulder", 4000},      {15, "RightShoulder", 4000},
                          {19, "Neck", 4000},              {98, "LeftFingerBase", 4500},
                          {99, "RightFingerBase", 4500},   {199, "LeftShoulderExtra", 4500},
                          {200, "RightShoulderExtra", 4500}};
// "Spine" itself is id 9 in the base group. Spine1 is id 10, and from Spine2 on the id is the
// number plus 27, so Spine5 is 32.
const Row kSpine[] = {{10, "Spine1", 4000}, {29, "Spine2", 4000}, {30, "Spine3", 4000},
                      {31, "Spine4", 4000}, {32, "Spine5", 4000}, {33, "Spine6", 4000},
                      {34, "Spine7", 4000}, {35, "Spine8", 4000}, {36, "Spine9", 4000}};
// The leaf rolls run in blocks of eight per level, each block in the order of the first eight
// rows: id = 201 + 8 * (level - 1) + position. LeafRightArmRoll3 is 201 + 16 + 6 = 223. Among the
// "Ex" rows the forearm comes before the arm, so id 93 has index 12 and id 92 has index 13; do not
// derive an index from an id here.
const Row kRoll[] = {
    {21, "LeftUpLegRoll", 4000},           {22, "LeftLegRoll", 4000},
    {23, "RightUpLegRoll", 4000},          {24, "RightLegRoll", 4000},
    {25, "LeftArmRoll", 4000},             {26, "LeftForeArmRoll", 4000},
    {27, "RightArmRoll", 4000},            {28, "RightForeArmRoll", 4000},
    {88, "LeftUpLegRollEx", 4600},         {89, "LeftLegRollEx", 4600},
    {90, "RightUpLegRollEx", 4600},        {91, "RightLegRollEx", 4600},
    {93, "LeftForeArmRollEx", 4600},       {92, "LeftArmRollEx", 4600},
    {95, "RightForeArmRollEx", 4600},      {94, "RightArmRollEx", 4600},
    {201, "LeafLeftUpLegRoll1", 2016500},  {202, "LeafLeftLegRoll1", 2016500},
    {203, "LeafRightUpLegRoll1", 2016500}, {204, "LeafRightLegRoll1", 2016500},
    {205, "LeafLeftArmRoll1", 2016500},    {206, "LeafLeftForeArmRoll1", 2016500},
    {207, "LeafRightArmRoll1", 2016500},   {208, "LeafRightForeArmRoll1", 2016500},
    {209, "LeafLeftUpLegRoll2", 2016500},  {210, "LeafLeftLegRoll2", 2016500},
    {211, "LeafRightUpLegRoll2", 2016500}, {212, "LeafRightLegRoll2", 2016500},
    {213, "LeafLeftArmRoll2", 2016500},    {214, "LeafLeftForeArmRoll2", 2016500},
    {215, "LeafRightArmRoll2", 2016500},   {216, "LeafRightForeArmRoll2", 2016500},
    {217, "LeafLeftUpLegRoll3", 2016500},  {218, "LeafLeftLegRoll3", 2016500},
    {219, "LeafRightUpLegRoll3", 2016500}, {220, "LeafRightLegRoll3", 2016500},
    {221, "LeafLeftArmRoll3", 2016500},    {222, "LeafLeftForeArmRoll3", 2016500},
    {223, "LeafRightArmRoll3", 2016500},   {224, "LeafRightForeArmRoll3", 2016500},
    {225, "LeafLeftUpLegRoll4", 2016500},  {226, "LeafLeftLegRoll4", 2016500},
    {227, "LeafRightUpLegRoll4", 2016500}, {228, "LeafRightLegRoll4", 2016500},
    {229, "LeafLeftArmRoll4", 2016500},    {230, "LeafLeftForeArmRoll4", 2016500},
    {231, "LeafRightArmRoll4", 2016500},   {232, "LeafRightForeArmRoll4", 2016500},
    {233, "LeafLeftUpLegRoll5", 2016500},  {234, "LeafLeftLegRoll5", 2016500},
    {235, "LeafRightUpLegRoll5", 2016500}, {236, "LeafRightLegRoll5", 2016500},
    {237, "LeafLeftArmRoll5", 2016500},    {238, "LeafLeftForeArmRoll5", 2016500},
    {239, "LeafRightArmRoll5", 2016500},   {240, "LeafRightForeArmRoll5", 2016500}};
const Row kSpecial[] = {{70, "HipsTranslation", 4000}};
// Joints 1 to 3 of the five named fingers fill ids 37 to 51, three per finger. The "In" node and
// joint 4 follow in pairs from 109, and the extra finger has all five of its nodes at 119 to 123.
// The ring finger is thus 46 to 48 plus 115 and 116.
const Row kLeftHand[] = {
    {37, "LeftHandThumb1", 4000},        {38, "LeftHandThumb2", 4000},        {39, "LeftHandThumb3", 4000},
    {40, "LeftHandIndex1", 4000},        {41, "LeftHandIndex2", 4000},        {42, "LeftHandIndex3", 4000},
    {43, "LeftHandMiddle1", 4000},       {44, "LeftHandMiddle2", 4000},       {45, "LeftHandMiddle3", 4000},
    {46, "LeftHandRing1", 4000},         {47, "LeftHandRing2", 4000},         {48, "LeftHandRing3", 4000},
    {49, "LeftHandPinky1", 4000},        {50, "LeftHandPinky2", 4000},        {51, "LeftHandPinky3", 4000},
    {109, "LeftInHandThumb", 4500},      {110, "LeftHandThumb4", 4500},       {111, "LeftInHandIndex", 4500},
    {112, "LeftHandIndex4", 4500},       {113, "LeftInHandMiddle", 4500},     {114, "LeftHandMiddle4", 4500},
    {115, "LeftInHandRing", 4500},       {116, "LeftHandRing4", 4500},        {117, "LeftInHandPinky", 4500},
    {118, "LeftHandPinky4", 4500},       {119, "LeftInHandExtraFinger", 4500}, {120, "LeftHandExtraFinger1", 4500},
    {121, "LeftHandExtraFinger2", 4500}, {122, "LeftHandExtraFinger3", 4500}, {123, "LeftHandExtraFinger4", 4500}};
// Row for row the mirror of the left hand, with each id 15 higher, so the same index names the
// same joint on both sides.
const Row kRightHand[] = {
    {52, "RightHandThumb1", 4000},        {53, "RightHandThumb2", 4000},        {54, "RightHandThumb3", 4000},
    {55, "RightHandIndex1", 4000},        {56, "RightHandIndex2", 4000},        {57, "RightHandIndex3", 4000},
    {58, "RightHandMiddle1", 4000},       {59, "RightHandMiddle2", 4000},       {60, "RightHandMiddle3", 4000},
    {61, "RightHandRing1", 4000},         {62, "RightHandRing2", 4000},         {63, "RightHandRing3", 4000},
    {64, "RightHandPinky1", 4000},        {65, "RightHandPinky2", 4000},        {66, "RightHandPinky3", 4000},
    {124, "RightInHandThumb", 4500},      {125, "RightHandThumb4", 4500},       {126, "RightInHandIndex", 4500},
    {127, "RightHandIndex4", 4500},       {128, "RightInHandMiddle", 4500},     {129, "RightHandMiddle4", 4500},
    {130, "RightInHandRing", 4500},       {131, "RightHandRing4", 4500},        {132, "RightInHandPinky", 4500},
    {133, "RightHandPinky4", 4500},       {134, "RightInHandExtraFinger", 4500}, {135, "RightHandExtraFinger1", 4500},
    {136, "RightHandExtraFinger2", 4500}, {137, "RightHandExtraFinger3", 4500}, {138, "RightHandExtraFinger4", 4500}};
const Row kProps[] = {{71, "Props0", 4000}, {72, "Props1", 4000}, {73, "Props2", 4000},
                      {74, "Props3", 4000}, {75, "Props4", 4000}};
const Row kGameModeParent[] = {{76, "GameModeParentLeftHipRoll", 4000},       {77, "GameModeParentLeftKnee", 4000},
                               {78, "GameModeParentLeftKneeRoll", 4000},      {79, "GameModeParentRightHipRoll", 4000},
                               {80, "GameModeParentRightKnee", 4000},         {81, "GameModeParentRightKneeRoll", 4000},
                               {82, "GameModeParentLeftShoulderRoll", 4000},  {83, "GameModeParentLeftElbow", 4000},
                               {84, "GameModeParentLeftElbowRoll", 4000},     {85, "GameModeParentRightShoulderRoll", 4000},
                               {86, "GameModeParentRightElbow", 4000},        {87, "GameModeParentRightElbowRoll", 4000}};
// "Neck" itself is id 19 in the auxiliary group; the numbered ones here have id 99 plus their
// number.
const Row kNeck[] = {{100, "Neck1", 4500}, {101, "Neck2", 4500}, {102, "Neck3", 4500},
                     {103, "Neck4", 4500}, {104, "Neck5", 4500}, {105, "Neck6", 4500},
                     {106, "Neck7", 4500}, {107, "Neck8", 4500}, {108, "Neck9", 4500}};
// The two feet: per digit (Thumb, Index, Middle, Ring, Pinky, ExtraFinger) the "In"
// node, then joints 1 to 4, from ids 139 (left) and 169 (right).
const Row kLeftFoot[] = {
    {139, "LeftInFootThumb", 4500},        {140, "LeftFootThumb1", 4500},       {141, "LeftFootThumb2", 4500},
    {142, "LeftFootThumb3", 4500},         {143, "LeftFootThumb4", 4500},       {144, "LeftInFootIndex", 4500},
    {145, "LeftFootIndex1", 4500},         {146, "LeftFootIndex2", 4500},       {147, "LeftFootIndex3", 4500},
    {148, "LeftFootIndex4", 4500},         {149, "LeftInFootMiddle", 4500},     {150, "LeftFootMiddle1", 4500},
    {151, "LeftFootMiddle2", 4500},        {152, "LeftFootMiddle3", 4500},      {153, "LeftFootMiddle4", 4500},
    {154, "LeftInFootRing", 4500},         {155, "LeftFootRing1", 4500},        {156, "LeftFootRing2", 4500},
    {157, "LeftFootRing3", 4500},          {158, "LeftFootRing4", 4500},        {159, "LeftInFootPinky", 4500},
    {160, "LeftFootPinky1", 4500},         {161, "LeftFootPinky2", 4500},       {162, "LeftFootPinky3", 4500},
    {163, "LeftFootPinky4", 4500},         {164, "LeftInFootExtraFinger", 4500}, {165, "LeftFootExtraFinger1", 4500},
    {166, "LeftFootExtraFinger2", 4500},   {167, "LeftFootExtraFinger3", 4500}, {168, "LeftFootExtraFinger4", 4500}};
// Each id is 30 above its left counterpart at the same index. Within a foot the id is the first id
// + 5 * digit + joint, with 0 for the "In" node: RightFootRing2 is 169 + 15 + 2 = 186.
const Row kRightFoot[] = {
    {169, "RightInFootThumb", 4500},        {170, "RightFootThumb1", 4500},       {171, "RightFootThumb2", 4500},
    {172, "RightFootThumb3", 4500},         {173, "RightFootThumb4", 4500},       {174, "RightInFootIndex", 4500},
    {175, "RightFootIndex1", 4500},         {176, "RightFootIndex2", 4500},       {177, "RightFootIndex3", 4500},
    {178, "RightFootIndex4", 4500},         {179, "RightInFootMiddle", 4500},     {180, "RightFootMiddle1", 4500},
    {181, "RightFootMiddle2", 4500},        {182, "RightFootMiddle3", 4500},      {183, "RightFootMiddle4", 4500},
    {184, "RightInFootRing", 4500},         {185, "RightFootRing1", 4500},        {186, "RightFootRing2", 4500},
    {187, "RightFootRing3", 4500},          {188, "RightFootRing4", 4500},        {189, "RightInFootPinky", 4500},
    {190, "RightFootPinky1", 4500},         {191, "RightFootPinky2", 4500},       {192, "RightFootPinky3", 4500},
    {193, "RightFootPinky4", 4500},         {194, "RightInFootExtraFinger", 4500}, {195, "RightFootExtraFinger1", 4500},
    {196, "RightFootExtraFinger2", 4500},   {197, "RightFootExtraFinger3", 4500}, {198, "RightFootExtraFinger4", 4500}};
// The hand contacts have ids 96 and 97, not next to the feet's 68 and 69.
const Row kFloorContact[] = {{68, "LeftFloorContact", 4000},
                             {69, "RightFloorContact", 4000},
                             {96, "LeftHandFloorContact", 4000},
                             {97, "RightHandFloorContact", 4000}};

// A table with its length, so that tables of different sizes can share one array.
struct Group
{
    const Row* rows;
    int count;
};

// Takes the table by array reference so that the compiler deduces its length; adding a row to a
// table updates the count without further edits.
template <size_t N> constexpr Group G(const Row (&rows)[N])
{
    return Group{rows, static_cast<int>(N)};
}

// Subscripted by EGroupId, so the entries must stay in the order of that enumeration. A new group
// needs its enumerator before eLastGroupId and its table at the same position here.
const Group kGroups[DezCharacter::eLastGroupId] = {G(kBase),   G(kAuxiliary),      G(kSpine),     G(kRoll),
                                                   G(kSpecial), G(kLeftHand),       G(kRightHand), G(kProps),
                                                   G(kGameModeParent), G(kNeck),   G(kLeftFoot),  G(kRightFoot),
                                                   G(kFloorContact)};

// The row of every node id, built once: (group, index), or (-1, -1) for "Reference".
struct IdIndex
{
    int group[DezCharacter::eNodeIdCount];
    int index[DezCharacter::eNodeIdCount];
    IdIndex()
    {
        // Ids no table mentions keep -1, which is how the look-ups recognise "Reference".
        for (int id = 0; id < DezCharacter::eNodeIdCount; ++id)
            group[id] = index[id] = -1;
        // Walks groups and rows backwards so that, if an id were listed twice, the lowest group
        // and index would be written last and win, the same row a forward scan finds first.
        for (int g = DezCharacter::eLastGroupId - 1; g >= 0; --g)
        {
            for (int i = kGroups[g].count - 1; i >= 0; --i)
            {
                group[kGroups[g].rows[i].id] = g;
                index[kGroups[g].rows[i].id] = i;
            }
        }
    }
};

const IdIndex& Ids()
{
    // Built on the first call and shared afterwards; the language makes this initialization happen
    // once even with concurrent callers.
    static const IdIndex ids;
    return ids;
}

// Takes a plain int because an ENodeId can hold any int value, including ones cast from file data
// or loop counters.
bool InRange(int id)
{
    return id >= 0 && id < DezCharacter::eNodeIdCount;
}

} // namespace

// Precondition for this and the three index getters below: group is a real group, 0 to
// eLastGroupId - 1. The getters also need an index from 0 to this count minus 1.
int DezCharacter::GetCharacterGroupCount(EGroupId group)
{
    return kGroups[group].count;
}

DezCharacter::ENodeId DezCharacter::GetCharacterGroupElementByIndex(EGroupId group, int index)
{
    return static_cast<ENodeId>(kGroups[group].rows[index].id);
}

char* DezCharacter::GetCharacterGroupNameByIndex(EGroupId group, int index)
{
    // The cast only fits the char* signature. The text is a string literal, so callers must
    // neither write to it nor free it.
    return const_cast<char*>(kGroups[group].rows[index].name);
}

int DezCharacter::GetCharacterGroupVersionByIndex(EGroupId group, int index)
{
    return kGroups[group].rows[index].version;
}

// Compares case-sensitively and returns the first match; on failure group and index keep their
// values. With forceGroupId, group is also an input and must be set beforehand. It is an upper
// bound, not an exact choice: "Neck" with eGroupSpine is found in group 1 at index 4, while
// "Neck1" is not, its group being 9.
bool DezCharacter::FindCharacterGroupIndexByName(const char* name, bool forceGroupId, EGroupId& group, int& index)
{
    if (!name)
        return false;
    const int lastGroup = forceGroupId ? static_cast<int>(group) : eLastGroupId - 1;
    // The second condition keeps a group value past the last one inside the array; a negative one
    // skips the loop and gives false.
    for (int g = 0; g <= lastGroup && g < eLastGroupId; ++g)
    {
        for (int i = 0; i < kGroups[g].count; ++i)
        {
            if (std::strcmp(kGroups[g].rows[i].name, name) == 0)
            {
                group = static_cast<EGroupId>(g);
                index = i;
                return true;
            }
        }
    }
    return false;
}

bool DezCharacter::GetCharacterGroupIndexByElement(ENodeId id, EGroupId& group, int& index)
{
    // The range test must come first, since the id subscripts the index arrays. "Reference" is in
    // range but has group -1, so it fails here too.
    if (!InRange(id) || Ids().group[id] < 0)
        return false;
    group = static_cast<EGroupId>(Ids().group[id]);
    index = Ids().index[id];
    return true;
}

bool DezCharacter::GetCharacterNodeNameFromNodeId(ENodeId id, char*& name)
{
    // Has to precede the group look-up, which would refuse this id.
    if (id == kReferenceId)
    {
        name = const_cast<char*>("Reference");
        return true;
    }
    EGroupId group;
    int index;
    if (!GetCharacterGroupIndexByElement(id, group, index))
        return false;
    name = GetCharacterGroupNameByIndex(group, index);
    return true;
}

bool DezCharacter::GetCharacterNodeIdFromNodeName(const char* name, ENodeId& id)
{
    if (!name)
        return false;
    EGroupId group;
    int index;
    // Passing false searches all groups and means the still unset group variable is not read.
    if (FindCharacterGroupIndexByName(name, false, group, index))
    {
        id = GetCharacterGroupElementByIndex(group, index);
        return true;
    }
    // Reached only when no table has the name. An unknown name leaves id untouched.
    if (std::strcmp(name, "Reference") == 0)
    {
        id = static_cast<ENodeId>(kReferenceId);
        return true;
    }
    return false;
}

// Same route as the name look-up: the reference id first, then group and index, then the row. An
// id outside 0 to 240 gives false and leaves version as it was.
bool DezCharacter::GetCharacterGroupVersionByElement(ENodeId id, int& version)
{
    if (id == kReferenceId)
    {
        version = kReferenceVersion;
        return true;
    }
    EGroupId group;
    int index;
    if (!GetCharacterGroupIndexByElement(id, group, index))
        return false;
    version = GetCharacterGroupVersionByIndex(group, index);
    return true;
}

} // namespace diviva
