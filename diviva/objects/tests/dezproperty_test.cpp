/*
 * Exercises properties kept on pages, where an owner's page instances a class page and sees the
 * class values until it writes its own. TestOwner supplies such an owner: its declarations write
 * defaults on its own page when forced, and PushPropertiesToParentInstance() then moves them to
 * the class page for later owners to find. The first tests check values, notifications, names,
 * copying, cloning and destruction on that layout. The later ones construct owners with a
 * DezPropertyDeclarationPlan and compare them, through the strings of Declared(), with owners
 * constructed without it. A plan is filled by one construction and used by the following ones, so
 * the order in which owners are built matters there.
 */
#include "diviva/objects/dezproperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "diviva/objects/dezpropertypage.h"

using namespace diviva;

namespace
{
// A small owner standing in for a scene object: one page instancing a class page.
class TestOwner : public DezPropertyOwner
{
public:
    TestOwner(const DezPropertyHandle& classRoot, const char* name) : mName(name)
    {
        mRoot = DezPropertyHandle::Create(classRoot);
        // The page keeps a raw pointer back to its owner, so a TestOwner has to stay at one
        // address for as long as its page exists.
        mRoot.SetPageDataPtr(this);
    }
    // This body runs before the property members are destructed, so the page is already gone when
    // their destructors run.
    ~TestOwner() override { mRoot.Destroy(); }

    // While this is false, declarations raise no events: ClassDeclarationsGiveDefaults constructs
    // with it off and finds mEvents empty. Tests turn it on again before they count notifications.
    bool IsPropertyOwnerInitialized() const override { return mInitialized; }
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override
    {
        // The event is recorded before the refusals below, so a refused request still shows up in
        // mEvents and mLastName.
        mEvents.push_back(type);
        mLastName = property.GetNameAsCStr();
        if (type == eSetRequest)
            return !mRefuseSet;
        if (type == eGet)
            return !mRefuseGet;
        return true;
    }
    const char* GetPropertyOwnerName() const override { return mName.c_str(); }
    // This owner is no scene object, which is why GetDezObject() is expected to give null for its
    // properties while GetPropertyOwner() still finds the owner.
    DezObject* GetPropertyOwnerObject() override { return nullptr; }
    DezPropertyHandle GetPropertyOwnerRoot() const override { return mRoot; }

    // Counts the entries of the owner's own page. An owner that inherits everything from the class
    // page has 0, and one value of its own makes it 1.
    int PageEntries() const { return mRoot.GetPage()->GetEntryCount(); }

    // The declarations of a small class, with a declaration plan when one is given,
    // replayed in one pass when the plan can stand for them all and `whole` is set.
    void ConstructProperties(bool forceSet, DezPropertyDeclarationPlan* plan = nullptr, bool whole = false)
    {
        // Optional, so that without a plan no Use exists at all. With one, it stays open until the
        // function returns, which is after the closing call on mRoot.
        std::optional<DezPropertyDeclarationPlan::Use> planned;
        if (plan)
            planned.emplace(*plan, DezProperty(mRoot), forceSet);
        mRoot.BeginCreateOrFindProperty();
        // The condition short-circuits: ReplayAll() is tried only when `whole` is set and a plan
        // is in use. It receives this object's address and size, the range in which its property
        // members lie. A false result sends the construction through Declare(), so the members end
        // up declared either way.
        mReplayedAll = whole && planned && planned->ReplayAll(this, this, sizeof(*this));
        if (!mReplayedAll)
            Declare(forceSet);
        mRoot.EndCreateOrFindProperty();
    }
    void Declare(bool forceSet)
    {
        // The flag given here comes on top of eStatic, which the tests find set although no
        // declaration passes it. Label passes no flag, so that a test can tell it apart from the
        // two animatable properties.
        mSize.StaticInit(this, "Size", 2.0, forceSet, DezPropertyFlags::eAnimatable);
        mTranslation.StaticInit(this, "Translation", DezDouble3(1, 2, 3), forceSet,
                                DezPropertyFlags::eAnimatable);
        mName2.StaticInit(this, "Label", DezString("none"), forceSet);
    }

