// Layer elements and the container's element list: creation defaults, ownership,
// destruction, copying, the stream image and the material element's node mirror.
#include "diviva/geometry/dezlayerelement.h"

#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstream.h"

#include "diviva/geometry/tests/bytestream.h"
#include "diviva/scenegraph/deznode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

using diviva::testing::ByteStream;

// Each test gets its own manager and one empty container. Elements created with that container as
// owner are left to it, while those created with a null owner are ended by the test itself with
// Destroy.
struct LayerElements : ::testing::Test
{
    LayerElements() : manager(DezManager::Create()), container(DezLayerContainer::Create(manager, "geometry"))
    {
    }
    // Touches only the manager, so a test may destroy the container itself beforehand without the
    // teardown following a dead pointer.
    ~LayerElements() override { manager->Destroy(); }

    // Copies the list through the container's count and index calls, keeping order and duplicates,
    // so one vector comparison checks length, order and repeats together.
    std::vector<DezLayerElement*> Listed() const
    {
        std::vector<DezLayerElement*> listed;
        for (int i = 0; i < container->GetLayerElementsCount(); ++i)
            listed.push_back(container->GetLayerElementAt(i));
        return listed;
    }

    // Must stay declared before the container: members are initialised in declaration order, and
    // creating the container already needs the manager.
    DezManager* manager;
    DezLayerContainer* container;
};

// A normal element whose arrays are taken away, as if never allocated.
class BareNormals : public DezLayerElementNormal
{
public:
    // Builds the element without an owner, so no container lists it and the caller has to call
    // Destroy on it.
    static BareNormals* CreateBare()
    {
        BareNormals* element = Make<BareNormals>(nullptr, "", &DezLayerElementNormalDT);
        // The array's destructor runs while its memory is still valid, and only then does the
        // block go back through DezFree. Freeing the block alone would skip whatever the array
        // itself holds.
        element->mDirectArray->~ArrayType();
        DezFree(element->mDirectArray);
        // The null marks the array as missing. Left as it was, the pointer would lead into freed
        // memory, and GetDirectArray could not tell that anything was wrong.
        element->mDirectArray = nullptr;
        return element;
    }

protected:
    // Being protected, the constructor cannot be called from a test, which has to go through
    // CreateBare; the friend declaration gives DezLayerElement access to it.
    BareNormals() = default;
    friend class diviva::DezLayerElement;
};

// A normal element that counts how often it is ended.
class CountedNormals : public DezLayerElementNormal
{
public:
    static CountedNormals* Create(DezLayerContainer* owner)
    {
        return Make<CountedNormals>(owner, "", &DezLayerElementNormalDT);
    }
    // Static, so the count outlives the elements and can be read after they are gone. It is shared
    // by every instance, so a test sets it to zero before it starts counting.
    static inline int sDestroyed = 0;

protected:
    CountedNormals() = default;
    // Counts destructor runs rather than Destroy calls, so an element ended through its container
    // is counted too.
    ~CountedNormals() override { ++sDestroyed; }
    friend class diviva::DezLayerElement;
};

} // namespace

TEST_F(LayerElements, ContainerListsElementsInOrderOfAttachment)
{
    EXPECT_EQ(container->GetLayerElementsCount(), 0);
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "");
    DezLayerElementUV* uvs = DezLayerElementUV::Create(container, "map1");
    // With a null owner the element enters no list, which makes it the element that is not listed
    // for the removal below. It also means that this test has to end it.
    DezLayerElementHole* loose = DezLayerElementHole::Create(nullptr, "loose");
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{normals, uvs}));
    EXPECT_EQ(normals->GetOwner(), container);
    EXPECT_EQ(loose->GetOwner(), nullptr);

    // Null is refused with -1, where a successful add returns the new index, and the list keeps
    // its two entries.
    EXPECT_EQ(container->AddToLayerElementsList(nullptr), -1);
    EXPECT_EQ(container->GetLayerElementsCount(), 2);

    // Duplicates are listed; a removal takes the first occurrence only.
    EXPECT_EQ(container->AddToLayerElementsList(normals), 2);
    // The list is [normals, uvs, normals] here. Taking the first occurrence leaves [uvs, normals];
    // taking the last would leave [normals, uvs], so the comparison tells the two apart.
    container->RemoveFromLayerElementsList(normals);
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{uvs, normals}));
    // Removing an element that is not listed, or null, has no effect on the list.
    container->RemoveFromLayerElementsList(loose);
    container->RemoveFromLayerElementsList(nullptr);
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{uvs, normals}));

    // Attached again to the same owner, an element moves to the end of the list.
    uvs->SetOwner(container);
    // Setting the same owner again is not a no-op: uvs is taken out of [uvs, normals] and
    // appended. Code that holds a list index across SetOwner would therefore point at another
    // element.
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{normals, uvs}));
    // Moved to another owner, it leaves the first one's list.
    DezLayerContainer* other = DezLayerContainer::Create(manager, "other");
    uvs->SetOwner(other);
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{normals}));
    EXPECT_EQ(other->GetLayerElementsCount(), 1);

    loose->Destroy();
}

