// DezWriterCollada: skin and morph controllers. A skinned mesh gets a "skin"
// controller (bind shape matrix, joints, inverse bind matrices, weights per control
// point), a mesh with blend shapes a "morph" controller whose targets are geometries
// of their own, made from a copy of the base mesh carrying the target's points and
// written once the node tree is done. A mesh with both gets both controllers over
// its geometry, and its node instantiates the skin.
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznode.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

// Visits the clusters in skin order and, within a skin, in cluster order. A null skin counts as
// empty, but a null cluster is passed on, so a visitor has to test its argument before using it.
template <class Visit> void SkinForEachCluster(DezGeometry& geometry, Visit visit)
{
    const int skins = geometry.GetDeformerCount(DezDeformer::eSkin);
    for (int s = 0; s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry.GetDeformer(s, DezDeformer::eSkin));
        const int clusters = skin ? skin->GetClusterCount() : 0;
        for (int c = 0; c < clusters; ++c)
            visit(skin->GetCluster(c));
    }
}

// The blend-shape channels of the geometry, in deformer and channel order.
std::vector<DezBlendShapeChannel*> MorphChannels(DezGeometry& geometry)
{
    std::vector<DezBlendShapeChannel*> channels;
    const int blendShapes = geometry.GetDeformerCount(DezDeformer::eBlendShape);
    for (int i = 0; i < blendShapes; ++i)
    {
        auto* blendShape = static_cast<DezBlendShape*>(geometry.GetDeformer(i, DezDeformer::eBlendShape));
        const int count = blendShape ? blendShape->GetBlendShapeChannelCount() : 0;
        // Only the first target shape of a channel is exported, so a channel without one is left
        // out here. ExportControllerShape relies on that when it dereferences GetTargetShape(0)
        // directly.
        for (int j = 0; j < count; ++j)
            if (DezBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(j))
                if (channel->GetTargetShape(0))
                    channels.push_back(channel);
    }
    return channels;
}

} // namespace

// Writes the controllers that the mesh needs and returns the id for its node to instantiate. For
// the base "Body" that is "BodyController" with clusters, "Body-lib-morph" with shapes alone, and
// the geometry "Body-lib" with neither. The names must stay equal to the ids built in the two
// export functions below.
DezString DezWriterCollada::ExportMeshControllers(DezMesh& mesh, const DezString& base)
{
    int clusters = 0;
    // Clusters are counted rather than skins, so a skin deformer without clusters makes no
    // controller.
    SkinForEachCluster(mesh, [&](DezCluster*) { ++clusters; });
    const bool shapes = mesh.GetShapeCount() > 0;
    if (clusters > 0)
        mStatusFlag = ExportController(mesh, base);
    if (shapes)
        mStatusFlag = ExportControllerShape(mesh, base);
    if (clusters > 0)
        return base + "Controller";
    return shapes ? base + "-lib-morph" : base + "-lib";
}

