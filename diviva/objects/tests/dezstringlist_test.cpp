/*
 * Checks a list of texts, each paired with a 64-bit reference, against plain vectors of expected
 * strings. Texts enter singly, as ready-made items or as one tilde-separated string, and GetText
 * joins them again. Most checks concern positions out of range, who owns an item, which lookups
 * heed case and whether copies are independent. A subclass that counts calls shows that bulk
 * operations also pass through the virtual InsertAt and RemoveAt, which derived lists depend on.
 */
#include "diviva/objects/dezstringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

std::vector<std::string> Texts(const DezStringList& list)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i)
        texts.emplace_back(list.GetStringAt(i));
    return texts;
}

using V = std::vector<std::string>;

// Records every insertion and removal that reaches the virtual hooks.
class WatchedList : public DezStringList
{
public:
    int InsertAt(int index, const char* text, uint64_t reference = 0) override
    {
        ++mInserts;
        // Calls the base by its qualified name; a plain call would come straight back here without
        // end.
        return DezStringList::InsertAt(index, text, reference);
    }
    void RemoveAt(int index) override
    {
        ++mRemoves;
        DezStringList::RemoveAt(index);
    }
    int mInserts = 0;
    int mRemoves = 0;
};

} // namespace

TEST(DezStringList, SetTextSplitsAtEveryTilde)
{
    struct Case
    {
        const char* text;
        V items;
    };
    // Each tilde ends an item, and what follows the last one counts only if it is not empty. So
    // "a~" gives one item, "~" one empty item and "~a" two.
    const Case cases[] = {
        {"a~b~c", {"a", "b", "c"}}, {"a~~b", {"a", "", "b"}}, {"a~", {"a"}}, {"~", {""}},   {"~~", {"", ""}},
        {"~a", {"", "a"}},          {"abc", {"abc"}},         {"", {}},      {nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        DezStringList list;
        // An earlier item with a non-zero reference shows that SetText replaces the contents and
        // that new items start at reference 0.
        list.Add("old", 7);
        list.SetText(c.text);
        EXPECT_EQ(Texts(list), c.items);
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.GetReferenceAt(i), 0u);
    }
}

TEST(DezStringList, GetTextAppendsJoinedTexts)
{
    DezStringList list;
    DezString out("x");
    list.GetText(out);
    EXPECT_STREQ(out.Buffer(), "x");

    list.Add("a");
    list.Add("b");
    // Appends to what the string already holds, so the caller must clear it to get the list alone.
    list.GetText(out);
    EXPECT_STREQ(out.Buffer(), "xa~b");

    // A text with empty pieces survives the trip through its text form.
    list.SetText("p~~q~");
    // SetText left three items, "p", "" and "q". With these two added, the second empty piece lies
    // inside the text, where it survives; at the very end it would be dropped.
    list.Add("");
    list.Add("r");
    DezString text;
    list.GetText(text);
    EXPECT_STREQ(text.Buffer(), "p~~q~~r");
    DezStringList back;
    back.SetText(text.Buffer());
    EXPECT_EQ(Texts(back), Texts(list));
}

