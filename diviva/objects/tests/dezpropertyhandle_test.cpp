#include "diviva/objects/dezpropertyhandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "diviva/objects/dezpropertyowner.h"
#include "diviva/objects/dezpropertypage.h"

using namespace diviva;

namespace
{
// A class page with a few properties and one object page instancing it.
struct ClassAndObject
{
    ClassAndObject()
    {
        classRoot = DezPropertyHandle::Create("MyClass", eDezUndefined);
        translation = classRoot.Add("Translation", eDezDouble3);
        visibility = classRoot.Add("Visibility", eDezBool);
        DezDouble3 t(1, 2, 3);
        translation.Set(&t, eDezDouble3, false);
        object = DezPropertyHandle::Create(classRoot);
    }
    ~ClassAndObject()
    {
        object.Destroy();
        classRoot.Destroy();
    }
    DezPropertyHandle At(const DezPropertyHandle& classProperty) const
    {
        return DezPropertyHandle(object.GetPage(), classProperty.GetId());
    }
    int ObjectEntries() const { return object.GetPage()->GetEntryCount(); }

    DezPropertyHandle classRoot, translation, visibility, object;
};

// The items of an enumeration or string list, in order.
std::vector<std::string> EnumItems(const DezPropertyHandle& h)
{
    std::vector<std::string> out;
    for (int i = 0; i < h.GetEnumCount(); ++i)
        out.emplace_back(h.GetEnumValue(i));
    return out;
}
} // namespace

TEST(DezPropertyHandle, DefaultAndMissing)
{
    DezPropertyHandle none;
    EXPECT_FALSE(none.Valid());
    EXPECT_FALSE(none.Find("x", true).Valid());
    EXPECT_EQ(none.Find("x", true).GetPage(), nullptr);
    EXPECT_STREQ(none.GetName(), "");
    EXPECT_STREQ(none.GetEnumValue(0), "");
    EXPECT_EQ(none.GetType(), eDezUndefined);
    EXPECT_FALSE(none.Set(nullptr, eDezInt));
    EXPECT_EQ(none.GetValueInheritType(false), DezPropertyFlags::eOverride);
    EXPECT_FALSE(none.Destroy());

    DezPropertyHandle root = DezPropertyHandle::Create();
    EXPECT_TRUE(root.Valid());
    EXPECT_STREQ(root.GetName(), "");
    DezPropertyHandle missing = root.Find("nothing", true);
    EXPECT_EQ(missing.GetPage(), root.GetPage());
    EXPECT_EQ(missing.GetId(), -1);
    EXPECT_FALSE(missing.Valid());
    EXPECT_TRUE(root.Destroy());
    EXPECT_FALSE(root.Valid());
}

// Handles side by side in an array (every other one off the pointer alignment with
// 64-bit pointers) each read their own page and id, compare and order by page then id.
TEST(DezPropertyHandle, PackedHandlesKeepPageAndId)
{
    DezPropertyHandle a = DezPropertyHandle::Create("A", eDezUndefined);
    DezPropertyHandle b = DezPropertyHandle::Create("B", eDezUndefined);
    DezPropertyHandle ax = a.Add("x", eDezInt);
    DezPropertyHandle by = b.Add("y", eDezInt);
    DezPropertyHandle* pageOrder[2] = {&a, &b};
    if (std::less<const DezPropertyPage*>()(b.GetPage(), a.GetPage()))
        std::swap(pageOrder[0], pageOrder[1]);

    std::vector<DezPropertyHandle> handles = {by, a, ax, b, DezPropertyHandle()};
    EXPECT_STREQ(handles[0].GetName(), "y");
    EXPECT_EQ(handles[2].GetPage(), a.GetPage());
    EXPECT_EQ(handles[2].GetId(), ax.GetId());
    EXPECT_TRUE(handles[2] == ax && handles[2] != a && !(handles[0] == ax));
    EXPECT_FALSE(handles[4].Valid());

    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(handles[0], DezPropertyHandle()); // null page first
    EXPECT_EQ(handles[1], *pageOrder[0]);       // the root, id 0, before its child
    EXPECT_EQ(handles[2].GetPage(), pageOrder[0]->GetPage());
    EXPECT_EQ(handles[3], *pageOrder[1]);
    EXPECT_TRUE(handles[3] < handles[4] && handles[4] > handles[3]);

    a.Destroy();
    b.Destroy();
}

TEST(DezPropertyHandle, InstancesInheritAndCopyOnWrite)
{
    ClassAndObject c;
    DezPropertyHandle t = c.At(c.translation);
    EXPECT_EQ(c.ObjectEntries(), 0);
    DezDouble3 v;
    EXPECT_TRUE(t.Get(&v, eDezDouble3));
    EXPECT_EQ(v, DezDouble3(1, 2, 3));
    EXPECT_STREQ(t.GetName(), "Translation");

    // Setting the inherited value with the check changes nothing.
    EXPECT_FALSE(t.Set(&v, eDezDouble3, true));
    EXPECT_EQ(c.ObjectEntries(), 0);

    // The first change makes exactly one local entry holding only the value.
    DezDouble3 w(4, 5, 6);
    EXPECT_TRUE(t.Set(&w, eDezDouble3, true));
    EXPECT_EQ(c.ObjectEntries(), 1);
    EXPECT_EQ(t.GetValueInheritType(false), DezPropertyFlags::eOverride);
    DezDouble3 classValue;
    c.translation.Get(&classValue, eDezDouble3);
    EXPECT_EQ(classValue, DezDouble3(1, 2, 3));
    EXPECT_TRUE(t.GetDefaultValue(&classValue, eDezDouble3));
    EXPECT_EQ(classValue, DezDouble3(1, 2, 3));
    EXPECT_TRUE(t.Set(&w, eDezDouble3, true)); // held here: written again
    EXPECT_EQ(c.ObjectEntries(), 1);

    // Setting the class value back drops the local copy.
    EXPECT_TRUE(t.Set(&v, eDezDouble3, true));
    EXPECT_EQ(c.ObjectEntries(), 0);
    EXPECT_EQ(t.GetValueInheritType(false), DezPropertyFlags::eInherit);

    // Without the check a local copy is made even for an equal value.
    EXPECT_TRUE(t.Set(&v, eDezDouble3, false));
    EXPECT_EQ(c.ObjectEntries(), 1);
    EXPECT_TRUE(t.SetValueInheritType(DezPropertyFlags::eInherit));
    EXPECT_EQ(c.ObjectEntries(), 0);
    EXPECT_FALSE(t.SetValueInheritType(DezPropertyFlags::eDeleted));
    EXPECT_TRUE(t.SetValueInheritType(DezPropertyFlags::eOverride));
    EXPECT_EQ(c.ObjectEntries(), 1);

    // A refused conversion leaves no local copy behind.
    EXPECT_TRUE(t.SetValueInheritType(DezPropertyFlags::eInherit));
    DezString text("1,2,3");
    EXPECT_FALSE(t.Set(&text, eDezString, true));
    EXPECT_EQ(c.ObjectEntries(), 0);

    // Converted reads and writes.
    double x = 7;
    EXPECT_TRUE(t.Set(&x, eDezDouble, true));
    EXPECT_TRUE(t.Get(&v, eDezDouble3));
    EXPECT_EQ(v, DezDouble3(7, 7, 7));
}

