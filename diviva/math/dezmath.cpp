/*
 * Defines the shared zero vector, initialised at compile time.
 */
#include "diviva/math/dezmath.h"

namespace diviva
{

constinit const DezVector4 DezZeroVector4(0.0, 0.0, 0.0, 0.0);

} // namespace diviva
