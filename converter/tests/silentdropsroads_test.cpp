// Damaged files whose readers leave out objects, or the whole scene, through the
// import road: each run says on standard error what was left out and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "converter/tests/programrun.h"
#include "converter/tests/scenefixture.h"

using namespace scenebridge::testing;

namespace
{

// Runs the import program on damaged files and compares its exit status, standard error and scene
// text with fixed expectations. Each test copies its input into a temporary folder under a short
// name starting with "in", runs the program with relative names, and then reads back out.txt. The
// first test is driven by a table of rows, so another kind of damage needs only a row and a file.
// The other two check messages of a different shape: a list of names that stops at ten, and a
// failure line. Status 0 is expected throughout, because damaged input still yields a text.
struct DropCase
{
    // Only the extension survives into the copy's name, so the messages speak of "in.3ds" or
    // "in.dez", not of the name given here.
    const char* fixture; // under testdata/fuzz/
    // Held without the "Reading" prefix and without the line end; the test adds both, so a message
    // that goes on after this wording does not match.
    const char* note;    // the line standard error must hold, after the file's name
    // Zero is a real expectation: a file without an Objects section, for one, still ends with
    // status 0 but gives no such record.
    size_t nodes;        // "[Hierarchy," records of the text
};

// The notes of the files damaged in each way; the text still holds what was read.
TEST(SilentDropRoads, EachDamagedFileSaysWhatItsReaderLeftOut)
{
    // Wording, quotes, byte offsets and line numbers are compared character for character, so
    // changing a reader's message means changing its row. Literals split over several lines are
    // joined with nothing between them, which is why the separating blank stands at the end of a
    // piece.
    const DropCase cases[] = {
        {"read3ds/data_chunk_past_holder.3ds",
         "Chunk 0x0EA0 at byte 2150 runs past the end of the chunk holding it: what follows it there is not read", 6},
        {"read3ds/chunk_past_holder.3ds",
         "Chunk 0x4100 at byte 1535 runs past the end of the chunk holding it: it is cut there and what it holds is "
         "read",
         7},
        {"read3ds/main_chunk_without_editor.3ds",
         "The main chunk holds no editor chunk (0x3D3D), so no mesh, material, light or camera is read; its chunk "
         "0x3D3F at byte 16 is not read",
         1},
        {"read3ds/object_node_damaged.3ds", "Mesh \"Box02\" is not read: no node of the key-frame data shows it", 4},
        {"read3ds/keyframe_node_null_tag.3ds",
         "Node header chunk 0xB010 at byte 2487 lies outside a node chunk: its node \"Four01.A\" is not read", 4},
        {"read3ds/keyframe_chunk_size_zero.3ds",
         "Key-frame node chunk 0xB002 at byte 2592 lies outside the key-frame chunk: its node \"Four01.B\" is not "
         "read",
         4},
        // A named object whose kind chunk's tag is damaged (to a null tag, or to one no reader knows).
        {"read3ds/object_kind_null_tag.3ds",
         "Object \"Omni01\" at byte 99 holds no mesh, light or camera chunk (its chunk 0x0000 at byte 112 is "
         "none of them): it is not read",
         2},
        {"read3ds/object_kind_tag_damaged.3ds",
         "Object \"Plane02\" at byte 99 holds no mesh, light or camera chunk (its chunk 0x4500 at byte 113 is "
         "none of them): it is not read",
         2},
        {"dez7read/undefined_type_ascii.dez",
         "3 records of type \"Geometry\" in the Objects section are not read: the definitions list no such type", 2},
        {"dez7read/no_objects_ascii.dez", "The file holds no Objects section: no object is read", 0},
        {"dez7read/no_connections_ascii.dez",
         "The file holds no Connections section: its objects are not linked to each other", 0},
        {"dez7read/duplicate_id_ascii.dez",
         "Object \"skin\" has the identifier 31 of an object read before: links to it reach that one", 2},
        {"dez7read/dangling_connection_ascii.dez",
         "A connection \"OO\" names object 99, which the file does not hold: it is left out", 1},
        {"dez7read/bad_polygon_index_ascii.dez",
         "Geometry \"mesh\" is not read: [Mesh] Bad value in array (PolygonVertexIndex) would cause an out of "
         "bounds access",
         2},
        {"dxf/entities_name_damaged.dxf", "No ENTITIES section is found in the file: no entity is read", 1},
        {"dxf/entities_end_at_endblk.dxf",
         "The ENTITIES section ends at an ENDBLK on line 34: what follows is not read", 2},
        {"obj/face_cut_short.obj", "Face on line 10 has fewer than three corners; left out", 2},
        {"dxf/duplicate_block_r12.dxf",
         "Block \"Part\" is defined again on line 66: that definition is not read; the first, on line 20, is used", 3},
        {"dxf/tables_line_without_code.dxf",
         "Line 15 holds no group code: it is passed over, and what the pairs around it held may not be read", 2},
        {"dxf/polyface_vertex_flags_damaged.dxf",
         "The mesh of \"wall\" is not read: a face names a vertex it does not have (5 of 4; a VERTEX record that "
         "is neither a point, flags 192, nor a face, flags 128, is left out)",
         2},
        {"dez6read/footer_version5_bin.dez",
         "The main section's footer gives version 5844 where the header gives 6100: the file is read as a version "
         "5 file",
         0},
        {"dez6read/model_name_damaged_bin.dez",
         "A connection \"OO\" names object \"Model::a\", which the file's Objects section does not hold: it is "
         "left out",
         1},
        // Control bytes of the damaged name are shown as blanks or as they are.
        {"dez6read/connection_name_damaged_bin.dez",
         "A connection \"OO\" names object \"b\xe0 \", which the file's Objects section does not hold: it is "
         "left out",
         1},
        {"dez6read/no_objects_ascii.dez", "The file holds no Objects section: no object is read", 0},
        {"dez6read/no_connections_ascii.dez",
         "The file holds no Connections section: its objects are not linked to each other or to the scene", 0},
        {"dez6read/unclosed_objects_ascii.dez",
         "The file ends inside a block (damaged or cut short): what the open blocks held after that point is not "
         "read, and records may have been read at the wrong level",
         0},
        {"dez6read/nodes_bin.dez",
         "The Nurb of a Model record is not read: its data are damaged; its node has no attribute", 18},
        {"dez6read/connect_record_name_damaged_bin.dez",
         "Model \"nurb\" is placed under no object by the Connections section: it is not part of the scene's tree",
         17},
        {"dez5read/connection_to_scene_missing_ascii5800.dez",
         "Model \"a\" is placed under no object by the Connections section: it is not part of the scene's tree", 0},
        // A damaged corner list: values that make no face, or a name that is not found.
        {"dez6read/polygon_index_damaged_ascii.dez",
         "The PolygonVertexIndex of \"Model::mesh\" gives no polygon of three corners or more: its mesh has no face",
         2},
        {"dez6read/polygon_index_name_damaged_ascii.dez",
         "\"Model::mesh\" has points but no PolygonVertexIndex: its mesh has no face", 1},
        {"dez6read/unlisted_type_ascii.dez",
         "2 records of type \"Modal\" in the Objects section are not read: the definitions list no such type", 1},
        // A damaged section name leaves the Connect records inside the Objects block.
        {"dez5read/connections_name_damaged_ascii5800.dez",
         "4 records of type \"Connect\" in the Objects section are not read: the definitions list no such type", 0},
        {"dez5read/model_type_damaged_ascii5800.dez",
         "Model \"a\" has no Type and no polygons: it is read as a mesh without polygons", 2},
        {"dez5read/nurb_knot_count_damaged_ascii5800.dez",
         "The Nurb of Model \"surface\" has damaged data (V knot vector definition error (wrong number of data)): it "
         "is kept as read and may give no surface",
         0},
        {"dez5read/nurb_knots_damaged_ascii5800.dez",
         "The Nurb of Model \"surface\" has knots that make no surface: it is kept as read and may give no surface",
         0},
        {"dez7read/connection_kind_damaged_ascii.dez",
         "Connection 2 of the Connections section has a kind, \"QO\", that the reader does not know: it is left out",
         3},
        {"dez6read/connection_kind_damaged_ascii.dez",
         "Connection 4 of the Connections section has a kind, \"QP\", that the reader does not know: it is left out",
         1},
        {"dez5read/connection_kind_damaged_ascii5800.dez",
         "Connection 3 of the Connections section has a kind, \"QP\", that the reader does not know: it is left out",
         2},
        {"dez7read/connections_cut_after_name_ascii.dez",
         "The Connections section holds no block: its objects are not linked to each other", 0},
        {"dez7read/connection_record_name_damaged_ascii.dez",
         "1 record named \"D\" in the Connections section is not read: a connection is a \"C\" record", 2},
        {"dez7read/skin_kind_damaged_ascii.dez",
         "Deformer \"skin\" is of a kind, \"Skhn\", that the reader does not know: it is kept as a plain "
         "deformer, which deforms nothing",
         2},
        // Meshes whose faces were all lost on the way are named where the text leaves them out.
        {"dez6read/full_ascii.dez", "The mesh of node \"b\" holds no polygon: it is left out of the text", 1},
    };
    // One folder serves all rows, so the input and out.txt of earlier rows are still there when a
    // later row runs.
    TempFolder folder;
    for (const DropCase& c : cases)
    {
        // Many rows share the same copied name, so only this trace tells which file a failed check
        // belongs to.
        SCOPED_TRACE(c.fixture);
        // The macro has to expand to a string literal, since it is joined to "/fuzz" by literal
        // concatenation before a path is made of it.
        const std::filesystem::path source = std::filesystem::path(DIVIVA_TESTDATA "/fuzz") / c.fixture;
        // extension() keeps its dot: "obj/face_cut_short.obj" becomes "in.obj".
        const std::string name = "in" + source.extension().string();
        // The second .3ds row finds the first row's in.3ds in place; without overwrite_existing
        // the copy would throw there.
        std::filesystem::copy_file(source, folder.path / name, std::filesystem::copy_options::overwrite_existing);
        // Both file names are relative and out.txt is looked up in the folder afterwards, so the
        // folder passed here must be the one the program resolves names against.
        const RunResult r = run_program(import_arguments(name, "out.txt"), folder.path.string());
        // Leaving something out is reported but is not a failure of the run. EXPECT rather than
        // ASSERT lets the other checks and the remaining rows go on after a mismatch.
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.errors.find("Reading \"" + name + "\": " + c.note + "\n"), std::string::npos) << r.errors;
        // The note alone would not show how much survived; the count catches a reader that drops
        // more, or keeps more, than the row expects.
        EXPECT_EQ(lines_starting(file_text(folder.path / "out.txt"), "[Hierarchy,").size(), c.nodes);
    }
}

