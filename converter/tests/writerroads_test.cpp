// What the writers make of a scene text, read back: camera framing, names outside
// plain ASCII letters, a rigged mesh with shapes, and parts under unevenly scaled,
// rotated parents.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"
#include "converter/tests/worldboxes.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace scenebridge::testing;

namespace
{

constexpr double kPi = 3.14159265358979323846;

double half_tangent(double degrees) { return std::tan(degrees * kPi / 360.0); }
double angle_of(double half) { return std::atan(half) * 360.0 / kPi; }

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs one road and expects it to succeed.
void road(const TempFolder& folder, const std::string& input, const std::string& output, bool import)
{
    const RunResult r = run_program(import ? import_arguments(input, output) : export_arguments(input, output),
                                    folder.path.string());
    EXPECT_EQ(r.status, 0) << input << " -> " << output << ": " << r.errors;
}

// The fields of the first record of a kind in a scene text.
std::vector<std::string> first_record(const std::filesystem::path& path, const std::string& kind)
{
    const std::vector<std::string> lines = lines_starting(file_text(path), "[" + kind + ",");
    return lines.empty() ? std::vector<std::string>() : record_fields(lines.front());
}

std::string camera_document(const std::string& perspective)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Z_UP</up_axis></asset>"
           "<library_cameras><camera id=\"cam\" name=\"cam\"><optics><technique_common><perspective>" +
           perspective +
           "<znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera></library_cameras>"
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"eye\" name=\"eye\"><translate>0 0 5</translate>"
           "<instance_camera url=\"#cam\"/></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>\n";
}

// The names of the hierarchy records of a scene text.
std::multiset<std::string> hierarchy_names(const std::filesystem::path& path, const std::string& type)
{
    std::multiset<std::string> names;
    for (const std::string& line : lines_starting(file_text(path), "[Hierarchy,"))
    {
        const std::vector<std::string> f = record_fields(line);
        if (f.size() == 5 && f[2] == type)
            names.insert(f[3]);
    }
    return names;
}

// A scene text of one triangle mesh per name, side by side.
std::string named_meshes(const std::vector<std::string>& names)
{
    std::ostringstream out;
    out << "[FrameRate,30.000000]\n\n";
    for (size_t i = 0; i < names.size(); ++i)
        out << "[Hierarchy," << i << ",MESH," << names[i] << ",-1]\n";
    out << "\n";
    for (size_t i = 0; i < names.size(); ++i)
        out << "[Node," << i << ",BindPose,," << i << "]\n[Node," << i << ",DefaultPose,," << i << "]\n[Node," << i
            << ",Polygon," << names[i] << ",0]\n[Node," << i << ",PolygonMaterial,,0]\n[Node," << i
            << ",Vertex,,0]\n[Node," << i << ",Visibility,,1]\n\n";
    for (const char* kind : {"DefaultPose", "BindPose"})
    {
        for (size_t i = 0; i < names.size(); ++i)
            out << "[" << kind << "," << i << ",1,0,0,0,0,1,0,0,0,0,1,0," << 2 * i << ",0,0,1]\n";
        out << "\n";
    }
    out << "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n\n\n[Polygon,0,0,1,0,1,2]\n\n"
           "[PolygonMaterial,0,0,1,0]\n\n\n\n\n\n\n";
    return out.str();
}

using Point = std::array<double, 3>;

// Every mesh's polygon corners in the world (its default pose applied), sorted.
std::map<std::string, std::vector<Point>> world_corners(const std::string& text)
{
    std::map<std::string, std::vector<Point>> corners = mesh_world_points(text);
    for (auto& [name, points] : corners)
        std::sort(points.begin(), points.end());
    return corners;
}

std::vector<double> numbers(const std::string& text)
{
    std::vector<double> values;
    std::istringstream in(text);
    for (double v; in >> v;)
        values.push_back(v);
    return values;
}

// 4x4 row-major products and points, as a COLLADA "matrix" reads.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> m(16, 0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}

Point transformed(const std::vector<double>& m, const Point& p, double scale)
{
    Point w{};
    for (int r = 0; r < 3; ++r)
        w[r] = scale * (m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3]);
    return w;
}

void expect_corners(const std::vector<Point>& got, const std::vector<Point>& want, double tolerance,
                    const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[i][c], want[i][c], tolerance) << what << " corner " << i << " axis " << c;
}

} // namespace

