// Layer elements of a DEZ 6 geometry block: the element blocks of every kind and
// the "Layer" blocks that place them.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/geometry/dezgeometrybase.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadLayerElements(DezGeometryBase& /*geometry*/)
{
    return true;
}

} // namespace diviva
