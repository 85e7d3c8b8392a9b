// User-data elements, layers and the layer container: slots and their channels,
// shared texture elements, clones, stream images, the layer look-ups, the texture
// and material accessors and the clearing that releases elements.
#include "diviva/geometry/dezlayer.h"

#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/geometry/tests/bytestream.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;
using diviva::testing::ByteStream;
using E = DezLayerElement;

namespace
{

// The constructor and destructor below keep this in step. It is not reset between tests, and the
// tests compare it with exact numbers, so an element left alive by one test would upset the counts
// of the next in the same process.
int gTrackedAlive = 0;

// A texture element that counts the living instances, so that a test sees when
// an element really ends.
class TrackedTexture : public DezLayerElementTexture
{
public:
    // Goes through Make with the derived type, so the object built is a TrackedTexture and its
    // constructor and destructor do the counting. The data type passed is still that of plain
    // texture elements.
    static TrackedTexture* Create(DezLayerContainer* owner)
    {
        return Make<TrackedTexture>(owner, "tracked", &DezLayerElementTextureDT);
    }
    TrackedTexture() { ++gTrackedAlive; }
    ~TrackedTexture() override { --gTrackedAlive; }
};

struct Layers : ::testing::Test
{
    Layers() : manager(DezManager::Create()), container(DezLayerContainer::Create(manager, "geometry")) {}
    // Only the manager is destroyed here. The tests do not destroy the fixture's container
    // themselves.
    ~Layers() override { manager->Destroy(); }

    // Fills the container up to the index, so Layer(2) on an empty container creates layers 0, 1
    // and 2. With a negative index the loop does not run and GetLayer gets the index as it is.
    DezLayer* Layer(int index)
    {
        while (container->GetLayerCount() <= index)
            container->CreateLayer();
        return container->GetLayer(index);
    }

    // Must stay declared before the container: members are initialised in declaration order, and
    // the container's initialiser reads this pointer.
    DezManager* manager;
    DezLayerContainer* container;
};

// The two lists run in parallel: entry i of each describes column i. The tests rely on this order:
// 0 bool, 1 int, 2 float, 3 double, 4 string.
DezLayerElementUserData* MakeUserData(DezLayerContainer* owner)
{
    DezArray<DezDataType> types;
    for (const DezDataType* type : {&DezBoolDT, &DezIntDT, &DezFloatDT, &DezDoubleDT, &DezStringDT})
        types.Add(*type);
    DezArray<const char*> names;
    for (const char* name : {"b", "i", "f", "d", "s"})
        names.Add(name);
    return DezLayerElementUserData::Create(owner, "user", 7, types, names);
}

} // namespace

// ---- User data

TEST_F(Layers, UserDataColumnsExistForTheFourValueTypes)
{
    DezLayerElementUserData* data = MakeUserData(container);
    EXPECT_EQ(data->GetDirectArrayCount(), 5);
    EXPECT_EQ(data->MemorySize(), 164);
    struct Case
    {
        // Present says whether an array pointer comes back, ok what the success flag must hold.
        // They differ for column 4: the index is valid, so the flag is true, but a string column
        // has no array and the pointer is null.
        int column;
        bool present;
        bool ok;
    };
    // Columns run from 0 to 4, so 5 and -1 test the first index past each end.
    for (const Case& c : {Case{0, true, true}, Case{3, true, true}, Case{4, false, true}, Case{5, false, false},
                          Case{-1, false, false}})
    {
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check.
        bool ok = !c.ok;
        EXPECT_EQ(data->GetDirectArrayVoid(c.column, &ok) != nullptr, c.present) << c.column;
        EXPECT_EQ(ok, c.ok) << c.column;
    }
    // Clearing drops the columns but not the name.
    data->Clear();
    EXPECT_EQ(data->GetDirectArrayCount(), 0);
    EXPECT_STREQ(data->GetName(), "user");
}

