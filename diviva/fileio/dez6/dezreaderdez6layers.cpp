// Layer elements of a DEZ 6 geometry block: the element blocks of every kind and
// the "Layer" blocks that place them, read as the DEZ 7 reader reads them, with
// the texture blocks of each channel listed and no fourth vector components.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadLayerElements(DezGeometryBase& geometry)
{
    DezLayerReadRules rules;
    rules.check = mStrict;
    rules.textureElements = true;
    return DezReadLayerElements(*mIO, *mStatus, geometry, rules);
}

} // namespace diviva
