// Cameras and lights on both roads: one Camera or Light record per attribute, and
// the attribute with its node under the root built back from it.
#pragma once

#include <string>
#include <vector>

#include "converter/meshextract.h"
#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The camera record of the context's camera attribute (shared attributes share one).
int make_camera_dic(std::map<int, MyCamera>& cameras, const MyContextObject& context, MyObjectIndexMap& object_index);
/// The light record of the context's light attribute.
int make_light_dic(std::map<int, MyLight>& lights, const MyContextObject& context, MyObjectIndexMap& object_index);
void save_camera_dic(MyTextWriter& out, const std::map<int, MyCamera>& cameras);
void save_light_dic(MyTextWriter& out, const std::map<int, MyLight>& lights);
/// Reads one 16-field Camera / 7-field Light record.
void parse_camera_dic(std::map<int, MyCamera>& cameras, const std::vector<std::string>& fields);
void parse_light_dic(std::map<int, MyLight>& lights, const std::vector<std::string>& fields);
/// A camera (the scene's default camera: the last in key order) or a light with its
/// node under the root for every "CAMERA" / "LIGHT" record.
void create_camera_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                       const std::map<int, MyCamera>& cameras);
void create_light_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                      const std::map<int, MyLight>& lights);

} // namespace scenebridge