TEST_F(Layers, UserDataCopyRemovalAndStreamCarryValues)
{
    DezLayerElementUserData* data = MakeUserData(container);
    // The accessor returns a void pointer, so nothing checks these casts: the element type must
    // match the column type given in MakeUserData, int for 1 and double for 3.
    auto* ints = static_cast<DezLayerElementArrayTemplate<int>*>(data->GetDirectArrayVoid(1));
    auto* doubles = static_cast<DezLayerElementArrayTemplate<double>*>(data->GetDirectArrayVoid(3));
    for (int i = 0; i < 4; ++i)
    {
        // Gives the ints 10, 11, 12, 13 and the doubles 0, 0.5, 1, 1.5. The other columns get no
        // rows.
        ints->Add(10 + i);
        doubles->Add(0.5 * i);
    }
    // Set before the copy is made, so that the copy's eNone below shows that the mode is not taken
    // over.
    data->SetMappingMode(E::eByPolygon);

    // This form of Create copies the column values into arrays of its own, but leaves the name
    // empty and the mapping mode unset.
    DezLayerElementUserData* copy = DezLayerElementUserData::Create(container, *data);
    EXPECT_STREQ(copy->GetName(), "");
    EXPECT_EQ(copy->GetMappingMode(), E::eNone);
    EXPECT_NE(copy->GetDirectArrayVoid(1), data->GetDirectArrayVoid(1));
    EXPECT_EQ(static_cast<DezLayerElementArrayTemplate<int>*>(copy->GetDirectArrayVoid(1))->GetAt(3), 13);

    // Takes row 2 out of the columns together, so later rows move down: the ints become 10, 11, 13
    // and the doubles 0, 0.5, 1.5. The bool and float columns were given no rows, and the call has
    // to cope with that too.
    data->RemoveFromAllDirectArrays(2);
    EXPECT_EQ(ints->GetCount(), 3);
    EXPECT_EQ(ints->GetAt(2), 13);
    EXPECT_EQ(doubles->GetAt(2), 1.5);

    // The image carries values: the read element owns its columns, and clearing it
    // leaves the source intact.
    ByteStream stream;
    ASSERT_TRUE(data->ContentWriteTo(stream));
    DezLayerElementUserData* read = MakeUserData(container);
    ASSERT_TRUE(read->ContentReadFrom(stream));
    auto* readInts = static_cast<DezLayerElementArrayTemplate<int>*>(read->GetDirectArrayVoid(1));
    ASSERT_NE(readInts, ints);
    EXPECT_EQ(readInts->GetCount(), 3);
    EXPECT_EQ(readInts->GetAt(2), 13);
    // The mapping mode travels in the stream image, unlike in the copy made above.
    EXPECT_EQ(read->GetMappingMode(), E::eByPolygon);
    read->Clear();
    EXPECT_EQ(ints->GetAt(0), 10);
    // Cuts the image at 0, 7, 14 and so on, below its full length, so each prefix is incomplete
    // and must be refused. A new target and stream are made each time, so no attempt starts from
    // what an earlier one left behind.
    for (size_t cut = 0; cut < stream.mBytes.size(); cut += 7)
    {
        ByteStream shortStream;
        shortStream.mBytes = stream.mBytes.substr(0, cut);
        DezLayerElementUserData* partial = MakeUserData(container);
        EXPECT_FALSE(partial->ContentReadFrom(shortStream)) << cut;
    }
}

// ---- Layer slots

