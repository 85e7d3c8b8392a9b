// Curve-node trees in "Channel" fields: what a tree writes, how stored channels
// are matched against an existing tree, layer chains, time warps, layer-type
// corrections, and files that nest or repeat channels without end.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"
#include "diviva/objects/dezmultimap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using diviva::kftest::AppendRaw;
using diviva::kftest::Seconds;

namespace
{

// Trees of curve nodes are written into memory in one or more of these three forms, reopened, and
// compared with what was stored. Writing goes through WriteFile and either DezStore or the
// hand-written Channel and Curve helpers. Reading goes through ReadOutline for the raw fields, or
// through KFCurveNodeCreate and DezInternalRetrieve for real nodes. The fixture keeps root nodes
// in a list that TearDown destroys, and the time-warp set is global state that it resets after
// each test.
const Form kForms[] = {Form::Binary32, Form::Binary64, Form::Ascii};

// What a stored node holds, read back field by field.
struct Outline
{
    std::string name;
    std::string userName;
    int layerId = -1;   // -1: no field
    int layerType = -1; // -1: no field
    int timeWarpId = -1;
    // Only the presence of a "Default" field is recorded; the curve's values are not read into the
    // outline.
    bool hasCurve = false;
    std::vector<Outline> channels;
    std::vector<Outline> layers;
};

// Reads the open field (a node) into an outline.
Outline ReadOutline(DezIO& io)
{
    Outline o;
    // The name is the field's own value and stands before the block, so it has to be read before
    // the block is entered.
    o.name = io.FieldReadC();
    EXPECT_TRUE(io.FieldReadBlockBegin());
    o.userName = io.FieldReadC("UserName", "");
    o.layerId = io.FieldReadI("LayerID", -1);
    o.layerType = io.FieldReadI("LayerType", -1);
    o.timeWarpId = io.FieldReadI("TimeWarpID", -1);
    o.hasCurve = io.FieldGetInstanceCount("Default") > 0;
    // Each pass opens the next "Channel" of this block until none is left. The recursive call
    // closes the child's block before FieldReadEnd closes the child's field, which keeps begin and
    // end calls paired at every depth.
    while (io.FieldReadBegin("Channel"))
    {
        o.channels.push_back(ReadOutline(io));
        io.FieldReadEnd();
    }
    // A layer holds the next layer inside its own block, so a chain of two layers comes back as
    // layers[0].layers[0], not as two entries here.
    while (io.FieldReadBegin("LayerChannel"))
    {
        o.layers.push_back(ReadOutline(io));
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    return o;
}

class KFNodeStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override
    {
        // Tests register the address of a local DezMultiMap, which is gone once the test body
        // returns, so the global pointer is cleared before anything else runs.
        KFCurve_SetTWSet(nullptr);
        // Reverse order: trees holding a time warp go before the warp.
        for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it)
            (*it)->Destroy();
        // The globals are freed last because the nodes destroyed above still hold curves.
        KFCurve::FreeGlobals();
    }
    // Hands a root node to TearDown for destruction and returns it for chaining. A node that has
    // been added to a parent must not stay in the list, since the parent's destruction covers it.
    KFCurveNode* Keep(KFCurveNode* n)
    {
        mNodes.push_back(n);
        return n;
    }
    // A time-warp node the test holds a reference on.
    KFCurveNode* Warp()
    {
        // Tests call this before building their trees, so the warp sits earlier in mNodes and the
        // reverse walk reaches it after them.
        KFCurveNode* warp = Keep(KFCurveNodeCreate("Warp", static_cast<KDataType*>(nullptr)));
        warp->IncReferenceCount();
        return warp;
    }
    // A node of the type with X, Y, Z children keyed at 0 and 1 s.
    KFCurveNode* Vector(const char* type, const char* name)
    {
        KFCurveNode* n = Keep(FCurveNodeCreateFromDataType(KDataTypeGet(type), name));
        n->CreateFCurve();
        // Child i gets the value i at 0 s and i + 10 at 1 s, so every channel is distinguishable:
        // X runs from 0 to 10, Z from 2 to 12.
        for (int i = 0; i < n->GetCount(); ++i)
        {
            AppendRaw(*n->Get(i)->FCurveGet(), Seconds(0), float(i));
            AppendRaw(*n->Get(i)->FCurveGet(), Seconds(1), float(i + 10));
        }
        return n;
    }