// A camera keeps the angles it sees and its focal length through the scene text, a
// .dae written from it and a DEZ file written from it, whichever angles its source
// gave (the other one follows from the film: 4:3 unless an aspect ratio is given).
TEST(WriterRoads, CamerasKeepTheirFraming)
{
    struct Case
    {
        const char* perspective;
        double x, y;
    };
    const double yOf4by3 = angle_of(half_tangent(50.0) * 0.75);
    const double xOf4by3 = angle_of(half_tangent(37.8492) / 0.75);
    const Case cases[] = {
        {"<xfov sid=\"xfov\">50</xfov>", 50.0, yOf4by3},
        {"<yfov sid=\"yfov\">37.8492</yfov>", xOf4by3, 37.8492},
        {"<xfov sid=\"xfov\">54.4</xfov><yfov sid=\"yfov\">37.8492</yfov>", 54.4, 37.8492},
        {"<yfov sid=\"yfov\">37.8492</yfov><aspect_ratio>1.5</aspect_ratio>", angle_of(1.5 * half_tangent(37.8492)),
         37.8492},
        {"<xfov sid=\"xfov\">60</xfov><aspect_ratio>2</aspect_ratio>", 60.0, angle_of(half_tangent(60.0) / 2.0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.perspective);
        TempFolder folder;
        write_file(folder.path / "source.dae", camera_document(c.perspective));
        road(folder, "source.dae", "source.txt", true);
        const std::vector<std::string> record = first_record(folder.path / "source.txt", "Camera");
        ASSERT_EQ(record.size(), 16u);
        EXPECT_NEAR(std::atof(record[6].c_str()), c.x, 1e-4);
        EXPECT_NEAR(std::atof(record[7].c_str()), c.x, 1e-4);
        EXPECT_NEAR(std::atof(record[8].c_str()), c.y, 1e-4);
        // The focal length gives the horizontal angle on the film's width.
        const double focal = std::atof(record[3].c_str());
        EXPECT_NEAR(focal, std::atof(record[12].c_str()) / 2.0 / half_tangent(c.x), 1e-4);

        road(folder, "source.txt", "written.dae", false);
        const std::string document = file_text(folder.path / "written.dae");
        std::smatch xfov, yfov;
        ASSERT_TRUE(std::regex_search(document, xfov, std::regex("<xfov sid=\"xfov\">([^<]*)</xfov>")));
        ASSERT_TRUE(std::regex_search(document, yfov, std::regex("<yfov sid=\"yfov\">([^<]*)</yfov>")));
        EXPECT_NEAR(std::atof(xfov[1].str().c_str()), c.x, 1e-4);
        EXPECT_NEAR(std::atof(yfov[1].str().c_str()), c.y, 1e-4);

        road(folder, "written.dae", "from_dae.txt", true);
        road(folder, "source.txt", "written.dez", false);
        road(folder, "written.dez", "from_dez.txt", true);
        for (const char* back : {"from_dae.txt", "from_dez.txt"})
        {
            const std::vector<std::string> again = first_record(folder.path / back, "Camera");
            ASSERT_EQ(again.size(), 16u) << back;
            for (size_t field : {3, 6, 7, 8})
                EXPECT_NEAR(std::atof(again[field].c_str()), std::atof(record[field].c_str()), 1e-4)
                    << back << " field " << field;
        }
    }
}

// Names keep their characters through .dae (where an identifier may not hold a
// character, it is escaped and read back) and through .obj (where only blanks and
// control characters give way).
TEST(WriterRoads, NamesKeepTheirCharacters)
{
    const std::vector<std::string> names = {"W\xc3\xbcrfel", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "my box",
                                            "a&b<c>\"d",     "0",                                   "Box001-Pivot"};
    TempFolder folder;
    write_file(folder.path / "names.txt", named_meshes(names));
    road(folder, "names.txt", "names.dae", false);
    road(folder, "names.txt", "names.obj", false);
    road(folder, "names.dae", "from_dae.txt", true);
    road(folder, "names.obj", "from_obj.txt", true);

    EXPECT_EQ(hierarchy_names(folder.path / "from_dae.txt", "MESH"),
              std::multiset<std::string>(names.begin(), names.end()));
    std::multiset<std::string> obj(names.begin(), names.end());
    obj.erase("my box");
    obj.insert("my_box");
    EXPECT_EQ(hierarchy_names(folder.path / "from_obj.txt", "MESH"), obj);

    // Letters of every script stand as they are in the document; every id, name and
    // sid is a name without colon the XML parser takes.
    const std::string document = file_text(folder.path / "names.dae");
    EXPECT_NE(document.find("<node name=\"W\xc3\xbcrfel\" id=\"W\xc3\xbcrfel\""), std::string::npos);
    EXPECT_NE(document.find("id=\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\""), std::string::npos);
    EXPECT_NE(document.find("id=\"Box001-Pivot\""), std::string::npos);
    const std::regex attribute(" (id|name|sid)=\"([^\"]*)\"");
    int checked = 0;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), attribute); it != std::sregex_iterator();
         ++it, ++checked)
        EXPECT_EQ(xmlValidateNCName(reinterpret_cast<const xmlChar*>((*it)[2].str().c_str()), 0), 0) << (*it)[0];
    EXPECT_GT(checked, 3 * static_cast<int>(names.size()));
    const std::string objText = file_text(folder.path / "names.obj");
    EXPECT_NE(objText.find("\no W\xc3\xbcrfel\n"), std::string::npos);
    EXPECT_NE(objText.find("\no my_box\n"), std::string::npos);
}

