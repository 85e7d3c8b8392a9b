// Stored scales and the scale matrices built from them.
#include "converter/converterstate.h"

namespace scenebridge
{

using diviva::DezAMatrix;
using diviva::DezVector4;

MyConverterState& converter_state()
{
    static MyConverterState state;
    return state;
}

void reset_converter_state()
{
    // Assigns into the one static object, so references already taken from converter_state() stay
    // valid while the memo tables empty.
    converter_state() = MyConverterState();
}

namespace
{

// `stored` refers into the shared state, so a scale given once outlasts the call: after
// get_dez_pose(50), get_dez_pose(-1) builds 50, not 100.
DezAMatrix scaling_matrix(double& stored, double s)
{
    if (!(s == -1.0))
        stored = s;
    DezAMatrix m;
    m.SetS(DezVector4(stored, stored, stored, 1.0));
    return m;
}

} // namespace

DezAMatrix get_blender_pose(double s)
{
    return scaling_matrix(converter_state().import_scale, s);
}

DezAMatrix get_dez_pose(double s)
{
    return scaling_matrix(converter_state().export_scale, s);
}

DezAMatrix get_rotate_x_pose(double a)
{
    DezAMatrix m;
    m.SetR(DezVector4(a, 0.0, 0.0, 0.0));
    return m;
}

} // namespace scenebridge