TEST(DezStringList, InsertAccessAndBounds)
{
    DezStringList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Add("a", 10), 0);
    EXPECT_EQ(list.Add(nullptr, 11), 1);
    EXPECT_STREQ(list.GetStringAt(1), "");
    EXPECT_EQ(list.InsertAt(-1, "z"), -1);
    EXPECT_EQ(list.GetCount(), 2);
    // An index past the end is brought back to the count, here 2, whereas a negative one is
    // refused.
    EXPECT_EQ(list.InsertAt(99, "c", 12), 2);
    EXPECT_EQ(list.InsertAt(0, "first", 9), 0);
    EXPECT_EQ(Texts(list), (V{"first", "a", "", "c"}));
    // The insertion at the front moved "c" from 2 to 3, and its reference moved with it.
    EXPECT_EQ(list.GetReferenceAt(3), 12u);
    list.SetReferenceAt(3, ~uint64_t(0));
    EXPECT_EQ(list.GetReferenceAt(3), ~uint64_t(0));
    EXPECT_STREQ(list[1]->mString.Buffer(), "a");
    EXPECT_EQ(list.GetItemAt(1)->mReference, 10u);

    EXPECT_EQ(list.GetStringAt(5), nullptr);
    EXPECT_EQ(list.GetStringAt(-1), nullptr);
    EXPECT_FALSE(list.SetStringAt(5, "q"));
    EXPECT_FALSE(list.SetStringAt(-1, "q"));
    EXPECT_TRUE(list.SetStringAt(2, "b"));
    // The argument points into the text being replaced, so it must be read before the old text is
    // released.
    EXPECT_TRUE(list.SetStringAt(1, list.GetStringAt(1))); // its own text
    EXPECT_EQ(Texts(list), (V{"first", "a", "b", "c"}));

    // Removing outside the list does nothing.
    list.RemoveAt(4);
    list.RemoveAt(-1);
    EXPECT_EQ(list.GetCount(), 4);
    list.RemoveAt(0);
    list.RemoveLast();
    EXPECT_EQ(Texts(list), (V{"a", "b"}));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    list.RemoveLast();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(DezStringList, ItemsOwnedByTheList)
{
    DezStringList list;
    list.Add("a");
    // Made with DezNew because the list takes ownership and frees the item itself.
    auto* item = DezNew<DezStringListItem>("b", 5);
    EXPECT_EQ(list.AddItem(item), 1);
    EXPECT_EQ(list.FindItem(item), 1);
    EXPECT_EQ(list.Find(item), 1);
    // Refused insertions return -1 and leave the list as it was.
    EXPECT_EQ(list.InsertItemAt(-1, item), -1);
    EXPECT_EQ(list.InsertItemAt(0, nullptr), -1);

    auto* other = DezNew<DezStringListItem>("b", 6);
    EXPECT_EQ(list.FindItem(other), -1);
    // RemoveIt goes by identity, not by text. The refused item still belongs to the test, which
    // inserts it next.
    EXPECT_FALSE(list.RemoveIt(other)); // same text, another item
    EXPECT_EQ(list.InsertItemAt(0, other), 0);
    EXPECT_TRUE(list.Remove(item));
    EXPECT_FALSE(list.Remove(item));
    EXPECT_EQ(Texts(list), (V{"b", "a"}));
    EXPECT_EQ(list.GetReferenceAt(0), 6u);
    // The remaining items are freed with the list (checked by the leak sanitizer).
}