    // Stores the node as the only content of a new file and outlines what was written. If no
    // "Channel" field is found, the result is a default Outline with an empty name and ids of -1,
    // so the caller's checks on the name fail.
    static Outline StoreAndOutline(KFCurveNode* n, Form form, bool onlyDefaults = false,
                                   bool shortNames = true, bool noUserName = true)
    {
        Bytes bytes = WriteFile(
            form, [&](DezIO& io)
            { EXPECT_TRUE(n->DezStore(&io, onlyDefaults, shortNames, noUserName, "Channel", true, 4005)); });
        ReadProject r(bytes, WidthOf(form));
        EXPECT_TRUE(r.opened) << r.status.GetErrorString();
        Outline o;
        if (r.io.FieldReadBegin("Channel"))
        {
            o = ReadOutline(r.io);
            r.io.FieldReadEnd();
        }
        return o;
    }

    // Writes body's fields, then reads them with read on the open project.
    static void WriteThenRead(Form form, const std::function<void(DezIO&)>& body,
                              const std::function<void(DezIO&, DezStatus&)>& read)
    {
        Bytes bytes = WriteFile(form, body);
        ReadProject r(bytes, WidthOf(form));
        // A fatal assertion returns from this function only: read is skipped, but the calling test
        // carries on. Assertions inside read likewise leave just that lambda.
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        read(r.io, r.status);
    }

    // Kept in creation order, which the reverse walk in TearDown relies on.
    std::vector<KFCurveNode*> mNodes;
};

// A stored channel written by hand: the name, then whatever fill writes inside its block.
void Channel(DezIO& io, const char* name, const std::function<void()>& fill = {},
             const char* field = "Channel")
{
    io.FieldWriteBegin(field);
    io.FieldWriteC(name);
    io.FieldWriteBlockBegin();
    // Calling an empty std::function would throw, so a channel without fill is written with an
    // empty block.
    if (fill)
        fill();
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

// Writes a curve as a bare default value without keys, which the tests read back with GetValue.
void Curve(DezIO& io, double value)
{
    io.FieldWriteD("Default", value);
}

TEST_F(KFNodeStoreTest, TranslationTreeWritesShortNameLayerTypeAndThreeChannels)
{
    KFCurveNode* t = Vector("Lcl Translation", "Lcl Translation");
    ASSERT_EQ(t->GetLayerType(), 1);
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Outline o = StoreAndOutline(t, form);
        EXPECT_EQ(o.name, "T");
        EXPECT_EQ(o.layerType, 1);
        // The base node carries no "LayerID" field; only the layers created on top of it do.
        EXPECT_EQ(o.layerId, -1);
        EXPECT_TRUE(o.layers.empty());
        ASSERT_EQ(o.channels.size(), 3u);
        const char* names[] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(o.channels[i].name, names[i]);
            EXPECT_TRUE(o.channels[i].hasCurve);
            EXPECT_EQ(o.channels[i].layerId, -1);
            EXPECT_EQ(o.channels[i].layerType, -1);
        }
        // With short names off, the same node is stored under its full name instead of "T".
        EXPECT_EQ(StoreAndOutline(t, form, false, false).name, "Lcl Translation");
    }
}

TEST_F(KFNodeStoreTest, LayerChainNestsAsLayerChannelUnlessOnlyDefaults)
{
    KFCurveNode* t = Vector("Lcl Translation", "T");
    t->CreateLayerAt(1);
    t->CreateLayerAt(2);
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Outline o = StoreAndOutline(t, form);
        ASSERT_EQ(o.layers.size(), 1u);
        // Layer 1 sits directly under the base node and layer 2 inside layer 1, so each level has
        // exactly one entry to follow.
        const Outline& one = o.layers[0];
        EXPECT_EQ(one.layerId, 1);
        EXPECT_EQ(one.layerType, 1);
        EXPECT_EQ(one.channels.size(), 3u);
        ASSERT_EQ(one.layers.size(), 1u);
        EXPECT_EQ(one.layers[0].layerId, 2);
        // The third argument is onlyDefaults; with it set, the layers are left out of the file.
        EXPECT_TRUE(StoreAndOutline(t, form, true).layers.empty());
    }
}

