// DezReaderCollada: "camera" and "light" elements into cameras and lights. A light
// element holding only an ambient colour makes no object: its colour brightens the
// scene's ambient colour.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// The single-precision 2.54 the writer turns inches into centimetres with.
const double kCentimetresPerInch = static_cast<double>(2.54f);

// libxml2 keeps names as unsigned characters; the cast lets them be joined to the text of the
// warnings.
const char* CamTag(const xmlNode* element)
{
    return reinterpret_cast<const char*>(element->name);
}

bool CamNamed(const xmlNode* element, const char* tag)
{
    return DAE_IsElementNamed(element, tag);
}

double CamNumber(const xmlNode* element)
{
    double value = 0.0;
    DAE_GetElementContent(element, value);
    return value;
}

// Multiplies every key of the curves animating the property by the factor.
void CamScaleAnimation(DezProperty& property, double factor)
{
    // The curves hang on curve nodes connected to the property, so the walk goes from curve node
    // to channel to curve to key and reaches the curves of all layers at once.
    const DezCriteria curveNodes = DezCriteria::ObjectType(DezAnimCurveNode::ClassId);
    for (int n = 0; n < property.GetSrcObjectCount(curveNodes); ++n)
    {
        auto* curveNode = static_cast<DezAnimCurveNode*>(property.GetSrcObject(curveNodes, n));
        for (unsigned int channel = 0; channel < curveNode->GetChannelsCount(); ++channel)
            for (int k = 0; k < curveNode->GetCurveCount(channel); ++k)
                if (DezAnimCurve* curve = curveNode->GetCurve(channel, static_cast<unsigned int>(k)))
                    for (int key = 0; key < curve->KeyGetCount(); ++key)
                        curve->KeySetValue(key, static_cast<float>(curve->KeyGetValue(key) * factor));
    }
}

// The angle animation of a camera is its lens animation: in every layer where the
// camera's "FieldOfView" has keys and its "FocalLength" none, the focal length gets a
// key at each angle key, of the focal length giving that angle on the camera's film.
void CamFocalLengthFromAngle(DezCamera& camera, DezScene* scene)
{
    // A null scene ends the loop before its first pass, so nothing is converted.
    for (int s = 0; scene && s < scene->GetSrcObjectCount<DezAnimStack>(); ++s)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(s);
        for (int l = 0; l < stack->GetSrcObjectCount<DezAnimLayer>(); ++l)
        {
            DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(l);
            DezAnimCurve* angle = camera.FieldOfView.GetCurve(layer, nullptr, false);
            if (!angle || angle->KeyGetCount() == 0)
                continue;
            // Asked with creation at once: the evaluator remembers a look-up that
            // found nothing.
            DezAnimCurve* focal = camera.FocalLength.GetCurve(layer, nullptr, true);
            // A focal length that already has keys in this layer is kept; the angle only fills in
            // where there are none.
            if (!focal || focal->KeyGetCount() > 0)
                continue;
            const int count = angle->KeyGetCount();
            focal->KeyModifyBegin();
            focal->ResizeKeyBuffer(count);
            int last = 0;
            // The two curves agree at the key times. Between them the focal length runs linearly,
            // whatever interpolation the angle curve has. The index in "last" is handed from one
            // KeyAdd to the next, as the keys are visited in the order of the angle curve.
            for (int k = 0; k < count; ++k)
            {
                const DezTime time = angle->KeyGetTime(k);
                focal->KeySet(focal->KeyAdd(time, &last), time,
                              static_cast<float>(camera.ComputeFocalLength(angle->KeyGetValue(k))),
                              DezAnimCurveDef::eInterpolationLinear);
            }
            focal->KeyModifyEnd();
        }
    }
}

} // namespace

