// File names: the canonical form, the parts and the reserved device names.
#include <gtest/gtest.h>

#include <string>

#include "components/aw/Base/Utility/awosfilename.h"

using awOS::Filename;
using awString::IString;

// A ".." cancels the component before it once another component follows, so "a/b/../../c" shrinks
// to "c", while "/a/.." keeps its last one. In a relative path, those with nothing left to cancel
// stay in front: "a/../../b" gives "../b".
TEST(AwFilename, CanonicalForm)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"//a///b//", L"/a/b"},   {L"/", L"/"},           {L"", L""},
        {L"a/b/../c", L"a/c"},     {L"/a/../c", L"/c"},    {L"a/b/../../c", L"c"},
        {L"./../a", L"../a"},      {L"../../a", L"../../a"}, {L"/../a", L"a"},
        {L"/a/..", L"/a/.."},      {L"a/./b", L"a/./b"},   {L"x/a/../../b", L"b"},
        {L"a/../../b", L"../b"},   {L"../x/../y", L"../y"}, {L"a/b/c/../../../d", L"d"},
        {L"./../../a", L"../../a"}, {L"a//..//b", L"b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Filename(IString(in)).name().wstr(), out) << std::wstring(in).size();
    // A backslash separator collapses double backslashes.
    EXPECT_EQ(Filename(IString(L"a\\\\b\\..\\c"), L'\\').name().wstr(), L"a\\c");
}

TEST(AwFilename, Parts)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* dir;
        const wchar_t* base;
        const wchar_t* trunk;
        const wchar_t* suffix;
    };
    // Trunk and suffix split at the last dot: "b.tar.gz" gives "b.tar" and "gz", and ".profile"
    // has an empty trunk. The root keeps its slash as the directory, as "/x" shows.
    const Case cases[] = {
        {L"/a/b.tar.gz", L"/a", L"b.tar.gz", L"b.tar", L"gz"},
        {L"/x", L"/", L"x", L"x", L""},
        {L".profile", L"", L".profile", L"", L"profile"},
        {L"a.", L"", L"a.", L"a", L""},
        {L"..", L"", L"..", L".", L""},
        {L"/", L"/", L"", L"", L""},
        {L"/a/b.c", L"/a", L"b.c", L"b", L"c"},
    };
    for (const Case& c : cases)
    {
        const Filename f{IString(c.name)};
        EXPECT_EQ(f.dirname().wstr(), c.dir) << f.name().asUTF8();
        EXPECT_EQ(f.basename().wstr(), c.base) << f.name().asUTF8();
        EXPECT_EQ(f.baseTrunk().wstr(), c.trunk) << f.name().asUTF8();
        EXPECT_EQ(f.baseSuffix().wstr(), c.suffix) << f.name().asUTF8();
        EXPECT_EQ(f.prefix().length(), 0u);
        EXPECT_EQ(f.components().size(), 5u);
    }
    // Reading basename() before the assignment matters: a result remembered from "/a/b.c" would
    // show up as "b.c" in the second check.
    Filename changed{IString(L"/a/b.c")};
    EXPECT_EQ(changed.basename().wstr(), L"b.c");
    changed = IString(L"/q/r");
    EXPECT_EQ(changed.basename().wstr(), L"r");
    EXPECT_FALSE(Filename(IString(L"x/y")).isAbsolute());
    EXPECT_TRUE(Filename(IString(L"/")).isAbsolute());
}

TEST(AwFilename, JoinAndReservedNames)
{
    EXPECT_EQ(Filename::join(IString(L"a"), IString(L"b")).wstr(), L"a/b");
    // An empty part adds no separator, and slashes on both sides of a joint become one.
    EXPECT_EQ(Filename::join(IString(), IString(L"b")).wstr(), L"b");
    EXPECT_EQ(Filename::join(IString(L"a/"), IString(L"/b")).wstr(), L"a/b");
    EXPECT_EQ(Filename::join(IString(L"a"), IString(L"b"), IString(L"c"), IString(L"d")).wstr(), L"a/b/c/d");
    // Case, folder and extension do not count: "Com1" and "/tmp/lpt9.dat" both match.
    for (const wchar_t* reserved : {L"/tmp/lpt9.dat", L"/tmp/nul", L"con.txt", L"Com1"})
        EXPECT_TRUE(awOS::isWindowsReservedDeviceName(Filename(IString(reserved))));
    // The whole name has to match, so a reserved beginning is not enough: "COM10" goes on after
    // "COM1" and "console" after "con".
    for (const wchar_t* plain : {L"/tmp/LPTX", L"/tmp/COM10", L"/tmp/console"})
        EXPECT_FALSE(awOS::isWindowsReservedDeviceName(Filename(IString(plain))));
}
