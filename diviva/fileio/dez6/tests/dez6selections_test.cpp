// Selection nodes and sets, generic nodes, containers with their embedded
// template files, and weighted maps of DEZ 6 files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace diviva::testing
{

namespace
{

namespace fs = std::filesystem;

// Definitions come first, then one "Objects" block. Both vectors are taken by value and moved on,
// so a caller can hand over temporaries or pass a named vector and keep its own copy.
std::vector<Dez6Record> ObjectsFile(std::vector<std::string> types, std::vector<Dez6Record> objects)
{
    return {Definitions(std::move(types)), B("Objects", {}, std::move(objects))};
}

// The name carries its class prefix, as in "Container::box". Null stands for two outcomes, no
// object of that name or an object of another class, so a single ASSERT_NE in a test checks both
// existence and type.
template <class T> T* Find(DezReaderDez6* reader, const char* fullName)
{
    DezObject* object = reader->GetImpl()->FindObject(fullName);
    // Is<T>() has to pass before the static_cast, which does no check of its own.
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

/// A string property record of a "Properties60" block.
Dez6Record StringProperty(const char* name, const std::string& value)
{
    return R("Property", {name, "KString", "", value});
}

/// A container record naming its template, with one "Content" field per text.
Dez6Record Container(const std::string& name, const std::string& templateName, const std::vector<std::string>& contents)
{
    // "kept" is a marker rather than a real path. A test that finds it in TemplatePath afterwards
    // knows the reader did not replace the path with that of an extracted file.
    std::vector<Dez6Record> fields = {
        P60({StringProperty("templateName", templateName), StringProperty("templatePath", "kept")})};
    // The order of the texts matters: the first belongs to the container's own template and the
    // next to the templates it extends. An empty list yields a container with no "Content" field
    // at all.
    for (const std::string& content : contents)
        fields.push_back(R("Content", {Dez6Value::Raw(content)}));
    return B("Container", {"Container::" + name, ""}, std::move(fields));
}

std::string Contents(const fs::path& path)
{
    // Binary mode keeps line ends and other bytes as they are. A file that cannot be opened gives
    // an empty string, so comparing with a non-empty text fails for a missing file too.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The regular files below the folder named `name`.
std::vector<fs::path> FilesNamed(const std::string& folder, const std::string& name)
{
    // The whole file name is compared, extension included. The iterator gives no fixed order, so
    // callers check the count before they use an element. The folder itself has to exist, or the
    // iterator throws.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() == name)
            found.push_back(entry.path());
    return found;
}

} // namespace

// Reads four objects in both encodings and checks fields that are present as well as fields left
// out, since a missing field must leave its default.
TEST_F(Dez6ReaderTest, SelectionNodesSetsAndGenericNodesReadTheirFields)
{
    // The two selection nodes complement each other. "verts" has the set flag and vertex indices
    // but no edges or polygons; "all" has all three index lists but no flag.
    const auto records = ObjectsFile(
        {"SelectionNode", "Collection", "GenericNode"},
        {B("SelectionNode", {"SelectionNode::verts", ""},
           {P60({R("Property", {"Note", "KString", "U", "n"})}), R("Node", {"Model::ignored"}),
            R("IsTheNodeInSet", {1}), R("VertexIndexArray", {0, 4, 2, 7, 1})}),
         B("SelectionNode", {"SelectionNode::all", ""},
           {R("VertexIndexArray", {3}), R("EdgeIndexArray", {5, 6}), R("PolygonIndexArray", {1, 0, 2})}),
         B("Collection", {"Collection::set", "SelectionSet"}, {P60({R("Property", {"Tag", "int", "U", 3})})}),
         B("GenericNode", {"GenericNode::g", ""}, {P60({R("Property", {"Weight", "double", "U", 0.5})})})});
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        ReadScene(Write(records, binary), &ok);
        // A failed ASSERT leaves the test function, so the second encoding does not run after a
        // failed read in the first.
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* verts = Find<DezSelectionNode>(mReader.get(), "SelectionNode::verts");
        auto* all = Find<DezSelectionNode>(mReader.get(), "SelectionNode::all");
        ASSERT_NE(verts, nullptr);
        ASSERT_NE(all, nullptr);
        EXPECT_TRUE(verts->mIsTheNodeInSet);
        // This node has no "IsTheNodeInSet" record, so false is the value expected when the field
        // is absent.
        EXPECT_FALSE(all->mIsTheNodeInSet);
        // Copies the array into a vector, which the test macros can compare and print. Order is
        // kept, so {0, 4, 2, 7, 1} must come back unsorted.
        auto list = [](const DezArray<int>& values)
        {
            std::vector<int> out;
            for (int i = 0; i < values.GetCount(); ++i)
                out.push_back(values[i]);
            return out;
        };
        EXPECT_EQ(list(verts->mVertexIndexArray), (std::vector<int>{0, 4, 2, 7, 1}));
        // Index lists without a record stay empty.
        EXPECT_TRUE(verts->mEdgeIndexArray.GetCount() == 0 && verts->mPolygonIndexArray.GetCount() == 0);
        EXPECT_TRUE(verts->FindProperty("Note").IsValid());
        // "Node" names nothing: the selected object comes from the connections only.
        EXPECT_EQ(verts->GetSelectionObject(), nullptr);
        EXPECT_EQ(list(all->mVertexIndexArray), (std::vector<int>{3}));
        EXPECT_EQ(list(all->mEdgeIndexArray), (std::vector<int>{5, 6}));
        EXPECT_EQ(list(all->mPolygonIndexArray), (std::vector<int>{1, 0, 2}));

        // The record's second value, "SelectionSet", goes with the class expected here, while the
        // lookup still uses the "Collection::" prefix of the record's name.
        auto* set = Find<DezSelectionSet>(mReader.get(), "Collection::set");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->FindProperty("Tag").Get<int>(), 3);
        auto* generic = Find<DezGenericNode>(mReader.get(), "GenericNode::g");
        ASSERT_NE(generic, nullptr);
        EXPECT_DOUBLE_EQ(generic->FindProperty("Weight").Get<double>(), 0.5);
    }
}

TEST_F(Dez6ReaderTest, ContainersExtractTheirTemplateAndTheTemplatesItExtends)
{
    // The template extends two others, but its container carries just one more "Content". That
    // leaves lib.parts.missing without a text of its own.
    const std::string base = "<templates><template><extends template='lib.parts.extra'/>"
                             "<extends template='lib.parts.missing'/></template></templates>";
    // Three shapes of container: a dotted name with two texts, a name without a dot, and one with
    // no text at all.
    const auto records =
        ObjectsFile({"Container"}, {Container("box", "studio.props.base", {base, "<templates/>"}),
                                    Container("plain", "single", {"<templates/>"}),
                                    Container("bare", "no.content", {})});
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        ReadScene(Write(records, binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();

        // One folder below "templates" per part of the dotted name but the last.
        auto* box = Find<DezContainer>(mReader.get(), "Container::box");
        ASSERT_NE(box, nullptr);
        // For "studio.props.base" the path must end in templates/studio/props/base.template. The
        // checks below walk it from the file name up to the "templates" folder.
        const fs::path path(box->TemplatePath.Get().Buffer());
        EXPECT_EQ(path.filename(), "base.template");
        EXPECT_EQ(path.parent_path().filename(), "props");
        EXPECT_EQ(path.parent_path().parent_path().filename(), "studio");
        EXPECT_EQ(path.parent_path().parent_path().parent_path().filename(), "templates");
        // rfind with position 0 can match only at the start, so a result of 0 means the path
        // begins with the test folder. The added "/" keeps a sibling folder with a longer name
        // from matching.
        EXPECT_EQ(path.string().rfind(mDir + "/", 0), 0u) << path;
        EXPECT_EQ(Contents(path), base);
        // The first extended template takes the second "Content"; the one without
        // a field of its own is not written.
        const auto extra = FilesNamed(mDir, "extra.template");
        // The count is asserted first because the next lines index element 0.
        ASSERT_EQ(extra.size(), 1u);
        EXPECT_EQ(extra[0].parent_path().filename(), "parts");
        EXPECT_EQ(Contents(extra[0]), "<templates/>");
        // "base" uses the first text and "extra" the second, so nothing remains to write for this
        // name.
        EXPECT_TRUE(FilesNamed(mDir, "missing.template").empty());

        // A name without "." is the file name itself.
        auto* plain = Find<DezContainer>(mReader.get(), "Container::plain");
        ASSERT_NE(plain, nullptr);
        const fs::path plainPath(plain->TemplatePath.Get().Buffer());
        EXPECT_EQ(plainPath.filename(), "single.template");
        EXPECT_EQ(plainPath.parent_path().filename(), "templates");
        EXPECT_TRUE(fs::is_regular_file(plainPath));

        // No "Content": the path read with the properties stays.
        auto* bare = Find<DezContainer>(mReader.get(), "Container::bare");
        ASSERT_NE(bare, nullptr);
        EXPECT_STREQ(bare->TemplatePath.Get().Buffer(), "kept");
        // Removes the extracted files before the next pass. Otherwise templates left by the ascii
        // pass could satisfy the checks of the binary pass.
        fs::remove_all(Path("in.dzm"));
    }
}

TEST_F(Dez6ReaderTest, ContainersExtractNothingWhenEmbeddedDataStayInTheFile)
{
    // The option has to be set before the scene is read, since extraction happens during the read.
    SetImportOption("ExtractEmbeddedData", false);
    bool ok = false;
    ReadScene(Write(ObjectsFile({"Container"}, {Container("box", "lib.base", {"<templates/>"})}), true), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* box = Find<DezContainer>(mReader.get(), "Container::box");
    ASSERT_NE(box, nullptr);
    // The record does carry a "Content" text here, so the unchanged marker shows the effect of the
    // option and not of a missing field.
    EXPECT_STREQ(box->TemplatePath.Get().Buffer(), "kept");
    EXPECT_TRUE(FilesNamed(mDir, "base.template").empty());
}

// Puts one container per odd template name into a single file, reads it once, then checks each
// container's path and finally where template files exist on disk.
TEST_F(Dez6ReaderTest, ContainerTemplateNamesNeverLeadOutOfTheTemplateFolder)
{
    // Each name is the container's "templateName"; '#' becomes a NUL byte in the file.
    const std::string unique = "t" + std::to_string(::getpid());
    // At 300 characters this is longer than the 255 bytes that common file systems allow for one
    // name. It is used both as a folder part and as the file name.
    const std::string longPart(300, 'd');
    struct Case
    {
        std::string name;
        std::string written; // the file name expected below "templates", or "" for none
    };
    // A name with an empty `written` must leave the path at "kept". In "/abs.<unique>a" the part
    // after the dot becomes the file name. In "lib.nul#/../../<unique>" the name ends at the NUL
    // byte, so "lib.nul" remains and gives nul.template.
    const std::vector<Case> cases = {
        {"..", ""},
        {"../../" + unique, ""},
        {"/abs", ""},
        {"/abs." + unique + "a", unique + "a.template"},
        {"lib..\\" + unique, ""},
        {"lib.nul#/../../" + unique, "nul.template"},
        {"lib." + longPart + "." + unique + "b", ""},
        {"lib." + longPart, ""},
    };
    // The container's number is its index in `cases`, from "c0" on, which is how the check loop
    // finds the matching expectation.
    std::vector<Dez6Record> objects;
    for (size_t i = 0; i < cases.size(); ++i)
        objects.push_back(Container("c" + std::to_string(i), cases[i].name, {"<templates/>"}));
    const std::string path = Write(ObjectsFile({"Container"}, objects), true);
    {
        // The NUL byte goes in after writing: the field writer takes C strings.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The whole file is read to find the offset of the placeholder. The seekp that follows is
        // also needed because a file stream must be repositioned between reading and writing.
        std::string bytes((std::istreambuf_iterator<char>(file)), {});
        const size_t at = bytes.find("nul#");
        // Without a match, at + 3 would be a meaningless offset and the write would land in the
        // wrong place.
        ASSERT_NE(at, std::string::npos);
        // Adding 3 steps over "nul" and lands on '#'. Exactly one byte is overwritten, so the
        // file's size and the lengths stored in it stay right.
        file.seekp(static_cast<std::streamoff>(at + 3));
        file.put('\0');
    }
    bool ok = false;
    ReadScene(path, &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    const fs::path templates = fs::path(Path("in.dzm")) / "templates";
    // Two of the cases do write a template, so the folder must exist.
    ASSERT_TRUE(fs::is_directory(templates));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto* container = Find<DezContainer>(mReader.get(), ("Container::c" + std::to_string(i)).c_str());
        ASSERT_NE(container, nullptr);
        const std::string templatePath = container->TemplatePath.Get().Buffer();
        if (cases[i].written.empty())
        {
            // A refused name does not fail the read. The container is still there and keeps the
            // path from its properties.
            EXPECT_EQ(templatePath, "kept");
            continue;
        }
        EXPECT_EQ(fs::path(templatePath).filename(), cases[i].written);
        // The path must begin with the template folder, and the next check rules out a ".."
        // further along that would lead out again.
        EXPECT_EQ(templatePath.rfind(templates.string() + "/", 0), 0u) << templatePath;
        EXPECT_EQ(templatePath.find(".."), std::string::npos) << templatePath;
    }
    // Nothing escaped: not beside the file, not above it, not in the temporary folder.
    std::vector<fs::path> all;
    // Searches by extension instead of by name, so a template written under an unexpected name is
    // found as well.
    for (const auto& entry : fs::recursive_directory_iterator(mDir))
        if (entry.is_regular_file() && entry.path().extension() == ".template")
            all.push_back(entry.path());
    // Matches the two cases with a non-empty `written`.
    EXPECT_EQ(all.size(), 2u);
    for (const fs::path& file : all)
        EXPECT_EQ(file.string().rfind(templates.string() + "/", 0), 0u) << file;
    // These are the endings the cases add to the unique name. Each is looked for in the parent of
    // the test folder, in the temporary folder and in the root, the places where "../" or a
    // leading "/" could have led.
    for (const char* suffix : {"", "a", "b"})
    {
        const std::string name = unique + suffix + ".template";
        EXPECT_FALSE(fs::exists(fs::path(mDir).parent_path() / name)) << name;
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / name)) << name;
        EXPECT_FALSE(fs::exists(fs::path("/") / name)) << name;
    }
}

TEST_F(Dez6ReaderTest, WeightedMapsReadTheirMappingDirectly)
{
    // No object record reads a weighted map: its reader is called inside a block.
    using Mapping = DezWeightedMapping;
    // `read` is the expected return value of the reader, and also tells whether the map has a
    // mapping afterwards.
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> fields;
        bool read;
        const char* links; // "source>destination:weight " per link
    };
    // An "IndexMapping" holds a source index, a pair count, then that many destination and weight
    // pairs. {0, 2, 0, 0.25, 1, 0.75} gives 0>0:0.25 and 0>1:0.75. A count of 1000000 with one
    // pair present yields that one link, and source 5 of 2 is dropped. Missing, negative or huge
    // counts make the read return false.
    const std::vector<Case> cases = {
        {"full",
         {R("PatchVersion", {100}), R("SourceCount", {3}), R("DestinationCount", {2}),
          R("IndexMapping", {0, 2, 0, 0.25, 1, 0.75}), R("IndexMapping", {2, 1, 1, 1.0})},
         true,
         "0>0:0.25 0>1:0.75 2>1:1 "},
        {"pairs beyond the field and indices outside",
         {R("SourceCount", {2}), R("DestinationCount", {2}), R("IndexMapping", {1, 1000000, 1, 0.5}),
          R("IndexMapping", {5, 1, 0, 1.0})},
         true,
         "1>1:0.5 "},
        {"no destination count", {R("SourceCount", {3})}, false, ""},
        {"no source count", {R("DestinationCount", {2})}, false, ""},
        {"negative", {R("SourceCount", {2}), R("DestinationCount", {-1})}, false, ""},
        {"huge", {R("SourceCount", {2000000000}), R("DestinationCount", {2000000000})}, false, ""},
    };
    // The maps are written in the order of `cases`, because the loop below opens one "Map" field
    // per case and relies on both running in step.
    std::vector<Dez6Record> maps;
    for (const Case& c : cases)
        maps.push_back(B("Map", {c.name}, c.fields));
    DezReaderDez6* reader = OpenReader(Write(maps, true));
    ASSERT_NE(reader, nullptr);
    DezReaderDez6_Impl& impl = *reader->GetImpl();
    // The main section must be open before its fields can be read. A normal scene read is not run
    // here, so the test does it itself.
    ASSERT_TRUE(impl.mIO->ProjectOpenMainSection());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* map = DezGeometryWeightedMap::Create(mManager, c.name);
        // The field is opened before its block, and the two are closed in reverse order. Both are
        // closed even when the reader returned false, so that the next case starts at the next
        // map.
        ASSERT_TRUE(impl.mIO->FieldReadBegin("Map") && impl.mIO->FieldReadBlockBegin());
        EXPECT_EQ(impl.ReadGeometryWeightedMap(*map), c.read);
        impl.mIO->FieldReadBlockEnd();
        impl.mIO->FieldReadEnd();
        const Mapping* mapping = map->GetValues();
        // A refused map must be left with no mapping at all, not with an empty one.
        ASSERT_EQ(mapping != nullptr, c.read);
        if (!mapping)
            continue;
        // Turns the links into one string, ordered by source. Default stream output prints 1.0 as
        // "1", hence "2>1:1 " in the expected text. Source 1 of the first case has no links and
        // adds nothing.
        std::ostringstream links;
        for (int s = 0; s < mapping->GetElementCount(Mapping::eSource); ++s)
            for (int r = 0; r < mapping->GetRelationCount(Mapping::eSource, s); ++r)
            {
                // The cast gives access to GetRelation through the const pointer; the link is only
                // read.
                const Mapping::Element& link = const_cast<Mapping*>(mapping)->GetRelation(Mapping::eSource, s, r);
                links << s << ">" << link.mIndex << ":" << link.mWeight << " ";
            }
        EXPECT_EQ(links.str(), c.links);
    }
}

} // namespace diviva::testing
