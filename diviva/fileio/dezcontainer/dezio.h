// DezIO: one DEZ container file (a project) at field level.
//
// Every DEZ reader and writer owns one DezIO and never touches bytes itself: it
// creates or opens the project, writes or reads named fields with typed values
// and nested blocks, and closes it. The bytes go through a stack of
// DezChainedFile layers. Failures are reported through the owner's DezStatus;
// once that status holds an error every later field write does nothing.
#pragma once

#include "diviva/fileio/dezfileheaderinfo.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace diviva
{

class DezChainedFile;
class DezEmbeddedFileCallback;
class DezXRefManager;
class DezFile;
class DezStream;
class DezReader;
class DezWriter;
class DezIOFieldList;

/// Version name ("DEZ201900" ...) to its number; -1 when unknown or empty.
int DezFileVersionStrToInt(const char* name);

class DezIO
{
public:
    /// Width of binary record heads: 4 bytes up to version 7400, 8 from 7500.
    enum BinaryType
    {
        eBinary32 = 0,
        eBinary64 = 1
    };

    /// One-byte type code before each binary value.
    enum EFieldType
    {
        eFieldChar = 'C',
        eFieldByte = 'Z',
        eFieldShort = 'Y',
        eFieldInt = 'I',
        eFieldLongLong = 'L',
        eFieldFloat = 'F',
        eFieldDouble = 'D',
        eFieldString = 'S',
        eFieldRaw = 'R',
        eFieldArrayBool = 'b',
        eFieldArrayByte = 'c',
        eFieldArrayShort = 'h',
        eFieldArrayInt = 'i',
        eFieldArrayLongLong = 'l',
        eFieldArrayFloat = 'f',
        eFieldArrayDouble = 'd',
        eFieldAsciiArray = 'a'
    };

    /// Encoding of an array payload.
    enum EArrayEncoding
    {
        eArrayRaw = 0,
        eArrayZlib = 1
    };

    class InternalImpl;
    class InternalImpl32;
    class InternalImpl64;

    /// Sets the status to success; no file until a create or open.
    DezIO(BinaryType type, DezStatus& status);
    /// Closes the project (writing what a created file still needs).
    virtual ~DezIO();

    // ---- Creating a file ------------------------------------------------

    /// Creates a file by name (".dez" added unless the extension is dez or
    /// tmp) and writes its header. The new content goes to a temporary file in
    /// the same folder that replaces the target only when the project closes
    /// without error, so an older file of that name survives a failed write.
    bool ProjectCreate(const char* name, DezWriter* writer, bool binary, bool encrypt,
                       DezIOFileHeaderInfo* info = nullptr);
    /// Creates the file on an application stream and writes its header.
    bool ProjectCreate(DezStream* stream, void* streamData, DezWriter* writer, bool binary, bool encrypt,
                       DezIOFileHeaderInfo* info = nullptr);
    /// Writes into a memory block allocated with DezMalloc; ProjectClose hands
    /// back its final address and size.
    bool ProjectCreate(void* data, unsigned int size, DezWriter* writer, bool binary, bool encrypt,
                       DezIOFileHeaderInfo* info = nullptr);
    /// Like ProjectCreate by name, keeping the name exactly as given.
    bool ProjectCreateDirect(const char* name, DezWriter* writer, bool binary, bool encrypt,
                             DezIOFileHeaderInfo* info = nullptr);
    /// Opens a new file for writing without writing anything.
    bool ProjectCreateEmpty(const char* name, DezWriter* writer, int version, bool binary, bool encrypt);
    bool ProjectCreateEmpty(DezStream* stream, void* streamData, DezWriter* writer, int version, bool binary,
                            bool encrypt);

    /// File header, extended header and the start of the main section.
    bool ProjectWriteHeader(DezIOFileHeaderInfo* info);
    /// The "DEZHeaderExtension" block with its fields.
    bool ProjectWriteExtendedHeader(DezIOFileHeaderInfo* info);
    bool ProjectWrite_BeginFileHeader();
    bool ProjectWrite_BeginExtendedHeader();
    bool ProjectWrite_WriteExtendedHeader(DezIOFileHeaderInfo* info);
    bool ProjectWrite_EndExtendedHeader();
    bool ProjectWrite_EndFileHeader();

    // ---- Closing --------------------------------------------------------

    /// Closes the current section and the file; hands back the block of a
    /// memory project when both pointers are given. False when the file could
    /// not be completed on disk (the status then says why).
    bool ProjectClose(void** data = nullptr, size_t* size = nullptr);
    /// Closes, then makes a fresh innermost layer.
    void ProjectReset();
    /// Forgets the file, its names and sections; keeps the settings.
    void ProjectClear();

    // ---- Sections -------------------------------------------------------

    /// Completes the current written section (null record and footer).
    bool ProjectCloseSection();
    /// Appends an extension section to a binary file being written.
    bool ProjectCreateExtensionSection(bool overwriteLast = false);
    bool ProjectClearSection();
    int ProjectGetExtensionSectionCount() const;
    int ProjectGetSectionVersion(int section) const;
    int ProjectGetCurrentSectionVersion() const;
    int ProjectGetCurrentSection() const;
    int ProjectGetCurrentSectionMode() const;
    /// "FileId", "CreationTime" and "Creator" of a binary section.
    bool ProjectWriteSectionHeader();
    /// Source check, padding, the 128-byte block and the extension code.
    bool BinaryWriteSectionFooter();
    bool BinaryWriteExtensionCode(long long sectionStart, unsigned int version);
    /// Reads the footer block and extension code that end at `end`; true when
    /// the code matches. The position is restored.
    bool BinaryReadExtensionCode(long long end, long long& sectionStart, unsigned int& version);
    /// Reads 16 bytes at the current position and seeks back; the count read.
    int BinaryReadSectionFooter(unsigned char* block);

    // ---- Versions and time ----------------------------------------------

    static void ProjectConvertVersionNumber(int version, int& major, int& minor, int& revision);
    int GetFileVersionNumber() const;
    /// "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the clamped creation time.
    DezString GetCreationTime() const;
    void SetCreationTime(DezString time);
    /// The 16-digit time key of the file checks.
    DezString GetMangledCreationTime() const;

    // ---- File checks ----------------------------------------------------

    /// Writes the scrambled password record "NodeId" at the top level of a
    /// binary section; false when already protected, ASCII, null or nested.
    bool WritePassword(const char* password);
    /// True when not protected or when the password matches the stored one.
    bool CheckPassword(const char* password);
    bool IsPasswordProtected() const;
    void EncryptPasswordV1(DezString plain, DezString& scrambled) const;
    void DecryptPasswordV1(DezString scrambled, DezString& plain) const;
    /// The 5-character key of the password scramble (a built-in default).
    void SetPasswordKey(const char* key);
    const char* GetPasswordKey() const;
    void EncryptSourceCheck(unsigned char* block, unsigned char* key) const;
    void DecryptSourceCheck(unsigned char* block, const unsigned char* key) const;
    void CreateSourceCheck(unsigned char* block) const;
    bool TestSourceCheck(unsigned char* footer, unsigned char* fileId) const;
    /// CRC check of an encrypted binary file being read; true in every other case.
    bool CheckCRC();

    // ---- Settings and state ---------------------------------------------

    bool Dez7Support() const;
    /// Arrays may be written; also sets the text line width (256 on, 120 off).
    void Dez7Support(bool support);
    bool CompressArrays() const;
    void CompressArrays(bool compress);
    int CompressMinimumSize() const;
    void CompressMinimumSize(int size);
    int CompressLevel() const;
    void CompressLevel(int level);
    unsigned int CacheSize() const;
    void CacheSize(unsigned int sizeKB);
    bool IsBinary() const;
    bool IsEncrypted() const;
    bool IsEmbedded() const;
    void SetEmbedded(bool embedded);
    bool IsBeforeVersion6() const;
    void SetIsBeforeVersion6(bool before);
    int GetTCDefinition() const;
    bool NeedTCConversion() const;
    /// The short file name.
    const char* GetFilename() const;

    // ---- Field writer ---------------------------------------------------

    void FieldWriteBegin(const char* name);
    void FieldWriteEnd();
    void FieldWriteBlockBegin();
    /// Has no effect.
    void FieldWriteBlockBegin(const char* name);
    void FieldWriteBlockEnd();
    void FieldWriteObjectBegin(const char* fieldName, const char* objectName, const char* typeName);
    void FieldWriteObjectEnd();

    void FieldWriteCH(char value);
    void FieldWriteCH(const char* name, char value);
    void FieldWriteC(const char* value);
    void FieldWriteC(const char* name, const char* value);
    void FieldWriteS(const char* value);
    void FieldWriteS(const char* name, const char* value);
    void FieldWriteS(const DezString& value);
    void FieldWriteS(const char* name, const DezString& value);
    void FieldWriteObjectReference(const char* value);
    void FieldWriteObjectReference(const char* name, const char* value);
    void FieldWriteB(bool value);
    void FieldWriteB(const char* name, bool value);
    void FieldWriteI(int value);
    void FieldWriteI(const char* name, int value);
    void FieldWriteUI(unsigned int value);
    void FieldWriteUI(const char* name, unsigned int value);
    void FieldWriteLL(long long value);
    void FieldWriteLL(const char* name, long long value);
    void FieldWriteULL(unsigned long long value);
    void FieldWriteULL(const char* name, unsigned long long value);
    void FieldWriteByte(signed char value);
    void FieldWriteByte(const char* name, signed char value);
    void FieldWriteUByte(unsigned char value);
    void FieldWriteUByte(const char* name, unsigned char value);
    void FieldWriteShort(short value);
    void FieldWriteShort(const char* name, short value);
    void FieldWriteUShort(unsigned short value);
    void FieldWriteUShort(const char* name, unsigned short value);
    void FieldWriteF(float value);
    void FieldWriteF(const char* name, float value);
    void FieldWriteD(double value);
    void FieldWriteD(const char* name, double value);
    void FieldWriteFn(const float* values, unsigned int count);
    void FieldWriteFn(const char* name, const float* values, unsigned int count);
    void FieldWrite3F(const float* values);
    void FieldWrite3F(const char* name, const float* values);
    void FieldWrite4F(const float* values);
    void FieldWrite4F(const char* name, const float* values);
    void FieldWriteDn(const double* values, unsigned int count);
    /// Appends `count` items of `size` values each, items `stride` bytes apart (0:
    /// packed), to the open field in one call: the bytes of FieldWriteI, FieldWriteD,
    /// FieldWriteF, FieldWriteB or FieldWriteUByte called on each value in turn, in
    /// either file mode and byte order (the writing counterpart of FieldReadValues).
    void FieldWriteValues(const int* values, int count, int size = 1, int stride = 0);
    void FieldWriteValues(const double* values, int count, int size = 1, int stride = 0);
    void FieldWriteValues(const float* values, int count, int size = 1, int stride = 0);
    void FieldWriteValues(const bool* values, int count, int size = 1, int stride = 0);
    void FieldWriteValues(const unsigned char* values, int count, int size = 1, int stride = 0);
    void FieldWriteDn(const char* name, const double* values, unsigned int count);
    void FieldWrite3D(const double* values);
    void FieldWrite3D(const char* name, const double* values);
    void FieldWrite4D(const double* values);
    void FieldWrite4D(const char* name, const double* values);
    /// Seconds (double) in sections of version 2000 or lower, else ticks.
    void FieldWriteT(DezTime time);
    void FieldWriteT(const char* name, DezTime time);
    void FieldWriteTS(DezTimeSpan span);
    void FieldWriteTS(const char* name, DezTimeSpan span);
    /// Raw bytes; at most GetFieldRMaxChunkSize() per value.
    void FieldWriteR(const void* data, int size);
    void FieldWriteR(const char* name, const void* data, int size);

    /// Arrays of count elements of size components, elements stride bytes
    /// apart (0: packed). Only with DEZ 7 support.
    void FieldWriteArrayB(int count, const bool* values, int size = 1, int stride = 0);
    void FieldWriteArraySBytes(int count, const signed char* values, int size = 1, int stride = 0);
    void FieldWriteArrayBytes(int count, const unsigned char* values, int size = 1, int stride = 0);
    void FieldWriteArrayShort(int count, const short* values, int size = 1, int stride = 0);
    void FieldWriteArrayUShort(int count, const unsigned short* values, int size = 1, int stride = 0);
    void FieldWriteArrayI(int count, const int* values, int size = 1, int stride = 0);
    void FieldWriteArrayUI(int count, const unsigned int* values, int size = 1, int stride = 0);
    void FieldWriteArrayLL(int count, const long long* values, int size = 1, int stride = 0);
    void FieldWriteArrayULL(int count, const unsigned long long* values, int size = 1, int stride = 0);
    void FieldWriteArrayF(int count, const float* values, int size = 1, int stride = 0);
    void FieldWriteArrayD(int count, const double* values, int size = 1, int stride = 0);
    /// Announces an array that a later FieldWriteArrayI/D call with the same
    /// arguments writes: when it is to be stored compressed and this process may run
    /// on more than one processor, a worker thread starts deflating it now, and that
    /// call writes the stream made ahead (the same bytes, in the same place). The
    /// values must neither change nor be freed until the array is written or
    /// FieldWriteArraysAheadDrop returns. Nothing else changes; the threads never
    /// outlive the file.
    void FieldWriteArrayAheadI(int count, const int* values, int size = 1, int stride = 0);
    void FieldWriteArrayAheadD(int count, const double* values, int size = 1, int stride = 0);
    /// Forgets the announced arrays not written yet, waiting for any being deflated:
    /// afterwards no worker reads them.
    void FieldWriteArraysAheadDrop();

    /// A comment line in text files; nothing in binary files.
    void WriteComments(const char* comment);
    /// Largest raw value FieldWriteR accepts in the current file mode.
    int GetFieldRMaxChunkSize() const;


    // ==== Reading half (field reader, opening, sections, media) ==========
    // Declared here because the class must hold them; defined in
    // dezprojectread.cpp, dezfieldreader.cpp, dezcrc.cpp, dezencryptedfile.cpp
    // and dezmedia.cpp.

    /// Opens a file by name and reads its header, extended header and sections.
    bool ProjectOpen(const char* name, DezReader* reader, bool checkCRC = false, bool openMainSection = false,
                     DezIOFileHeaderInfo* info = nullptr);
    /// Opens on a file the caller opened (not owned); access follows its mode.
    bool ProjectOpen(DezFile* file, DezReader* reader, bool checkCRC = false, bool openMainSection = false,
                     DezIOFileHeaderInfo* info = nullptr);
    /// Opens on an application stream.
    bool ProjectOpen(DezStream* stream, void* streamData, DezReader* reader, bool checkCRC = false,
                     bool openMainSection = false, DezIOFileHeaderInfo* info = nullptr);
    /// Opens the named file itself (no project folder is looked for) and reads it
    /// without requiring a header: a file with no known header is read as a text file
    /// of version 1000. Take files named by a file are opened this way.
    bool ProjectOpenDirect(const char* name, DezReader* reader, bool checkCRC = false, bool openMainSection = false,
                           DezIOFileHeaderInfo* info = nullptr);
    /// Recognises the header, decides the record width and finds the sections.
    bool ProjectReadHeader(bool requireHeader, bool checkCRC, bool openMainSection, DezIOFileHeaderInfo* info);
    /// Reads the "DEZHeaderExtension" block at the current position.
    bool ProjectReadExtendedHeader(long long& endPosition, DezIOFileHeaderInfo* info);
    bool ProjectOpenMainSection();
    bool ProjectOpenExtensionSection(int extension);
    bool ProjectOpenSection(int section);
    /// The footer walk of a binary file; always true.
    bool BinaryReadSectionPosition();
    /// One section at the current position; always true.
    bool ASCIIReadSectionPosition();
    /// The "FileId" / "CreationTime" check of an opened binary section.
    bool BinaryReadSectionHeader();
    /// The password record of the opened section.
    void BinaryReadSectionPassword();
    /// 160 random bytes written at the top layer; the 16 key bytes come back.
    bool WriteEncryptionKey(unsigned char* key);
    /// 160 bytes read at the top layer; the 16 key bytes come back.
    bool ReadEncryptionKey(unsigned char* key);

    // Field reader: selecting fields and blocks.
    bool FieldReadBegin(const char* name);
    bool FieldReadBegin(const char* name, int instance);
    bool FieldReadBegin(int field, int instance);
    void FieldReadEnd();
    void FieldReadResetPosition();
    int FieldGetCount();
    const char* FieldGetName(int field);
    int FieldGetInstanceCount(const char* name);
    bool FieldReadIsBlock();
    bool FieldReadBlockBegin();
    void FieldReadBlockEnd();
    /// How many blocks failed to parse since this field reader was made; only grows,
    /// so a reader can tell a damaged block from a later status that replaced its code.
    int FieldReadParseFailures() const;
    /// Whether a block of a text file ended with the file, before its closing brace.
    bool FieldReadCutShort() const;
    /// The message of the first array refused because what it inflates to passes the
    /// bytes the file may inflate to ("" when none was): later steps that fail on the
    /// missing array may replace the status, a reader puts it back.
    const std::string& FieldReadArrayRefusal() const;
    /// Takes the notes of arrays read since the last call (counts that differ from
    /// the values held, streams that cannot be inflated), one line each.
    std::vector<std::string> FieldReadTakeArrayNotes();
    int FieldReadGetCount();
    int FieldReadGetRemain();
    char FieldReadGetType();

    // Field reader: values of the selected instance.
    char FieldReadCH();
    const char* FieldReadC();
    const char* FieldReadS();
    int FieldReadI();
    bool FieldReadB();
    unsigned int FieldReadUI();
    long long FieldReadLL();
    unsigned long long FieldReadULL();
    short FieldReadShort();
    unsigned short FieldReadUShort();
    signed char FieldReadByte();
    unsigned char FieldReadUByte();
    float FieldReadF();
    double FieldReadD();
    /// Takes up to `count` of the current field's next values into `out`, each as
    /// FieldReadI / FieldReadD would, in one call; the number taken (never more than
    /// remain).
    int FieldReadValues(int* out, int count);
    int FieldReadValues(double* out, int count);
    const void* FieldReadR(int* size);
    DezTime FieldReadT();
    DezTimeSpan FieldReadTS();
    void FieldReadFn(float* values, unsigned int count);
    void FieldRead3F(float* values);
    void FieldRead4F(float* values);
    void FieldReadDn(double* values, unsigned int count);
    void FieldRead3D(double* values);
    void FieldRead4D(double* values);

    // Field reader: arrays (count 0 and a zero element when nothing fits).
    const signed char* FieldReadArraySBytes(int& count);
    const unsigned char* FieldReadArrayBytes(int& count);
    const bool* FieldReadArrayB(int& count);
    const short* FieldReadArrayShort(int& count);
    const unsigned short* FieldReadArrayUShort(int& count);
    const int* FieldReadArrayI(int& count);
    const unsigned int* FieldReadArrayUI(int& count);
    const long long* FieldReadArrayLL(int& count);
    const unsigned long long* FieldReadArrayULL(int& count);
    const float* FieldReadArrayF(int& count);
    const double* FieldReadArrayD(int& count);
    const signed char* FieldReadArray(int& count, const signed char*) { return FieldReadArraySBytes(count); }
    const unsigned char* FieldReadArray(int& count, const unsigned char*) { return FieldReadArrayBytes(count); }
    const bool* FieldReadArray(int& count, const bool*) { return FieldReadArrayB(count); }
    const short* FieldReadArray(int& count, const short*) { return FieldReadArrayShort(count); }
    const unsigned short* FieldReadArray(int& count, const unsigned short*) { return FieldReadArrayUShort(count); }
    const int* FieldReadArray(int& count, const int*) { return FieldReadArrayI(count); }
    const unsigned int* FieldReadArray(int& count, const unsigned int*) { return FieldReadArrayUI(count); }
    const long long* FieldReadArray(int& count, const long long*) { return FieldReadArrayLL(count); }
    const unsigned long long* FieldReadArray(int& count, const unsigned long long*)
    {
        return FieldReadArrayULL(count);
    }
    const float* FieldReadArray(int& count, const float*) { return FieldReadArrayF(count); }
    const double* FieldReadArray(int& count, const double*) { return FieldReadArrayD(count); }
    /// Storage for `count` elements that an array read fills; null takes none.
    using ArrayRoom = void* (*)(void* context, int count);
    /// Reads the next array as FieldReadArrayI and FieldReadArrayD do, into the storage
    /// `room` gives for its element count: a compressed array is inflated straight into
    /// it, and the field keeps no copy. Returns the count stored; 0 when nothing fits
    /// or `room` gives none; -1 when a compressed array cannot be inflated (the storage
    /// given then holds nothing meaningful).
    int FieldReadArrayI(ArrayRoom room, void* context);
    int FieldReadArrayD(ArrayRoom room, void* context);
    /// The same with a callable `room(int count)` giving T* (T int or double).
    template <typename T, typename Room> int FieldReadArrayInto(Room& room)
    {
        const ArrayRoom call = [](void* context, int count) -> void* { return (*static_cast<Room*>(context))(count); };
        if constexpr (std::is_same_v<T, int>)
            return FieldReadArrayI(call, &room);
        else
            return FieldReadArrayD(call, &room);
    }

    // Field reader: a whole one-value field by name, with a default.
    char FieldReadCH(const char* name, char defaultValue = 0);
    const char* FieldReadC(const char* name, const char* defaultValue = "");
    const char* FieldReadS(const char* name, const char* defaultValue = "");
    int FieldReadI(const char* name, int defaultValue = 0);
    bool FieldReadB(const char* name, bool defaultValue = false);
    unsigned int FieldReadUI(const char* name, unsigned int defaultValue = 0);
    long long FieldReadLL(const char* name, long long defaultValue = 0);
    unsigned long long FieldReadULL(const char* name, unsigned long long defaultValue = 0);
    short FieldReadShort(const char* name, short defaultValue = 0);
    unsigned short FieldReadUShort(const char* name, unsigned short defaultValue = 0);
    signed char FieldReadByte(const char* name, signed char defaultValue = 0);
    unsigned char FieldReadUByte(const char* name, unsigned char defaultValue = 0);
    float FieldReadF(const char* name, float defaultValue = 0);
    double FieldReadD(const char* name, double defaultValue = 0);
    const void* FieldReadR(const char* name, int* size);
    DezTime FieldReadT(const char* name);
    DezTimeSpan FieldReadTS(const char* name);
    void FieldReadFn(const char* name, float* values, const float* defaults, unsigned int count);
    void FieldRead3F(const char* name, float* values, const float* defaults = nullptr);
    void FieldRead4F(const char* name, float* values, const float* defaults = nullptr);
    void FieldReadDn(const char* name, double* values, const double* defaults, unsigned int count);
    void FieldRead3D(const char* name, double* values, const double* defaults = nullptr);
    void FieldRead4D(const char* name, double* values, const double* defaults = nullptr);

    // Embedded media and paths.
    /// Extracts the raw values of the current field into a file of the media
    /// folder, after offering them to the embedded-file callback (with `classId`
    /// as its data hint).
    virtual bool FieldReadEmbeddedFile(DezString& fileName, DezString& relativeName,
                                       const char* folder = nullptr, bool* extracted = nullptr,
                                       DezClassId classId = DezClassId());
    /// Appends a media file's bytes as raw values to the current field; the
    /// embedded-file callback (with `classId` as its data hint) may supply them.
    bool FieldWriteEmbeddedFile(DezString fileName, DezString relativeName,
                                DezClassId classId = DezClassId());
    /// Stores the application's embedded-file callback (not owned; null for none).
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback);
    bool GetHaveEmbeddedFileCallback() const;
    /// The external-reference manager whose project folders receive media (not owned).
    void ProjectSetXRefManager(const DezXRefManager* manager);
    const DezXRefManager* ProjectGetXRefManager() const;
    bool GetUnusedEmbeddedName(const DezString& folder, const DezString& name, DezString& result,
                               bool createFolder);
    const char* GetDirectory(bool create, const char* extension);
    const char* GetDataDirectory(bool create);
    /// With `create` and no extraction folder yet: chooses one through the
    /// external-reference manager (`folder` as the user folder), else the folder
    /// next to the file. Returns the extraction folder.
    const char* GetMediaDirectory(bool create, const char* folder = nullptr);
    /// Chooses and creates the media folder: the extraction folder, the user
    /// folder, the unique folder under the manager's "EmbeddedFileProject"
    /// folder, the folder next to the file, the unique folder under its
    /// "TemporaryFileProject" folder, a fresh private folder in the system's
    /// temporary folder.
    bool ProjectCreateEmbeddedFolder(const DezXRefManager& manager, DezString& folder, const char* userFolder);
    const char* GetContainerTemplateDirectory(const char* templateName, bool create);
    const char* GetRelativePath(const char* path);
    const char* GetRelativeFilePath(const char* path);
    const char* GetFullPath(const char* name);
    const char* GetFullFilePath(const char* name);
    void SetEmbeddingExtractionFolder(const char* folder);
    const char* GetEmbeddingExtractionFolder() const;
    bool GetHaveLoadedEmbededFile() const;
    const char* GetTmpProjectName(const char* name);
    bool SwapFromTmpProject(const char* name, char* message = nullptr, int messageSize = 0);

    /// The field list being read (null when no section is open).
    DezIOFieldList* GetCurrentFieldList() const;
    // ==== end of the reading half =========================================

    /// The status the project reports its failures to; code that stores objects
    /// through the project reports its own read and write failures there too.
    DezStatus& GetStatus() const { return mStatus; }

    /// The implementation (for the reading half and the embedded-media code).
    InternalImpl* GetImpl() const { return mImpl; }

private:
    DezIO(const DezIO&) = delete;
    DezIO& operator=(const DezIO&) = delete;

    /// Common part of the three create forms that open the top layer.
    bool CreateByName(const char* name, DezWriter* writer, int version, bool binary, bool encrypt,
                      bool direct);
    bool FinishFile();
    /// A fresh private media folder in the system's temporary folder, replacing the
    /// `refused` one (null: none); where it is is said on standard error; "" when
    /// none could be made.
    DezString PrivateMediaFolder(const char* refused);
    /// Common end of the two open forms by name: the open failure, or the header read
    /// (the top layer closed again when it fails).
    bool ReadHeaderOfNamedFile(bool opened, bool requireHeader, bool checkCRC, bool openMainSection,
                               DezIOFileHeaderInfo* info);

    DezStatus& mStatus;
    InternalImpl* mImpl;
};

} // namespace diviva
