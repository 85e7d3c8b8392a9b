/*
 * Tests the base object through small classes registered with a manager at run time. The fixture
 * makes a manager for each test and destroys it afterwards; objects are created from it by name,
 * and their properties, clones, events and stored content are then checked. One class has three
 * properties and counts how often its class defaults are built, a subclass of it adds nothing but
 * a class of its own, and a third carries one integer as content. Class ids are static, so they
 * are assigned again whenever a manager registers the classes.
 */
#include "diviva/objects/dezobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezlistener.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobjectevents.h"
#include "diviva/objects/dezstream.h"
#include "diviva/objects/deztempfileperipheral.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezmediaclip.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace objecttest
{

// A small class with three properties, registered at run time through the manager.
class Widget : public DezObject
{
    DEZ_OBJECT_DECLARE(Widget, DezObject)
public:
    DezPropertyT<double> Size;
    DezPropertyT<int> Count;
    DezPropertyT<DezString> Label;
    // Static and so shared by all tests that make a Widget; a test reading it resets it first.
    static inline int sForcedBuilds = 0;

protected:
    // Runs for each object, but forceSet is true only when the defaults of the class are being
    // built, which the counter records. The parent's properties are constructed first.
    void ConstructProperties(bool forceSet) override
    {
        ParentClass::ConstructProperties(forceSet);
        if (forceSet)
            ++sForcedBuilds;
        Size.StaticInit(this, "Size", 2.0, forceSet);
        Count.StaticInit(this, "Count", 3, forceSet);
        Label.StaticInit(this, "Label", DezString("none"), forceSet);
    }
};
DEZ_OBJECT_IMPLEMENT(Widget)
Widget::Widget(DezManager& manager, const char* name) : DezObject(manager, name) {}

// Has the same properties as Widget, so any difference in equality or copying comes from the class
// alone.
class SubWidget : public Widget
{
    DEZ_OBJECT_DECLARE(SubWidget, Widget)
};
DEZ_OBJECT_IMPLEMENT(SubWidget)
SubWidget::SubWidget(DezManager& manager, const char* name) : Widget(manager, name) {}

struct DezObjectTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        // Widget has to be registered before SubWidget, whose registration passes Widget::ClassId
        // as the parent.
        Widget::ClassId =
            mManager->Internal_RegisterDezClass("Widget", DezObject::ClassId, &Widget::Allocate);
        SubWidget::ClassId =
            mManager->Internal_RegisterDezClass("SubWidget", Widget::ClassId, &SubWidget::Allocate);
    }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

} // namespace objecttest
using namespace objecttest;

// Needs to be the first test in the process to create a manager: the id counter is not reset by
// destroying one, so the id 0 expected for the root library occurs once.
TEST(DezObjectProcess, FirstObjectHasIdZeroAndTheDocumentedFlags)
{
    DezManager* manager = DezManager::Create();
    DezObject* first = DezObject::Create(manager, "first");
    DezObject* second = DezObject::Create(manager, "second");
    ASSERT_NE(first, nullptr);
    // The manager's root library is the first object of the process.
    EXPECT_EQ(manager->GetRootLibrary()->GetUniqueID(), 0u);
    EXPECT_GT(first->GetUniqueID(), 0u);
    EXPECT_EQ(second->GetUniqueID(), first->GetUniqueID() + 1);
    // Saved as a number because the object goes away with its manager before the value is used.
    const uint64_t secondId = second->GetUniqueID();
    // 37 is 32 + 4 + 1, so exactly three flag bits are set on a new object; another default flag
    // would change this sum.
    EXPECT_EQ(first->GetAllObjectFlags(), 37u);
    EXPECT_FALSE(first->GetSelected());
    EXPECT_TRUE(first->ContentIsLocked());
    EXPECT_EQ(first->GetRuntimeClassId(), DezObject::ClassId);
    EXPECT_FALSE(first->IsRuntimePlug());
    EXPECT_STREQ(first->GetName(), "first");
    manager->Destroy();
    // Ids keep increasing across managers.
    manager = DezManager::Create();
    EXPECT_GT(manager->GetRootLibrary()->GetUniqueID(), secondId);
    EXPECT_GT(DezObject::Create(manager, "third")->GetUniqueID(), manager->GetRootLibrary()->GetUniqueID());
    manager->Destroy();
}

