#include "diviva/fileio/obj/dezobjconversion.h"

namespace diviva
{

bool DezObjEmulateNormalsByPolygonVertex(DezManager& /*manager*/, DezMesh* /*mesh*/)
{
    return false;
}

bool DezObjConnectTexturesToMaterials(DezManager& /*manager*/, DezScene& /*scene*/)
{
    return true;
}

bool DezObjAssignTexturesToLayerElements(DezManager& /*manager*/, DezScene& /*scene*/)
{
    return true;
}

} // namespace diviva