TEST(DezPropertyHandle, IdsAreSharedAlongTheChain)
{
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    for (int i = 0; i < 6; ++i)
        classRoot.Add("p", eDezInt);
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    EXPECT_EQ(classRoot.Add("seven", eDezInt).GetId(), 7);
    DezPropertyHandle objectRoot(object.GetPage(), 0);
    EXPECT_EQ(objectRoot.Add("eight", eDezInt).GetId(), 8);
    EXPECT_EQ(classRoot.Add("nine", eDezInt).GetId(), 9);

    // A newly added property overrides every flag with 0.
    DezPropertyEntry* e = classRoot.GetPage()->GetLocalEntry(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mFlags.GetMask(), 0x7FFFFFu);
    EXPECT_EQ(e->mFlags.GetFlags(), 0u);

    // Minimum-id iteration: both starts give the first id after the root; an id
    // held by instance and class is reported once.
    DezPropertyHandle(object.GetPage(), 5).ModifyFlags(DezPropertyFlags::eHidden, true);
    DezPropertyPage* page = object.GetPage();
    EXPECT_EQ(page->GetMinimumPropertyIdAndEntry(-1), 1);
    EXPECT_EQ(page->GetMinimumPropertyIdAndEntry(0), 1);
    int visits = 0, fives = 0;
    for (int id = page->GetMinimumPropertyIdAndEntry(0); id != -1;
         id = page->GetMinimumPropertyIdAndEntry(id))
    {
        ++visits;
        fives += id == 5;
    }
    EXPECT_EQ(visits, 9);
    EXPECT_EQ(fives, 1);
    EXPECT_EQ(page->GetPropertyEntryCount(), 10);
    object.Destroy();
    classRoot.Destroy();
}

// A page's own entry of an id, on dense and sparse pages, inside, between and outside
// the ids it holds, is the one a scan of its entries finds.
TEST(DezPropertyHandle, LocalEntriesAreThoseAScanFinds)
{
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    for (int i = 0; i < 12; ++i)
        classRoot.Add("p", eDezInt);
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    for (int id : {3, 4, 7, 11})
        DezPropertyHandle(object.GetPage(), id).ModifyFlags(DezPropertyFlags::eHidden, true);
    for (const DezPropertyPage* page : {classRoot.GetPage(), object.GetPage()})
    {
        for (int id = -3; id < 16; ++id)
        {
            const DezPropertyEntry* scanned = nullptr;
            for (int i = 0; i < page->GetEntryCount(); ++i)
                if (page->GetEntries()[i].mId == id)
                    scanned = &page->GetEntries()[i];
            EXPECT_EQ(page->GetLocalEntry(id), scanned) << "id " << id;
        }
    }
    EXPECT_EQ(object.GetPage()->GetEntryCount(), 4);
    object.Destroy();
    classRoot.Destroy();
}

TEST(DezPropertyHandle, NextIdAlongTheChainMatchesAScanOfEveryPage)
{
    // The next id after any id, with the entry reported (the upper page's on equal
    // ids), against a plain scan: dense class pages, a class page with a gap, instance
    // pages with scattered entries of their own, and ids far outside every page.
    auto scan = [](const DezPropertyPage* page, int id, DezPropertyEntry** entry)
    {
        int best = -1;
        *entry = nullptr;
        for (const DezPropertyPage* p = page; p; p = p->GetParentInstance())
            for (int i = 0; i < p->GetEntryCount(); ++i)
                if (p->GetEntries()[i].mId > (id < 0 ? 0 : id))
                {
                    if (best == -1 || p->GetEntries()[i].mId <= best)
                    {
                        best = p->GetEntries()[i].mId;
                        *entry = const_cast<DezPropertyEntry*>(&p->GetEntries()[i]);
                    }
                    break;
                }
        return best;
    };
    struct Case
    {
        const char* name;
        int classProperties;
        int removed;              // a class property destroyed, -1 for none
        std::vector<int> touched; // ids the object overrides a flag of
        int ownProperties;        // properties the object adds
    };
    const Case cases[] = {
        {"dense class, untouched object", 20, -1, {}, 0},
        {"dense class, scattered overrides", 20, -1, {1, 2, 7, 19}, 0},
        {"class with a gap", 20, 11, {3, 12}, 0},
        {"object with properties of its own", 5, -1, {4}, 3},
        {"single-entry class", 0, -1, {}, 0},
    };
    for (const Case& c : cases)
    {
        DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
        std::vector<DezPropertyHandle> properties;
        for (int i = 0; i < c.classProperties; ++i)
            properties.push_back(classRoot.Add(("p" + std::to_string(i)).c_str(), eDezInt));
        if (c.removed >= 0)
        {
            EXPECT_TRUE(properties[size_t(c.removed)].Destroy()) << c.name;
        }
        DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
        for (int id : c.touched)
            DezPropertyHandle(object.GetPage(), id).ModifyFlags(DezPropertyFlags::eHidden, true);
        DezPropertyHandle objectRoot(object.GetPage(), 0);
        for (int i = 0; i < c.ownProperties; ++i)
            objectRoot.Add(("own" + std::to_string(i)).c_str(), eDezInt);
        for (const DezPropertyPage* page : {classRoot.GetPage(), object.GetPage()})
        {
            const int last = page->GetPropertyEntryCount() + 2;
            for (int id : {-5, -1, 0, 1, 2, last / 2, last - 3, last - 2, last, 1 << 30, 0x7FFFFFFF})
            {
                DezPropertyEntry* expected = nullptr;
                DezPropertyEntry* found = nullptr;
                EXPECT_EQ(page->GetMinimumPropertyIdAndEntry(id, &found), scan(page, id, &expected))
                    << c.name << " id " << id;
                EXPECT_EQ(found, expected) << c.name << " id " << id;
            }
            for (int id = -1; id <= last; ++id)
            {
                DezPropertyEntry* expected = nullptr;
                DezPropertyEntry* found = nullptr;
                DezPropertyEntry* nearest = nullptr;
                const int next = page->GetMinimumPropertyIdAndEntry(id, &found, &nearest);
                ASSERT_EQ(next, scan(page, id, &expected)) << c.name << " id " << id;
                ASSERT_EQ(found, expected) << c.name << " id " << id;
                // The nearest entry is the one a look-up of the next id finds.
                ASSERT_EQ(nearest, next == -1 ? nullptr : page->GetPropertyEntry(next)) << c.name << " id " << id;
            }
        }
        object.Destroy();
        classRoot.Destroy();
    }
}

TEST(DezPropertyHandle, FlagsMergeEveryPageOfAChainOfThree)
{
    // The flags a page reports: each page's own record merged over what the pages
    // above give, page by page. Records sit on the class, the object and a clone of
    // the object, on every combination of the three.
    std::function<uint32_t(const DezPropertyPage*, int)> merged = [&](const DezPropertyPage* page, int id)
    {
        const DezPropertyEntry* e = page->GetPropertyEntry(id);
        if (!e)
            return 0u;
        return page->GetParentInstance() ? e->mFlags.GetMergedFlags(merged(page->GetParentInstance(), id))
                                         : e->mFlags.GetFlags();
    };
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(classRoot.Add(("p" + std::to_string(i)).c_str(), eDezInt).GetId());
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    DezPropertyHandle clone = DezPropertyHandle::Create(object);
    const DezPropertyHandle levels[] = {classRoot, object, clone};
    for (int i = 0; i < 8; ++i)
        for (int level = 0; level < 3; ++level)
            if (i & (1 << level))
                DezPropertyHandle(levels[level].GetPage(), ids[size_t(i)])
                    .ModifyFlags(level == 1 ? DezPropertyFlags::eHidden : DezPropertyFlags::eAnimatable, level != 2);
    for (const DezPropertyHandle& level : levels)
        for (int id : ids)
            EXPECT_EQ(level.GetPage()->GetFlags(id), merged(level.GetPage(), id)) << id;
    EXPECT_NE(clone.GetPage()->GetFlags(ids[3]), clone.GetPage()->GetFlags(ids[0]));
    clone.Destroy();
    object.Destroy();
    classRoot.Destroy();
}

