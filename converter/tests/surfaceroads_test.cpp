// Files whose polygons visit a point twice, whose quads cross themselves, whose faces
// repeat corners or come as strips and fans, through the import road with and
// without triangulation: every face with an area reaches the scene text.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace scenebridge::testing;

namespace
{

/// The records of one kind in a scene text: list index -> position -> numbers after the count.
using Records = std::map<int, std::map<int, std::vector<double>>>;

Records ReadRecords(const std::string& text, const std::string& kind)
{
    Records found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("[" + kind + ",", 0) != 0 || line.back() != ']')
            continue;
        std::vector<double> fields;
        std::istringstream items(line.substr(kind.size() + 2, line.size() - kind.size() - 3));
        for (std::string item; std::getline(items, item, ',');)
            fields.push_back(std::stod(item));
        if (fields.size() >= 3)
            found[static_cast<int>(fields[0])][static_cast<int>(fields[1])] =
                std::vector<double>(fields.begin() + 3, fields.end());
    }
    return found;
}

using Vec = std::array<double, 3>;

Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Length(const Vec& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

struct SceneText
{
    explicit SceneText(const std::string& text)
        : text(text), vertices(ReadRecords(text, "Vertex")), polygons(ReadRecords(text, "Polygon")),
          uvs(ReadRecords(text, "UV")), normals(ReadRecords(text, "Normal"))
    {
    }

    Vec Point(int list, double corner) const { return Vec{At(list, corner, 0), At(list, corner, 1), At(list, corner, 2)}; }
    double At(int list, double corner, int k) const
    {
        return vertices.at(list).at(static_cast<int>(corner))[static_cast<size_t>(k)];
    }

    /// The area of a polygon (half the length of its Newell normal).
    Vec Newell(int list, const std::vector<double>& corners) const
    {
        Vec n{0, 0, 0};
        for (size_t i = 0; i < corners.size(); ++i)
        {
            const Vec a = Point(list, corners[i]), b = Point(list, corners[(i + 1) % corners.size()]);
            const Vec c = Cross(a, b);
            for (int k = 0; k < 3; ++k)
                n[static_cast<size_t>(k)] += c[static_cast<size_t>(k)];
        }
        return n;
    }

    std::string text;
    Records vertices, polygons, uvs, normals;
};

std::vector<std::string> Arguments(const std::string& input, const char* triangulate)
{
    std::vector<std::string> arguments = import_road_arguments(input, "out.txt");
    arguments[12] = triangulate;
    return arguments;
}

TEST(SurfaceRoads, EveryFaceWithAnAreaReachesTheText)
{
    const double ring = 48 * std::sin(3.141592653589793 / 16); // 32 corners at radius 2 less 32 at radius 1
    const double fan = 3 * std::sin(2 * 3.141592653589793 / 7); // six of a heptagon's seven sectors
    const struct
    {
        const char* file;
        int polygons;    // without triangulation
        int triangles;   // with it
        double area;     // 0: not checked (a shape that is not flat)
    } cases[] = {
        {"obj/keyhole.obj", 64, 64, ring},
        {"collada/keyhole.dae", 64, 64, ring},
        {"obj/repeated_outline.obj", 8, 14, 7.0},
        {"obj/crossing_quads.obj", 2, 4, 0},
        {"obj/last_line.obj", 2, 2, 1.0},
        {"collada/strips_fans.dae", 20, 20, 6 + fan + 1},
        // 16 quads and 16 pole triangles, a triangle for each pair of equal corners, three polyface triangles.
        {"dxf/repeated_corners.dxf", 41, 57, 0},
    };
    for (const auto& c : cases)
        for (const char* triangulate : {"False", "True"})
        {
            SCOPED_TRACE(std::string(c.file) + " " + triangulate);
            const bool triangles = std::string(triangulate) == "True";
            TempFolder folder;
            RunResult r = run_program(Arguments(std::string(DIVIVA_TESTDATA "/") + c.file, triangulate),
                                      folder.path.string());
            ASSERT_EQ(r.status, 0) << r.errors;
            const SceneText scene(file_contents(folder.path / "out.txt"));
            int count = 0;
            double area = 0;
            for (const auto& [list, polygons] : scene.polygons)
                for (const auto& [position, corners] : polygons)
                {
                    ++count;
                    if (triangles)
                    {
                        EXPECT_EQ(corners.size(), 3u) << list << " " << position;
                    }
                    area += Length(scene.Newell(list, corners)) / 2;
                }
            EXPECT_EQ(count, triangles ? c.triangles : c.polygons);
            if (c.area > 0)
            {
                EXPECT_NEAR(area, c.area, 1e-4 * c.area);
            }
        }
}

// UVs and normals follow the corners onto the triangles: the keyhole's UVs are made
// from each point's place, the cube's normals are its faces' own.
TEST(SurfaceRoads, CornerValuesFollowTheTriangles)
{
    for (const char* file : {"obj/keyhole.obj", "collada/keyhole.dae", "obj/repeated_outline.obj",
                             "collada/strips_fans.dae"})
        for (const char* triangulate : {"False", "True"})
        {
            SCOPED_TRACE(std::string(file) + " " + triangulate);
            TempFolder folder;
            RunResult r = run_program(Arguments(std::string(DIVIVA_TESTDATA "/") + file, triangulate),
                                      folder.path.string());
            ASSERT_EQ(r.status, 0) << r.errors;
            const SceneText scene(file_contents(folder.path / "out.txt"));
            const bool keyhole = std::string(file).find("keyhole") != std::string::npos;
            for (const auto& [list, polygons] : scene.polygons)
                for (const auto& [position, corners] : polygons)
                {
                    if (keyhole)
                    {
                        const std::vector<double>& uv = scene.uvs.at(list).at(position);
                        ASSERT_EQ(uv.size(), 2 * corners.size());
                        for (size_t k = 0; k < corners.size(); ++k)
                        {
                            const Vec p = scene.Point(list, corners[k]);
                            // The keyhole lies in one axis plane: its two other coordinates give the UV.
                            const double x = p[0], y = std::fabs(p[1]) > 1e-9 ? p[1] : -p[2];
                            EXPECT_NEAR(uv[2 * k], x / 4 + 0.5, 1e-5) << position << " " << k;
                            EXPECT_NEAR(uv[2 * k + 1], y / 4 + 0.5, 1e-5) << position << " " << k;
                        }
                    }
                    else if (scene.normals.count(list) && scene.normals.at(list).count(position))
                    {
                        // A flat face: every corner's normal is the face's own direction.
                        const Vec n = scene.Newell(list, corners);
                        const double length = Length(n);
                        if (length < 1e-9)
                            continue;
                        const std::vector<double>& normal = scene.normals.at(list).at(position);
                        ASSERT_EQ(normal.size(), 3 * corners.size());
                        for (size_t k = 0; k < corners.size(); ++k)
                            for (int a = 0; a < 3; ++a)
                                EXPECT_NEAR(normal[3 * k + static_cast<size_t>(a)], n[static_cast<size_t>(a)] / length,
                                            1e-5)
                                    << position << " " << k;
                    }
                }
        }
}

// The last statement of an OBJ file counts without a line end: its group is in the text.
TEST(SurfaceRoads, LastObjLineWithoutLineEnd)
{
    TempFolder folder;
    RunResult r = run_program(Arguments(DIVIVA_TESTDATA "/obj/last_line.obj", "False"), folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string text = file_contents(folder.path / "out.txt");
    EXPECT_NE(text.find(",MESH,triangle2,"), std::string::npos) << text;
    EXPECT_NE(text.find(",MESH,triangle1,"), std::string::npos);
}

// One corner of the keyhole damaged: a number that is not one is read as 0 and named, a
// finite one far out (near the largest double, or of twenty digits) is kept as read. The
// mesh keeps its triangles either way.
TEST(SurfaceRoads, AKeyholeWithACornerDamagedKeepsItsMesh)
{
    const struct
    {
        const char* file; // under testdata/fuzz/obj/
        double x;         // the damaged corner's first coordinate in the text
        const char* note; // "" for none
    } cases[] = {
        {"keyhole_coordinate_nan.obj", 0.0,
         "Vertex 2 on line 3 holds a number that is not finite (NaN or infinity); it is read as 0"},
        {"keyhole_coordinate_1e308.obj", 1e308, ""},
        {"keyhole_coordinate_20_digits.obj", 1e20, ""},
    };
    for (const auto& c : cases)
        for (const char* triangulate : {"False", "True"})
        {
            SCOPED_TRACE(std::string(c.file) + " " + triangulate);
            TempFolder folder;
            const std::string source = std::string(DIVIVA_TESTDATA "/fuzz/obj/") + c.file;
            std::filesystem::copy_file(source, folder.path / "in.obj");
            RunResult r = run_program(Arguments("in.obj", triangulate), folder.path.string());
            ASSERT_EQ(r.status, 0) << r.errors;
            if (*c.note)
            {
                EXPECT_NE(r.errors.find(std::string("Reading \"in.obj\": ") + c.note + "\n"), std::string::npos)
                    << r.errors;
            }
            else
            {
                EXPECT_EQ(r.errors.find("Reading"), std::string::npos) << r.errors;
            }
            const SceneText scene(file_contents(folder.path / "out.txt"));
            ASSERT_EQ(scene.polygons.size(), 1u);
            EXPECT_GE(scene.polygons.begin()->second.size(), 30u);
            EXPECT_NEAR(scene.At(0, 1, 0), c.x, 1e-6 * c.x);
        }
}

} // namespace
