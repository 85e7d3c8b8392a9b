// Files written by another program's 3DS writer (Debian's lib3ds, see
// testdata/3ds/lib3ds_fixtures.c) read without error, and their counts agree
// with what that library reads back from them (testdata/3ds/lib3ds_counts.txt).
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
// Expected totals for one fixture file, as parsed by expectedCounts.
struct Counts
{
    int meshes = 0, materials = 0, cameras = 0, lights = 0, nodes = 0;
    // Face count by mesh name. The ordered map lets the test compare it as a whole, whatever order
    // the meshes are read in.
    std::map<std::string, int> faces;
};

// Each line of the counts file is a file name, then label and value pairs in a fixed order, then
// name:count words for the meshes. A word Box:12 gives faces["Box"] = 12. If the file can't be
// opened, the result is an empty map.
std::map<std::string, Counts> expectedCounts()
{
    std::map<std::string, Counts> all;
    std::ifstream in(DIVIVA_TESTDATA "/3ds/lib3ds_counts.txt");
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string file, word;
        Counts c;
        // Labels are read into word and dropped, so only the position of a value matters. The last
        // word read here is the label in front of the face list.
        words >> file >> word >> c.meshes >> word >> c.materials >> word >> c.cameras >> word >> c.lights >> word >>
            c.nodes >> word;
        // The name ends at the first colon and std::stoi takes the rest, so a count that isn't a
        // number throws.
        while (words >> word)
            c.faces[word.substr(0, word.find(':'))] = std::stoi(word.substr(word.find(':') + 1));
        all[file] = c;
    }
    return all;
}

using Ftk3dsLib3ds = Ftk3dsTest;
} // namespace

TEST_F(Ftk3dsLib3ds, EveryRecordReadsAndCountsAgree)
{
    const auto expected = expectedCounts();
    // Without this check a missing counts file would give an empty map, and the loop below would
    // pass without testing anything.
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [name, counts] : expected)
    {
        SCOPED_TRACE(name);
        file3ds* file = OpenFile3ds((std::string(DIVIVA_TESTDATA "/3ds/") + name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        InitDatabase3ds(&db);
        CreateDatabase3ds(file, db);
        // The rest of the body needs a complete database, so an error here ends the test at once.
        ASSERT_FALSE(ftkcontext3ds.ftkerr3ds) << LastErrCodeToString3ds();

        ASSERT_EQ(GetMeshCount3ds(db), unsigned(counts.meshes));
        std::map<std::string, int> faces;
        for (unsigned i = 0; i < GetMeshCount3ds(db); ++i)
        {
            mesh3ds* mesh = nullptr;
            GetMeshByIndex3ds(db, i, &mesh);
            ASSERT_NE(mesh, nullptr);
            // Two meshes of the same name would share one entry here; the mesh count compared
            // above still tells them apart.
            faces[mesh->name] = mesh->faceCount;
            EXPECT_EQ(mesh->texVertexCount, mesh->vertexCount);
            // The group sizes must add up to the face count. This compares totals only: a face
            // listed twice and another left out would cancel.
            int grouped = 0;
            for (unsigned g = 0; g < mesh->materialGroupCount; ++g)
                grouped += mesh->materialGroups[g].faceCount;
            EXPECT_EQ(grouped, mesh->faceCount);
            ASSERT_NE(mesh->smoothGroups, nullptr);
            RelMeshObj3ds(&mesh);
        }
        EXPECT_EQ(faces, counts.faces);
        ASSERT_EQ(GetMaterialCount3ds(db), unsigned(counts.materials));
        for (unsigned i = 0; i < GetMaterialCount3ds(db); ++i)
        {
            material3ds* material = nullptr;
            GetMaterialByIndex3ds(db, i, &material);
            ASSERT_NE(material, nullptr);
            ReleaseMaterial3ds(&material);
        }
        EXPECT_EQ(GetCameraCount3ds(db), unsigned(counts.cameras));
        for (unsigned i = 0; i < GetCameraCount3ds(db); ++i)
        {
            camera3ds* camera = nullptr;
            GetCameraByIndex3ds(db, i, &camera);
            EXPECT_FLOAT_EQ(camera->position.z, 50.0f);
            ReleaseCamera3ds(&camera);
        }
        // The counts file gives one total for lights, while the toolkit counts omni and spotlights
        // apart, so the two are added.
        EXPECT_EQ(GetOmnilightCount3ds(db) + GetSpotlightCount3ds(db), unsigned(counts.lights));
        for (unsigned i = 0; i < GetSpotlightCount3ds(db); ++i)
        {
            light3ds* light = nullptr;
            GetSpotlightByIndex3ds(db, static_cast<int32_t>(i), &light);
            ASSERT_NE(light->spot, nullptr);
            EXPECT_EQ(light->spot->hotspot, 30.0f);
            ReleaseLight3ds(&light);
        }
        EXPECT_EQ(GetObjectNodeCount3ds(db), unsigned(counts.nodes));
        for (unsigned i = 0; i < GetObjectNodeCount3ds(db); ++i)
        {
            kfmesh3ds* motion = nullptr;
            GetObjectMotionByIndex3ds(db, i, &motion);
            ASSERT_NE(motion, nullptr);
            const std::string parent = motion->parentName;
            // The nodes form a chain: node 0 has no parent, node 1 hangs from Parent01, and a
            // later node hangs from Child01.
            EXPECT_EQ(parent, i == 0 ? "" : i == 1 ? "Parent01" : "Child01");
            ReleaseObjectMotion3ds(&motion);
        }
        // No values are compared for the settings and the background. They are read so that the
        // error check below covers their chunks too.
        meshset3ds* settings = nullptr;
        GetMeshSet3ds(db, &settings);
        ReleaseMeshSet3ds(&settings);
        background3ds* background = nullptr;
        GetBackground3ds(db, &background);
        ReleaseBackground3ds(&background);
        EXPECT_FALSE(ftkcontext3ds.ftkerr3ds) << LastErrCodeToString3ds();
        // The database is released while its file is still open, and both are done before the next
        // fixture is opened.
        ReleaseDatabase3ds(&db);
        CloseAllFiles3ds();
    }
}

// Cuts one good file at four lengths and expects an error for each, either while loading or when
// the chunk data is read afterwards.
TEST_F(Ftk3dsLib3ds, TruncatedCopiesEndOnTheErrorList)
{
    std::ifstream in(DIVIVA_TESTDATA "/3ds/lib3ds_scene.3ds", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the cuts distinct and real: above 100 bytes, half the file is at least 50, so the cut
    // at 40 is always shorter than it.
    ASSERT_GT(whole.size(), 100u);
    // Three bytes are less than one chunk header, which takes six: a 2-byte tag and a 4-byte
    // length. The last cut lacks a single byte.
    for (size_t cut : {size_t(3), size_t(40), whole.size() / 2, whole.size() - 1})
    {
        // Each cut has to raise its own error, so nothing may carry over from the one before.
        reset();
        Bytes bytes;
        bytes.raw(whole.substr(0, cut));
        load("cut.3ds", bytes);
        // A cut inside the last chunk's data shows when that data is read.
        if (!ftkcontext3ds.ftkerr3ds)
            DisconnectDatabase3ds(db);
        EXPECT_TRUE(ftkcontext3ds.ftkerr3ds) << cut;
        ReleaseDatabase3ds(&db);
    }
}
