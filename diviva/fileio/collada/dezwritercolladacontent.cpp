// DezWriterCollada: skin and morph controllers and animation. Until their export is
// built, no controller or animation is written, and nothing counts as animated.
#include "diviva/fileio/collada/dezwritercollada.h"

namespace diviva
{

bool DezWriterCollada::UpdateMeshLibraryWithShapes()
{
    return true;
}

bool DezWriterCollada::ExportAnimation(DezNode*)
{
    return true;
}

bool DezWriterCollada::IsTranslationAnimated(const DezNode*) const
{
    return false;
}

bool DezWriterCollada::IsScaleAnimated(const DezNode*) const
{
    return false;
}

bool DezWriterCollada::IsRotationAnimated(const DezNode*, int) const
{
    return false;
}

} // namespace diviva