TEST(DezPropertyHandle, FlagsInheritAndOverride)
{
    ClassAndObject c;
    // A class entry with mask 0x2 set over an inherited 0x21.
    c.visibility.ModifyFlags(DezPropertyFlags::eStatic | DezPropertyFlags::eHidden, true);
    DezPropertyHandle v = c.At(c.visibility);
    EXPECT_EQ(v.GetFlags(), 0x21u);
    v.ModifyFlags(DezPropertyFlags::eAnimatable, true);
    EXPECT_EQ(v.GetFlags(), 0x23u);
    EXPECT_EQ(c.ObjectEntries(), 1);
    EXPECT_EQ(v.GetFlagsInheritType(DezPropertyFlags::eAnimatable, false), DezPropertyFlags::eOverride);
    EXPECT_EQ(v.GetFlagsInheritType(DezPropertyFlags::eHidden, false), DezPropertyFlags::eInherit);
    // Back to the class state: the override and then the entry go away.
    v.ModifyFlags(DezPropertyFlags::eAnimatable, false);
    EXPECT_EQ(c.ObjectEntries(), 0);
    EXPECT_EQ(v.GetFlags(), 0x21u);

    // Clearing a flag the class has set makes a local override...
    EXPECT_TRUE(v.ModifyFlags(DezPropertyFlags::eHidden, false));
    EXPECT_EQ(v.GetFlags(), 0x1u);
    EXPECT_EQ(c.ObjectEntries(), 1);
    EXPECT_TRUE(v.SetFlagsInheritType(DezPropertyFlags::eHidden, DezPropertyFlags::eInherit));
    EXPECT_EQ(c.ObjectEntries(), 0);
    // ...while clearing one already clear changes nothing.
    EXPECT_TRUE(v.ModifyFlags(DezPropertyFlags::eAnimated, false));
    EXPECT_EQ(c.ObjectEntries(), 0);

    EXPECT_TRUE(v.SetFlagsInheritType(DezPropertyFlags::eHidden, DezPropertyFlags::eOverride));
    EXPECT_EQ(v.GetFlagsInheritType(DezPropertyFlags::eHidden, false), DezPropertyFlags::eOverride);
    EXPECT_EQ(v.GetFlags(), 0x21u);
    EXPECT_FALSE(c.visibility.SetFlagsInheritType(DezPropertyFlags::eHidden, DezPropertyFlags::eOverride));
    EXPECT_FALSE(v.SetFlagsInheritType(DezPropertyFlags::eHidden, DezPropertyFlags::eDeleted));

    // Checked inherit type: an override seen only above this page is not this page's.
    DezPropertyHandle t = c.At(c.translation);
    EXPECT_EQ(t.GetFlagsInheritType(DezPropertyFlags::eHidden, true), DezPropertyFlags::eInherit);
}

TEST(DezPropertyHandle, NamesAndPaths)
{
    DezPropertyHandle root = DezPropertyHandle::Create("Root", eDezUndefined);
    DezPropertyHandle dt = DezPropertyHandle::Create("MyType", eDezDouble);
    DezPropertyHandle a = root.Add("A", eDezUndefined);
    DezPropertyHandle b = a.Add("B", dt);
    DezPropertyHandle empty = a.Add("", eDezInt);
    DezPropertyHandle t = root.Add("Translation", eDezDouble3);
    for (int i = 0; i < 20; ++i) // enough properties for the page's name index
        root.Add(("p" + std::to_string(i)).c_str(), eDezInt);

    EXPECT_EQ(root.Find("A|B", "|", true), b);
    EXPECT_EQ(root.Find("a|b", "|", false), b);
    EXPECT_FALSE(root.Find("a|b", "|", true).Valid());
    EXPECT_EQ(root.Find("A|B", "|", dt, true), b);
    EXPECT_FALSE(root.Find("A|B", "|", root, true).Valid()); // the type filter applies to B
    EXPECT_EQ(root.Find("A|", "|", true), empty);
    EXPECT_FALSE(root.Find("B", true).Valid()); // children only
    EXPECT_EQ(a.Find("B", dt, true), b);
    EXPECT_STREQ(root.Find("p7", true).GetName(), "p7");

    // Case-insensitive searches work with and without a declaration bracket.
    EXPECT_EQ(root.Find("translation", false), t);
    root.BeginCreateOrFindProperty();
    root.BeginCreateOrFindProperty();
    EXPECT_EQ(root.Find("translation", false), t);
    EXPECT_FALSE(root.Find("translation", true).Valid());
    DezPropertyHandle late = root.Add("Late", eDezInt);
    EXPECT_EQ(root.Find("LATE", false), late);
    root.EndCreateOrFindProperty();
    EXPECT_EQ(root.Find("Late", true), late);

    // Duplicate names: the first in creation order wins; destroying it reveals the next.
    DezPropertyHandle dup1 = root.Add("Dup", eDezInt);
    DezPropertyHandle dup2 = root.Add("Dup", eDezInt);
    EXPECT_EQ(root.Find("Dup", true), dup1);
    EXPECT_TRUE(dup1.Destroy());
    EXPECT_EQ(root.Find("Dup", true), dup2);
    root.Destroy();
    dt.Destroy();
}

TEST(DezPropertyHandle, NavigationInCreationOrder)
{
    DezPropertyHandle root = DezPropertyHandle::Create("R", eDezUndefined);
    DezPropertyHandle a = root.Add("A", eDezInt);
    DezPropertyHandle b = root.Add("B", eDezInt);
    DezPropertyHandle a1 = a.Add("A1", eDezInt);
    DezPropertyHandle c = root.Add("C", eDezInt);
    EXPECT_EQ(root.GetChild(), a);
    EXPECT_EQ(a.GetSibling(), b);
    EXPECT_EQ(b.GetSibling(), c);
    EXPECT_FALSE(c.GetSibling().Valid());
    EXPECT_FALSE(root.GetSibling().Valid());
    EXPECT_EQ(a.GetChild(), a1);
    EXPECT_EQ(a1.GetParent(), a);
    EXPECT_EQ(root.GetParent().GetId(), -1);
    EXPECT_TRUE(a1.IsChildOf(a));
    EXPECT_TRUE(a1.IsDescendentOf(root));
    EXPECT_TRUE(a1.IsDescendentOf(a));
    EXPECT_FALSE(b.IsDescendentOf(a));
    EXPECT_TRUE(b.IsDescendentOf(DezPropertyHandle(root.GetPage(), -1)));
    EXPECT_FALSE(a.SetParent(b));
    // Descendants of the root come in creation order, not tree order.
    std::string order;
    for (DezPropertyHandle d = root.GetFirstDescendent(); d.Valid(); d = root.GetNextDescendent(d))
        order += d.GetName();
    EXPECT_EQ(order, "ABA1C");
    EXPECT_EQ(a.GetFirstDescendent(), a1);
    EXPECT_FALSE(a.GetNextDescendent(a1).Valid());
    EXPECT_TRUE(DezPropertyHandle(root.GetPage(), 1) < DezPropertyHandle(root.GetPage(), 2));
    root.Destroy();
}