TEST_F(KFNodeStoreTest, TreeRoundTripsWithLayersUserNameAndTimeWarp)
{
    KFCurveNode* warp = Warp();
    DezMultiMap set;
    // The set maps a time-warp id to the node's address stored as an integer. It must stay
    // registered while files are read, because the test expects the very same warp pointer back.
    set.Add(7, reinterpret_cast<unsigned long long>(warp));
    KFCurve_SetTWSet(&set);

    KFCurveNode* root = Keep(KFCurveNodeCreate("Cube", static_cast<KDataType*>(nullptr)));
    KFCurveNode* t = Vector("Lcl Translation", "Lcl Translation");
    // Vector has just put t at the end of the list. It is taken out because root owns it after
    // Add, and leaving it there would destroy it twice.
    mNodes.pop_back();
    root->Add(t);
    t->SetTimeWarpName("Moves");
    t->TimeWarpSet(warp);
    t->CreateLayerAt(1);
    // Only the layer's Z channel gets a key, so one key there against two on the base Z shows that
    // the two curves were not mixed up.
    AppendRaw(*t->LayerGet(1)->Get(2)->FCurveGet(), Seconds(0.5), 4.0f);

    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Bytes bytes = WriteFile(form, [&](DezIO& io)
                                { root->DezStore(&io, false, true, false, "Channel", true, 4005); });
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened);
        // This overload finds and opens the "Channel" field itself, unlike DezInternalRetrieve,
        // which the other tests call on a field they have already opened.
        KFCurveNode* back = Keep(KFCurveNodeCreate(&r.io, false, false));
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->GetName(), "Cube");
        ASSERT_EQ(back->GetCount(), 1);
        KFCurveNode* bt = back->Get(0);
        // The short name from the file is kept as it is, yet the layer type below is still that of
        // a translation.
        EXPECT_STREQ(bt->GetName(), "T");
        EXPECT_STREQ(bt->GetTimeWarpName(), "Moves");
        EXPECT_EQ(bt->TimeWarpGet(), warp);
        EXPECT_EQ(bt->GetLayerType(), 1);
        ASSERT_EQ(bt->GetCount(), 3);
        EXPECT_EQ(bt->Get(2)->FCurveGet()->KeyGetCount(), 2);
        // Z is child 2, so its key at 1 s holds 2 + 10 = 12.
        EXPECT_FLOAT_EQ(bt->Get(2)->FCurveGet()->Evaluate(Seconds(1)), 12.0f);
        KFCurveNode* layer = bt->LayerGet(1);
        ASSERT_NE(layer, nullptr);
        // Reading must also restore the links from a layer back to the node it belongs to, for the
        // node itself and for each matching child.
        EXPECT_EQ(layer->ObjectLayerGet(), bt);
        ASSERT_EQ(layer->GetCount(), 3);
        EXPECT_EQ(layer->Get(2)->ObjectLayerGet(), bt->Get(2));
        EXPECT_EQ(layer->Get(2)->FCurveGet()->KeyGetCount(), 1);
        EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
    }
}

TEST_F(KFNodeStoreTest, StoredChannelsFillTheMatchingChildren)
{
    auto body = [](DezIO& io)
    {
        Channel(io, "Object",
                [&]
                {
                    // The stored names differ from those in the tree on purpose: "T" has to reach
                    // "Lcl Translation", "R" "Lcl Rotation" and "Lens (mm)" "Lens". "Visibility"
                    // has no counterpart.
                    Channel(io, "T", [&] { Channel(io, "X", [&] { Curve(io, 1.5); }); });
                    Channel(io, "R", [&] { Channel(io, "X", [&] { Curve(io, 2.5); }); });
                    Channel(io, "Visibility", [&] { Curve(io, 1.0); });
                    Channel(io, "Lens (mm)", [&] { Curve(io, 35.0); });
                });
    };
    for (bool create : {false, true})
        for (Form form : kForms)
        {
            SCOPED_TRACE(std::string(FormName(form)) + (create ? " create" : " fill"));
            KFCurveNode* tree = Keep(KFCurveNodeCreate("Object", static_cast<KDataType*>(nullptr)));
            // These three are not passed to Keep, because the tree takes them over through Add.
            KFCurveNode* t = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "Lcl Translation");
            KFCurveNode* r = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Rotation"), "Lcl Rotation");
            KFCurveNode* lens = KFCurveNodeCreate("Lens", static_cast<KDataType*>(nullptr));
            t->CreateFCurve();
            r->CreateFCurve();
            lens->CreateFCurve();
            tree->Add(t);
            tree->Add(r);
            tree->Add(lens);
            WriteThenRead(form, body,
                          [&](DezIO& io, DezStatus&)
                          {
                              ASSERT_TRUE(io.FieldReadBegin("Channel"));
                              EXPECT_TRUE(tree->DezInternalRetrieve(&io, false, create, false));
                              io.FieldReadEnd();
                          });
            EXPECT_FLOAT_EQ(t->Get(0)->FCurveGet()->GetValue(), 1.5f);
            EXPECT_FLOAT_EQ(r->Get(0)->FCurveGet()->GetValue(), 2.5f);
            EXPECT_FLOAT_EQ(lens->FCurveGet()->GetValue(), 35.0f);
            // The unmatched "Visibility" is skipped when create is false, leaving 3 children, and
            // is appended as the fourth when create is true.
            ASSERT_EQ(tree->GetCount(), create ? 4 : 3);
            if (create)
            {
                EXPECT_STREQ(tree->Get(3)->GetName(), "Visibility");
                ASSERT_NE(tree->Get(3)->FCurveGet(), nullptr);
                EXPECT_FLOAT_EQ(tree->Get(3)->FCurveGet()->GetValue(), 1.0f);
            }
        }
}

