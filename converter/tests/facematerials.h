// Which material each polygon of the meshes of a scene text shows, by mesh name.
#pragma once

#include "converter/tests/worldboxes.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace scenebridge::testing
{

/// For every "MESH" object of the text, the name of the material of each polygon in
/// polygon order ("-" where the polygon names no material of the mesh).
inline std::map<std::string, std::vector<std::string>> mesh_face_materials(const std::string& text)
{
    std::map<std::string, std::string> meshes;                 // key -> name
    std::map<std::string, std::map<std::string, int>> entries; // key -> entry -> set
    std::map<int, std::map<int, int>> slots;                   // polygon set -> polygon -> slot
    std::map<int, std::vector<int>> lists;                     // material set -> materials
    std::map<int, std::string> names;                          // material -> name
    for (const std::string& line : lines_starting(text, "["))
    {
        const std::vector<std::string> f = record_fields(line);
        if (f[0] == "Hierarchy" && f.size() == 5 && f[2] == "MESH")
            meshes[f[1]] = f[3];
        else if (f[0] == "Node" && f.size() == 5)
            entries[f[1]][f[2]] = std::atoi(f[4].c_str());
        else if (f[0] == "PolygonMaterial" && f.size() == 5)
            slots[std::atoi(f[1].c_str())][std::atoi(f[2].c_str())] = std::atoi(f[4].c_str());
        else if (f[0] == "MeshMaterial" && f.size() >= 2)
            for (size_t i = 2; i < f.size(); ++i)
                lists[std::atoi(f[1].c_str())].push_back(std::atoi(f[i].c_str()));
        else if (f[0] == "Material" && f.size() > 2)
            names[std::atoi(f[1].c_str())] = f[2];
    }
    std::map<std::string, std::vector<std::string>> result;
    for (const auto& [key, name] : meshes)
    {
        std::vector<std::string>& faces = result[name];
        const std::map<std::string, int>& own = entries[key];
        if (!own.count("PolygonMaterial") || !own.count("MeshMaterial"))
            continue;
        const std::vector<int>& list = lists[own.at("MeshMaterial")];
        for (const auto& [polygon, slot] : slots[own.at("PolygonMaterial")])
            faces.push_back(slot >= 0 && static_cast<size_t>(slot) < list.size() ? names[list[size_t(slot)]]
                                                                                 : "-");
    }
    return result;
}

} // namespace scenebridge::testing
