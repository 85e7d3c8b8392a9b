// Takes of DEZ 5 files: stacks with their curves in both layouts, import offsets,
// take files, and the default values that trailing channels give a model.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"
#include "diviva/fileio/dez6/tests/dezchannelrecords.h"

#include "diviva/scenegraph/deztakeinfo.h"

#include <filesystem>

namespace diviva::testing
{

namespace
{

/// The null model "n" in the layout asked for, followed by the records.
std::vector<Dez6Record> Dez5AnimatedFile(bool objectLayout, std::vector<Dez6Record> after,
                                         std::vector<Dez6Record> model = {})
{
    // The type goes in front of the caller's fields, so channels passed in as model fields trail
    // behind it.
    model.insert(model.begin(), R("Type", {"Null"}));
    std::vector<Dez6Record> records;
    if (objectLayout)
    {
        // The connection to the scene is needed by the tests, because Find searches below the root
        // and would miss a model without a parent.
        records = {Definitions({"Model"}), B("Objects", {}, {B("Model", {"Model::n", "Null"}, model)}),
                   B("Connections", {}, {R("Connect", {"OO", "Model::n", "Model::Scene"})})};
    }
    else
        records = {Model5("n", model)};
    // The caller's records come last, so the model is already defined when its takes are reached.
    for (Dez6Record& record : after)
        records.push_back(std::move(record));
    return records;
}

Dez6Record Takes(const char* current, std::vector<Dez6Record> takes)
{
    // The name of the current take is put ahead of the take blocks. It need not be the name of the
    // first take.
    takes.insert(takes.begin(), R("Current", {current}));
    return B("Takes", {}, std::move(takes));
}

/// A channel record with its default value and no keys, holding the child channels.
Dez6Record DefaultChannel(const char* name, std::vector<Dez6Record> children, double value = 0.0)
{
    // Only a leaf gets a value. DefaultChannel("X", {}, 1.0) holds the default 1 and a key count
    // of 0, whereas a channel with children holds just those children, and its value argument is
    // not used.
    if (children.empty())
        children = {R("Default", {value}), R("KeyVer", {4005}), R("KeyCount", {0})};
    return B("Channel", {name}, std::move(children));
}

/// A "LocalTime" record of that span (seconds), in the container's time unit.
Dez6Record LocalTime(double start, double stop)
{
    Dez6Record record;
    // A time span needs its own write call, so the record carries a function that runs when the
    // file is written. The times are captured by value because the arguments are gone by then.
    record.write = [start, stop](DezIO& io) { io.FieldWriteTS("LocalTime", DezTimeSpan(Seconds(start), Seconds(stop))); };
    return record;
}

// Reads the node's static translation, without evaluating any take.
DezDouble3 Translation(DezNode* node)
{
    return node->LclTranslation.Get();
}

} // namespace

// Three takes are written and one is deselected between reading the options and reading the scene.
// The two that are left must become stacks with their own curves, and nothing may remain of the
// third.
TEST_F(Dez5ReaderTest, SelectedTakesBecomeStacksInBothLayouts)
{
    // The object layout keys models with their class prefix: the take's "Model::n"
    // must still find the model there.
    for (bool objectLayout : {false, true})
    {
        SCOPED_TRACE(objectLayout ? "object layout" : "old layout");
        ChannelMaker maker(mManager);
        DezNode* source = DezNode::Create(maker.mScene, "source");
        // The current take is the second one, so picking the first as active would fail. The first
        // take also names a model that the file does not define, which the read has to pass over.
        const auto takes = Takes(
            "run", {B("Take", {"walk"},
                      {B("Model", {"Model::n"},
                         {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {2, 5.0f}}),
                                                   maker.Keyed(source->LclRotation, {{0, 0.0f}, {3, 90.0f}})})}),
                       B("Model", {"Model::undefined"}, {})}),
                    B("Take", {"run"},
                      {B("Model", {"Model::n"},
                         {ChannelMaker::Channel(maker.Keyed(source->Visibility, {{0, 1.0f}, {1, 0.0f}}))})}),
                    B("Take", {"skipped"}, {B("Model", {"Model::n"}, {})})});
        DezReaderDez5* reader = OpenReader(Write(Dez5AnimatedFile(objectLayout, {takes}), 5800, true));
        ASSERT_NE(reader, nullptr);
        // The list of takes is filled by this call, so it has to come before the selection is
        // changed and before Read uses it.
        ASSERT_TRUE(reader->GetReadOptions(true));
        // The entry at index 2 is changed next, so the count must be right first.
        ASSERT_EQ(reader->GetTakeInfo()->GetCount(), 3);
        (*reader->GetTakeInfo())[2]->mSelect = false;
        DezScene* scene = DezScene::Create(mManager, "read");
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();

        DezNode* n = Find(scene, "n");
        ASSERT_NE(n, nullptr);
        DezAnimStack* walk = StackOf(scene, "walk");
        DezAnimStack* run = StackOf(scene, "run");
        ASSERT_TRUE(walk && run);
        EXPECT_EQ(StackOf(scene, "skipped"), nullptr);
        // A deselected take leaves no take info in the scene either, not just no stack.
        EXPECT_EQ(scene->GetTakeInfo("skipped"), nullptr);
        // Each stack must have exactly one layer, called "Layer0", and nothing at index 1.
        for (DezAnimStack* stack : {walk, run})
        {
            ASSERT_NE(LayerOf(stack, 0), nullptr);
            EXPECT_STREQ(LayerOf(stack, 0)->GetName(), "Layer0");
            EXPECT_EQ(LayerOf(stack, 1), nullptr);
        }
        // Key times are compared in seconds, as they were given to the maker.
        EXPECT_EQ(KeyTimes(n->LclTranslation, LayerOf(walk, 0)), (std::vector<double>{1, 2}));
        EXPECT_EQ(KeyTimes(n->LclRotation, LayerOf(walk, 0)), (std::vector<double>{0, 3}));
        // Curve 0 is the x component, and its second key holds the 5 given for second 2.
        DezAnimCurve* x = n->LclTranslation.GetCurveNode(LayerOf(walk, 0), false)->GetCurve(0u);
        EXPECT_FLOAT_EQ(static_cast<float>(x->KeyGetValue(1)), 5.0f);
        EXPECT_EQ(KeyTimes(n->Visibility, LayerOf(run, 0)), (std::vector<double>{0, 1}));
        // The same property has keys in the take "walk". They must stay in that take's layer and
        // not show up in this one.
        EXPECT_TRUE(KeyTimes(n->LclTranslation, LayerOf(run, 0)).empty());
        EXPECT_STREQ(scene->ActiveAnimStackName.Get().Buffer(), "run");
    }
}

