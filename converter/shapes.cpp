// Blend shapes: channels' moved vertices out, one channel per target back in.
#include "converter/shapes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "converter/converterstate.h"
#include "converter/meshtext.h"
#include "converter/nodebuild.h"
#include "converter/poses.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// The points a target left as stored moves, by base index, ascending: each stored
// offset added to the base point (in absolute mode, the stored point replaces it) in
// storage order, as the full copy of the base would get them; points that end where
// the base has them, and indices outside the base, are left out. A single offset
// below 1e-6 at index 0 moves nothing. Empty when the target is not in stored form.
std::vector<std::pair<int, DezVector4>> stored_target_points(const DezShape& target, const DezVector4* base,
                                                             int base_count)
{
    std::vector<std::pair<int, DezVector4>> moved;
    const int count = target.GetControlPointsCount();
    const int* indices = target.GetControlPointIndices();
    const DezVector4* stored = count > 0 ? target.GetControlPoints() : nullptr;
    // Offsets can only be paired with base points when there is exactly one index per stored
    // point. A target without an index list, or with a different number of indices, gives an empty
    // result.
    if (!stored || !indices || target.GetControlPointIndicesCount() != count)
        return moved;
    const bool absolute = target.IsAbsoluteMode();
    auto tiny = [](double v) { return std::fabs(v) <= 1e-6; };
    if (count == 1 && indices[0] == 0 && !absolute && tiny(stored[0][0]) && tiny(stored[0][1]) && tiny(stored[0][2]))
        return moved;
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Positions are sorted, not the points themselves, and the sort must be stable: entries naming
    // the same base index stay in storage order, which decides the winner in absolute mode.
    // Indices {5, 2, 5} give the order {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return indices[a] < indices[b]; });
    for (size_t i = 0; i < order.size();)
    {
        const int t = indices[order[i]];
        // An index outside the base starts from a default vector so that base is not read out of
        // bounds. Its entries are still consumed below, then dropped by the range test.
        DezVector4 p = t >= 0 && t < base_count ? base[t] : DezVector4();
        // This inner loop is what advances i; the outer loop has no step of its own. For a base x
        // of 1.0 with stored values 0.5 and 0.25 at the same index, relative mode ends at 1.75 and
        // absolute mode at 0.25.
        for (; i < order.size() && indices[order[i]] == t; ++i)
            for (int c = 0; c < 3; ++c)
                p[c] = absolute ? stored[order[i]][c] : p[c] + stored[order[i]][c];
        // The comparison is made after the whole group is applied, so offsets of 0.5 and -0.5 on a
        // base of 1.0 cancel and leave no entry.
        if (t >= 0 && t < base_count && !(p == base[t]))
            moved.emplace_back(t, p);
    }
    return moved;
}

} // namespace

// Fills shapes with one set per channel and returns the names with their keys. The result is
// remembered per geometry, so nodes sharing one geometry get the same keys and its vertices are
// stored once.
MySetList make_shape_dic(std::map<int, std::vector<MyShape>>& shapes, const MyContextObject& context,
                         MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                         MySetListMap& set_list)
{
    DezNodeAttribute* attribute = context.attribute;
    DezGeometry* geometry =
        attribute && attribute->Is<DezGeometry>() ? static_cast<DezGeometry*>(attribute) : nullptr;
    auto known = set_list.find({"Shape", geometry});
    if (known != set_list.end())
        return known->second;
    MySetList result;
    if (!geometry)
        return result;
    DezAMatrix matrix;
    if (optimize_for_blender)
    {
        matrix = calculate_mesh_bind_pose(sources, context.node);
        // Unless the mesh origin is reset, the bind pose's translation is dropped and the vertices
        // take only the rest of the matrix.
        if (!reset_mesh_origin)
            matrix.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
    }
    const int point_count = geometry->GetControlPointsCount();
    const DezVector4* points = point_count > 0 ? geometry->GetControlPoints() : nullptr;
    for (int b = 0, blends = geometry->GetDeformerCount(DezDeformer::eBlendShape); b < blends; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(geometry->GetDeformer(b, DezDeformer::eBlendShape));
        if (!blend)
            continue;
        for (int c = 0, channels = blend->GetBlendShapeChannelCount(); c < channels; ++c)
        {
            DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            if (!channel)
                continue;
            // The size is read before the set is created, so keys run 0, 1, 2 and stay unique as
            // long as no entry is removed from shapes. A channel that moves nothing still gets an
            // empty set and its pair in the result.
            const int key = static_cast<int>(shapes.size());
            std::vector<MyShape>& set = shapes[key];
            std::string name = channel->GetName();
            for (int t = 0, targets = channel->GetTargetShapeCount(); t < targets; ++t)
            {
                DezShape* target = channel->GetTargetShape(t);
                if (!target)
                    continue;
                // A channel without a name takes that of its first named target.
                if (name.empty())
                    name = target->GetName();
                // All targets of a channel append to the same set, so a vertex moved by two of
                // them is listed twice. The fourth component is set to 1.0 so that the matrix's
                // translation counts.
                auto add = [&](int k, DezVector4 p) {
                    if (optimize_for_blender)
                        p = matrix.MultT(DezVector4(p[0], p[1], p[2], 1.0));
                    set.push_back(MyShape{k, p[0], p[1], p[2]});
                };
                if (!points)
                    continue;
                // A target with as many points as the mesh is read as a full copy and compared
                // point by point. Any other count is read as stored moves: 3 points on a mesh of 8
                // go through stored_target_points.
                if (target->GetControlPointsCount() == point_count)
                {
                    const DezVector4* moved = target->GetControlPoints();
                    for (int k = 0; k < point_count; ++k)
                        if (!(moved[k] == points[k]))
                            add(k, moved[k]);
                }
                else
                    for (const auto& [k, p] : stored_target_points(*target, points, point_count))
                        add(k, p);
            }
            result.emplace_back(name, key);
        }
    }
    // An empty result is stored too, so a geometry without blend shapes is not walked again for
    // the next node.
    set_list[{"Shape", geometry}] = result;
    return result;
}