// An element may be listed more than once, so the container's end must not simply destroy entry
// after entry: the second visit would reach an element that no longer exists.
TEST_F(LayerElements, ContainerEndsAnElementListedTwiceOnce)
{
    CountedNormals::sDestroyed = 0;
    CountedNormals* counted = CountedNormals::Create(container);
    // Placed between the two entries of the counted element, so the duplicates are not neighbours
    // and comparing each entry with the previous one would not find them.
    DezLayerElementUV* uvs = DezLayerElementUV::Create(container, "");
    ASSERT_NE(uvs, nullptr);
    container->AddToLayerElementsList(counted);
    ASSERT_EQ(Listed(), (std::vector<DezLayerElement*>{counted, uvs, counted}));
    container->Destroy();
    container = nullptr;
    EXPECT_EQ(CountedNormals::sDestroyed, 1);
}

TEST_F(LayerElements, DestroyLeavesTheOwnersList)
{
    DezLayerElementSmoothing* smoothing = DezLayerElementSmoothing::Create(container, "");
    DezLayerElementCrease* crease = DezLayerElementCrease::Create(container, "");
    smoothing->Destroy();
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{crease}));
    // The container ends with the crease still listed and the smoothing element already gone. Had
    // Destroy left its entry behind, the container would now reach a dead element.
    container->Destroy();
}

