#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezdocument.h"

using namespace diviva;

namespace
{

template <class T> std::vector<T*> Items(const DezArray<T*>& array)
{
    std::vector<T*> items;
    for (int i = 0; i < array.GetCount(); ++i)
        items.push_back(array[i]);
    return items;
}

} // namespace

TEST(DezDocumentReferences, PathToRootDocument)
{
    DezManager* manager = DezManager::Create();
    DezDocument* root = DezDocument::Create(manager, "R");
    DezDocument* inner = DezDocument::Create(root, "D");
    EXPECT_STREQ(inner->GetPathToRootDocument().Buffer(), "R::D");
    EXPECT_STREQ(root->GetPathToRootDocument().Buffer(), "R");

    DezArray<DezDocument*> path;
    path.Add(inner);
    inner->GetDocumentPathToRootDocument(path);
    EXPECT_EQ(Items(path), (std::vector<DezDocument*>{root, inner}));
    root->GetDocumentPathToRootDocument(path);
    EXPECT_EQ(Items(path), (std::vector<DezDocument*>{root}));
    inner->GetDocumentPathToRootDocument(path, false); // keeps what it held, in front of it
    EXPECT_EQ(Items(path), (std::vector<DezDocument*>{root, inner, root}));
    manager->Destroy();
}

TEST(DezDocumentReferences, ReferencesBetweenDocuments)
{
    DezManager* manager = DezManager::Create();
    DezDocument* d = DezDocument::Create(manager, "D");
    DezDocument* e = DezDocument::Create(manager, "E");
    DezDocument* eSub = DezDocument::Create(e, "ESub");
    DezObject* o1 = DezObject::Create(e, "o1");
    DezObject* o2 = DezObject::Create(e, "o2");
    DezObject* o3 = DezObject::Create(eSub, "o3");

    DezObject* r1 = o1->Clone(DezObject::eReferenceClone, d);
    DezObject* r2 = o1->Clone(DezObject::eReferenceClone, d);
    DezObject* r3 = o2->Clone(DezObject::eReferenceClone, d);
    ASSERT_NE(r1, nullptr);
    ASSERT_EQ(r1->GetReferenceTo(), o1);
    ASSERT_EQ(r1->GetDocument(), d);
    DezDocument* dSub = DezDocument::Create(d, "DSub");
    DezObject* r4 = o3->Clone(DezObject::eReferenceClone, dSub);

    DezArray<DezDocument*> documents;
    documents.Add(d); // emptied first
    EXPECT_EQ(d->GetReferencedDocuments(documents), 2);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{e, eSub})); // the sub-document, not E
    EXPECT_EQ(e->GetReferencedDocuments(documents), 0);

    EXPECT_EQ(e->GetReferencingDocuments(documents), 2);
    // E's members in order: ESub first (referenced from DSub), then o1 and o2.
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{dSub, d}));

    DezArray<DezObject*> objects;
    EXPECT_EQ(d->GetReferencedObjects(e, objects), 2);
    EXPECT_EQ(Items(objects), (std::vector<DezObject*>{o1, o2}));
    EXPECT_EQ(d->GetReferencedObjects(eSub, objects), 1);
    EXPECT_EQ(Items(objects), (std::vector<DezObject*>{o3}));

    EXPECT_EQ(e->GetReferencingObjects(d, objects), 3);
    EXPECT_EQ(Items(objects), (std::vector<DezObject*>{r1, r2, r3}));
    EXPECT_EQ(eSub->GetReferencingObjects(d, objects), 1);
    EXPECT_EQ(Items(objects), (std::vector<DezObject*>{r4}));

    EXPECT_EQ(d->GetReferencedObjects(nullptr, objects), 0);
    EXPECT_EQ(objects.GetCount(), 0);
    objects.Add(o1);
    EXPECT_EQ(d->GetReferencingObjects(nullptr, objects), 0);
    EXPECT_EQ(objects.GetCount(), 0);
    manager->Destroy();
}

TEST(DezDocumentReferences, DocumentsNestedInACycleAreSearchedOnce)
{
    DezManager* manager = DezManager::Create();
    DezDocument* a = DezDocument::Create(manager, "A");
    DezDocument* b = DezDocument::Create(a, "B");
    DezDocument* c = DezDocument::Create(b, "C");
    // A malformed file: the innermost document holds the outermost one again.
    ASSERT_TRUE(c->ConnectSrcObject(a));
    DezDocument* e = DezDocument::Create(manager, "E");
    DezObject* target = DezObject::Create(e, "target");
    DezObject* reference = target->Clone(DezObject::eReferenceClone, c);
    ASSERT_NE(reference, nullptr);

    DezArray<DezDocument*> documents;
    DezArray<DezObject*> objects;
    for (DezDocument* start : {a, b, c})
    {
        EXPECT_EQ(start->GetReferencedDocuments(documents), 1) << start->GetName();
        EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{e}));
        EXPECT_EQ(start->GetReferencedObjects(e, objects), 1) << start->GetName();
        EXPECT_EQ(Items(objects), (std::vector<DezObject*>{target}));
        EXPECT_EQ(e->GetReferencingObjects(start, objects), 1) << start->GetName();
        EXPECT_EQ(Items(objects), (std::vector<DezObject*>{reference}));
        EXPECT_EQ(start->GetReferencingDocuments(documents), 0) << start->GetName();
    }
    EXPECT_EQ(e->GetReferencingDocuments(documents), 1);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{c}));
    c->DisconnectSrcObject(a);
    manager->Destroy();
}

