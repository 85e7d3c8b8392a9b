// Node and node-attribute record readers shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreadernodes.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cstring>

namespace diviva
{

namespace
{

// Goes by property name, so the caller needs no typed member; an object without that property is
// left unchanged and nothing is reported.
void DezNodesSet3(DezObject& object, const char* name, const double* values)
{
    DezProperty property = object.FindProperty(name);
    if (property.IsValid())
    {
        DezDouble3 v(values[0], values[1], values[2]);
        property.Set(v);
    }
}

} // namespace

void DezReadNodeFields(DezIO& io, DezNode& node)
{
    // A record without "Version" counts as 100 and so gets the correction too; 231 is the last
    // version that does, 232 does not. The flag is only raised here, not cleared.
    if (io.FieldReadI("Version", 100) <= 231)
        node.mCorrectInheritType = true;
    io.FieldReadC("Hidden", "");

    // Set before the field is looked for, so a record without "Shading", or with a letter the
    // switch does not know, ends up hard shaded whatever the node had before.
    node.SetShadingMode(DezNode::eHardShading);
    if (io.FieldReadBegin("Shading"))
    {
        switch (io.FieldReadCH())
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
        // Ended only inside the branch that opened it: a begin that fails leaves nothing open to
        // end.
        io.FieldReadEnd();
    }

    // Compared where the reader keeps it: no copy per node.
    const char* culling = io.FieldReadC("Culling", "");
    // The match is exact and regards case. An absent field gives "", which matches neither name
    // and so turns culling off.
    node.mCullingType = std::strcmp(culling, "CullingOnCCW") == 0  ? DezNode::eCullingOnCCW
                        : std::strcmp(culling, "CullingOnCW") == 0 ? DezNode::eCullingOnCW
                                                                   : DezNode::eCullingOff;

    const double zero[3] = {0.0, 0.0, 0.0};
    double v[3];
    // The zero fallback means that a record without the field resets the rotation to 0, 0, 0
    // instead of keeping what the node held.
    io.FieldRead3D("PostTargetRotation", v, zero);
    node.SetPostTargetRotation(DezVector4(v[0], v[1], v[2]));
    io.FieldRead3D("UpTargetRotation", v, zero);
    node.SetTargetUpVector(DezVector4(v[0], v[1], v[2]));
}

bool DezReadLegacyProperties(DezIO& io, DezPropertyT<double>& size, DezSkeleton* limbColor)
{
    // The false result matters to the limb node case of DezReadSkeletonFields, which only then
    // looks for a "Size" outside this block.
    if (!io.FieldReadBegin("Properties"))
        return false;
    if (io.FieldReadBlockBegin())
    {
        // The current size is the fallback, so a block without "Size" leaves it as it was.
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
    // Block first, then field: the ends run in the reverse order of the begins, and the field is
    // ended even when it held no block.
    io.FieldReadEnd();
    // True tells that the field was there, not that a size or colour was found in it.
    return true;
}

void DezReadSkeletonFields(DezIO& io, DezSkeleton& skeleton)
{
    // The type must already be set on the skeleton, since it alone decides which fields are looked
    // for.
    switch (skeleton.GetSkeletonType())
    {
    case DezSkeleton::eRoot:
        // A root has no limb colour to take, so null makes the block's "Color" be passed over.
        DezReadLegacyProperties(io, skeleton.Size, nullptr);
        break;
    case DezSkeleton::eLimb:
        // "LimbLength" stands beside the "Properties" block, not in it, so it is read before that
        // block is opened.
        skeleton.LimbLength.Set(io.FieldReadD("LimbLength", skeleton.LimbLength.Get()));
        DezReadLegacyProperties(io, skeleton.Size, &skeleton);
        break;
    case DezSkeleton::eLimbNode:
        // The order of the two tests counts: "Size" is opened only after "Properties" proved
        // absent, so a size taken from the block is not overwritten.
        if (!DezReadLegacyProperties(io, skeleton.Size, &skeleton) && io.FieldReadBegin("Size"))
        {
            // Only this standalone value is scaled: 0.5 in the file becomes a size of 50, while a
            // "Size" inside "Properties" is taken as it stands.
            skeleton.Size.Set(io.FieldReadD() * 100.0);
            io.FieldReadEnd();
        }
        break;
    default:
        break;
    }
}

void DezReadMarkerFields(DezIO& io, DezMarker& marker, bool ikPull)
{
    // The colour is gathered in three steps: white, then the marker's present colour, then
    // whatever the record holds. Components that the record leaves out thus keep the earlier
    // value.
    double color[3] = {1.0, 1.0, 1.0};
    DezProperty colorProperty = marker.FindProperty("Color");
    if (colorProperty.IsValid())
    {
        DezDouble3 c;
        colorProperty.Get(&c, eDezDouble3);
        color[0] = c[0];
        color[1] = c[1];
        color[2] = c[2];
    }
    if (io.FieldReadBegin("Properties"))
    {
        if (io.FieldReadBlockBegin())
        {
            marker.Look.Set(static_cast<DezMarker::ELook>(io.FieldReadI("Look", static_cast<int>(marker.Look.Get()))));
            marker.Size.Set(io.FieldReadD("Size", marker.Size.Get()));
            if (io.FieldReadBegin("Color"))
            {
                // Kept in the local array for now; both layouts share the single write to the
                // property further down.
                io.FieldRead3D(color);
                io.FieldReadEnd();
            }
            if (io.FieldReadBegin("IKPivot"))
            {
                double p[3];
                io.FieldRead3D(p);
                marker.IKPivot.Set(DezDouble3(p[0], p[1], p[2]));
                io.FieldReadEnd();
            }
            marker.ShowLabel.Set(io.FieldReadI("ShowLabel", marker.ShowLabel.Get() ? 1 : 0) != 0);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    else
    {
        // Without "Properties" the colour lies in nested "Channel" fields: an outer one named
        // "Color" holding inner ones named X, Y and Z.
        bool found = false;
        // `found` is tested first, so no further "Channel" is opened once the colour has been
        // read.
        while (!found && io.FieldReadBegin("Channel"))
        {
            if (DezObject::StripPrefix(io.FieldReadC()) == "Color")
            {
                found = true;
                if (io.FieldReadBlockBegin())
                {
                    while (io.FieldReadBegin("Channel"))
                    {
                        const DezString channel = DezObject::StripPrefix(io.FieldReadC());
                        // Names other than X, Y and Z give -1 and are skipped, which keeps the
                        // index into `color` within 0 to 2.
                        const int k = channel == "X" ? 0 : channel == "Y" ? 1 : channel == "Z" ? 2 : -1;
                        if (k >= 0 && io.FieldReadBlockBegin())
                        {
                            // With a white start and only a Y channel whose "Default" is 0.5, the
                            // result is 1, 0.5, 1.
                            color[k] = io.FieldReadD("Default", color[k]);
                            io.FieldReadBlockEnd();
                        }
                        io.FieldReadEnd();
                    }
                    io.FieldReadBlockEnd();
                }
            }
            // Channels of another name must be ended as well, or the next begin would search
            // inside them.
            io.FieldReadEnd();
        }
        // The loop has moved past some "Channel" fields; the reset lets later reads of this block
        // find them again.
        io.FieldReadResetPosition();
    }
    if (colorProperty.IsValid())
    {
        DezDouble3 c(color[0], color[1], color[2]);
        colorProperty.Set(c);
    }
    // What follows concerns IK effectors alone; other marker types are complete at this point.
    if (marker.GetType() != DezMarker::eEffectorIK)
        return;
    marker.SetDefaultIKReachTranslation(io.FieldReadD("IKReachTranslation", 0.0));
    marker.SetDefaultIKReachRotation(io.FieldReadD("IKReachRotation", 0.0));
    if (ikPull)
    {
        marker.SetDefaultIKPull(io.FieldReadD("IKPull", 0.0));
        marker.SetDefaultIKPullHips(io.FieldReadD("IKPullHips", 0.0));
    }
    // The properties an IK effector must have; `pull` marks those that apply only when the caller
    // asks for the pull values.
    const struct
    {
        const char* name;
        const DezDataType& type;
        bool pull;
    } kIK[] = {{"IK Reach Translation", DezIKReachTranslationDT, false},
               {"IK Reach Rotation", DezIKReachRotationDT, false},
               {"IK Pull", DezDoubleDT, true},
               {"IK Pull Hips", DezDoubleDT, true}};
    for (const auto& entry : kIK)
    {
        // Only absent properties are made, so a marker that already has one does not get a second
        // of the same name.
        if ((!entry.pull || ikPull) && !marker.FindProperty(entry.name).IsValid())
        {
            DezProperty created = DezProperty::Create(&marker, entry.type, entry.name, "", false);
            if (created.IsValid())
                created.ModifyFlag(DezPropertyFlags::eAnimatable, true);
        }
    }
}

void DezReadLightFields(DezIO& io, DezLight& light)
{
    // An absent version counts as 0. At 201 or below the light keeps its present colour,
    // intensity, cone angle and fog; from 202 on they come from these fields.
    if (io.FieldReadI("LightTypeVersion", 0) > 201)
    {
        if (io.FieldReadBegin("Color"))
        {
            double c[3] = {0, 0, 0};
            io.FieldRead3D(c);
            io.FieldReadEnd();
            light.Color.Set(DezDouble3(c[0], c[1], c[2]));
        }
        // Unlike the colour, which is kept when its field is absent, these three fall back to 0.
        light.Intensity.Set(io.FieldReadD("Intensity", 0.0));
        light.OuterAngle.Set(io.FieldReadD("ConeAngle", 0.0));
        light.Fog.Set(io.FieldReadD("Fog", 0.0));
    }
    light.LightType.Set(static_cast<DezLight::EType>(io.FieldReadI("LightType", 0)));
    light.CastLightOnObject.Set(io.FieldReadB("CastLight", true));
}

void DezReadCameraFields(DezIO& io, DezCamera& camera)
{
    io.FieldReadI("Version", 0);
    double v[3];
    // Pairs each field with the property it fills, as the names differ for two of them: "Up" goes
    // to "UpVector" and "LookAt" to "InterestPosition".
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
            DezNodesSet3(camera, entry.property, v);
            io.FieldReadEnd();
        }
    }
    camera.ShowInfoOnMoving.Set(io.FieldReadB("ShowInfoOnMoving", true));
    camera.ShowAudio.Set(io.FieldReadB("ShowAudio", false));
    const double green[3] = {0.0, 1.0, 0.0};
    // The fallback fills `v` when the field is absent, so no vector left from the loop above
    // reaches the audio colour.
    io.FieldRead3D("AudioColor", v, green);
    DezNodesSet3(camera, "AudioColor", v);
    camera.OrthoZoom.Set(io.FieldReadD("CameraOrthoZoom", 1.0));
}

void DezReadCameraSwitcherFields(DezIO& io, DezCameraSwitcher& switcher)
{
    switcher.SetDefaultCameraIndex(io.FieldReadI("CameraId", 0));
    // Cleared before the field is looked for, so a record without "CameraIndexName" leaves an
    // empty list rather than earlier names. Names are then added in file order.
    switcher.ClearCameraNames();
    if (io.FieldReadBegin("CameraIndexName"))
    {
        const int count = io.FieldReadGetCount();
        for (int i = 0; i < count; ++i)
            switcher.AddCameraName(DezObject::StripPrefix(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }
}

void DezReadSceneCameraSwitcher(DezIO& io, DezScene& scene)
{
    DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher();
    // The switcher is tested first, so the field is not opened when there is nothing to fill.
    if (!switcher || !io.FieldReadBegin("Switcher"))
        return;
    if (io.FieldReadBlockBegin())
    {
        DezReadCameraSwitcherFields(io, *switcher);
        io.FieldReadBlockEnd();
    }
    io.FieldReadEnd();
}

void DezReadCameraStereoPrecomp(DezIO& io, DezCameraStereo& camera, const DezString& extractFolder)
{
    DezString fileName = camera.PrecompFileName.Get();
    DezString relative = camera.RelativePrecompFileName.Get();
    // Both names are needed for the extraction and are tested before the begin, so an early return
    // leaves no field open.
    if (fileName.IsEmpty() || relative.IsEmpty() || !io.FieldReadBegin("PrecompFileContent"))
        return;
    const DezString media(io.GetMediaDirectory(true, extractFolder.IsEmpty() ? nullptr : extractFolder.Buffer()));
    io.FieldReadEmbeddedFile(fileName, relative, media.Buffer(), nullptr, DezCameraStereo::ClassId);
    io.FieldReadEnd();
}

} // namespace diviva
