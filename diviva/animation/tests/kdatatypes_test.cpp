/*
 * Checks the animation data types first against a hand-written table and then with worked values.
 * Table() holds one row per built-in type, and the first test compares each row with the live type
 * through its getters and through both lookups, by name and by slot. The registry is shared by the
 * whole process: one test adds to it until it is full, while the tests that count it elsewhere
 * expect the 47 built-in entries. The value tests pass plain arrays of doubles, or tick counts for
 * times, through Init, Set, Get and IsEqual, and GetText turns what Get wrote into a string.
 */
#include "diviva/animation/kdatatypes.h"
#include "diviva/objects/deztime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

// One expected type. type and classType are compared with each other, so both routes must lead to
// the same object; the other fields are the answers the getters must give.
struct Row
{
    const char* name;
    KDataType* type;      // the global instance
    KDataType* classType; // the class's DataType pointer
    // A root kind such as Number names itself here, so a chain of bases ends at a type that is its
    // own base, not at null. Real gives Number, Color gives Vector.
    KDataType* base;
    // Bytes of one value, eight per double: Vector is 3 * 8 = 24, Matrix 16 * 8 = 128. Time takes
    // 8 bytes too although its member count is 0, because its value is one tick count.
    int size;
    int members;
    // Can be shorter than members. The two UV types have three members but two names, so index 2
    // must answer "?". Time is empty here as well, yet it answers "?" instead of null and is
    // tested apart.
    std::vector<const char*> memberNames; // empty: GetMemberName gives null
    // Does not change the storage: the ordinal rows have one 8-byte member, like Number.
    bool ordinal;
    // Counted from 0 in strcmp order of the names, not in table order: Number is the first row but
    // has slot 27. A new built-in type moves every name that sorts after it, so those rows have to
    // change as well.
    int index; // slot in the sorted registry
};

