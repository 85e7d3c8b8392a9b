// The quaternion interpolation modes of rotation curves, shared by the nodes that
// store a mode and the key-frame engine that applies it.
#pragma once

namespace diviva
{

/// Quaternion interpolation of rotation nodes (KFCurveNode::mUseQuaternion).
enum EDezQuatInterpMode
{
    eQuatInterpOff = 0,
    eQuatInterpClassic = 1,
    eQuatInterpSlerp = 2,
    eQuatInterpCubic = 3,
    eQuatInterpTangentDependent = 4
};

} // namespace diviva
