// Models of both layouts, the old layout's name resolution, property blocks, user
// properties and the connections of the object layout.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cmath>

namespace diviva::testing
{

namespace
{

/// An object-layout file: "Definitions", the "Model" objects and the connections.
std::vector<Dez6Record> ObjectLayout(const std::vector<std::string>& models, std::vector<Dez6Record> connects)
{
    // The second value "Null" and the "Type" field go with every model, so these scenes differ
    // just in the names and in the connections passed in.
    std::vector<Dez6Record> objects;
    for (const std::string& model : models)
        objects.push_back(B("Model", {"Model::" + model, "Null"}, {R("Version", {232}), R("Type", {"Null"})}));
    // "Definitions" comes first because a file of version 5800 is taken for the object layout when
    // that record is present. Without it the same version is read as the old layout, and "Objects"
    // and "Connections" would not be looked at the way these tests need.
    return {Definitions({"Model"}), B("Objects", {}, std::move(objects)),
            B("Connections", {}, std::move(connects))};
}

} // namespace

// Checks how "Children" lists turn a flat run of old-layout models into a tree. A case that reads
// well is checked through the parent of each model named in it, a failing one through the status
// code and its text.
TEST_F(Dez5ReaderTest, OldLayoutHierarchy)
{
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> records;
        bool ok;
        // name -> parent name ("" for the root) of the models read
        std::vector<std::pair<const char*, const char*>> parents;
    };
    // In the second case "top" lists mid, nobody, an empty name and low. "mid" becomes its child,
    // "nobody" matches no model and is skipped, and the empty name ends the list, so "low" stays
    // under the root although it is named afterwards. A model that lists itself, or a file without
    // models, has no valid tree and fails.
    const Case cases[] = {
        {"no children lists put every model under the root",
         {Model5("a", {R("Type", {"Null"})}), Model5("b", {R("Type", {"Null"})})},
         true,
         {{"a", ""}, {"b", ""}}},
        {"children by name, an unknown name ignored, up to the first empty name",
         {Model5("top", {R("Type", {"Null"}), R("Children", {"Model::mid", "Model::nobody", "", "Model::low"})}),
          Model5("mid", {R("Type", {"Null"}), Children5({"leaf"})}), Model5("leaf", {R("Type", {"Null"})}),
          Model5("low", {R("Type", {"Null"})})},
         true,
         {{"top", ""}, {"mid", "top"}, {"leaf", "mid"}, {"low", ""}}},
        {"a model naming itself", {Model5("a", {R("Type", {"Null"}), Children5({"a"})})}, false, {}},
        {"no model at all", {R("Other", {1})}, false, {}},
    };
    // The counter gives each case a file name of its own: h0.dez, h1.dez and so on.
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The status object is shared by the cases, so an error left by one would show up in the
        // checks of the next.
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene = ReadScene(Write(c.records, 5800, true, "h" + std::to_string(file++) + ".dez"), &ok);
        ASSERT_EQ(ok, c.ok) << mReadStatus.GetErrorString();
        // Both failing cases must end in the same status. Their parent lists are empty, so nothing
        // is left to check after it.
        if (!c.ok)
        {
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidFile);
            EXPECT_STREQ(mReadStatus.GetErrorString(), "Malformed scene graph");
            continue;
        }
        for (const auto& [name, parent] : c.parents)
        {
            DezNode* node = Find(scene, name);
            ASSERT_NE(node, nullptr) << name;
            // An empty parent name stands for the scene's root node, which is not found by name
            // but taken from the scene.
            EXPECT_EQ(node->GetParent(), *parent ? Find(scene, parent) : scene->GetRootNode()) << name;
        }
    }
}