    std::string mName;
    DezPropertyHandle mRoot;
    bool mInitialized = true;
    bool mRefuseSet = false;
    bool mRefuseGet = false;
    // Written by each ConstructProperties() call. A replay in one pass and a run of Declare() are
    // meant to leave equal properties, so tests need this to know which of the two happened.
    bool mReplayedAll = false;
    std::vector<int> mEvents;
    std::string mLastName;
    DezPropertyT<double> mSize;
    DezPropertyT<DezDouble3> mTranslation;
    DezPropertyT<DezString> mName2;
};

// Gives each test a fresh class page. Owners local to a test body are destructed before the
// fixture is, so their pages go before the class page they instance.
struct ClassFixture : ::testing::Test
{
    ClassFixture() : classRoot(DezPropertyHandle::Create("MyClass", eDezUndefined)) {}
    ~ClassFixture() override { classRoot.Destroy(); }
    DezPropertyHandle classRoot;
};
} // namespace

TEST_F(ClassFixture, ClassDeclarationsGiveDefaults)
{
    TestOwner first(classRoot, "first");
    first.mInitialized = false; // under construction: nobody is told
    // Forced, so the defaults are written on the page of `first`; the push below then moves them
    // up to the class page, which leaves `first` with 0 entries of its own.
    first.ConstructProperties(true);
    EXPECT_TRUE(first.mEvents.empty());
    EXPECT_TRUE(first.mRoot.PushPropertiesToParentInstance());
    EXPECT_EQ(first.PageEntries(), 0);
    first.mInitialized = true;

    TestOwner second(classRoot, "second");
    second.mInitialized = false;
    // Not forced: the three names are found on the class page, so nothing is written locally and
    // the values read are the ones `first` declared.
    second.ConstructProperties(false);
    second.mInitialized = true;
    EXPECT_EQ(second.PageEntries(), 0); // everything inherited from the class page
    EXPECT_EQ(second.mSize.Get(), 2.0);
    EXPECT_EQ(second.mTranslation.Get(), DezDouble3(1, 2, 3));
    EXPECT_STREQ(second.mName2.Get().Buffer(), "none");
    EXPECT_TRUE(second.mSize.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_TRUE(second.mSize.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_FALSE(second.mName2.GetFlag(DezPropertyFlags::eAnimatable));
    // Both owners see the same class entry, so the ids agree although the handles belong to
    // different pages.
    EXPECT_EQ(second.mSize.GetHandle().GetId(), first.mSize.GetHandle().GetId());

    // Changing one value makes one local entry; the class default stays.
    second.mTranslation = DezDouble3(4, 5, 6);
    EXPECT_EQ(second.PageEntries(), 1);
    EXPECT_EQ(first.mTranslation.Get(), DezDouble3(1, 2, 3));
    EXPECT_FALSE(DezProperty::HasDefaultValue(second.mTranslation));
    EXPECT_TRUE(DezProperty::HasDefaultValue(second.mSize));
    // Writing the inherited value removes the local entry instead of storing an equal one:
    // Translation goes from (4, 5, 6) back to (1, 2, 3) and the page from 1 entry to 0.
    second.mTranslation = DezDouble3(1, 2, 3);
    EXPECT_EQ(second.PageEntries(), 0);
    EXPECT_TRUE(DezProperty::HasDefaultValue(second.mTranslation));
    EXPECT_FALSE(second.mTranslation.Modified());
}

TEST_F(ClassFixture, OwnerIsAskedAndTold)
{
    TestOwner o(classRoot, "obj");
    o.mInitialized = false;
    o.ConstructProperties(true);
    o.mRoot.PushPropertiesToParentInstance();
    o.mInitialized = true;
    EXPECT_TRUE(o.mSize.Set(5.0));
    // An accepted set raises two events, the request before the change and the notice after it.
    // The construction above raised none, so the count starts from zero.
    ASSERT_EQ(o.mEvents.size(), 2u);
    EXPECT_EQ(o.mEvents[0], DezPropertyOwner::eSetRequest);
    EXPECT_EQ(o.mEvents[1], DezPropertyOwner::eSet);
    EXPECT_EQ(o.mLastName, "Size");

    o.mRefuseSet = true;
    // The refusal leaves the earlier 5.0 in place, as the read below shows once setting is allowed
    // again.
    EXPECT_FALSE(o.mSize.Set(9.0));
    o.mRefuseSet = false;
    EXPECT_EQ(o.mSize.Get(), 5.0);
    // Returns true because the visible value moves from 5.0 to 2.0, even though this drops the
    // local entry rather than writing one.
    EXPECT_TRUE(o.mSize.Set(2.0)); // the class default again: inherits
    EXPECT_EQ(o.PageEntries(), 0);
    o.mEvents.clear();
    EXPECT_FALSE(o.mSize.Set(2.0)); // nothing changes: the owner is asked but not told of a set
    EXPECT_EQ(o.mEvents.size(), 1u);
    EXPECT_TRUE(o.mSize.Set(5.0));

    o.mRefuseGet = true;
    double d = -1;
    // Qualified with the base class to reach the untyped read, which takes a destination and its
    // type. When the owner refuses, it returns false and leaves the destination alone, so d keeps
    // its -1.
    EXPECT_FALSE(o.mSize.DezProperty::Get(&d, eDezDouble));
    EXPECT_EQ(d, -1);
    EXPECT_EQ(o.mSize.Get(), 0.0); // typed read gives the default value on failure
    o.mRefuseGet = false;

    DezString text;
    // The same untyped read converts between types: the double 5.0 arrives as text with six
    // decimals.
    EXPECT_TRUE(o.mSize.DezProperty::Get(&text, eDezString));
    EXPECT_STREQ(text.Buffer(), "5.000000");
}

TEST_F(ClassFixture, CreationNamesAndLabels)
{
    TestOwner o(classRoot, "theObject");
    DezProperty root(o.mRoot);
    // The owner's root was created without a name and reports what GetPropertyOwnerName() returns,
    // while the class root reports the name given when it was created.
    EXPECT_STREQ(root.GetNameAsCStr(), "theObject");
    EXPECT_STREQ(DezProperty(classRoot).GetNameAsCStr(), "MyClass");

    bool found = true;
    DezProperty a = DezProperty::Create(&o, DezDataType(), "A", "", true, &found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(a.IsValid());
    // With the duplicate check on, the name alone decides. Asking for a double called "A" returns
    // the existing untyped "A" and sets `found`.
    DezProperty again = DezProperty::Create(&o, DezDoubleDT, "A", "", true, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(again, a);
    // With the check off no search is made, so a second "A" appears beside the first. Later
    // lookups by name are still expected to reach the first one.
    DezProperty twin = DezProperty::Create(&o, DezDataType(), "A", "", false, &found);
    EXPECT_FALSE(found);
    EXPECT_NE(twin, a);
    // A null owner or an invalid parent gives an invalid property back, so callers have to test
    // IsValid() before using the result.
    EXPECT_FALSE(DezProperty::Create(static_cast<DezPropertyOwner*>(nullptr), DezDataType(), "x").IsValid());
    EXPECT_FALSE(DezProperty::Create(DezProperty(), DezDataType(), "x").IsValid());

    DezProperty b = DezProperty::Create(a, DezDataType(), "B", "The B");
    // The path joins the names with "|" and leaves out the root, so B below A is "A|B" and not
    // "theObject|A|B".
    EXPECT_STREQ(b.GetHierarchicalName().Buffer(), "A|B");
    EXPECT_STREQ(a.GetHierarchicalName().Buffer(), "A");
    EXPECT_STREQ(b.GetLabel().Buffer(), "The B");
    // The argument chooses the fallback: with true a property lacking a label answers with its
    // name, with false it answers with an empty string.
    EXPECT_STREQ(a.GetLabel(true).Buffer(), "A");
    EXPECT_STREQ(a.GetLabel(false).Buffer(), "");
    EXPECT_EQ(root.FindHierarchical("A|B"), b);
    // The false argument makes the search ignore case, so "a" finds "A".
    EXPECT_EQ(root.Find("a", false), a);
    EXPECT_FALSE(b.GetPropertyDataType().Valid());
    EXPECT_EQ(b.GetPropertyOwner(), &o);
    EXPECT_EQ(b.GetDezObject(), nullptr);

    DezPropertyT<int> e;
    e.StaticInit(&o, "Mode", 1, true);
    e.AddEnumValue("off");
    e.AddEnumValue("on");
    e.SetMinLimit(0);
    e.SetMaxLimit(1);
    e.ModifyFlag(DezPropertyFlags::eHidden, true);
    e.ModifyFlag(DezPropertyFlags::eUIDisabled, true);
    TestOwner target(classRoot, "target");
    // Copies the definition of a property onto another owner: name, type, limits and a selection
    // of the flags. Calling it again for the same target returns the property made here, as the
    // last check shows.
    DezProperty copy = DezProperty::CreateFrom(&target, e);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_STREQ(copy.GetNameAsCStr(), "Mode");
    EXPECT_EQ(copy.GetType(), eDezInt);
    EXPECT_TRUE(copy.GetFlag(DezPropertyFlags::eHidden));
    EXPECT_TRUE(copy.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_FALSE(copy.GetFlag(DezPropertyFlags::eUIDisabled)); // not among the copied flags
    EXPECT_EQ(copy.GetMaxLimit(), 1.0);
    EXPECT_EQ(copy.GetEnumCount(), 0); // an int property takes no enum items
    EXPECT_EQ(DezProperty::CreateFrom(&target, e), copy);
}

TEST_F(ClassFixture, CopyCompareAndLimits)
{
    TestOwner o(classRoot, "o");
    DezPropertyT<DezDouble3> v3, w3;
    DezPropertyT<double> d;
    DezPropertyT<DezString> s1, s2;
    DezPropertyT<int> i;
    v3.StaticInit(&o, "v3", DezDouble3(1, 2, 3), true);
    w3.StaticInit(&o, "w3", DezDouble3(1, 2, 3), true);
    d.StaticInit(&o, "d", 1.0, true);
    s1.StaticInit(&o, "s1", DezString("hello"), true);
    s2.StaticInit(&o, "s2", DezString(""), true);
    i.StaticInit(&o, "i", 0, true);

    // A failed copy is reported by the result: three doubles do not go into one. Strings do copy
    // into strings, replacing the empty value of s2.
    EXPECT_FALSE(d.CopyValue(v3));
    EXPECT_TRUE(s2.CopyValue(s1));
    EXPECT_STREQ(s2.Get().Buffer(), "hello");
    EXPECT_TRUE(v3.CompareValue(w3));
    // NaN has to count as different. Comparisons with NaN are false, so a test of the form
    // "difference greater than a tolerance" would take 2 and NaN for equal.
    w3 = DezDouble3(1, NAN, 3);
    EXPECT_FALSE(v3.CompareValue(w3));
    EXPECT_FALSE(v3.CompareValue(s1)); // a string does not read as three doubles

    EXPECT_FALSE(s1.SetMinLimit(0));
    // Limits are given as doubles but kept in the property's own type, and the conversion
    // truncates: 2.7 becomes 2 on an int property, not 3. A string property, tried just before,
    // takes no limit.
    EXPECT_TRUE(i.SetMinLimit(2.7));
    int lim = 0;
    EXPECT_TRUE(i.GetHandle().GetMin(&lim, eDezInt));
    EXPECT_EQ(lim, 2);
    EXPECT_TRUE(i.SetLimits(-1, 10));
    EXPECT_EQ(i.GetMaxLimit(), 10.0);
    EXPECT_TRUE(v3.SupportSetLimitAsDouble());
}

TEST_F(ClassFixture, ReferenceClonesFollowTheirSource)
{
    TestOwner source(classRoot, "source");
    source.ConstructProperties(true);
    source.mRoot.PushPropertiesToParentInstance();
    source.mSize = 4.0;
    // A reference clone: an owner whose page instances the source's page.
    TestOwner clone(source.mRoot, "clone");
    DezProperty size = DezProperty(clone.mRoot).Find("Size");
    ASSERT_TRUE(size.IsValid());
    EXPECT_EQ(size.Get<double>(), 4.0);
    EXPECT_TRUE(size.Modified()); // what it sees is the source's override
    EXPECT_FALSE(DezProperty::HasDefaultValue(size));
    // Back at the class default, the source drops its override, and the clone, which holds nothing
    // itself, sees the default at once.
    source.mSize = 2.0;
    EXPECT_TRUE(DezProperty::HasDefaultValue(size));
}

TEST_F(ClassFixture, DestroyTrees)
{
    TestOwner o(classRoot, "o");
    DezProperty root(o.mRoot);
    DezProperty a = DezProperty::Create(root, DezDataType(), "A");
    DezProperty b = DezProperty::Create(a, DezDataType(), "B");
    DezProperty::Create(b, DezDataType(), "C");
    DezProperty other = DezProperty::Create(root, DezDataType(), "Other");
    DezPropertyHandle ah = a.GetHandle();
    // Connects Other as a source of A, so that destroying A has a connection to take apart. The
    // count on Other is checked at the end because it would keep a dangling destination otherwise.
    EXPECT_TRUE(ah.ConnectSrc(other.GetHandle()));
    // Removes B and, with it, C, but leaves A itself in place; DestroyRecursively() below takes A
    // as well.
    a.DestroyChildren();
    EXPECT_FALSE(root.FindHierarchical("A|B").IsValid());
    EXPECT_TRUE(root.Find("A").IsValid());
    a.DestroyRecursively();
    EXPECT_FALSE(root.Find("A").IsValid());
    EXPECT_EQ(other.GetHandle().GetDstCount(), 0); // disconnected on the way out
    // Destroying an invalid property does nothing in the recursive form and returns false in the
    // plain one.
    DezProperty().DestroyRecursively();
    EXPECT_FALSE(DezProperty().Destroy());
}

TEST_F(ClassFixture, TypedPropertiesOfEveryKind)
{
    enum class EMode
    {
        eOff,
        eOn,
        eAuto
    };
    TestOwner o(classRoot, "o");
    DezPropertyT<EMode> mode;
    mode.StaticInit(&o, "Mode", EMode::eAuto, true);
    EXPECT_EQ(mode.GetType(), eDezEnum);
    EXPECT_EQ(mode.Get(), EMode::eAuto);
    mode = EMode::eOn;
    EXPECT_EQ(mode.Get(), EMode::eOn);
    // The enum is stored by its number, so the untyped read gives 1 for eOn, the second
    // enumerator.
    EXPECT_EQ(mode.DezProperty::Get<int>(), 1);

    DezPropertyT<DezTime> t;
    DezTime second;
    second.SetSecondDouble(1.0);
    t.StaticInit(&o, "When", second, true);
    EXPECT_EQ(t.Get(), second);
    // A time converts to a double in seconds: one second reads as 1.0.
    EXPECT_EQ(t.DezProperty::Get<double>(), 1.0);

    DezPropertyT<DezDouble4x4> m;
    DezDouble4x4 identity;
    for (int i = 0; i < 4; ++i)
        identity[i][i] = 1;
    m.StaticInit(&o, "Matrix", identity, true);
    EXPECT_EQ(m.Get(), identity);
    EXPECT_EQ(m.DezProperty::Get<double>(), 1.0);

    DezPropertyT<DezBlob> b;
    // The size is passed explicitly, so the blob holds the 3 letters without the string's
    // terminating zero.
    b.StaticInit(&o, "Bytes", DezBlob("abc", 3), true);
    EXPECT_EQ(b.Get().Size(), 3);
    DezPropertyT<bool> flag;
    flag.StaticInit(&o, "On", true, true);
    EXPECT_TRUE(flag.Get());
    EXPECT_STREQ(flag.DezProperty::Get<DezString>().Buffer(), "true");
}

namespace
{
// Each declared property of an owner as its declarations left it: its id (or that it is
// the owner's own), its page, its flags and its name.
std::vector<std::string> Declared(const TestOwner& owner)
{
    std::vector<std::string> out;
    for (const DezProperty* p :
         {static_cast<const DezProperty*>(&owner.mSize), static_cast<const DezProperty*>(&owner.mTranslation),
          static_cast<const DezProperty*>(&owner.mName2)})
    {
        const DezPropertyHandle& h = p->GetHandle();
        // A handle may have no page. Then this is false, the flags below are written as 0 and the
        // text says "elsewhere", so an unbound property still compares instead of crashing.
        const bool local = h.GetPage() && h.GetPage()->GetLocalEntry(h.GetId());
        // A property made on the owner's own page takes the next id of the class: only
        // its being the owner's own is compared.
        out.push_back((local ? std::string("own") : std::to_string(h.GetId())) +
                      (h.GetPage() == owner.mRoot.GetPage() ? " here " : " elsewhere ") +
                      std::to_string(h.GetPage() ? h.GetPage()->GetFlags(h.GetId()) : 0) + " " +
                      p->GetNameAsCStr());
    }
    return out;
}

// The first construction of the class: its declarations are pushed to the class page.
void DeclareOnTheClassPage(DezPropertyHandle root)
{
    TestOwner first(root, "first");
    first.mInitialized = false;
    first.ConstructProperties(true);
    // The push has to come before the function returns: the destructor of `first` destroys its
    // page, and defaults left there would go with it.
    first.mRoot.PushPropertiesToParentInstance();
}
} // namespace

// Owners constructed with a declaration plan hold what owners constructed without one
// hold, whatever happened to the class page since the plan was made.
TEST_F(ClassFixture, DeclarationPlanGivesWhatTheNamesFind)
{
    // One change made to the class page between making a plan and using it. In each case an owner
    // built without the plan serves as the reference, so only the replay in one pass needs an
    // expected value of its own.
    struct Case
    {
        const char* what;
        void (*change)(DezPropertyHandle& classRoot); // to the class page after the plan is made
        bool forceSet;
        bool replayedWhole; // the first construction after the change, when it may replay whole
    };
    const Case cases[] = {
        {"unchanged class page", [](DezPropertyHandle&) {}, false, true},
        {"class property removed",
         [](DezPropertyHandle& root) { EXPECT_TRUE(root.Find("Translation", true).Destroy()); }, false,
         false},
        {"class property added",
         [](DezPropertyHandle& root)
         { DezProperty(DezProperty(root), "Extra", DezGetDataTypeFromEnum(eDezInt)); },
         false, false},
        {"removed and made again under the same name",
         [](DezPropertyHandle& root)
         {
             // A lookup by name would succeed here, yet the entry is no longer the one the plan
             // recorded. The plan has to notice this rather than trust the name.
             EXPECT_TRUE(root.Find("Size", true).Destroy());
             DezProperty(DezProperty(root), "Size", DezGetDataTypeFromEnum(eDezDouble));
         },
         false, false},
        {"static flag taken off a class property",
         [](DezPropertyHandle& root)
         { EXPECT_TRUE(root.Find("Translation", true).ModifyFlags(DezPropertyFlags::eStatic, false)); },
         false, false},
        {"forced declarations", [](DezPropertyHandle&) {}, true, false},
    };
    // Runs each case in both modes. Every run creates its own class page and plan, so no change
    // leaks into the next one.
    for (const bool whole : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", replayed whole" : ", one by one"));
            DezPropertyHandle root = DezPropertyHandle::Create("PlanClass", eDezUndefined);
            DeclareOnTheClassPage(root);
            DezPropertyDeclarationPlan plan;
            {
                TestOwner maker(root, "maker");
                // The plan is empty here, so this construction declares in the ordinary way and
                // fills it; `replayed` is then the first to use it.
                maker.ConstructProperties(false, &plan, whole);
                EXPECT_TRUE(plan.HoldsFor(DezProperty(maker.mRoot)));
                TestOwner replayed(root, "replayed");
                replayed.ConstructProperties(false, &plan, whole);
                EXPECT_EQ(replayed.mReplayedAll, whole);
                EXPECT_EQ(Declared(replayed), Declared(maker));
                // Replaying must only find what the class page has: an entry here would mean that
                // it created or wrote something.
                EXPECT_EQ(replayed.PageEntries(), 0);
            }

            // Both owners above are gone by now, so the change meets a class page without live
            // instances.
            c.change(root);
            {
                TestOwner general(root, "general");
                general.ConstructProperties(c.forceSet);
                TestOwner planned(root, "planned");
                planned.ConstructProperties(c.forceSet, &plan, whole);
                // A whole replay is expected only when it was asked for and the case allows it. If
                // it is declined, ConstructProperties() falls back to Declare(), and the
                // comparisons below must hold just the same.
                EXPECT_EQ(planned.mReplayedAll, whole && c.replayedWhole);
                EXPECT_EQ(Declared(planned), Declared(general));
                EXPECT_EQ(planned.PageEntries(), general.PageEntries());
                EXPECT_DOUBLE_EQ(planned.mSize.Get(), general.mSize.Get());
                // And once more, from the plan made again (or kept) by the construction before.
                TestOwner again(root, "again");
                again.ConstructProperties(c.forceSet, &plan, whole);
                TestOwner generalAgain(root, "general again");
                generalAgain.ConstructProperties(c.forceSet);
                EXPECT_EQ(Declared(again), Declared(generalAgain));
                EXPECT_EQ(again.PageEntries(), generalAgain.PageEntries());
            }
            root.Destroy();
        }
}

// A plan made by a construction that did more than find its own members' properties on
// the class page still replays declaration by declaration, never in one pass.
TEST_F(ClassFixture, DeclarationPlanReplaysWholeOnlyWhatItSaw)
{
    struct Case
    {
        const char* what;
        void (*construct)(TestOwner& owner, TestOwner& other); // the construction that makes the plan
    };
    const Case cases[] = {
        {"one declaration forced",
         [](TestOwner& owner, TestOwner&)
         {
             owner.Declare(false);
             // Repeats a declaration that Declare() already made, this time forced. It writes a
             // default, which goes beyond finding a property.
             owner.mSize.StaticInit(&owner, "Size", 2.0, true, DezPropertyFlags::eAnimatable);
         }},
        {"a declaration under another owner",
         [](TestOwner& owner, TestOwner& other)
         {
             owner.Declare(false);
             // Declares on an owner of another class while the plan for the first owner is still
             // in use, so the construction touches a page that the plan is not about.
             other.mSize.StaticInit(&other, "Size", 2.0, false);
         }},
        {"a value written on the owner's page",
         [](TestOwner& owner, TestOwner&)
         {
             owner.Declare(false);
             // An ordinary write instead of a declaration: it puts a local entry for Size on the
             // owner's page.
             owner.mSize = 3.0;
         }},
        {"a declared property that is no member",
         [](TestOwner& owner, TestOwner&)
         {
             owner.Declare(false);
             DezPropertyT<double> local;
             // This property lives on the stack. ReplayAll() is given only the owner's address and
             // size, so it has no way to reach a variable outside that range.
             local.StaticInit(&owner, "Size", 2.0, false);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezPropertyHandle root = DezPropertyHandle::Create("PlanClass", eDezUndefined);
        DezPropertyHandle otherRoot = DezPropertyHandle::Create("OtherClass", eDezUndefined);
        DeclareOnTheClassPage(root);
        DeclareOnTheClassPage(otherRoot);
        DezPropertyDeclarationPlan plan;
        {
            TestOwner maker(root, "maker");
            TestOwner other(otherRoot, "other");
            std::optional<DezPropertyDeclarationPlan::Use> planned;
            // Opened by hand instead of through ConstructProperties(), so that the extra step of
            // the case happens while the plan is recording. It closes at the end of this block,
            // before the plan is used below.
            planned.emplace(plan, DezProperty(maker.mRoot), false);
            c.construct(maker, other);
        }
        TestOwner general(root, "general");
        general.ConstructProperties(false);
        TestOwner replayed(root, "replayed");
        replayed.ConstructProperties(false, &plan, true);
        // One pass was requested but must be declined; the comparisons after it show that the
        // fallback still gives what a construction without a plan gives.
        EXPECT_FALSE(replayed.mReplayedAll);
        EXPECT_EQ(Declared(replayed), Declared(general));
        EXPECT_EQ(replayed.PageEntries(), general.PageEntries());
        root.Destroy();
        otherRoot.Destroy();
    }
}

// A declaration forced by its own call writes its default while a plan replays the
// declarations around it, as it does without a plan.
TEST_F(ClassFixture, DeclarationPlanLeavesForcedDeclarationsTheirDefault)
{
    DezPropertyHandle root = DezPropertyHandle::Create("PlanClass", eDezUndefined);
    DeclareOnTheClassPage(root);
    DezPropertyDeclarationPlan plan;
    {
        TestOwner maker(root, "maker");
        maker.ConstructProperties(false, &plan);
        ASSERT_TRUE(plan.HoldsFor(DezProperty(maker.mRoot)));
    }
    // The cast gives both elements one type, without which the list could not be deduced from
    // nullptr and &plan. The same expectations then apply to both rounds.
    for (DezPropertyDeclarationPlan* used : {static_cast<DezPropertyDeclarationPlan*>(nullptr), &plan})
    {
        SCOPED_TRACE(used ? "with the plan" : "without a plan");
        TestOwner owner(root, "owner");
        std::optional<DezPropertyDeclarationPlan::Use> planned;
        if (used)
            planned.emplace(*used, DezProperty(owner.mRoot), false);
        // Forced by its own argument although the Use was opened with false. It writes 5.0 on the
        // owner's page and hides the property, while the class page keeps 2.0.
        owner.mSize.StaticInit(&owner, "Size", 5.0, true, DezPropertyFlags::eHidden);
        owner.mTranslation.StaticInit(&owner, "Translation", DezDouble3(7, 8, 9), false);
        EXPECT_DOUBLE_EQ(owner.mSize.Get(), 5.0);
        EXPECT_TRUE(owner.mSize.GetFlag(DezPropertyFlags::eHidden));
        EXPECT_TRUE(owner.mSize.GetFlag(DezPropertyFlags::eStatic));
        EXPECT_EQ(owner.mTranslation.Get(), DezDouble3(1, 2, 3)); // found: the class default
        // Just the forced Size is local. Translation was found on the class page, so its argument
        // (7, 8, 9) was ignored and it made no entry.
        EXPECT_EQ(owner.PageEntries(), 1);
    }
    root.Destroy();
}

// A plan replaying a whole construction checks the class entries' flags again after
// any write of a flag on the class page, through whichever call: between two planned
// constructions the flags change, and the second gives the properties, flags and values
// a construction without the plan gives.
TEST_F(ClassFixture, DeclarationPlanSeesEveryFlagChangeOfTheClassPage)
{
    // Separates two questions: whether the class page still has the entries the plan recorded, and
    // whether their flags still permit a replay in one pass. Taking static off Size keeps the
    // first true and makes the second false.
    struct Case
    {
        const char* what;
        void (*change)(DezPropertyHandle& classRoot, TestOwner& live); // between the constructions
        bool replayedWhole; // every class entry is still static after the change
        bool sameEntries;   // the class page keeps its entries (and the plan holds)
    };
    const Case cases[] = {
        {"no change", [](DezPropertyHandle&, TestOwner&) {}, true, true},
        {"static taken off a class entry",
         [](DezPropertyHandle& root, TestOwner&)
         { EXPECT_TRUE(root.Find("Size", true).ModifyFlags(DezPropertyFlags::eStatic, false)); },
         false, true},
        {"static taken off and set again",
         [](DezPropertyHandle& root, TestOwner&)
         {
             DezPropertyHandle size = root.Find("Size", true);
             EXPECT_TRUE(size.ModifyFlags(DezPropertyFlags::eStatic, false));
             // Two writes that cancel out. The flags must be checked again, but that check finds
             // them as they were, so the replay in one pass is expected to go on.
             EXPECT_TRUE(size.ModifyFlags(DezPropertyFlags::eStatic, true));
         },
         true, true},
        {"another flag set on a class entry",
         [](DezPropertyHandle& root, TestOwner&)
         { EXPECT_TRUE(root.Find("Label", true).ModifyFlags(DezPropertyFlags::eHidden, true)); },
         true, true},
        {"class entry's static bit no longer overridden",
         [](DezPropertyHandle& root, TestOwner&)
         {
             EXPECT_TRUE(root.Find("Translation", true)
                             .SetFlagsInheritType(DezPropertyFlags::eStatic, DezPropertyFlags::eInherit));
         },
         true, true},
        {"an instance's flags pushed to the class page",
         [](DezPropertyHandle&, TestOwner& live)
         {
             // Clears the flag on the instance first, then pushes it up, so the class entry
             // changes without being named directly. This route also changes the entries, so the
             // plan no longer holds.
             EXPECT_TRUE(live.mTranslation.ModifyFlag(DezPropertyFlags::eStatic, false));
             EXPECT_TRUE(live.mRoot.PushPropertiesToParentInstance());
         },
         false, false},
        {"static taken off an instance only",
         [](DezPropertyHandle&, TestOwner& live)
         { EXPECT_TRUE(live.mSize.ModifyFlag(DezPropertyFlags::eStatic, false)); },
         true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezPropertyHandle root = DezPropertyHandle::Create("PlanClass", eDezUndefined);
        DeclareOnTheClassPage(root);
        DezPropertyDeclarationPlan plan;
        {
            TestOwner maker(root, "maker");
            maker.ConstructProperties(false, &plan, true);
            // Two planned constructions: the second follows the first's check of the flags.
            for (const char* name : {"first", "second"})
            {
                TestOwner replayed(root, name);
                replayed.ConstructProperties(false, &plan, true);
                EXPECT_TRUE(replayed.mReplayedAll);
                EXPECT_EQ(Declared(replayed), Declared(maker));
            }

            // `maker` is still alive and serves as the live instance, so the last two cases have
            // an owner to change.
            c.change(root, maker);
            // Where the class page holds the same entries, only their flags tell the plan.
            EXPECT_EQ(plan.HoldsFor(DezProperty(maker.mRoot)), c.sameEntries);
            // The second round catches a result that is right just once. With static taken off
            // Size, for example, both rounds must decline the single pass, even though the first
            // has already checked the flags.
            for (const char* round : {"after the change", "once more"})
            {
                SCOPED_TRACE(round);
                TestOwner general(root, "general");
                general.ConstructProperties(false);
                TestOwner planned(root, "planned");
                planned.ConstructProperties(false, &plan, true);
                EXPECT_EQ(planned.mReplayedAll, c.replayedWhole);
                EXPECT_EQ(Declared(planned), Declared(general));
                EXPECT_EQ(planned.PageEntries(), general.PageEntries());
                EXPECT_EQ(planned.mSize.Get(), general.mSize.Get());
                EXPECT_EQ(planned.mTranslation.Get(), general.mTranslation.Get());
                EXPECT_STREQ(planned.mName2.Get().Buffer(), general.mName2.Get().Buffer());
            }
        }
        root.Destroy();
    }
}