TEST_F(DezObjectTest, CreateWithContainerMakesAMemberAndRegistersOnce)
{
    DezObject* container = DezObject::Create(mManager, "container");
    // The container is already counted, so the member may add just one, although it is both
    // created and connected.
    const int before = mManager->GetObjectCount();
    DezObject* member = DezObject::Create(container, "member");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(mManager->GetObjectCount(), before + 1);
    EXPECT_EQ(container->GetSrcObjectCount(), 1);
    EXPECT_EQ(container->GetSrcObject(0), member);
    EXPECT_EQ(member->GetDstObject(0), container);
    // The casts pick the overload; a bare nullptr would fit the object and the manager form
    // equally.
    EXPECT_EQ(DezObject::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    EXPECT_EQ(DezObject::Create(static_cast<DezManager*>(nullptr), "x"), nullptr);
    // An abstract class creates nothing and registers nothing.
    EXPECT_EQ(mManager->CreateNewObjectFromClassId(DezMediaClip::ClassId, "clip"), nullptr);
    EXPECT_EQ(mManager->GetObjectCount(), before + 1);
}

// The class default page is built with the first instance and shared: two objects cause one forced
// build. When the last instance is destroyed the page pointer becomes null, and the next object
// builds it again with the original defaults.
TEST_F(DezObjectTest, PropertiesInheritClassDefaultsAndClassPageIsRebuilt)
{
    Widget::sForcedBuilds = 0;
    Widget* a = Widget::Create(mManager, "a");
    Widget* b = Widget::Create(mManager, "b");
    EXPECT_EQ(Widget::sForcedBuilds, 1);
    EXPECT_TRUE(a->GetClassRootProperty().IsValid());
    EXPECT_DOUBLE_EQ(b->Size.Get(), 2.0);
    EXPECT_EQ(a->GetFlatPropertyCount(), 3);
    // The write stays with a; b goes on reading the class default.
    a->Size.Set(5.0);
    EXPECT_DOUBLE_EQ(b->Size.Get(), 2.0);
    EXPECT_EQ(Widget::ClassId.GetInstanceRef(), 2);
    a->Destroy();
    b->Destroy();
    EXPECT_EQ(Widget::ClassId.GetInstanceRef(), 0);
    EXPECT_EQ(*Widget::ClassId.GetRootClassDefaultPropertyPage(), nullptr);
    Widget* c = Widget::Create(mManager, "c");
    EXPECT_EQ(Widget::sForcedBuilds, 2);
    EXPECT_DOUBLE_EQ(c->Size.Get(), 2.0);
}

TEST_F(DezObjectTest, EqualityCopyAndReset)
{
    Widget* a = Widget::Create(mManager, "a");
    Widget* b = Widget::Create(mManager, "b");
    SubWidget* s = SubWidget::Create(mManager, "s");
    // Names take no part in equality, since "a" equals "b" while the property values agree.
    EXPECT_TRUE(*a == *b);
    b->Count.Set(4);
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a != *b);
    // Every value matches, but the classes differ, and that alone makes them unequal.
    EXPECT_FALSE(*a == *s);

    // Copying needs another object of exactly the same class: neither the object itself nor one of
    // a derived class qualifies. Copy also takes over the name, which is why a is called "b"
    // afterwards.
    EXPECT_TRUE(a->Copyable(*b));
    EXPECT_FALSE(a->Copyable(*a));
    EXPECT_FALSE(a->Copyable(*s));
    a->Copy(*b);
    EXPECT_EQ(a->Count.Get(), 4);
    EXPECT_STREQ(a->GetName(), "b");
    s->Count.Set(9);
    a->Copy(*s); // different classes: nothing happens
    EXPECT_EQ(a->Count.Get(), 4);

    a->ResetProperties();
    EXPECT_EQ(a->Count.Get(), 3);
    // The object still has the name "b" and equals a fresh one by its values alone.
    EXPECT_TRUE(*a == *Widget::Create(mManager, "fresh"));
}

