// "Model" blocks of the DEZ 5 writer: node parameters, limits, targets, property
// lists, node attributes, default channels, and what the reader makes of them.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <functional>

namespace diviva::testing
{

namespace
{
/// The values of a field, joined by ","; "<none>" when the field is missing.
std::string Value(const Dez6Field* block, const std::string& name)
{
    const Dez6Field* field = block ? block->Find(name) : nullptr;
    return field ? field->Joined() : "<none>";
}
} // namespace

// One node has its visibility, shading and culling changed, the other is the control that shows
// which fields are left out for ordinary values.
TEST_F(Dez5WriterTest, NodeParameters)
{
    DezNode* hidden = AddNode("hidden");
    hidden->SetVisibility(false);
    hidden->SetShadingMode(DezNode::eWireFrame);
    hidden->mCullingType = DezNode::eCullingOnCW;
    DezNode* plain = AddNode("plain");
    // Hard shading is expected to produce no "Shading" field, just as a visible node produces no
    // "Hidden" field. Culling is different: it is written even when it is off.
    plain->SetShadingMode(DezNode::eHardShading);
    const Dez6Field file = WriteParsed();
    const Dez6Field* h = ModelOf(file, "hidden");
    const Dez6Field* p = ModelOf(file, "plain");
    ASSERT_TRUE(h && p);
    EXPECT_EQ(Value(h, "Hidden"), "True");
    EXPECT_EQ(Value(h, "Shading"), "W");
    EXPECT_EQ(Value(h, "Culling"), "CullingOnCW");
    EXPECT_EQ(Value(p, "Hidden"), "<none>");
    EXPECT_EQ(Value(p, "Shading"), "<none>");
    EXPECT_EQ(Value(p, "Culling"), "CullingOff");
    // The node's animated-property lists always start with the transforms; the DEZ 5
    // container gets no "Properties" block for a node.
    EXPECT_EQ(Value(p, "AnimatedProperty"), "mTranslationProperty,mRotationProperty,mScalingProperty");
    EXPECT_EQ(Value(p, "Animated"), "Lcl Translation,Lcl Rotation,Lcl Scaling");
    // Passes when there is no "Properties" block, and also when there is one without the transform
    // in it.
    EXPECT_EQ(p->Find("Properties") ? p->Find("Properties")->Find("Lcl Translation") : nullptr, nullptr);

    // Reads the same scene back from a binary file, so the fields are also checked by what the
    // reader makes of them and not just by their text.
    bool ok = false;
    DezScene* scene = ReadScene(WriteFile(DezWriterDez5::eBinary), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* read = Find(scene, "hidden");
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->GetVisibility());
    EXPECT_EQ(read->GetShadingMode(), DezNode::eWireFrame);
    EXPECT_EQ(read->mCullingType, DezNode::eCullingOnCW);
}

// The three "Auto" fields are expected in every case; the others appear only when a case moves a
// value away from neutral.
TEST_F(Dez5WriterTest, LimitsWriteOnlyWhatDiffersFromNeutral)
{
    struct Case
    {
        const char* name;
        // Applied to the limits of a node made for the case; an empty function leaves the node as
        // created.
        std::function<void(DezLimitsUtilities&)> set;
        // Compared as a whole list, so both an extra field and a changed order fail the test.
        std::vector<std::string> fields;
    };
    // Neutral is 0 for translation and rotation and 1 for scaling. A rotation minimum of (0, -10,
    // 0) therefore gives just "RYMin", and a scaling minimum of (1, 2, 1) just "SYMin". The
    // scaling maximum of (1, 1, 1) is neutral and gives no field. In the last case "TEnable" and
    // "SEnable" are expected although the case turns off automatic mode without calling SetEnable.
    const std::vector<Case> cases = {
        {"automatic", [](DezLimitsUtilities&) {}, {"TAuto", "RAuto", "SAuto"}},
        {"rotation",
         [](DezLimitsUtilities& l)
         {
             l.SetAuto(DezLimitsUtilities::eRotation, false);
             l.SetEnable(DezLimitsUtilities::eRotation, true);
             l.SetMin(DezLimitsUtilities::eRotation, DezVector4(0, -10, 0));
             l.SetMax(DezLimitsUtilities::eRotation, DezVector4(0, 20, 0));
         },
         {"TAuto", "RAuto", "SAuto", "REnable", "RYMin", "RYMax"}},
        {"translation and scaling",
         [](DezLimitsUtilities& l)
         {
             l.SetAuto(DezLimitsUtilities::eTranslation, false);
             l.SetAuto(DezLimitsUtilities::eScaling, false);
             l.SetMin(DezLimitsUtilities::eTranslation, DezVector4(1, 0, 0));
             l.SetMin(DezLimitsUtilities::eScaling, DezVector4(1, 2, 1));
             l.SetMax(DezLimitsUtilities::eScaling, DezVector4(1, 1, 1));
         },
         {"TAuto", "RAuto", "SAuto", "TEnable", "SEnable", "TXDefault", "SYDefault", "TXMin", "SYMin"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezNode* node = AddNode(c.name);
        // A wrapper around the node: what the case sets through it is what the writer later finds
        // on the node.
        DezLimitsUtilities limits(node);
        c.set(limits);
        const Dez6Field file = WriteParsed();
        const Dez6Field* block = ModelOf(file, c.name);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Names(block->Find("Limits")), c.fields);
        // Takes the node out again, so the next case's document is not written with it.
        node->Destroy();
    }
}

// Checks references between nodes, first as prefixed names in the document and then as pointers
// resolved by the reader.
TEST_F(Dez5WriterTest, TargetsAndTheirRotationsReadBack)
{
    DezNode* aim = AddNode("aim");
    DezNode* up = AddNode("up");
    DezNode* turned = AddNode("turned");
    turned->SetTarget(aim);
    turned->SetTargetUp(up);
    turned->SetPostTargetRotation(DezVector4(0, 90, 0));
    // Has a target but neither an up node nor a rotation, so it shows that those two fields are
    // left out independently of the target.
    DezNode* straight = AddNode("straight");
    straight->SetTarget(aim);
    const Dez6Field file = WriteParsed();
    const Dez6Field* t = ModelOf(file, "turned");
    const Dez6Field* s = ModelOf(file, "straight");
    ASSERT_TRUE(t && s);
    EXPECT_EQ(Value(t, "LookAtModel"), "Model::aim");
    EXPECT_EQ(Value(t, "UpVectorModel"), "Model::up");
    // A rotation is written when it is set, and only then.
    EXPECT_EQ(Value(t, "PostTargetRotation"), "0,90,0");
    EXPECT_EQ(Value(s, "PostTargetRotation"), "<none>");
    EXPECT_EQ(Value(s, "UpVectorModel"), "<none>");

    bool ok = false;
    DezScene* scene = ReadScene(WriteFile(DezWriterDez5::eBinary), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* read = Find(scene, "turned");
    // Both pointers are checked before use, since a name the reader failed to resolve would leave
    // them null.
    ASSERT_TRUE(read && read->GetTarget() && read->GetTargetUp());
    // Compared by name because the scene read back has nodes of its own, not those created above.
    EXPECT_STREQ(read->GetTarget()->GetName(), "aim");
    EXPECT_STREQ(read->GetTargetUp()->GetName(), "up");
    // Index 1 is Y, the component set to 90 above.
    EXPECT_EQ(read->GetPostTargetRotation()[1], 90.0);
}

// A user property's type goes into a field of its own in the old format, so the suffix in the name
// is dropped on writing and is present again after reading.
TEST_F(Dez5WriterTest, UserPropertiesAreListedWithoutTheirTypeSuffix)
{
    DezNode* node = AddNode("a");
    // One property is created with the suffix and one without, to show that both are written under
    // the bare name.
    DezProperty w = DezProperty::Create(node, DezDoubleDT, "W (Number)", "", true);
    // The two flags have separate effects to check: a user-defined property gets a "UserProperty"
    // block, and an animatable one joins the "Animated" list.
    w.ModifyFlag(DezPropertyFlags::eUserDefined | DezPropertyFlags::eAnimatable, true);
    w.Set(2.5);
    DezProperty speed = DezProperty::Create(node, DezDoubleDT, "Speed", "", true);
    speed.ModifyFlag(DezPropertyFlags::eUserDefined | DezPropertyFlags::eAnimatable, true);
    speed.SetLimits(0.0, 10.0);
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = ModelOf(file, "a");
    ASSERT_NE(model, nullptr);
    // User properties follow the three transforms in the order they were created.
    EXPECT_EQ(Value(model, "Animated"), "Lcl Translation,Lcl Rotation,Lcl Scaling,W,Speed");
    const auto blocks = model->All("UserProperty");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(Value(blocks[0], "Name"), "W");
    EXPECT_EQ(Value(blocks[0], "Type"), "Number");
    // No limit was set: no "Min" or "Max" from an undefined value.
    EXPECT_EQ(Names(blocks[0]), (std::vector<std::string>{"Name", "Type", "Label"}));
    // Just this property has limits; here 0 is a real minimum and must be written, not taken for
    // an unset one.
    EXPECT_EQ(Value(blocks[1], "Min"), "0");
    EXPECT_EQ(Value(blocks[1], "Max"), "10");

    bool ok = false;
    DezScene* scene = ReadScene(WriteFile(DezWriterDez5::eBinary), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* read = Find(scene, "a");
    ASSERT_NE(read, nullptr);
    DezProperty back = read->FindProperty("W (Number)");
    ASSERT_TRUE(back.IsValid());
    EXPECT_TRUE(back.GetFlag(DezPropertyFlags::eUserDefined));
    // Created as "Speed", but found with the suffix after reading: the name does not survive the
    // round trip unchanged when it had no suffix to begin with.
    DezProperty limited = read->FindProperty("Speed (Number)");
    ASSERT_TRUE(limited.IsValid());
    EXPECT_EQ(limited.GetMaxLimit(), 10.0);
}

TEST_F(Dez5WriterTest, TypeSuffixesAreRemovedOnceAndOnlyForTheFiveTypes)
{
    // The five types are Number, Bool, Color, Integer and Vector. "x (Bool) (Vector)" loses just
    // its last suffix, "(Float)" is not one of the five and stays, and "(Number)" stays because
    // nothing would be left of the name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"W (Number)", "W"},           {"Flag (Bool)", "Flag"},   {"Tint (Color)", "Tint"},
        {"Count (Integer)", "Count"},  {"Dir (Vector)", "Dir"},   {"x (Bool) (Vector)", "x (Bool)"},
        {"Speed (Float)", "Speed (Float)"}, {"(Number)", "(Number)"}, {"plain", "plain"}};
    for (const auto& [given, expected] : cases)
    {
        // The function changes the string in place, so each pair gets a fresh copy.
        DezString name(given.c_str());
        RemoveTypeIdentifierFromName(name);
        EXPECT_STREQ(name.Buffer(), expected.c_str()) << given;
    }
}

// All attributes are put into one scene and written once; each node is then checked against its
// own list of fields.
TEST_F(Dez5WriterTest, NodeAttributes)
{
    struct Case
    {
        const char* node;
        // A function rather than a ready object, so the attribute is created in the fixture's
        // scene when the loop asks for it. Null means a node without an attribute.
        std::function<DezNodeAttribute*()> make;
        std::vector<std::pair<std::string, std::string>> fields; // "Block/Name" or "Name" -> value
    };
    // A node without an attribute and one with a null attribute both have the type "Null"; the
    // size tells them apart, 100 by default against the 7 set here. Other types change their name
    // on the way: an effector skeleton is written as "Root", and a camera with a fixed 128 by 128
    // format as "Custom".
    const std::vector<Case> cases = {
        {"none", [] { return nullptr; }, {{"Type", "Null"}, {"Properties/Size", "100"}}},
        {"null",
         [this]
         {
             DezNull* null = DezNull::Create(mScene, "");
             null->Size.Set(7.0);
             return null;
         },
         {{"Type", "Null"}, {"TypeFlags", "Null"}, {"Properties/Size", "7"}}},
        {"effector",
         [this]
         {
             DezSkeleton* s = DezSkeleton::Create(mScene, "");
             s->SetSkeletonType(DezSkeleton::eEffector);
             return s;
         },
         {{"Type", "Root"}, {"TypeFlags", "Null,Skeleton,Root"}}},
        {"limb",
         [this]
         {
             DezSkeleton* s = DezSkeleton::Create(mScene, "");
             s->SetSkeletonType(DezSkeleton::eLimbNode);
             return s;
         },
         {{"Type", "LimbNode"}, {"TypeFlags", "Skeleton"}}},
        {"ik",
         [this]
         {
             DezMarker* m = DezMarker::Create(mScene, "");
             m->SetType(DezMarker::eEffectorIK);
             return m;
         },
         {{"Type", "IKEffector"}, {"TypeFlags", "Marker"}, {"Properties/Version", "100"}}},
        {"lamp",
         [this]
         {
             DezLight* l = DezLight::Create(mScene, "");
             l->OuterAngle.Set(30.0);
             return l;
         },
         {{"Type", "Light"}, {"ConeAngle", "30"}, {"LightTypeVersion", "202"}}},
        {"cam",
         [this]
         {
             DezCamera* c = DezCamera::Create(mScene, "");
             c->SetFormat(DezCamera::e128x128);
             c->UseRealTimeDOFAndAA.Set(true);
             return c;
         },
         // The reader reads "UseOverSamplingTime" 0 as real-time on.
         {{"Type", "Camera"}, {"FormatName", "Custom"}, {"CameraAndLens/UseOverSamplingTime", "0"}}},
        {"switcher", [this] { return DezCameraSwitcher::Create(mScene, ""); },
         {{"Type", "CameraSwitcher"}, {"Name", "Camera Switcher"}}},
    };
    // The attribute is made once, in the condition, and the branch that receives null still adds
    // the node so that its fields can be checked.
    for (const Case& c : cases)
        if (DezNodeAttribute* attribute = c.make())
            AddNode(c.node)->SetNodeAttribute(attribute);
        else
            AddNode(c.node);
    const Dez6Field file = WriteParsed();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        const Dez6Field* model = ModelOf(file, c.node);
        ASSERT_NE(model, nullptr);
        for (const auto& [path, value] : c.fields)
        {
            const size_t slash = path.find('/');
            const Dez6Field* block = slash == std::string::npos ? model : model->Find(path.substr(0, slash));
            EXPECT_EQ(Value(block, slash == std::string::npos ? path : path.substr(slash + 1)), value) << path;
        }
    }
    // A camera switcher comes back as one, not as an empty mesh.
    bool ok = false;
    DezScene* scene = ReadScene(WriteFile(DezWriterDez5::eBinary), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    DezNode* switcher = Find(scene, "switcher");
    // The attribute is checked first because its type is read through the pointer.
    ASSERT_TRUE(switcher && switcher->GetNodeAttribute());
    EXPECT_EQ(switcher->GetNodeAttribute()->GetAttributeType(), DezNodeAttribute::eCameraSwitcher);
}

TEST_F(Dez5WriterTest, WithoutTheModelOptionAMeshIsWrittenAsANull)
{
    DezMesh* mesh = DezMesh::Create(mScene, "");
    // Gives the mesh points that could be written, so the missing "Vertices" field below is the
    // effect of the option and not of an empty mesh.
    mesh->InitControlPoints(3);
    AddNode("m")->SetNodeAttribute(mesh);
    SetOption("Export|AdvOptGrp|Dez|Model", false);
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = ModelOf(file, "m");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(Value(model, "Type"), "Null");
    // The same default size as for a node that never had an attribute.
    EXPECT_EQ(Value(model->Find("Properties"), "Size"), "100");
    EXPECT_EQ(model->Find("Vertices"), nullptr);
}

// Checks the document and the scene alike: the current values are written as channel defaults, and
// writing leaves the scene's number of curve nodes as it was.
TEST_F(Dez5WriterTest, DefaultChannelsHoldTheCurrentValuesAndLeaveNoCurveNodes)
{
    DezNode* node = AddNode("a");
    node->LclTranslation.Set(DezDouble3(1, 2, 3));
    node->LclScaling.Set(DezDouble3(2, 2, 2));
    const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
    // Counted before writing and compared afterwards, so curve nodes already in the scene do not
    // disturb the check.
    const int before = mScene->GetSrcObjectCount(curveNodes);
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = ModelOf(file, "a");
    // Placed before the first assertion that can end the test, so leftover curve nodes are
    // reported even when the model block is missing.
    EXPECT_EQ(mScene->GetSrcObjectCount(curveNodes), before);
    ASSERT_NE(model, nullptr);
    // Channels are nested by name: "Transform" holds "T" and "S", and each of those holds one
    // channel per axis with its "Default" value.
    const Dez6Field* transform = model->Find("Channel", "Transform");
    ASSERT_NE(transform, nullptr);
    const Dez6Field* t = transform->Find("Channel", "T");
    const Dez6Field* s = transform->Find("Channel", "S");
    ASSERT_TRUE(t && s);
    // Translation (1, 2, 3) gives 1 for X and 3 for Z. Different values per axis would reveal
    // swapped channels, which the uniform scaling cannot.
    EXPECT_EQ(Value(t->Find("Channel", "X"), "Default"), "1");
    EXPECT_EQ(Value(t->Find("Channel", "Z"), "Default"), "3");
    EXPECT_EQ(Value(s->Find("Channel", "Y"), "Default"), "2");
    // Only default values: no keys.
    EXPECT_EQ(t->Find("Channel", "X")->Find("Key"), nullptr);
    // Visibility is a channel directly under the model, beside "Transform", and is there although
    // the test never sets it.
    EXPECT_NE(model->Find("Channel", "Visibility"), nullptr);
}

} // namespace diviva::testing
