// DezReaderCollada: "controller" elements. A "skin" becomes a skin deformer of its
// base geometry with one cluster per joint, the weights of its "vertex_weights" and,
// with inverse bind matrices, one bind pose per node holding the base; a "morph"
// becomes a blend shape with one channel per target geometry. The skinned node holds
// the base geometry, or a copy of its own when another skin controller or a plain
// instance uses the geometry too. Counts come from the file: only the values it spells
// out are read, and vertex numbers, joint and weight indices are checked before use.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdint>

namespace diviva
{

namespace
{

// Controllers nested in controllers (a skin of a morph) go this deep at most.
constexpr size_t kSkinMaxControllerNesting = 64;

// The words of a source's "IDREF_array" or "Name_array", in order.
std::vector<DezString> SkinReadNames(const xmlNode* source)
{
    std::vector<DezString> names;
    SourceElementContentAccessor<DezString> accessor(source);
    DezString name;
    while (accessor.GetNext(&name))
        names.push_back(name);
    return names;
}

// At most `limit` numbers of a source's "float_array".
std::vector<double> SkinReadNumbers(const xmlNode* source, int64_t limit)
{
    std::vector<double> values;
    SourceElementContentAccessor<double> accessor(source);
    double value = 0.0;
    while (static_cast<int64_t>(values.size()) < limit && accessor.GetNext(&value))
        values.push_back(value);
    return values;
}

} // namespace

DezGeometry* DezReaderCollada::ImportController(const DezString& id, MaterialBindings& materials)
{
    auto found = mLibraryMap.find(id.Buffer());
    if (found == mLibraryMap.end() || !DAE_IsElementNamed(found->second.mElement, "controller"))
        return nullptr;
    if (DezObject* object = found->second.mObject)
        return object->Is<DezGeometry>() ? static_cast<DezGeometry*>(object) : nullptr;
    // A controller whose base leads back to itself, or a chain deeper than any
    // modelling program writes, yields nothing.
    if (mControllersInProgress.size() >= kSkinMaxControllerNesting || !mControllersInProgress.insert(id.Buffer()).second)
        return nullptr;
    xmlNode* controller = found->second.mElement;
    DezGeometry* geometry = nullptr;
    if (xmlNode* morph = DAE_FindChildElementByTag(controller, "morph"))
    {
        geometry = ImportMorph(morph, materials);
    }
    else if (xmlNode* skin = DAE_FindChildElementByTag(controller, "skin"))
    {
        const DezString base = DAE_GetIDFromSourceAttribute(skin);
        geometry = ImportController(base, materials);
        if (!geometry)
        {
            geometry = ImportGeometry(base, materials);
            // Skins of their own (bind-shape matrix, joints, weights) over one geometry
            // each move their own copy of it: a second skin controller gets a copy, and
            // so does a skin of a geometry that is also instanced without one.
            if (geometry && (IsPlainGeometry(base) || !mSkinnedGeometries.insert(geometry).second))
                geometry = ImportGeometryCopy(base, materials);
        }
        if (geometry)
        {
            mSkinMap[id.Buffer()] = skin;
            mSkinBases[id.Buffer()] = geometry;
        }
    }
    mControllersInProgress.erase(id.Buffer());
    auto again = mLibraryMap.find(id.Buffer());
    if (again != mLibraryMap.end())
        again->second.mObject = geometry;
    return geometry;
}

DezGeometry* DezReaderCollada::ImportGeometryCopy(const DezString& id, MaterialBindings& materials)
{
    auto found = mLibraryMap.find(id.Buffer());
    if (found == mLibraryMap.end())
        return nullptr;
    // The import is made again past the entry's cached object, which stays the one
    // later instances share.
    DezObject* kept = found->second.mObject;
    const std::vector<DezObject*> keptObjects = found->second.mObjects;
    found->second.mObject = nullptr;
    DezGeometry* copy = ImportGeometry(id, materials);
    auto again = mLibraryMap.find(id.Buffer());
    if (again != mLibraryMap.end())
    {
        again->second.mObject = kept;
        again->second.mObjects = keptObjects;
    }
    return copy;
}

void DezReaderCollada::ImportSkin(xmlNode* skinElement, DezGeometry* base)
{
    const xmlNode* controller = skinElement->parent;
    if (!base)
    {
        const DezString baseId = DAE_GetIDFromSourceAttribute(skinElement);
        auto entry = mLibraryMap.find(baseId.Buffer());
        if (entry == mLibraryMap.end() || !entry->second.mObject || !entry->second.mObject->Is<DezGeometry>())
            return;
        base = static_cast<DezGeometry*>(entry->second.mObject);
    }
    DezSkin* skin = DezSkin::Create(mScene, "");
    DAE_SetName(skin, DAE_GetElementAttributeValue(controller, "name"), DAE_GetElementAttributeValue(controller, "id"));

    // Joints: one cluster per name, linked to the node it names when there is one.
    std::vector<DezCluster*> clusters;
    const xmlNode* joints = DAE_FindChildElementByTag(skinElement, "joints");
    if (const xmlNode* source = DAE_GetSourceWithSemantic(joints, "JOINT", mSourceMap))
    {
        const bool byId = DAE_FindChildElementByTag(source, "IDREF_array") != nullptr;
        const bool bySid = DAE_FindChildElementByTag(source, "Name_array") != nullptr;
        if (byId || bySid)
            for (const DezString& name : SkinReadNames(source))
            {
                DezNode* link = nullptr;
                bool linked = true;
                if (byId)
                {
                    const std::map<std::string, DezNode*>& ids = NodeIdMap();
                    auto node = ids.find(name.Buffer());
                    if (node == ids.end())
                    {
                        AddNotificationError(DezString("There is no joint element with ID ") + DAE_Quoted(name.Buffer()));
                        linked = false;
                    }
                    else
                        link = node->second;
                }
                if (bySid)
                {
                    const std::map<std::string, DezNode*>& sids = NodeSidMap();
                    auto node = sids.find(name.Buffer());
                    if (node == sids.end())
                    {
                        AddNotificationError(DezString("There is no joint element with SID ") +
                                             DAE_Quoted(name.Buffer()));
                        linked = false;
                    }
                    else
                        link = node->second;
                }
                DezCluster* cluster = DezCluster::Create(mScene, name.Buffer());
                cluster->SetLinkMode(DezCluster::eNormalize);
                if (linked && link)
                    cluster->SetLink(link);
                clusters.push_back(cluster);
                skin->AddCluster(cluster);
            }
    }

    // Weights: per vertex, "vcount" pairs (joint index, weight index) of "v".
    if (const xmlNode* weights = DAE_FindChildElementByTag(skinElement, "vertex_weights"))
    {
        std::vector<double> table;
        if (const xmlNode* source = DAE_GetSourceWithSemantic(weights, "WEIGHT", mSourceMap))
        {
            SourceElementContentAccessor<double> accessor(source);
            const int stride = accessor.mStride < 1 ? 1 : accessor.mStride;
            const std::vector<double> values =
                SkinReadNumbers(source, static_cast<int64_t>(accessor.mCount < 0 ? 0 : accessor.mCount) * stride);
            for (size_t i = 0; i < values.size(); i += static_cast<size_t>(stride))
                table.push_back(values[i]);
        }
        const int points = base->GetControlPointsCount();
        const int64_t clusterCount = static_cast<int64_t>(clusters.size());
        ElementContentAccessor vcount(DAE_FindChildElementByTag(weights, "vcount"));
        ElementContentAccessor v(DAE_FindChildElementByTag(weights, "v"));
        int pairs = 0;
        bool badWeight = false;
        for (int vertex = 0; vcount.GetNext(&pairs); vertex = vertex < INT32_MAX ? vertex + 1 : vertex)
        {
            int joint = 0, weightIndex = 0;
            for (int n = 0; n < pairs && v.GetNext(&joint) && v.GetNext(&weightIndex); ++n)
            {
                double weight = 0.0;
                if (weightIndex < 0 || static_cast<size_t>(weightIndex) >= table.size())
                    badWeight = true;
                else
                    weight = table[static_cast<size_t>(weightIndex)];
                // A vertex past the base's points has no point to move.
                if (joint >= 0 && joint < clusterCount && vertex < points)
                    clusters[static_cast<size_t>(joint)]->AddControlPointIndex(vertex, weight);
            }
        }
        if (badWeight)
            mStatus.SetCode(DezStatus::eFailure, "Bad weight index detected");
    }
    base->AddDeformer(skin);

    // Bind poses, one per node holding the base.
    const xmlNode* matrices = DAE_GetSourceWithSemantic(joints, "INV_BIND_MATRIX", mSourceMap);
    if (clusters.empty() || !matrices)
        return;
    DezAMatrix bindShape;
    DAE_GetElementContent(DAE_FindChildElementByTag(skinElement, "bind_shape_matrix"), bindShape);
    const std::vector<double> values = SkinReadNumbers(matrices, static_cast<int64_t>(clusters.size()) * 16);
    // A cluster without its matrix keeps identity.
    const size_t withMatrix = values.size() / 16;
    std::vector<DezAMatrix> inverses(withMatrix);
    for (size_t i = 0; i < withMatrix; ++i)
    {
        DezAMatrix m;
        for (int j = 0; j < 16; ++j)
            m[j % 4][j / 4] = values[i * 16 + size_t(j)];
        inverses[i] = m.Inverse();
    }
    for (int n = 0; n < base->GetNodeCount(); ++n)
    {
        DezNode* node = base->GetNode(n);
        if (!node)
            continue;
        DezPose* pose = DezPose::Create(mScene, "");
        pose->SetIsBindPose(true);
        pose->SetName(node->GetName());
        pose->Add(node, bindShape * node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot), false,
                  true);
        for (size_t i = 0; i < withMatrix; ++i)
        {
            DezCluster* cluster = clusters[i];
            cluster->SetTransformMatrix(bindShape);
            cluster->SetTransformLinkMatrix(inverses[i]);
            if (DezNode* link = cluster->GetLink())
                pose->Add(link, inverses[i], false, true);
        }
        mScene->AddPose(pose);
    }
}

