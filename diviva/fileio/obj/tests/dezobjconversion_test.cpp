// Cases waiting for the geometry conversion (triangulation, normal splitting, textures
// moved between materials and layer elements). Until it exists the OBJ code hands
// attributes back unchanged; its owner enables these cases.
#include "diviva/fileio/obj/tests/objfixture.h"

#include "diviva/fileio/obj/dezwriterobj.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezproperty.h"

#include <algorithm>
#include <sstream>
#include <vector>

using namespace diviva;
using diviva::testing::ObjFixture;

namespace
{

using ObjConversion = ObjFixture;

bool ExportScene(ObjFixture& f, const std::string& name)
{
    DezWriterObj writer(*f.manager, 7, f.status);
    writer.SetIOSettings(f.settings);
    std::string path = f.Path(name);
    return writer.FileCreate(path.data()) && writer.Write(f.scene) && writer.FileClose();
}

TEST_F(ObjConversion, QuadsAreWrittenAsTrianglesWhenAsked)
{
    ASSERT_TRUE(Import("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng Quad\nf 1 2 3 4\n"));
    ASSERT_TRUE(ExportScene(*this, "out.obj"));
    const std::string text = ReadText("out.obj");
    // Two triangles over the four corners, whichever diagonal the triangulation takes.
    std::vector<std::string> faces;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("f ", 0) == 0)
            faces.push_back(line);
    const std::vector<std::string> either[] = {{"f 1 2 3", "f 3 4 1"}, {"f 3 4 1", "f 3 1 2"}, {"f 1 2 4", "f 2 3 4"},
                                               {"f 4 1 2", "f 2 3 4"}};
    EXPECT_TRUE(std::find(std::begin(either), std::end(either), faces) != std::end(either)) << text;
}

TEST_F(ObjConversion, SurfacesAreWrittenAsTriangleMeshes)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "v " + std::to_string(i % 4) + " " + std::to_string(i / 4) + " 0\n";
    text += "g Patch\ncstype rat bspline\ndeg 3 3\nsurf 0 1 0 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
            "parm u 0 0 0 0 1 1 1 1\nparm v 0 0 0 0 1 1 1 1\nend\n";
    ASSERT_TRUE(Import(text));
    ASSERT_TRUE(ExportScene(*this, "out.obj"));
    EXPECT_NE(ReadText("out.obj").find("g Patch\nv "), std::string::npos);
}

TEST_F(ObjConversion, ImportedTexturesAreConnectedToTheirMaterials)
{
    Write("m.mtl", "newmtl M\nmap_Kd tex.png\n");
    ASSERT_TRUE(Import("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl M\nf 1 2 3\n"));
    DezSurfaceMaterial* material = Reference()->GetChild(0)->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    DezProperty diffuse = material->FindProperty(DezSurfaceMaterial::sDiffuse);
    ASSERT_TRUE(diffuse.IsValid());
    EXPECT_EQ(diffuse.GetSrcObjectCount(), 1);
}

// Textures that arrive in layer elements already go through today, and must keep doing
// so once they travel through the materials.
TEST_F(ObjConversion, MaterialTexturesAreWrittenAndCopied)
{
    Write("maps/wood.png", "pixels");
    Write("m.mtl", "newmtl Wood\nmap_Kd maps/wood.png\n");
    ASSERT_TRUE(Import("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl Wood\nf 1 2 3\n"));
    ASSERT_TRUE(ExportScene(*this, "out/x.obj"));
    EXPECT_NE(ReadText("out/x.mtl").find("map_Kd wood.png\n"), std::string::npos);
    EXPECT_EQ(ReadText("out/wood.png"), "pixels");
}

} // namespace