// Reads one file with five models, each built around a few fields, and checks the node values they
// lead to, including what happens when a field is missing or holds an unknown value.
TEST_F(Dez5ReaderTest, ModelFieldsOfTheOldLayout)
{
    // "old" names "limb" as its target before "limb" appears in the file, so the reader has to
    // resolve such names across the whole set of models. "limb" and "sized" carry the same size of
    // 0.5 and differ in the "Properties" block, which changes how that size is taken.
    const std::vector<Dez6Record> records = {
        Model5("old", {R("Version", {231}), R("Type", {"Null"}), R("Hidden", {"true"}), R("Shading", {"W"}),
                       R("Culling", {"CullingOnCW"}), R("LookAtModel", {"Model::limb"}),
                       R("UpVectorModel", {"Model::nobody"}), R("PostTargetRotation", {1.0, 2.0, 3.0})}),
        Model5("limb", {R("Version", {232}), R("Type", {"LimbNode"}), R("Size", {0.5})}),
        Model5("sized", {R("Type", {"LimbNode"}), R("Size", {0.5}),
                         B("Properties", {}, {R("Size", {0.5}), R("Color", {1.0, 0.0, 0.0})})}),
        Model5("pivots", {R("Type", {"Null"}), R("Shading", {"?"}),
                          B("Pivots", {}, {R("Version", {1}),
                                           B("Package", {}, {R("PivotEnabled", {1}),
                                                             R("PreRotation", {10.0, 20.0, 30.0})})}),
                          B("Limits", {}, {R("SXDefault", {2.0})})}),
        Model5("unknown", {R("Type", {"Teapot"})}),
    };
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();

    DezNode* old = Find(scene, "old");
    ASSERT_NE(old, nullptr);
    // Version 231 sets this mark, while "limb" with version 232 leaves it clear, so the boundary
    // lies between the two.
    EXPECT_TRUE(old->mCorrectInheritType);
    // One "Hidden" field has to reach both the visibility and the Show property.
    EXPECT_FALSE(old->GetVisibility());
    EXPECT_FALSE(old->Show.Get());
    EXPECT_EQ(old->GetShadingMode(), DezNode::eWireFrame);
    EXPECT_EQ(old->mCullingType, DezNode::eCullingOnCW);
    EXPECT_EQ(old->GetTarget(), Find(scene, "limb"));
    // "Model::nobody" names no model. The up target stays null and the read still succeeds.
    EXPECT_EQ(old->GetTargetUp(), nullptr);

    DezNode* limb = Find(scene, "limb");
    EXPECT_FALSE(limb->mCorrectInheritType);
    EXPECT_TRUE(limb->GetVisibility());
    // "limb" has no "Shading" field and gets hard shading; "pivots" below gets the same from the
    // unknown letter "?".
    EXPECT_EQ(limb->GetShadingMode(), DezNode::eHardShading);
    ASSERT_NE(limb->GetSkeleton(), nullptr);
    EXPECT_EQ(limb->GetSkeleton()->GetSkeletonType(), DezSkeleton::eLimbNode);
    // Without a "Properties" block the old size is scaled by 100: 0.5 becomes 50.0.
    EXPECT_DOUBLE_EQ(limb->GetSkeleton()->Size.Get(), 50.0);
    DezSkeleton* sized = Find(scene, "sized")->GetSkeleton();
    ASSERT_NE(sized, nullptr);
    // Here the "Properties" block also gives the size, and 0.5 is kept as it is. Scaling this one
    // too would give 50.0.
    EXPECT_DOUBLE_EQ(sized->Size.Get(), 0.5);
    // The "Color" in the property block must also mark the limb colour as set.
    EXPECT_TRUE(sized->GetLimbNodeColorIsSet());

    DezNode* pivots = Find(scene, "pivots");
    EXPECT_EQ(pivots->GetShadingMode(), DezNode::eHardShading);
    // The rotation lies two blocks down, in "Package" inside "Pivots", and has to arrive on the
    // source pivot.
    EXPECT_EQ(pivots->GetPreRotation(DezNode::eSourcePivot), DezVector4(10, 20, 30));
    // An unknown model type still gives a node, so its place in the tree is kept, but the node has
    // no attribute.
    EXPECT_EQ(Find(scene, "unknown")->GetNodeAttribute(), nullptr);
}

