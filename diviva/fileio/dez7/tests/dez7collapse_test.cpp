// External objects collapsed below "Externals" for the write and put back afterwards.
#include "dez7writefixture.h"

#include "diviva/geometry/dezimplementation.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Counts the documents connected as sources of a document. The tests below use it to check that no
// collapsed document is left in the scene once the write has returned.
int DocumentsIn(DezDocument* document)
{
    return document->GetSrcObjectCount(DezCriteria::ObjectType(DezDocument::ClassId));
}
} // namespace

TEST_F(Dez7WriterTest, WithoutExternalsNothingIsCollapsed)
{
    AddNode("node");
    const std::string text = WriteFile(mScene);
    EXPECT_EQ(text.find("Externals"), std::string::npos);
    EXPECT_EQ(DocumentsIn(mScene), 0);
}

TEST_F(Dez7WriterTest, LibraryObjectsAreWrittenInACollapsedDocumentAndGoBack)
{
    // Scene and library get different addresses, so each address found in the library's record
    // below can be traced to the document it came from.
    mScene->GetDocumentInfo()->SrcDocumentUrl.Set(DezString("/work/scene.dez"));
    mScene->GetDocumentInfo()->DocumentUrl.Set(DezString("/out/scene.dez"));
    DezDocument* library = DezDocument::Create(mManager, "lib");
    library->GetDocumentInfo()->SrcDocumentUrl.Set(DezString("/libs/lib.dez"));
    library->GetDocumentInfo()->DocumentUrl.Set(DezString("/libs/saved.dez"));
    DezGenericNode* shared = DezGenericNode::Create(library, "shared");
    // Two library objects that depend on each other: the walk still ends.
    DezGenericNode* partner = DezGenericNode::Create(library, "partner");
    shared->ConnectSrcObject(partner);
    partner->ConnectSrcObject(shared);
    // Created on the manager and not in a document, so it has none to go back to. After the write
    // its document must be null again, not the library or the scene.
    DezImplementation* loose = DezImplementation::Create(mManager, "loose");
    shared->AddImplementation(loose);
    // The clone is the only object placed in the scene, and its reference to the original is what
    // leads the write to the library.
    DezObject* instance = shared->Clone(DezObject::eReferenceClone, mScene);
    ASSERT_NE(instance, nullptr);

    const std::string text = WriteFile(mScene);
    const std::string documents = Section(text, "Documents");
    EXPECT_NE(documents.find("\"Externals\", \"Document\""), std::string::npos) << documents;
    const size_t lib = documents.find("\"lib\", \"Document\"");
    ASSERT_NE(lib, std::string::npos) << documents;
    // Cuts away the records before the library's, so their address lines cannot satisfy the checks
    // that follow.
    const std::string libRecord = documents.substr(lib);
    EXPECT_EQ(PLine(libRecord, "Original_SrcDocumentUrl"),
              "P: \"Original_SrcDocumentUrl\", \"KString\", \"Url\", \"\", \"/libs/lib.dez\"")
        << libRecord;
    EXPECT_NE(PLine(libRecord, "Original_DocumentUrl").find("\"/libs/saved.dez\""), std::string::npos);
    // In the file the library carries the scene's source address, and its own survives only under
    // the "Original_" name.
    EXPECT_NE(PLine(libRecord, "SrcDocumentUrl").find("\"/work/scene.dez\""), std::string::npos) << libRecord;
    const std::string objects = Section(text, "Objects");
    for (const DezObject* o : {static_cast<DezObject*>(shared), static_cast<DezObject*>(partner)})
        EXPECT_NE(objects.find("GenericNode: " + std::to_string(IdOf(o)) + ","), std::string::npos) << o->GetName();
    EXPECT_NE(objects.find("Implementation: " + std::to_string(IdOf(loose)) + ","), std::string::npos) << objects;

    // Collapsing is visible only in the file. Afterwards each object has its former document, the
    // scene holds no document, and the added property is gone from the library.
    EXPECT_EQ(shared->GetDocument(), library);
    EXPECT_EQ(partner->GetDocument(), library);
    EXPECT_EQ(loose->GetDocument(), nullptr);
    EXPECT_EQ(DocumentsIn(mScene), 0);
    EXPECT_FALSE(library->GetDocumentInfo()->FindProperty("Original_SrcDocumentUrl").IsValid());

    // The scene still holds the clone, so the missing "Externals" now comes from the option alone.
    SetOption("COLLAPSE EXTERNALS", false);
    EXPECT_EQ(WriteFile(mScene).find("Externals"), std::string::npos);
}