// Registration order.
const std::vector<Row>& Table()
{
    // Local to the function, so the rows are built on the first call, from inside a running test.
    // The copied DataType pointers are set by then; a table at namespace scope could be built
    // before them and hold nulls.
    static const std::vector<Row> rows = {
        {"Number", &sgKDataTypeNumber, KDataTypeNumber::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 27},
        {"Time", &sgKDataTypeTime, KDataTypeTime::DataType, &sgKDataTypeTime, 8, 0, {}, false, 39},
        {"Vector",
         &sgKDataTypeVector,
         KDataTypeVector::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         43},
        {"Vector4",
         &sgKDataTypeVector4,
         KDataTypeVector4::DataType,
         &sgKDataTypeVector4,
         32,
         4,
         {"x", "y", "z", "w"},
         false,
         44},
        {"Matrix", &sgKDataTypeMatrix, KDataTypeMatrix::DataType, &sgKDataTypeMatrix, 128, 16, {}, false, 22},
        {"Real", &sgKDataTypeReal, KDataTypeReal::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 33},
        {"Integer", &sgKDataTypeInteger, KDataTypeInteger::DataType, &sgKDataTypeNumber, 8, 1, {}, true, 15},
        {"Float", &sgKDataTypeFloat, KDataTypeFloat::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 10},
        {"Action", &sgKDataTypeAction, KDataTypeAction::DataType, &sgKDataTypeNumber, 8, 1, {}, true, 0},
        {"Intensity",
         &sgKDataTypeIntensity,
         KDataTypeIntensity::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         16},
        {"Cone angle",
         &sgKDataTypeConeAngle,
         KDataTypeConeAngle::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         5},
        {"Fog", &sgKDataTypeFog, KDataTypeFog::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 11},
        {"Shape", &sgKDataTypeShape, KDataTypeShape::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 38},
        {"FieldOfView",
         &sgKDataTypeFieldOfView,
         KDataTypeFieldOfView::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         7},
        {"FieldOfViewX",
         &sgKDataTypeFieldOfViewX,
         KDataTypeFieldOfViewX::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         8},
        {"FieldOfViewY",
         &sgKDataTypeFieldOfViewY,
         KDataTypeFieldOfViewY::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         9},
        {"OpticalCenterX",
         &sgKDataTypeOpticalCenterX,
         KDataTypeOpticalCenterX::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         29},
        {"OpticalCenterY",
         &sgKDataTypeOpticalCenterY,
         KDataTypeOpticalCenterY::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         30},
        {"Roll", &sgKDataTypeRoll, KDataTypeRoll::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 34},
        {"Camera Index",
         &sgKDataTypeCameraIndex,
         KDataTypeCameraIndex::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         true,
         2},
        {"TimeWarp",
         &sgKDataTypeTimeWarp,
         KDataTypeTimeWarp::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         40},
        {"Visibility",
         &sgKDataTypeVisibility,
         KDataTypeVisibility::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         true,
         45},
        {"Bool", &sgKDataTypeBool, KDataTypeBool::DataType, &sgKDataTypeNumber, 8, 1, {}, true, 1},
        {"Enum", &sgKDataTypeEnum, KDataTypeEnum::DataType, &sgKDataTypeNumber, 8, 1, {}, true, 6},
        {"Color",
         &sgKDataTypeColor,
         KDataTypeColor::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"r", "g", "b"},
         false,
         3},
        {"ColorAndAlpha",
         &sgKDataTypeColorAndAlpha,
         KDataTypeColorAndAlpha::DataType,
         &sgKDataTypeVector4,
         32,
         4,
         {"r", "g", "b", "a"},
         false,
         4},
        {"Translation UV",
         &sgKDataTypeTranslationUV,
         KDataTypeTranslationUV::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"U", "V"},
         false,
         42},
        {"Scaling UV",
         &sgKDataTypeScalingUV,
         KDataTypeScalingUV::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"U", "V"},
         false,
         37},
        {"HSB",
         &sgKDataTypeColorHSB,
         KDataTypeColorHSB::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"H", "S", "B"},
         false,
         12},
        {"Translation",
         &sgKDataTypeTranslation,
         KDataTypeTranslation::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         41},
        {"Scaling",
         &sgKDataTypeScaling,
         KDataTypeScaling::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         36},
        {"Rotation",
         &sgKDataTypeRotation,
         KDataTypeRotation::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         35},
        {"Lcl Translation",
         &sgKDataTypeLclTranslation,
         KDataTypeLclTranslation::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         20},
        {"Lcl Scaling",
         &sgKDataTypeLclScaling,
         KDataTypeLclScaling::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         19},
        {"Lcl Rotation",
         &sgKDataTypeLclRotation,
         KDataTypeLclRotation::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         18},
        {"Matrix Translation",
         &sgKDataTypeMatrixTranslation,
         KDataTypeMatrixTranslation::DataType,
         &sgKDataTypeMatrix,
         128,
         16,
         {},
         false,
         26},
        {"Matrix Scaling",
         &sgKDataTypeMatrixScaling,
         KDataTypeMatrixScaling::DataType,
         &sgKDataTypeMatrix,
         128,
         16,
         {},
         false,
         24},
        {"Matrix Rotation",
         &sgKDataTypeMatrixRotation,
         KDataTypeMatrixRotation::DataType,
         &sgKDataTypeMatrix,
         128,
         16,
         {},
         false,
         23},
        {"Matrix Transformation",
         &sgKDataTypeMatrixTransformation,
         KDataTypeMatrixTransformation::DataType,
         &sgKDataTypeMatrix,
         128,
         16,
         {},
         false,
         25},
        {"Orientation",
         &sgKDataTypeOrientation,
         KDataTypeOrientation::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         31},
        {"Look at",
         &sgKDataTypeLookAt,
         KDataTypeLookAt::DataType,
         &sgKDataTypeVector,
         24,
         3,
         {"x", "y", "z"},
         false,
         21},
        {"Quaternion",
         &sgKDataTypeQuaternion,
         KDataTypeQuaternion::DataType,
         &sgKDataTypeVector4,
         32,
         4,
         {"x", "y", "z", "w"},
         false,
         32},
        {"Lcl Quaternion",
         &sgKDataTypeLclQuaternion,
         KDataTypeLclQuaternion::DataType,
         &sgKDataTypeVector4,
         32,
         4,
         {"x", "y", "z", "w"},
         false,
         17},
        {"Occlusion",
         &sgKDataTypeOcclusion,
         KDataTypeOcclusion::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         28},
        {"Weight", &sgKDataTypeWeight, KDataTypeWeight::DataType, &sgKDataTypeNumber, 8, 1, {}, false, 46},
        {"IK Reach Translation",
         &sgKDataTypeIKReachTranslation,
         KDataTypeIKReachTranslation::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         14},
        {"IK Reach Rotation",
         &sgKDataTypeIKReachRotation,
         KDataTypeIKReachRotation::DataType,
         &sgKDataTypeNumber,
         8,
         1,
         {},
         false,
         13},
    };
    return rows;
}

