// The CRC layer and the enciphered layer, and an encrypted project read back.
#include "components/aw/Base/Utility/tests/processscratchfolder.h"
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezcrcfile.h"
#include "diviva/fileio/dezcontainer/dezencryptedfile.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpath.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("dezcrypt");
}

// Removes what an earlier run left under that stem, so a test cannot pass on stale bytes. Only the
// returned path itself is removed, not a name the caller builds from it.
std::string TempName(const char* stem)
{
    std::string path = ScratchFolder() + "/" + stem;
    std::remove(path.c_str());
    return path;
}

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector, so the
// callers' size checks catch that case.
Bytes Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// An innermost layer over a new file, without cache, for reading and writing.
DezChainedFile* NewFileLayer(const std::string& path, DezFile::EMode mode)
{
    // The layer comes from DezNew, and the callers pass it as inner layer with a last argument of
    // true. Layers that live on the stack are passed with false instead.
    DezChainedFile* layer = DezNew<DezChainedFile>(0, nullptr, DezFile::eNone, true);
    // A failed open is recorded as a test failure, but the layer is still returned, because
    // EXPECT_TRUE does not leave the function.
    EXPECT_TRUE(layer->Open(path.c_str(), mode, true, 0));
    return layer;
}
} // namespace

TEST(DezCrc, Bzip2CheckValueAndResidue)
{
    std::string path = TempName("crc");
    // The temporary stream is destroyed at the end of the statement, so the nine characters are in
    // the file before the reader opens it.
    std::ofstream(path, std::ios::binary) << "123456789";
    {
        DezCRCFile crc(0, NewFileLayer(path, DezFile::eReadOnly), DezFile::eReadOnly, true);
        // ReadCrc gives the register without the final complement, so it is inverted here before
        // the comparison with the CRC-32/BZIP2 check value.
        EXPECT_EQ(~crc.ReadCrc(), 0xFC891918u);
        crc.Close();
    }
    {
        DezChainedFile* inner = NewFileLayer(path, DezFile::eCreateReadWrite);
        DezCRCFile crc(0, inner, DezFile::eCreateWriteOnly, true);
        const char text[] = "some bytes of a file";
        // sizeof counts the terminating null: 20 characters and 1 null make the 21 bytes expected
        // below, and the CRC adds 4.
        crc.Write(text, sizeof text);
        EXPECT_TRUE(crc.Close());
    }
    Bytes bytes = Slurp(path);
    ASSERT_EQ(bytes.size(), 21u + 4u);
    {
        DezCRCFile crc(0, NewFileLayer(path, DezFile::eReadOnly), DezFile::eReadOnly, true);
        // Running the CRC over the content and its appended CRC leaves the same register value for
        // every intact file, whatever its content. That constant residue lets a file be checked
        // without knowing where its content ends.
        EXPECT_EQ(crc.ReadCrc(), 0xC704DD7Bu);
        EXPECT_TRUE(crc.CheckCrc());
        crc.Close();
    }
    // One changed byte breaks the check.
    bytes[3] ^= 1;
    {
        // Rewrites the file with one flipped bit and the old CRC bytes. The stream is again a
        // temporary, so the data is flushed before the layer below opens the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        DezCRCFile crc(0, NewFileLayer(path, DezFile::eReadOnly), DezFile::eReadOnly, true);
        EXPECT_FALSE(crc.CheckCrc());
        crc.Close();
    }
    std::remove(path.c_str());
}