TEST_F(DezObjectTest, ReferenceCloneFollowsItsSourceDeepCloneDoesNot)
{
    Widget* source = Widget::Create(mManager, "source");
    source->Size.Set(7.0);
    auto* deep = static_cast<Widget*>(source->Clone(DezObject::eDeepClone));
    auto* ref = static_cast<Widget*>(source->Clone(DezObject::eReferenceClone));
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(ref, nullptr);
    // A value outside the clone types gives null and no object.
    EXPECT_EQ(source->Clone(static_cast<DezObject::ECloneType>(5)), nullptr);
    EXPECT_STREQ(deep->GetName(), "source");
    EXPECT_DOUBLE_EQ(deep->Size.Get(), 7.0);
    EXPECT_DOUBLE_EQ(ref->Size.Get(), 7.0);
    EXPECT_TRUE(ref->IsAReferenceTo());
    EXPECT_EQ(ref->GetReferenceTo(), source);
    EXPECT_EQ(source->GetReferencedByCount(), 1);
    // The reference clone has no value of its own yet and reads the source's, so it sees 8.0 while
    // the deep clone keeps 7.0.
    source->Size.Set(8.0);
    EXPECT_DOUBLE_EQ(ref->Size.Get(), 8.0);
    EXPECT_DOUBLE_EQ(deep->Size.Get(), 7.0);
    // Setting a value on the clone ends the following for that property: it stays 1.0 when the
    // source moves to 9.0.
    ref->Size.Set(1.0);
    source->Size.Set(9.0);
    EXPECT_DOUBLE_EQ(ref->Size.Get(), 1.0);
}

TEST_F(DezObjectTest, UserDataAndFlags)
{
    DezObject* object = DezObject::Create(mManager, "o");
    int x = 0, y = 0;
    object->SetUserDataPtr(7, &x);
    // A second pointer under the same id replaces the first; an id never used gives null.
    object->SetUserDataPtr(7, &y);
    object->SetUserDataPtr(8, &x);
    EXPECT_EQ(object->GetUserDataPtr(7), &y);
    EXPECT_EQ(object->GetUserDataPtr(8), &x);
    EXPECT_EQ(object->GetUserDataPtr(9), nullptr);
    object->SetObjectFlags(DezObject::eSelected | DezObject::eSystem, true);
    EXPECT_TRUE(object->GetSelected());
    // Clears one of the two flags set together, and the other has to survive.
    object->SetSelected(false);
    EXPECT_TRUE(object->GetObjectFlags(DezObject::eSystem));
    EXPECT_FALSE(object->GetObjectFlags(DezObject::eSelected));
}

namespace
{
class ChangeListener : public DezListener
{
public:
    void OnChanged(const DezObjectPropertyChanged& event)
    {
        mNames.push_back(event.mProperty.GetNameAsCStr());
    }
    std::vector<std::string> mNames;
};
} // namespace

TEST_F(DezObjectTest, PropertyChangesReachListeners)
{
    Widget* w = Widget::Create(mManager, "w");
    // Local to the test, so it is gone before TearDown destroys the object it is bound to.
    ChangeListener listener;
    listener.Bind(*w, &ChangeListener::OnChanged);
    w->Count.Set(12);
    w->Size.Set(1.5);
    ASSERT_EQ(listener.mNames.size(), 2u);
    EXPECT_EQ(listener.mNames[0], "Count");
    EXPECT_EQ(listener.mNames[1], "Size");
}

TEST_F(DezObjectTest, UrlAndLocalize)
{
    DezObject* object = DezObject::Create(mManager, "o");
    // SetUrl needs a property named "Url" on the object; without one it returns false and GetUrl
    // gives empty text.
    EXPECT_FALSE(object->SetUrl("file.dez"));
    EXPECT_STREQ(object->GetUrl().Buffer(), "");
    DezProperty::Create(object, DezUrlDT, "Url");
    EXPECT_TRUE(object->SetUrl("file.dez"));
    EXPECT_STREQ(object->GetUrl().Buffer(), "file.dez");
    EXPECT_STREQ(object->Localize("id"), "id");
    EXPECT_EQ(object->ContentLoad(), 0); // no document, no peripheral
    EXPECT_EQ(object->ContentUnload(), 0);
}

namespace objecttest
{
// An object whose content is one integer, written to and read from a stream.
class Payload : public DezObject
{
    DEZ_OBJECT_DECLARE(Payload, DezObject)
public:
    // Succeeds only when all bytes were written. ContentReadFrom has to read the same size, since
    // nothing else marks the length of the content.
    bool ContentWriteTo(DezStream& stream) const override
    {
        return stream.Write(&mValue, int(sizeof(mValue))) == int(sizeof(mValue));
    }
    bool ContentReadFrom(const DezStream& stream) override
    {
        return stream.Read(&mValue, int(sizeof(mValue))) == int(sizeof(mValue));
    }
    int mValue = 0;
};
DEZ_OBJECT_IMPLEMENT(Payload)
Payload::Payload(DezManager& manager, const char* name) : DezObject(manager, name) {}
} // namespace objecttest