TEST(DezStringList, FindAndRemoveByText)
{
    DezStringList list;
    list.Add("abc", 1);
    list.Add("Abc", 2);
    list.Add("abc", 3);
    list.Add("", 4);
    EXPECT_EQ(list.FindIndex("ABC"), -1);
    EXPECT_EQ(list.FindIndex("Abc"), 1);
    EXPECT_EQ(list.FindIndex("abc"), 0);
    EXPECT_EQ(list.FindIndex(static_cast<const char*>(nullptr)), 3);
    // The cast selects the overload that searches by reference instead of by text.
    EXPECT_EQ(list.FindIndex(uint64_t(3)), 2);
    EXPECT_EQ(list.FindIndex(uint64_t(99)), -1);
    EXPECT_EQ(list.FindReference("abc"), 1u);
    // Zero stands for not found, so a stored reference of 0 looks the same to the caller.
    EXPECT_EQ(list.FindReference("zzz"), 0u);

    // Removes just the first match; the later "abc" with reference 3 is then the one found.
    EXPECT_TRUE(list.Remove("abc"));
    EXPECT_EQ(list.FindReference("abc"), 3u);
    EXPECT_FALSE(list.Remove("ABC"));
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(DezStringList, SortAndBinarySearch)
{
    DezStringList list;
    list.SetText("delta~Bravo~alpha~Charlie~abc");
    // Sorting ignores case. By character code "Bravo" and "Charlie" would come before "abc".
    list.Sort();
    EXPECT_EQ(Texts(list), (V{"abc", "alpha", "Bravo", "Charlie", "delta"}));

    EXPECT_EQ(list.FindIndex("ABC"), -1);
    ASSERT_NE(list.FindEqual("ABC"), nullptr);
    EXPECT_STREQ(list.FindEqual("ABC")->mString.Buffer(), "abc");
    EXPECT_STREQ(list.FindEqual("charlie")->mString.Buffer(), "Charlie");
    EXPECT_EQ(list.FindEqual("echo"), nullptr);
    // The list must be sorted for these lookups. FindEqual accepts "charlie" for "Charlie", while
    // this one also demands the same case.
    EXPECT_EQ(list.FindCaseSensitive("charlie"), nullptr);
    EXPECT_STREQ(list.FindCaseSensitive("Charlie")->mString.Buffer(), "Charlie");
    EXPECT_STREQ(list.FindCaseSensitive("delta")->mString.Buffer(), "delta");
    EXPECT_EQ(DezStringList().FindEqual("a"), nullptr);

    // Texts equal but for case keep their order.
    DezStringList same;
    same.Add("b", 1);
    same.Add("A", 2);
    same.Add("a", 3);
    same.Add("B", 4);
    same.Sort();
    // "A" was added before "a" and "b" before "B", and each pair keeps that order.
    EXPECT_EQ(Texts(same), (V{"A", "a", "b", "B"}));
}

TEST(DezStringList, CopiesKeepTextsAndReferences)
{
    DezStringList list;
    list.Add("a", 1);
    list.Add("", 2);
    list.Add("c", 3);

    DezStringList copy(list);
    EXPECT_EQ(Texts(copy), Texts(list));
    // The items themselves are duplicated, so each list can free its own.
    EXPECT_NE(copy.GetItemAt(0), list.GetItemAt(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(copy.GetReferenceAt(i), uint64_t(i + 1));

    DezStringList assigned;
    assigned.Add("gone");
    assigned = list;
    EXPECT_EQ(Texts(assigned), Texts(list));
    EXPECT_EQ(assigned.GetReferenceAt(2), 3u);

    DezStringList& self = assigned;
    // Copying a list onto itself must not clear it first, or the source would be gone.
    assigned = self;
    assigned.CopyFrom(&assigned);
    EXPECT_EQ(Texts(assigned), Texts(list));

    assigned.CopyFrom(nullptr);
    EXPECT_EQ(assigned.GetCount(), 0);
}

TEST(DezStringList, AddingAndRemovingGoThroughTheVirtualHooks)
{
    WatchedList list;
    list.SetText("a~b~c"); // 3 inserts
    list.Add("d");         // 1
    EXPECT_EQ(list.mInserts, 4);
    EXPECT_TRUE(list.Remove("b"));
    list.RemoveLast();
    EXPECT_EQ(list.mRemoves, 2);
    list.CopyFrom(nullptr); // clears the remaining 2
    EXPECT_EQ(list.mRemoves, 4);

    DezStringList source;
    source.SetText("x~y");
    list.CopyFrom(&source);
    // The list was empty, so the two copied texts add two inserts to the earlier 4.
    EXPECT_EQ(list.mInserts, 6);
    list.Clear();
    // Clear removes items one by one through the hook: 4 before, 2 now.
    EXPECT_EQ(list.mRemoves, 6);
}

TEST(DezStringList, LongTextRoundTrip)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + (i % 100 == 0 ? "~~" : "~");
    DezStringList list;
    list.SetText(text.c_str());
    // Each multiple of 100 is followed by a second tilde, which adds an empty item: 200 among
    // 20000 numbers.
    EXPECT_EQ(list.GetCount(), 20000 + 200);
    DezString back;
    list.GetText(back);
    // The tilde after 19999 only ended that item, so GetText does not give it back and it is added
    // here.
    EXPECT_EQ(std::string(back.Buffer()) + "~", text);
}
