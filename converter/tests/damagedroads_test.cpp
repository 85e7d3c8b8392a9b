// Damaged and hostile files through the import road: what each reader can read
// reaches the text, what it cannot is reported, and the work stays bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/geometry/dezmesh.h"

using namespace diviva;
using namespace scenebridge::testing;

namespace
{

const std::string kDez7Data = DIVIVA_TESTDATA "/fuzz/dez7read/";

void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The text replaced once in `text` (which must hold it).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Arrays whose stored count differs from the values they hold keep their values: the
// mesh of the file still reaches the text whole.
TEST(DamagedRoads, Dez7ArrayCountsThatDifferFromTheirValuesKeepTheMesh)
{
    const std::string whole = file_text(kDez7Data + "meshes_ascii.dez");
    TempFolder folder;
    write_bytes(folder.path / "whole.dez", whole);
    RunResult r = run_program(import_arguments("whole.dez", "whole.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string expected = file_text(folder.path / "whole.txt");
    ASSERT_EQ(lines_starting(expected, "[Vertex,0,").size(), 5u);
    ASSERT_EQ(lines_starting(expected, "[Polygon,0,").size(), 2u);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Vertices: *15 {", "Vertices: *30 {"},
                                   {"PolygonVertexIndex: *7 {", "PolygonVertexIndex: *14 {"},
                                   {"PolygonVertexIndex: *7 {", "PolygonVertexIndex: *4294967295 {"}})
    {
        SCOPED_TRACE(to);
        write_bytes(folder.path / "counts.dez", replaced(whole, from, to));
        r = run_program(import_arguments("counts.dez", "counts.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors.find("failed"), std::string::npos) << r.errors;
        EXPECT_EQ(file_text(folder.path / "counts.txt"), expected);
    }
}

// A DEZ 7 text file cut anywhere inside its objects is reported as damaged or cut
// short; the run ends as other damaged files do, with the text of what was read.
TEST(DamagedRoads, Dez7TextFilesCutInTheirObjectsAreReported)
{
    const std::string whole = file_text(kDez7Data + "meshes_ascii.dez");
    const size_t objects = whole.find("Objects:  {");
    const size_t connections = whole.find("Connections:  {");
    ASSERT_NE(objects, std::string::npos);
    ASSERT_NE(connections, std::string::npos);
    TempFolder folder;
    for (size_t keep = objects + 20; keep < connections + 40; keep += (connections - objects) / 7)
    {
        SCOPED_TRACE(keep);
        write_bytes(folder.path / "cut.dez", whole.substr(0, keep));
        RunResult r = run_program(import_arguments("cut.dez", "cut.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "Reading \"cut.dez\" failed: File is corrupted cut.dez: damaged or cut short; the text "
                            "holds what was read.\n");
        EXPECT_EQ(file_text(folder.path / "cut.txt").rfind("[FrameRate,", 0), 0u);
    }
}

// Nodes parented to each other or to themselves are kept, the loop cut at one link; the
// run says the scene graph held a cycle and the text holds both nodes.
TEST(DamagedRoads, Dez7NodesParentedInALoopAreKept)
{
    const std::string whole = file_text(kDez7Data + "meshes_ascii.dez");
    TempFolder folder;
    const std::string mutual = replaced(replaced(whole, "C: \"OO\",27,0", "C: \"OO\",27,29"), "C: \"OO\",29,0",
                                        "C: \"OO\",29,27");
    const std::string self = replaced(whole, "C: \"OO\",27,0", "C: \"OO\",27,27");
    for (const std::string& bytes : {mutual, self})
    {
        write_bytes(folder.path / "loop.dez", bytes);
        RunResult r = run_program(import_arguments("loop.dez", "loop.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors.rfind("Reading \"loop.dez\" failed: Cycle(s) detected in the scene graph; the text holds "
                                 "what was read.\n",
                                 0),
                  0u)
            << r.errors;
        const std::string text = file_text(folder.path / "loop.txt");
        EXPECT_EQ(lines_starting(text, "[Hierarchy,").size(), 2u) << text;
        EXPECT_EQ(lines_starting(text, "[Vertex,0,").size(), 5u) << text;
    }
}

// OBJ faces naming vertices far past the list are left out; every other face is kept.
TEST(DamagedRoads, ObjFacesPastTheVertexListLeaveTheOthers)
{
    TempFolder folder;
    write_bytes(folder.path / "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                         "f 1 2 3\nf 1 2 1000000000\nf 2 4 3\nf 1 -1000000000 3\n"
                                         "f 1 2 2147483647\nf 1 4 3\n");
    RunResult r = run_program(import_arguments("far.obj", "far.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors.find("failed"), std::string::npos) << r.errors;
    const std::string text = file_text(folder.path / "far.txt");
    EXPECT_EQ(lines_starting(text, "[Polygon,0,"),
              (std::vector<std::string>{"[Polygon,0,0,3,0,1,2]", "[Polygon,0,1,3,1,3,2]", "[Polygon,0,2,3,0,3,2]"}))
        << text;
}

// A 3DS mesh chunk whose length runs far past the file: every mesh still reaches the text.
TEST(DamagedRoads, A3dsMeshChunkRunningPastTheFileKeepsTheMeshes)
{
    std::string bytes = file_text(DIVIVA_TESTDATA "/3ds/lib3ds_scene.3ds");
    TempFolder folder;
    write_bytes(folder.path / "whole.3ds", bytes);
    RunResult r = run_program(import_arguments("whole.3ds", "whole.txt"), folder.path.string());
    ASSERT_EQ(r.status, 0);
    const std::string expected = file_text(folder.path / "whole.txt");
    ASSERT_EQ(lines_starting(expected, "[Hierarchy,").size(), 7u);
    // The N_TRI_OBJECT of Plane02, between two other meshes.
    ASSERT_EQ(bytes.substr(1535, 2), std::string("\x00\x41", 2));
    bytes.replace(1537, 4, std::string("\xf0\xff\xff\x7f", 4));
    write_bytes(folder.path / "past.3ds", bytes);
    r = run_program(import_arguments("past.3ds", "past.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors.find("failed"), std::string::npos) << r.errors;
    EXPECT_EQ(file_text(folder.path / "past.txt"), expected);
}

// DXF blocks inserting each other tenfold over twelve levels: the expansion stops at a
// bound tied to the file's size, so the run and its text stay small.
TEST(DamagedRoads, DxfBlocksInsertingEachOtherTenfoldStayBounded)
{
    std::string text = "0\nSECTION\n2\nBLOCKS\n";
    for (int i = 0; i < 12; ++i)
    {
        text += "0\nBLOCK\n2\nB" + std::to_string(i) + "\n10\n0\n20\n0\n30\n0\n";
        for (int k = 0; i < 11 && k < 10; ++k)
            text += "0\nINSERT\n2\nB" + std::to_string(i + 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n30\n0\n";
        if (i == 11)
            text += "0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n"
                    "13\n0\n23\n1\n33\n0\n";
        text += "0\nENDBLK\n";
    }
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB0\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n";
    TempFolder folder;
    write_bytes(folder.path / "fan.dxf", text);
    RunResult r = run_program(import_arguments("fan.dxf", "fan.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors.find("failed"), std::string::npos) << r.errors;
    const std::string scene = file_text(folder.path / "fan.txt");
    const size_t nodes = lines_starting(scene, "[Hierarchy,").size();
    EXPECT_GT(nodes, 1000u);
    EXPECT_LE(nodes, 2048 + text.size() / 16 + 2);
    EXPECT_LT(scene.size(), 8000000u);
}

// A key of a 3DS file moved 16.8 million frames out: within the fixed bound for its four
// nodes, but far past what the file's few keys allow. The run ends before sampling.
TEST(DamagedRoads, A3dsKeyMovedFarOutEndsBeforeSampling)
{
    std::string bytes = file_text(DIVIVA_TESTDATA "/3ds/lib3ds_animated.3ds");
    ASSERT_EQ(bytes.substr(1031, 4), std::string("\x14\0\0\0", 4));
    bytes[1034] = '\x01'; // frame 20 + 0x01000000
    TempFolder folder;
    write_bytes(folder.path / "far.3ds", bytes);
    RunResult r = run_program(import_arguments("far.3ds", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "Cannot convert \"far.3ds\": the sampled animation of stack \"Take 001\": 16777237 frames "
                        "of 4 nodes pass the bound of 2000000 samples; \"out.txt\" was not written.\n");
    EXPECT_EQ(folder.files(), std::vector<std::string>{"far.3ds"});
}

// Files named ".3ds" that are not 3DS files are refused by their first bytes, before
// anything else is read: a 2 GiB file of zeros is never read whole.
TEST(DamagedRoads, FilesThatAreNot3dsAreRefusedByTheirFirstBytes)
{
    const std::string png = file_text(DIVIVA_TESTDATA "/fuzz/read3ds/not_3ds_picture");
    ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
    const struct
    {
        const char* name;
        std::string bytes;
        long long size; // grown to this size with zeros that hold no blocks, when larger
        const char* reason;
    } cases[] = {
        {"picture", png, 0, "it starts with chunk tag 0x5089, not a 3DS main chunk"},
        {"zeros", "", 2LL << 30, "it starts with chunk tag 0x0000, not a 3DS main chunk"},
        {"short", "PK\x03", 0, "it starts with chunk tag 0x4B50, not a 3DS main chunk"},
        {"length", std::string("MM\x05\0\0\0", 6) + png, 0,
         "its main chunk states a length of 5 bytes, less than its own header"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        write_bytes(folder.path / "in.3ds", c.bytes);
        if (c.size > 0)
            std::filesystem::resize_file(folder.path / "in.3ds", static_cast<uintmax_t>(c.size));
        RunResult r = run_program(import_arguments("in.3ds", "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.errors, "Cannot read \"in.3ds\": not a 3DS file: " + std::string(c.reason) +
                                "; nothing was written.\n");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"in.3ds"});
    }
}

// A key moved past what a frame number holds (2^31 frames out) ends the run before
// sampling, naming the stack's span and the curve keyed there; nothing is written.
TEST(DamagedRoads, AKeyPastTheFrameCounterIsNamed)
{
    const std::string bytes = replaced(file_text(kDez7Data + "ascii7700.dez"), "a: 0,46186158000,92372316000",
                                       "a: 0,46186158000,3400000000000000000");
    TempFolder folder;
    write_bytes(folder.path / "far.dez", bytes);
    RunResult r = run_program(import_arguments("far.dez", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "Cannot convert \"far.dez\": the sampled animation of stack \"take\" spans 0 s to "
                        "73615129.450689539 s, more frames than a frame number holds: its curve \"\" of "
                        "\"empty.Lcl Translation.X\" keyed at 73615129.450689539 s; \"out.txt\" was not written.\n");
    EXPECT_EQ(folder.files(), std::vector<std::string>{"far.dez"});
}

// Parts a reader leaves out of a damaged file are named on standard error: the run
// still ends well with what was read, and never with a word that the whole file
// did not parse when only a part failed.
TEST(DamagedRoads, PartsLeftOutOfDamagedFilesAreNamed)
{
    const struct
    {
        const char* fixture;
        const char* errors;
    } cases[] = {
        {"/fuzz/colladaread/vcount_past_p.dae",
         "Reading \"in.dae\": Warning: Polygon sizes and indices disagree in <polylist> in geometry \"quad\": 21 "
         "value(s) of <p> make no polygon and 2 polygon(s) get no corners.\n"
         "Reading \"in.dae\": The mesh of node \"polylist\" holds no polygon: it is left out of the text\n"},
        {"/fuzz/colladaread/key_time_nan.dae",
         "Reading \"in.dae\": Warning: Animation \"bone-anim\" of \"bone/translate.X\" is not read: its key times "
         "or values are not all finite numbers, or their counts disagree.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        const std::string name = std::string("in") + std::filesystem::path(c.fixture).extension().string();
        TempFolder folder;
        write_bytes(folder.path / name, file_text(DIVIVA_TESTDATA + std::string(c.fixture)));
        RunResult r = run_program(import_arguments(name, "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(file_text(folder.path / "out.txt").rfind("[FrameRate,", 0), 0u);
    }

    // A COLLADA document that parsed, one of whose meshes is corrupt.
    TempFolder folder;
    write_bytes(folder.path / "in.dae", replaced(file_text(DIVIVA_TESTDATA "/collada/meshes.dae"),
                                                 "<input offset=\"1\" semantic=\"NORMAL\"",
                                                 "<input offset=\"-1\" semantic=\"NORMAL\""));
    RunResult r = run_program(import_arguments("in.dae", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "Reading \"in.dae\" failed: Corrupted data structure; the text holds what was read.\n");
}

// A binary DEZ 7 file cut short says the same.
TEST(DamagedRoads, Dez7BinaryFilesCutShortAreReported)
{
    const std::string whole = file_text(kDez7Data + "meshes_bin.dez");
    TempFolder folder;
    // (The footer after the last record is not a record: a cut there loses nothing.)
    for (size_t keep : {whole.size() / 4, whole.size() / 2, whole.size() - 400})
    {
        SCOPED_TRACE(keep);
        write_bytes(folder.path / "cut.dez", whole.substr(0, keep));
        RunResult r = run_program(import_arguments("cut.dez", "cut.txt"), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "Reading \"cut.dez\" failed: File is corrupted cut.dez: damaged or cut short; the text "
                            "holds what was read.\n");
    }
}

struct DamagedDez7Roads : SceneFixture
{
};

/// The bytes of the scene as a binary DEZ 7 file written in `folder`.
std::string write_dez7(DezManager* manager, DezScene* scene, const std::string& folder)
{
    const std::string path = folder + "/scene.dez";
    DezExporter* exporter = DezExporter::Create(manager, "");
    EXPECT_TRUE(exporter->Initialize(path.c_str(), 0));
    EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    return file_text(path);
}

// Deflated arrays whose stored count is doubled or 2^32-1 keep the values their stream
// holds: the grid reaches the text as the intact file gives it.
TEST_F(DamagedDez7Roads, DeflatedArrayCountsThatDifferFromTheirStreamsKeepTheMesh)
{
    constexpr int kSide = 20; // long enough arrays to be stored deflated
    DezMesh* mesh = Triangle("Grid");
    mesh->InitControlPoints(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        mesh->SetControlPointAt(DezVector4(i % kSide, i / kSide, 0, 0), i);
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            mesh->BeginPolygon();
            for (int corner : {y * kSide + x, y * kSide + x + 1, (y + 1) * kSide + x + 1, (y + 1) * kSide + x})
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    const std::string folder = TempFolder();
    const std::string whole = write_dez7(mManager, mScene, folder);
    RunResult r = run_program(import_arguments("scene.dez", "whole.txt"), folder);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string expected = file_text(folder + "/whole.txt");
    ASSERT_EQ(lines_starting(expected, "[Vertex,0,").size(), size_t(kSide * kSide));

    for (const auto& [array, count] : {std::pair<std::string, uint32_t>{"Vertices", 2 * 3 * kSide * kSide},
                                       {"Vertices", 0xffffffffu},
                                       {"PolygonVertexIndex", 2 * (3 + 4 * (kSide - 1) * (kSide - 1))}})
    {
        SCOPED_TRACE(array + " " + std::to_string(count));
        std::string bytes = whole;
        // Name length, name, then the type code, the count and encoding 1 (deflated).
        const size_t at = bytes.find(char(array.size()) + array);
        ASSERT_NE(at, std::string::npos);
        const size_t value = at + 1 + array.size();
        ASSERT_EQ(bytes[value + 5], 1);
        for (int b = 0; b < 4; ++b)
            bytes[value + 1 + b] = char((count >> (8 * b)) & 0xff);
        write_bytes(folder + "/counts.dez", bytes);
        r = run_program(import_arguments("counts.dez", "counts.txt"), folder);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors.find("failed"), std::string::npos) << r.errors;
        EXPECT_EQ(file_text(folder + "/counts.txt"), expected);
    }
}

// A Vertices array of zeros whose stream inflates a thousandfold, far past what a file
// of its size may inflate to: refused before it is inflated, the array named.
TEST_F(DamagedDez7Roads, AnArrayInflatingFarPastItsFileIsRefusedByName)
{
    DezMesh* mesh = Triangle("Flat");
    mesh->InitControlPoints(3000000); // 72 MB of zeros, a stream of a few hundred kB
    const std::string folder = TempFolder();
    const std::string path = folder + "/bomb.dez";
    DezExporter* exporter = DezExporter::Create(mManager, "");
    ASSERT_TRUE(exporter->Initialize(path.c_str(), 0));
    ASSERT_TRUE(exporter->Export(mScene)) << exporter->GetStatus().GetErrorString();
    exporter->Destroy();
    const std::string bytes = file_text(path);
    ASSERT_LT(bytes.size(), 1000000u);

    RunResult r = run_program(import_arguments("bomb.dez", "bomb.txt"), folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors.rfind("Reading \"bomb.dez\" failed: File is corrupted bomb.dez: array Vertices inflates to "
                             "72000000 bytes, more than the ",
                             0),
              0u)
        << r.errors;
    EXPECT_EQ(file_text(folder + "/bomb.txt").rfind("[FrameRate,", 0), 0u);
}

} // namespace

// A file holding no record of the scene text is refused by name and nothing is
// written; a text with lines it cannot read converts and names each kind once, with
// the first line and how many lines.
TEST(DamagedRoads, TextsWithoutRecordsFailAndUnreadLinesAreNamed)
{
    TempFolder folder;
    const std::string sample = file_text(DIVIVA_TESTDATA "/converter/sample_scene.txt");
    ASSERT_FALSE(sample.empty());
    const struct
    {
        const char* name;
        std::string text;
    } refused[] = {
        {"garbage.txt", file_text(kDez7Data + "bin7400.dez")},
        {"ascii.txt", file_text(kDez7Data + "meshes_ascii.dez")},
        {"empty.txt", ""},
        {"unknown.txt", "[Foo,1]\n[FrameRate]\n\n"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        write_bytes(folder.path / c.name, c.text);
        const RunResult r = run_program(export_arguments(c.name, "out.dez"), folder.path.string());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.errors, std::string("Cannot read \"") + c.name +
                                "\": not a scene text file (no record found); nothing was written.\n");
        EXPECT_FALSE(std::filesystem::exists(folder.path / "out.dez"));
    }

    // Two bad lines after the sample's first record: exit 0, one note per kind.
    const size_t second = sample.find('\n') + 1;
    write_bytes(folder.path / "bad.txt", sample.substr(0, second) + "free text\n[Foo,1]\n[Vertex,99,0,1,2abc,0,0]\n" +
                                             sample.substr(second) + "[Bar]\n");
    const RunResult r = run_program(export_arguments("bad.txt", "out.dez"), folder.path.string());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "Reading \"bad.txt\": skipped a line outside any record, first on line 2\n"
                        "Reading \"bad.txt\": skipped a record of an unknown section, first on line 3 (2 times)\n"
                        "Reading \"bad.txt\": read a field that is not a number as its leading number (0 without "
                        "one), first on line 4\n");
    EXPECT_TRUE(std::filesystem::exists(folder.path / "out.dez"));

    // The sample itself reads without a note.
    write_bytes(folder.path / "sample.txt", sample);
    const RunResult plain = run_program(export_arguments("sample.txt", "sample.dez"), folder.path.string());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.errors, "");
}