// Writes one "skin" controller. The joints are collected first, because a joint's position in that
// list is the number shared by the name source, the inverse bind matrices and the pairs in "v".
// The weights are then regrouped from lists per joint to lists per control point, the order in
// which the file wants them.
bool DezWriterCollada::ExportController(DezMesh& mesh, const DezString& base)
{
    const DezString id = base + "Controller";
    xmlNode* controller = DAE_AddChildElement(GetLibraryRoot(eControllers), "controller");
    DAE_AddAttribute(controller, "id", id);
    xmlNode* skinElement = DAE_AddChildElement(controller, "skin");
    // The skin deforms the geometry itself, also when the mesh has shapes: the morph of
    // that geometry stands beside it (B "-lib-morph"). Importers that take no skin of a
    // morph (Blender drops such a mesh, python3-collada such a skin) then read both.
    DAE_AddAttribute(skinElement, "source", URL(base + "-lib"));

    // The bind shape of the first cluster (of the first skin that has one).
    DezAMatrix bindShape;
    // The first cluster that is not null supplies the bind shape, even when it has no link and so
    // never becomes a joint.
    bool bindShapeFound = false;
    // The clusters with a link, in skin and cluster order: the joints written.
    std::vector<DezCluster*> joints;
    DezStringList jointNames;
    bool linkWarned = false;
    bool modeWarned = false;
    SkinForEachCluster(mesh, [&](DezCluster* cluster) {
        if (cluster && !bindShapeFound)
        {
            cluster->GetTransformMatrix(bindShape);
            bindShapeFound = true;
        }
        DezNode* link = cluster ? cluster->GetLink() : nullptr;
        // A cluster without a link has no joint to name, so it is left out together with its
        // weights, and later joints move up. With clusters A, one without a link, and B, the
        // joints are A at 0 and B at 1.
        if (!link)
        {
            if (!linkWarned && !modeWarned)
                AddNotificationWarning(DezString("Not able to export all links for mesh ") + base);
            linkWarned = true;
            return;
        }
        const DezString name = link->GetNameWithoutNameSpacePrefix();
        const DezCluster::ELinkMode mode = cluster->GetLinkMode();
        // A cluster with another link mode is still exported, with its weights unchanged; the mode
        // leads only to the warning.
        if (mode != DezCluster::eTotalOne && mode != DezCluster::eNormalize)
        {
            AddNotificationWarning(DezString("link ") + name +
                                   "'s mode is not supported. It will be treated as mode eTotalOne.");
            modeWarned = true;
        }
        // joints and jointNames grow together: entry j of one must belong to entry j of the other.
        joints.push_back(cluster);
        jointNames.Add(name.Buffer());
    });
    DAE_AddChildElement(skinElement, "bind_shape_matrix", matrixToString(bindShape));

    DezArray<DezMatrix> inverses;
    // One matrix per joint, at the joint's own index, so that the JOINT and INV_BIND_MATRIX inputs
    // line up. The inverse and the transposition are made on a copy; the cluster keeps its link
    // matrix.
    inverses.Resize(static_cast<int>(joints.size()));
    for (size_t j = 0; j < joints.size(); ++j)
    {
        DezAMatrix link;
        joints[j]->GetTransformLinkMatrix(link);
        inverses[static_cast<int>(j)] = DezMatrix(link.Inverse()).Transpose();
    }

    // Point-to-weights table, built once: per control point, its (joint, weight)
    // pairs in joint order, each joint's first entry for the point only.
    const int points = mesh.GetControlPointsCount();
    // The pairs of point p will lie in influences from starts[p] up to, but not including,
    // starts[p + 1]. The extra last entry closes the range of the last point and ends up as the
    // total number of pairs.
    std::vector<int64_t> starts(static_cast<size_t>(points) + 1, 0);
    // Holds the joint that last gave each point a weight. Joints are visited in ascending order,
    // so one comparison is enough to notice a point listed twice by the same joint; -1 matches no
    // joint.
    std::vector<int> lastJoint(static_cast<size_t>(points), -1);
    // Walks the usable influences. It runs twice, to count and then to fill, and both passes must
    // skip the same entries, or the fill would run past the ranges that the count laid out. Points
    // outside the mesh are skipped, and a joint whose index or weight list is null adds nothing.
    auto forEachInfluence = [&](auto visit) {
        for (size_t j = 0; j < joints.size(); ++j)
        {
            const int count = joints[j]->GetControlPointIndicesCount();
            const int* indices = joints[j]->GetControlPointIndices();
            const double* weights = joints[j]->GetControlPointWeights();
            for (int e = 0; e < count && indices && weights; ++e)
            {
                const int point = indices[e];
                if (point < 0 || point >= points || lastJoint[size_t(point)] == static_cast<int>(j))
                    continue;
                lastJoint[size_t(point)] = static_cast<int>(j);
                visit(size_t(point), static_cast<int>(j), weights[e]);
            }
        }
    };
    // Counting into point + 1 lets the running sum below turn counts into start positions. Counts
    // of 2, 0 and 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3: point 1 has an empty range and
    // point 2 has slot 2.
    forEachInfluence([&](size_t point, int, double) { ++starts[point + 1]; });
    for (size_t p = 0; p < static_cast<size_t>(points); ++p)
        starts[p + 1] += starts[p];
    struct Influence
    {
        int mJoint;
        double mWeight;
    };
    std::vector<Influence> influences(static_cast<size_t>(starts.back()));
    {
        // The next free slot of each point, beginning at its start. Since joints come in ascending
        // order, the pairs of a point fall into joint order without a sort.
        std::vector<int64_t> next(starts.begin(), starts.end() - 1);
        // The counting pass left its marks here. Without the reset, a point influenced by a single
        // joint would look like a repeat of that joint, and its weight would not be filled in.
        lastJoint.assign(lastJoint.size(), -1);
        forEachInfluence([&](size_t point, int joint, double weight) {
            influences[size_t(next[point]++)] = Influence{joint, weight};
        });
    }
    DezArray<double> weightList;
    weightList.Resize(static_cast<int>(influences.size()) + 1);
    weightList[0] = 1.0; // never referenced
    // Both texts sized ahead from the counts and their largest numbers.
    DAE_NumberText vcount(static_cast<size_t>(points) * (DAE_DigitCount(joints.size()) + 1));
    // Each pair needs room for a joint number, a weight index and two separators, hence the + 2.
    // Weight indices run up to influences.size(), so that number bounds their length.
    DAE_NumberText v(influences.size() * (DAE_DigitCount(joints.size()) + DAE_DigitCount(influences.size()) + 2));
    // Weight indices start at 1, behind the constant in slot 0. Each pair has a slot of its own,
    // and equal weights are not merged. If the first point has joint 0 at 0.75 and joint 2 at
    // 0.25, "vcount" begins with 2 and "v" with "0 1 2 2".
    int w = 1;
    for (size_t p = 0; p < static_cast<size_t>(points); ++p)
    {
        if (p > 0)
            vcount.Append(' ');
        // A point without influences still gets a 0: "vcount" must hold one number per control
        // point, the number given as "count" below.
        vcount.AppendInteger(starts[p + 1] - starts[p]);
        for (int64_t i = starts[p]; i < starts[p + 1]; ++i)
        {
            // Going through float rounds the weight to single precision before it is written.
            weightList[w] = static_cast<double>(static_cast<float>(influences[size_t(i)].mWeight));
            if (!v.IsEmpty())
                v.Append(' ');
            v.AppendInteger(influences[size_t(i)].mJoint);
            v.Append(' ');
            v.AppendInteger(w);
            ++w;
        }
    }

    const DezString jointsId = id + "-Joints";
    const DezString matricesId = id + "-Matrices";
    const DezString weightsId = id + "-Weights";
    DAE_ExportSource14(skinElement, jointsId, jointNames, "name", true);
    DAE_ExportSource14(skinElement, matricesId, inverses);
    DAE_ExportSource14(skinElement, weightsId, DezStringList(), weightList, true);
    xmlNode* jointsElement = DAE_AddChildElement(skinElement, "joints");
    DAE_AddInput14(jointsElement, "JOINT", jointsId.Buffer());
    DAE_AddInput14(jointsElement, "INV_BIND_MATRIX", matricesId.Buffer());
    xmlNode* vertexWeights = DAE_AddChildElement(skinElement, "vertex_weights");
    DAE_AddAttribute(vertexWeights, "count", points);
    // The offsets 0 and 1 describe the order in which the loop above filled "v": joint number
    // first, then weight index. Both have to change together.
    DAE_AddInput14(vertexWeights, "JOINT", jointsId.Buffer(), 0);
    DAE_AddInput14(vertexWeights, "WEIGHT", weightsId.Buffer(), 1);
    DAE_AddChildElement(vertexWeights, "vcount", std::move(vcount));
    DAE_AddChildElement(vertexWeights, "v", std::move(v));
    return true;
}

