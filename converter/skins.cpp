// Skins: weights per control point out of the scene, one cluster per bone back in.
#include "converter/skins.h"

#include <cmath>

#include "converter/converterstate.h"
#include "converter/nodeextract.h"
#include "converter/meshtext.h"
#include "converter/nodebuild.h"
#include "converter/poses.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// Returns null both for a missing attribute and for one that is not a geometry, so callers need
// only one test.
DezGeometry* geometry_of(DezNodeAttribute* attribute)
{
    return attribute && attribute->Is<DezGeometry>() ? static_cast<DezGeometry*>(attribute) : nullptr;
}

// Visits the clusters skin by skin in index order, stepping over null skins and clusters. A null
// geometry visits nothing.
template <class Visit> void for_each_cluster(DezGeometry* geometry, Visit visit)
{
    if (!geometry)
        return;
    for (int s = 0, skins = geometry->GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry->GetDeformer(s, DezDeformer::eSkin));
        if (!skin)
            continue;
        for (int c = 0, clusters = skin->GetClusterCount(); c < clusters; ++c)
            if (DezCluster* cluster = skin->GetCluster(c))
                visit(cluster);
    }
}

} // namespace

void for_each_cluster_link(DezNodeAttribute* mesh, const std::function<void(DezNode*, const DezAMatrix&)>& visit)
{
    for_each_cluster(geometry_of(mesh), [&](DezCluster* cluster) {
        DezAMatrix link;
        cluster->GetTransformLinkMatrix(link);
        // The link is passed on unchecked, so a visitor must be ready for a cluster without a
        // bone.
        visit(cluster->GetLink(), link);
    });
}

void collect_cluster_links(DezNodeAttribute* mesh, std::unordered_set<DezNode*>& links)
{
    // The set is added to and not cleared, so one set can gather the links of several meshes. A
    // cluster without a bone adds a null entry.
    for_each_cluster(geometry_of(mesh), [&](DezCluster* cluster) { links.insert(cluster->GetLink()); });
}

bool first_cluster_transform(DezNodeAttribute* mesh, DezAMatrix& matrix)
{
    DezGeometry* geometry = geometry_of(mesh);
    if (!geometry)
        return false;
    for (int s = 0, skins = geometry->GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry->GetDeformer(s, DezDeformer::eSkin));
        // Only cluster 0 of each skin is looked at; a skin where it is missing is passed over for
        // the next one. When none qualifies, the matrix is left untouched.
        if (skin && skin->GetClusterCount() > 0 && skin->GetCluster(0))
        {
            skin->GetCluster(0)->GetTransformMatrix(matrix);
            return true;
        }
    }
    return false;
}

