/*
 * Checks the handles that name a data type together with its value type: how they are created,
 * copied, compared and destroyed, and which handle or file name a lookup gives. A fixture fills
 * the global handles before each of its tests and destroys them afterwards. The plain tests run
 * with those globals still empty, and two of them depend on it. Lookup by enum is checked by
 * address, and lookup of file names by the text returned.
 */
#include "diviva/objects/dezdatatypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Registers the data types the I/O name table refers to, as the manager does.
struct Registered : ::testing::Test
{
    // Ties a global handle to the name and value type it is created with. The handle is a pointer,
    // so the constructor fills the library's own global and not a copy of it.
    struct Row
    {
        DezDataType* handle;
        const char* name;
        EDezType type;
    };
    // Several rows share a value type: TimeCode, Color and Lcl Translation are all eDezDouble3.
    // The value type alone therefore can't tell them apart, and the handles have to be compared
    // too.
    std::vector<Row> rows = {
        {&DezCharDT, "Char", eDezChar},
        {&DezUCharDT, "UChar", eDezUChar},
        {&DezShortDT, "Short", eDezShort},
        {&DezUShortDT, "UShort", eDezUShort},
        {&DezUIntDT, "UInteger", eDezUInt},
        {&DezLongLongDT, "LongLong", eDezLongLong},
        {&DezULongLongDT, "ULongLong", eDezULongLong},
        {&DezHalfFloatDT, "HalfFloat", eDezHalfFloat},
        {&DezBoolDT, "Bool", eDezBool},
        {&DezIntDT, "Integer", eDezInt},
        {&DezFloatDT, "Float", eDezFloat},
        {&DezDoubleDT, "Number", eDezDouble},
        {&DezDouble2DT, "Vector2", eDezDouble2},
        {&DezDouble3DT, "Vector", eDezDouble3},
        {&DezDouble4DT, "Vector4", eDezDouble4},
        {&DezDouble4x4DT, "Matrix", eDezDouble4x4},
        {&DezEnumDT, "Enum", eDezEnum},
        {&DezStringListDT, "stringlist", eDezStringList},
        {&DezTimeDT, "Time", eDezTime},
        {&DezTimeCodeDT, "TimeCode", eDezDouble3},
        {&DezReferenceDT, "Reference", eDezReference},
        {&DezStringDT, "KString", eDezString},
        {&DezCharPtrDT, "charptr", eDezString},
        {&DezActionDT, "Action", eDezBool},
        {&DezEventDT, "event", eDezUndefined},
        {&DezCompoundDT, "Compound", eDezUndefined},
        {&DezBlobDT, "Blob", eDezBlob},
        {&DezDistanceDT, "Distance", eDezDistance},
        {&DezDateTimeDT, "DateTime", eDezDateTime},
        {&DezColor3DT, "Color", eDezDouble3},
        {&DezColor4DT, "ColorAndAlpha", eDezDouble4},
        {&DezReferenceObjectDT, "object", eDezReference},
        {&DezReferencePropertyDT, "ReferenceProperty", eDezReference},
        {&DezLocalTranslationDT, "Lcl Translation", eDezDouble3},
        {&DezLocalQuaternionDT, "Lcl Quaternion", eDezDouble4},
        {&DezVisibilityInheritanceDT, "Visibility Inheritance", eDezBool},
        {&DezPresetsDT, "Presets", eDezEnum},
        {&DezStatisticsDT, "Statistics", eDezString},
        {&DezUnitsDT, "Units", eDezString},
        {&DezWarningDT, "Warning", eDezString},
        {&DezWebDT, "Web", eDezString},
        {&DezTextLineDT, "TextLine", eDezString},
        {&DezAliasDT, "Alias", eDezEnum},
        {&DezUrlDT, "Url", eDezString},
    };
    // GoogleTest builds a new fixture object for each TEST_F, so the globals are filled again for
    // every test that uses it.
    Registered()
    {
        for (Row& r : rows)
            *r.handle = DezDataType::Create(r.name, r.type);
    }
    ~Registered() override
    {
        // The globals outlive the fixture. Emptying them here lets a plain test that runs later
        // find them unregistered, whatever the order of the tests.
        for (Row& r : rows)
            r.handle->Destroy();
    }
};
} // namespace