// Checks how "UserProperty" blocks become properties of the node: the name they are found under,
// their flags, value and limits, and that an unknown type makes none.
TEST_F(Dez5ReaderTest, UserPropertiesOfOldLayoutModels)
{
    // Builds one block with the fields shared by these properties and appends the fields of the
    // single case, such as a value or limits.
    auto user = [](const char* name, const char* type, std::vector<Dez6Record> more = {}) {
        std::vector<Dez6Record> fields{R("Name", {name}), R("Type", {type}), R("Label", {"label"})};
        fields.insert(fields.end(), more.begin(), more.end());
        return B("UserProperty", {}, std::move(fields));
    };
    const std::vector<Dez6Record> records = {Model5(
        "a", {R("Type", {"Null"}),
              user("Weight", "Number", {R("Value", {2.5}), R("Min", {0.0}), R("Max", {10.0})}),
              user("Dir", "Vector", {R("Value", {1.0, 2.0, 3.0})}), user("Low", "vector"),
              user("Tint", "Color", {R("Value", {0.25, 0.5, 0.75})}), user("Flag", "Bool", {R("Value", {1})}),
              user("Odd", "NoSuchType", {R("Value", {1})})})};
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* a = Find(scene, "a");
    ASSERT_NE(a, nullptr);

    // The property is looked up under its name followed by the type in brackets. "Weight" of type
    // "Number" is therefore found as "Weight (Number)"; the vector "Dir" below is found under its
    // plain name.
    DezProperty weight = a->FindProperty("Weight (Number)");
    ASSERT_TRUE(weight.IsValid());
    EXPECT_TRUE(weight.GetFlag(DezPropertyFlags::eUserDefined));
    EXPECT_TRUE(weight.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_TRUE(weight.GetFlag(DezPropertyFlags::eImported));
    EXPECT_DOUBLE_EQ(weight.Get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(weight.GetMinLimit(), 0.0);
    EXPECT_DOUBLE_EQ(weight.GetMaxLimit(), 10.0);

    DezProperty dir = a->FindProperty("Dir");
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.Get<DezDouble3>(), DezDouble3(1, 2, 3));
    // The type is written in lower case here and there is no "Value" field, yet the property must
    // still be made.
    EXPECT_TRUE(a->FindProperty("Low").IsValid());
    DezProperty tint = a->FindProperty("Tint (Color)");
    ASSERT_TRUE(tint.IsValid());
    EXPECT_EQ(tint.Get<DezDouble3>(), DezDouble3(0.25, 0.5, 0.75));
    DezProperty flag = a->FindProperty("Flag (Bool)");
    ASSERT_TRUE(flag.IsValid());
    EXPECT_TRUE(flag.Get<bool>());
    // The type "NoSuchType" makes no property, and the read as a whole does not fail because of
    // it.
    EXPECT_FALSE(a->FindProperty("Odd (NoSuchType)").IsValid());
}

// Calls ReadProperties directly on a hand-made object, so the block's version, the animatable flag
// and the layout can be checked apart from a full scene read.
TEST_F(Dez5ReaderTest, PropertyBlocksSetNonAnimatablePropertiesFromVersion100)
{
    // 99 and 100 lie on either side of the limit: from 100 on, non-animatable values are taken
    // from the block.
    for (int version : {99, 100})
    {
        SCOPED_TRACE(version);
        const std::string path = Write({B("Thing", {}, {B("Properties", {}, {R("Version", {version}),
                                                                             R("Count", {7}), R("Speed", {4.5}),
                                                                             R("Title", {"t"})})})},
                                       5800, false, "p" + std::to_string(version) + ".dez");
        DezReaderDez5* reader = OpenReader(path);
        ASSERT_NE(reader, nullptr);
        DezReaderDez5_Impl& d = *reader->GetImpl();
        ASSERT_TRUE(d.mIO->ProjectOpenMainSection());
        // The layout is set by hand because no scene read runs here to find it out. ReadProperties
        // reads the block in the old layout and leaves it alone in the other.
        d.mIO->SetIsBeforeVersion6(true);
        // ReadProperties looks for "Properties" inside the current block, so the cursor has to be
        // in "Thing" before the call.
        ASSERT_TRUE(d.mIO->FieldReadBegin("Thing"));
        ASSERT_TRUE(d.mIO->FieldReadBlockBegin());
        // The three properties exist before the read, so the block has something to fill. "Speed"
        // is the animatable one among them.
        DezObject* object = DezObject::Create(mManager, "thing");
        DezProperty count = DezProperty::Create(object, DezIntDT, "Count");
        DezProperty speed = DezProperty::Create(object, DezDoubleDT, "Speed");
        speed.ModifyFlag(DezPropertyFlags::eAnimatable, true);
        DezProperty title = DezProperty::Create(object, DezStringDT, "Title");
        d.ReadProperties(object);
        // With version 100 the count becomes 7; with 99 it keeps its 0.
        EXPECT_EQ(count.Get<int>(), version >= 100 ? 7 : 0);
        EXPECT_EQ(std::string(title.Get<DezString>().Buffer()), version >= 100 ? "t" : "");
        EXPECT_DOUBLE_EQ(speed.Get<double>(), 0.0); // animatable: its value comes from the channels
        // In the object layout the block is not read.
        d.mIO->SetIsBeforeVersion6(false);
        // Version 100 has left 7 in the count. Without this reset the last check could not tell an
        // untouched property from one that was read again.
        count.Set(0);
        // Going back to the start of the block makes "Properties" reachable again, so a count of 0
        // comes from the layout and not from a cursor that has already passed the block.
        d.mIO->FieldReadResetPosition();
        d.ReadProperties(object);
        EXPECT_EQ(count.Get<int>(), 0);
    }
}

// Checks that the tree of the object layout follows the "OO" links from child to parent, and that
// a loop among them fails the read.
TEST_F(Dez5ReaderTest, ConnectionsOfTheObjectLayout)
{
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> connects;
        bool ok;
        const char* parentOfB; // "" for none
    };
    // In the first case the link from b to a appears twice, a "PP" link joins two visibility
    // properties, and "Model::ghost" names no object; none of these may disturb the tree. In the
    // second, a lies under b while b lies under a, which closes a loop although a is also linked
    // to the scene.
    const Case cases[] = {
        {"b under a, a under the scene, the same link twice, other kinds ignored",
         {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Model::b", "Model::a"}),
          R("Connect", {"OO", "Model::b", "Model::a"}), R("Connect", {"PP", "Model::b", "Visibility", "Model::a",
                                                                       "Visibility"}),
          R("Connect", {"OO", "Model::ghost", "Model::a"})},
         true,
         "a"},
        {"a under the scene and b, b under a",
         {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Model::b", "Model::a"}),
          R("Connect", {"OO", "Model::a", "Model::b"})},
         false,
         ""},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mReadStatus.Clear();
        bool ok = false;
        DezScene* scene =
            ReadScene(Write(ObjectLayout({"a", "b"}, c.connects), 5800, true, "c" + std::to_string(file++) + ".dez"), &ok);
        ASSERT_EQ(ok, c.ok) << mReadStatus.GetErrorString();
        if (!c.ok)
        {
            // A loop has its own status code here, unlike the invalid-file code the old layout
            // gives for a model that names itself.
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eMalformedScene);
            EXPECT_STREQ(mReadStatus.GetErrorString(), "Cycle(s) detected in the scene graph");
            continue;
        }
        DezNode* a = Find(scene, "a");
        ASSERT_NE(a, nullptr);
        // One child shows that the repeated link was not added twice and that the unknown "ghost"
        // left no node behind.
        ASSERT_EQ(a->GetChildCount(), 1);
        EXPECT_STREQ(a->GetChild(0)->GetName(), "b");
        EXPECT_STREQ(a->GetParent() == scene->GetRootNode() ? "a" : "", c.parentOfB);
        // The "PP" link between the two visibilities must not be made into a property connection.
        EXPECT_FALSE(a->GetChild(0)->Visibility.IsConnectedSrcProperty(a->Visibility));
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// A resolver that called itself once per level would need a stack 100000 calls deep for this file,
// so the test guards the loop-based way of walking the children.
TEST_F(Dez5ReaderTest, AVeryDeepChildrenChainIsResolvedWithoutRecursion)
{
    // Each model names the next as its child: 10^5 levels below the root.
    constexpr int kDepth = 100000;
    std::vector<Dez6Record> records;
    records.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i)
    {
        std::vector<Dez6Record> fields{R("Type", {"Null"})};
        // The last model has no child. Naming one more would point to "n100000", which does not
        // exist.
        if (i + 1 < kDepth)
            fields.push_back(Children5({"n" + std::to_string(i + 1)}));
        records.push_back(Model5("n" + std::to_string(i), std::move(fields)));
    }
    bool ok = false;
    DezScene* scene = ReadScene(Write(records, 5800, true), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* node = scene->GetRootNode();
    int depth = 0;
    // The walk is a loop too, for the same reason. It stops at the first node without exactly one
    // child, so a break or a branch in the chain shows up as a smaller depth.
    while (node->GetChildCount() == 1)
    {
        node = node->GetChild(0);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    // The count alone would not show the order; the last node must be "n99999".
    EXPECT_STREQ(node->GetName(), ("n" + std::to_string(kDepth - 1)).c_str());
}

} // namespace diviva::testing
