// The texture-to-material connection after a 3DS read: left to the material
// converter once the library has it.
#include "diviva/fileio/3ds/dezmaterialconnect3ds.h"

namespace diviva
{

void DezConnectTexturesToMaterials3ds(DezManager& /*manager*/, DezScene& /*scene*/)
{
}

} // namespace diviva