// Builds the camera in passes whose order matters: the common projection first, then the apertures
// of the optics' other techniques, then the focus distance, and last the focal length curve, which
// needs the final film size. Yields null for another element, or when "optics" or its
// "technique_common" is absent.
DezObject* DezReaderCollada::ImportCamera(xmlNode* element)
{
    if (!CamNamed(element, "camera"))
        return nullptr;
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    const DezString name = DAE_GetElementAttributeValue(element, "name");
    DezCamera* camera = DezCamera::Create(mScene, "");
    DAE_SetName(camera, name, id);

    xmlNode* optics = DAE_FindChildElementByTag(element, "optics");
    if (!optics)
    {
        AddNotificationError(DezString("No <optics> element found for camera element with ID ") + DAE_Quoted(id.Buffer()) +
                             ".");
        return nullptr;
    }
    xmlNode* common = DAE_FindChildElementByTag(optics, "technique_common");
    if (!common)
    {
        AddNotificationError(DezString("No <technique_common> element found for camera element with ID ") +
                             DAE_Quoted(id.Buffer()) + ".");
        return nullptr;
    }

    // Minus one marks an angle the file does not give, so an angle of 0 still counts as given. The
    // values are only collected in the loop, because the aperture mode depends on which of the two
    // turn up.
    double horizontal = -1.0, vertical = -1.0;
    for (xmlNode* projection = common->children; projection; projection = projection->next)
    {
        if (projection->type != XML_ELEMENT_NODE)
            continue;
        if (CamNamed(projection, "perspective"))
            camera->CameraProjectionType.Set(DezCamera::ePerspective);
        else if (CamNamed(projection, "orthographic"))
            camera->CameraProjectionType.Set(DezCamera::eOrthogonal);
        else
        {
            // An unknown projection is not skipped: after the warning its children are read like
            // those of a perspective one.
            camera->CameraProjectionType.Set(DezCamera::ePerspective);
            AddNotificationWarning(DezString("Unknown camera type: ") + CamTag(projection) + "." +
                                   " Camera type will be set to Perspective.");
        }
        double extentX = 0.0, extentY = 0.0;
        for (xmlNode* child = projection->children; child; child = child->next)
        {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            // Animations address a parameter by element id and sid, so the "xfov" sid of a camera
            // "cam1" is looked up as "cam1/xfov", the form of target the animation map is searched
            // with.
            const DezString key = id + "/" + DAE_GetElementAttributeValue(child, "sid");
            const double value = CamNumber(child);
            if (CamNamed(child, "xfov"))
            {
                horizontal = value;
                ImportPropertyAnimation(camera->FieldOfView, key, nullptr);
            }
            else if (CamNamed(child, "yfov"))
            {
                vertical = value;
                ImportPropertyAnimation(camera->FieldOfView, key, nullptr);
            }
            else if (CamNamed(child, "znear"))
                camera->SetNearPlane(value);
            else if (CamNamed(child, "zfar"))
                camera->SetFarPlane(value);
            else if (CamNamed(child, "xmag") || CamNamed(child, "ymag"))
                camera->OrthoZoom.Set(value);
            else if (CamNamed(child, "aspect_ratio"))
            {
                // The width is kept and the height follows from the ratio: a width of 320 with a
                // ratio of 1.6 gives a height of 200. The film goes the other way, keeping its
                // height and taking its width from it, so a height of 0.5 with that ratio gives a
                // width of 0.8.
                const double width = camera->AspectWidth.Get();
                camera->SetAspect(DezCamera::eWindowSize, width, width / value);
                camera->SetApertureWidth(camera->GetApertureHeight() * value);
            }
            else if (CamNamed(child, "BOTTOM"))
                extentY += value;
            else if (CamNamed(child, "TOP"))
                extentY -= value;
            else if (CamNamed(child, "LEFT"))
                extentX -= value;
            else if (CamNamed(child, "RIGHT"))
                extentX += value;
            else
                AddNotificationWarning(DezString("Unrecognized camera parameter: ") + CamTag(child));
        }
        // Both extents must be nonzero. A projection without border elements, or one where a pair
        // cancels out, keeps the aspect it has so far.
        if (extentX != 0.0 && extentY != 0.0)
            camera->SetAspect(DezCamera::eWindowSize, extentX, extentY);
    }
    // Two angles go to the separate X and Y properties. A single angle goes to the shared one, and
    // the aperture mode then tells which direction it measures. With neither, the camera's angle
    // and aperture mode are left alone.
    if (horizontal >= 0.0 && vertical >= 0.0)
    {
        camera->FieldOfViewX.Set(horizontal);
        camera->FieldOfViewY.Set(vertical);
        camera->SetApertureMode(DezCamera::eHorizAndVert);
    }
    else if (horizontal >= 0.0)
    {
        camera->FieldOfView.Set(horizontal);
        camera->SetApertureMode(DezCamera::eHorizontal);
    }
    else if (vertical >= 0.0)
    {
        camera->FieldOfView.Set(vertical);
        camera->SetApertureMode(DezCamera::eVertical);
    }
    // The focus distance set here is a starting value. It has to come before the "extra" elements
    // are read, since a "focus_distance" there replaces it.
    camera->InterestPosition.Set(DezDouble3(0, 0, -1));
    camera->FocusDistance.Set(5.0);

    // Techniques are read whatever their profile. An aperture width found here replaces the one
    // worked out from "aspect_ratio", which is why this pass follows the common one.
    for (xmlNode* technique = optics->children; technique; technique = technique->next)
    {
        if (technique->type != XML_ELEMENT_NODE || !CamNamed(technique, "technique"))
            continue;
        for (xmlNode* child = technique->children; child; child = child->next)
        {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            const double value = CamNumber(child);
            // Apertures are centimetres in the file (as written), inches in the camera.
            if (CamNamed(child, "vertical_aperture"))
                camera->SetApertureHeight(value / kCentimetresPerInch);
            else if (CamNamed(child, "horizontal_aperture"))
                camera->SetApertureWidth(value / kCentimetresPerInch);
            else if (CamNamed(child, "lens_squeeze"))
                camera->SetSqueezeRatio(value);
            else
                AddNotificationWarning(DezString("Unrecognized camera technique parameter: ") + CamTag(child));
        }
    }
    // Our own technique carries the focus distance and the sid of its animation.
    for (xmlNode* extra = element->children; extra; extra = extra->next)
    {
        if (extra->type != XML_ELEMENT_NODE || !CamNamed(extra, "extra"))
            continue;
        // An "extra" without this technique gives null, and the loop below then has nothing to
        // visit.
        xmlNode* dez = getTechniqueNode(extra, "DEZ");
        for (xmlNode* child = dez ? dez->children : nullptr; child; child = child->next)
        {
            if (child->type != XML_ELEMENT_NODE || !CamNamed(child, "focus_distance"))
                continue;
            camera->FocusDistance.Set(CamNumber(child));
            // The property is made animatable before the import asks it for curves with creation.
            camera->FocusDistance.ModifyFlag(DezPropertyFlags::eAnimatable, true);
            ImportPropertyAnimation(camera->FocusDistance, id + "/" + DAE_GetElementAttributeValue(child, "sid"),
                                    nullptr);
        }
    }
    // Left to the end because the focal length for an angle depends on the film, which the passes
    // above may still change. An orthographic camera gets no focal length keys.
    if (camera->CameraProjectionType.Get() == DezCamera::ePerspective)
        CamFocalLengthFromAngle(*camera, mScene);
    return camera;
}