// length is the size told to Get and counts the terminator: for 3.14159 a length of 16 gives
// "3.14", while 3 leaves room for two characters and gives "3.". Needs a length of at least 1,
// since the result is read up to the terminator Get wrote.
std::string GetText(const KDataType& type, const void* value, int length)
{
    // Filled with X and not with zeros, so the terminator has to come from Get itself; a zeroed
    // buffer would end the text by accident.
    std::vector<char> buffer(static_cast<size_t>(length) + 4, 'X');
    EXPECT_TRUE(type.Get(buffer.data(), length, value));
    return std::string(buffer.data());
}

} // namespace

// ---------------------------------------------------------------------------
// The table and the registry

TEST(KDataTypes, EveryTypeMatchesItsRow)
{
    // Guards the table itself: a type left out of it would otherwise go untested without a
    // failure.
    ASSERT_EQ(Table().size(), 47u);
    for (const Row& row : Table())
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type, row.classType);
        EXPECT_STREQ(row.type->GetName(), row.name);
        EXPECT_EQ(row.type->GetBaseDataType(), row.base);
        EXPECT_EQ(row.type->SizeOf(), row.size);
        EXPECT_EQ(row.type->GetMemberCount(), row.members);
        EXPECT_EQ(row.type->IsOrdinal(), row.ordinal);
        // Ties name, sorted slot and global instance together. For Color, KDataTypeGet("Color")
        // and KDataTypeGet(3) must both return &sgKDataTypeColor.
        EXPECT_EQ(KDataTypeGet(row.name), row.type);
        EXPECT_EQ(KDataTypeGet(row.index), row.type);
        // Member data type: Time for Time, Number for every other type.
        EXPECT_EQ(row.type->GetMemberDataType(),
                  row.type == KDataTypeTime::DataType ? KDataTypeTime::DataType : KDataTypeNumber::DataType);
        // Time comes first because its empty name list would otherwise send it into the branch
        // that expects null.
        if (row.type == KDataTypeTime::DataType)
        {
            for (int i : {-1, 0, 1, 7})
                EXPECT_STREQ(row.type->GetMemberName(i), "?");
        }
        else if (row.memberNames.empty())
        {
            // Index 0 is a real member of each type that gets here, and 15 is the last member of a
            // matrix: even a valid index has no name.
            for (int i : {0, 1, 15})
                EXPECT_EQ(row.type->GetMemberName(i), nullptr);
        }
        else
        {
            // Taken from the names, not the member count. For Translation UV n is 2, so the check
            // past the names asks for a third member that exists but has no name.
            const int n = static_cast<int>(row.memberNames.size());
            for (int i = 0; i < n; ++i)
                EXPECT_STREQ(row.type->GetMemberName(i), row.memberNames[static_cast<size_t>(i)]);
            EXPECT_STREQ(row.type->GetMemberName(n), "?");
            EXPECT_STREQ(row.type->GetMemberName(-1), "?");
        }
    }
}

TEST(KDataTypes, RegistryIsCompleteAndSortedByBytes)
{
    ASSERT_EQ(KDataTypeGetCount(), 47);
    ASSERT_EQ(KDataType::smDataTypesCount, 47);
    // A strictly smaller neighbour each time proves the order and the absence of duplicates at
    // once. Capitals sort before small letters, so "IK Reach Rotation" (13) precedes "Integer"
    // (15).
    for (int i = 1; i < KDataTypeGetCount(); ++i)
        EXPECT_LT(std::strcmp(KDataTypeGet(i - 1)->GetName(), KDataTypeGet(i)->GetName()), 0) << i;
    EXPECT_STREQ(KDataTypeGet(0)->GetName(), "Action");
    EXPECT_STREQ(KDataTypeGet(2)->GetName(), "Camera Index");
    EXPECT_STREQ(KDataTypeGet(4)->GetName(), "ColorAndAlpha");
    EXPECT_STREQ(KDataTypeGet(5)->GetName(), "Cone angle");
    EXPECT_STREQ(KDataTypeGet(13)->GetName(), "IK Reach Rotation");
    EXPECT_STREQ(KDataTypeGet(14)->GetName(), "IK Reach Translation");
    EXPECT_STREQ(KDataTypeGet(46)->GetName(), "Weight");
    // Indexes outside the used slots answer null.
    EXPECT_EQ(KDataTypeGet(-1), nullptr);
    // The registry still has room at 47, as the registration test fills it up to 50. The bound is
    // therefore the number of used slots, not the capacity.
    EXPECT_EQ(KDataTypeGet(47), nullptr);
    EXPECT_EQ(KDataTypeGet(1 << 30), nullptr);

    // The comparison receives addresses of pointers, as a sort over an array of KDataType* passes
    // them. The sign of the result counts, not its size.
    KDataType* a = &sgKDataTypeAction;
    KDataType* b = &sgKDataTypeBool;
    EXPECT_LT(DataTypeNameCompare(&a, &b), 0);
    EXPECT_GT(DataTypeNameCompare(&b, &a), 0);
    EXPECT_EQ(DataTypeNameCompare(&a, &a), 0);
}

