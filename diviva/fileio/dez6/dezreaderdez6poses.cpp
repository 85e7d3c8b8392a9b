// Poses, characters, character poses and constraints of a DEZ 6 read.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadPose(DezScene& /*scene*/, DezPose& pose, bool /*bindPose*/)
{
    ReadPropertiesAndFlags(&pose, true);
    return true;
}

bool DezReaderDez6_Impl::ReadCharacterPose(DezCharacterPose& pose)
{
    ReadPropertiesAndFlags(&pose, true);
    return true;
}

bool DezReaderDez6_Impl::ReadCharacter(DezCharacter& character, int& /*unused1*/, int& /*unused2*/)
{
    ReadPropertiesAndFlags(&character, true);
    return true;
}

bool DezReaderDez6_Impl::ReadConstraint(DezConstraint& constraint)
{
    ReadPropertiesAndFlags(&constraint, true);
    return true;
}

} // namespace diviva