// Makes a light from the common technique, then applies the extra intensity to it. A null result
// is not always a failure: an element with only an ambient colour also ends that way, after
// changing the scene's settings.
DezObject* DezReaderCollada::ImportLight(xmlNode* element)
{
    if (!CamNamed(element, "light"))
        return nullptr;
    const DezString id = DAE_GetElementAttributeValue(element, "id");
    const DezString name = DAE_GetElementAttributeValue(element, "name");
    xmlNode* common = DAE_FindChildElementByTag(element, "technique_common");
    if (!common)
    {
        AddNotificationError(DezString("No <technique_common> element found for light element ") +
                             DAE_Quoted(id.Buffer()) + ".");
        return nullptr;
    }

    // Kept outside the loop so that the intensity further down can reach the light. Should several
    // kinds follow each other, the last light made is the one returned.
    DezLight* light = nullptr;
    for (xmlNode* kind = common->children; kind; kind = kind->next)
    {
        if (kind->type != XML_ELEMENT_NODE)
            continue;
        // "point" has no branch of its own and keeps the default type. For "ambient" the type is
        // not used, as no light is created.
        const bool ambient = CamNamed(kind, "ambient");
        DezLight::EType type = DezLight::ePoint;
        if (CamNamed(kind, "directional"))
            type = DezLight::eInfinite;
        else if (CamNamed(kind, "spot"))
            type = DezLight::eSpot;
        else if (!ambient && !CamNamed(kind, "point"))
        {
            AddNotificationWarning(DezString("Unknown light type: ") + CamTag(kind));
            return nullptr;
        }
        if (!ambient)
        {
            light = DezLight::Create(mScene, "");
            light->LightType.Set(type);
            DAE_SetName(light, name, id);
        }
        for (xmlNode* child = kind->children; child; child = child->next)
        {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            const DezString key = id + "/" + DAE_GetElementAttributeValue(child, "sid");
            if (CamNamed(child, "color"))
            {
                DezDouble3 color(0, 0, 0);
                DAE_GetElementContent(child, color);
                if (ambient)
                {
                    // Ambient colours add up: elements with a red of 0.2 and 0.3 raise the scene's
                    // red by 0.5. The sum is not limited here.
                    DezGlobalSettings* settings = mScene->GetGlobalSettings();
                    DezColor sum = settings->GetAmbientColor();
                    sum.mRed += color[0];
                    sum.mGreen += color[1];
                    sum.mBlue += color[2];
                    settings->SetAmbientColor(sum);
                }
                else if (light)
                {
                    light->Color.Set(color);
                    // The colour may be animated as a whole or by component, so four targets are
                    // tried. A target "lamp/color.G" fills only the curve Y, as colour curves are
                    // named X, Y and Z here. Targets without animation return false, which is
                    // ignored.
                    ImportPropertyAnimation(light->Color, key, nullptr);
                    ImportPropertyAnimation(light->Color, key + ".R", "X");
                    ImportPropertyAnimation(light->Color, key + ".G", "Y");
                    ImportPropertyAnimation(light->Color, key + ".B", "Z");
                }
            }
            else if (CamNamed(child, "falloff_angle"))
            {
                // On an ambient element the angle is passed over without a warning, there being no
                // light to hold it.
                if (!ambient && light)
                {
                    light->OuterAngle.Set(CamNumber(child));
                    ImportPropertyAnimation(light->OuterAngle, key, nullptr);
                }
            }
            else
            {
                AddNotificationWarning(DezString("Unsupported light attribute <") + CamTag(child) + "> on light " +
                                       DAE_Quoted(id.Buffer()));
            }
        }
    }

    // Read after the common technique, because the intensity needs the light made there; for an
    // ambient element it is ignored.
    xmlNode* maya = getTechniqueNode(element, "MAYA");
    if (maya && light)
    {
        for (xmlNode* child = maya->children; child; child = child->next)
        {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            if (CamNamed(child, "intensity"))
            {
                // The light counts intensity in percent, so 1.5 in the file becomes 150.
                light->Intensity.Set(100.0 * CamNumber(child));
                ImportPropertyAnimation(light->Intensity, id + "/" + DAE_GetElementAttributeValue(child, "sid"),
                                        nullptr);
                // The keys were imported in the file's scale and are brought to percent here, to
                // match the value set above. This must follow the import and run once per import,
                // since it multiplies whatever keys the property holds at that moment.
                CamScaleAnimation(light->Intensity, 100.0);
            }
            else
            {
                AddNotificationWarning(DezString("Unsupported light parameter (MAYA technique): <") + CamTag(child) +
                                       "> on light element " + DAE_Quoted(id.Buffer()));
            }
        }
    }
    return light;
}

} // namespace diviva