TEST_F(Layers, SlotsAndChannels)
{
    DezLayer* layer = Layer(0);
    EXPECT_EQ(layer->GetUVSetCount(), 0);
    // Walks the enumerators by number and alternates the UV flag with the parity of t, so both
    // kinds of query are made on an empty layer, though each type gets only one of them.
    for (int t = E::eNormal; t <= E::eTextureDisplacementVector; ++t)
        EXPECT_EQ(layer->GetLayerElementOfType(static_cast<E::EType>(t), t % 2 == 0), nullptr) << t;

    DezLayerElementUV* diffuse = DezLayerElementUV::Create(container, "d");
    DezLayerElementUV* bump = DezLayerElementUV::Create(container, "b");
    layer->SetUVs(diffuse, E::eTextureDiffuse);
    // The plain eUV type answers with the diffuse channel, so filling the bump and ambient
    // channels below does not change it.
    EXPECT_EQ(layer->GetLayerElementOfType(E::eUV), diffuse);
    layer->SetUVs(bump, E::eTextureBump);
    // The flag true means the UV set for that texture type; false means the texture element
    // itself. That is why the same type gives bump with true and null with false.
    layer->SetLayerElementOfType(bump, E::eTextureAmbient, true);
    EXPECT_EQ(layer->GetLayerElementOfType(E::eUV), diffuse);
    EXPECT_EQ(layer->GetLayerElementOfType(E::eTextureAmbient, true), bump);
    EXPECT_EQ(layer->GetLayerElementOfType(E::eTextureAmbient, false), nullptr);
    // Counts filled channels, not distinct elements: diffuse, bump and ambient make three,
    // although bump fills two of them.
    EXPECT_EQ(layer->GetUVSetCount(), 3);

    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "");
    layer->SetNormals(normals);
    // Normals have no UV channel, so here the flag makes no difference.
    EXPECT_EQ(layer->GetLayerElementOfType(E::eNormal, true), normals);
    // A user-data element needs column types and names, which a bare type does not supply, so the
    // call returns null and the caller has to use SetUserData.
    EXPECT_EQ(layer->CreateLayerElementOfType(E::eUserData), nullptr);
    EXPECT_EQ(layer->CreateLayerElementOfType(E::eUnknown), nullptr);

    // The new element takes the place of the earlier one in the diffuse channel, the one that eUV
    // stands for.
    DezLayerElement* uv = layer->CreateLayerElementOfType(E::eUV);
    EXPECT_EQ(layer->GetUVs(E::eTextureDiffuse), uv);
    EXPECT_EQ(uv->GetOwner(), container);

    layer->Clear();
    for (int t = E::eNormal; t <= E::eTextureDisplacementVector; ++t)
        EXPECT_EQ(layer->GetLayerElementOfType(static_cast<E::EType>(t), true), nullptr) << t;
}