TEST_F(KFNodeStoreTest, TimeWarpOfAComponentGoesToItsChannel)
{
    KFCurveNode* warp = Warp();
    DezMultiMap set;
    set.Add(3, reinterpret_cast<unsigned long long>(warp));
    KFCurve_SetTWSet(&set);
    WriteThenRead(
        Form::Ascii,
        [](DezIO& io)
        {
            Channel(io, "Speed",
                    [&]
                    {
                        Channel(io, "X", [&] { io.FieldWriteI("TimeWarpID", 3); });
                        // Id 9 is not in the set, so this channel resolves to no warp, while id 3
                        // on X does.
                        Channel(io, "Y", [&] { io.FieldWriteI("TimeWarpID", 9); });
                    });
        },
        [&](DezIO& io, DezStatus&)
        {
            KFCurveNode* n = Keep(KFCurveNodeCreate(&io, false, false));
            ASSERT_NE(n, nullptr);
            // The warp found on X ends up on the parent "Speed", and neither component keeps one.
            EXPECT_EQ(n->TimeWarpGet(), warp);
            EXPECT_EQ(n->Get(0)->TimeWarpGet(), nullptr);
            EXPECT_EQ(n->Get(1)->TimeWarpGet(), nullptr);
        });
}

TEST_F(KFNodeStoreTest, EmptyChannelNameIsReportedAndReadAllTheSame)
{
    WriteThenRead(
        Form::Binary32, [](DezIO& io) { Channel(io, "", [&] { Curve(io, 4.0); }); },
        [&](DezIO& io, DezStatus& status)
        {
            KFCurveNode* n = Keep(KFCurveNodeCreate(&io, false, false));
            ASSERT_NE(n, nullptr);
            EXPECT_STREQ(n->GetName(), "");
            EXPECT_FLOAT_EQ(n->FCurveGet()->GetValue(), 4.0f);
            // The node and its curve are still delivered; the problem shows up only in the status,
            // so a non-null result alone does not mean a clean read.
            EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
            EXPECT_STREQ(status.GetErrorString(), "Incomplete Animation data.");
        });
}

TEST_F(KFNodeStoreTest, RotationLayerTypeFollowsTheChildren)
{
    struct Case
    {
        const char* name;
        int children;
        int storedType; // -1: no field
        int expected;
    };
    // The child count can override the stored type: "R" with 2 children and a stored 2 ends as 0,
    // while 4 children with a stored 4 stay 4. Without the field, "R" with 3 children gives 2 and
    // "T" gives 1. "Scaling" with a stored 0 is corrected to 3.
    const Case cases[] = {
        {"R", 3, -1, 2}, {"R", 4, 4, 4}, {"R", 2, 2, 0}, {"T", 3, -1, 1}, {"Scaling", 3, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + std::to_string(c.children));
        WriteThenRead(
            Form::Ascii,
            [&](DezIO& io)
            {
                Channel(io, c.name,
                        [&]
                        {
                            // A negative storedType leaves the field out, so the reader has to
                            // derive the type from the name and children.
                            if (c.storedType >= 0)
                                io.FieldWriteI("LayerType", c.storedType);
                            const char* names[] = {"X", "Y", "Z", "W"};
                            for (int i = 0; i < c.children; ++i)
                                Channel(io, names[i], [&] { Curve(io, 0.0); });
                        });
            },
            [&](DezIO& io, DezStatus&)
            {
                KFCurveNode* n = Keep(KFCurveNodeCreate(&io, false, false));
                ASSERT_NE(n, nullptr);
                EXPECT_EQ(n->GetCount(), c.children);
                EXPECT_EQ(n->GetLayerType(), c.expected);
            });
    }
}