// Writes one "morph" controller and prepares its targets. The controller names the target
// geometries at once, but their meshes are only queued in mShapeGeometries.
// UpdateMeshLibraryWithShapes has to run afterwards, or the ids written here would point at
// nothing.
bool DezWriterCollada::ExportControllerShape(DezMesh& mesh, const DezString& base)
{
    const DezString id = base + "-lib-morph";
    xmlNode* controller = DAE_AddChildElement(GetLibraryRoot(eControllers), "controller");
    DAE_AddAttribute(controller, "id", id);
    xmlNode* morph = DAE_AddChildElement(controller, "morph");
    DAE_AddAttribute(morph, "source", URL(base + "-lib"));
    DAE_AddAttribute(morph, "method", "RELATIVE");

    const std::vector<DezBlendShapeChannel*> channels = MorphChannels(mesh);
    DezStringList targets;
    DezArray<double> weights;
    weights.Resize(static_cast<int>(channels.size()));
    for (size_t i = 0; i < channels.size(); ++i)
    {
        targets.Add((DezString(channels[i]->GetTargetShape(0)->GetName()) + "-lib").Buffer());
        // Percentages become fractions, so 50 is written as 0.5. Weights and targets share the
        // index i, because a reader pairs them by position.
        weights[static_cast<int>(i)] = channels[i]->DeformPercent.Get() / 100.0;
    }
    const DezString targetsId = id + "-targets";
    const DezString weightsId = id + "-weights";
    DezStringList weightName;
    weightName.Add("WEIGHT");
    // Targets are ids of geometries: an "IDREF_array", which readers of morphs expect.
    {
        xmlNode* source = DAE_AddChildElement(morph, "source");
        DAE_AddAttribute(source, "id", targetsId);
        std::string text;
        // The ids are joined by single spaces. The count given to the array and to the accessor is
        // the number of ids, not the length of the text.
        for (int i = 0; i < targets.GetCount(); ++i)
            text.append(i > 0 ? " " : "").append(targets.GetStringAt(i));
        const DezString arrayId = targetsId + "-array";
        createChildArray(source, "IDREF", text.c_str(), arrayId, targets.GetCount());
        DAE_ExportAccessor14(DAE_AddChildElement(source, "technique_common"), nullptr, URL(arrayId).Buffer(),
                             targets.GetCount(), 1, nullptr, "IDREF");
    }
    DAE_ExportSource14(morph, weightsId, weightName, weights, true);
    xmlNode* targetsElement = DAE_AddChildElement(morph, "targets");
    DAE_AddInput14(targetsElement, "MORPH_TARGET", targetsId.Buffer());
    DAE_AddInput14(targetsElement, "MORPH_WEIGHT", weightsId.Buffer());

    for (size_t i = 0; i < channels.size(); ++i)
    {
        const DezShape* shape = channels[i]->GetTargetShape(0);
        DezMesh* copy = DezMesh::Create(&mManager, "");
        // The base is copied in full before a point is moved, since the target needs the base's
        // polygons and layers, and the test for normals below looks at the copied layer.
        CopyMesh(copy, &mesh);
        // A target shorter than its base keeps the base's remaining points.
        const int count = std::min(copy->GetControlPointsCount(), shape->GetControlPointsCount());
        const DezVector4* points = shape->GetControlPoints();
        const DezLayer* shapeLayer = shape->GetLayer(0);
        const DezLayerElementNormal* shapeNormals = shapeLayer ? shapeLayer->GetNormals() : nullptr;
        const DezLayer* copyLayer = copy->GetLayer(0);
        // The shape's normals are used only when the copy keeps one normal per control point and
        // the shape has at least count of them, because the loop reads points and normals with the
        // same index k. Otherwise only positions are replaced, and the normals cloned from the
        // base stay.
        const bool normals = shapeNormals && copyLayer && copyLayer->GetNormals() &&
                             copyLayer->GetNormals()->GetMappingMode() == DezLayerElement::eByControlPoint &&
                             shapeNormals->GetDirectArray().GetCount() >= count;
        for (int k = 0; k < count; ++k)
        {
            if (normals)
                copy->SetControlPointAt(points[k], shapeNormals->GetDirectArray().GetAt(k), k);
            else
                copy->SetControlPointAt(points[k], k);
        }
        // The list stores the mesh pointer as a 64-bit reference under the target's id;
        // UpdateMeshLibraryWithShapes casts it back. The copy must therefore stay alive until then
        // and is not destroyed here.
        mShapeGeometries.Add(targets.GetStringAt(static_cast<int>(i)), reinterpret_cast<uint64_t>(copy));
    }
    return true;
}