// Keys and time span both start at 10 s and last 2 s. A relative offset is added to that start,
// and an absolute one replaces it, and keys and span must move by the same amount.
TEST_F(Dez5ReaderTest, ImportOffsetsMoveKeysAndTheLocalSpan)
{
    struct Case
    {
        // Kept as a plain number and cast where it is assigned to the take.
        int type;
        double offset;   // seconds
        double expected; // first key (or span start) after the read, seconds
        // Cases are keyed unless they say otherwise. The last one turns it off to show a span
        // without animation.
        bool keyed = true;
    } cases[] = {
        {DezTakeInfo::eRelative, 0, 10},
        {DezTakeInfo::eRelative, 1, 11},
        // Any type but relative is absolute: the animation starts at the offset. (The
        // type's enumeration holds only 0 and 1, so 0 stands for every other type.)
        {DezTakeInfo::eAbsolute, 0, 0},
        {DezTakeInfo::eAbsolute, 3, 3},
        {DezTakeInfo::eAbsolute, 0, 10, false}, // without keys: no start to move, nothing moves
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.offset) + (c.keyed ? "" : " no keys"));
        ChannelMaker maker(mManager);
        DezNode* source = DezNode::Create(maker.mScene, "source");
        // The keys lie exactly on the ends of the span, so one expected start serves for both.
        const auto takes = Takes(
            "t", {B("Take", {"t"},
                    {LocalTime(10, 12),
                     B("Model", {"Model::n"},
                       c.keyed ? std::vector<Dez6Record>{ChannelMaker::Transform(
                                     {maker.Keyed(source->LclTranslation, {{10, 1.0f}, {12, 5.0f}})})}
                               : std::vector<Dez6Record>{})})});
        DezReaderDez5* reader = OpenReader(Write(Dez5AnimatedFile(false, {takes})));
        ASSERT_NE(reader, nullptr);
        // The offsets are set on the take info that this call creates, and they must be in place
        // before Read.
        ASSERT_TRUE(reader->GetReadOptions(true));
        DezTakeInfo* take = (*reader->GetTakeInfo())[0];
        // With an absolute offset of 3 everything moves by 3 - 10 = -7 s, so the keys land on 3
        // and 5. With a relative offset of 1 they land on 11 and 13.
        take->mImportOffset = Seconds(c.offset);
        take->mImportOffsetType = static_cast<DezTakeInfo::EImportOffsetType>(c.type);
        DezScene* scene = DezScene::Create(mManager, "read");
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        // Both keys shift together, so the second stays 2 s after the first.
        const std::vector<double> keys =
            c.keyed ? std::vector<double>{c.expected, c.expected + 2} : std::vector<double>{};
        EXPECT_EQ(KeyTimes(Find(scene, "n")->LclTranslation, LayerOf(stack, 0)), keys);
        const DezTakeInfo* stored = scene->GetTakeInfo("t");
        ASSERT_NE(stored, nullptr);
        // The span kept with the take must move along with the keys. In the case without keys it
        // stays at 10 to 12, although the offset is absolute.
        EXPECT_DOUBLE_EQ(stored->mLocalTimeSpan.GetStart().GetSecondDouble(), c.expected);
        EXPECT_DOUBLE_EQ(stored->mLocalTimeSpan.GetStop().GetSecondDouble(), c.expected + 2);
        // The stack has a span of its own, which must agree with the one in the take info.
        EXPECT_DOUBLE_EQ(stack->GetLocalTimeSpan().GetStart().GetSecondDouble(), c.expected);
    }
}

