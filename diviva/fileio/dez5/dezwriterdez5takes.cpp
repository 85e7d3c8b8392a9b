// The "Takes" section: one "Take" block per selected animation stack.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

namespace diviva
{

bool DezWriterDez5_Impl::WriteAnimation(DezScene& /*scene*/)
{
    return true;
}

} // namespace diviva
