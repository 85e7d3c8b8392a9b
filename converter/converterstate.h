// Process-wide state of the converter: the two stored scale factors and the memo
// tables of the scale functions. One conversion runs per process; each table is
// filled on first use and kept until the process ends.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"

namespace diviva
{
class DezNode;
}

namespace scenebridge
{

struct MyConverterState
{
    double import_scale = 0.01;  ///< b: scene units to text-file units
    double export_scale = 100.0; ///< s: text-file units to scene units
    std::map<std::string, diviva::DezVector4> armature_scales;
    std::map<std::string, diviva::DezVector4> empty_scales;
    std::unordered_map<const diviva::DezNode*, diviva::DezAMatrix> mesh_bind_poses;
};

/// The process's converter state.
MyConverterState& converter_state();
/// Back to the start-up values; for tests that run several conversions in one process.
void reset_converter_state();

/// Translation 0, rotation 0, scaling (b, b, b) with b the stored import scale; a
/// scale other than -1 (NaN included) first replaces the stored value.
diviva::DezAMatrix get_blender_pose(double s);
/// The same for the stored export scale.
diviva::DezAMatrix get_dez_pose(double s);
/// Rotation (a, 0, 0) degrees about x, no translation, unit scaling.
diviva::DezAMatrix get_rotate_x_pose(double a);

} // namespace scenebridge
