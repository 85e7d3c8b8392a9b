// Meshes, subdivisions, NURBS, patches, curves and trims of a DEZ 6 read.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/deztrimnurbssurface.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadMesh(DezMesh& mesh)
{
    ReadPropertiesAndFlags(&mesh, true);
    return true;
}

bool DezReaderDez6_Impl::ReadSubdiv(DezSubDiv& subdiv)
{
    ReadPropertiesAndFlags(&subdiv, true);
    return true;
}

bool DezReaderDez6_Impl::ReadNurb(DezNurbs& nurbs)
{
    ReadPropertiesAndFlags(&nurbs, true);
    return true;
}

bool DezReaderDez6_Impl::ReadNurbsSurface(DezNurbsSurface& surface)
{
    ReadPropertiesAndFlags(&surface, true);
    return true;
}

bool DezReaderDez6_Impl::ReadPatch(DezPatch& patch)
{
    ReadPropertiesAndFlags(&patch, true);
    return true;
}

bool DezReaderDez6_Impl::ReadNurbsCurve(DezNurbsCurve& curve)
{
    ReadPropertiesAndFlags(&curve, true);
    return true;
}

bool DezReaderDez6_Impl::ReadTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    ReadPropertiesAndFlags(&surface, true);
    return true;
}

bool DezReaderDez6_Impl::ReadBoundary(DezBoundary& boundary)
{
    ReadPropertiesAndFlags(&boundary, true);
    return true;
}

} // namespace diviva