TEST_F(DezObjectTest, TempFilePeripheralKeepsContents)
{
    Payload::ClassId = mManager->Internal_RegisterDezClass("Payload", DezObject::ClassId, &Payload::Allocate);
    Payload* object = Payload::Create(mManager, "p");
    ASSERT_NE(TMPFILE_PERIPHERAL, nullptr);
    DezPeripheral& peripheral = *TMPFILE_PERIPHERAL;
    EXPECT_FALSE(peripheral.LoadContentOf(object)); // never unloaded
    EXPECT_FALSE(peripheral.UnloadContentOf(nullptr));
    // True already, although loading just failed: it does not tell whether content was stored.
    EXPECT_TRUE(peripheral.CanLoadContentOf(object));
    object->mValue = 41;
    ASSERT_TRUE(peripheral.UnloadContentOf(object));
    object->mValue = 42;
    ASSERT_TRUE(peripheral.UnloadContentOf(object)); // supersedes the first block
    // Wiped so that the 42 can only come from the stored block; 41 would mean that the older one
    // was read.
    object->mValue = 0;
    ASSERT_TRUE(peripheral.LoadContentOf(object));
    EXPECT_EQ(object->mValue, 42);
    // Two unloads leave one record, and loading does not remove it.
    EXPECT_EQ(static_cast<TempFilePeripheral&>(peripheral).GetStore().GetRecordCount(), 1);
    DezObject* plain = DezObject::Create(mManager, "plain");
    EXPECT_FALSE(peripheral.UnloadContentOf(plain)); // writes no content
    // The null peripheral accepts any unload but keeps nothing, so the load after it fails.
    EXPECT_TRUE(NULL_PERIPHERAL->UnloadContentOf(plain));
    EXPECT_FALSE(NULL_PERIPHERAL->LoadContentOf(plain));
    peripheral.Reset();
    EXPECT_FALSE(peripheral.LoadContentOf(object));
}

TEST_F(DezObjectTest, ReferenceCloneOutlivesItsSource)
{
    Widget* source = Widget::Create(mManager, "source");
    source->Size.Set(6.0);
    source->SetObjectFlags(DezObject::eSelected, true);
    auto* ref = static_cast<Widget*>(source->Clone(DezObject::eReferenceClone));
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(ref->GetSelected()); // flags come from the source
    EXPECT_EQ(ref->GetRuntimeClassId(), source->GetRuntimeClassId());
    // Destroying the source clears the clone's reference. The clone stays usable and still counts
    // as an instance of the class until its own Destroy.
    source->Destroy();
    EXPECT_EQ(ref->GetReferenceTo(), nullptr);
    ref->Count.Set(2);
    EXPECT_EQ(ref->Count.Get(), 2);
    ref->Destroy();
    EXPECT_EQ(Widget::ClassId.GetInstanceRef(), 0);
}

TEST_F(DezObjectTest, NamesAndPrefixes)
{
    DezObject* object = DezObject::Create(mManager, "ns:box");
    object->SetNameSpace("ns");
    EXPECT_STREQ(object->GetNameOnly().Buffer(), "box");
    EXPECT_STREQ(object->GetNameSpaceOnly().Buffer(), "ns");
    // Changes the current name only. The next checks show that the "ns:" part is kept by the
    // prefix functions, which deal with "::" prefixes.
    object->SetName("ns:lid");
    EXPECT_STREQ(object->GetInitialName(), "ns:box");
    EXPECT_STREQ(object->GetNameWithoutNameSpacePrefix().Buffer(), "ns:lid");
    object->SetInitialName("plain");
    EXPECT_STREQ(object->GetName(), "plain");
    // The run-time class now differs from the C++ class, so the object counts as a run-time plug
    // and takes its prefix, "Model::", from the node class.
    object->SetRuntimeClassId(DezNode::ClassId);
    EXPECT_STREQ(object->GetNameSpacePrefix().Buffer(), "Model::");
    EXPECT_STREQ(object->GetNameWithNameSpacePrefix().Buffer(), "Model::plain");
    EXPECT_TRUE(object->IsRuntimePlug());
}
