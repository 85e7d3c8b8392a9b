// Cameras and lights: Camera and Light sections, extraction and building.
#include "converter/cameras.h"

#include "converter/converterstate.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>

namespace scenebridge
{

using namespace diviva;

namespace
{

// Film sizes are held in inches on a DezCamera and in millimetres in the record; focal lengths are
// millimetres in both.
constexpr double kInchToMillimetre = 25.4;

// The x component of the scaling of a stored scale matrix.
double import_scale() { return get_blender_pose(-1.0).GetS()[0]; }
// Both scales are multiplied in, this one when a camera is built and import_scale() when it is
// extracted, so distances survive a round trip only while the product of the two is 1.
double export_scale() { return get_dez_pose(-1.0).GetS()[0]; }

// a / b, 0 where b is 0 (a camera without film size has no offset fraction).
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// The angles a perspective camera sees, horizontal and vertical (degrees), and the
// focal length (millimetres) that gives the horizontal one on the camera's film.
// The camera may be given by one angle, by both or by its focal length; the other
// angle follows from the film's proportions.
struct Framing
{
    double x = 0.0;
    double y = 0.0;
    double focal_length = 0.0;
};

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// The angle whose half-tangent is `half_tangent`, in degrees.
double angle_of(double half_tangent) { return 2.0 * std::atan(half_tangent) / kRadiansPerDegree; }
// Undoes angle_of(): 90 degrees gives 1, and angle_of(1) gives 90 again.
double half_tangent(double degrees) { return std::tan(degrees * kRadiansPerDegree * 0.5); }

// Completes the framing from whichever values the aperture mode makes authoritative. On a 36 x 24
// mm film without squeeze, a horizontal angle of 90 degrees has the half-tangent 1, so the
// vertical angle is 2 * atan(24 / 36), about 67.4 degrees, and the focal length is 18 / 1 = 18 mm.
Framing framing_of(const DezCamera& camera)
{
    // The horizontal film as the lens sees it (squeezed), and the vertical film.
    const double width = camera.FilmWidth.Get() * camera.FilmSqueezeRatio.Get() * kInchToMillimetre;
    const double height = camera.FilmHeight.Get() * kInchToMillimetre;
    // A film without width gives 0 here, which makes the derived angle 0 in the two single-angle
    // modes instead of dividing by zero.
    const double across = ratio(height, width); // vertical over horizontal extent
    Framing f;
    switch (camera.GetApertureMode())
    {
    case DezCamera::eHorizontal:
        f.x = camera.FieldOfView.Get();
        // The film's proportions hold between the tangents of the half angles, not between the
        // angles, so the angle is converted, scaled and converted back.
        f.y = angle_of(half_tangent(f.x) * across);
        break;
    case DezCamera::eVertical:
        f.y = camera.FieldOfView.Get();
        f.x = angle_of(ratio(half_tangent(f.y), across));
        break;
    // The focal length is the input here, so both angles follow from it and the function returns
    // before the step that would derive it again. A 36 mm wide film at 50 mm gives 2 * atan(18 /
    // 50), about 39.6 degrees; a focal length of 0 gives angles of 0.
    case DezCamera::eFocalLength:
        f.focal_length = camera.FocalLength.Get();
        f.x = angle_of(ratio(width * 0.5, f.focal_length));
        f.y = angle_of(ratio(height * 0.5, f.focal_length));
        return f;
    // Both angles are taken as stored, even where they disagree with the film's proportions; the
    // focal length below then follows from the horizontal one alone.
    default:
        f.x = camera.FieldOfViewX.Get();
        f.y = camera.FieldOfViewY.Get();
        break;
    }
    // The focal length is the half width of the film over this tangent, the reverse of the
    // eFocalLength case.
    const double t = half_tangent(f.x);
    // An angle of 0 or 180 degrees has no focal length: the stored one stays.
    f.focal_length = t > 0.0 && std::isfinite(t) ? width * 0.5 / t : camera.FocalLength.Get();
    return f;
}

// A node named after the record carrying the attribute under the root, recorded as
// the record's "Object".
DezNode* attach_node(DezScene* scene, const std::string& key, const MyHierarchy& record, DezNodeAttribute* attribute,
                     MyNodeDic& nodes)
{
    DezNode* node = DezNode::Create(scene, record.name.c_str());
    // The null tells create_camera_dic() not to name this camera as the scene's default.
    if (!node)
        return nullptr;
    node->SetNodeAttribute(attribute);
    scene->GetRootNode()->AddChild(node);
    // Files the new node and its attribute under the record's key, so that the object can be found
    // again from the hierarchy record.
    make_node(nodes, key, "Object", "", -1, MyContextObject{node, attribute, -1});
    return node;
}

// The record named by the entry's first `entry` node record, or null.
template <class Record>
const Record* record_of(const MyNodeDic& nodes, const std::string& key, const char* entry,
                        const std::map<int, Record>& records)
{
    // The lookup takes two steps: the entry's value is the index of the record in `records`. A
    // missing entry and an index without a record both end in null. The pointer returned points
    // into the map, so it holds only while that record stays there.
    const MyNode* node = find_node_entry(nodes, key, entry);
    auto found = node ? records.find(node->value) : records.end();
    return found == records.end() ? nullptr : &found->second;
}

} // namespace

// Gives the index of the camera's record, making the record on the first call for an attribute.
// Nodes that share one attribute therefore share one record.
int make_camera_dic(std::map<int, MyCamera>& cameras, const MyContextObject& context, MyObjectIndexMap& object_index)
{
    auto found = object_index.find({"Camera", context.attribute});
    if (found != object_index.end())
        return found->second;
    // Indices run 0, 1, 2 and so on, which stays free of clashes as long as records are only ever
    // appended and none is erased. The size has to be read before the next line inserts.
    const int index = static_cast<int>(cameras.size());
    MyCamera& r = cameras[index];
    // An attribute that is not a DezCamera still leaves a default record behind, so the index
    // returned always has one.
    if (auto* camera = dynamic_cast<DezCamera*>(context.attribute))
    {
        const double b = import_scale();
        r.projection = static_cast<int32_t>(camera->CameraProjectionType.Get());
        r.use_depth_of_field = camera->UseDepthOfField.Get();
        // Focus distance alone carries the extra factor of 0.001, which create_camera_dic() undoes
        // with 1000: at a scale of 1, a stored 5000 becomes 5. The near and far planes are only
        // scaled.
        r.focus_distance = camera->FocusDistance.Get() * 0.001 * b;
        r.aperture_mode = static_cast<int32_t>(camera->GetApertureMode());
        // The record carries the angles the camera sees whatever it was given by, so
        // that "FOV" (both angles) read back frames the same view.
        // (An orthographic camera is framed by its zoom: its fields stay as stored.)
        if (r.projection == DezCamera::ePerspective)
        {
            const Framing framing = framing_of(*camera);
            r.focal_length = framing.focal_length;
            // The single angle is set to the horizontal one whatever the camera was given by, so
            // it agrees with field_of_view_x.
            r.field_of_view = framing.x;
            r.field_of_view_x = framing.x;
            r.field_of_view_y = framing.y;
        }
        else
        {
            r.focal_length = camera->FocalLength.Get();
            r.field_of_view = camera->FieldOfView.Get();
            r.field_of_view_x = camera->FieldOfViewX.Get();
            r.field_of_view_y = camera->FieldOfViewY.Get();
        }
        r.near_plane = camera->GetNearPlane() * b;
        r.far_plane = camera->GetFarPlane() * b;
        const double width = camera->FilmWidth.Get();
        const double height = camera->FilmHeight.Get();
        // The record holds the bare film width, without the squeeze that framing_of() applies.
        r.film_width = width * kInchToMillimetre;
        r.film_height = height * kInchToMillimetre;
        // Offsets become fractions of the film size, so the unit drops out: 0.1 inch on a film 2
        // inches wide is 0.05.
        r.film_offset_x = ratio(camera->FilmOffsetX.Get(), width);
        r.film_offset_y = ratio(camera->FilmOffsetY.Get(), height);
    }
    // The kind is part of the key, so cameras and lights can be kept in the same index map.
    object_index[{"Camera", context.attribute}] = index;
    return index;
}

// Works as make_camera_dic() does: one record per attribute, found again through the index map,
// and a default record where the attribute is not a DezLight.
int make_light_dic(std::map<int, MyLight>& lights, const MyContextObject& context, MyObjectIndexMap& object_index)
{
    auto found = object_index.find({"Light", context.attribute});
    if (found != object_index.end())
        return found->second;
    const int index = static_cast<int>(lights.size());
    MyLight& r = lights[index];
    if (auto* light = dynamic_cast<DezLight*>(context.attribute))
    {
        r.type = static_cast<int32_t>(light->LightType.Get());
        // Intensity goes from percent to a factor, 100 becoming 1; create_light_dic() multiplies
        // by 100 again.
        r.intensity = light->Intensity.Get() * 0.01;
        const DezDouble3 color = light->Color.Get();
        r.red = color[0];
        r.green = color[1];
        r.blue = color[2];
    }
    object_index[{"Light", context.attribute}] = index;
    return index;
}

// Writes one line per camera. parse_camera_dic() reads the fields by position, the index being
// field 1 and the vertical film offset field 15, so a field added or moved here has to change
// there too.
void save_camera_dic(MyTextWriter& out, const std::map<int, MyCamera>& cameras)
{
    for (const auto& [index, r] : cameras)
    {
        out.begin("Camera").field_int(index).field(r.projection == 1 ? "ORTHO" : "PERSP");
        out.field_double(r.focal_length).field(r.use_depth_of_field ? "1" : "0").field_double(r.focus_distance);
        out.field_double(r.field_of_view).field_double(r.field_of_view_x).field_double(r.field_of_view_y);
        // Each mode other than eFocalLength is written as "FOV" and read back as eHorizAndVert. A
        // camera given by its vertical angle alone thus returns with both angles, which is why
        // make_camera_dic() works out the missing one.
        out.field(r.aperture_mode == DezCamera::eFocalLength ? "MILLIMETERS" : "FOV");
        out.field_double(r.near_plane).field_double(r.far_plane).field_double(r.film_width);
        out.field_double(r.film_height).field_double(r.film_offset_x).field_double(r.film_offset_y).end();
    }
    out.blank();
}

void save_light_dic(MyTextWriter& out, const std::map<int, MyLight>& lights)
{
    for (const auto& [index, r] : lights)
    {
        // Types other than 1, 2 and 3 are written as "POINT" and come back as 0.
        const char* type = r.type == 1 ? "SUN" : r.type == 2 ? "SPOT" : r.type == 3 ? "AREA" : "POINT";
        out.begin("Light").field_int(index).field(type).field_double(r.intensity);
        out.field_double(r.red).field_double(r.green).field_double(r.blue).end();
    }
    out.blank();
}

// Reads fields 1 to 15 without looking at the count, so the caller must pass at least 16 fields,
// the section name being field 0.
void parse_camera_dic(std::map<int, MyCamera>& cameras, const std::vector<std::string>& f)
{
    MyCamera r;
    r.projection = f[2] == "ORTHO" ? 1 : 0;
    r.focal_length = text_to_double(f[3]);
    r.use_depth_of_field = text_to_int(f[4]) == 1;
    r.focus_distance = text_to_double(f[5]);
    r.field_of_view = text_to_double(f[6]);
    r.field_of_view_x = text_to_double(f[7]);
    r.field_of_view_y = text_to_double(f[8]);
    // A word that is neither of the two written by save_camera_dic() selects eHorizontal, the mode
    // in which framing_of() uses only the single angle from field 6.
    r.aperture_mode = f[9] == "MILLIMETERS" ? DezCamera::eFocalLength
                      : f[9] == "FOV"       ? DezCamera::eHorizAndVert
                                            : DezCamera::eHorizontal;
    r.near_plane = text_to_double(f[10]);
    r.far_plane = text_to_double(f[11]);
    r.film_width = text_to_double(f[12]);
    r.film_height = text_to_double(f[13]);
    r.film_offset_x = text_to_double(f[14]);
    r.film_offset_y = text_to_double(f[15]);
    // A later line with the same index replaces the earlier record.
    cameras[text_to_int(f[1])] = r;
}

// Needs at least 7 fields, in the order save_light_dic() writes them; an unknown type word becomes
// type 0, the point light.
void parse_light_dic(std::map<int, MyLight>& lights, const std::vector<std::string>& f)
{
    MyLight r;
    r.type = f[2] == "SUN" ? 1 : f[2] == "SPOT" ? 2 : f[2] == "AREA" ? 3 : 0;
    r.intensity = text_to_double(f[3]);
    r.red = text_to_double(f[4]);
    r.green = text_to_double(f[5]);
    r.blue = text_to_double(f[6]);
    lights[text_to_int(f[1])] = r;
}

// Builds a camera and its node for each hierarchy record of type "CAMERA" whose "Camera" entry
// leads to a record. Two hierarchy records that lead to the same camera record get a DezCamera
// each, so sharing is not restored.
void create_camera_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                       const std::map<int, MyCamera>& cameras)
{
    const double f = export_scale();
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "CAMERA")
            continue;
        // A camera without its record gets no attribute and no node.
        const MyCamera* found = record_of(nodes, key, "Camera", cameras);
        if (!found)
            continue;
        const MyCamera& r = *found;
        DezCamera* camera = DezCamera::Create(scene, record.name.c_str());
        if (!camera)
            continue;
        camera->CameraProjectionType.Set(static_cast<DezCamera::EProjectionType>(r.projection));
        camera->FocalLength.Set(r.focal_length);
        camera->UseDepthOfField.Set(r.use_depth_of_field);
        camera->FocusDistance.Set(1000.0 * r.focus_distance * f);
        camera->FieldOfView.Set(r.field_of_view);
        camera->FieldOfViewX.Set(r.field_of_view_x);
        camera->FieldOfViewY.Set(r.field_of_view_y);
        camera->SetApertureMode(static_cast<DezCamera::EApertureMode>(r.aperture_mode));
        camera->SetNearPlane(f * r.near_plane);
        camera->SetFarPlane(f * r.far_plane);
        camera->FilmWidth.Set(r.film_width / kInchToMillimetre);
        camera->FilmHeight.Set(r.film_height / kInchToMillimetre);
        // Computed from the sizes just set, so the ratio agrees with them; a film height of 0
        // gives 0.
        camera->FilmAspectRatio.Set(ratio(camera->FilmWidth.Get(), camera->FilmHeight.Get()));
        // The fraction is turned back into a length before the change to inches: 0.05 of a 36 mm
        // film is 1.8 mm, about 0.071 inch.
        camera->FilmOffsetX.Set(r.film_width * r.film_offset_x / kInchToMillimetre);
        camera->FilmOffsetY.Set(r.film_height * r.film_offset_y / kInchToMillimetre);
        if (!attach_node(scene, key, record, camera, nodes))
            continue;
        // Each camera built overwrites the default, so the last one in the hierarchy's order keeps
        // it.
        if (DezGlobalSettings* settings = scene->GetGlobalSettings())
            settings->SetDefaultCamera(record.name.c_str());
    }
}

// The counterpart of create_camera_dic() for records of type "LIGHT": a light whose record is not
// found gets neither attribute nor node.
void create_light_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                      const std::map<int, MyLight>& lights)
{
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "LIGHT")
            continue;
        const MyLight* found = record_of(nodes, key, "Light", lights);
        if (!found)
            continue;
        const MyLight& r = *found;
        DezLight* light = DezLight::Create(scene, record.name.c_str());
        if (!light)
            continue;
        light->LightType.Set(static_cast<DezLight::EType>(r.type));
        light->Intensity.Set(100.0 * r.intensity);
        light->Color.Set(DezDouble3(r.red, r.green, r.blue));
        // The result is not needed, as nothing further depends on the node.
        attach_node(scene, key, record, light, nodes);
    }
}

} // namespace scenebridge
