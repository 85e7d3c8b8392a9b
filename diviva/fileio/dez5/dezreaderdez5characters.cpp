// Characters, control sets, poses and constraints of a DEZ 5 read. Until this
// area's readers are written, each leaves its block unread; character poses and
// constraints are refused (and so destroyed by their callers), the rest accepted.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadCharacter(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadCharacter(DezCharacter& /*character*/, int& /*inputType*/, int& /*inputIndex*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadCharacterPose(DezCharacterPose& /*pose*/)
{
    return false;
}

bool DezReaderDez5_Impl::ReadCharacterPose(DezScene& /*scene*/, bool& metPoses)
{
    metPoses = false;
    return true;
}

bool DezReaderDez5_Impl::ReadPose(DezScene& /*scene*/, DezPose& /*pose*/, bool /*bindPose*/)
{
    return false;
}

bool DezReaderDez5_Impl::ReadPose(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadConstraint(DezConstraint& /*constraint*/)
{
    return false;
}

} // namespace diviva