// Turns weights stored per bone into one list per control point and returns their index in
// weights, or -1 when there is no skin or no control point. Nodes sharing a geometry get the index
// of the first call.
int make_weight_dic(const MyHierarchyNodeIndex& keys, std::map<int, std::vector<std::vector<MyWeight>>>& weights,
                    const MyContextObject& context, MyObjectIndexMap& object_index)
{
    DezGeometry* geometry = geometry_of(context.attribute);
    auto known = object_index.find({"Weight", geometry});
    if (known != object_index.end())
        return known->second;
    if (!geometry || geometry->GetDeformerCount(DezDeformer::eSkin) < 1)
        return -1;
    const int n = geometry->GetControlPointsCount();
    if (n <= 0)
        return -1;
    // The bone clusters first, so that every control point's list is sized once.
    struct MyBoneCluster
    {
        // The two pointers borrow the cluster's own arrays, so the clusters must not change until
        // the lists below are filled.
        std::string bone_key;
        const int* indices;
        const double* values;
        int count;
    };
    std::vector<MyBoneCluster> bones;
    for_each_cluster(geometry, [&](DezCluster* cluster) {
        DezNode* link = cluster->GetLink();
        DezNodeAttribute* attribute = link ? link->GetNodeAttribute() : nullptr;
        // Clusters whose link is not a skeleton node are left out along with their weights, and so
        // are those whose bone has the key "-1".
        if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eSkeleton)
            return;
        std::string bone_key = keys.bone_key(link);
        const int* indices = cluster->GetControlPointIndices();
        const double* values = cluster->GetControlPointWeights();
        if (bone_key != "-1" && indices && values)
            bones.push_back(MyBoneCluster{std::move(bone_key), indices, values, cluster->GetControlPointIndicesCount()});
    });
    // Each point's weights gathered in cluster order first (a counting sort of
    // (cluster, entry) pairs by point), so that every list is sized and filled at once.
    auto for_each_weight = [&](auto visit) {
        // Both passes below go through this one filter, which keeps the counts and the filled
        // entries in step. The cluster's place goes in the high 32 bits and the entry's in the low
        // 32: cluster 2, entry 5 becomes 0x200000005.
        for (size_t b = 0; b < bones.size(); ++b)
            for (int i = 0; i < bones[b].count; ++i)
                if (bones[b].indices[i] >= 0 && bones[b].indices[i] < n && bones[b].values[i] != 0.0)
                    visit(static_cast<size_t>(bones[b].indices[i]), uint64_t(b) << 32 | static_cast<uint32_t>(i));
    };
    std::vector<size_t> starts(static_cast<size_t>(n) + 1, 0);
    // Each count is put one slot past its point, so that the running sum below turns counts into
    // starting places within the same array.
    for_each_weight([&](size_t point, uint64_t) { ++starts[point + 1]; });
    // With 2, 0 and 1 weights on three points, starts goes from {0, 2, 0, 1} to {0, 2, 2, 3}.
    // Point 1 has equal bounds and so no weights, and the last slot holds the total.
    for (size_t point = 0; point < static_cast<size_t>(n); ++point)
        starts[point + 1] += starts[point];
    std::vector<uint64_t> entries(starts.back());
    {
        // The write positions are a copy, because starts is still needed afterwards to bound each
        // point's range. Filling in visiting order keeps a point's weights in cluster order.
        std::vector<size_t> next(starts.begin(), starts.end() - 1);
        for_each_weight([&](size_t point, uint64_t entry) { entries[next[point]++] = entry; });
    }
    // There is a list for every control point, empty ones included, since a list's position is the
    // only record of the point it belongs to.
    std::vector<std::vector<MyWeight>> lists(static_cast<size_t>(n));
    for (size_t point = 0; point < lists.size(); ++point)
    {
        if (starts[point] == starts[point + 1])
            continue;
        std::vector<MyWeight>& list = lists[point];
        list.reserve(starts[point + 1] - starts[point]);
        for (size_t e = starts[point]; e < starts[point + 1]; ++e)
        {
            // Unpacks the pair made by for_each_weight: the high half finds the bone, the low half
            // its weight.
            const MyBoneCluster& bone = bones[entries[e] >> 32];
            list.push_back({bone.bone_key, bone.values[entries[e] & 0xffffffffu]});
        }
    }
    // The size gives the next free index as long as entries are only added, and it must be read
    // before the new entry is made.
    const int index = static_cast<int>(weights.size());
    weights[index] = std::move(lists);
    object_index[{"Weight", geometry}] = index;
    return index;
}

void save_weight_dic(MyTextWriter& out, const std::map<int, std::vector<std::vector<MyWeight>>>& weights)
{
    for (const auto& [index, lists] : weights)
    {
        // The number of lists goes into the head of each record, where parse_weight_dic finds it
        // in field 3 after the index and the position.
        MyListHead head("Weight", index, lists.size());
        // A point without weights still writes its record, and head.next() must run for each point
        // to keep the position in step with j.
        for (size_t j = 0; j < lists.size(); ++j, head.next())
        {
            // The head is written straight into room reserved in the writer, and commit takes the
            // end that put returns. The weights below use the same pair of calls.
            out.commit(head.put(out.reserve(head.room())));
            for (const MyWeight& weight : lists[j])
            {
                out.field(weight.bone_key);
                out.commit(format_double_field(out.reserve(kDoubleFieldRoom), weight.weight));
            }
            out.end();
        }
        out.blank();
    }
}

void parse_weight_dic(MyDictionaries& d, MyFields fields)
{
    const int index = read_int(fields[1]);
    const int32_t position = read_int(fields[2]);
    // The lists are looked up without being created, so a record that accept_list_record turns
    // down leaves no empty entry in d.weights.
    auto known = d.weights.find(index);
    if (!accept_list_record(d.declared_counts, eWeightList, index, position, fields[3],
                            known == d.weights.end() ? 0 : known->second.size()))
        return;
    std::vector<std::vector<MyWeight>>& lists = known == d.weights.end() ? d.weights[index] : known->second;
    // The lists grow as far as the position needs, and skipped positions stay empty: position 5 on
    // 2 lists makes 6. A repeated position replaces its earlier list.
    if (static_cast<size_t>(position) >= lists.size())
        lists.resize(static_cast<size_t>(position) + 1);
    std::vector<MyWeight>& list = lists[static_cast<size_t>(position)];
    list.clear();
    // An unpaired last field is dropped.
    list.reserve((fields.size() - 4) / 2);
    // Pairs of bone key and weight start at field 4. A record of 9 fields gives the pairs at 4 and
    // 6, and field 8 is left over.
    for (size_t i = 4; i + 1 < fields.size(); i += 2)
        list.push_back(MyWeight{std::string(fields[i]), read_double(fields[i + 1])});
}

