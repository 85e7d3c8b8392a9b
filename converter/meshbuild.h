// Export road: meshes built from the dictionaries, with their layer elements,
// creases, smoothing and materials.
#pragma once

#include "converter/exportrun.h"
#include "converter/records.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// A node carrying a mesh for every "MESH" object; objects naming the same vertex and
/// polygon lists share one mesh. Objects whose entries name nothing are skipped.
void create_mesh_dic(diviva::DezScene* scene, MyDictionaries& dictionaries, const MyExportOptions& options);

} // namespace scenebridge
