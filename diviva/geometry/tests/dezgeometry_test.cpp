// Geometry base and geometry: control points, elements by type, normal set-up,
// bounding box, content image, deformers and target shapes, pivot and copies.
#include "diviva/geometry/dezgeometry.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/tests/bytestream.h"
#include "diviva/geometry/tests/deformerrecords.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstringlist.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace diviva;
using diviva::testing::ByteStream;
using E = DezLayerElement;

namespace
{

// Gives each test its own manager and one empty geometry made by it. Tests create further objects
// from the same manager, and the destructor destroys only the manager, so no test may use these
// pointers after its body ends.
struct Geometries : ::testing::Test
{
    Geometries() : manager(DezManager::Create()), geometry(DezGeometry::Create(manager, "geometry")) {}
    ~Geometries() override { manager->Destroy(); }

    DezManager* manager;
    DezGeometry* geometry;
};

} // namespace

TEST_F(Geometries, ControlPoints)
{
    EXPECT_EQ(geometry->GetControlPoints(), nullptr);
    geometry->InitControlPoints(4);
    EXPECT_EQ(geometry->GetControlPointsCount(), 4);
    // Writing past the end grows the array: index 10 needs eleven points, so the count goes from 4
    // to 11, and the points in the gap read as default vectors.
    geometry->SetControlPointAt(DezVector4(1, 2, 3, 1), 10);
    EXPECT_EQ(geometry->GetControlPointsCount(), 11);
    EXPECT_EQ(geometry->GetControlPointAt(7), DezVector4());
    EXPECT_EQ(geometry->GetControlPointAt(10), DezVector4(1, 2, 3, 1));
    // Reading beyond either end returns a default vector and does not grow the array, unlike
    // writing; the count is still 11 afterwards.
    EXPECT_EQ(geometry->GetControlPointAt(11), DezVector4());
    EXPECT_EQ(geometry->GetControlPointAt(-1), DezVector4());
    // A negative count is ignored and the existing points stay.
    geometry->SetControlPointCount(-3);
    EXPECT_EQ(geometry->GetControlPointsCount(), 11);
    geometry->SetControlPointCount(12);
    EXPECT_EQ(geometry->GetControlPointAt(11), DezVector4());
    // Going back to zero points also brings back the null array pointer of a new geometry.
    geometry->InitControlPoints(0);
    EXPECT_EQ(geometry->GetControlPoints(), nullptr);

    // With normals by control point in layer 0, the point's normal follows.
    geometry->SetControlPointAt(DezVector4(1, 0, 0), DezVector4(0, 0, 1), 0);
    EXPECT_EQ(geometry->GetControlPointsCount(), 0); // no layer 0: nothing at all
    geometry->InitNormals(0);
    // Point 2 and its normal are written together, and the normal array grows to three entries to
    // reach index 2.
    geometry->SetControlPointAt(DezVector4(1, 0, 0), DezVector4(0, 0, 1), 2);
    EXPECT_EQ(geometry->GetElementNormal()->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(geometry->GetElementNormal()->GetDirectArray().GetAt(2), DezVector4(0, 0, 1));
}

TEST_F(Geometries, ControlPointNormalsByIndexReuseStoredValues)
{
    geometry->InitNormals(0);
    DezLayerElementNormal* normals = geometry->GetElementNormal();
    // In this mode a point's normal is found through the index array, so setting a normal can
    // reuse a stored value instead of adding one.
    normals->SetReferenceMode(E::eIndexToDirect);
    for (int i = 0; i < 4; ++i)
        normals->GetDirectArray().Add(DezVector4(i, 0, 0));
    // With true the value is searched for first. (3, 0, 0) is already in slot 3, so the direct
    // array stays at four values, while the index array grows to six entries and entry 5 points to
    // slot 3.
    geometry->SetControlPointNormalAt(DezVector4(3, 0, 0), 5, true);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 4);
    EXPECT_EQ(normals->GetIndexArray().GetCount(), 6);
    EXPECT_EQ(normals->GetIndexArray().GetAt(5), 3);
    // With false no search is made: the same vector is appended as slot 4 and entry 1 points
    // there, although slot 3 holds an equal value.
    geometry->SetControlPointNormalAt(DezVector4(3, 0, 0), 1, false);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 5);
    EXPECT_EQ(normals->GetIndexArray().GetAt(1), 4);
}