TEST(DezCRCFile, AppendsAndChecksTheCrc)
{
    // The register of "123456789" before its final complement (CRC-32/BZIP2 0xFC891918).
    const char digits[] = "123456789";
    DezChainedFile inner(0, nullptr, DezFile::eNone, true);
    ASSERT_TRUE(inner.Open(const_cast<char*>(digits), 9));
    // The inner layer is a stack object over memory, hence the false at the end, unlike the file
    // layers from DezNew.
    DezCRCFile reader(0, &inner, DezFile::eReadOnly, false);
    EXPECT_EQ(reader.ReadCrc(), ~0xFC891918u);
    // The nine digits carry no CRC of their own, so the register does not end at the residue.
    EXPECT_FALSE(reader.CheckCrc());

    const std::string path = TempName("crclayer");
    DezChainedFile* base = DezNew<DezChainedFile>(0, nullptr, DezFile::eNone, true);
    ASSERT_TRUE(base->Open(path.c_str(), DezFile::eCreateReadWrite, true, 0));
    {
        DezCRCFile writer(0, base, DezFile::eCreateWriteOnly, true);
        // The length is given as 17, without the terminating null, so the closed file holds 17 + 4
        // = 21 bytes.
        EXPECT_EQ(writer.Write("some file content", 17), 17u);
        EXPECT_TRUE(writer.Close());
    }
    Bytes bytes = Slurp(path);
    ASSERT_EQ(bytes.size(), 21u);
    DezChainedFile again(0, nullptr, DezFile::eNone, true);
    ASSERT_TRUE(again.Open(bytes.data(), bytes.size()));
    DezCRCFile check(0, &again, DezFile::eReadOnly, false);
    EXPECT_TRUE(check.CheckCrc());
    // The check has to read through to the end, yet the position is expected at the start
    // afterwards, so that a caller can go on to read the content.
    EXPECT_EQ(check.Tell(), 0);
    // Changes the buffer under the open layer. The second check must therefore read the bytes anew
    // and not repeat its first result.
    bytes[3] ^= 1;
    EXPECT_FALSE(check.CheckCrc());
    std::remove(path.c_str());
}

TEST(DezEncryptedFile, PublishedTwofishVector)
{
    const char zeroKey[16] = {};
    // Encrypt and Decrypt are tried on single 16-byte blocks in memory, so the layer needs no
    // inner file here.
    DezEncryptedFile layer(zeroKey, 0, nullptr, DezFile::eNone, false);
    unsigned char plain[16] = {};
    unsigned char cipher[16];
    layer.Encrypt(plain, cipher);
    const unsigned char expected[16] = {0x9F, 0x58, 0x9F, 0x5C, 0xF6, 0x12, 0x2C, 0x32,
                                        0xB6, 0xBF, 0xEC, 0x2F, 0x2A, 0xE8, 0xC3, 0x5A};
    EXPECT_EQ(std::memcmp(cipher, expected, 16), 0);
    unsigned char back[16];
    layer.Decrypt(cipher, back);
    EXPECT_EQ(std::memcmp(back, plain, 16), 0);
}

