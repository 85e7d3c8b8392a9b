// The library-wide defaults every unroll filter starts from.
#pragma once

namespace diviva
{

inline double UnrollQualityDefault()
{
    return 0.25;
}
inline bool UnrollTestForPathDefault()
{
    return false;
}

} // namespace diviva