TEST_F(Geometries, CreateElementFillsEveryLayerLackingOne)
{
    DezLayerElementNormal* first = geometry->CreateElementNormal();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(geometry->GetLayerCount(), 1);
    geometry->CreateLayer();
    geometry->CreateLayer();
    // Layers 0 and 2 now lack normals and layer 1 has the first element. The next create call
    // fills both gaps and returns the element of the last layer filled, so three layers have
    // normals.
    geometry->GetLayer(0)->SetNormals(nullptr);
    geometry->GetLayer(1)->SetNormals(first);
    DezLayerElementNormal* last = geometry->CreateElementNormal();
    EXPECT_EQ(geometry->GetLayer(2)->GetNormals(), last);
    EXPECT_NE(geometry->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(geometry->GetElementNormalCount(), 3);
    EXPECT_EQ(geometry->GetElementNormal(2), last);
    EXPECT_EQ(geometry->GetElementNormal(3), nullptr);
    EXPECT_EQ(first->GetOwner(), geometry);

    // Every layer has one: a new layer is appended.
    EXPECT_NE(geometry->CreateElementNormal(), nullptr);
    // The three existing layers were all filled, so the call had to append a fourth.
    EXPECT_EQ(geometry->GetLayerCount(), 4);
    // Removal goes by pointer and succeeds once. The second call finds the element in no layer and
    // returns false, and the count drops from 4 to 3.
    EXPECT_TRUE(geometry->RemoveElementNormal(last));
    EXPECT_FALSE(geometry->RemoveElementNormal(last));
    EXPECT_EQ(geometry->GetElementNormalCount(), 3);

    EXPECT_EQ(geometry->CreateElementUserData(), nullptr);
    EXPECT_EQ(geometry->GetLayerCount(), 5);
    // None of the five layers has an edge crease yet, so one call makes five elements. The
    // separate vertex crease count stays at zero.
    EXPECT_NE(geometry->CreateElementEdgeCrease(), nullptr);
    EXPECT_EQ(geometry->GetElementEdgeCreaseCount(), 5);
    EXPECT_EQ(geometry->GetElementVertexCreaseCount(), 0);
}

TEST_F(Geometries, UVSetsByNameAndChannel)
{
    DezLayerElementUV* diffuse = geometry->CreateElementUV("map1");
    // A layer keeps one UV set per texture channel, so the bump set fits beside the first one in
    // layer 0 and no second layer is needed.
    DezLayerElementUV* bump = geometry->CreateElementUV("bumpmap", E::eTextureBump);
    EXPECT_EQ(geometry->GetLayerCount(), 1);
    // Set names are unique across channels. The repeated name is refused although the ambient
    // channel is free, and no layer is added for the attempt.
    EXPECT_EQ(geometry->CreateElementUV("map1", E::eTextureAmbient), nullptr);
    EXPECT_EQ(geometry->GetLayerCount(), 1);
    // With eUnknown the index runs over the sets of all channels, so the bump set is number 1.
    // With a channel given, counting starts anew within it and the same set is number 0.
    EXPECT_EQ(geometry->GetElementUV(1, E::eUnknown), bump);
    EXPECT_EQ(geometry->GetElementUV(0, E::eTextureBump), bump);
    EXPECT_EQ(geometry->GetElementUVCount(), 2);
    EXPECT_EQ(geometry->GetElementUVCount(E::eTextureBump), 1);
    EXPECT_EQ(geometry->GetElementUV("bumpmap"), bump);
    EXPECT_EQ(geometry->GetElementUV("none"), nullptr);
    DezStringList names;
    geometry->GetUVSetNames(names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_STREQ(names[0]->mString.Buffer(), "map1");
    // Removing the first set empties its slot in layer 0 but keeps the layer, as the bump set
    // still lives there.
    EXPECT_TRUE(geometry->RemoveElementUV(diffuse));
    EXPECT_EQ(geometry->GetElementUVCount(), 1);
    EXPECT_EQ(geometry->GetLayer(0)->GetLayerElementOfType(E::eUV), nullptr);
}

TEST_F(Geometries, InitNormalsChoosesTheMapping)
{
    geometry->InitControlPoints(8);
    struct Case
    {
        int count;
        E::EMappingMode mode;
        int values;
    };
    // The count decides the mapping. Zero means one normal for each of the 8 control points, 24
    // differs from 8 and so goes by polygon vertex, and 8 equals the point count and goes by
    // control point again.
    for (const Case& c : {Case{0, E::eByControlPoint, 8}, Case{24, E::eByPolygonVertex, 24},
                          Case{8, E::eByControlPoint, 8}})
    {
        // From the second round on the normals exist, and switching them to indexed first shows
        // that InitNormals sets direct mode itself. The first round has no normals yet, hence the
        // condition.
        geometry->GetElementNormal() ? geometry->GetElementNormal()->SetReferenceMode(E::eIndexToDirect) : void();
        geometry->InitNormals(c.count);
        DezLayerElementNormal* normals = geometry->GetElementNormal();
        ASSERT_NE(normals, nullptr);
        EXPECT_EQ(normals->GetMappingMode(), c.mode) << c.count;
        EXPECT_EQ(normals->GetReferenceMode(), E::eDirect);
        EXPECT_EQ(normals->GetDirectArray().GetCount(), c.values) << c.count;
        EXPECT_EQ(normals->GetIndexArray().GetCount(), 0);
    }
    DezLayerElementArrayTemplate<DezVector4>* values = nullptr;
    DezLayerElementArrayTemplate<int>* indices = nullptr;
    EXPECT_TRUE(geometry->GetNormals(&values));
    EXPECT_EQ(values, &geometry->GetElementNormal()->GetDirectArray());
    // Normals in direct mode have no indices to hand out, so the call reports false.
    EXPECT_FALSE(geometry->GetNormalsIndices(&indices));
    // The pointer still holds the normals' array from the call above. A failed lookup must reset
    // it to null, so that a caller cannot go on with the old array.
    EXPECT_FALSE(geometry->GetTangents(&values, 0));
    EXPECT_EQ(values, nullptr);

    // Tangents on a missing layer land in a new one; copies follow the source.
    geometry->InitTangents(3, 4, "uv");
    // Layer 4 was asked for while only layer 0 existed. The new layer takes the next free index,
    // 1, and no empty layers are made in between.
    EXPECT_EQ(geometry->GetLayerCount(), 2);
    EXPECT_STREQ(geometry->GetLayer(1)->GetTangents()->GetName(), "uv");
    DezGeometry* other = DezGeometry::Create(manager, "other");
    // Copies the tangents of the source's layer 1. The target has no layers, so they arrive in its
    // layer 0 with name, three values and mapping mode unchanged.
    other->InitTangents(geometry, 1);
    ASSERT_EQ(other->GetLayerCount(), 1); // appended at the next free index
    EXPECT_STREQ(other->GetLayer(0)->GetTangents()->GetName(), "uv");
    EXPECT_EQ(other->GetLayer(0)->GetTangents()->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(other->GetLayer(0)->GetTangents()->GetMappingMode(), E::eByPolygonVertex);
}

TEST_F(Geometries, BoundingBox)
{
    // Without control points the minimum corner is expected at zero, not at some start value of
    // the search.
    geometry->ComputeBBox();
    EXPECT_EQ(geometry->BBoxMin.Get(), DezDouble3(0, 0, 0));
    // A single point is both corners. The negative y shows that the search does not start from
    // zero, which would have given a maximum of 0.
    geometry->SetControlPointAt(DezVector4(1, -2, 3, 1), 0);
    geometry->ComputeBBox();
    EXPECT_EQ(geometry->BBoxMin.Get(), DezDouble3(1, -2, 3));
    EXPECT_EQ(geometry->BBoxMax.Get(), DezDouble3(1, -2, 3));
    // Each axis is taken by itself: x runs from -1 to 1, y from -2 to 5, z from 0 to 3, so the
    // corners mix both points. The w of 9 must not scale anything.
    geometry->SetControlPointAt(DezVector4(-1, 5, 0, 9), 1);
    geometry->ComputeBBox();
    EXPECT_EQ(geometry->BBoxMin.Get(), DezDouble3(-1, -2, 0));
    EXPECT_EQ(geometry->BBoxMax.Get(), DezDouble3(1, 5, 3));
    EXPECT_TRUE(geometry->PrimaryVisibility.Get());
    EXPECT_TRUE(geometry->CastsShadows.Get());
    EXPECT_TRUE(geometry->ReceiveShadows.Get());
}

TEST_F(Geometries, ContentImageAndCopy)
{
    geometry->InitControlPoints(2);
    geometry->SetControlPointAt(DezVector4(1, 2, 3, 4), 1);
    ByteStream bare;
    ASSERT_TRUE(geometry->ContentWriteTo(bare));
    // Two points of four doubles take 64 bytes, which leaves eight for the rest of an image
    // without layers. A change to the written layout shows up here first.
    EXPECT_EQ(bare.mBytes.size(), 72u);

    geometry->InitNormals(0);
    geometry->CreateElementUV("map1");
    ByteStream stream;
    ASSERT_TRUE(geometry->ContentWriteTo(stream));
    DezGeometry* read = DezGeometry::Create(manager, "read");
    ASSERT_TRUE(read->ContentReadFrom(stream));
    EXPECT_EQ(read->GetControlPointAt(1), DezVector4(1, 2, 3, 4));
    EXPECT_EQ(read->GetElementNormalCount(), 1);
    EXPECT_NE(read->GetElementUV("map1"), nullptr);
    // The image is cut to nothing, inside the first few bytes, within the point data, and one byte
    // short of the end. In each case the read must return false and not accept a partial geometry.
    for (size_t cut : {size_t(0), size_t(3), size_t(40), stream.mBytes.size() - 1})
    {
        ByteStream partial;
        partial.mBytes = stream.mBytes.substr(0, cut);
        // Each cut is read into a new geometry, so that what a failed read left behind cannot
        // influence the next one.
        DezGeometry* target = DezGeometry::Create(manager, "partial");
        EXPECT_FALSE(target->ContentReadFrom(partial)) << cut;
    }

    DezGeometry* copy = DezGeometry::Create(manager, "copy");
    copy->Copy(*geometry);
    EXPECT_EQ(copy->GetControlPointsCount(), 2);
    EXPECT_EQ(copy->GetElementNormalCount(), 1);
    // The copy has an element of its own, not a shared pointer, so changes to the copy's normals
    // do not reach the source.
    EXPECT_NE(copy->GetElementNormal(), geometry->GetElementNormal());
    copy->ContentClear();
    EXPECT_EQ(copy->GetControlPointsCount(), 0);
    EXPECT_EQ(copy->GetLayerCount(), 0);
    // The two points alone take 64 bytes, so the reported usage must come to more than that.
    EXPECT_GT(geometry->MemoryUsage(), 64);
}

TEST_F(Geometries, PivotIsAllocatedOnlyWhenNeededAndBaked)
{
    DezAMatrix matrix;
    DezGeometry* other = DezGeometry::Create(manager, "other");
    // Neither geometry has had a pivot set. Copying must cope with that, and reading the result
    // gives the identity.
    other->CopyPivot(geometry);
    EXPECT_TRUE(other->GetPivot(matrix).IsIdentity());

    geometry->InitControlPoints(2);
    // Only point 1 is set, so point 0 keeps the zero w it got from InitControlPoints.
    geometry->SetControlPointAt(DezVector4(1, 1, 1, 1), 1);
    geometry->InitNormals(0);
    geometry->GetElementNormal()->GetDirectArray().SetAt(0, DezVector4(0, 0, 1));
    DezAMatrix pivot(DezVector4(1, 0, 0), DezVector4(0, 0, 0), DezVector4(1, 1, 1));
    geometry->SetPivot(pivot);
    // Bakes the translation by 1 in x into the points: (1, 1, 1) becomes (2, 1, 1). Point 0 moves
    // too despite its zero w, and each w is kept. The normal is a direction, so a translation
    // leaves it alone.
    geometry->ApplyPivot();
    EXPECT_EQ(geometry->GetControlPointAt(0), DezVector4(1, 0, 0, 0));
    EXPECT_EQ(geometry->GetControlPointAt(1), DezVector4(2, 1, 1, 1));
    EXPECT_EQ(geometry->GetElementNormal()->GetDirectArray().GetAt(0), DezVector4(0, 0, 1));
    // Baking does not clear the stored pivot, so a copy made afterwards still receives it.
    other->CopyPivot(geometry);
    EXPECT_EQ(other->GetPivot(matrix), pivot);
}

// ---- Deformers and target shapes

using diviva::testing::DeformerRecords;

TEST_F(DeformerRecords, CountedAndFoundByType)
{
    DezSkin* skin = Skin("skin");
    DezBlendShape* blend = BlendShape({1});
    // AddDeformer returns the index of the new deformer, or -1 for null, which leaves the list
    // unchanged.
    EXPECT_EQ(geometry->AddDeformer(nullptr), -1);
    EXPECT_EQ(geometry->AddDeformer(skin), 0);
    EXPECT_EQ(geometry->AddDeformer(blend), 1);
    EXPECT_EQ(geometry->GetDeformerCount(), 2);
    EXPECT_EQ(geometry->GetDeformerCount(DezDeformer::eBlendShape), 1);
    // eUnknown stands for no type filter, so both deformers are counted.
    EXPECT_EQ(geometry->GetDeformerCount(DezDeformer::eUnknown), 2);
    // With a type given, the index counts within that type: the blend shape is deformer 1 overall
    // but number 0 among blend shapes.
    EXPECT_EQ(geometry->GetDeformer(0, DezDeformer::eBlendShape), blend);
    EXPECT_EQ(geometry->GetShape(0, 0, 0), blend->GetSrcObject(0)->GetSrcObject(0));

    DezStatus status;
    // The two lookups fail differently: a missing type gives eFailure with a message, a plain
    // index past the end gives eIndexOutOfRange. The successful lookup after them has to set the
    // same status back to eSuccess.
    EXPECT_EQ(geometry->GetDeformer(0, DezDeformer::eVertexCache, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Cannot retrieve deformer");
    EXPECT_EQ(geometry->GetDeformer(2, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_EQ(geometry->GetDeformer(1, &status), blend);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);

    // Removing hands back the detached skin, which is still alive, as reading its name below
    // shows. The blend shape moves up to index 0.
    EXPECT_EQ(geometry->RemoveDeformer(0), skin);
    EXPECT_EQ(geometry->GetDeformerCount(), 1);
    EXPECT_STREQ(skin->GetName(), "skin");
    geometry->ClearShape();
    EXPECT_EQ(geometry->GetDeformerCount(), 0);

    // Clearing the shapes takes the blend shapes only, and leaves them alive.
    geometry->AddDeformer(blend);
    geometry->AddDeformer(skin);
    // The skin is now second overall, yet counted and found as number 0 of its type. Once
    // ClearShape takes the blend shape away, it becomes number 0 overall as well.
    EXPECT_EQ(geometry->GetDeformerCount(DezDeformer::eSkin), 1);
    EXPECT_EQ(geometry->GetDeformer(0, DezDeformer::eSkin), skin);
    geometry->ClearShape();
    EXPECT_EQ(geometry->GetDeformerCount(), 1);
    EXPECT_EQ(geometry->GetDeformer(0), skin);
    EXPECT_EQ(geometry->GetShapeCount(), 0);
    EXPECT_STREQ(blend->GetName(), "blend");
}

TEST_F(DeformerRecords, RunningShapeIndexAndDefaultShape)
{
    // Each number in the list makes one channel with that many targets, so the first blend shape
    // has two channels with three targets and the second has one channel with three.
    DezBlendShape* first = BlendShape({2, 1});
    DezBlendShape* second = BlendShape({3});
    geometry->AddDeformer(first);
    geometry->AddDeformer(second);
    EXPECT_EQ(geometry->GetShapeCount(), 6);
    // The running index goes through the blend shapes in order. The first holds targets 0 to 2, so
    // 3 is the first target of the second, and 6 is past the end.
    EXPECT_EQ(geometry->GetShape(3), geometry->GetShape(1, 0, 0));
    EXPECT_EQ(geometry->GetShape(3), second->GetSrcObject(0)->GetSrcObject(0));
    EXPECT_EQ(geometry->GetShape(6), nullptr);

    DezStatus status;
    EXPECT_EQ(geometry->GetShapeCount(0, 0, &status), 2);
    // A missing channel is reported as -1, which a caller can tell from a channel that exists but
    // has no targets.
    EXPECT_EQ(geometry->GetShapeCount(0, 2, &status), -1);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_EQ(geometry->GetShape(0, 1, 1, &status), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);

    geometry->SetDefaultShape(1, 0, 42.0);
    EXPECT_EQ(geometry->GetDefaultShape(1, 0), 42.0);
    // There is no third blend shape, and reading its default gives 0.0 instead of failing.
    EXPECT_EQ(geometry->GetDefaultShape(2, 0), 0.0);
    geometry->SetDefaultShape(nullptr, 1.0);

    // The pivot reaches the targets of the same size only.
    geometry->InitControlPoints(1);
    // The geometry has one point. Target 0 has one as well and moves with the pivot to y = 3;
    // target 1 has two points and must stay where it is.
    auto* target = geometry->GetShape(0);
    target->InitControlPoints(1);
    geometry->GetShape(1)->InitControlPoints(2);
    DezAMatrix pivot(DezVector4(0, 3, 0), DezVector4(0, 0, 0), DezVector4(1, 1, 1));
    geometry->SetPivot(pivot);
    geometry->ApplyPivot();
    EXPECT_EQ(target->GetControlPointAt(0), DezVector4(0, 3, 0));
    EXPECT_EQ(geometry->GetShape(1)->GetControlPointAt(0), DezVector4());
}

TEST_F(DeformerRecords, DeepCloneCarriesEachDeformerOnce)
{
    geometry->AddDeformer(Skin("skin"));
    geometry->AddDeformer(BlendShape({1}));
    geometry->InitControlPoints(3);

    DezObject* made = geometry->Clone(DezObject::eDeepClone);
    ASSERT_NE(made, nullptr);
    auto* clone = static_cast<DezGeometry*>(made);
    EXPECT_EQ(clone->GetControlPointsCount(), 3);
    // Two deformers in the clone means that none was lost and none carried over twice. They keep
    // their order, and each is a new object, not the source's own.
    EXPECT_EQ(clone->GetDeformerCount(), 2);
    EXPECT_NE(clone->GetDeformer(0), geometry->GetDeformer(0));
    EXPECT_EQ(clone->GetDeformer(1)->GetDeformerType(), DezDeformer::eBlendShape);

    DezGeometry* copy = DezGeometry::Create(manager, "copy");
    // The target already has a skin, which Copy must replace. If it stayed, the count would be 3
    // and deformer 0 would be named "old".
    copy->AddDeformer(Skin("old"));
    copy->Copy(*geometry);
    EXPECT_EQ(copy->GetDeformerCount(), 2);
    EXPECT_STREQ(copy->GetDeformer(0)->GetName(), "skin");
}

TEST_F(DeformerRecords, AddShapeReachesTheChannelOfTheBlendShapeByType)
{
    geometry->AddDeformer(Skin("skin"));
    geometry->AddDeformer(BlendShape({0, 1}));
    struct Case
    {
        int blendShape, channel;
        bool nullShape;
        bool added;
        DezStatus::EStatusCode code;
    };
    // Blend shape and channel are indices from zero. A null shape is an invalid parameter even
    // where both indices are right; a wrong or negative index is out of range. Neither kind of
    // refusal may add a target.
    const Case cases[] = {
        {0, 1, false, true, DezStatus::eSuccess},          // the skin is not counted among blend shapes
        {0, 0, false, true, DezStatus::eSuccess},
        {0, 0, true, false, DezStatus::eInvalidParameter},
        {1, 0, false, false, DezStatus::eIndexOutOfRange},  // only one blend shape
        {0, 2, false, false, DezStatus::eIndexOutOfRange},
        {-1, 0, false, false, DezStatus::eIndexOutOfRange},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.blendShape << "," << c.channel << " null " << c.nullShape);
        DezShape* shape = c.nullShape ? nullptr : DezShape::Create(manager, "added");
        // Out-of-range channels are read as channel 0 here, just to have a valid count; the value
        // is only used for cases that add a shape.
        const int before = geometry->GetShapeCount(0, c.channel < 2 && c.channel >= 0 ? c.channel : 0);
        // Starts as a failure, so that a success code can only come from the call itself.
        DezStatus status(DezStatus::eFailure);
        EXPECT_EQ(geometry->AddShape(c.blendShape, c.channel, shape, 50.0, &status), c.added);
        EXPECT_EQ(status.GetCode(), c.code);
        if (c.added)
        {
            EXPECT_EQ(geometry->GetShapeCount(0, c.channel), before + 1);
            // A new target goes to the end of its channel, so its index equals the count from
            // before the call.
            EXPECT_EQ(geometry->GetShape(0, c.channel, before), shape);
        }
    }
    // One target at the start plus the two accepted cases makes three; the four refused ones left
    // nothing behind.
    EXPECT_EQ(geometry->GetShapeCount(), 3);
}