TEST_F(Layers, SharedTextureElementEndsWithItsLastLayer)
{
    TrackedTexture* texture = TrackedTexture::Create(container);
    // A null entry still counts as content, so the array length can show later whether the element
    // was emptied.
    texture->GetDirectArray().Add(nullptr);
    Layer(0)->SetTextures(E::eTextureSpecular, texture);
    Layer(1)->SetTextures(E::eTextureSpecular, texture);
    // Each slot holds one reference. The container's ownership is not part of the count.
    EXPECT_EQ(texture->GetRefCount(), 2);
    // Placing the element in a slot gave it the data type of that channel; Create had passed the
    // general texture type.
    EXPECT_EQ(texture->GetLayerElementDataType(), &DezMaterialSpecularDT);

    Layer(0)->Clear();
    // Stops the test here if the element has ended, since the lines below read through its
    // pointer.
    ASSERT_EQ(gTrackedAlive, 1);
    // The survivor keeps its content, leaves the list and no longer points at the
    // container.
    EXPECT_EQ(texture->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(texture->GetOwner(), nullptr);
    EXPECT_EQ(container->GetLayerElementsCount(), 0);
    // The element has no owner any more, so giving up the last reference ends it.
    Layer(1)->Clear();
    EXPECT_EQ(gTrackedAlive, 0);
}

TEST_F(Layers, ClearGivesUpEveryChannelOfAnElement)
{
    // Placed in two channels of layer 0 and one of layer 1: clearing layer 0 leaves
    // the one reference of layer 1, and clearing that ends the element.
    TrackedTexture* texture = TrackedTexture::Create(container);
    Layer(0)->SetTextures(E::eTextureDiffuse, texture);
    Layer(0)->SetTextures(E::eTextureEmissive, texture);
    Layer(1)->SetTextures(E::eTextureDiffuse, texture);
    ASSERT_EQ(texture->GetRefCount(), 3);
    Layer(0)->Clear();
    ASSERT_EQ(gTrackedAlive, 1);
    EXPECT_EQ(texture->GetRefCount(), 1);
    Layer(1)->Clear();
    EXPECT_EQ(gTrackedAlive, 0);
}

TEST_F(Layers, ATextureSlotCountsEachElementOnce)
{
    // Placed twice in one slot, then replaced: the container's layers end both.
    TrackedTexture* first = TrackedTexture::Create(container);
    TrackedTexture* second = TrackedTexture::Create(container);
    Layer(0)->SetTextures(E::eTextureDiffuse, first);
    // Setting the element a slot already holds must leave the count at 1. A second reference would
    // never be given back, as the slot releases only one when it is replaced.
    Layer(0)->SetTextures(E::eTextureDiffuse, first);
    EXPECT_EQ(first->GetRefCount(), 1);
    // The first element drops to no references but stays alive, because its container owns it.
    Layer(0)->SetTextures(E::eTextureDiffuse, second);
    EXPECT_EQ(first->GetRefCount(), 0);
    EXPECT_EQ(second->GetRefCount(), 1);
    // An emptied slot gives up its element, which its container still owns.
    Layer(0)->SetTextures(E::eTextureDiffuse, nullptr);
    EXPECT_EQ(second->GetRefCount(), 0);
    ASSERT_EQ(gTrackedAlive, 2);
    // Ends both elements although no slot refers to them: the container also releases what it owns
    // outside its layers.
    container->ClearLayers();
    EXPECT_EQ(gTrackedAlive, 0);

    // A detached element held by one slot only ends when that slot lets it go.
    TrackedTexture* crossing = TrackedTexture::Create(container);
    DezLayerContainer* other = DezLayerContainer::Create(manager, "other");
    DezLayer* foreign = other->GetLayer(other->CreateLayer());
    foreign->SetTextures(E::eTextureBump, crossing);
    // The element belongs to the fixture's container and is now held by slots of two containers.
    // Clearing the owner's layers detaches it and leaves only the foreign reference.
    Layer(0)->SetTextures(E::eTextureBump, crossing);
    container->ClearLayers();
    ASSERT_EQ(gTrackedAlive, 1);
    // The same call as for the second element above, with a different result: without an owner, an
    // element whose count reaches zero ends at once.
    foreign->SetTextures(E::eTextureBump, nullptr);
    EXPECT_EQ(gTrackedAlive, 0);
    other->Destroy();
}

TEST_F(Layers, ClearLayersReleasesSharedAndSurvivingElements)
{
    // Placed in two layers of the same container: ends with the container's layers.
    TrackedTexture* shared = TrackedTexture::Create(container);
    Layer(0)->SetTextures(E::eTextureDiffuse, shared);
    Layer(1)->SetTextures(E::eTextureDiffuse, shared);
    // Also placed in another container's layer: survives, detached, with content.
    TrackedTexture* crossing = TrackedTexture::Create(container);
    crossing->GetDirectArray().Add(nullptr);
    Layer(0)->SetTextures(E::eTextureBump, crossing);
    DezLayerContainer* other = DezLayerContainer::Create(manager, "other");
    DezLayer* foreign = other->GetLayer(other->CreateLayer());
    foreign->SetTextures(E::eTextureBump, crossing);
    ASSERT_EQ(gTrackedAlive, 2);

    container->ClearLayers();
    EXPECT_EQ(container->GetLayerCount(), 0);
    EXPECT_EQ(container->GetLayerElementsCount(), 0);
    ASSERT_EQ(gTrackedAlive, 1);
    EXPECT_EQ(crossing->GetOwner(), nullptr);
    EXPECT_EQ(crossing->GetRefCount(), 1);
    EXPECT_EQ(crossing->GetDirectArray().GetCount(), 1);
    // The other container's layer holds the last reference to the detached element, so destroying
    // that container ends it.
    other->Destroy();
    EXPECT_EQ(gTrackedAlive, 0);
    container->ClearLayers(); // nothing left to do
}

TEST_F(Layers, CloneCopiesEveryElementIntoTheNewContainer)
{
    DezLayer* source = Layer(0);
    DezLayerElementUV* diffuse = DezLayerElementUV::Create(container, "diffuse");
    diffuse->GetDirectArray().Add(DezVector2(1, 2));
    source->SetUVs(diffuse, E::eTextureDiffuse);
    source->SetUVs(DezLayerElementUV::Create(container, "bump"), E::eTextureBump);
    DezLayerElementTexture* textures = DezLayerElementTexture::Create(container, "t");
    textures->SetBlendMode(DezLayerElementTexture::eAdd);
    textures->SetAlpha(0.25);
    source->SetTextures(E::eTextureBump, textures);
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "n");
    normals->GetDirectArray().Add(DezVector4(0, 0, 1));
    normals->SetMappingMode(E::eByControlPoint);
    source->SetNormals(normals);
    source->SetUserData(MakeUserData(container));

    DezLayerContainer* target = DezLayerContainer::Create(manager, "target");
    // Each slot's element is cloned and owned by the target, so the copy shares no elements with
    // the source.
    target->CopyLayers(container);
    ASSERT_EQ(target->GetLayerCount(), 1);
    const DezLayer* clone = target->GetLayer(0);
    DezArray<E::EType> channels = clone->GetUVSetChannels();
    ASSERT_EQ(channels.GetCount(), 2);
    EXPECT_EQ(channels[0], E::eTextureDiffuse);
    EXPECT_EQ(channels[1], E::eTextureBump);
    EXPECT_EQ(clone->GetLayerElementOfType(E::eUV), clone->GetUVs(E::eTextureDiffuse));
    EXPECT_NE(clone->GetUVs(E::eTextureDiffuse), diffuse);
    // Cloning a layer keeps the element names, also for user data below, whereas copying a
    // user-data element through its Create leaves the name empty.
    EXPECT_STREQ(clone->GetUVs(E::eTextureDiffuse)->GetName(), "diffuse");
    EXPECT_EQ(clone->GetUVs(E::eTextureDiffuse)->GetDirectArray().GetAt(0), DezVector2(1, 2));
    EXPECT_EQ(clone->GetTextures(E::eTextureBump)->GetBlendMode(), DezLayerElementTexture::eAdd);
    EXPECT_EQ(clone->GetTextures(E::eTextureBump)->GetAlpha(), 0.25);
    EXPECT_EQ(clone->GetNormals()->GetMappingMode(), E::eByControlPoint);
    EXPECT_STREQ(clone->GetUserData()->GetName(), "user");
    // The casts give the three pointers one common type, which the braced list needs to deduce its
    // element type.
    for (const DezLayerElement* element : {static_cast<const DezLayerElement*>(clone->GetNormals()),
                                           static_cast<const DezLayerElement*>(clone->GetUserData()),
                                           static_cast<const DezLayerElement*>(clone->GetTextures(E::eTextureBump))})
        EXPECT_EQ(element->GetOwner(), target);
    target->CopyLayers(target); // its own source: nothing happens
    EXPECT_EQ(target->GetLayerCount(), 1);
}