// A take may name a separate file for its animation. The cases cover a file that opens, two that
// do not, and a document read from a container that is already open, where the take's own block is
// used instead.
TEST_F(Dez5ReaderTest, TakeFilesAndTheirFallbackInNestedDocuments)
{
    ChannelMaker maker(mManager);
    // The block inside the document has keys at 2 and 4 s and the take file at 1 and 3 s, so the
    // key times tell which source was read.
    DezNode* inBlockSource = DezNode::Create(maker.mScene, "in block");
    DezNode* source = DezNode::Create(maker.mScene, "source");
    const Dez6Record inBlock = B(
        "Model", {"Model::n"},
        {ChannelMaker::Transform({maker.Keyed(inBlockSource->LclTranslation, {{2, 1.0f}, {4, 2.0f}})})});
    // A take file holds the take's fields and channels.
    Write({R("Comments", {"from the file"}),
           B("Model", {"Model::n"},
             {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {3, 2.0f}})})})},
          5800, true, "anim.tak");
    // The writer names its file with the ".dez" extension.
    if (std::filesystem::exists(Path("anim.tak.dez")))
        std::filesystem::rename(Path("anim.tak.dez"), Path("anim.tak"));
    // The path exists but is a directory, so a check for mere existence would wrongly accept it.
    std::filesystem::create_directory(Path("folder.tak"));

    struct Case
    {
        const char* file;
        // Selects the route: false opens the path with a reader, true hands the reader a container
        // opened by the caller.
        bool nested;
        bool ok;
        // These are the expected key times in seconds. They stay empty where the read fails.
        std::vector<double> keys;
    } cases[] = {
        {"anim.tak", false, true, {1, 3}},
        {"gone.tak", false, false, {}},
        {"folder.tak", false, false, {}}, // only a regular file opens
        {"gone.tak", true, true, {2, 4}}, // a nested document reads its take block
    };
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + (c.nested ? " nested" : ""));
        // The block's own channels are present in each case, including the failing ones. A missing
        // file must therefore fail the read there, not fall back to them.
        const auto takes = Takes("t", {B("Take", {"t"}, {R("FileName", {c.file}), inBlock})});
        const std::string path = Write(Dez5AnimatedFile(false, {takes}), 5800, true, "f" + std::to_string(file++) + ".dez");
        DezScene* scene = DezScene::Create(mManager, "read");
        bool ok = false;
        if (!c.nested)
        {
            DezReaderDez5* reader = OpenReader(path);
            ASSERT_NE(reader, nullptr);
            ok = reader->GetReadOptions(true) && reader->Read(scene);
            if (ok)
            {
                // The description comes from the Comments field of the take file, so its fields
                // are used as well as its channels.
                EXPECT_STREQ(scene->GetTakeInfo("t")->mDescription.Buffer(), "from the file");
            }
            else
            {
                // Searching backwards from position 0 can match only at the very start, so this
                // tests that the message begins with the text. The file name after it is left
                // open.
                EXPECT_EQ(std::string(mReadStatus.GetErrorString()).rfind("Unable to open file ", 0), 0u)
                    << mReadStatus.GetErrorString();
            }
        }
        else
        {
            // The caller's container holds the document in its open main section; one
            // reader reads its options and then the document from there.
            DezStatus status;
            DezIO io(DezIO::eBinary32, status);
            ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true, nullptr));
            // On this route the reader's FileOpen is not called, so the caller marks the container
            // itself before handing it over.
            io.SetIsBeforeVersion6(true);
            DezImporter* importer = DezImporter::Create(mManager, "");
            importer->SetIOSettings(mSettings);
            DezReaderDez5 reader(*mManager, *importer, 0, mReadStatus);
            // The same container goes to both calls, options first, and the reader goes on from
            // where it stands.
            ASSERT_TRUE(reader.GetReadOptions(&io, true));
            ok = reader.Read(*scene, &io);
            // The take file is missing here as well, yet no error may be left in the status. The
            // fallback is a normal result.
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
            importer->Destroy();
            // The caller opened the container, so the caller closes it after the read.
            io.ProjectClose();
        }
        EXPECT_EQ(ok, c.ok);
        // The status belongs to the fixture and is shared by all cases. Without clearing it, the
        // error of a failed case would still be there when the nested case asks for success.
        mReadStatus.Clear();
        // After a failed read there is no stack worth checking.
        if (!c.ok)
            continue;
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(KeyTimes(Find(scene, "n")->LclTranslation, LayerOf(stack, 0)), c.keys);
    }
}

