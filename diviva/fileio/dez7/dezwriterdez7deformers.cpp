// Deformer records (skins, clusters, vertex-cache deformers, blend shapes and their
// channels) and geometry weighted maps.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

// Runs one pass per deformer kind through ForEachOfClass, which orders the objects by reference
// depth. Cancelling still returns true and false means a null document alone, so callers have to
// look at mCancel themselves, as Write does after the objects section. The results of the record
// writers are dropped.
bool DezWriterDez7_Impl::WriteDeformers(DezDocument* document)
{
    if (!document)
        return false;
    if (mCancel)
        return true;
    // The downcast relies on ForEachOfClass having tested the object's class against the same
    // ClassId.
    ForEachOfClass(document, DezSkin::ClassId, [this](DezObject& o) { WriteDezObject(static_cast<DezSkin&>(o)); });
    if (!mCancel)
        ForEachOfClass(document, DezCluster::ClassId,
                       [this](DezObject& o) { WriteDezObject(static_cast<DezCluster&>(o)); });
    // Vertex-cache deformers have no WriteDezObject overload, so the generic property record is
    // written straight from here.
    if (!mCancel)
        ForEachOfClass(document, DezVertexCacheDeformer::ClassId, [this](DezObject& o) {
            WritePropertyRecord(o, "Deformer", "Version", 100);
        });
    if (!mCancel)
        ForEachOfClass(document, DezBlendShape::ClassId,
                       [this](DezObject& o) { WriteDezObject(static_cast<DezBlendShape&>(o)); });
    if (!mCancel)
        ForEachOfClass(document, DezBlendShapeChannel::ClassId,
                       [this](DezObject& o) { WriteDezObject(static_cast<DezBlendShapeChannel&>(o)); });
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezSkin& skin)
{
    BeginRecord(skin, "Deformer");
    mIO->FieldWriteI("Version", 101);
    WriteObjectPropertiesAndFlags(&skin);
    mIO->FieldWriteD("Link_DeformAcuracy", skin.GetDeformAccuracy());
    // Targets up to 201100 get neither the skinning type nor the blend arrays.
    if (mTargetVersion > 201100)
    {
        // Indexed by the enum value. Entry 0 is a null placeholder, and the range test below keeps
        // it from reaching FieldWriteC: type 2 writes "DualQuaternion", type 0 writes no field.
        static const char* const kTypes[] = {nullptr, "Linear", "DualQuaternion", "Blend"};
        const int type = static_cast<int>(skin.GetSkinningType());
        if (type >= 1 && type <= 3)
            mIO->FieldWriteC("SkinningType", kTypes[type]);
        const int count = skin.GetControlPointIndicesCount();
        if (count > 0)
        {
            WriteValueArray("Indexes", count, skin.GetControlPointIndices());
            // Both arrays share one count, so weight i belongs to index i. Other skinning types
            // with control points write "Indexes" alone.
            if (type == DezSkin::eBlend)
                WriteValueArray("BlendWeights", count, skin.GetControlPointBlendWeights());
        }
    }
    EndRecord();
    return true;
}

namespace
{
void WriteMatrix(DezWriterDez7_Impl& writer, const char* name, const DezAMatrix& matrix)
{
    // Passes one pointer for the whole matrix, so its 16 doubles have to lie back to back from
    // matrix[0][0].
    writer.WriteValueArray(name, 16, &matrix[0][0]);
}
} // namespace

bool DezWriterDez7_Impl::WriteDezObject(DezCluster& cluster)
{
    BeginRecord(cluster, "Deformer");
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&cluster);
    // A link mode other than these two leaves the "Mode" field out.
    if (cluster.GetLinkMode() == DezCluster::eAdditive)
        mIO->FieldWriteC("Mode", "Additive");
    else if (cluster.GetLinkMode() == DezCluster::eTotalOne)
        mIO->FieldWriteC("Mode", "Total1");
    // One field with two values told apart by position alone: the id first, then the data.
    mIO->FieldWriteBegin("UserData");
    mIO->FieldWriteC(cluster.GetUserDataID());
    mIO->FieldWriteC(cluster.GetUserData());
    mIO->FieldWriteEnd();
    const int count = cluster.GetControlPointIndicesCount();
    // An empty cluster loses both arrays but still gets its matrices below.
    if (count > 0)
    {
        WriteValueArray("Indexes", count, cluster.GetControlPointIndices());
        WriteValueArray("Weights", count, cluster.GetControlPointWeights());
    }
    DezAMatrix transform, link;
    cluster.GetTransformMatrix(transform);
    cluster.GetTransformLinkMatrix(link);
    // "Transform" is stored relative to the link, as link inverse times transform. With pure
    // translations, a link at x = 5 and a transform at x = 2 give x = -3; multiplying by
    // "TransformLink" from the left gives the 2 back. The order of the factors matters once
    // rotations are involved.
    const DezAMatrix inverseLink = link.Inverse();
    WriteMatrix(*this, "Transform", inverseLink * transform);
    WriteMatrix(*this, "TransformLink", link);
    if (cluster.GetAssociateModel())
    {
        DezAMatrix model;
        cluster.GetTransformAssociateModelMatrix(model);
        // The associate model's matrix reuses the name "Transform", so it needs a block of its own
        // to stay apart from the cluster's.
        mIO->FieldWriteBegin("AssociateModel");
        mIO->FieldWriteBlockBegin();
        WriteMatrix(*this, "Transform", inverseLink * model);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    // Written as it is, without the inverse link. Leaving the field out tells an unset parent from
    // an identity one.
    if (cluster.IsTransformParentSet())
    {
        DezAMatrix parent;
        cluster.GetTransformParentMatrix(parent);
        WriteMatrix(*this, "TransformParent", parent);
    }
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezBlendShape& blendShape)
{
    return WritePropertyRecord(blendShape, "Deformer", "Version", 100);
}

bool DezWriterDez7_Impl::WriteDezObject(DezBlendShapeChannel& channel)
{
    BeginRecord(channel, "Deformer");
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&channel);
    mIO->FieldWriteD("DeformPercent", channel.DeformPercent.Get());
    const int targets = channel.GetTargetShapeCount();
    // The smaller count keeps the array within both the shapes and the stored weights: 3 targets
    // with 2 weights write 2 values. Without targets the field is left out.
    if (targets > 0)
        WriteValueArray("FullWeights", std::min(targets, channel.GetTargetShapeFullWeightsCount()),
                        channel.GetTargetShapeFullWeights());
    EndRecord();
    return true;
}

// Walks the collected list itself instead of using ForEachOfClass, so this loop tests the class
// and mCancel but not the eSavable flag.
void DezWriterDez7_Impl::WriteAllGeometryWeightedMaps(DezDocument* document)
{
    if (!document)
        return;
    std::vector<KReferenceDepth> list;
    CollectObjectsByDepth(document, list, DezGeometryWeightedMap::ClassId, ECollectFilter::eAll);
    for (const KReferenceDepth& entry : list)
    {
        if (mCancel)
            break;
        // Guards the static_cast below.
        if (!entry.mObject->Is<DezGeometryWeightedMap>())
            continue;
        BeginRecord(*entry.mObject, "GeometryWeightedMap");
        WriteGeometryWeightedMap(static_cast<DezGeometryWeightedMap&>(*entry.mObject));
        EndRecord();
    }
}

void DezWriterDez7_Impl::WriteGeometryWeightedMap(DezGeometryWeightedMap& map)
{
    DezWriteGeometryWeightedMapFields(*mIO, map);
}

} // namespace diviva
