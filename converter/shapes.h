// Blend shapes on both roads: the moved vertices of each channel's targets out, one
// blend shape with one channel and target per "Shape" entry back in.
#pragma once

#include <string>
#include <vector>

#include "converter/exportrun.h"
#include "converter/meshextract.h"
#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

class MyBindPoseSources;

/// One (channel name, shape key) pair per blend-shape channel of the mesh.
MySetList make_shape_dic(std::map<int, std::vector<MyShape>>& shapes, const MyContextObject& context,
                         MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                         MySetListMap& set_list);
void save_shape_dic(MyTextWriter& out, const std::map<int, std::vector<MyShape>>& shapes);
void parse_shape_dic(MyDictionaries& d, MyFields fields);
/// One blend shape per mesh carrying "Shape" entries, one channel per entry.
void create_shape_dic(diviva::DezScene* scene, MyDictionaries& d, const MyExportOptions& options);

} // namespace scenebridge