TEST(DezPropertyHandle, DescriptorLimitsAndEnums)
{
    DezPropertyHandle root = DezPropertyHandle::Create("R", eDezUndefined);
    DezPropertyHandle v = root.Add("V", eDezDouble3);
    EXPECT_FALSE(v.HasMin());
    double lo = -1.5;
    EXPECT_TRUE(v.SetMin(&lo, eDezDouble));
    DezDouble3 min;
    EXPECT_TRUE(v.GetMin(&min, eDezDouble3));
    EXPECT_EQ(min, DezDouble3(-1.5, -1.5, -1.5));
    EXPECT_FALSE(v.GetMax(&min, eDezDouble3));
    DezString s("x");
    EXPECT_FALSE(v.SetSoftMax(&s, eDezString));
    EXPECT_TRUE(v.HasSoftMax()); // allocated, conversion refused
    DezPropertyHandle u = root.Add("U", eDezUndefined);
    EXPECT_FALSE(u.SetMin(&lo, eDezDouble));

    EXPECT_TRUE(v.SetLabel("Label"));
    EXPECT_STREQ(v.GetLabel(), "Label");
    EXPECT_TRUE(v.SetUserTag(7));
    EXPECT_EQ(v.GetUserTag(), 7);
    EXPECT_TRUE(v.SetUserData(&lo));
    EXPECT_EQ(v.GetUserData(), &lo);

    DezPropertyHandle e = root.Add("E", eDezEnum);
    EXPECT_EQ(e.AddEnumValue("a"), 0);
    EXPECT_EQ(e.AddEnumValue("b"), 1);
    EXPECT_EQ(e.AddEnumValue("a"), -1);
    e.InsertEnumValue(0, "z");
    e.InsertEnumValue(9, "end");
    e.SetEnumValue(1, "b"); // refused: an existing text
    EXPECT_EQ(e.GetEnumCount(), 4);
    EXPECT_STREQ(e.GetEnumValue(0), "z");
    EXPECT_STREQ(e.GetEnumValue(1), "a");
    EXPECT_STREQ(e.GetEnumValue(3), "end");
    e.RemoveEnumValue(0);
    EXPECT_STREQ(e.GetEnumValue(0), "a");
    EXPECT_EQ(e.GetEnumValue(3), nullptr);
    EXPECT_EQ(e.GetEnumValue(-1), nullptr);
    DezPropertyHandle l = root.Add("L", eDezStringList);
    EXPECT_EQ(l.AddEnumValue("a"), 0);
    EXPECT_EQ(l.AddEnumValue("a"), 1);
    EXPECT_EQ(v.AddEnumValue("a"), -1);
    EXPECT_EQ(v.GetEnumValue(0), nullptr);
    root.Destroy();
}

