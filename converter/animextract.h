// Node, shape-key and camera-key animation on the import road: every animation
// stack sampled frame by frame into PoseKey, ShapeKey and CameraKey records, and
// the three sections written and read back.
//
// Sampling costs nodes × frames. A stack's work is planned once (which entries are
// animated, their lists, their adjustment matrices, the curves of their blend-shape
// channels and lenses); the frame loop then walks flat arrays and asks the evaluator
// for every node at one time before moving on, so parents come from its cache.
#pragma once

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "converter/meshextract.h"
#include "converter/records.h"
#include "converter/textfile.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

namespace diviva
{
class DezAnimLayer;
class DezManager;
class DezScene;
class DezString;
} // namespace diviva

namespace scenebridge
{

class MyBindPoseSources;

/// The sampling state of the import run.
struct MyAnimation
{
    MyAnimation() = default;
    MyAnimation(const MyAnimation&) = delete;
    MyAnimation& operator=(const MyAnimation&) = delete;
    /// Frees every stack name.
    ~MyAnimation();

    diviva::DezManager* manager = nullptr;
    diviva::DezScene* scene = nullptr;
    diviva::DezArray<diviva::DezString*> stack_names;
    diviva::DezAnimLayer* layer = nullptr;      ///< first layer of the stack being sampled
    diviva::DezTime period = diviva::DezTimeInfinite;  ///< one frame of the scene's time mode
    diviva::DezTime start = diviva::DezTimeInfinite;
    diviva::DezTime stop = diviva::DezTimeInfinite;
    diviva::DezTime current = diviva::DezTimeInfinite;
    std::string file_name;   ///< the file read, as the run's notes name it
    long long file_bytes = -1; ///< its size (-1: unknown)
};

/// One frame of the scene's time mode (of its own rate for a custom mode).
diviva::DezTime scene_frame_period(const diviva::DezScene* scene);
/// Fills the record for the scene: stack names, frame period, times at their start value.
void init_animation(MyAnimation& animation, diviva::DezManager* manager, diviva::DezScene* scene);

/// Thrown when the keys of a stack's sampled span pass the bound on samples or do not
/// fit in memory; what() names the stack, its frame count (and the sampled nodes).
class MyAnimationTooLarge : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Samples every stack of the scene into the three key dictionaries; throws
/// MyAnimationTooLarge, the key dictionaries emptied, when the samples pass the bound
/// (checked before a stack is sampled) or do not fit in memory.
void make_pose_key_node_dic(MyDictionaries& d, MyAnimation& animation, MyObjectIndexMap& object_index,
                            MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin);

/// The armature keys (object keys cut at the first ".") of the entries whose node has
/// a curve node on a local transform property in the layer: every entry of such an
/// armature counts as animated. Made once per stack.
std::unordered_set<std::string> animated_armatures(const MyHierarchyDic& hierarchy, diviva::DezAnimLayer* layer);
/// Sets or clears the entry's "Animation" marker for the current stack; true when set.
bool mark_node_animation(MyNodeDic& nodes, const std::string& key, const MyHierarchy& record,
                         const std::unordered_set<std::string>& armatures, diviva::DezAnimLayer* layer);

/// Number of samples of a span and the frame number of its first sample; false when
/// the span cannot be sampled (period not positive or not finite, no sample, or a
/// count or frame number outside 32 bits).
bool frame_span(diviva::DezTime start, diviva::DezTime stop, diviva::DezTime period, int32_t& frame_count,
                int32_t& first_frame);
/// The time of sample j: the start rounded to the nearest whole frame, plus j periods
/// (for a span starting at or after time 0, the time of the frame the sample is
/// numbered with), clamped to the span.
diviva::DezTime sample_time(diviva::DezTime start, diviva::DezTime stop, diviva::DezTime period, int32_t j);

/// The PoseKey section of lists read from a text, or of lists sampled from a scene.
void save_pose_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyPoseKey>>& pose_keys);
void save_pose_key_dic(MyTextWriter& out, const MySampledPoseKeys& pose_keys);
void save_shape_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyShapeKey>>& shape_keys);
void save_camera_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyCameraKey>>& camera_keys);
/// Read one record each; positions outside the list the first record fixed are dropped.
void parse_pose_key_dic(MyDictionaries& d, MyFields fields);
void parse_shape_key_dic(MyDictionaries& d, MyFields fields);
void parse_camera_key_dic(MyDictionaries& d, MyFields fields);

} // namespace scenebridge