// A mesh with a skin and two shapes is written as a skin of its geometry beside the
// morph of that geometry, and reads back with its weights and both shapes.
TEST(WriterRoads, RiggedMeshWithShapesKeepsSkinAndShapes)
{
    std::string text = file_text(DIVIVA_TESTDATA "/collada/skin_morph_anim.txt");
    const std::string polygon = "[Node,3,Polygon,Skinned,0]\n";
    ASSERT_NE(text.find(polygon), std::string::npos);
    text.insert(text.find(polygon) + polygon.size(), "[Node,3,Shape,Smile,0]\n[Node,3,Shape,Frown,1]\n");
    TempFolder folder;
    write_file(folder.path / "rig.txt", text);
    road(folder, "rig.txt", "rig.dae", false);
    road(folder, "rig.dae", "back.txt", true);

    const std::string document = file_text(folder.path / "rig.dae");
    EXPECT_NE(document.find("<instance_controller url=\"#SkinnedController\"/>"), std::string::npos);
    EXPECT_NE(document.find("<skin source=\"#Skinned-lib\">"), std::string::npos);
    EXPECT_NE(document.find("<morph source=\"#Skinned-lib\" method=\"RELATIVE\">"), std::string::npos);

    const std::string back = file_text(folder.path / "back.txt");
    std::string key;
    for (const std::string& line : lines_starting(back, "[Hierarchy,"))
        if (record_fields(line)[3] == "Skinned")
            key = record_fields(line)[1];
    ASSERT_FALSE(key.empty());
    const std::vector<std::string> shapes = lines_starting(back, "[Node," + key + ",Shape,");
    ASSERT_EQ(shapes.size(), 2u);
    ASSERT_EQ(lines_starting(back, "[Node," + key + ",Weight,").size(), 1u);
    // The weights per point, with the bone keys left out (they are renumbered).
    auto weights = [](const std::string& scene) {
        std::vector<std::string> found;
        for (const std::string& line : lines_starting(scene, "[Weight,0,"))
        {
            std::vector<std::string> f = record_fields(line);
            std::string values;
            for (size_t i = 5; i < f.size(); i += 2)
                values += f[i] + " ";
            found.push_back(f[2] + ": " + values);
        }
        return found;
    };
    EXPECT_EQ(weights(back), weights(text));
    // Each shape moves the same points by the same offsets as before.
    for (const std::string& entry : shapes)
    {
        const std::string index = record_fields(entry)[4];
        const std::vector<std::string> moved = lines_starting(back, "[Shape," + index + ",");
        ASSERT_EQ(moved.size(), 1u);
        const std::vector<std::string> f = record_fields(moved.front());
        const std::string original = lines_starting(text, f[5] == "1.000000" ? "[Shape,0," : "[Shape,1,").front();
        const std::vector<std::string> o = record_fields(original);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.end()), std::vector<std::string>(o.begin() + 2, o.end()));
    }
}