// Twelve layers of polylines without faces and one of a face: ten meshes are named, the
// other two counted, and the text holds the face's mesh alone.
TEST(SilentDropRoads, MeshesWithoutPolygonsAreNamedUpToTen)
{
    TempFolder folder;
    // The folder is new, so a plain copy is enough: no earlier in.dxf can be in the way.
    std::filesystem::copy_file(DIVIVA_TESTDATA "/fuzz/dxf/polylines_without_faces.dxf", folder.path / "in.dxf");
    const RunResult r = run_program(import_arguments("in.dxf", "out.txt"), folder.path.string());
    EXPECT_EQ(r.status, 0) << r.errors;
    // One search string spans two lines, so the line for "L7" must be directly followed by the
    // count, which makes it the last mesh named. The count is what remains of the twelve after ten
    // names: 12 - 10 = 2.
    EXPECT_NE(r.errors.find("Reading \"in.dxf\": The mesh of node \"L7\" holds no polygon: it is left out of the "
                            "text\nReading \"in.dxf\": 2 more meshes hold no polygon and are left out of the text\n"),
              std::string::npos)
        << r.errors;
    // The summary line has "2 more meshes" after the file's name, so this prefix does not match it
    // and only the lines naming a mesh are counted.
    EXPECT_EQ(lines_starting(r.errors, "Reading \"in.dxf\": The mesh of node").size(), 10u);
    // A record for each of the twelve meshes without faces would take this count far past two.
    EXPECT_EQ(lines_starting(file_text(folder.path / "out.txt"), "[Hierarchy,").size(), 2u);
}

// A DEZ 7 text file with a closing brace no block opened fails as a damaged file,
// with the text of what was read before the brace.
TEST(SilentDropRoads, Dez7TextWithAStrayClosingBraceIsDamaged)
{
    TempFolder folder;
    // The stored name differs from the copy's, and the expected message uses the copy's name
    // twice.
    std::filesystem::copy_file(DIVIVA_TESTDATA "/fuzz/dez7read/stray_brace_ascii.dez", folder.path / "in.dez");
    const RunResult r = run_program(import_arguments("in.dez", "out.txt"), folder.path.string());
    // The message says "failed", yet the status stays 0 because a text was still written; a caller
    // has to read standard error to learn of the damage.
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix: the failure
    // line must come before anything else on standard error, while later lines are left open.
    EXPECT_EQ(r.errors.rfind("Reading \"in.dez\" failed: File is corrupted in.dez: damaged or cut short; the text "
                             "holds what was read.\n",
                             0),
              0u)
        << r.errors;
    // The same prefix test on the text: it must open with the frame rate record, so an empty
    // out.txt would fail even though the status is 0.
    EXPECT_EQ(file_text(folder.path / "out.txt").rfind("[FrameRate,", 0), 0u);
}

} // namespace