TEST(DezEncryptedFile, BlocksAfterTheKeyBlock)
{
    unsigned char keyBlock[kDezKeyBlockSize];
    ASSERT_TRUE(DezMakeKeyBlock(keyBlock));
    // Points into keyBlock and is no copy, so the array has to outlive each use of the key.
    const char* key = reinterpret_cast<const char*>(keyBlock + kDezKeyOffset);
    std::string path = TempName("enc");
    {
        DezChainedFile* inner = NewFileLayer(path, DezFile::eCreateReadWrite);
        // The key block goes directly to the inner file, before the enciphered layer exists, and
        // so stays readable. It also puts the end of the file at the layer's start offset.
        inner->Write(keyBlock, sizeof keyBlock);
        DezEncryptedFile layer(key, kDezKeyBlockSize, inner, DezFile::eCreateWriteOnly, true);
        EXPECT_EQ(layer.GetLastBlockIndex(), -1); // the file ends at the start offset
        EXPECT_EQ(layer.Write("Z", 1), 1u);
        EXPECT_TRUE(layer.Close());
    }
    Bytes bytes = Slurp(path);
    // The single byte written takes up a whole 16-byte block after the key block.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kDezKeyBlockSize + 16));
    {
        DezEncryptedFile layer(key, kDezKeyBlockSize, NewFileLayer(path, DezFile::eReadOnly),
                               DezFile::eReadOnly, true);
        // Positions count from the start of the file, key block included, so the first enciphered
        // byte is at kDezKeyBlockSize and not at 0.
        layer.Seek(kDezKeyBlockSize, DezFile::eBegin);
        unsigned char got[20] = {};
        EXPECT_EQ(layer.Read(got, 20), 16u); // reads stop at the last block
        EXPECT_EQ(got[0], 'Z');
        // The rest of the block was filled with zeros. The file does not tell this padding from
        // content, so a read returns it too.
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(got[i], 0);
        EXPECT_EQ(layer.Read(got, 1), 0u);
        layer.Close();
    }
    // Partial writes keep the other bytes of a block; pieces equal one write.
    std::string again = TempName("enc2");
    // Variant 0 writes the 36 bytes at once, variant 1 as 10 and 26. The split falls inside the
    // first block, so the second write has to continue a block already begun.
    for (int variant = 0; variant < 2; ++variant)
    {
        std::string p = variant ? again : path;
        {
            DezChainedFile* inner = NewFileLayer(p, DezFile::eCreateReadWrite);
            inner->Write(keyBlock, sizeof keyBlock);
            DezEncryptedFile layer(key, kDezKeyBlockSize, inner, DezFile::eCreateWriteOnly, true);
            const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz";
            if (variant == 0)
            {
                layer.Write(text, 36);
            }
            else
            {
                layer.Write(text, 10);
                layer.Write(text + 10, 26);
            }
            // Goes back to overwrite bytes 3 to 7 of the first block. A block can only be
            // enciphered whole, so its other eleven bytes are needed again; the inner file is
            // therefore opened for reading as well.
            layer.Seek(kDezKeyBlockSize + 3, DezFile::eBegin);
            layer.Write("#####", 5);
            layer.Close();
        }
    }
    // The files can only be compared as ciphertext because both variants use the same key block.
    EXPECT_EQ(Slurp(path), Slurp(again));
    {
        DezEncryptedFile layer(key, kDezKeyBlockSize, NewFileLayer(path, DezFile::eReadOnly),
                               DezFile::eReadOnly, true);
        layer.Seek(kDezKeyBlockSize, DezFile::eBegin);
        // One element more than is read, set to zero, so the text is terminated for EXPECT_STREQ.
        char got[37] = {};
        EXPECT_EQ(layer.Read(got, 36), 36u);
        EXPECT_STREQ(got, "012#####89abcdefghijklmnopqrstuvwxyz");
        layer.Close();
    }
    std::remove(path.c_str());
    std::remove(again.c_str());
}