void save_shape_dic(MyTextWriter& out, const std::map<int, std::vector<MyShape>>& shapes)
{
    for (const auto& [key, set] : shapes)
    {
        // After the key come four fields per moved vertex. An empty set still writes its key, and
        // parse_shape_dic reads it back as an empty set.
        out.begin("Shape").field_int(key);
        for (const MyShape& shape : set)
            out.field_int(shape.vertex).field_double(shape.x).field_double(shape.y).field_double(shape.z);
        out.end();
    }
    out.blank();
}

void parse_shape_dic(MyDictionaries& d, MyFields fields)
{
    std::vector<MyShape>& set = d.shapes[read_int(fields[1])];
    // A second record with the same key replaces the first instead of adding to it. Groups start
    // at field 2: a record of 11 fields yields the groups at 2 and 6, and field 10 is dropped.
    set.clear();
    // A partial last group is dropped.
    for (size_t i = 2; i + 4 <= fields.size(); i += 4)
        set.push_back(MyShape{read_int(fields[i]), read_double(fields[i + 1]), read_double(fields[i + 2]),
                              read_double(fields[i + 3])});
}

// Runs after the mesh nodes are built and the bind poses are read, since it takes the geometry
// from each "Object" entry and the matrix from the poses. Meshes lacking either are passed over.
void create_shape_dic(DezScene* scene, MyDictionaries& d, const MyExportOptions& options)
{
    if (!scene)
        return;
    for (const auto& [key, record] : d.hierarchy)
    {
        if (record.type != "MESH")
            continue;
        auto object = d.nodes.find(key);
        if (object == d.nodes.end())
            continue;
        auto entries = object->second.find("Shape");
        const MyNode* built = find_node_entry(d.nodes, key, "Object");
        DezNodeAttribute* attribute = built ? built->context.attribute : nullptr;
        DezGeometry* geometry =
            attribute && attribute->Is<DezGeometry>() ? static_cast<DezGeometry*>(attribute) : nullptr;
        DezAMatrix bind;
        // A geometry that already has a blend shape is skipped, so two mesh records sharing one
        // geometry do not deform it twice. The bind matrix is asked for last and is filled by the
        // call.
        if (entries == object->second.end() || entries->second.empty() || !geometry ||
            geometry->GetDeformerCount(DezDeformer::eBlendShape) > 0 ||
            !object_bind_matrix(d.nodes, d.bind_poses, key, bind))
            continue;
        if (options.optimize_for_game && !options.reset_mesh_origin)
            bind.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        // The product depends on the mesh alone, so it is made once for all its entries. It is
        // applied only under optimize_for_game; otherwise the stored positions are used as they
        // are.
        const DezAMatrix matrix = (get_dez_pose(-1) * get_rotate_x_pose(-90)) * bind;
        const int point_count = geometry->GetControlPointsCount();
        const DezVector4* base = point_count > 0 ? geometry->GetControlPoints() : nullptr;
        DezBlendShape* blend = DezBlendShape::Create(scene, "");
        if (!blend)
            continue;
        geometry->AddDeformer(blend);
        for (const MyNode& entry : entries->second)
        {
            DezShape* shape = DezShape::Create(scene, entry.text.c_str());
            DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, entry.text.c_str());
            if (!shape || !channel)
                continue;
            // The points must be initialised before their array is fetched. The record lists only
            // moved vertices, so the target begins as a full copy of the base and the others keep
            // their place.
            shape->InitControlPoints(point_count);
            DezVector4* target = point_count > 0 ? shape->GetControlPoints() : nullptr;
            for (int k = 0; k < point_count && target; ++k)
                target[k] = DezVector4(base[k][0], base[k][1], base[k][2], 1.0);
            // An entry whose key has no record leaves the target equal to the base, but its
            // channel is still added under its name.
            auto set = d.shapes.find(entry.value);
            if (set != d.shapes.end() && target)
                for (const MyShape& moved : set->second)
                {
                    // Entries naming no control point of the mesh are skipped.
                    if (moved.vertex < 0 || moved.vertex >= point_count)
                        continue;
                    DezVector4 p(moved.x, moved.y, moved.z, 1.0);
                    // The stored values are positions, not offsets, so they replace the base
                    // point. When a vertex is listed twice, the later entry wins.
                    target[moved.vertex] = options.optimize_for_game ? matrix.MultT(p) : p;
                }
            channel->AddTargetShape(shape, 100.0);
            blend->AddBlendShapeChannel(channel);
        }
    }
}

} // namespace scenebridge
