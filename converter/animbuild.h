// Node, shape-key and camera-key animation on the export road: the sampled records
// turned back into linear keys, one animation stack per stack position, optionally
// thinned, with the rotation curves unrolled.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "converter/records.h"
#include "diviva/objects/deztime.h"

namespace diviva
{
class DezAnimCurve;
class DezAnimLayer;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// What the thinning of one curve remembers between samples.
struct MyKeyThinning
{
    double prev = 0.0;          ///< the value at the previous sample
    double last = 0.0;          ///< the value of the last key written
    int32_t last_position = 0;  ///< the sample position of that key
};

/// The keys one built curve gets, gathered over its samples and added in one pass.
class MyCurveKeys
{
public:
    /// Gathers a key at the time with the value (stored in single precision).
    void add(diviva::DezTime time, double value)
    {
        times_.push_back(time);
        values_.push_back(static_cast<float>(value));
    }
    /// Adds the gathered keys to the curve in their order, in one modification
    /// bracket, each linear (with user and broken tangents when asked), as keys added
    /// one at a time would be; then forgets them. Nothing for a null curve.
    void build(diviva::DezAnimCurve* curve, bool user_tangent);
    /// Room for `count` keys.
    void reserve(size_t count)
    {
        times_.reserve(count);
        values_.reserve(count);
    }

private:
    std::vector<diviva::DezTime> times_;
    std::vector<float> values_;
};

/// Which keys sample k of `count` gives a curve.
struct MyKeyDecision
{
    bool extra = false; ///< a key at the previous sample's time with its value, first
    bool key = false;   ///< a key at this sample
};

/// The thinning rule: the first and last samples, a jump from the previous sample
/// (with the previous sample keyed too) and a drift from the last key give keys;
/// thresholds are factor × max(0.1, |a| + |b|), compared strictly.
MyKeyDecision decide_key(MyKeyThinning& state, double value, int32_t k, int32_t count, double factor);

/// The layer used for stack position p: the first layer of the scene's p-th stack
/// when the scene has more than p stacks (null when that stack cannot be found),
/// else a new stack named `name` with a layer "Base Layer".
diviva::DezAnimLayer* stack_layer_at(diviva::DezScene* scene, int p, const std::string& name);

/// Keys on the "Lcl" curves of every entry with PoseKey records.
void create_pose_key_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                         const MyPoseDic& bind_poses, const std::map<int, std::vector<MyPoseKey>>& pose_keys,
                         bool optimize_for_game, bool ignore_armature, bool reset_mesh_origin, bool simplify,
                         double factor);
/// Keys on the "DeformPercent" curves of the first blend shape of every mesh with ShapeKey records.
void create_shape_key_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                          const std::map<int, std::vector<MyShapeKey>>& shape_keys, bool simplify, double factor);
/// Keys on the "FocalLength" and "FocusDistance" curves of every camera with CameraKey records.
void create_camera_key_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                           const std::map<int, std::vector<MyCameraKey>>& camera_keys, bool simplify, double factor);

} // namespace scenebridge
