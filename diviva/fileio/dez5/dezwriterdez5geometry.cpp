// Geometry inside a "Model" block: meshes, NURBS and patches with their materials,
// textures, skin links, shapes and additional texture layers.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

namespace diviva
{

bool DezWriterDez5_Impl::WriteMesh(DezMesh& /*mesh*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteNurb(DezNurbs& /*nurbs*/)
{
    return true;
}

bool DezWriterDez5_Impl::WritePatch(DezPatch& /*patch*/)
{
    return true;
}

void DezWriterDez5_Impl::ConvertShapeNamesToV5Format(DezNode& /*node*/)
{
}

void DezWriterDez5_Impl::RevertShapeNamesToV6Format(DezNode& /*node*/)
{
}

} // namespace diviva
