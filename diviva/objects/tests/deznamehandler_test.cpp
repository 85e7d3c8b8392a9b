/*
 * Exercises a name handler that holds an initial name, a current name, a parent name and a
 * namespace. The first two are checked as a pair: setting the initial name resets the current one,
 * and the handler counts as renamed while the two differ. Two local helpers serve the namespace
 * tests, one building a handler with a namespace, the other turning the pointer array of namespace
 * pieces into plain strings. The last test runs the handler's prefix functions and the object
 * class's functions of the same names over one table, so the two must agree.
 */
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Copies the pieces in array order, so the order checks see exactly what the handler returned. The
// array holds pointers and each DezString is the caller's to delete, which is done right after its
// text is copied.
std::vector<std::string> Split(const DezNameHandler& h, char separator)
{
    DezArray<DezString*> parts = h.GetNameSpaceArray(separator);
    std::vector<std::string> out;
    for (int i = 0; i < parts.GetCount(); ++i)
    {
        out.emplace_back(parts.GetAt(i)->Buffer());
        DezDelete(parts.GetAt(i));
    }
    return out;
}

DezNameHandler Named(const char* name, const char* nameSpace)
{
    DezNameHandler h(name);
    h.SetNameSpace(nameSpace);
    return h;
}
} // namespace

TEST(DezNameHandler, InitialAndCurrentNames)
{
    DezNameHandler h("cube");
    EXPECT_STREQ(h.GetInitialName(), "cube");
    EXPECT_STREQ(h.GetCurrentName(), "cube");
    EXPECT_FALSE(h.IsRenamed());
    h.SetCurrentName("cube2");
    EXPECT_TRUE(h.IsRenamed());
    EXPECT_STREQ(h.GetInitialName(), "cube");
    h.SetCurrentName("cube");
    EXPECT_FALSE(h.IsRenamed()) << "renamed back";
    h.SetCurrentName("cube3");
    // The current name is "cube3" at this point; setting the initial name overwrites it as well,
    // so the handler ends up not renamed.
    h.SetInitialName("sphere");
    EXPECT_STREQ(h.GetCurrentName(), "sphere");
    EXPECT_FALSE(h.IsRenamed());
    // Renaming to the empty name, and from a name given as the handler's own text.
    h.SetCurrentName(nullptr);
    EXPECT_STREQ(h.GetCurrentName(), "");
    EXPECT_TRUE(h.IsRenamed());
    h.SetCurrentName(h.GetInitialName());
    EXPECT_STREQ(h.GetCurrentName(), "sphere");
    EXPECT_FALSE(h.IsRenamed());

    // Null text is read as the empty name, and the namespace and parent name start out empty.
    DezNameHandler empty(nullptr);
    EXPECT_STREQ(empty.GetInitialName(), "");
    EXPECT_STREQ(empty.GetNameSpace(), "");
    EXPECT_STREQ(empty.GetParentName(), "");
}

// Copy construction carries the two names only and leaves parent name and namespace empty, while
// assignment carries all four. Replacing one by the other therefore loses or gains two strings.
TEST(DezNameHandler, CopyKeepsNamesAssignmentKeepsAllFour)
{
    DezNameHandler h("cube");
    h.SetCurrentName("box");
    h.SetParentName("root");
    h.SetNameSpace("ns");

    DezNameHandler copy(h);
    EXPECT_STREQ(copy.GetInitialName(), "cube");
    EXPECT_STREQ(copy.GetCurrentName(), "box");
    EXPECT_STREQ(copy.GetParentName(), "");
    EXPECT_STREQ(copy.GetNameSpace(), "");

    DezNameHandler assigned("other");
    assigned = h;
    EXPECT_STREQ(assigned.GetInitialName(), "cube");
    EXPECT_STREQ(assigned.GetCurrentName(), "box");
    // A renamed handler takes the names of one that never was.
    DezNameHandler plain("plain");
    copy = plain;
    EXPECT_STREQ(copy.GetCurrentName(), "plain");
    EXPECT_FALSE(copy.IsRenamed());
    // Shows that the handlers share no text after the assignment: the new initial name appears in
    // copy and leaves plain as it was.
    copy.SetInitialName("next");
    EXPECT_STREQ(copy.GetCurrentName(), "next");
    EXPECT_STREQ(plain.GetCurrentName(), "plain");
    EXPECT_STREQ(assigned.GetParentName(), "root");
    EXPECT_STREQ(assigned.GetNameSpace(), "ns");
}