// Nested documents are searched where they stand among the members, depth first: a
// reference inside a sub-document counts before the references listed after it.
TEST(DezDocumentReferences, NestedDocumentsAreSearchedWhereTheyStand)
{
    DezManager* manager = DezManager::Create();
    std::vector<DezDocument*> targets;
    std::vector<DezObject*> objects;
    for (const char* name : {"E1", "E2", "E3", "E4"})
    {
        targets.push_back(DezDocument::Create(manager, name));
        objects.push_back(DezObject::Create(targets.back(), "o"));
    }
    DezDocument* d = DezDocument::Create(manager, "D");
    DezDocument* empty = DezDocument::Create(manager, "Empty");
    DezDocument::Create(empty, "EmptySub");
    DezObject::Create(empty, "plain");

    objects[0]->Clone(DezObject::eReferenceClone, d);
    DezDocument* sub = DezDocument::Create(d, "Sub");
    objects[1]->Clone(DezObject::eReferenceClone, sub);
    DezDocument* subSub = DezDocument::Create(sub, "SubSub");
    objects[3]->Clone(DezObject::eReferenceClone, subSub);
    objects[2]->Clone(DezObject::eReferenceClone, d);
    objects[0]->Clone(DezObject::eReferenceClone, d);
    DezObject::Create(d, "plain");

    DezArray<DezDocument*> documents;
    EXPECT_EQ(d->GetReferencedDocuments(documents), 4);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{targets[0], targets[1], targets[3], targets[2]}));
    EXPECT_EQ(sub->GetReferencedDocuments(documents), 2);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{targets[1], targets[3]}));
    EXPECT_EQ(empty->GetReferencedDocuments(documents), 0);
    EXPECT_EQ(targets[0]->GetReferencingDocuments(documents), 1);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{d}));
    EXPECT_EQ(targets[3]->GetReferencingDocuments(documents), 1);
    EXPECT_EQ(Items(documents), (std::vector<DezDocument*>{subSub}));
    manager->Destroy();
}

namespace
{

// The referenced documents found by fetching each member by its index, depth first
// through sub-documents: the plain walk the document's own walk must match.
void PlainReferencedDocuments(const DezDocument* document, std::vector<const DezDocument*>& entered,
                              std::vector<DezDocument*>& out)
{
    entered.push_back(document);
    auto add = [&out](const DezObject* object)
    {
        DezObject* owner = object ? object->GetDocument() : nullptr;
        auto* found = owner && owner->Is<DezDocument>() ? static_cast<DezDocument*>(owner) : nullptr;
        if (found && std::find(out.begin(), out.end(), found) == out.end())
            out.push_back(found);
    };
    for (int i = 0, n = document->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* member = document->GetSrcObject(i);
        if (!member)
            continue;
        add(member->GetReferenceTo());
        if (member->Is<DezDocument>() &&
            std::find(entered.begin(), entered.end(), member) == entered.end())
            PlainReferencedDocuments(static_cast<DezDocument*>(member), entered, out);
    }
    add(document->GetReferenceTo());
}

} // namespace

// Many members, with sub-documents at the start, in the middle and at the end or none:
// the walk finds what the plain index walk finds, in the same order.
TEST(DezDocumentReferences, ReferencedDocumentsMatchThePlainIndexWalk)
{
    for (const char* layout : {"rrpr", "Drrpr", "rrDrpr", "rrprD", "rDDr", "D"})
    {
        SCOPED_TRACE(layout);
        DezManager* manager = DezManager::Create();
        std::vector<DezObject*> sources;
        for (int i = 0; i < 6; ++i)
        {
            const std::string name = "T" + std::to_string(i);
            DezDocument* target = DezDocument::Create(manager, name.c_str());
            sources.push_back(DezObject::Create(target, "o"));
        }
        DezDocument* d = DezDocument::Create(manager, "D");
        int next = 0;
        for (const char* c = layout; *c; ++c)
        {
            if (*c == 'r')
                sources[next++ % 6]->Clone(DezObject::eReferenceClone, d);
            else if (*c == 'p')
                DezObject::Create(d, "plain");
            else
            {
                DezDocument* sub = DezDocument::Create(d, "Sub");
                sources[next++ % 6]->Clone(DezObject::eReferenceClone, sub);
                sources[next++ % 6]->Clone(DezObject::eReferenceClone, sub);
            }
        }
        std::vector<const DezDocument*> entered;
        std::vector<DezDocument*> expected;
        PlainReferencedDocuments(d, entered, expected);
        DezArray<DezDocument*> documents;
        EXPECT_EQ(d->GetReferencedDocuments(documents), static_cast<int>(expected.size()));
        EXPECT_EQ(Items(documents), expected);
        manager->Destroy();
    }
}