TEST_F(LayerElements, NewElementsStartEmptyWithTheirDefaults)
{
    struct Case
    {
        // The element is created while the table is built, so the order of the rows is also the
        // order in the container's list.
        DezLayerElement* element;
        const DezDataType* type;
        DezLayerElement::EReferenceMode reference;
    };
    // Rows are addressed by position further down: row 0 must stay the normals and row 11 the
    // texture. A row inserted before either one makes the unchecked casts there wrong.
    const Case cases[] = {
        {DezLayerElementNormal::Create(container, ""), &DezLayerElementNormalDT, DezLayerElement::eDirect},
        {DezLayerElementBinormal::Create(container, ""), &DezLayerElementBinormalDT,
         DezLayerElement::eDirect},
        {DezLayerElementTangent::Create(container, ""), &DezLayerElementTangentDT, DezLayerElement::eDirect},
        {DezLayerElementMaterial::Create(container, ""), &DezLayerElementMaterialDT,
         DezLayerElement::eDirect},
        {DezLayerElementPolygonGroup::Create(container, ""), &DezLayerElementPolygonGroupDT,
         DezLayerElement::eDirect},
        {DezLayerElementUV::Create(container, ""), &DezLayerElementUVDT, DezLayerElement::eDirect},
        {DezLayerElementVertexColor::Create(container, ""), &DezLayerElementVertexColorDT,
         DezLayerElement::eDirect},
        {DezLayerElementSmoothing::Create(container, ""), &DezLayerElementSmoothingDT,
         DezLayerElement::eDirect},
        {DezLayerElementCrease::Create(container, ""), &DezLayerElementCreaseDT, DezLayerElement::eDirect},
        {DezLayerElementHole::Create(container, ""), &DezLayerElementHoleDT, DezLayerElement::eDirect},
        {DezLayerElementVisibility::Create(container, ""), &DezLayerElementVisibilityDT,
         DezLayerElement::eDirect},
        {DezLayerElementTexture::Create(container, ""), &DezLayerElementTextureDT,
         DezLayerElement::eIndexToDirect},
    };
    for (const Case& c : cases)
    {
        // Adds the data type's name to failure messages, since the loop runs the same checks for
        // twelve element types.
        SCOPED_TRACE(c.type->GetName());
        EXPECT_TRUE(c.type->Valid());
        EXPECT_EQ(c.element->GetLayerElementDataType(), c.type);
        EXPECT_EQ(c.element->GetMappingMode(), DezLayerElement::eNone);
        EXPECT_EQ(c.element->GetReferenceMode(), c.reference);
        EXPECT_STREQ(c.element->GetName(), "");
        EXPECT_EQ(c.element->GetRefCount(), 0);
    }
    // The static_cast checks nothing at run time; it is right because row 0 was created as
    // DezLayerElementNormal.
    auto* normals = static_cast<DezLayerElementNormal*>(cases[0].element);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(normals->GetIndexArray().GetCount(), 0);
    EXPECT_EQ(normals->MemorySize(), 0);
    EXPECT_EQ(normals->GetDirectArray().GetDataType(), eDezDouble4);

    auto* texture = static_cast<DezLayerElementTexture*>(cases[11].element);
    EXPECT_EQ(texture->GetBlendMode(), DezLayerElementTexture::eTranslucent);
    EXPECT_EQ(texture->GetAlpha(), 1.0);
    for (int i = 0; i < 3; ++i)
        texture->GetDirectArray().Add(nullptr);
    for (int i = 0; i < 10; ++i)
        texture->GetIndexArray().Add(i % 3);
    // Three direct items of 8 bytes give 24, ten indices of 4 bytes give 40, and with the fixed 12
    // the sum is 76. The normals above report 0 when empty, so the fixed part belongs to the
    // texture element.
    EXPECT_EQ(texture->MemorySize(), 3 * 8 + 10 * 4 + 12);

    // Clear empties the arrays and keeps names and modes.
    texture->SetName("tex");
    EXPECT_TRUE(texture->Clear());
    EXPECT_EQ(texture->GetDirectArray().GetCount(), 0);
    EXPECT_EQ(texture->GetIndexArray().GetCount(), 0);
    EXPECT_STREQ(texture->GetName(), "tex");
    EXPECT_EQ(texture->GetReferenceMode(), DezLayerElement::eIndexToDirect);
}

TEST(LayerElementTables, NamesAndChannelDataTypes)
{
    // The table has no entry for enumerator value 0, so a type's name stands at its value minus
    // one.
    EXPECT_STREQ(DezLayerElement::sNonTextureNames[DezLayerElement::eVertexColor - 1], "LayerElementColor");
    EXPECT_STREQ(DezLayerElement::sNonTextureNames[DezLayerElement::eVisibility - 1],
                 "LayerElementVisibility");
    // Texture types are numbered after the others, so the start index is subtracted to get a
    // position. The same position then serves the name, UV name and channel name tables.
    const int bump = DezLayerElement::eTextureBump - DezLayerElement::sTypeTextureStartIndex;
    EXPECT_STREQ(DezLayerElement::sTextureNames[bump], "LayerElementBumpTextures");
    EXPECT_STREQ(DezLayerElement::sTextureUVNames[bump], "LayerElementBumpUV");
    EXPECT_STREQ(DezLayerElement::sTextureChannelNames[bump], DezSurfaceMaterial::sBump);
    // The order has to follow the texture types, because the loop below compares by position. A
    // new channel needs its row here at the matching place, since sTypeTextureCount and not this
    // table's length bounds the loop.
    const char* const* materialNames[] = {&DezSurfaceMaterial::sDiffuse,
                                          &DezSurfaceMaterial::sDiffuseFactor,
                                          &DezSurfaceMaterial::sEmissive,
                                          &DezSurfaceMaterial::sEmissiveFactor,
                                          &DezSurfaceMaterial::sAmbient,
                                          &DezSurfaceMaterial::sAmbientFactor,
                                          &DezSurfaceMaterial::sSpecular,
                                          &DezSurfaceMaterial::sSpecularFactor,
                                          &DezSurfaceMaterial::sShininess,
                                          &DezSurfaceMaterial::sNormalMap,
                                          &DezSurfaceMaterial::sBump,
                                          &DezSurfaceMaterial::sTransparentColor,
                                          &DezSurfaceMaterial::sTransparencyFactor,
                                          &DezSurfaceMaterial::sReflection,
                                          &DezSurfaceMaterial::sReflectionFactor,
                                          &DezSurfaceMaterial::sDisplacementColor,
                                          &DezSurfaceMaterial::sVectorDisplacementColor};
    for (int i = 0; i < DezLayerElement::sTypeTextureCount; ++i)
        EXPECT_STREQ(DezLayerElement::sTextureChannelNames[i], *materialNames[i]) << i;

    // The channel data types are usable once a manager has named them.
    DezManager* manager = DezManager::Create();
    // This is a plain TEST without the fixture, so it creates its own manager and destroys it at
    // the end.
    EXPECT_EQ(DezLayerElement::sTextureDataTypes[0], &DezMaterialDiffuseDT);
    for (const DezDataType* type : DezLayerElement::sTextureDataTypes)
        EXPECT_TRUE(type->Valid());
    manager->Destroy();
}

