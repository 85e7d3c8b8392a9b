// Referenced documents announced to the handlers of the document read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezlistener.h"

namespace diviva::testing
{

namespace
{

// Flattens each announced document into one string, name|parent|class|url, so a whole read can be
// compared as a list. The strings are copied, so the record does not depend on the event after the
// callback returns.
struct ReferenceRecorder : DezListener
{
    void OnReferenced(const DezEventReferencedDocument& event)
    {
        seen.push_back(std::string(event.mDocumentName.Buffer()) + "|" + event.mParentFullName.Buffer() + "|" +
                       event.mClassName.Buffer() + "|" + event.mFilePathUrl.Buffer());
    }
    std::vector<std::string> seen;
};

} // namespace

TEST_F(Dez7ReaderTest, ReferencedDocumentsAreAnnouncedUnlessTheFileHoldsThem)
{
    // Held is the document path of both the Reference record and the last FilePathUrl record, and
    // it is the one path that must not be announced.
    const std::string body =
        "References:  {\n"
        "\tReference: \"ref\", \"External\" {\n\t\tObject: \"Model::held\"\n\t\tDocumentPath: \"Held\"\n\t}\n"
        "\tFilePathUrl: \"file:///lib.dez\" {\n\t\tObjectType: \"Scene\"\n\t\tDocumentPath: \"Root\", \"Lib\"\n\t}\n"
        "\tFilePathUrl: \"file:///root.dez\" {\n\t\tDocumentPath: \"Root\"\n\t}\n"
        "\tFilePathUrl: \"file:///held.dez\" {\n\t\tDocumentPath: \"Held\"\n\t}\n"
        "}\n";
    DezScene* scene = DezScene::Create(mManager, "read");
    ReferenceRecorder recorder;
    // Binding comes before Read because the events are sent while the file is being read.
    recorder.Bind(*scene, &ReferenceRecorder::OnReferenced);
    DezReaderDez7* reader = OpenReader(WriteText(Ascii(body)));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->GetReadOptions(true));
    reader->Read(scene);
    // Comparing whole vectors also checks the order and rules out extra events. The last path
    // element is the name and the one before it the parent, so a lone Root has an empty parent.
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Lib|Root|Scene|file:///lib.dez", "Root|||file:///root.dez"}));
}

} // namespace diviva::testing
