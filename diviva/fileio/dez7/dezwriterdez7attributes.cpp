// Node-attribute records: the "NodeAttribute" and "Geometry" objects, the
// dispatch on the attribute kind, and the fields of nulls, markers, skeletons,
// cameras, stereo cameras, camera switchers and lights.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace diviva
{

// Writes the whole record of an attribute: header, properties, then the fields of its kind. An
// attribute of unknown type takes its header names from its runtime class and gets no such fields.
// The result is that of the header alone; the block is written and closed whatever the header
// returned.
bool DezWriterDez7_Impl::WriteDezObject(DezNodeAttribute& attribute)
{
    if (attribute.GetAttributeType() == DezNodeAttribute::eUnknown)
    {
        const DezClassId classId = attribute.GetRuntimeClassId();
        const char* typeName = classId.GetDezFileTypeName(true);
        const char* subType = classId.GetName();
        // Leaves before anything is written, so a class without names produces no half-open
        // record.
        if (!typeName || !subType)
            return false;
        const bool header = WriteObjectHeaderAndReferenceIfAny(attribute, typeName, subType);
        mIO->FieldWriteBlockBegin();
        WriteObjectPropertiesAndFlags(&attribute);
        EndRecord();
        return header;
    }
    // Anything derived from DezGeometryBase is filed as "Geometry", so meshes and curves stand
    // apart from cameras or lights.
    const bool header =
        WriteObjectHeaderAndReferenceIfAny(attribute, attribute.Is<DezGeometryBase>() ? "Geometry" : "NodeAttribute");
    mIO->FieldWriteBlockBegin();
    WriteObjectPropertiesAndFlags(&attribute);
    WriteNodeAttribute(&attribute);
    EndRecord();
    return header;
}

// Writes only the fields of a kind, into the block the caller has opened. A null attribute is
// written as a plain null, and one that is not savable adds no fields; both count as success. The
// results of the individual writers are dropped, so this method returns true on every path.
bool DezWriterDez7_Impl::WriteNodeAttribute(DezNodeAttribute* attribute)
{
    if (!attribute)
    {
        WriteNull(nullptr);
        return true;
    }
    if (!attribute->GetObjectFlags(DezObject::eSavable))
        return true;
    // Only what the writer loaded is unloaded again; a caller's own load stays.
    const bool loaded = !attribute->ContentIsLoaded() && attribute->ContentLoad() == 1;
    const bool model = mExportModel;
    const DezNodeAttribute::EType type = attribute->GetAttributeType();
    switch (type)
    {
    // These kinds have no fields here, and unlike the default branch they do not fall back to a
    // null when models are off.
    case DezNodeAttribute::eUnknown:
    case DezNodeAttribute::eLODGroup:
    case DezNodeAttribute::eCachedEffect:
        break;
    case DezNodeAttribute::eNull:
        WriteNull(attribute);
        break;
    case DezNodeAttribute::eMarker:
        // A marker's type is written from its first node, so a marker attached to no node adds no
        // fields.
        if (DezNode* node = attribute->GetNode(0))
            WriteMarker(*node);
        break;
    case DezNodeAttribute::eSkeleton:
        // The type value alone does not prove the class, so the class is tested before the cast.
        // The other kinds that are cast follow the same pattern.
        if (attribute->Is<DezSkeleton>())
            WriteSkeleton(static_cast<DezSkeleton&>(*attribute));
        break;
    case DezNodeAttribute::eCamera:
        if (attribute->Is<DezCamera>())
            WriteCamera(static_cast<DezCamera&>(*attribute));
        break;
    case DezNodeAttribute::eLight:
        if (attribute->Is<DezLight>())
            WriteLight(static_cast<DezLight&>(*attribute));
        break;
    default:
        // Nulls, markers, skeletons, cameras and lights were handled above and do not depend on
        // the model option. A mesh does, and so do stereo cameras and camera switchers: with the
        // option off they end here as a null.
        if (!model)
        {
            // Without models every other kind stands as a plain null.
            WriteNull(nullptr);
            break;
        }
        WriteModelAttribute(*attribute);
        break;
    }
    // Shapes stay loaded even when the load happened here; other kinds go back to the state in
    // which they were found.
    if (loaded && type != DezNodeAttribute::eShape)
        attribute->ContentUnload();
    return true;
}

// Second half of the dispatch, reached from WriteNodeAttribute only with model export on. A kind
// whose class does not match its type value is passed over without fields.
void DezWriterDez7_Impl::WriteModelAttribute(DezNodeAttribute& attribute)
{
    switch (attribute.GetAttributeType())
    {
    case DezNodeAttribute::eMesh:
        if (attribute.Is<DezMesh>())
            WriteMesh(static_cast<DezMesh&>(attribute));
        break;
    case DezNodeAttribute::eCameraStereo:
        if (attribute.Is<DezCameraStereo>())
            WriteCameraStereo(static_cast<DezCameraStereo&>(attribute));
        break;
    case DezNodeAttribute::eCameraSwitcher:
        if (attribute.Is<DezCameraSwitcher>())
            WriteCameraSwitcher(static_cast<DezCameraSwitcher&>(attribute));
        break;
    case DezNodeAttribute::eShape:
        WriteShapeAttribute(attribute);
        break;
    case DezNodeAttribute::eNurbs:
        if (attribute.Is<DezNurbs>())
            WriteNurb(static_cast<DezNurbs&>(attribute));
        break;
    case DezNodeAttribute::eNurbsSurface:
        if (attribute.Is<DezNurbsSurface>())
            WriteNurbsSurface(static_cast<DezNurbsSurface&>(attribute));
        break;
    case DezNodeAttribute::eNurbsCurve:
        if (attribute.Is<DezNurbsCurve>())
            WriteNurbsCurve(static_cast<DezNurbsCurve&>(attribute));
        break;
    case DezNodeAttribute::ePatch:
        if (attribute.Is<DezPatch>())
            WritePatch(static_cast<DezPatch&>(attribute));
        break;
    case DezNodeAttribute::eLine:
        if (attribute.Is<DezLine>())
            WriteLine(static_cast<DezLine&>(attribute));
        break;
    case DezNodeAttribute::eTrimNurbsSurface:
        if (attribute.Is<DezTrimNurbsSurface>())
            WriteTrimNurbsSurface(static_cast<DezTrimNurbsSurface&>(attribute));
        break;
    case DezNodeAttribute::eBoundary:
        if (attribute.Is<DezBoundary>())
            WriteBoundary(static_cast<DezBoundary&>(attribute));
        break;
    default:
        // Optical kinds and subdivisions have no fields of their own.
        break;
    }
}

void DezWriterDez7_Impl::WriteNull(DezNodeAttribute* attribute)
{
    if (attribute)
    {
        DezWriteTypeFlags(*mIO, *attribute);
        return;
    }
    mIO->FieldWriteBegin("TypeFlags");
    mIO->FieldWriteC("Null");
    mIO->FieldWriteEnd();
}

void DezWriterDez7_Impl::WriteMarker(DezNode& node)
{
    WriteNodeType(node);
}

// Accepts the four listed skeleton types and returns false for others before writing anything.
// WriteNodeAttribute ignores that result, so such a record is still closed normally, just without
// type flags.
bool DezWriterDez7_Impl::WriteSkeleton(DezSkeleton& skeleton)
{
    switch (skeleton.GetSkeletonType())
    {
    case DezSkeleton::eRoot:
    case DezSkeleton::eLimb:
    case DezSkeleton::eLimbNode:
    case DezSkeleton::eEffector:
        break;
    default:
        return false;
    }
    return DezWriteNodeTypeFlags(*mIO, skeleton);
}

bool DezWriterDez7_Impl::WriteCamera(DezCamera& camera)
{
    return DezWriteCameraRecord(*mIO, camera);
}

bool DezWriterDez7_Impl::WriteCameraStereo(DezCameraStereo& stereo)
{
    // The file named is embedded as it is, into binary and ASCII files alike.
    constexpr DezStereoEmbedRules kRules{false, false};
    // Embedding counts as off when the option is missing; GetWriteOptions switches it on.
    return DezWriteCameraStereoRecord(*mIO, stereo, GetOption(kExportDezEmbedded, false), kRules);
}

bool DezWriterDez7_Impl::WriteCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezWriteCameraSwitcherFields(*mIO, switcher);
    return true;
}

// The light's own values are not read here, hence the unnamed parameter: the fields are the same
// for every light. What differs between lights goes out with the properties, which WriteDezObject
// writes before these fields.
bool DezWriterDez7_Impl::WriteLight(DezLight& /*light*/)
{
    mIO->FieldWriteBegin("TypeFlags");
    mIO->FieldWriteC("Light");
    mIO->FieldWriteEnd();
    mIO->FieldWriteI("GeometryVersion", 124);
    return true;
}

} // namespace diviva