TEST_F(KFNodeStoreTest, CurveIsReadBeforeTheChildren)
{
    auto body = [](DezIO& io)
    {
        Channel(io, "Both",
                [&]
                {
                    Curve(io, 9.0);
                    Channel(io, "X", [&] { Curve(io, 1.0); });
                });
    };
    WriteThenRead(Form::Binary64, body,
                  [&](DezIO& io, DezStatus&)
                  {
                      // The curve is read first; a node with a curve of its own takes no
                      // child channels.
                      KFCurveNode* n = Keep(KFCurveNodeCreate(&io, false, false));
                      ASSERT_NE(n, nullptr);
                      ASSERT_NE(n->FCurveGet(), nullptr);
                      EXPECT_FLOAT_EQ(n->FCurveGet()->GetValue(), 9.0f);
                      EXPECT_EQ(n->GetCount(), 0);
                  });
    WriteThenRead(Form::Binary64, body,
                  [&](DezIO& io, DezStatus&)
                  {
                      KFCurveNode* n = Keep(KFCurveNodeCreate("Both", static_cast<KDataType*>(nullptr)));
                      // Here the child exists before reading, which reverses the outcome: the
                      // node's own value 9.0 is dropped and the stored X fills the child with 1.0.
                      n->FindOrCreate("X", true);
                      ASSERT_TRUE(io.FieldReadBegin("Channel"));
                      EXPECT_TRUE(n->DezInternalRetrieve(&io, false, false, false));
                      io.FieldReadEnd();
                      EXPECT_EQ(n->FCurveGet(), nullptr);
                      EXPECT_FLOAT_EQ(n->Get(0)->FCurveGet()->GetValue(), 1.0f);
                  });
}

TEST_F(KFNodeStoreTest, ManySkippedChannelsAreReadInALoop)
{
    // Large enough that a reader using one nested call per skipped channel would go 20000 calls
    // deep on siblings that are not nested at all.
    constexpr int kSkipped = 20000;
    WriteThenRead(
        Form::Binary64,
        [](DezIO& io)
        {
            Channel(io, "Object",
                    [&]
                    {
                        for (int i = 0; i < kSkipped; ++i)
                            Channel(io, "Unknown");
                        // Placed last, so it is reached only if every unknown channel before it
                        // has been passed over correctly.
                        Channel(io, "Known", [&] { Curve(io, 5.0); });
                    });
        },
        [&](DezIO& io, DezStatus& status)
        {
            KFCurveNode* tree = Keep(KFCurveNodeCreate("Object", static_cast<KDataType*>(nullptr)));
            KFCurveNode* known = tree->FindOrCreate("Known", true);
            ASSERT_TRUE(io.FieldReadBegin("Channel"));
            // With create false, the unknown channels add nothing to the tree, which is why the
            // count stays at 1.
            EXPECT_TRUE(tree->DezInternalRetrieve(&io, false, false, false));
            io.FieldReadEnd();
            EXPECT_EQ(tree->GetCount(), 1);
            EXPECT_FLOAT_EQ(known->FCurveGet()->GetValue(), 5.0f);
            EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
        });
}

TEST_F(KFNodeStoreTest, NestingBeyondAnyTakeFailsAsCorruptedFile)
{
    for (const char* field : {"Channel", "LayerChannel"})
        for (Form form : {Form::Binary32, Form::Binary64})
        {
            SCOPED_TRACE(std::string(FormName(form)) + " " + field);
            constexpr int kLevels = 120;
            WriteThenRead(
                form,
                [&](DezIO& io)
                {
                    // The outermost field is "Channel" in both variants, since that is what
                    // KFCurveNodeCreate is given to read; only the 120 levels below it change
                    // their field name.
                    io.FieldWriteBegin("Channel");
                    io.FieldWriteC("Deep");
                    io.FieldWriteBlockBegin();
                    for (int i = 0; i < kLevels; ++i)
                    {
                        io.FieldWriteBegin(field);
                        io.FieldWriteC("N");
                        io.FieldWriteBlockBegin();
                    }
                    // Each level is closed block first, then field, the reverse of how it was
                    // opened. The nesting is balanced, so depth is what the reader has to reject.
                    for (int i = 0; i < kLevels; ++i)
                    {
                        io.FieldWriteBlockEnd();
                        io.FieldWriteEnd();
                    }
                    io.FieldWriteBlockEnd();
                    io.FieldWriteEnd();
                },
                [&](DezIO& io, DezStatus& status)
                {
                    // The whole read fails with a null node rather than returning a tree cut off
                    // at some depth.
                    EXPECT_EQ(KFCurveNodeCreate(&io, false, false), nullptr);
                    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidFile);
                    // rfind with start position 0 can match only at the beginning, so this checks
                    // the prefix and leaves the rest of the message open.
                    EXPECT_EQ(std::string(status.GetErrorString()).rfind("File is corrupted", 0), 0u)
                        << status.GetErrorString();
                });
        }
}

} // namespace
