// Nodes, node attributes and generic nodes of a DEZ 7 read, and the camera
// switcher's indices.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dez7/dezreaderlegacysettings.h"
#include "diviva/fileio/dezio.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cstring>

namespace diviva
{

namespace
{

void Set3(DezObject& object, const char* name, const double* values)
{
    DezProperty property = object.FindProperty(name);
    if (property.IsValid())
    {
        DezDouble3 v(values[0], values[1], values[2]);
        property.Set(v);
    }
}

} // namespace

bool DezReaderDez7_Impl::ReadNode(DezNode& node)
{
    if (mIO->FieldReadI("Version", 100) <= 231)
        node.mCorrectInheritType = true;
    mIO->FieldReadC("Hidden", "");

    node.SetShadingMode(DezNode::eHardShading);
    if (mIO->FieldReadBegin("Shading"))
    {
        switch (mIO->FieldReadCH())
        {
        case 'W':
            node.SetShadingMode(DezNode::eWireFrame);
            break;
        case 'F':
            node.SetShadingMode(DezNode::eFlatShading);
            break;
        case 'Y':
            node.SetShadingMode(DezNode::eLightShading);
            break;
        case 'T':
            node.SetShadingMode(DezNode::eTextureShading);
            break;
        case 'U':
            node.SetShadingMode(DezNode::eFullShading);
            break;
        default:
            break;
        }
        mIO->FieldReadEnd();
    }

    const DezString culling(mIO->FieldReadC("Culling", ""));
    node.mCullingType = Dez7Equals(culling, "CullingOnCCW") ? DezNode::eCullingOnCCW
                        : Dez7Equals(culling, "CullingOnCW") ? DezNode::eCullingOnCW
                                                         : DezNode::eCullingOff;

    const double zero[3] = {0.0, 0.0, 0.0};
    double v[3];
    mIO->FieldRead3D("PostTargetRotation", v, zero);
    node.SetPostTargetRotation(DezVector4(v[0], v[1], v[2]));
    mIO->FieldRead3D("UpTargetRotation", v, zero);
    node.SetTargetUpVector(DezVector4(v[0], v[1], v[2]));

    ReadPropertiesAndFlags(&node);
    node.UpdatePivotsAndLimitsFromProperties();
    return true;
}

bool DezReaderDez7_Impl::ReadGenericNode(DezGenericNode& node)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&node);
    return true;
}