TEST(DezEncryptedFile, EncryptedProjectReadsBack)
{
    std::string path = TempName("encproject") + ".dez";
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        io.CacheSize(0); // no cached layer under the enciphered one
        ASSERT_TRUE(io.ProjectCreateEmpty(path.c_str(), nullptr, 7400, true, false));
        DezIO::InternalImpl& d = *io.GetImpl();
        ASSERT_TRUE(io.ProjectWrite_BeginFileHeader());
        io.ProjectWrite_BeginExtendedHeader();
        io.FieldWriteI("DEZHeaderVersion", 1003);
        io.FieldWriteI("DEZVersion", 7400);
        io.FieldWriteI("EncryptionType", 1);
        io.ProjectWrite_EndExtendedHeader();
        // The plain list ends after the extended header; the key block follows.
        d.mLevel = 0;
        d.BinaryCloseFieldList();
        d.ResetWriterState();
        unsigned char key[16];
        ASSERT_TRUE(io.WriteEncryptionKey(key));
        // The position just behind the key block becomes the start offset of the enciphered layer,
        // so it must be taken after WriteEncryptionKey.
        long long after = d.Top()->Tell();
        // The new layer takes the old top as its inner layer and replaces it, so later writes pass
        // through the cipher. What was written before, header and key block, stays plain.
        d.mTop = DezNew<DezEncryptedFile>(reinterpret_cast<const char*>(key), after, d.mTop,
                                          DezFile::eCreateWriteOnly, true);
        d.mEncrypted = true;
        d.mEncryptionStarted = true;
        // Called only after the layers are swapped, so whatever it writes is already enciphered.
        ASSERT_TRUE(io.ProjectWrite_EndFileHeader());
        io.FieldWriteC("Secret", "plain text that must not show");
        io.FieldWriteI("Value", 77);
        ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
    }
    Bytes bytes = Slurp(path);
    EXPECT_EQ(Find(bytes, "plain text that must not show"), std::string::npos);
    for (bool checkCRC : {false, true})
    {
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.Dez7Support(true);
        bool opened = io.ProjectOpen(path.c_str(), nullptr, checkCRC, true);
        if (checkCRC)
        {
            // No writer appends a CRC: the check refuses the file.
            EXPECT_FALSE(opened);
            EXPECT_STREQ(status.GetErrorString(), "CRC check failed");
            continue;
        }
        ASSERT_TRUE(opened) << status.GetErrorString();
        EXPECT_TRUE(io.IsEncrypted());
        // The defaults "?" and 0 differ from the stored values, so a field that is not found fails
        // the test.
        EXPECT_STREQ(io.FieldReadC("Secret", "?"), "plain text that must not show");
        EXPECT_EQ(io.FieldReadI("Value", 0), 77);
        io.ProjectClose();
    }
    std::remove(path.c_str());
}

TEST(DezEncryptedFile, EncryptedProjectThroughTheCreateCalls)
{
    // The normal creation call writes the key block and enciphers the rest.
    for (DezIO::BinaryType width : {DezIO::eBinary32, DezIO::eBinary64})
    {
        std::string path = TempName("enccreate") + ".dez";
        {
            DezStatus status;
            DezIO io(width, status);
            io.Dez7Support(true);
            DezIOFileHeaderInfo info;
            // Each record width is paired with its own file version, 7400 for 32-bit and 7500 for
            // 64-bit heads.
            info.mFileVersion = width == DezIO::eBinary32 ? 7400 : 7500;
            ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, true, true, &info))
                << status.GetErrorString();
            EXPECT_TRUE(io.IsEncrypted());
            io.FieldWriteBegin("Objects");
            io.FieldWriteBlockBegin();
            // Fifty strings of 29 characters make 1450 bytes, more than ninety cipher blocks, so
            // the search below covers text at many places within a block.
            for (int i = 0; i < 50; ++i)
                io.FieldWriteC("Secret", "plain text that must not show");
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
            io.FieldWriteI("Value", 77);
            ASSERT_TRUE(io.ProjectClose()) << status.GetErrorString();
        }
        Bytes bytes = Slurp(path);
        EXPECT_EQ(Find(bytes, "plain text that must not show"), std::string::npos);
        // The extended header has to stay plain, since a reader must learn from it that the rest
        // is enciphered.
        EXPECT_NE(Find(bytes, "EncryptionType"), std::string::npos);

        DezStatus status;
        DezIO io(width, status);
        io.Dez7Support(true);
        ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true)) << status.GetErrorString();
        EXPECT_TRUE(io.IsEncrypted());
        // Value was written after Objects but is read first: fields are looked up by name, not in
        // file order.
        EXPECT_EQ(io.FieldReadI("Value", 0), 77);
        ASSERT_TRUE(io.FieldReadBegin("Objects"));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        EXPECT_EQ(io.FieldGetInstanceCount("Secret"), 50);
        EXPECT_STREQ(io.FieldReadC("Secret", "?"), "plain text that must not show");
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        io.ProjectClose();
        std::remove(path.c_str());
    }
}