// The reference mode decides what is copied: the two values, the one index, or both. Mapping and
// reference mode are taken over in each case, while the target keeps its own name.
TEST_F(LayerElements, AssignmentCopiesTheArraysTheReferenceModeUses)
{
    DezLayerElementSmoothing* source = DezLayerElementSmoothing::Create(container, "source");
    source->GetDirectArray().Add(4);
    source->GetDirectArray().Add(5);
    source->GetIndexArray().Add(1);
    source->SetMappingMode(DezLayerElement::eByPolygon);

    struct Case
    {
        DezLayerElement::EReferenceMode mode;
        int directCount;
        int indexCount;
    };
    for (const Case& c : {Case{DezLayerElement::eDirect, 2, 0}, Case{DezLayerElement::eIndex, 0, 1},
                          Case{DezLayerElement::eIndexToDirect, 2, 1}})
    {
        SCOPED_TRACE(int(c.mode));
        DezLayerElementSmoothing* target = DezLayerElementSmoothing::Create(container, "target");
        // Changing the mode leaves the source's arrays filled, which is why the last pass can
        // still copy two values and one index. The target is new in each pass, so nothing carries
        // over from an earlier copy.
        source->SetReferenceMode(c.mode);
        *target = *source;
        EXPECT_EQ(target->GetDirectArray().GetCount(), c.directCount);
        EXPECT_EQ(target->GetIndexArray().GetCount(), c.indexCount);
        // In eIndex mode the target's direct array is empty and has no item 1 to read.
        if (c.directCount)
        {
            EXPECT_EQ(target->GetDirectArray().GetAt(1), 5);
        }
        EXPECT_EQ(target->GetMappingMode(), DezLayerElement::eByPolygon);
        EXPECT_EQ(target->GetReferenceMode(), c.mode);
        EXPECT_STREQ(target->GetName(), "target");
        target->Destroy();
    }
}

TEST_F(LayerElements, MissingDirectArrayThrows)
{
    BareNormals* bare = BareNormals::CreateBare();
    // Caught by hand instead of with EXPECT_THROW because the message text is compared as well.
    try
    {
        bare->GetDirectArray();
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "DezLayerElementArrayTemplate - mDirectArray is NULL");
    }
    DezLayerElementNormal* target = DezLayerElementNormal::Create(container, "");
    // New normals have reference mode eDirect, so the assignment needs the source's values and
    // runs into the same exception.
    EXPECT_THROW(*target = *bare, std::runtime_error);
    // In index mode the missing values are not needed.
    bare->SetReferenceMode(DezLayerElement::eIndex);
    bare->GetIndexArray().Add(3);
    *target = *bare;
    EXPECT_EQ(target->GetIndexArray().GetAt(0), 3);
    // The stream image writes a missing array as empty.
    ByteStream stream;
    EXPECT_TRUE(bare->ContentWriteTo(stream));
    // The single index accounts for the 4 bytes; the missing array counts as nothing instead of
    // throwing.
    EXPECT_EQ(bare->MemorySize(), 4);
    bare->Destroy();
}

