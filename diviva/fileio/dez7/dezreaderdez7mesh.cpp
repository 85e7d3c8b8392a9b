// Mesh records and layer elements of a DEZ 7 read, on the geometry readers the DEZ
// generations share.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezmesh.h"

namespace diviva
{

void DezReaderDez7_Impl::ReadValueArray(int count, double* values)
{
    DezReadValuesZeroFilled(*mIO, count, values);
}

// Only the polygon index decides the result: when it is refused, the edges, layer elements, links
// and shapes that come after it in this order are not read onto the mesh.
bool DezReaderDez7_Impl::ReadMesh(DezMesh& mesh)
{
    mIO->FieldReadI("GeometryVersion", 0);
    ReadPropertiesAndFlags(&mesh);
    DezReadMeshSmoothness(*mIO, mesh);
    DezReadMeshVertices(*mIO, mesh);
    if (!DezReadMeshPolygonIndex(*mIO, *mStatus, mesh, mCheckData))
        return false;
    DezReadMeshEdges(*mIO, *mStatus, mesh);
    // The result of the layer elements is dropped, so once the polygon index is accepted the mesh
    // counts as read.
    ReadLayerElements(mesh);
    ReadGeometryLinks(mesh);
    ReadGeometryShapes(mesh);
    return true;
}

bool DezReaderDez7_Impl::ReadLayerElements(DezGeometryBase& geometry)
{
    DezLayerReadRules rules;
    rules.check = mCheckData;
    rules.wValues = true;
    return DezReadLayerElements(*mIO, *mStatus, geometry, rules);
}

} // namespace diviva