TEST_F(Layers, StreamImageRebuildsTheSlots)
{
    DezLayer* layer = Layer(0);
    layer->CreateLayerElementOfType(E::eNormal);
    layer->GetNormals()->GetDirectArray().Add(DezVector4(1, 2, 3));
    // True creates the UV set for bump, false on the next line the texture element for diffuse.
    // The image has to keep that difference, which the checks on the read layer confirm.
    layer->CreateLayerElementOfType(E::eTextureBump, true);
    layer->CreateLayerElementOfType(E::eTextureDiffuse, false);
    ByteStream stream;
    ASSERT_TRUE(layer->ContentWriteTo(stream));

    DezLayer* read = Layer(1);
    // The target layer is empty, so reading has to create the elements before it can fill them.
    ASSERT_TRUE(read->ContentReadFrom(stream));
    ASSERT_NE(read->GetNormals(), nullptr);
    EXPECT_EQ(read->GetNormals()->GetDirectArray().GetAt(0), DezVector4(1, 2, 3));
    EXPECT_NE(read->GetUVs(E::eTextureBump), nullptr);
    EXPECT_NE(read->GetTextures(E::eTextureDiffuse), nullptr);
    EXPECT_EQ(read->GetUVs(E::eTextureDiffuse), nullptr);

    // A user-data record cannot be read into a layer without user data.
    Layer(2)->SetUserData(MakeUserData(container));
    ByteStream withUserData;
    ASSERT_TRUE(Layer(2)->ContentWriteTo(withUserData));
    // Layer 3 is empty, and a user-data element cannot be created from its type alone, so the read
    // fails.
    EXPECT_FALSE(Layer(3)->ContentReadFrom(withUserData));
    ByteStream truncated;
    // Only the last byte is missing; even that must make the read fail.
    truncated.mBytes = stream.mBytes.substr(0, stream.mBytes.size() - 1);
    EXPECT_FALSE(Layer(4)->ContentReadFrom(truncated));
}

// ---- Container look-ups