TEST_F(LayerElements, StreamImageRoundTrips)
{
    DezLayerElementUV* uvs = DezLayerElementUV::Create(container, "map1");
    for (int i = 0; i < 5; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, 0.5 * i));
    for (int i : {4, 3, 2})
        uvs->GetIndexArray().Add(i);
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    ByteStream stream;
    ASSERT_TRUE(uvs->ContentWriteTo(stream));
    // The image holds a count and five items of two doubles, a count and three indices, the two
    // modes, then the name's length and its four characters without a terminator: 4 + 80 + 4 + 12
    // + 4 + 4 + 4 + 4 = 116 bytes.
    EXPECT_EQ(stream.mBytes.size(), size_t(4 + 5 * 16 + 4 + 3 * 4 + 4 + 4 + 4 + 4));

    DezLayerElementUV* copy = DezLayerElementUV::Create(container, "");
    ASSERT_TRUE(copy->ContentReadFrom(stream));
    EXPECT_TRUE(copy->GetDirectArray().IsEqual(uvs->GetDirectArray()));
    EXPECT_TRUE(copy->GetIndexArray().IsEqual(uvs->GetIndexArray()));
    EXPECT_EQ(copy->GetDirectArray().GetAt(4), DezVector2(4, 2));
    EXPECT_EQ(copy->GetMappingMode(), DezLayerElement::eByPolygonVertex);
    EXPECT_EQ(copy->GetReferenceMode(), DezLayerElement::eIndexToDirect);
    EXPECT_STREQ(copy->GetName(), "map1");

    // Every cut of the image is a short read.
    for (size_t cut = 0; cut < stream.mBytes.size(); ++cut)
    {
        ByteStream shortStream;
        // Lengths from 0 to 115 are tried. The longest lacks just the last character of the name,
        // so even a read that got everything else has to report failure.
        shortStream.mBytes = stream.mBytes.substr(0, cut);
        DezLayerElementUV* partial = DezLayerElementUV::Create(container, "");
        EXPECT_FALSE(partial->ContentReadFrom(shortStream)) << cut;
        partial->Destroy();
    }
    // A stream that takes fewer bytes than given fails the write.
    ByteStream full;
    // Twenty bytes are fewer than the 80 that the UV values alone take, so the write cannot
    // complete.
    full.mWriteLimit = 20;
    EXPECT_FALSE(uvs->ContentWriteTo(full));
}

TEST_F(LayerElements, HugeCountsInAStreamAllocateOnlyWhatArrives)
{
    // A normal takes 32 bytes, so 0x10000000 items need 2^33 bytes, whose low 32 bits are zero: a
    // size worked out in 32 bits would look like nothing to read. With 0x7fffffff items the same
    // sum gives -32.
    for (int32_t count : {0x7fffffff, 0x10000000})
    {
        ByteStream stream;
        stream.mBytes.assign(reinterpret_cast<const char*>(&count), sizeof(count));
        // Room for two whole normals, yet the array is expected to be empty afterwards: a chunk
        // that comes up short is dropped completely, including the items that did arrive.
        stream.mBytes.append(64, '\1');
        DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "");
        EXPECT_FALSE(normals->ContentReadFrom(stream));
        // The items of the chunk that did not arrive are dropped again.
        EXPECT_EQ(normals->GetDirectArray().GetCount(), 0);
        normals->Destroy();
    }
    // A name length beyond the bytes present fails without taking the length's memory.
    ByteStream stream;
    // In the order of the image: no values, no indices, mapping mode 1, reference mode 2, then the
    // length of a name of which three characters follow.
    const int32_t header[] = {0, 0, 1, 2, 0x7fffffff};
    stream.mBytes.assign(reinterpret_cast<const char*>(header), sizeof(header));
    stream.mBytes += "abc";
    DezLayerElementHole* holes = DezLayerElementHole::Create(container, "kept");
    EXPECT_FALSE(holes->ContentReadFrom(stream));
    // A failed read is not rolled back. The modes come before the name and have already been taken
    // over, while the old name stays because the new one never arrived whole.
    EXPECT_STREQ(holes->GetName(), "kept");
    EXPECT_EQ(holes->GetMappingMode(), DezLayerElement::eByControlPoint);
    EXPECT_EQ(holes->GetReferenceMode(), DezLayerElement::eIndexToDirect);
}

