// Cache records read from DEZ 7 files: cached effects, and the channel type of
// vertex-cache deformers taken from their Maya cache.
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/geometry/dezmesh.h"

namespace diviva::testing
{

// The record is typed by hand: a NodeAttribute whose last header string is "CachedEffect". The
// reader has to arrive at the right class from such a record, and take Category from a plain enum
// line with no item list.
TEST_F(Dez7ReaderTest, CachedEffectRecordsReadAsCachedEffects)
{
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"NodeAttribute\" {\n\t}\n}\nObjects:  {\n"
        "\tNodeAttribute: 10, \"NodeAttribute::fx\", \"CachedEffect\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"Category\", \"enum\", \"\", \"\",1\n\t\t}\n\t}\n}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* effect = static_cast<DezCachedEffect*>(scene->FindSrcObject("fx"));
    ASSERT_NE(effect, nullptr);
    // The cast above checks nothing at run time, so the class is confirmed here before members of
    // DezCachedEffect are called.
    ASSERT_TRUE(effect->Is<DezCachedEffect>());
    EXPECT_EQ(effect->GetAttributeType(), DezNodeAttribute::eCachedEffect);
    EXPECT_EQ(effect->GetCategory(), 1);
    scene->Destroy(true);
}

// Each round writes a small Maya cache, ties a deformer to one of its channels by name, sends the
// scene through a file and checks the type read back. The spelling varies in case too: "Normals"
// has to give 1.
TEST_F(Dez7ReaderTest, DeformerChannelTypesComeFromTheirMayaCache)
{
    const struct
    {
        const char* interpretation;
        int type;
    } cases[] = {{"positions", 0}, {"Normals", 1}, {"uvSet", 2}, {"binormals", 4}, {"userData", 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.interpretation);
        DezScene* source = DezScene::Create(mManager, "source");
        const std::string description = Path("anim.xml");
        DezCache* cache = DezCache::Create(source, "cache");
        cache->SetCacheFileName("anim.xml", description.c_str());
        cache->SetCacheFileFormat(DezCache::eMayaCache);
        // Opens with a first channel "other" that is "positions" in every round. Since that
        // interpretation means 0, a lookup that ignored ChannelName and took the first channel
        // would give 0 and fail in the other cases.
        ASSERT_TRUE(cache->OpenFileForWrite(DezCache::eMCOneFile, 30.0, "other", DezCache::eMCX,
                                            DezCache::eFloatVectorArray, "positions"));
        unsigned int index = 0;
        ASSERT_TRUE(cache->AddChannel("chan", DezCache::eFloatVectorArray, c.interpretation, index));
        ASSERT_TRUE(cache->CloseFile());
        DezVertexCacheDeformer* deformer = DezVertexCacheDeformer::Create(source, "playback");
        deformer->SetCache(cache);
        deformer->ChannelName.Set(DezString("chan"));
        // 3 is what "userData" maps to; in the other cases the result must differ from it, so a
        // stored 3 passed through unchanged would be noticed.
        deformer->ChannelType.Set(3);
        DezMesh* mesh = DezMesh::Create(source, "body");
        mesh->InitControlPoints(3);
        mesh->AddDeformer(deformer);
        DezNode* node = DezNode::Create(source, "body");
        node->SetNodeAttribute(mesh);
        source->GetRootNode()->AddChild(node);

        DezScene* scene = WriteAndRead(source, DezWriterDez7::eAscii);
        auto* read = static_cast<DezVertexCacheDeformer*>(scene->FindSrcObject("playback"));
        ASSERT_TRUE(read && read->Is<DezVertexCacheDeformer>());
        EXPECT_EQ(read->ChannelType.Get(), c.type);
        scene->Destroy(true);
        source->Destroy(true);
    }
}

} // namespace diviva::testing
