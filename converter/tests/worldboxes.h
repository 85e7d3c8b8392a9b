// Where the meshes of a scene text stand: each mesh's points that its polygons use,
// carried by its default pose (row vectors, translation in row 3), as a bounding box.
#pragma once

#include "converter/tests/programrun.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace scenebridge::testing
{

struct WorldBox
{
    std::array<double, 3> low{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::max()};
    std::array<double, 3> high{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::lowest()};
};

/// The fields of a record line, without its brackets.
inline std::vector<std::string> record_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string inner = line.substr(1, line.size() - 2);
    for (size_t start = 0;;)
    {
        const size_t comma = inner.find(',', start);
        fields.push_back(inner.substr(start, comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

/// The points in the world (default pose applied) of every "MESH" object of the text,
/// by its name: each control point its polygons use, once, in control-point order.
inline std::map<std::string, std::vector<std::array<double, 3>>> mesh_world_points(const std::string& text)
{
    std::map<std::string, std::string> meshes; // key -> name
    std::map<std::string, std::map<std::string, int>> entries;
    std::map<int, std::vector<double>> poses;
    std::map<int, std::map<int, std::array<double, 3>>> points;
    std::map<int, std::set<int>> used;
    for (const std::string& line : lines_starting(text, "["))
    {
        const std::vector<std::string> f = record_fields(line);
        if (f[0] == "Hierarchy" && f.size() == 5 && f[2] == "MESH")
            meshes[f[1]] = f[3];
        else if (f[0] == "Node" && f.size() == 5)
            entries[f[1]][f[2]] = std::atoi(f[4].c_str());
        else if (f[0] == "DefaultPose" && f.size() == 18)
            for (size_t i = 2; i < 18; ++i)
                poses[std::atoi(f[1].c_str())].push_back(std::atof(f[i].c_str()));
        else if (f[0] == "Vertex" && f.size() == 7)
            points[std::atoi(f[1].c_str())][std::atoi(f[2].c_str())] = {std::atof(f[4].c_str()),
                                                                         std::atof(f[5].c_str()),
                                                                         std::atof(f[6].c_str())};
        else if (f[0] == "Polygon" && f.size() > 4)
            for (size_t i = 4; i < f.size(); ++i)
                used[std::atoi(f[1].c_str())].insert(std::atoi(f[i].c_str()));
    }
    std::map<std::string, std::vector<std::array<double, 3>>> world;
    for (const auto& [key, name] : meshes)
    {
        std::map<std::string, int>& node = entries[key];
        const std::vector<double>& m = poses[node["DefaultPose"]];
        std::vector<std::array<double, 3>>& out = world[name];
        if (m.size() != 16)
            continue;
        for (int corner : used[node["Polygon"]])
        {
            const std::array<double, 3>& p = points[node["Vertex"]][corner];
            std::array<double, 3> w{};
            for (size_t c = 0; c < 3; ++c)
                w[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
            out.push_back(w);
        }
    }
    return world;
}

/// The world bounding box of every "MESH" object of the text, by its name.
inline std::map<std::string, WorldBox> mesh_world_boxes(const std::string& text)
{
    std::map<std::string, WorldBox> boxes;
    for (const auto& [name, points] : mesh_world_points(text))
    {
        WorldBox& box = boxes[name];
        for (const std::array<double, 3>& w : points)
            for (size_t c = 0; c < 3; ++c)
            {
                box.low[c] = std::min(box.low[c], w[c]);
                box.high[c] = std::max(box.high[c], w[c]);
            }
    }
    return boxes;
}

} // namespace scenebridge::testing