TEST_F(LayerElements, MaterialElementMirrorsTheMaterialsOfTheNodeInstance)
{
    DezNode* nodes[2];
    for (DezNode*& node : nodes)
    {
        node = DezNode::Create(manager, "node");
        // The same container hangs under both nodes, which makes two instances of it. The
        // element's instance number picks the node whose materials it shows.
        ASSERT_TRUE(node->ConnectSrcObject(container));
    }
    DezSurfaceMaterial* materials[3];
    for (DezSurfaceMaterial*& material : materials)
        material = DezSurfaceMaterial::Create(manager, "material");
    nodes[0]->ConnectSrcObject(materials[0]);
    nodes[0]->ConnectSrcObject(materials[1]);
    nodes[1]->ConnectSrcObject(materials[2]);

    DezLayerElementMaterial* element = DezLayerElementMaterial::Create(container, "");
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "");
    // Nothing was added to the array: its two items come from node 0, found through the element's
    // owner.
    EXPECT_EQ(element->GetDirectArray().GetCount(), 2);
    EXPECT_EQ(element->GetDirectArray().GetAt(1), materials[1]);

    // Another instance mirrors the second node; the element moves to the list's end.
    element->SetInstance(1);
    EXPECT_EQ(Listed(), (std::vector<DezLayerElement*>{normals, element}));
    // The array still holds what it took from node 0. Clearing it makes the next access fill it
    // again, now from node 1, hence a count of 1 and not 0.
    element->GetDirectArray().Clear();
    EXPECT_EQ(element->GetDirectArray().GetCount(), 1);
    EXPECT_EQ(element->GetDirectArray().GetAt(0), materials[2]);

    // Copying into the element writes the node's material order.
    DezLayerElementMaterial* source = DezLayerElementMaterial::Create(nullptr, "");
    source->GetIndexArray().Add(0);
    source->SetReferenceMode(DezLayerElement::eIndexToDirect);
    source->SetMappingMode(DezLayerElement::eAllSame);
    element->SetInstance(0);
    element->GetDirectArray().Clear();
    *element = *source; // the source mirrors no node: it holds no material
    // The index and the mapping mode arrive although the source has no owner and so no node to
    // take materials from.
    EXPECT_EQ(element->GetIndexArray().GetAt(0), 0);
    EXPECT_EQ(element->GetMappingMode(), DezLayerElement::eAllSame);
    source->Destroy();
}

// The container is not a mesh, which alone makes the call return 0. The cases returning -1 or 1
// therefore also show that the modes are looked at before the mesh is.
TEST_F(LayerElements, RemapIndexArrayReportsMissingInputsAndUnsupportedModes)
{
    DezLayerElementMaterial* element = DezLayerElementMaterial::Create(container, "");
    DezLayerElementArrayTemplate<int>& indices = element->GetIndexArray();
    indices.Add(5);
    indices.Add(7);
    using M = DezLayerElement;
    EXPECT_EQ(RemapIndexArrayTo(nullptr, M::eByPolygonVertex, &indices), 0);
    // Reference mode eDirect has no indices to remap.
    element->SetMappingMode(M::eByPolygon);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, &indices), -1);
    element->SetReferenceMode(M::eIndexToDirect);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygon, &indices), 1);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, nullptr), 0);
    element->SetMappingMode(M::eByControlPoint);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, &indices), -1);
    element->SetMappingMode(static_cast<M::EMappingMode>(9));
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, &indices), 1);
    // A container that is not a mesh has no polygons to remap by.
    element->SetMappingMode(M::eByPolygon);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, &indices), 0);
    // Without an owner the element leaves the container's list, so from here on the test has to
    // end it.
    element->SetOwner(nullptr);
    EXPECT_EQ(RemapIndexArrayTo(element, M::eByPolygonVertex, &indices), 0);
    // None of the calls above reached the remapping itself, so the indices and the mapping mode
    // are as they were set.
    EXPECT_EQ(indices.GetCount(), 2);
    EXPECT_EQ(element->GetMappingMode(), M::eByPolygon);
    element->Destroy();
}
