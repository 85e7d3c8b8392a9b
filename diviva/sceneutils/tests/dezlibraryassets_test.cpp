/*
 * Tests moving assets from one library to another and cloning a single asset. Each test starts
 * from a fresh manager holding two libraries, with two materials in the first that share one
 * texture, and adds what it needs to that wiring. Results are read back through library
 * membership, property connections and, for the file test, a temporary folder on disk.
 */
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{

class LibraryAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mFrom = DezLibrary::Create(mManager, "from");
        mTo = DezLibrary::Create(mManager, "to");
        mFirst = DezSurfaceLambert::Create(mFrom, "first");
        mSecond = DezSurfaceLambert::Create(mFrom, "second");
        // Created on the manager, not on mFrom; the fixture ties it to that library only through
        // the two Diffuse connections below.
        mTexture = DezFileTexture::Create(mManager, "shared");
        mFirst->Diffuse.ConnectSrcObject(mTexture);
        mSecond->Diffuse.ConnectSrcObject(mTexture);
    }
    void TearDown() override { mManager->Destroy(); }

    // Counts connections instead of answering yes or no, so an object connected twice shows up as
    // 2.
    static int MemberCount(const DezLibrary* library, const DezObject* object)
    {
        int found = 0;
        for (int i = 0, n = library->mRootProperty.GetSrcObjectCount(); i < n; ++i)
            found += library->mRootProperty.GetSrcObject(i) == object;
        return found;
    }

    DezManager* mManager = nullptr;
    DezLibrary* mFrom = nullptr;
    DezLibrary* mTo = nullptr;
    DezSurfaceLambert* mFirst = nullptr;
    DezSurfaceLambert* mSecond = nullptr;
    DezFileTexture* mTexture = nullptr;
};

// Both selected assets and the texture they share move once each; a binding table
// they use stays behind. A library with nothing matching moves nothing and answers true.
TEST_F(LibraryAssetsTest, ImportMovesAssetsWithTheirDependentsOnce)
{
    auto* table = DezBindingTable::Create(mManager, "table");
    mFirst->mRootProperty.ConnectSrcObject(table);
    // Selects by material type only, so the texture can arrive in mTo only as a dependent. Two
    // materials lead to it, which is why a count of exactly 1 matters.
    const DezCriteria materials = DezCriteria::ObjectType(DezSurfaceLambert::ClassId);
    ASSERT_TRUE(mTo->ImportAssets(mFrom, materials));
    for (const DezObject* moved : {static_cast<DezObject*>(mFirst), static_cast<DezObject*>(mSecond),
                                   static_cast<DezObject*>(mTexture)})
    {
        EXPECT_EQ(MemberCount(mTo, moved), 1) << moved->GetName();
        EXPECT_EQ(MemberCount(mFrom, moved), 0) << moved->GetName();
    }
    EXPECT_EQ(MemberCount(mTo, table), 0);
    // The test linked the table only to mFirst, yet expects it as a member of mFrom once mFirst
    // has left.
    EXPECT_EQ(MemberCount(mFrom, table), 1);
    EXPECT_EQ(mFirst->Diffuse.GetSrcObject(), mTexture);

    // Both materials have left mFrom by now, so the same criteria match nothing and the member
    // count must stay put.
    const int members = mTo->mRootProperty.GetSrcObjectCount();
    EXPECT_TRUE(mTo->ImportAssets(mFrom, materials));
    EXPECT_EQ(mTo->mRootProperty.GetSrcObjectCount(), members);
}

// With a source file, the files the assets name beside their own library are copied
// into the media folder beside this library's file, and the URLs name the copies.
TEST_F(LibraryAssetsTest, ImportCopiesFilesIntoTheMediaFolder)
{
    std::string patternText = ::testing::TempDir() + "dezlibXXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    char* pattern = patternText.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // Only src is made here; finding the copy under lib means the import created that folder
    // itself.
    fs::create_directories(root + "/src");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the import.
    std::ofstream(root + "/src/wood.png") << "wood";
    // "wood.png" is relative to the folder of from.dzl, giving src/wood.png; the target's to.dzl
    // gives the media folder lib/to.dzm.
    mFrom->GetDocumentInfo()->DocumentUrl.Set(DezString((root + "/src/from.dzl").c_str()));
    mTo->GetDocumentInfo()->SrcDocumentUrl.Set(DezString((root + "/lib/to.dzl").c_str()));
    DezProperty url = DezProperty::Create(mFirst, DezXRefUrlDT, "Path");
    const DezString value("wood.png");
    url.Set(&value, eDezString, true);

    EXPECT_TRUE(mTo->ImportAssets(mFrom));
    std::ifstream copy(root + "/lib/to.dzm/wood.png");
    std::string text;
    // If the copy is missing, the text stays empty and the comparison fails.
    copy >> text;
    EXPECT_EQ(text, "wood");
    DezString rewritten;
    url.Get(&rewritten, eDezString);
    // The bare file name is expected, without the media folder in front.
    EXPECT_STREQ(rewritten.Buffer(), "wood.png");
    // The checks since the folder was made are EXPECTs, which do not leave the test, so a failed
    // one still reaches this cleanup.
    fs::remove_all(root);
}

// The asset's clone is a reference clone of it, connected to the clone of its
// texture, not to the texture; a null asset gives null.
TEST_F(LibraryAssetsTest, CloneAssetBringsItsDependents)
{
    auto* target = DezLibrary::Create(mManager, "target");
    DezObject* clone = mFrom->CloneAsset(mFirst, target);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, mFirst);
    ASSERT_TRUE(clone->Is<DezSurfaceLambert>());
    EXPECT_EQ(clone->GetReferenceTo(), mFirst);
    DezObject* texture = static_cast<DezSurfaceLambert*>(clone)->Diffuse.GetSrcObject();
    // Must stop the test on null: null also differs from mTexture, and the type check below
    // dereferences the pointer.
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture, mTexture);
    EXPECT_TRUE(texture->Is<DezFileTexture>());
    // Cloning must leave the source asset connected to its own texture.
    EXPECT_EQ(mFirst->Diffuse.GetSrcObject(), mTexture);
    EXPECT_EQ(mFrom->CloneAsset(nullptr, target), nullptr);
}

} // namespace
