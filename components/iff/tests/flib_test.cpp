// The FL file library: bytes written for chunks and groups of both families, the
// error numbers of its rules, reading IFF files of other programs (hex fixtures in
// testdata/iff), streams, and names that must stay plain paths.
#include "components/aw/Base/Utility/tests/processscratchfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "components/iff/flib.h"

namespace
{
// Packs four characters with the first in the top byte, so ids compare as numbers in the order of
// their bytes in a file: "FOR4" gives 0x464f5234. The array of five accepts a literal of exactly
// four characters plus its zero, and the uint8_t casts keep a negative char from spreading its
// sign into the higher bytes.
constexpr uint32_t tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Repeated calls have to name the same folder, since the tests write a file through one call and
// look for it through another. All tests share it, so each uses file names of its own.
std::string folder()
{
    return ProcessScratchFolder("flibtest");
}

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Characters that are not hex digits are skipped, so blanks may stand anywhere, even inside a
// pair. The first digit of a pair waits in `high`: for "46", 4 waits, then 4 * 16 + 6 gives the
// byte 0x46. A last digit without a partner is dropped.
std::string unhex(const std::string& text)
{
    std::string bytes;
    int high = -1;
    for (char c : text)
    {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        if (v < 0)
            continue;
        if (high < 0)
            high = v;
        else
        {
            bytes += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return bytes;
}

// A file that cannot be opened reads as an empty string. On a fifo the call blocks until a writer
// has opened it and closed it again, which the stream test relies on.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string writeFile(const std::string& name, const std::string& bytes)
{
    // An existing file of that name is replaced. The temporary stream is destroyed at the end of
    // its statement, so the bytes are flushed and the file closed before the path is returned.
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A hex fixture of testdata/iff (text; "#" starts a comment line).
std::string fixture(const std::string& name)
{
    // A fixture that is not found yields an empty string, which the caller must check. Lines are
    // joined without their line ends, so a pair of digits may even be split across two lines.
    std::ifstream in(std::string(DIVIVA_TESTDATA) + "/iff/" + name);
    std::string line;
    std::string text;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            text += line;
    return unhex(text);
}

std::string written(const std::string& path)
{
    return hex(readFile(path));
}

// The FL functions a walk needs, for each family.
struct Walk4
{
    using File = _FLfile;
    using Size = int32_t;
    static File* open(const char* p) { return FLopen(p, "r"); }
    static int close(File* f) { return FLclose(f); }
    static int bgnget(File* f, uint32_t* id, Size* n) { return FLbgnget(f, id, n); }
    static int endget(File* f) { return FLendget(f); }
    static int bgnrgroup(File* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup(f, id, type); }
    static int endrgroup(File* f) { return FLendrgroup(f); }
};

// Gives the 64-bit family the same member names as Walk4, so that walk() is written once. Size has
// to differ, because the size is returned through a pointer of that exact type.
struct Walk8
{
    using File = _FLfile8;
    using Size = int64_t;
    static File* open(const char* p) { return FLopen8(p, "r"); }
    static int close(File* f) { return FLclose8(f); }
    static int bgnget(File* f, uint32_t* id, Size* n) { return FLbgnget8(f, id, n); }
    static int endget(File* f) { return FLendget8(f); }
    static int bgnrgroup(File* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup8(f, id, type); }
    static int endrgroup(File* f) { return FLendrgroup8(f); }
};

// The reverse of tag(). The added zero ends the string, so an id that contains a zero byte would
// come out shorter than four characters.
std::string text(uint32_t id)
{
    const char t[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
    return t;
}

// Walks a whole file: chunk ids, "(" and the type for groups, ")" at their ends.
// Stops at the first error (left in FLerror) or at the end of the file.
template <class W>
std::string walk(const std::string& path)
{
    typename W::File* f = W::open(path.c_str());
    if (!f)
        return "(not opened)";
    std::string seen;
    // Counts the groups entered and not yet left. FL_END at a depth above zero closes the
    // innermost group; at depth zero it falls through to the last branch and ends the walk.
    int depth = 0;
    for (;;)
    {
        uint32_t id = 0;
        typename W::Size size = 0;
        const int r = W::bgnget(f, &id, &size);
        if (r == FL_GROUP)
        {
            // FL_GROUP only announces a group. It must be entered with the group call, which also
            // delivers its type, before its members can be read.
            uint32_t type = 0;
            if (W::bgnrgroup(f, &id, &type) != 0)
                break;
            seen += text(id) + "(" + text(type) + " ";
            ++depth;
        }
        else if (r == 0)
        {
            // The content is not read; ending the chunk at once moves on to the next item. The id
            // is noted before that, so a chunk whose end fails still shows in the result.
            seen += text(id) + " ";
            if (W::endget(f) != 0)
                break;
        }
        else if (r == FL_END && depth > 0)
        {
            seen += ")";
            --depth;
            if (W::endrgroup(f) != 0)
                break;
        }
        else
            break;
    }
    // The error is taken before the file is closed and put back afterwards, so callers see the
    // error of the walk and not whatever closing leaves behind.
    const int error = FLerror();
    W::close(f);
    FLseterror(error);
    return seen;
}
} // namespace

TEST(FLib, ChunkPaddingOfBothFamilies)
{
    const std::string p4 = folder() + "/pad4.iff";
    _FLfile* f = FLopen(p4.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    EXPECT_EQ(FLputchunk(f, tag("ABCD"), 5, "hello"), 0);
    EXPECT_EQ(FLendwgroup(f), 0);
    EXPECT_EQ(FLclose(f), 0);
    // The group size 0x14 is 20: 4 for the type, 8 for the chunk header, 5 for "hello" and 3 zero
    // bytes that fill up to a multiple of four. The chunk's own size stays 5, without the padding.
    EXPECT_EQ(written(p4), "464f523400000014" "54455354" "4142434400000005" "68656c6c6f000000");

    const std::string pm = folder() + "/padm.iff";
    f = FLopen(pm.c_str(), "w");
    ASSERT_EQ(FLbgnwgroup(f, tag("FORM"), tag("TEST")), 0);
    EXPECT_EQ(FLputchunk(f, tag("ABCD"), 3, "abc"), 0);
    EXPECT_EQ(FLclose(f), 0); // closing completes the open group
    // FORM pads to two bytes, not four: 4 + 8 + 3 + 1 makes 16, or 0x10.
    EXPECT_EQ(written(pm), "464f524d00000010" "54455354" "4142434400000003" "61626300");

    const std::string p8 = folder() + "/pad8.iff";
    _FLfile8* g = FLopen8(p8.c_str(), "w");
    ASSERT_EQ(FLbgnwgroup8(g, tag("FOR8"), tag("TEST")), 0);
    EXPECT_EQ(FLputchunk8(g, tag("ABCD"), 3, "abc"), 0);
    EXPECT_EQ(FLendwgroup8(g), 0);
    EXPECT_EQ(FLclose8(g), 0);
    // In the FOR8 family an id is followed by four zero bytes and a 64-bit size, so a header takes
    // 16 bytes, and data is padded to eight. The group size is 4 + 16 + 3 + 5 = 28, or 0x1c.
    EXPECT_EQ(written(p8), "464f523800000000" "000000000000001c" "54455354" "4142434400000000" "0000000000000003"
                           "6162630000000000");
}

TEST(FLib, WritingRules)
{
    const std::string p = folder() + "/rules.iff";
    _FLfile* f = FLopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Neither a property group's id nor a plain chunk may begin while no group is open. The
    // refusals leave the file usable, as the group opened next shows.
    EXPECT_EQ(FLbgnput(f, tag("PROP"), 4), FL_ETOPLEVEL);
    EXPECT_EQ(FLbgnput(f, tag("DATA"), 4), FL_ETOPLEVEL);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    EXPECT_EQ(FLbgnwgroup(f, tag("PROP"), tag("TEST")), FL_EPROP);
    // Inside a FOR4 group an id that belongs to another family is refused, while "FORX" further
    // down names no family and passes as an ordinary chunk.
    EXPECT_EQ(FLbgnput(f, tag("FOR5"), 4), FL_EFAMILY);
    EXPECT_EQ(FLbgnwgroup(f, tag("FOR4"), 0x80000000u), FL_ENEGTYPE);
    ASSERT_EQ(FLbgnput(f, tag("DATA"), 8), 0);
    // The position is kept to show that a put which is too long writes nothing at all. The chunk
    // declares 8 bytes, so 10 are refused as a whole, and the 8 put afterwards still fit exactly.
    const int32_t at = FLtell(f);
    EXPECT_EQ(FLput(f, "0123456789", 10), 0);
    EXPECT_EQ(FLerror(), FL_ETOOLONG);
    EXPECT_EQ(FLtell(f), at);
    EXPECT_EQ(FLput(f, "01234567", 8), 8);
    EXPECT_EQ(FLendput(f), 0);
    EXPECT_EQ(FLbgnput(f, tag("FORX"), 0), 0); // a plain chunk
    EXPECT_EQ(FLendput(f), 0);
    // A property group is accepted here because its parent is a list; the same kind of group
    // directly inside the FOR4 group gave FL_EPROP above.
    ASSERT_EQ(FLbgnwgroup(f, tag("LIS4"), tag("TEST")), 0);
    EXPECT_EQ(FLbgnwgroup(f, tag("PRO4"), tag("TEST")), 0);
    EXPECT_EQ(FLendwgroup(f), 0);
    EXPECT_EQ(FLendwgroup(f), 0);
    // The size of a typed chunk includes its leading type word: 4 bytes for the word and 2 for
    // "xy" make 6.
    EXPECT_EQ(FLputchunkTyped(f, tag("TYPD"), 6, "xy", tag("ABCD")), 0);
    // Declares 4 bytes but delivers 2, so ending the chunk must fail. The last read of this test
    // depends on the header this leaves behind.
    ASSERT_EQ(FLbgnput(f, tag("SHRT"), 4), 0);
    EXPECT_EQ(FLput(f, "ab", 2), 2);
    EXPECT_EQ(FLendput(f), FL_EBADSIZE);
    EXPECT_EQ(FLclose(f), 0);

    // The file reads back item by item.
    f = FLopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    uint32_t id = 0;
    uint32_t type = 0;
    int32_t size = 0;
    // The item at the top is a group, so asking for a chunk fails. The failure does not consume
    // it: the next call enters that same group.
    EXPECT_EQ(FLgetchunk(f, &id, &size), nullptr);
    EXPECT_EQ(FLerror(), FL_ETOPREAD);
    ASSERT_EQ(FLbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(type, tag("TEST"));
    EXPECT_EQ(FLbgnget(f, &id, &size), 0);
    EXPECT_EQ(FLbgnget(f, &id, &size), 0); // the same chunk again
    EXPECT_EQ(id, tag("DATA"));
    EXPECT_EQ(size, 8);
    EXPECT_EQ(FLendget(f), 0);
    // The chunk is empty, yet the result is not null, so null can stand for failure alone. No
    // FLendget follows, as the next item can be begun directly.
    void* data = FLgetchunk(f, &id, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(id, tag("FORX"));
    EXPECT_EQ(FLbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(id, tag("LIS4"));
    EXPECT_EQ(FLbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(id, tag("PRO4"));
    EXPECT_EQ(FLendrgroup(f), 0);
    EXPECT_EQ(FLendrgroup(f), 0);
    char* typed = static_cast<char*>(FLreadchunk(f, &id, &size));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(size, 6);
    uint32_t word = 0;
    // Copied rather than read through a cast pointer, which would break the aliasing rules for a
    // char buffer.
    std::memcpy(&word, typed, 4);
    EXPECT_EQ(word, tag("ABCD")); // host order, as given
    EXPECT_EQ(std::string(typed + 4, 2), "xy");
    FLfree(typed);
    // A refused end leaves the header as written: it claims more than the group holds.
    EXPECT_EQ(FLbgnget(f, &id, &size), FL_EBADSIZE);
    EXPECT_EQ(FLclose(f), 0);
}

TEST(FLib, OpeningErrors)
{
    EXPECT_EQ(FLopen((folder() + "/x").c_str(), "a"), nullptr);
    EXPECT_EQ(FLerror(), FL_EMODE);
    EXPECT_EQ(FLopen(nullptr, "r"), nullptr);
    EXPECT_EQ(FLerror(), FL_EMODE);
    // FL_ESYSTEM says only that the system refused; the errno value behind it comes from
    // FLoserror.
    EXPECT_EQ(FLopen((folder() + "/missing").c_str(), "r"), nullptr);
    EXPECT_EQ(FLerror(), FL_ESYSTEM);
    EXPECT_EQ(FLoserror(), ENOENT);
    const std::string empty = writeFile("empty", "");
    // Opening for reading also fails when there is nothing to read, as with an empty file, or when
    // the path is a folder.
    EXPECT_EQ(FLopen(empty.c_str(), "r"), nullptr);
    EXPECT_EQ(FLopen8(folder().c_str(), "r"), nullptr);
}

TEST(FLib, UnknownSizeOnStreamsAndSeeks)
{
    const std::string fifo = folder() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a fifo for writing blocks until someone opens it for reading, so the reader needs a
    // thread of its own and has to start before FLopen.
    std::thread reader([&] { received = readFile(fifo); });
    _FLfile* f = FLopen(fifo.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FLseek(f, 0, 2), FL_ENOEND);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    ASSERT_EQ(FLbgnput(f, tag("TEXT"), -1), 0);
    EXPECT_EQ(FLputs(f, "abc"), 0);
    EXPECT_EQ(FLendput(f), 0);
    EXPECT_EQ(FLendwgroup(f), 0);
    EXPECT_EQ(FLclose(f), 0);
    // The reader sees the end of its input only once the file is closed, and `received` may be
    // looked at only after the join.
    reader.join();
    // A pipe cannot be rewound to fill in sizes, so both headers keep a marked size with the top
    // bit set. The text is "abc" with its terminating zero; an EOVC record follows the chunk, and
    // GEND closes the group.
    EXPECT_EQ(hex(received), "464f523480000002" "54455354" "5445585480000002" "61626300" "454f564380000000"
                             "47454e4400000000");

    // Read back from a stream: the terminator ends the chunk, "GEND" the group.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << received; });
    f = FLopen(fifo.c_str(), "r");
    ASSERT_NE(f, nullptr);
    uint32_t id = 0;
    uint32_t type = 0;
    int32_t size = 0;
    ASSERT_EQ(FLbgnrgroup(f, &id, &type), 0);
    EXPECT_EQ(FLbgnget(f, &id, &size), 0);
    char text[16];
    EXPECT_NE(FLgets(f, text, sizeof text), nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(FLendget(f), 0);
    EXPECT_EQ(FLbgnget(f, &id, &size), FL_END);
    EXPECT_EQ(FLendrgroup(f), 0);
    // A pipe has no known end to measure from, and offset 0 lies behind the bytes already read, so
    // the two seeks fail with different errors.
    EXPECT_EQ(FLseek(f, 0, 2), FL_ENOEND);
    EXPECT_EQ(FLseek(f, 0, 0), FL_EBACKSEEK);
    EXPECT_EQ(FLclose(f), 0);
    writer.join();

    // The same group on a seekable file gets its size filled in.
    const std::string p = folder() + "/filled.iff";
    f = FLopen(p.c_str(), "w");
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    ASSERT_EQ(FLbgnput(f, tag("TEXT"), -1), 0);
    EXPECT_EQ(FLputs(f, "abcde"), 0);
    EXPECT_EQ(FLclose(f), 0);
    // Closing ends both the open chunk and the open group. The text counts 6 bytes with its
    // terminating zero, and the group 4 + 8 + 6 + 2 = 20, or 0x14, because the two padding bytes
    // belong to the group only.
    EXPECT_EQ(written(p), "464f523400000014" "54455354" "5445585400000006" "616263646500" "0000");
}

TEST(FLib, ReadsIffFilesOfOtherPrograms)
{
    struct Case
    {
        const char* file;
        const char* items; // what a walk sees: ids of chunks, "(" type for groups, ")" at ends
        int error;         // FLerror after the walk (0: a clean end)
    };
    // Where an error is expected, the items hold what was seen before it, so a group that was
    // never left has no ")". An empty string means that the walk failed before it entered the
    // first group.
    const Case cases[] = {
        {"iff85_form.hex", "FORM(ILBM BMHD CMAP BODY )", 0},
        {"iff85_cat_list_prop.hex", "CAT (ANIM LIST(ILBM PROP(ILBM BMHD )FORM(ILBM BODY ))FORM(8SVX VHDR ))", 0},
        {"for4_unknown_size.hex", "FOR4(CACH VRSN FOR4(MYCH TIME ))", 0},
        {"for4_trailing_bytes.hex", "FOR4(CACH STIM )", 0},
        {"for4_truncated.hex", "", FL_EBADSIZE},
        {"for8_cache.hex", "FOR8(CACH VRSN STIM ETIM )FOR8(MYCH TIME CHNM SIZE FVCA )", 0},
        {"for4_oversized_chunk.hex", "FOR4(CACH ", FL_EBADSIZE},
        {"for4_bad_family.hex", "FOR4(CACH ", FL_EFAMILY},
    };
    for (const Case& c : cases)
    {
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        const std::string path = writeFile(c.file, bytes);
        // The family is chosen by the file name, so a new 64-bit fixture has to begin with "for8".
        const bool wide = std::string(c.file).find("for8") == 0;
        // A number left by an earlier test or case would otherwise be taken for an error of this
        // walk, since a clean walk is expected to end with 0.
        FLseterror(0);
        const std::string seen = wide ? walk<Walk8>(path) : walk<Walk4>(path);
        EXPECT_EQ(seen, c.items) << c.file;
        EXPECT_EQ(FLerror(), c.error) << c.file;
    }
}

TEST(FLib, SpecialNamesArePlainPaths)
{
    // Names without a folder land in the scratch folder, never in the working one.
    const std::string old = [] {
        char b[4096];
        return std::string(getcwd(b, sizeof b) ? b : "/");
    }();
    // The working folder belongs to the whole process, so it is put back below for the tests that
    // run after this one.
    ASSERT_EQ(chdir(folder().c_str()), 0);
    const std::string marker = folder() + "/m";
    // The first three names would create the marker file if their text were run as a command.
    const std::string names[] = {"|touch " + marker, "pipe:touch " + marker, "drv:touch " + marker,
                                 "fd:0", "mem:0x1000,16", "mmap:" + marker};
    for (const std::string& name : names)
        for (const char* mode : {"r", "w"})
        {
            // Whether the open succeeds does not matter here, so either result is accepted. What
            // counts is that the marker is still absent after both families have tried the name.
            _FLfile* f = FLopen(name.c_str(), mode);
            if (f)
                FLclose(f);
            _FLfile8* g = FLopen8(name.c_str(), mode);
            if (g)
                FLclose8(g);
            EXPECT_NE(access(marker.c_str(), F_OK), 0) << name << " " << mode;
        }
    // A name that is a plain path in the working folder opens as that file.
    _FLfile* f = FLopen("pipe:x", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FLclose(f), 0);
    EXPECT_EQ(access((folder() + "/pipe:x").c_str(), F_OK), 0);
    EXPECT_EQ(chdir(old.c_str()), 0);

    // A ".Z" name is written as it stands, never through a compressor.
    const std::string z = folder() + "/x.Z";
    f = FLopen(z.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FLbgnwgroup(f, tag("FOR4"), tag("TEST")), 0);
    EXPECT_EQ(FLclose(f), 0);
    // An empty group still counts its type, so its size is 4 and the whole file 12 bytes. Any
    // compression would have changed these bytes.
    EXPECT_EQ(written(z), "464f52340000000454455354");
    f = FLopen(z.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FLclose(f), 0);
}

TEST(FLib, NamesAndPaths)
{
    char base[64];
    char ext[64];
    char version[64];
    // The folder is dropped, and the returned pointer gives the base name. A part that the name
    // lacks is set to an empty string.
    EXPECT_STREQ(FLgetext("/a/word.ext", base, ext, version), "word");
    EXPECT_STREQ(ext, "ext");
    EXPECT_STREQ(version, "");
    // A suffix made of digits is a version, not an extension.
    FLgetext("word.12", base, ext, version);
    EXPECT_STREQ(base, "word");
    EXPECT_STREQ(version, "12");
    // Only the last dot splits the name; earlier ones stay in the base.
    FLgetext("one.two.three", base, ext, version);
    EXPECT_STREQ(base, "one.two");
    EXPECT_STREQ(ext, "three");
    EXPECT_TRUE(FLcheckext("file.Z", "Z"));
    // The answer is false for names with a "pipe:" or "|" prefix even though they end in ".Z". The
    // extension must also match as a whole, so "Zip" is not "Z".
    EXPECT_FALSE(FLcheckext("pipe:file.Z", "Z"));
    EXPECT_FALSE(FLcheckext("|file.Z", "Z"));
    EXPECT_FALSE(FLcheckext("file.Zip", "Z"));

    EXPECT_EQ(FLfindfile("", "r"), nullptr);
    EXPECT_EQ(FLerror(), FL_ENONAME);
    EXPECT_EQ(FLfindfile("x", "w"), nullptr);
    EXPECT_EQ(FLerror(), FL_EMODE);
    writeFile("found.iff", "data");
    // The folders of a search path are separated by blanks, and one that does not exist is passed
    // over. The result is the folder with a trailing slash, without the file name.
    ASSERT_EQ(FLsetpath(("/nonexistent " + folder()).c_str()), 0);
    const char* where = FLfindfile("found.iff", "r");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(std::string(where), folder() + "/");
    FLswitchpath(nullptr);
    // The arguments after the command's name do not disturb the search.
    EXPECT_NE(FLfindcmd("sh -c true"), nullptr);
    EXPECT_EQ(FLfindcmd("no-such-command-anywhere"), nullptr);
}

TEST(FLib, Processes)
{
    const std::string out = folder() + "/spawned";
    EXPECT_EQ(FLsystem(("touch " + out).c_str()), 0);
    // The file is there as soon as FLsystem returns, so the call waits for the command to end.
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
    _FLfile* f = FLpopen("printf FOR4", "r");
    ASSERT_NE(f, nullptr);
    // Filled with zeros because FLread adds no terminator; the four bytes read are then a proper
    // string.
    char text[8] = {};
    EXPECT_EQ(FLread(f, text, 4), 4);
    EXPECT_STREQ(text, "FOR4");
    EXPECT_EQ(FLclose(f), 0);
    // A command that does not exist is reported when it is opened, not later as an empty read.
    EXPECT_EQ(FLpopen("no-such-command-anywhere", "r"), nullptr);
    EXPECT_EQ(FLerror(), FL_ENOCMD);

    // A file read through a command: its content is the command's input.
    const std::string plain = writeFile("filtered", "FOR4 through cat");
    f = FLopen(plain.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // The handle stays the same, but from here on reads deliver the output of the command.
    ASSERT_EQ(FLfilter("cat", "r", f), 0);
    char all[32] = {};
    EXPECT_EQ(FLread(f, all, 16), 16);
    EXPECT_STREQ(all, "FOR4 through cat");
    EXPECT_EQ(FLclose(f), 0);

    // Reopening a file read from the start rewinds it in place.
    f = FLopen(plain.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FLread(f, all, 4), 4);
    // A null name means the file already open, and the same handle comes back. Reading four bytes
    // first makes sure that there is something to rewind.
    EXPECT_EQ(FLreopen(nullptr, "r", f), f);
    EXPECT_EQ(FLtell(f), 0);
    EXPECT_EQ(FLread(f, all, 4), 4);
    EXPECT_EQ(std::string(all, 4), "FOR4");
    EXPECT_EQ(FLclose(f), 0);
}

TEST(FLib, ListsAndBlocks)
{
    _FLlist* list = FLnewlist();
    EXPECT_EQ(FLgethead(list), nullptr);
    _FLnode* a = FLnewnode("a", 1, sizeof(_FLnode));
    FLheadnode(list, a);
    EXPECT_EQ(FLgethead(list), a);
    EXPECT_EQ(FLgettail(list), a);
    _FLnode* b = FLnewnode("b", 2, sizeof(_FLnode));
    FLtailnode(list, b);
    EXPECT_EQ(FLgetnodebytype(list, 2), b);
    // The scan begins at the tail and stops at the first nonzero answer, returning that node. The
    // callback accepts whatever it is given, so the result is the last node.
    EXPECT_EQ(FLrscanlist(list, [](_FLnode*, void*) { return 1; }, nullptr), b);
    // Merging a list into itself must leave it as it was, with no loop and no lost nodes.
    FLmergelist(list, list);
    EXPECT_EQ(FLgettail(list), b);
    _FLlist* other = FLnewlist();
    FLtailnode(other, FLnewnode("c", 3, sizeof(_FLnode)));
    // The nodes are moved, not copied: the source ends up empty but still exists, and is freed on
    // its own below.
    FLmergelist(list, other);
    EXPECT_EQ(FLgethead(other), nullptr);
    EXPECT_STREQ(FLgettail(list)->name, "c");
    // A scan that frees every node it is given empties the list safely.
    FLscanlist(list, [](_FLnode* n, void*) { FLfreenode(n); return 0; }, nullptr);
    EXPECT_EQ(FLgethead(list), nullptr);
    FLfreelist(list);
    FLfreelist(other);

    _FLlist* key = FLnewmkey();
    void* block = FLmalloc(64, key);
    // A request for less than the block holds keeps the block where it is. After the larger
    // request only the returned pointer may be used.
    EXPECT_EQ(FLgrow(block, 32, key), block);
    void* bigger = FLgrow(block, 128, key);
    EXPECT_EQ(FLblocksize(bigger), 128u);
    char* kept = static_cast<char*>(FLmalloc(8, key));
    std::memcpy(kept, "1234567", 8);
    kept = static_cast<char*>(FLrealloc(kept, 4096, key));
    EXPECT_STREQ(kept, "1234567");
    size_t overhead = 0;
    // Only the current blocks count, at their present sizes: 128 + 4096 = 4224. The earlier sizes
    // of 64 and 8 are gone from the sum.
    EXPECT_EQ(FLminfo(key, &overhead), 128u + 4096u);
    EXPECT_EQ(overhead, 64u);
    EXPECT_EQ(FLmalloc(0, key), nullptr);
    FLfreemkey(key);
}
