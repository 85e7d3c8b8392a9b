#include "diviva/fileio/obj/dezobjconversion.h"

namespace diviva
{

DezNodeAttribute* DezObjTriangulate(DezManager& /*manager*/, DezNodeAttribute* attribute, bool /*replace*/,
                                    bool /*legacy*/)
{
    return attribute;
}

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