TEST_F(Layers, LayerLookUpsByType)
{
    EXPECT_EQ(container->GetLayer(-1), nullptr);
    EXPECT_EQ(container->GetLayer(0), nullptr);
    // Layers 0 and 2 get normals and layer 1 a diffuse UV set. The numbers below follow from this
    // layout.
    Layer(0)->CreateLayerElementOfType(E::eNormal);
    Layer(1)->CreateLayerElementOfType(E::eTextureDiffuse, true);
    Layer(2)->CreateLayerElementOfType(E::eNormal);
    EXPECT_EQ(container->GetLayer(container->GetLayerCount()), nullptr);
    EXPECT_EQ(container->GetLayerCount(E::eNormal), 2);
    // The layer count does heed the UV flag for normals and finds none, while
    // GetLayerElementOfType on a layer ignores it for them.
    EXPECT_EQ(container->GetLayerCount(E::eNormal, true), 0);
    EXPECT_EQ(container->GetLayerCount(E::eTextureDiffuse, true), 1);
    EXPECT_EQ(container->GetLayerCount(E::eTextureDiffuse, false), 0);
    // Turns a position among the layers that have the type into a layer index: position 1 among
    // the normals is layer 2. Position 2 does not exist and gives -1.
    EXPECT_EQ(container->GetLayerIndex(1, E::eNormal), 2);
    EXPECT_EQ(container->GetLayerIndex(2, E::eNormal), -1);
    EXPECT_EQ(container->GetLayer(1, E::eNormal), container->GetLayer(2));
    // The reverse of GetLayerIndex: layer 2 is number 1 among those with normals. A layer without
    // the type and a layer that does not exist both give -1.
    EXPECT_EQ(container->GetLayerTypedIndex(2, E::eNormal), 1);
    EXPECT_EQ(container->GetLayerTypedIndex(1, E::eNormal), -1);
    EXPECT_EQ(container->GetLayerTypedIndex(5, E::eNormal), -1);
}

TEST_F(Layers, TextureAccessors)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* node = DezNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    // The container is joined to the scene before textures are added, so that adding one can
    // connect it to the scene as well.
    scene->ConnectSrcObject(container);
    node->SetNodeAttribute(container);
    DezTexture* first = DezTexture::Create(manager, "first");
    DezTexture* second = DezTexture::Create(manager, "second");

    // Returns the texture's position in the element. Missing layers up to the index are created,
    // here 0 to 2, but only layer 2 gets a texture element.
    EXPECT_EQ(container->AT(first, 2, E::eTextureDiffuse), 0);
    EXPECT_EQ(container->GetLayerCount(), 3);
    EXPECT_EQ(container->GetLayerCount(E::eTextureDiffuse), 1);
    EXPECT_NE(container->GetLayer(2)->GetTextures(E::eTextureDiffuse), nullptr);
    EXPECT_TRUE(scene->IsConnectedSrcObject(first));
    EXPECT_EQ(container->AT(second, 2, E::eTextureDiffuse), 1);
    // Adding a texture that is already there returns its old position, and the count below stays
    // at 2.
    EXPECT_EQ(container->AT(first, 2, E::eTextureDiffuse), 0);
    EXPECT_EQ(container->GT(1, 2, E::eTextureDiffuse), second);
    EXPECT_EQ(container->GT(2, 2, E::eTextureDiffuse), nullptr);
    // Layer 1 exists but has no diffuse textures, so the look-up gives null, as a position past
    // the end does.
    EXPECT_EQ(container->GT(0, 1, E::eTextureDiffuse), nullptr);
    EXPECT_EQ(container->GTI("second", 2, E::eTextureDiffuse), 1);
    EXPECT_EQ(container->GTI("third", 2, E::eTextureDiffuse), -1);
    EXPECT_EQ(container->GTC(2, E::eTextureDiffuse), 2);

    // Index mode: the textures are the node's.
    DezLayerElementTexture* indexed = container->GetLayer(2)->GetTextures(E::eTextureDiffuse);
    indexed->SetReferenceMode(E::eIndex);
    for (int i : {0, 2, 2, 5})
        indexed->GetIndexArray().Add(i);
    // The order of connection sets the positions: first becomes 0 and second 1.
    node->ConnectSrcObject(first);
    node->ConnectSrcObject(second);
    // The result is neither the four index entries nor the three different values among them.
    EXPECT_EQ(container->GTC(2, E::eTextureDiffuse), 2);
    EXPECT_EQ(container->GT(1, 2, E::eTextureDiffuse), second);
    DezLayerContainer* loose = DezLayerContainer::Create(manager, "loose");
    loose->AT(first, 0, E::eTextureDiffuse);
    loose->GetLayer(0)->GetTextures(E::eTextureDiffuse)->SetReferenceMode(E::eIndex);
    // Without a node there are no textures to count in index mode, although the element itself
    // still holds one.
    EXPECT_EQ(loose->GTC(0, E::eTextureDiffuse), 0);
}