// The model's channels give 1, 2, 3 as the translation. The second pass adds a take whose channel
// has X alone, to show that Y and Z keep the model's values.
TEST_F(Dez5ReaderTest, TrailingChannelsOfAModelGiveItsDefaultValues)
{
    // A model block's channels set the properties from their default values and
    // make no curve; a take channel with fewer children than the property has
    // components gives only those components and leaves the others as they were.
    const auto model = std::vector<Dez6Record>{
        DefaultChannel("T", {DefaultChannel("X", {}, 1.0), DefaultChannel("Y", {}, 2.0), DefaultChannel("Z", {}, 3.0)}),
        DefaultChannel("Visibility", {}, 0.0)};
    for (bool withTake : {false, true})
    {
        SCOPED_TRACE(withTake ? "take with one component" : "model only");
        std::vector<Dez6Record> after;
        // The take is keyless too: its X channel has the default 5 and no keys.
        if (withTake)
            after.push_back(
                Takes("t", {B("Take", {"t"}, {B("Model", {"Model::n"}, {DefaultChannel("T", {DefaultChannel("X", {}, 5.0)})})})}));
        bool ok = false;
        DezScene* scene = ReadScene(Write(Dez5AnimatedFile(false, after, model), 5800, false,
                                          withTake ? "take.dez" : "model.dez"),
                                    &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezNode* n = Find(scene, "n");
        ASSERT_NE(n, nullptr);
        const DezDouble3 t = Translation(n);
        // The take's default replaces the model's x, giving 5, 2, 3 instead of 1, 2, 3.
        EXPECT_DOUBLE_EQ(t[0], withTake ? 5.0 : 1.0);
        EXPECT_DOUBLE_EQ(t[1], 2.0);
        EXPECT_DOUBLE_EQ(t[2], 3.0);
        // The model's visibility channel has the default 0, which hides the node, with or without
        // the take.
        EXPECT_FALSE(n->Visibility.Get());
        // Counting over the whole scene shows that channels without keys make no curve anywhere.
        const int curves = scene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimCurve::ClassId));
        EXPECT_EQ(curves, 0);
        if (!withTake)
        {
            // Without a take there must be no curve nodes either. The pass with a take leaves this
            // open and checks just the curves.
            EXPECT_EQ(scene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimCurveNode::ClassId)), 0);
        }
    }
}

} // namespace diviva::testing