// Initial names short enough to be held in place and longer ones, around the
// boundary: each kept through copies, assignments, renames and being given its own text.
TEST(DezNameHandler, InitialNamesOfEveryLength)
{
    const std::string names[] = {"",
                                 "a",
                                 "Empty12345",
                                 std::string(13, 'n'),
                                 std::string(14, 'n'),
                                 std::string(15, 'n'),
                                 std::string(16, 'n'),
                                 std::string(100, 'L')};
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name.size());
        DezNameHandler h(name.c_str());
        // One side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(h.GetInitialName(), name);
        EXPECT_EQ(h.GetCurrentName(), name);
        EXPECT_FALSE(h.IsRenamed());

        // Its own text, as current or as initial name, changes nothing.
        h.SetCurrentName(h.GetInitialName());
        EXPECT_FALSE(h.IsRenamed());
        h.SetInitialName(h.GetInitialName());
        EXPECT_EQ(h.GetInitialName(), name);

        h.SetCurrentName("other");
        EXPECT_TRUE(h.IsRenamed());
        DezNameHandler copy(h);
        EXPECT_EQ(copy.GetInitialName(), name);
        EXPECT_STREQ(copy.GetCurrentName(), "other");

        // Every length replaces every other, both ways, and the current name given as
        // the initial one leaves the handler not renamed.
        for (const std::string& next : names)
        {
            // Eight names against eight give 64 pairs, so the target goes from short to long, from
            // long to short and onto its own length.
            DezNameHandler assigned(next.c_str());
            assigned = h;
            EXPECT_EQ(assigned.GetInitialName(), name);
            EXPECT_TRUE(assigned.IsRenamed());
            assigned.SetInitialName(next.c_str());
            EXPECT_EQ(assigned.GetInitialName(), next);
            EXPECT_EQ(assigned.GetCurrentName(), next);
            assigned.SetCurrentName(name.c_str());
            // The argument is the current name, which this same call replaces, so its text has to
            // be taken before the old storage is reused.
            assigned.SetInitialName(assigned.GetCurrentName());
            EXPECT_EQ(assigned.GetInitialName(), name);
            EXPECT_FALSE(assigned.IsRenamed());
        }
        const DezNameHandler& self = h;
        h = self;
        EXPECT_EQ(h.GetInitialName(), name);
        EXPECT_EQ(Named(name.c_str(), "").GetNameOnly().Buffer(), name);
    }
}

// Pieces come back from last to first and empty ones are kept: "a::b" gives "b", "", "a". An empty
// namespace is the exception and gives no piece at all, not one empty piece.
TEST(DezNameHandler, NameSpaceArrayInnermostFirst)
{
    EXPECT_TRUE(Split(Named("n", ""), ':').empty());
    EXPECT_EQ(Split(Named("n", "ns"), ':'), std::vector<std::string>{"ns"});
    EXPECT_EQ(Split(Named("n", "a:b:c"), ':'), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(Split(Named("n", ":x"), ':'), (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(Split(Named("n", "a::b"), ':'), (std::vector<std::string>{"b", "", "a"}));
    EXPECT_EQ(Split(Named("n", "a|b"), '|'), (std::vector<std::string>{"b", "a"}));
}

// The cut needs the whole namespace at the very start and a ':' right after it. "ns:box" loses
// three characters, "nsbox" and "ns" have no colon in that place, and in "a:ns:box" the match
// comes too late.
TEST(DezNameHandler, NameOnlyStripsOnlyALeadingNameSpace)
{
    struct Case
    {
        const char* name;
        const char* nameSpace;
        const char* expected;
    };
    const Case cases[] = {
        {"ns:box", "ns", "box"},
        {"box", "", "box"},
        // A name without its namespace keeps every character.
        {"box", "ns", "box"},
        {"nsbox", "ns", "nsbox"},
        {"ns", "ns", "ns"},
        {"a:ns:box", "ns", "a:ns:box"},
        {"ns:", "ns", ""},
        {"a:b:box", "a:b", "box"},
        {"", "ns", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Named(c.name, c.nameSpace).GetNameOnly().Buffer(), c.expected) << c.name;
}

// StripPrefix cuts through the first "::" and RemovePrefix through the last ':'. "A::B::C" becomes
// "B::C" with one and "C" with the other, and the single colon of "a:b" matters only to
// RemovePrefix.
TEST(DezNameHandler, StripAndRemovePrefixOnHandlerAndObject)
{
    struct Case
    {
        const char* name;
        const char* stripped;
        const char* removed;
    };
    const Case cases[] = {
        {"Model::Cube", "Cube", "Cube"}, {"A::B::C", "B::C", "C"},
        {"Cube", "Cube", "Cube"},        {"a:b", "a:b", "b"},
        {"Cube:", "Cube:", ""},          {nullptr, "", ""},
    };
    for (const Case& c : cases)
    {
        const char* label = c.name ? c.name : "(null)";
        EXPECT_STREQ(DezNameHandler::StripPrefix(c.name).Buffer(), c.stripped) << label;
        EXPECT_STREQ(DezObject::StripPrefix(c.name).Buffer(), c.stripped) << label;
        EXPECT_STREQ(DezNameHandler::RemovePrefix(c.name).Buffer(), c.removed) << label;
        EXPECT_STREQ(DezObject::RemovePrefix(c.name).Buffer(), c.removed) << label;
        if (c.name)
        {
            EXPECT_STREQ(DezNameHandler::StripPrefix(DezString(c.name)).Buffer(), c.stripped) << label;
            EXPECT_STREQ(DezObject::StripPrefix(DezString(c.name)).Buffer(), c.stripped) << label;
        }
    }
}