// Quads under an empty scaled 4.83/3.50/3.49 and rotated keep their world corners:
// "panel" (a plain local transform, a sheared world) and "window" (a sheared local
// matrix, a plain world) through DEZ, .dae and .obj. In the second fixture "latch", a
// plain child, hangs under the window.
TEST(WriterRoads, PartsUnderScaledRotatedParentsKeepTheirPlace)
{
    struct Case
    {
        const char* file;
        size_t meshes;
        bool plainWindow;                  // whether the window's shear goes to its points in the .dae
        std::vector<std::string> readBack; // the meshes a .dae reader puts back in place
    } cases[] = {
        {"scaled_parent.txt", 2, true, {"panel", "window"}},
        // A node with children keeps its shear in its matrix, where its children find it;
        // a reader that keeps only translation, rotation and scaling moves both.
        {"sheared_parent.txt", 3, false, {"panel"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string source = DIVIVA_TESTDATA "/converter/" + std::string(c.file);
        const std::map<std::string, std::vector<Point>> want = world_corners(file_text(source));
        ASSERT_EQ(want.size(), c.meshes);
        // Within 1e-5 of the scene's size.
        double size = 0.0;
        for (const auto& [name, corners] : want)
            for (const Point& p : corners)
                for (double v : p)
                    size = std::max(size, std::abs(v));
        const double tolerance = 1e-5 * size;

        TempFolder folder;
        road(folder, source, "scene.dez", false);
        road(folder, "scene.dez", "from_dez.txt", true);
        const auto fromDez = world_corners(file_text(folder.path / "from_dez.txt"));
        for (const auto& [name, corners] : want)
            expect_corners(fromDez.at(name), corners, tolerance, "dez " + name);

        // The .obj holds the world points (in centimetres: the export scale is 100).
        road(folder, source, "scene.obj", false);
        std::map<std::string, std::vector<Point>> obj;
        std::string object;
        std::istringstream lines(file_text(folder.path / "scene.obj"));
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("o ", 0) == 0)
                object = line.substr(2);
            else if (line.rfind("v ", 0) == 0)
            {
                const std::vector<double> v = numbers(line.substr(2));
                obj[object].push_back({v[0] / 100.0, v[1] / 100.0, v[2] / 100.0});
            }
        }
        for (const auto& [name, corners] : want)
        {
            std::sort(obj[name].begin(), obj[name].end());
            expect_corners(obj[name], corners, tolerance, "obj " + name);
        }

        // The .dae: the matrices of the node and its parents composed (in centimetres).
        road(folder, source, "scene.dae", false);
        const std::string document = file_text(folder.path / "scene.dae");
        auto matrix_of = [&](const std::string& name)
        {
            std::smatch m;
            std::regex_search(
                document, m,
                std::regex("<node name=\"" + name + "\"[^>]*>\\s*<matrix sid=\"matrix\">([^<]*)</matrix>"));
            return m.empty() ? std::vector<double>() : numbers(m[1].str());
        };
        std::map<std::string, std::pair<std::string, std::string>> hierarchy; // key -> name, parent key
        for (const std::string& line : lines_starting(file_text(source), "[Hierarchy,"))
        {
            const std::vector<std::string> f = record_fields(line);
            hierarchy[f[1]] = {f[3], f[4]};
        }
        for (const auto& [key, entry] : hierarchy)
        {
            const std::string& name = entry.first;
            if (!want.count(name))
                continue;
            std::vector<double> world = matrix_of(name);
            ASSERT_EQ(world.size(), 16u) << name;
            for (std::string parent = entry.second; hierarchy.count(parent);
                 parent = hierarchy[parent].second)
            {
                const std::vector<double> above = matrix_of(hierarchy[parent].first);
                ASSERT_EQ(above.size(), 16u) << hierarchy[parent].first;
                world = product(above, world);
            }
            std::smatch positions;
            ASSERT_TRUE(std::regex_search(
                document, positions,
                std::regex("<float_array id=\"" + name + "-POSITION-array\"[^>]*>([^<]*)<")));
            const std::vector<double> p = numbers(positions[1].str());
            std::vector<Point> got;
            for (size_t i = 0; i + 2 < p.size(); i += 3)
                got.push_back(transformed(world, {p[i], p[i + 1], p[i + 2]}, 0.01));
            std::sort(got.begin(), got.end());
            expect_corners(got, want.at(name), tolerance, "dae " + name);
        }
        // Where the window's shear went to its points, its node holds a plain transform,
        // which importers keep whole.
        const std::vector<double> window = matrix_of("window");
        double skew = 0.0;
        for (int column = 0; column < 3; ++column)
            for (int other = column + 1; other < 3; ++other)
                skew = std::max(skew, std::abs(window[column] * window[other] +
                                               window[4 + column] * window[4 + other] +
                                               window[8 + column] * window[8 + other]));
        EXPECT_EQ(skew < 1e-5, c.plainWindow) << skew;
        road(folder, "scene.dae", "from_dae.txt", true);
        const auto fromDae = world_corners(file_text(folder.path / "from_dae.txt"));
        for (const std::string& name : c.readBack)
            expect_corners(fromDae.at(name), want.at(name), tolerance, "dae read back " + name);
    }
}
