// Takes and animation of a DEZ 5 read. Until this area's readers are written, no
// take is read and the channel blocks of a model give nothing.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadAnimation(DezScene& /*scene*/)
{
    return true;
}

void DezReaderDez5_Impl::ReadNodeDefaultAttributes(DezNode& /*node*/)
{
}

} // namespace diviva