// Names match exactly, case and blanks included. "Trigger" is a second name answered with the
// Action type; it has no slot of its own among the 47.
TEST(KDataTypes, LookupByName)
{
    EXPECT_EQ(KDataTypeGet("Trigger"), &sgKDataTypeAction);
    EXPECT_EQ(KDataTypeGet("Trigger"), KDataTypeGet("Action"));
    const char* misses[] = {"Trigger ", "Trigge", "lcl rotation", "LCL ROTATION",
                            "",         "Zzz",    " Action",      "Vector5"};
    for (const char* name : misses)
        EXPECT_EQ(KDataTypeGet(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(KDataTypeGet(static_cast<const char*>(nullptr)), nullptr);

    KDataType* quaternion = KDataTypeGet("Quaternion");
    ASSERT_NE(quaternion, nullptr);
    EXPECT_EQ(quaternion->GetMemberCount(), 4);
    EXPECT_EQ(quaternion->GetBaseDataType(), KDataTypeGet("Vector4"));

    KDataType* rotation = KDataTypeGet("Lcl Rotation");
    EXPECT_EQ(rotation, &sgKDataTypeLclRotation);
    EXPECT_EQ(rotation->GetBaseDataType(), &sgKDataTypeVector);
}

// Each test runs in its own process, so registering here leaves the other tests alone.
TEST(KDataTypes, RegistrationKeepsOrderAndDuplicatesAndRefusesPastTheLastSlot)
{
    // Static because the registry keeps the addresses, as the lookups below show; an object that
    // went out of scope would leave a dangling entry. The false argument keeps the constructor
    // from registering, so the answer of DataTypesAdd can be checked.
    static KDataType duplicate("Fog", false);
    static KDataType first("AAA first", false);
    // The answer is the type already registered under the name, or null for a new name. Null is no
    // failure here: both types are added and the count goes from 47 to 49.
    EXPECT_EQ(KDataType::DataTypesAdd(&duplicate), &sgKDataTypeFog);
    EXPECT_EQ(KDataType::DataTypesAdd(&first), nullptr);
    ASSERT_EQ(KDataTypeGetCount(), 49);
    // "AAA first" sorts before "Action" and moves each later slot up by one, so Fog goes from 11
    // to 12.
    EXPECT_EQ(KDataTypeGet(0), &first);
    // The duplicate follows the type registered earlier under the same name.
    EXPECT_EQ(KDataTypeGet(12), &sgKDataTypeFog);
    EXPECT_EQ(KDataTypeGet(13), &duplicate);
    // Less or equal, unlike the strict test for the built-in types, because the two Fog entries
    // compare equal.
    for (int i = 1; i < KDataTypeGetCount(); ++i)
        EXPECT_LE(std::strcmp(KDataTypeGet(i - 1)->GetName(), KDataTypeGet(i)->GetName()), 0) << i;

    // A type registering itself at construction.
    static KDataType last("zzz", true);
    ASSERT_EQ(KDataTypeGetCount(), 50);
    EXPECT_EQ(KDataTypeGet("zzz"), &last);

    // The registry is full: nothing more is added, nothing is overwritten.
    static KDataType extra("Extra", false);
    // The same null as for a new name that was added, so the refusal shows in the unchanged count
    // and the failed lookup, not in this result.
    EXPECT_EQ(KDataType::DataTypesAdd(&extra), nullptr);
    static KDataType extraFog("Fog", false);
    EXPECT_EQ(KDataType::DataTypesAdd(&extraFog), &sgKDataTypeFog);
    EXPECT_EQ(KDataTypeGetCount(), 50);
    EXPECT_EQ(KDataTypeGet("Extra"), nullptr);
    EXPECT_EQ(KDataTypeGet(49), &last);

    // A null type and a type with a null name have to be turned away before names are compared,
    // since strcmp on null is undefined.
    EXPECT_EQ(KDataType::DataTypesAdd(nullptr), nullptr);
    static KDataType unnamed(nullptr, false);
    EXPECT_EQ(KDataType::DataTypesAdd(&unnamed), nullptr);
    EXPECT_EQ(KDataTypeGetCount(), 50);
}

TEST(KDataTypes, PlainBaseTypeDoesNothing)
{
    // A local object will do because false keeps it out of the registry; the count of 47 on the
    // next line confirms it.
    KDataType plain("Plain", false);
    EXPECT_EQ(KDataTypeGetCount(), 47);
    EXPECT_EQ(plain.GetBaseDataType(), &plain);
    EXPECT_EQ(plain.SizeOf(), 0);
    EXPECT_EQ(plain.GetMemberCount(), 0);
    EXPECT_EQ(plain.GetMemberDataType(), KDataTypeNumber::DataType);
    EXPECT_FALSE(plain.IsOrdinal());
    double value = 5.0;
    char text[8] = "keep";
    EXPECT_FALSE(plain.Init(&value));
    EXPECT_FALSE(plain.Set("1", &value));
    EXPECT_FALSE(plain.Get(text, sizeof text, &value));
    EXPECT_EQ(value, 5.0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(plain.GetMemberName(0), nullptr);
    // No members: values compare as zero bytes, always equal.
    double other = 6.0;
    EXPECT_TRUE(plain.IsEqual(&value, &other, 0.0));
}

// ---------------------------------------------------------------------------
// Values

TEST(KDataTypes, InitZeroesTheKindsLayout)
{
    // One double more than the largest kind tested, the 16-member matrix. A Vector must clear
    // values[0] to values[2] and leave 7.0 in values[3], which shows that Init stays inside its
    // layout.
    double values[17];
    for (KDataType* type : {KDataTypeNumber::DataType, KDataTypeVector::DataType, KDataTypeVector4::DataType,
                            KDataTypeMatrix::DataType, KDataTypeColor::DataType, KDataTypeWeight::DataType})
    {
        SCOPED_TRACE(type->GetName());
        for (double& v : values)
            v = 7.0;
        EXPECT_TRUE(type->Init(values));
        for (int i = 0; i < type->GetMemberCount(); ++i)
            EXPECT_EQ(values[i], 0.0);
        EXPECT_EQ(values[type->GetMemberCount()], 7.0);
    }
    // Tested apart because the member count of Time is 0, which would make the loop above check
    // nothing, and because the value is an integer. The second element is the guard.
    long long ticks[2] = {123, 456};
    EXPECT_TRUE(sgKDataTypeTime.Init(ticks));
    EXPECT_EQ(ticks[0], 0);
    EXPECT_EQ(ticks[1], 456);
    EXPECT_FALSE(sgKDataTypeNumber.Init(nullptr));
}

TEST(KDataTypes, IsEqualWithTolerance)
{
    // The arrays differ in the third member alone, by 0.5, which a double holds exactly, so
    // rounding cannot blur the boundary case.
    const double a[3] = {1, 2, 3};
    const double b[3] = {1, 2, 3.5};
    EXPECT_TRUE(sgKDataTypeVector.IsEqual(a, b, 0.5)); // a difference equal to the tolerance is equal
    EXPECT_FALSE(sgKDataTypeVector.IsEqual(a, b, 0.49));
    EXPECT_TRUE(sgKDataTypeLclTranslation.IsEqual(a, b, 0.5));
    EXPECT_TRUE(sgKDataTypeNumber.IsEqual(a, b, 0.0)); // one member only

    double m1[16] = {};
    double m2[16] = {};
    // The difference sits in the last of 16 members, so a comparison that stopped early would
    // wrongly report equality at 0.2.
    m2[15] = 0.25;
    EXPECT_FALSE(sgKDataTypeMatrixRotation.IsEqual(m1, m2, 0.2));
    EXPECT_TRUE(sgKDataTypeMatrixRotation.IsEqual(m1, m2, 0.25));

    // Times compare by ticks, whatever the tolerance.
    const long long t1 = 1000;
    const long long t2 = 1001;
    EXPECT_FALSE(sgKDataTypeTime.IsEqual(&t1, &t2, 1e9));
    EXPECT_TRUE(sgKDataTypeTime.IsEqual(&t1, &t1, 0.0));
    EXPECT_FALSE(sgKDataTypeTime.IsEqual(&t1, nullptr, 1e9));
}

// Numbers are written with two decimals and kept as doubles whatever the type is called: Integer
// stores -12.5 and writes "-12.50".
TEST(KDataTypes, NumberText)
{
    double v = 0;
    EXPECT_TRUE(sgKDataTypeNumber.Set("3.14159", &v));
    EXPECT_EQ(v, 3.14159);
    EXPECT_EQ(GetText(sgKDataTypeNumber, &v, 16), "3.14");
    EXPECT_EQ(GetText(sgKDataTypeNumber, &v, 3), "3.");
    EXPECT_EQ(GetText(sgKDataTypeNumber, &v, 1), "");

    // The text is not checked; leading blanks are skipped.
    EXPECT_TRUE(sgKDataTypeReal.Set("abc", &v));
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(sgKDataTypeInteger.Set("  -12.5xyz", &v));
    EXPECT_EQ(v, -12.5);
    EXPECT_EQ(GetText(sgKDataTypeInteger, &v, 32), "-12.50");
    v = 1e300;
    // 1e300 has 301 digits before the point; the point and two decimals bring it to 304
    // characters.
    EXPECT_EQ(GetText(sgKDataTypeNumber, &v, 400).size(), 304u);

    // The buffer is zero-filled after the text up to its terminator.
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    v = 1.0;
    EXPECT_TRUE(sgKDataTypeNumber.Get(buffer, 7, &v));
    // Get was told 7 bytes: four of text, three zeros, and the eighth still X. The length 8 must
    // be given, because a string made from the literal alone would end at its first zero.
    EXPECT_EQ(std::string(buffer, 8), std::string("1.00\0\0\0X", 8));

    // No room for a terminator, or nothing to read: nothing is written.
    EXPECT_FALSE(sgKDataTypeNumber.Get(buffer, 0, &v));
    EXPECT_FALSE(sgKDataTypeNumber.Get(buffer, -5, &v));
    EXPECT_FALSE(sgKDataTypeNumber.Get(nullptr, 8, &v));
    EXPECT_FALSE(sgKDataTypeNumber.Set(nullptr, &v));
    EXPECT_EQ(buffer[7], 'X');
}

TEST(KDataTypes, NumberTextIgnoresTheProcessLocale)
{
    // German numbers use a decimal comma. Code that followed the locale would read "2.5" as 2 and
    // could take the separator in "2,3" for a decimal comma. uselocale affects the calling thread
    // only.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    locale_t old = uselocale(german);
    double v = 0;
    EXPECT_TRUE(sgKDataTypeNumber.Set("2.5", &v));
    const std::string number = GetText(sgKDataTypeNumber, &v, 16);
    double vec[3] = {};
    const bool parsed = sgKDataTypeVector.Set("{1.5,2,3}", vec);
    const std::string vector = GetText(sgKDataTypeVector, vec, 64);
    // The old locale returns before the strings are compared, and before freelocale, because a
    // locale that is still in use must not be freed.
    uselocale(old);
    freelocale(german);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(number, "2.50");
    EXPECT_TRUE(parsed);
    EXPECT_EQ(vector, "{1.50,2.00,3.00}");
}

TEST(KDataTypes, VectorText)
{
    struct Case
    {
        const char* text;
        bool ok;
        double expected[3]; // the members after the call, starting from {9, 9, 9}
    };
    // Set stores each member as it is read, so a failure keeps those already parsed. The brace
    // must come first, and blanks may precede a number but not follow it: "{1 ,2,3}" stores 1,
    // meets a blank where the comma is due and leaves {1, 9, 9}.
    const Case cases[] = {
        {"{1,2,3}", true, {1, 2, 3}},
        {"{ 1, 2, 3}", true, {1, 2, 3}},
        {"{-1.5,2e1,+3}", true, {-1.5, 20, 3}},
        {"{1 ,2,3}", false, {1, 9, 9}},
        {"{1,2}", false, {1, 2, 9}},
        {"{1,2,3,4}", false, {1, 2, 3}},
        {"{1,2,3 }", false, {1, 2, 3}},
        {"1,2,3}", false, {9, 9, 9}},
        {" {1,2,3}", false, {9, 9, 9}},
        {"{}", false, {9, 9, 9}},
        {"{1,,3}", false, {1, 9, 9}},
        {"{1,2,3", false, {1, 2, 3}},
        {"", false, {9, 9, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        double v[3] = {9, 9, 9};
        EXPECT_EQ(sgKDataTypeVector.Set(c.text, v), c.ok);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v[i], c.expected[i]) << i;
    }
    double v[3] = {1, 2, 3};
    EXPECT_EQ(GetText(sgKDataTypeVector, v, 64), "{1.00,2.00,3.00}");
    // Six bytes hold the five characters of "{1.00" and the terminator. A cut text still counts as
    // success.
    EXPECT_EQ(GetText(sgKDataTypeColor, v, 6), "{1.00");
    EXPECT_FALSE(sgKDataTypeVector.Set(nullptr, v));

    double q[4] = {};
    EXPECT_TRUE(sgKDataTypeQuaternion.Set("{0.5,-0.5,0.25,1}", q));
    EXPECT_EQ(GetText(sgKDataTypeQuaternion, q, 64), "{0.50,-0.50,0.25,1.00}");
    EXPECT_FALSE(sgKDataTypeVector4.Set("{1,2,3}", q));
}

TEST(KDataTypes, MatrixTextRoundTrips)
{
    double m[16];
    // Halves from -7.5 to 7.5 are exact both in binary and with two decimals, so the round trip
    // can be compared exactly. A value such as 0.125 would lose its third decimal.
    for (int i = 0; i < 16; ++i)
        m[i] = i - 7.5;
    const std::string text = GetText(sgKDataTypeMatrix, m, 512);
    EXPECT_EQ(text,
              "{-7.50,-6.50,-5.50,-4.50,-3.50,-2.50,-1.50,-0.50,0.50,1.50,2.50,3.50,4.50,5.50,6.50,7.50}");
    double back[16] = {};
    EXPECT_TRUE(sgKDataTypeMatrixTransformation.Set(text.c_str(), back));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], m[i]);
    EXPECT_TRUE(sgKDataTypeMatrix.IsEqual(m, back, 0.0));

    // Sixteen of the longest numbers still fit the formatting buffer.
    for (double& d : m)
        d = -1.7976931348623157e308;
    const std::string huge = GetText(sgKDataTypeMatrix, m, 8192);
    // Each number takes 313 characters: the sign, 309 digits, the point and two decimals. With 15
    // commas and two braces the text has 5025.
    EXPECT_EQ(huge.size(), 16u * 313u + 15u + 2u);
    EXPECT_TRUE(sgKDataTypeMatrix.Set(huge.c_str(), back));
    EXPECT_EQ(back[15], -1.7976931348623157e308);
}

TEST(KDataTypes, TimeText)
{
    long long ticks = 0;
    DezTime oneSecond(DezTime::sTicksPerSecond);
    char expected[64];
    const unsigned short size = sizeof expected;
    // The expected text comes from DezTime and not from a literal, so the test pins that the data
    // type writes the same form as this call and reads it back to the same tick count.
    oneSecond.GetTimeString(expected, size, 5, DezTime::eDefaultMode, DezTime::eDefaultProtocol);

    ticks = oneSecond.Get();
    EXPECT_EQ(GetText(sgKDataTypeTime, &ticks, 64), expected);

    long long back = 0;
    EXPECT_TRUE(sgKDataTypeTime.Set(expected, &back));
    EXPECT_EQ(back, ticks);
    // A text that is not a time keeps the value and still answers true.
    EXPECT_TRUE(sgKDataTypeTime.Set("not a time", &back));
    EXPECT_EQ(back, ticks);
    char small[2];
    EXPECT_TRUE(sgKDataTypeTime.Get(small, 2, &ticks));
    EXPECT_EQ(small[1], '\0');
    EXPECT_FALSE(sgKDataTypeTime.Get(small, 0, &ticks));
}