// Turns the queued target meshes into geometries. The geometry library has to exist by now: with
// targets waiting and no library this is an error, while an empty queue is a success.
bool DezWriterCollada::UpdateMeshLibraryWithShapes()
{
    if (mShapeGeometries.GetCount() == 0)
        return true;
    xmlNode* library = mLibraries[eGeometries];
    if (!library)
    {
        AddNotificationError("Could not find geometry library");
        return false;
    }
    std::set<std::string> written;
    // Collects the ids already present. Only elements are asked for an id, since a child list can
    // hold text nodes too.
    for (xmlNode* child = library->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            written.insert(DAE_GetElementAttributeValue(child, "id").Buffer());
    for (int i = 0; i < mShapeGeometries.GetCount(); ++i)
    {
        const char* id = mShapeGeometries.GetStringAt(i);
        // insert reports false for an id already in the set. A target queued by several channels
        // or meshes is thus written once, and one named like an existing geometry is left out,
        // which keeps ids in the library unique.
        if (!written.insert(id).second)
            continue;
        auto* mesh = reinterpret_cast<DezMesh*>(mShapeGeometries.GetReferenceAt(i));
        if (xmlNode* geometry = ExportShapeGeometry(*mesh, DezString(id)))
            xmlAddChild(library, geometry);
    }
    return true;
}

// ExportMesh wants the base name, so the id is cut at "-lib": "Smile-lib" gives "Smile", and the
// geometry is named "SmileMesh". An id without that ending is used whole.
xmlNode* DezWriterCollada::ExportShapeGeometry(DezMesh& mesh, const DezString& id)
{
    const int cut = id.Find("-lib");
    const DezString name = cut >= 0 ? id.Left(static_cast<size_t>(cut)) : id;
    // The mesh content is built before its wrapper, so a failure leaves no empty "geometry"
    // element behind to be freed.
    xmlNode* meshElement = ExportMesh(mesh, name);
    if (!meshElement)
        return nullptr;
    xmlNode* geometry = NewElement("geometry");
    DAE_AddAttribute(geometry, "id", id);
    DAE_AddAttribute(geometry, "name", name + "Mesh");
    xmlAddChild(geometry, meshElement);
    return geometry;
}

// Copies points, polygons and layers. The destination is expected to be new and empty, as
// ExportControllerShape passes it, because polygons are appended to those it already has.
void DezWriterCollada::CopyMesh(DezMesh* destination, DezMesh* source)
{
    const int points = source->GetControlPointsCount();
    // The points are set up before the destination's pointer is fetched, so that the pointer
    // refers to an array of the source's size.
    destination->InitControlPoints(points);
    const DezVector4* from = source->GetControlPoints();
    DezVector4* to = destination->GetControlPoints();
    for (int i = 0; i < points; ++i)
        to[i] = from[i];
    const int polygons = source->GetPolygonCount();
    for (int p = 0; p < polygons; ++p)
    {
        destination->BeginPolygon(-1, -1, -1, true);
        const int size = source->GetPolygonSize(p);
        // Polygons and corners keep the source's order. The cloned layer elements refer to them by
        // position, so another order would attach normals, UVs and materials to the wrong places.
        for (int i = 0; i < size; ++i)
            destination->AddPolygon(source->GetPolygonVertex(p, i), -1);
        destination->EndPolygon();
    }
    for (int i = 0; i < source->GetLayerCount(); ++i)
    {
        // Layers are added until index i exists, because the destination may start with fewer than
        // the source or with none.
        while (destination->GetLayerCount() <= i)
            destination->CreateLayer();
        destination->GetLayer(i)->Clone(*source->GetLayer(i));
    }
}

} // namespace diviva
