// Opening a section's block and walking the nested "Document" records of a reference.
#include "diviva/fileio/dezkit/dezsectionrecords.h"

#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace diviva::testing
{

namespace
{

void WriteDocument(DezIO& io, const char* name, bool block)
{
    io.FieldWriteBegin("Document");
    io.FieldWriteC(name);
    if (block)
        io.FieldWriteBlockBegin();
}

/// "Reference": "Document" a { "Document" "skipped" (no block), "Document" b { } }, then "Next".
void WritePath(DezIO& io)
{
    io.FieldWriteBegin("Reference");
    io.FieldWriteBlockBegin();
    WriteDocument(io, "a", true);
    WriteDocument(io, "skipped", false);
    io.FieldWriteEnd();
    WriteDocument(io, "b", true);
    io.FieldWriteI("Inside", 1);
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteI("Blockless", 2);
}

} // namespace

TEST(DezOpenSectionBlock, OpensOnlyAFieldWithABlockAndLeavesNothingOpenOtherwise)
{
    for (Form form : {Form::Binary32, Form::Ascii})
    {
        SCOPED_TRACE(FormName(form));
        ReadProject r(WriteFile(form, WritePath), WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        EXPECT_FALSE(DezOpenSectionBlock(r.io, "Missing"));
        EXPECT_FALSE(DezOpenSectionBlock(r.io, "Blockless"));
        ASSERT_TRUE(DezOpenSectionBlock(r.io, "Reference"));
        EXPECT_EQ(r.io.FieldGetInstanceCount("Document"), 1);
    }
}

TEST(DezReadDocumentPath, EachGenerationsRulesForBlocklessRecordsAndEmptyWalks)
{
    const struct
    {
        DezDocumentPathRules rules;
        const char* root;
        const char* path;
        const char* last;
    } cases[] = {
        // Passed over: the walk goes on into "b".
        {{true, false}, "a", "a::b", "b"},
        // Ends the walk: the blockless name is the last one.
        {{false, true}, "a", "a::skipped", "skipped"},
    };
    for (const auto& one : cases)
    {
        ReadProject r(WriteFile(Form::Ascii, WritePath), WidthOf(Form::Ascii));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        ASSERT_TRUE(DezOpenSectionBlock(r.io, "Reference"));
        DezString root("old"), path("old"), last("old");
        DezReadDocumentPath(r.io, root, path, last, one.rules);
        EXPECT_STREQ(root.Buffer(), one.root);
        EXPECT_STREQ(path.Buffer(), one.path);
        EXPECT_STREQ(last.Buffer(), one.last);
        // Every block opened on the way is closed: the read is back in the reference's block.
        EXPECT_EQ(r.io.FieldGetInstanceCount("Document"), 1);

        // A second walk over no records: emptied or kept as the rules say.
        DezReadDocumentPath(r.io, root, path, last, one.rules);
        EXPECT_STREQ(last.Buffer(), one.rules.startEmpty ? "" : one.last);
    }
}

} // namespace diviva::testing