DezObject* DezReaderDez7_Impl::ReadNodeAttribute(const DezString& subType, const DezString& name, long long id,
                                                 DezObject* reference)
{
    if (id == 0)
        return nullptr;
    DezIO& io = *mIO;
    DezObject* attribute = nullptr;

    // The legacy "Properties" block of nulls and skeletons: its "Size" and "Color".
    auto legacySize = [&](DezPropertyT<double>& size, DezSkeleton* limbColor) {
        if (!io.FieldReadBegin("Properties"))
            return false;
        if (io.FieldReadBlockBegin())
        {
            size.Set(io.FieldReadD("Size", size.Get()));
            if (limbColor && io.FieldReadBegin("Color"))
            {
                double c[3];
                io.FieldRead3D(c);
                limbColor->SetLimbNodeColor(DezColor(c[0], c[1], c[2]));
                io.FieldReadEnd();
            }
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
        return true;
    };
    auto skeleton = [&](DezSkeleton::EType type) {
        DezSkeleton* s = CreateOrCloneReference<DezSkeleton>(name, reference);
        if (s)
            s->SetSkeletonType(type);
        return s;
    };

    if (Dez7Equals(subType, "CachedEffect"))
        attribute = CreateOrCloneReference<DezCachedEffect>(name, reference);
    else if (Dez7Equals(subType, "LodGroup"))
        attribute = CreateOrCloneReference<DezLODGroup>(name, reference);
    else if (Dez7Equals(subType, "Null"))
    {
        DezNull* null = CreateOrCloneReference<DezNull>(name, reference);
        if (null)
            legacySize(null->Size, nullptr);
        attribute = null;
    }
    else if (Dez7Equals(subType, "Light"))
        attribute = CreateOrCloneReference<DezLight>(name, reference, "ZIVIRavezAzedudevud");
    else if (Dez7Equals(subType, "Camera"))
    {
        DezCamera* camera = CreateOrCloneReference<DezCamera>(name, reference);
        if (camera)
        {
            io.FieldReadI("Version", 0);
            double v[3];
            const struct
            {
                const char* field;
                const char* property;
            } kVectors[] = {{"Position", "Position"}, {"Up", "UpVector"}, {"LookAt", "InterestPosition"}};
            for (const auto& entry : kVectors)
            {
                if (io.FieldReadBegin(entry.field))
                {
                    io.FieldRead3D(v);
                    Set3(*camera, entry.property, v);
                    io.FieldReadEnd();
                }
            }
            camera->ShowInfoOnMoving.Set(io.FieldReadB("ShowInfoOnMoving", true));
            camera->ShowAudio.Set(io.FieldReadB("ShowAudio", false));
            const double green[3] = {0.0, 1.0, 0.0};
            io.FieldRead3D("AudioColor", v, green);
            Set3(*camera, "AudioColor", v);
            camera->OrthoZoom.Set(io.FieldReadD("CameraOrthoZoom", 1.0));
        }
        attribute = camera;
    }
    else if (Dez7Equals(subType, "CameraStereo"))
    {
        attribute = CreateOrCloneReference<DezCameraStereo>(name, reference);
        if (attribute)
            io.FieldReadI("Version", 0);
    }
    else if (Dez7Equals(subType, "CameraSwitcher"))
    {
        DezCameraSwitcher* switcher = CreateOrCloneReference<DezCameraSwitcher>(name, reference);
        if (switcher)
            ReadCameraSwitcher(*switcher);
        attribute = switcher;
    }
    else if (Dez7Equals(subType, "Optical"))
        attribute = CreateOrCloneReference<DezOpticalReference>(name, reference);
    else if (Dez7Equals(subType, "Marker") || Dez7Equals(subType, "OpticalMarker") || Dez7Equals(subType, "IKEffector") ||
             Dez7Equals(subType, "FKEffector"))
    {
        DezMarker* marker = CreateOrCloneReference<DezMarker>(name, reference);
        if (marker)
        {
            const DezMarker::EType type = Dez7Equals(subType, "Marker")          ? DezMarker::eStandard
                                          : Dez7Equals(subType, "OpticalMarker") ? DezMarker::eOptical
                                          : Dez7Equals(subType, "IKEffector")    ? DezMarker::eEffectorIK
                                                                             : DezMarker::eEffectorFK;
            marker->SetType(type);
            ReadMarkerFields(*marker, type);
        }
        attribute = marker;
    }
    else if (Dez7Equals(subType, "Root"))
    {
        DezSkeleton* s = skeleton(DezSkeleton::eRoot);
        if (s)
            legacySize(s->Size, nullptr);
        attribute = s;
    }
    else if (Dez7Equals(subType, "Effector"))
        attribute = skeleton(DezSkeleton::eEffector);
    else if (Dez7Equals(subType, "Limb") || Dez7Equals(subType, "LimbNode"))
    {
        const bool limb = Dez7Equals(subType, "Limb");
        DezSkeleton* s = skeleton(limb ? DezSkeleton::eLimb : DezSkeleton::eLimbNode);
        if (s)
        {
            if (limb)
                s->LimbLength.Set(io.FieldReadD("LimbLength", s->LimbLength.Get()));
            if (!legacySize(s->Size, s) && !limb && io.FieldReadBegin("Size"))
            {
                s->Size.Set(io.FieldReadD() * 100.0);
                io.FieldReadEnd();
            }
        }
        attribute = s;
    }
    else
    {
        attribute = CreateGenericObject(name, reference,
                                        CheckRuntimeClass<DezNodeAttribute>(DezString("NodeAttribute"), subType));
    }
    if (!attribute)
        return nullptr;
    ReadPropertiesAndFlags(attribute);
    if (Dez7Equals(subType, "CameraStereo"))
        ReadCameraStereoPrecomp(*static_cast<DezCameraStereo*>(attribute));
    return attribute;
}

void DezReaderDez7_Impl::ReadMarkerFields(DezMarker& marker, int type)
{
    DezReadMarkerFields(*mIO, marker, type == DezMarker::eEffectorIK, true);
}

void DezReaderDez7_Impl::ReadCameraStereoPrecomp(DezCameraStereo& camera)
{
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|ExtractEmbeddedData", true))
        return;
    DezString fileName = camera.PrecompFileName.Get();
    DezString relative = camera.RelativePrecompFileName.Get();
    if (fileName.IsEmpty() || relative.IsEmpty() || !mIO->FieldReadBegin("PrecompFileContent"))
        return;
    const DezString folderOption = GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
    const DezString media(
        mIO->GetMediaDirectory(true, folderOption.IsEmpty() ? nullptr : folderOption.Buffer()));
    mIO->FieldReadEmbeddedFile(fileName, relative, media.Buffer(), nullptr, DezCameraStereo::ClassId);
    mIO->FieldReadEnd();
}

void DezReaderDez7_Impl::ReadCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezReadCameraSwitcherFields(*mIO, switcher);
}

void DezReaderDez7_Impl::ReadCameraSwitcher(DezScene& scene)
{
    DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    if (!switcher || !mIO->FieldReadBegin("Switcher"))
        return;
    if (mIO->FieldReadBlockBegin())
    {
        ReadCameraSwitcher(*switcher);
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

void DezReaderDez7_Impl::ReorderCameraSwitcherIndices(DezScene& scene)
{
    DezReorderCameraSwitcherIndices(scene);
}

} // namespace diviva
