/*
 * Checks that a new scene reference starts with empty strings, a depth of 0 and cleared flags, and
 * that its properties can be reached both as members and by name. A second reference made after
 * the first was changed shows that values belong to the object and not to the class.
 */
#include "diviva/scenegraph/dezscenereference.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezmanager.h"

using namespace diviva;

TEST(DezSceneReference, NewReferenceHasEmptyStaticProperties)
{
    DezManager* manager = DezManager::Create();
    // The cast gives the null pointer a type, which selects the form of Create that takes a
    // containing object; without a container nothing is created.
    EXPECT_EQ(DezSceneReference::Create(static_cast<DezObject*>(nullptr), "r"), nullptr);
    DezSceneReference* reference = DezSceneReference::Create(manager, "ref");
    ASSERT_NE(reference, nullptr);
    EXPECT_STREQ(DezSceneReference::ClassId.GetName(), "DezSceneReference");
    EXPECT_STREQ(DezSceneReference::ClassId.GetObjectTypePrefix(), "SceneReference::");
    EXPECT_TRUE(reference->Is<DezSceneReference>());

    for (DezPropertyT<DezString>* p :
         {&reference->ReferenceFilePath, &reference->ReferenceNameSpace, &reference->ReferenceNodeName,
          &reference->ProxyManagerName, &reference->ProxyTag})
        EXPECT_STREQ(p->Get().Buffer(), "");
    EXPECT_EQ(reference->ReferenceDepth.Get(), 0);
    for (DezPropertyT<bool>* p :
         {&reference->IsLoaded, &reference->IsLocked, &reference->IsOriginalProxy, &reference->IsActiveProxy})
        EXPECT_FALSE(p->Get());
    for (const char* name :
         {"ReferenceFilePath", "ReferenceNameSpace", "ReferenceNodeName", "ReferenceDepth", "IsLoaded",
          "IsLocked", "IsOriginalProxy", "IsActiveProxy", "ProxyManagerName", "ProxyTag"})
    {
        DezProperty p = reference->FindProperty(name);
        ASSERT_TRUE(p.IsValid()) << name;
        // The static flag marks properties declared by the class, as opposed to ones added to a
        // single object later.
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << name;
    }

    reference->ReferenceFilePath.Set(DezString("scenes/a.dez"));
    reference->IsLoaded.Set(true);
    // Created after the first reference was modified, so values leaking into the class defaults
    // would show up here.
    DezSceneReference* second = DezSceneReference::Create(manager, "ref2");
    EXPECT_STREQ(second->ReferenceFilePath.Get().Buffer(), "");
    EXPECT_FALSE(second->IsLoaded.Get());
    EXPECT_STREQ(reference->ReferenceFilePath.Get().Buffer(), "scenes/a.dez");
    manager->Destroy();
}
