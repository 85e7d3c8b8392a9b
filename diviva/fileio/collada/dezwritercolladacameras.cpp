// DezWriterCollada: cameras and lights as "camera" and "light" elements of their
// libraries, and the scene's ambient colour as the light "SceneAmbient". Apertures
// are written in centimetres (the film sizes are kept in inches).
#include "diviva/fileio/collada/dezwritercollada.h"

#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>
#include <string>

namespace diviva
{

namespace
{

// An aperture in inches as centimetres, with the single-precision 2.54 (the reader
// divides by the same number). It is written to the six decimals of every number,
// not cut to five: the lens animation comes back through the film size.
double CamApertureText(double inches)
{
    // The factor is the float nearest 2.54, about 2.53999996 once widened, so 1 inch does not come
    // out as exactly 2.54. Writing the constant as a plain double here would no longer match a
    // reader that divides by the float.
    return inches * static_cast<double>(2.54f);
}

// Joins the three components with single spaces, in red, green, blue order and without an alpha,
// as the "color" elements of the lights below hold them.
DezString CamColorText(const DezDouble3& color)
{
    return DezString(color[0]) + " " + DezString(color[1]) + " " + DezString(color[2]);
}

// Adds a child holding a number and, when sid is not null, a "sid" attribute by which an animation
// can address it. With a null sid the value is written but cannot be aimed at, as for the aspect
// ratio below.
xmlNode* CamAddSid(xmlNode* parent, const char* name, double value, const char* sid)
{
    xmlNode* element = DAE_AddChildElement(parent, name, value);
    if (sid)
        DAE_AddAttribute(element, "sid", sid);
    return element;
}

} // namespace

// Chooses the id of a camera or light. For a node "Cam", an unnamed camera or one also called
// "Cam" gets "Cam-camera", while a camera called "Lens" stays "Lens". The suffix keeps the
// attribute's id apart from an id made of the node's name. For a named attribute the comparison
// uses its own node, not the one passed in, so nodes sharing it arrive at the same id and
// AddWritten can recognise the repeat.
DezString DezWriterCollada::AttributeElementId(const DezNode* node, const DezNodeAttribute* attribute,
                                               const char* suffix)
{
    const DezString name = attribute->GetName();
    if (name.IsEmpty())
        return DezString(node->GetName()) + suffix;
    const DezNode* owner = attribute->GetNode();
    return owner && name == owner->GetName() ? name + suffix : name;
}

// Builds the element without attaching it to a library; CreateCameraLibrary hands it on to
// AddWritten, which attaches or frees it. Returns null after an error notification when the node
// has no camera.
xmlNode* DezWriterCollada::ExportCamera(const DezNode* node)
{
    const DezCamera* camera = const_cast<DezNode*>(node)->GetCamera();
    if (!camera)
    {
        AddNotificationError(DezString("Could not get camera for node ") + node->GetName());
        return nullptr;
    }
    const DezString id = AttributeElementId(node, camera, "-camera");
    xmlNode* element = NewElement("camera");
    DAE_AddAttribute(element, "id", id);
    DAE_AddAttribute(element, "name", id);
    xmlNode* optics = DAE_AddChildElement(element, "optics");
    xmlNode* common = DAE_AddChildElement(optics, "technique_common");
    // Any projection type other than eOrthogonal is written as perspective.
    const bool orthographic = camera->CameraProjectionType.Get() == DezCamera::eOrthogonal;
    xmlNode* projection = DAE_AddChildElement(common, orthographic ? "orthographic" : "perspective");

    // The schema allows the aspect ratio only beside a single angle or magnification.
    int angles = 0;
    if (orthographic)
    {
        CamAddSid(projection, "xmag", camera->OrthoZoom.Get(), "xmag");
        angles = 1;
    }
    else
    {
        // The aperture mode tells which angle the camera keeps. Two angles already fix the
        // picture's shape, while a single one needs the aspect ratio beside it, which is what the
        // count in angles decides further down. An unknown mode leaves the count at 0, so neither
        // an angle nor a ratio is written.
        switch (camera->ApertureMode.Get())
        {
        case DezCamera::eHorizAndVert:
            CamAddSid(projection, "xfov", camera->FieldOfViewX.Get(), "xfov");
            CamAddSid(projection, "yfov", camera->FieldOfViewY.Get(), "yfov");
            angles = 2;
            break;
        case DezCamera::eHorizontal:
            CamAddSid(projection, "xfov", camera->FieldOfView.Get(), "xfov");
            angles = 1;
            break;
        case DezCamera::eVertical:
            CamAddSid(projection, "yfov", camera->FieldOfView.Get(), "yfov");
            angles = 1;
            break;
        case DezCamera::eFocalLength:
            // In this mode the stored angle is not read: the angle follows from the focal length
            // and is written as the horizontal one.
            CamAddSid(projection, "xfov", camera->ComputeFieldOfView(camera->FocalLength.Get()), "xfov");
            angles = 1;
            break;
        default:
            AddNotificationWarning(DezString("Warning: unknown camera aperture mode for camera: ") + id);
            break;
        }
    }
    // A film without height has no ratio a number can hold.
    const double aspect = camera->GetApertureWidth() / camera->GetApertureHeight();
    // A film of 0.816 by 0.612 inches gives about 1.3333. A height of zero gives infinity, or NaN
    // when the width is zero too, and isfinite keeps both out of the file.
    if (angles == 1 && std::isfinite(aspect))
        CamAddSid(projection, "aspect_ratio", aspect, nullptr);
    CamAddSid(projection, "znear", camera->GetNearPlane(), "znear");
    CamAddSid(projection, "zfar", camera->GetFarPlane(), "zfar");

    // Film size and squeeze have no element in the common profile, so they stand in a technique of
    // their own, which a reader that does not know its name can pass over.
    xmlNode* technique = DAE_AddTechnique(optics, "FCOLLADA");
    DAE_AddChildElement(technique, "vertical_aperture", CamApertureText(camera->GetApertureHeight()));
    DAE_AddChildElement(technique, "horizontal_aperture", CamApertureText(camera->GetApertureWidth()));
    DAE_AddChildElement(technique, "lens_squeeze", camera->GetSqueezeRatio());
    // The common profile has no focus distance: it goes in our own technique, with a
    // sid its animation can aim at.
    xmlNode* extra = DAE_AddChildElement(element, "extra");
    CamAddSid(DAE_AddTechnique(extra, "DEZ"), "focus_distance", camera->FocusDistance.Get(), "focus_distance");
    return element;
}

// Looks an id up among the elements already written to one library. Null means that the id is
// still free there; ids of different library kinds do not collide in this table.
xmlNode* DezWriterCollada::FindWritten(ELibrary kind, const DezString& id) const
{
    const auto found = mWritten[kind].find(id.Buffer());
    return found == mWritten[kind].end() ? nullptr : found->second;
}

// Takes over a newly built, unattached element. When its id is already in the library the new
// element is freed and the earlier one returned, so a caller must go on with the returned pointer
// and not with the one it passed in. A null element passes through, which lets the export
// functions report failure without a test in between.
xmlNode* DezWriterCollada::AddWritten(ELibrary kind, xmlNode* element)
{
    if (!element)
        return nullptr;
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    if (xmlNode* written = FindWritten(kind, id))
    {
        // The element has no parent yet, so it can be freed without being unlinked first.
        xmlFreeNode(element);
        return written;
    }
    xmlAddChild(GetLibraryRoot(kind), element);
    mWritten[kind].emplace(id.Buffer(), element);
    return element;
}

xmlNode* DezWriterCollada::CreateCameraLibrary(const DezNode* node)
{
    // A camera shared by several nodes is written once.
    return AddWritten(eCameras, ExportCamera(node));
}

// A null node stands for the scene itself: its ambient colour is written under a fixed id. Any
// other node gives its own light as "point", "directional" or "spot". The element comes back
// unattached, as in ExportCamera, and null is returned after an error when the light is missing or
// its type is not in the table.
xmlNode* DezWriterCollada::ExportLight(const DezNode* node)
{
    if (!node)
    {
        const DezColor ambient = mScene->GetGlobalSettings()->GetAmbientColor();
        xmlNode* element = NewElement("light");
        DAE_AddAttribute(element, "id", "SceneAmbient");
        DAE_AddAttribute(element, "name", "SceneAmbient");
        xmlNode* common = DAE_AddChildElement(element, "technique_common");
        xmlNode* kind = DAE_AddChildElement(common, "ambient");
        DAE_AddChildElement(kind, "color", CamColorText(DezDouble3(ambient.mRed, ambient.mGreen, ambient.mBlue)));
        return element;
    }
    const DezLight* light = const_cast<DezNode*>(node)->GetLight();
    if (!light)
    {
        AddNotificationError(DezString("Could not get light for node ") + node->GetName());
        return nullptr;
    }
    const int type = static_cast<int>(light->LightType.Get());
    // Indexed by the numeric light type, so the order must follow that enumeration: 0 is "point",
    // 1 "directional", 2 "spot". The range test below guards this table and has to change with it.
    static const char* const kKinds[] = {"point", "directional", "spot"};
    if (type < 0 || type > 2)
    {
        AddNotificationError(DezString("Unknown light type: ") + DezString(type));
        return nullptr;
    }
    const DezString id = AttributeElementId(node, light, "-light");
    xmlNode* element = NewElement("light");
    DAE_AddAttribute(element, "id", id);
    DAE_AddAttribute(element, "name", id);
    xmlNode* common = DAE_AddChildElement(element, "technique_common");
    xmlNode* kind = DAE_AddChildElement(common, kKinds[type]);
    xmlNode* color = DAE_AddChildElement(kind, "color", CamColorText(light->Color.Get()));
    DAE_AddAttribute(color, "sid", "color");
    // The cone angle belongs to spots alone. Its sid is "angle", not the element's name, so an
    // animation has to aim at "angle".
    if (type == DezLight::eSpot)
        CamAddSid(kind, "falloff_angle", light->OuterAngle.Get(), "angle");
    xmlNode* maya = DAE_AddTechnique(element, "MAYA");
    // The intensity is kept in percent: 150 is written as 1.5. It goes beside the common profile,
    // and the colour above is not multiplied by it.
    CamAddSid(maya, "intensity", light->Intensity.Get() / 100.0, "intensity");
    return element;
}

xmlNode* DezWriterCollada::CreateLightLibrary(const DezNode* node)
{
    // A light shared by several nodes is written once.
    return AddWritten(eLights, ExportLight(node));
}

// Makes sure that the camera is in its library, then points an "instance_camera" at it. The url is
// read from the returned element because that may be one written earlier for another node. Without
// a camera nothing is added and false is returned.
bool DezWriterCollada::ExportCameraInstance(xmlNode* element, const DezNode* node)
{
    xmlNode* camera = CreateCameraLibrary(node);
    if (!camera)
        return false;
    xmlNode* instance = DAE_AddChildElement(element, "instance_camera");
    DAE_AddAttribute(instance, "url", URL(DAE_GetElementAttributeValue(camera, "id")));
    return true;
}

// Works like ExportCameraInstance, for lights: the library entry comes first, and its id then
// supplies the url of the instance.
bool DezWriterCollada::ExportLightInstance(xmlNode* element, const DezNode* node)
{
    xmlNode* light = CreateLightLibrary(node);
    if (!light)
        return false;
    xmlNode* instance = DAE_AddChildElement(element, "instance_light");
    DAE_AddAttribute(instance, "url", URL(DAE_GetElementAttributeValue(light, "id")));
    return true;
}

// The colour argument is not read: the null node makes ExportLight take the ambient colour from
// the scene's global settings. The id is fixed, so a second call returns the element written by
// the first.
xmlNode* DezWriterCollada::ExportAmbientLight(const DezDouble3&)
{
    return CreateLightLibrary(nullptr);
}

} // namespace diviva