// Adding a list of items gives what adding them one by one gives, whatever the
// property holds already and in whichever order.
TEST(DezPropertyHandle, EnumItemsAddedTogetherAsOneByOne)
{
    struct Case
    {
        const char* what;
        EDezType type;
        std::vector<const char*> held;
        std::vector<const char*> added;
    };
    const Case cases[] = {
        {"into an empty enum", eDezEnum, {}, {"a", "b", "c"}},
        {"all held in order", eDezEnum, {"a", "b", "c"}, {"a", "b", "c"}},
        {"held in another order", eDezEnum, {"c", "a", "b"}, {"a", "b", "c"}},
        {"some held, some new", eDezEnum, {"b", "x"}, {"a", "b", "c", "x", "d"}},
        {"more held than added", eDezEnum, {"a", "b", "c", "d"}, {"a", "b"}},
        {"an item twice in the list added", eDezEnum, {}, {"a", "a", "", nullptr, "b"}},
        {"a string list keeps duplicates", eDezStringList, {"a"}, {"a", "b", "a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezPropertyHandle root = DezPropertyHandle::Create("Root", eDezUndefined);
        DezPropertyHandle one = root.Add("One", c.type);
        DezPropertyHandle all = root.Add("All", c.type);
        for (const char* item : c.held)
        {
            one.AddEnumValue(item);
            all.AddEnumValue(item);
        }
        for (const char* item : c.added)
            one.AddEnumValue(item);
        all.AddEnumValues(c.added.data(), static_cast<int>(c.added.size()));
        EXPECT_EQ(EnumItems(all), EnumItems(one));
        root.Destroy();
    }
    DezPropertyHandle root = DezPropertyHandle::Create("Root", eDezUndefined);
    DezPropertyHandle plain = root.Add("Plain", eDezDouble);
    const char* const some[] = {"a"};
    plain.AddEnumValues(some, 1); // not an enumeration: nothing happens
    EXPECT_EQ(plain.GetEnumCount(), 0);
    DezPropertyHandle().AddEnumValues(some, 1);
    root.Destroy();
}

// A fixed list offered again through what its last offer left: whatever happened to
// the enumeration in between, the items are those plain offers give.
TEST(DezPropertyHandle, EnumItemsOfferedAgainAsByPlainOffers)
{
    struct Case
    {
        const char* what;
        EDezType type;
        std::function<void(DezPropertyHandle&)> between;
    };
    const Case cases[] = {
        {"nothing", eDezEnum, [](DezPropertyHandle&) {}},
        {"an item removed", eDezEnum, [](DezPropertyHandle& h) { h.RemoveEnumValue(0); }},
        {"an item renamed", eDezEnum, [](DezPropertyHandle& h) { h.SetEnumValue(1, "x"); }},
        {"an item inserted", eDezEnum, [](DezPropertyHandle& h) { h.InsertEnumValue(0, "x"); }},
        {"another item added", eDezEnum, [](DezPropertyHandle& h) { h.AddEnumValue("x"); }},
        {"a string list", eDezStringList, [](DezPropertyHandle&) {}},
    };
    static const char* const kItems[] = {"a", "b", "c"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezEnumItemsOffer last;
        DezPropertyHandle root = DezPropertyHandle::Create("Root", eDezUndefined);
        DezPropertyHandle plain = root.Add("Plain", c.type);
        DezPropertyHandle offered = root.Add("Offered", c.type);
        for (int round = 0; round < 3; ++round)
        {
            plain.AddEnumValues(kItems, 3);
            offered.AddEnumValues(kItems, 3, last);
            EXPECT_EQ(EnumItems(offered), EnumItems(plain));
            c.between(plain);
            c.between(offered);
        }
        root.Destroy();
    }
    // A descriptor made after the one offered to (perhaps at its address) is offered to.
    DezEnumItemsOffer last;
    for (int round = 0; round < 3; ++round)
    {
        DezPropertyHandle root = DezPropertyHandle::Create("Root", eDezUndefined);
        DezPropertyHandle offered = root.Add("Offered", eDezEnum);
        offered.AddEnumValues(kItems, 3, last);
        EXPECT_EQ(EnumItems(offered), (std::vector<std::string>{"a", "b", "c"}));
        root.Destroy();
    }
}

TEST(DezPropertyHandle, DataTypePagesGiveChildren)
{
    DezPropertyHandle colour = DezPropertyHandle::Create("Colour", eDezDouble3);
    DezPropertyHandle alpha = colour.Add("Alpha", eDezDouble);
    double half = 0.5;
    alpha.Set(&half, eDezDouble, false);
    DezPropertyHandle wrapped = DezPropertyHandle::Create("Derived", colour);
    EXPECT_EQ(wrapped.GetType(), eDezDouble3);
    EXPECT_EQ(wrapped.GetTypeInfo(), colour);

    DezPropertyHandle root = DezPropertyHandle::Create("R", eDezUndefined);
    DezPropertyHandle c = root.Add("Diffuse", wrapped);
    EXPECT_EQ(c.GetType(), eDezDouble3);
    DezPropertyHandle copiedAlpha = c.Find("Alpha", true);
    ASSERT_TRUE(copiedAlpha.Valid()); // the derived type's root children came along
    double got = 0;
    EXPECT_TRUE(copiedAlpha.Get(&got, eDezDouble));
    EXPECT_EQ(got, 0.5);
    EXPECT_FALSE(root.Find("Diffuse", colour, true).Valid());
    EXPECT_EQ(root.Find("Diffuse", wrapped, true), c);
    DezPropertyHandle noType = DezPropertyHandle::Create("N", DezPropertyHandle());
    EXPECT_EQ(noType.GetType(), eDezUndefined);
    noType.Destroy();
    root.Destroy();
    wrapped.Destroy();
    colour.Destroy();
}

TEST(DezPropertyHandle, PushIntoTheClassPage)
{
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    DezPropertyHandle first = DezPropertyHandle::Create(classRoot);
    DezPropertyHandle firstRoot(first.GetPage(), 0);
    DezPropertyHandle p = firstRoot.Add("Size", eDezDouble);
    double size = 3;
    p.Set(&size, eDezDouble, false);
    p.ModifyFlags(DezPropertyFlags::eAnimatable, true);
    DezPropertyHandle other = firstRoot.Add("Other", eDezInt);
    DezPropertyHandle second = DezPropertyHandle::Create(classRoot);
    DezPropertyHandle target(second.GetPage(), 0);
    EXPECT_TRUE(other.ConnectSrc(target)); // connection holders stay with the first page

    EXPECT_FALSE(p.PushPropertiesToParentInstance()); // only on the root
    EXPECT_TRUE(firstRoot.PushPropertiesToParentInstance());
    EXPECT_EQ(first.GetPage()->GetEntryCount(), 1); // only the entry with a holder
    double read = 0;
    EXPECT_TRUE(p.Get(&read, eDezDouble));
    EXPECT_EQ(read, 3);
    EXPECT_TRUE(DezPropertyHandle(classRoot.GetPage(), p.GetId()).Get(&read, eDezDouble));
    EXPECT_EQ(read, 3);
    EXPECT_EQ(p.GetFlags() & DezPropertyFlags::eAnimatable, DezPropertyFlags::eAnimatable);
    EXPECT_EQ(classRoot.Find("Size", true).GetId(), p.GetId());
    EXPECT_EQ(DezPropertyHandle(second.GetPage(), 0).Find("Size", true).GetId(), p.GetId());
    EXPECT_TRUE(other.IsConnectedSrc(target));
    EXPECT_EQ(classRoot.GetReferencedByCount(), 2);
    first.Destroy();
    second.Destroy();
    classRoot.Destroy();
}

namespace
{
// An owner that answers nothing: pages only store it.
struct BareOwner : DezPropertyOwner
{
    bool IsPropertyOwnerInitialized() const override { return false; }
    bool PropertyNotify(EPropertyNotifyType, DezProperty&) override { return true; }
    const char* GetPropertyOwnerName() const override { return ""; }
    DezObject* GetPropertyOwnerObject() override { return nullptr; }
    DezPropertyHandle GetPropertyOwnerRoot() const override { return DezPropertyHandle(); }
};

// A page keeps its root's holder beside its entries and every holder keeps the page's
// owner: both must be what the entries and the page give.
void ExpectHoldersAgreeWithPage(const DezPropertyHandle& root, const char* step)
{
    const DezPropertyPage* page = root.GetPage();
    const DezPropertyEntry* e = page->GetLocalEntry(0);
    EXPECT_EQ(page->GetLocalRootConnect(), e ? e->mConnect : nullptr) << step;
    EXPECT_EQ(root.GetConnectionPoint(), e && e->mConnect ? &e->mConnect->mConnectionPoint : nullptr) << step;
    for (int i = 0; i < page->GetEntryCount(); ++i)
    {
        const DezPropertyConnect* holder = page->GetEntries()[i].mConnect;
        EXPECT_TRUE(!holder || holder->mOwner == page->GetPageDataPtr()) << step;
    }
}

// The owners read from the holders of a property's connections are those of their pages.
void ExpectConnectedOwnersAgree(const DezPropertyHandle& p, DezConnectionPointFilter* filter,
                                const char* step)
{
    for (int i = -1; i <= p.GetSrcCount(filter); ++i)
        EXPECT_EQ(p.GetSrcPageDataPtr(filter, i), p.GetSrc(filter, i).GetPageDataPtr())
            << step << " src " << i;
    for (int i = -1; i <= p.GetDstCount(filter); ++i)
        EXPECT_EQ(p.GetDstPageDataPtr(filter, i), p.GetDst(filter, i).GetPageDataPtr())
            << step << " dst " << i;
    using Owners = std::vector<DezPropertyOwner*>;
    Owners walked, read;
    p.ForEachSrc(
        filter,
        [](void* c, const DezPropertyHandle& source)
        { static_cast<Owners*>(c)->push_back(source.GetPageDataPtr()); },
        &walked);
    p.ForEachSrcPageDataPtr(
        filter, [](void* c, DezPropertyOwner* owner) { static_cast<Owners*>(c)->push_back(owner); }, &read);
    EXPECT_EQ(read, walked) << step;
}
} // namespace

TEST(DezPropertyHandle, HoldersAgreeWithTheirPageThroughEveryChange)
{
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    DezPropertyHandle size = classRoot.Add("Size", eDezDouble);
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    DezPropertyHandle other = DezPropertyHandle::Create("Other", eDezUndefined);
    DezPropertyHandle otherChild = other.Add("Child", eDezInt);
    BareOwner first, second;
    object.SetPageDataPtr(&first);
    const auto agree = [&](const char* step)
    {
        for (const DezPropertyHandle& root : {classRoot, object, other})
            ExpectHoldersAgreeWithPage(root, step);
        for (const DezPropertyHandle& p : {classRoot, object, other, otherChild})
            ExpectConnectedOwnersAgree(p, nullptr, step);
    };
    agree("new pages");
    const double two = 2;
    EXPECT_TRUE(DezPropertyHandle(object.GetPage(), size.GetId()).Set(&two, eDezDouble, false));
    EXPECT_TRUE(object.ConnectSrc(other));
    EXPECT_TRUE(object.ConnectSrc(otherChild));
    EXPECT_TRUE(DezPropertyHandle(object.GetPage(), size.GetId()).ConnectDst(other));
    agree("connected");
    other.SetPageDataPtr(&second); // an owner given after the connections
    object.SetPageDataPtr(&second);
    agree("owners changed");
    EXPECT_EQ(object.GetSrcPageDataPtr(nullptr, 0), &second);
    EXPECT_TRUE(object.ModifyFlags(DezPropertyFlags::eHidden, true));
    EXPECT_TRUE(object.SetFlagsInheritType(DezPropertyFlags::eHidden, DezPropertyFlags::eInherit));
    agree("flags set and reset");
    EXPECT_TRUE(object.DisconnectSrc(other));
    agree("disconnected");
    EXPECT_TRUE(classRoot.ConnectDst(other));
    EXPECT_TRUE(object.ConnectDst(other));
    EXPECT_TRUE(object.PushPropertiesToParentInstance());
    agree("pushed to the class page");
    EXPECT_TRUE(object.IsConnectedDst(other));
    EXPECT_TRUE(classRoot.IsConnectedDst(other));
    classRoot.Destroy(); // the object page takes over what it inherited
    for (const DezPropertyHandle& root : {object, other})
        ExpectHoldersAgreeWithPage(root, "class page gone");
    ExpectConnectedOwnersAgree(other, nullptr, "class page gone");
    EXPECT_TRUE(object.IsConnectedDst(other));
    EXPECT_EQ(other.GetSrcCount(), 2); // the object's root and its size
    object.Destroy();
    EXPECT_EQ(other.GetSrcCount(), 0);
    other.Destroy();
}

TEST(DezPropertyHandle, ClassPageDestroyedFirst)
{
    ClassAndObject* c = new ClassAndObject();
    DezPropertyHandle object = c->object;
    c->visibility.ModifyFlags(DezPropertyFlags::eHidden, true);
    c->translation.SetLabel("dropped");
    DezPropertyHandle t = c->At(c->translation);
    t.ModifyFlags(DezPropertyFlags::eAnimatable, true);
    const uint32_t flagsBefore = c->At(c->visibility).GetFlags();
    const uint32_t tFlagsBefore = t.GetFlags();
    c->classRoot.Destroy();
    // The object page now stands alone and reads what it read before.
    EXPECT_EQ(object.GetPage()->GetParentInstance(), nullptr);
    EXPECT_STREQ(t.GetName(), "Translation");
    EXPECT_STREQ(t.GetLabel(), ""); // descriptor copies keep names and types only
    EXPECT_EQ(t.GetType(), eDezDouble3);
    DezDouble3 v;
    EXPECT_TRUE(t.Get(&v, eDezDouble3));
    EXPECT_EQ(v, DezDouble3(1, 2, 3));
    EXPECT_EQ(DezPropertyHandle(object.GetPage(), c->visibility.GetId()).GetFlags(), flagsBefore);
    EXPECT_EQ(t.GetFlags(), tFlagsBefore);
    EXPECT_EQ(object.Find("Visibility", true).GetId(), c->visibility.GetId());
    c->classRoot = DezPropertyHandle();
    c->object = DezPropertyHandle();
    delete c;
    object.Destroy();
}

TEST(DezPropertyHandle, DestroyProperties)
{
    ClassAndObject c;
    DezPropertyHandle t = c.At(c.translation);
    EXPECT_TRUE(t.Destroy()); // the object only inherits it: removed from the class page
    EXPECT_FALSE(c.classRoot.Find("Translation", true).Valid());
    EXPECT_FALSE(DezPropertyHandle(c.object.GetPage(), 99).Destroy());
}

TEST(DezPropertyHandle, ReferencedByKeepsOrderWhilePagesGo)
{
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    struct Owner : DezPropertyOwner
    {
        bool IsPropertyOwnerInitialized() const override { return true; }
        bool PropertyNotify(EPropertyNotifyType, DezProperty&) override { return true; }
        const char* GetPropertyOwnerName() const override { return "o"; }
        DezObject* GetPropertyOwnerObject() override { return nullptr; }
        DezPropertyHandle GetPropertyOwnerRoot() const override { return mRoot; }
        DezPropertyHandle mRoot;
    } owners[5];
    for (Owner& o : owners)
    {
        o.mRoot = DezPropertyHandle::Create(classRoot);
        o.mRoot.SetPageDataPtr(&o);
    }
    owners[1].mRoot.Destroy();
    owners[3].mRoot.Destroy();
    EXPECT_EQ(classRoot.GetReferencedByCount(), 3);
    EXPECT_EQ(classRoot.GetReferencedBy(0), static_cast<DezPropertyOwner*>(&owners[0]));
    EXPECT_EQ(classRoot.GetReferencedBy(1), static_cast<DezPropertyOwner*>(&owners[2]));
    EXPECT_EQ(classRoot.GetReferencedBy(2), static_cast<DezPropertyOwner*>(&owners[4]));
    EXPECT_EQ(classRoot.GetReferencedBy(3), nullptr);
    DezPropertyHandle clone = DezPropertyHandle::Create(owners[0].mRoot);
    EXPECT_TRUE(clone.IsAReferenceTo());
    EXPECT_EQ(clone.GetReferenceTo(), static_cast<DezPropertyOwner*>(&owners[0]));
    EXPECT_FALSE(owners[0].mRoot.IsAReferenceTo()); // the class page has no owner
    clone.Destroy();
    for (int i : {0, 2, 4})
        owners[i].mRoot.Destroy();
    EXPECT_EQ(classRoot.GetReferencedByCount(), 0);
    classRoot.Destroy();
}

TEST(DezPropertyHandle, WritingTheInheritedValueKeepsNoCopyForEveryPlainType)
{
    // Plain values read as their own type are compared in place, other reads convert
    // first: for each, writing the value the class page holds leaves or drops the
    // object's copy, and any other value gives it one.
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    const bool yes = true, no = false;
    const int one = 1, two = 2;
    const long long big = 1LL << 40, bigger = (1LL << 40) + 1;
    const float quarter = 0.25f, half = 0.5f;
    const double zero = 0.0, negativeZero = -0.0, pi = 3.5;
    const DezDouble3 a(1, 2, 3), b(1, 2, 4);
    const DezDouble4 c(1, 2, 3, 4), d(0, 2, 3, 4);
    struct Case
    {
        const char* name;
        EDezType type;        // of the property
        EDezType writtenType; // of the values written
        const void* held;
        const void* same;
        const void* other;
    } cases[] = {
        {"bool", eDezBool, eDezBool, &yes, &yes, &no},
        {"int", eDezInt, eDezInt, &one, &one, &two},
        {"enum", eDezEnum, eDezEnum, &one, &one, &two},
        {"long long", eDezLongLong, eDezLongLong, &big, &big, &bigger},
        {"float", eDezFloat, eDezFloat, &quarter, &quarter, &half},
        {"double", eDezDouble, eDezDouble, &pi, &pi, &zero},
        {"negative zero", eDezDouble, eDezDouble, &zero, &negativeZero, &pi},
        {"double3", eDezDouble3, eDezDouble3, &a, &a, &b},
        {"double4", eDezDouble4, eDezDouble4, &c, &c, &d},
        {"int into double", eDezDouble, eDezInt, &one, &one, &two},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        DezPropertyHandle onClass = classRoot.Add(k.name, k.type);
        ASSERT_TRUE(onClass.Set(k.held, k.writtenType, false));
        DezPropertyHandle onObject(object.GetPage(), onClass.GetId());
        EXPECT_FALSE(onObject.Set(k.same, k.writtenType, true)); // nothing to write
        EXPECT_EQ(object.GetPage()->GetEntryCount(), 0);
        EXPECT_TRUE(onObject.Set(k.other, k.writtenType, true));
        EXPECT_EQ(object.GetPage()->GetEntryCount(), 1);
        EXPECT_TRUE(onObject.Set(k.same, k.writtenType, true)); // the copy goes
        EXPECT_EQ(object.GetPage()->GetEntryCount(), 0);
    }
    object.Destroy();
    classRoot.Destroy();
}

TEST(DezPropertyHandle, FirstWritesAlongAChainOfThree)
{
    // A clone of an object of a class. The clone's first write of a property gives it
    // one local entry (of the parent id of the property) holding its own copy; the
    // object between holds, by case, nothing, a flags record only, or a value of its
    // own. Then: the same value again, a changed value, and a new class default, which
    // reaches every page holding no value of its own.
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    DezPropertyHandle compound = classRoot.Add("Compound", eDezDouble3);
    DezPropertyHandle object = DezPropertyHandle::Create(classRoot);
    DezPropertyHandle clone = DezPropertyHandle::Create(object);
    const double one = 1, two = 2, three = 3, four = 4;
    const DezDouble3 a(1, 2, 3), b(4, 5, 6), c(7, 8, 9);
    const DezDateTime d1(1, 2, 2003, 4, 5, 6, 7), d2(8, 9, 2010, 11, 12, 13, 14), d3(15, 10, 2020, 1, 2, 3, 4);
    const DezString s1("one"), s2("two"), s3("three"), s4("four");
    enum Middle
    {
        eNothing,
        eFlagsOnly,
        eValue
    };
    struct Case
    {
        const char* name;
        EDezType type;
        bool child;   // a child of "Compound", not of the root
        Middle middle;
        const void* classValue;
        const void* middleValue; // for eValue
        const void* first;
        const void* changed;
        const void* newDefault;
    } cases[] = {
        {"double", eDezDouble, false, eNothing, &one, nullptr, &two, &three, &four},
        {"double on a flags record", eDezDouble, false, eFlagsOnly, &one, nullptr, &two, &three, &four},
        {"double over an object value", eDezDouble, false, eValue, &one, &two, &three, &four, &one},
        {"child double", eDezDouble, true, eNothing, &one, nullptr, &two, &three, &four},
        {"child double on a flags record", eDezDouble, true, eFlagsOnly, &one, nullptr, &two, &three, &four},
        {"double3", eDezDouble3, false, eValue, &a, &b, &c, &a, &b},
        {"date", eDezDateTime, true, eFlagsOnly, &d1, nullptr, &d2, &d3, &d2},
        {"string", eDezString, false, eNothing, &s1, nullptr, &s2, &s3, &s4},
        {"child string over an object value", eDezString, true, eValue, &s1, &s2, &s3, &s4, &s1},
    };
    const auto holds = [](const DezPropertyPage* page, int id, const void* value, EDezType type)
    {
        const DezPropertyValue* held = page->GetValue(id);
        return held && held->GetType() == type && DezTypeCompare(held->GetValuePtr(), value, type);
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        DezPropertyHandle onClass = (k.child ? compound : classRoot).Add(k.name, k.type);
        const int id = onClass.GetId();
        ASSERT_TRUE(onClass.Set(k.classValue, k.type, false));
        DezPropertyHandle onObject(object.GetPage(), id), onClone(clone.GetPage(), id);
        if (k.middle == eFlagsOnly)
        {
            ASSERT_TRUE(onObject.ModifyFlags(DezPropertyFlags::eHidden, true));
        }
        if (k.middle == eValue)
        {
            ASSERT_TRUE(onObject.Set(k.middleValue, k.type, true));
        }
        const void* above = k.middle == eValue ? k.middleValue : k.classValue;
        const DezPropertyPage* page = clone.GetPage();
        const int entries = page->GetEntryCount();
        const uint32_t flags = onClone.GetFlags();

        // The first write: one new entry, its own value, the flags still inherited.
        const uint64_t entryChanges = DezPropertyPage::GetEntryChangeCount();
        const uint64_t valueChanges = DezPropertyPage::GetValueChangeCount();
        EXPECT_TRUE(onClone.Set(k.first, k.type, true));
        EXPECT_GT(DezPropertyPage::GetEntryChangeCount(), entryChanges);
        EXPECT_GT(DezPropertyPage::GetValueChangeCount(), valueChanges);
        EXPECT_EQ(page->GetEntryCount(), entries + 1);
        const DezPropertyEntry* local = page->GetLocalEntry(id);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->mParentId, k.child ? compound.GetId() : 0);
        EXPECT_EQ(local->mInfo, nullptr);
        EXPECT_EQ(local->mConnect, nullptr);
        EXPECT_EQ(local->mFlags.GetMask(), 0u);
        ASSERT_NE(local->mValue, nullptr);
        EXPECT_EQ(local->mValue->GetRef(), 1);
        EXPECT_EQ(onClone.GetValueInheritType(false), DezPropertyFlags::eOverride);
        EXPECT_EQ(onClone.GetFlags(), flags);
        EXPECT_TRUE(holds(page, id, k.first, k.type));
        EXPECT_TRUE(holds(object.GetPage(), id, above, k.type));
        EXPECT_TRUE(holds(classRoot.GetPage(), id, k.classValue, k.type));

        // The same value, then a changed one: written in place, no new entry.
        const DezPropertyValue* copy = local->mValue;
        EXPECT_TRUE(onClone.Set(k.first, k.type, true));
        EXPECT_TRUE(onClone.Set(k.changed, k.type, true));
        EXPECT_EQ(page->GetEntryCount(), entries + 1);
        EXPECT_EQ(page->GetLocalEntry(id)->mValue, copy);
        EXPECT_TRUE(holds(page, id, k.changed, k.type));

        // A new class default reaches the pages that hold no value of their own.
        EXPECT_TRUE(onClass.Set(k.newDefault, k.type, true));
        EXPECT_TRUE(holds(object.GetPage(), id, k.middle == eValue ? k.middleValue : k.newDefault, k.type));
        EXPECT_TRUE(holds(page, id, k.changed, k.type));
        // Dropped, the clone's copy gives way to what the pages above hold now.
        EXPECT_TRUE(onClone.SetValueInheritType(DezPropertyFlags::eInherit));
        EXPECT_EQ(page->GetLocalEntry(id), nullptr);
        EXPECT_TRUE(holds(page, id, k.middle == eValue ? k.middleValue : k.newDefault, k.type));
    }
    clone.Destroy();
    object.Destroy();
    classRoot.Destroy();
}

TEST(DezPropertyHandle, PagesMadeInRoomLiveAndEndAsOnTheHeap)
{
    // The same steps on a page made in a room and on one made on the heap: overridden
    // values, a root connection (its holder kept in the page), and the end, which
    // disconnects, leaves the class page and leaves the room reusable.
    DezPropertyHandle classRoot = DezPropertyHandle::Create("C", eDezUndefined);
    std::vector<DezPropertyHandle> classProperties;
    for (int i = 0; i < 6; ++i)
        classProperties.push_back(classRoot.Add(("P" + std::to_string(i)).c_str(), eDezInt));
    DezPropertyHandle other = DezPropertyHandle::Create("Other", eDezUndefined);
    alignas(void*) unsigned char room[DezPropertyHandle::kPageRoomSize];
    for (int round = 0; round < 3; ++round)
    {
        const bool inRoom = round != 1;
        DezPropertyHandle page =
            inRoom ? DezPropertyHandle::CreateInRoom(room, classRoot) : DezPropertyHandle::Create(classRoot);
        EXPECT_EQ(page.GetPage() == static_cast<void*>(room), inRoom);
        EXPECT_TRUE(page.ConnectDst(other));
        for (int i = 0; i < 6; ++i)
        {
            const int value = 10 * round + i;
            EXPECT_TRUE(DezPropertyHandle(page.GetPage(), classProperties[size_t(i)].GetId())
                            .Set(&value, eDezInt, false));
        }
        EXPECT_EQ(page.GetPage()->GetEntryCount(), 7);
        for (int i = 0; i < 6; ++i)
        {
            int value = -1;
            EXPECT_TRUE(
                DezPropertyHandle(page.GetPage(), classProperties[size_t(i)].GetId()).Get(&value, eDezInt));
            EXPECT_EQ(value, 10 * round + i);
        }
        EXPECT_EQ(other.GetSrc(nullptr, 0), page);
        EXPECT_EQ(classRoot.GetReferencedByCount(), 1);
        EXPECT_TRUE(page.Destroy());
        EXPECT_EQ(other.GetSrcCount(), 0);
        EXPECT_EQ(classRoot.GetReferencedByCount(), 0);
    }
    DezPropertyHandle standalone = DezPropertyHandle::CreateInRoom(room, "Alone", eDezBool);
    EXPECT_STREQ(standalone.GetName(), "Alone");
    EXPECT_EQ(standalone.GetType(), eDezBool);
    EXPECT_TRUE(standalone.Destroy());
    other.Destroy();
    classRoot.Destroy();
}

TEST(DezPropertyHandle, RawConnections)
{
    ClassAndObject c;
    DezPropertyHandle classT = c.translation;
    DezPropertyHandle other = DezPropertyHandle::Create("Other", eDezUndefined);
    DezPropertyHandle otherChild = other.Add("X", eDezDouble);
    EXPECT_TRUE(classT.ConnectSrc(other));
    EXPECT_TRUE(classT.ConnectSrc(otherChild));
    EXPECT_EQ(classT.GetSrcCount(), 2);
    EXPECT_EQ(classT.GetSrc(nullptr, 1), otherChild);
    EXPECT_FALSE(classT.GetSrc(nullptr, 2).Valid());
    EXPECT_EQ(other.GetDstCount(), 1);
    EXPECT_EQ(other.GetDst(nullptr, 0), classT);
    // The object's property inherits the class holder but has none of its own.
    DezPropertyHandle t = c.At(c.translation);
    EXPECT_EQ(t.GetSrcCount(), 0);
    EXPECT_FALSE(t.IsConnectedSrc(other));
    EXPECT_TRUE(classT.IsConnectedSrc(other));
    EXPECT_TRUE(other.IsConnectedDst(classT));
    EXPECT_TRUE(classT.DisconnectSrc(other));
    EXPECT_FALSE(classT.DisconnectSrc(other));
    EXPECT_TRUE(otherChild.DisconnectDst(classT));
    EXPECT_EQ(classT.GetSrcCount(), 0);
    EXPECT_FALSE(classT.ConnectSrc(DezPropertyHandle()));
    EXPECT_FALSE(classT.ConnectSrc(DezPropertyHandle(other.GetPage(), 42)));
    // Connecting from the object page gives it a holder of its own.
    EXPECT_TRUE(t.ConnectDst(other));
    EXPECT_EQ(t.GetDstCount(), 1);
    EXPECT_EQ(other.GetSrc(nullptr, 0), t);
    EXPECT_TRUE(t.ClearConnectCache());
    EXPECT_TRUE(classT.WipeAllConnections());
    other.Destroy(); // its holder disconnects from t on the way out
    EXPECT_EQ(t.GetDstCount(), 0);
}

TEST(DezPropertyHandle, ConnectedDescendantsAreTheWalkedOnesWithHoldersOfTheirOwn)
{
    // The walk over connected descendants gives, in order, exactly the descendants of
    // the general walk that hold connections of their own, whatever else the object
    // page holds (changed values, connections of the class page, a property of its own).
    ClassAndObject c;
    DezPropertyHandle group = c.classRoot.Add("Group", eDezUndefined);
    DezPropertyHandle inner = group.Add("Inner", eDezDouble);
    DezPropertyHandle last = c.classRoot.Add("Last", eDezInt);
    DezPropertyHandle other = DezPropertyHandle::Create("Other", eDezUndefined);
    DezPropertyHandle own = c.object.Add("Own", eDezInt);
    auto walks = [&](const DezPropertyHandle& from) {
        std::vector<int> general, connected;
        for (DezPropertyHandle d = from.GetFirstDescendent(); d.Valid(); d = from.GetNextDescendent(d))
            if (d.GetConnectionPoint())
                general.push_back(d.GetId());
        for (DezPropertyHandle d = from.GetNextConnectedDescendent(from); d.Valid();
             d = from.GetNextConnectedDescendent(d))
            connected.push_back(d.GetId());
        EXPECT_EQ(connected, general);
        return connected;
    };
    EXPECT_TRUE(walks(c.object).empty());
    DezDouble3 w(4, 5, 6);
    c.At(c.translation).Set(&w, eDezDouble3, true); // a local entry without connections
    EXPECT_TRUE(c.visibility.ConnectSrc(other));   // a holder in the class page only
    EXPECT_TRUE(walks(c.object).empty());
    EXPECT_TRUE(c.At(last).ConnectSrc(other));
    EXPECT_TRUE(c.At(inner).ConnectDst(other));
    EXPECT_TRUE(own.ConnectSrc(other));
    EXPECT_TRUE(c.object.ConnectDst(other)); // the root itself is not a descendant
    EXPECT_EQ(walks(c.object), (std::vector<int>{inner.GetId(), last.GetId(), own.GetId()}));
    EXPECT_EQ(walks(c.At(group)), (std::vector<int>{inner.GetId()}));
    EXPECT_TRUE(walks(c.At(last)).empty());
    EXPECT_FALSE(DezPropertyHandle().GetNextConnectedDescendent(c.object).Valid());
    other.Destroy();
}

namespace
{
// Accepts the connection points of properties held by one page.
class PageFilter : public DezConnectionPointFilter
{
public:
    explicit PageFilter(DezPropertyPage* page) : mPage(page) {}
    bool IsValid(DezConnectionPoint* point) const override
    {
        const DezPropertyConnect* holder = static_cast<const DezPropertyConnect*>(point->GetData());
        return holder && holder->mPage == mPage;
    }
    bool IsEqual(const DezConnectionPointFilter* other) const override
    {
        const PageFilter* f = dynamic_cast<const PageFilter*>(other);
        return f && f->mPage == mPage;
    }
    DezPropertyPage* mPage;
};
} // namespace

TEST(DezPropertyHandle, FilteredCountsAndWipeMode)
{
    DezPropertyHandle scene = DezPropertyHandle::Create("Scene", eDezUndefined);
    DezPropertyHandle a = DezPropertyHandle::Create("A", eDezUndefined);
    DezPropertyHandle b = DezPropertyHandle::Create("B", eDezUndefined);
    DezPropertyHandle bChild = b.Add("X", eDezInt);
    scene.ConnectSrc(a);
    scene.ConnectSrc(bChild);
    scene.ConnectSrc(b);
    PageFilter onlyB(b.GetPage());
    EXPECT_EQ(scene.GetSrcCount(&onlyB), 2);
    EXPECT_EQ(scene.GetSrc(&onlyB, 0), bChild);
    EXPECT_EQ(scene.GetSrc(&onlyB, 1), b);
    EXPECT_FALSE(scene.GetSrc(&onlyB, 2).Valid());
    BareOwner owner;
    b.SetPageDataPtr(&owner);
    ExpectConnectedOwnersAgree(scene, &onlyB, "walked list");
    // A long list is read through a kept view.
    std::vector<DezPropertyHandle> more;
    for (int i = 0; i < 12; ++i)
    {
        more.push_back(DezPropertyHandle::Create("M", eDezUndefined));
        scene.ConnectSrc(more.back());
        more.back().SetPageDataPtr(&owner);
    }
    more.push_back(b.Add("Y", eDezInt));
    scene.ConnectSrc(more.back());
    ExpectConnectedOwnersAgree(scene, &onlyB, "viewed list");
    EXPECT_EQ(scene.GetSrcCount(&onlyB), 3);
    for (DezPropertyHandle& m : more)
        m.GetId() == 0 ? m.Destroy() : scene.DisconnectSrc(m);
    scene.DisconnectSrc(bChild);
    EXPECT_EQ(scene.GetSrcCount(&onlyB), 1);
    EXPECT_TRUE(scene.ClearConnectCache());
    EXPECT_EQ(scene.GetSrcCount(&onlyB), 1); // rebuilt on demand

    // In wipe mode a released holder forgets its connections without telling anyone.
    DezPropertyOwner::SetWipeMode(true);
    a.Destroy();
    EXPECT_EQ(scene.GetSrcCount(), 2);
    scene.Destroy();
    b.Destroy();
    DezPropertyOwner::SetWipeMode(false);
    EXPECT_FALSE(DezPropertyOwner::GetWipeMode());
}
