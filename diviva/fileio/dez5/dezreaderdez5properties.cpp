// Property blocks, user properties and connections of a DEZ 5 read.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadProperties(DezObject* /*object*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadUserProperties(DezNode& /*node*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadConnectionSection()
{
    return true;
}

} // namespace diviva