DezGeometry* DezReaderCollada::ImportMorph(xmlNode* morph, MaterialBindings& materials)
{
    if (!DAE_IsElementNamed(morph, "morph"))
        return nullptr;
    const DezString baseId = DAE_GetIDFromSourceAttribute(morph);
    // A morph of another controller's result makes no blend shape.
    if (DezGeometry* controlled = ImportController(baseId, materials))
        return controlled;
    DezGeometry* base = ImportGeometry(baseId, materials);
    if (!base)
        return nullptr;
    DezBlendShape* blendShape = DezBlendShape::Create(mScene, "");
    base->AddDeformer(blendShape);
    const xmlNode* targets = DAE_FindChildElementByTag(morph, "targets");
    const std::vector<DezString> ids = SkinReadNames(DAE_GetSourceWithSemantic(targets, "MORPH_TARGET", mSourceMap));
    xmlNode* weightSource = DAE_GetSourceWithSemantic(targets, "MORPH_WEIGHT", mSourceMap);
    const std::vector<double> weights = SkinReadNumbers(weightSource, static_cast<int64_t>(ids.size()));
    const DezString weightsId = DAE_GetElementAttributeValue(weightSource, "id");
    int channels = 0;
    for (size_t i = 0; i < ids.size() && i < weights.size(); ++i)
    {
        DezGeometry* target = ImportGeometry(ids[i], materials);
        if (!target)
            continue;
        DezShape* shape = DezShape::Create(mScene, target->GetName());
        const int count = target->GetControlPointsCount();
        shape->InitControlPoints(count);
        const DezVector4* points = target->GetControlPoints();
        for (int k = 0; k < count; ++k)
            shape->SetControlPointAt(points[k], k);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "");
        blendShape->AddBlendShapeChannel(channel);
        channel->AddTargetShape(shape, 100.0);
        channel->DeformPercent.Set(100.0 * weights[i]);
        // A weight's animation addresses the weight source's entry by its index, or,
        // as this library writes it, by "Weight_" with the blend shape and channel.
        const std::string index = std::to_string(i);
        ImportPropertyAnimation(channel->DeformPercent, weightsId + "(" + index.c_str() + ")", nullptr, 100.0);
        ImportPropertyAnimation(channel->DeformPercent,
                                weightsId + "(Weight_0_" + std::to_string(channels).c_str() + ")", nullptr, 100.0);
        ++channels;
    }
    return base;
}

} // namespace diviva