// Turns the lists per control point back into one cluster per bone. The nodes must be built and
// the bind poses read before this, as geometry, links and matrices are looked up there.
void create_weight_dic(DezScene* scene, MyDictionaries& d, const MyExportOptions& options)
{
    if (!scene)
        return;
    const DezAMatrix s = get_dez_pose(-1.0);
    for (const auto& [key, record] : d.hierarchy)
    {
        if (record.type != "MESH")
            continue;
        const MyNode* entry = find_node_entry(d.nodes, key, "Weight");
        const MyNode* object = find_node_entry(d.nodes, key, "Object");
        auto lists = entry ? d.weights.find(entry->value) : d.weights.end();
        DezGeometry* geometry = object ? geometry_of(object->context.attribute) : nullptr;
        DezAMatrix bind;
        // A geometry that already has a skin is skipped, so mesh records sharing it do not add a
        // second one. An entry whose index has no lists still passes and yields a skin without
        // clusters.
        if (!entry || !geometry || geometry->GetDeformerCount(DezDeformer::eSkin) > 0 ||
            !object_bind_matrix(d.nodes, d.bind_poses, key, bind))
            continue;
        // The mesh's own matrix is the same for every cluster of the skin, so it is worked out
        // once, before the bones.
        DezAMatrix transform = options.optimize_for_game
                                   ? s * adjust_for_game(bind, "MESH", key, d.nodes, d.bind_poses,
                                                         options.reset_mesh_origin)
                                   : s * bind;
        DezSkin* skin = DezSkin::Create(scene, "Skin");
        if (!skin)
            continue;
        // Pairs grouped by bone key in byte order; points outside the mesh are skipped.
        // Points mostly list their bones in the same order: the group the weight at the
        // same place of the point before went to is tried first.
        using MyGroup = std::vector<std::pair<int, double>>;
        // The pointers kept in recent rely on std::map leaving its elements in place while others
        // are added. A container that moves its elements would leave them dangling.
        std::map<std::string, MyGroup> groups;
        std::vector<std::pair<const std::string*, MyGroup*>> recent;
        const int points = geometry->GetControlPointsCount();
        if (lists != d.weights.end())
            for (size_t i = 0; i < lists->second.size() && i < static_cast<size_t>(points); ++i)
            {
                const std::vector<MyWeight>& list = lists->second[i];
                // The slots grow to the longest list so far and do not shrink. New slots hold
                // null, which forces a lookup on first use.
                if (recent.size() < list.size())
                    recent.resize(list.size(), {nullptr, nullptr});
                for (size_t k = 0; k < list.size(); ++k)
                {
                    const MyWeight& weight = list[k];
                    // These names refer into recent[k], so assigning them updates the slot; key
                    // hides the mesh's key here. If points 0 and 1 both list A then B, point 1
                    // needs no lookup. If point 2 lists only B, slot 0 misses, is looked up and
                    // then holds B.
                    auto& [key, group] = recent[k];
                    if (!key || *key != weight.bone_key)
                    {
                        auto at = groups.try_emplace(weight.bone_key).first;
                        key = &at->first;
                        group = &at->second;
                    }
                    // Points are walked in ascending order, so each group's indices ascend as
                    // well.
                    group->push_back({static_cast<int>(i), weight.weight});
                }
            }
        for (const auto& [bone_key, members] : groups)
        {
            DezNode* link = object_node(d.nodes, bone_key);
            DezAMatrix link_matrix;
            auto bone = d.hierarchy.find(bone_key);
            // A bone without a node, a hierarchy record or a bind matrix gets no cluster. Its
            // weights are dropped and the other bones are not rescaled.
            if (!link || bone == d.hierarchy.end() || !object_bind_matrix(d.nodes, d.bind_poses, bone_key, link_matrix))
                continue;
            DezCluster* cluster = DezCluster::Create(scene, link->GetName());
            if (!cluster)
                continue;
            cluster->SetLink(link);
            cluster->SetLinkMode(DezCluster::eTotalOne);
            // Points are never negative here: the lists are filled at once.
            cluster->SetControlPointIWCount(static_cast<int>(members.size()));
            // The arrays are fetched only after the count is set, since that call gives them their
            // size.
            int* indices = cluster->GetControlPointIndices();
            double* values = cluster->GetControlPointWeights();
            for (size_t m = 0; m < members.size() && indices && values; ++m)
            {
                indices[m] = members[m].first;
                values[m] = members[m].second;
            }
            cluster->SetTransformMatrix(transform);
            // Only records of type "BONE" are adjusted; a link of another type keeps its plain
            // bind matrix.
            if (options.optimize_for_game && bone->second.type == "BONE")
                link_matrix = adjust_for_game(link_matrix, "BONE", bone_key, d.nodes, d.bind_poses,
                                              options.reset_mesh_origin);
            // The bone's matrix gets the same factor s as the mesh's transform, so that both stay
            // in one space.
            cluster->SetTransformLinkMatrix(s * link_matrix);
            skin->AddCluster(cluster);
        }
        geometry->AddDeformer(skin);
    }
}

} // namespace scenebridge
