// Characters, control sets, poses, constraints and global settings of a DEZ 5
// document: the "CHARACTER" blocks, "SceneGenericPersistence", "Constraints" and
// the settings blocks. Not written yet: every function writes nothing.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

namespace diviva
{

bool DezWriterDez5_Impl::WriteCharacter(DezScene& /*scene*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteSceneGenericPersistenceSection(DezScene& /*scene*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteConstraint(DezScene& /*scene*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteGlobalLightSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteGlobalCameraAndTimeSettings(DezScene& /*scene*/)
{
    return true;
}

} // namespace diviva