TEST_F(Layers, MaterialAccessorsAndIdentityIndices)
{
    DezNode* node = DezNode::Create(manager, "node");
    node->SetNodeAttribute(container);
    DezSurfacePhong* red = DezSurfacePhong::Create(manager, "red");
    DezSurfacePhong* blue = DezSurfacePhong::Create(manager, "blue");
    EXPECT_EQ(container->AM(red, 0), 0);
    EXPECT_EQ(container->GMC(0), 1);
    EXPECT_EQ(container->GM(0, 0), red);
    EXPECT_EQ(container->GMI("red", 0), 0);

    DezLayerContainer* loose = DezLayerContainer::Create(manager, "loose");
    // Materials go to the node by default. This container has none, so nothing is added and the
    // result is -1.
    EXPECT_EQ(loose->AM(red, 0), -1);
    EXPECT_EQ(loose->GMC(0), 0);
    // With the last argument true the material goes into the element's own direct array, so no
    // node is needed.
    EXPECT_EQ(loose->AM(red, 0, nullptr, true), 0);
    DezLayerElementMaterial* element = loose->GetLayer(0)->GetMaterials();
    element->SetMappingMode(E::eAllSame);
    // Red is already in the direct array and is refused with -1, where AT would return the old
    // position.
    EXPECT_EQ(loose->AM(red, 0, nullptr, true), -1);
    // One mapping for the whole surface cannot serve two materials, so adding blue at position 1
    // also changes the mode from eAllSame to eByPolygon.
    EXPECT_EQ(loose->AM(blue, 0, nullptr, true), 1);
    EXPECT_EQ(element->GetMappingMode(), E::eByPolygon);

    EXPECT_FALSE(loose->ConvertDirectToIndexToDirect(1));
    // Adds red a second time, past the check in AM, so the direct array holds red, blue, red.
    element->GetDirectArray().Add(red);
    // Writes one index per direct entry, each pointing at itself: 0, 1, 2. The repeated red keeps
    // its own index 2 and is not folded into 0.
    ASSERT_TRUE(loose->ConvertDirectToIndexToDirect(0));
    EXPECT_EQ(element->GetReferenceMode(), E::eIndexToDirect);
    ASSERT_EQ(element->GetIndexArray().GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(element->GetIndexArray().GetAt(i), i);
    // The element is already in eIndexToDirect mode, so a second conversion is refused.
    EXPECT_FALSE(loose->ConvertDirectToIndexToDirect(0));
}

TEST_F(Layers, ConnectingToANodeBindsMaterialElements)
{
    DezLayer* layer = Layer(0);
    // Created without an owner. By the end the element must belong to the container and be in its
    // list of elements.
    DezLayerElementMaterial* materials = DezLayerElementMaterial::Create(nullptr, "");
    layer->SetMaterials(materials);
    DezNode* node = DezNode::Create(manager, "node");
    DezSurfacePhong* red = DezSurfacePhong::Create(manager, "red");
    node->AddMaterial(red);
    // Comes last on purpose: the layer already has an empty material element and the node already
    // has red, so connecting them can fill the element with the node's material.
    node->SetNodeAttribute(container);
    EXPECT_EQ(materials->GetOwner(), container);
    EXPECT_EQ(container->GetLayerElementsCount(), 1);
    EXPECT_EQ(materials->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(materials->GetDirectArray().GetAt(0), red);
}

TEST_F(Layers, DocumentsAreJoinedOnceAndLeftWithNull)
{
    DezTexture* texture = DezTexture::Create(manager, "t");
    // Added before the container joins a document, so the check below shows that joining takes the
    // textures along.
    container->AT(texture, 0, E::eTextureDiffuse);
    DezDocument* first = DezDocument::Create(manager, "first");
    DezDocument* second = DezDocument::Create(manager, "second");
    container->SetDocument(first);
    EXPECT_EQ(container->GetDocument(), first);
    EXPECT_EQ(texture->GetDocument(), first);
    // Ignored, because the container is still in the first document. Passing null is what takes it
    // out.
    container->SetDocument(second);
    EXPECT_EQ(container->GetDocument(), first);
    container->SetDocument(nullptr);
    EXPECT_EQ(container->GetDocument(), nullptr);
}