TEST(DezDataType, UndefinedAndBasics)
{
    DezDataType none;
    EXPECT_FALSE(none.Valid());
    EXPECT_EQ(none.GetType(), eDezUndefined);
    EXPECT_STREQ(none.GetName(), "");
    EXPECT_FALSE(none.Destroy());
    // Two empty handles compare equal.
    EXPECT_TRUE(none == DezUndefinedDT);

    DezDataType t = DezDataType::Create("Speed", eDezDouble);
    DezDataType copy(t);
    EXPECT_TRUE(copy == t);
    EXPECT_STREQ(copy.GetName(), "Speed");
    EXPECT_EQ(copy.GetType(), eDezDouble);
    // Creating from another handle takes over its value type but gives a separate type, so the two
    // compare unequal although both are eDezDouble.
    DezDataType derived = DezDataType::Create("Velocity", t);
    EXPECT_EQ(derived.GetType(), eDezDouble);
    EXPECT_TRUE(derived != t);
    // A successful Destroy also empties the handle it is called on, which the Valid check after it
    // shows.
    EXPECT_TRUE(derived.Destroy());
    EXPECT_FALSE(derived.Valid());
    EXPECT_TRUE(t.Destroy());
    DezDataTypeUninitialize(nullptr);
}

TEST(DezDataType, FromEnum)
{
    EXPECT_TRUE(DezGetDataTypeFromEnum(eDezStringList) == DezEnumDT);
    // The globals are empty in this test and empty handles compare equal, so the == above would
    // hold for a wrong handle as well. Comparing addresses proves which global was returned.
    EXPECT_EQ(&DezGetDataTypeFromEnum(eDezStringList), &DezEnumDT);
    EXPECT_EQ(&DezGetDataTypeFromEnum(eDezDouble3), &DezDouble3DT);
    EXPECT_EQ(&DezGetDataTypeFromEnum(eDezDateTime), &DezDateTimeDT);
    EXPECT_EQ(&DezGetDataTypeFromEnum(eDezUndefined), &DezUndefinedDT);
    // A value without a handle of its own falls back to the undefined handle.
    EXPECT_EQ(&DezGetDataTypeFromEnum(static_cast<EDezType>(99)), &DezUndefinedDT);
}

TEST_F(Registered, NamesForFiles)
{
    // The names written to files differ from the registered ones: "Lcl Translation" becomes
    // "ColorRGB", while "Visibility Inheritance" stays as it is.
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezLocalTranslationDT), "ColorRGB");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezLocalQuaternionDT), "ColorRGBA");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezVisibilityInheritanceDT), "Visibility Inheritance");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezTimeCodeDT), "KTimeCode");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezDouble3DT), "Vector3D");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezCharDT), "Byte");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezBoolDT), "bool");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezCharPtrDT), "charptr");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezUrlDT), "KString");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezReferenceDT), "ReferenceProperty");
    EXPECT_STREQ(DezGetDataTypeNameForIO(DezUndefinedDT), "event");
    // The new handle equals none of the registered ones, so its value type decides: eDezDouble
    // gives "double", although DezDoubleDT itself is registered as "Number".
    DezDataType derived = DezDataType::Create("MyDouble", DezDoubleDT);
    EXPECT_STREQ(DezGetDataTypeNameForIO(derived), "double");
    derived.Destroy();
    // The name given at creation plays no part here: "Odd" with eDezTime gives "KTime".
    DezDataType odd = DezDataType::Create("Odd", eDezTime);
    EXPECT_STREQ(DezGetDataTypeNameForIO(odd), "KTime");
    odd.Destroy();
}

TEST(DezDataType, UnknownWhenNothingMatches)
{
    // Before registration every table row is empty (undefined); a registered
    // type of a value type no row has is "unknown".
    DezDataType t = DezDataType::Create("Odd", eDezDistance);
    EXPECT_STREQ(DezGetDataTypeNameForIO(t), "unknown");
    t.Destroy();
}
