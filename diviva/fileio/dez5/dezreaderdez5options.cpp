// The options pass of a DEZ 5 read. Until this area's readers are written, it only
// checks that a container is there.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

bool DezReaderDez5_Impl::GetReadOptions(DezIO* io, bool /*parse*/)
{
    if (!io && !mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    return true;
}

} // namespace diviva
