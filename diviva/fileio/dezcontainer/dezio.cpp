// DezIO projects: construction, creating files, the file header, the extended
// header, sections and footers (write side), closing.
#include "diviva/fileio/dezcontainer/dezio.h"

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezencryptedfile.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/deznumbertext.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva
{

namespace
{
// The extended file header carries this text alone. ProjectWriteSectionHeader appends
// kCreatorBuild, so the two "Creator" records of a binary file differ.
constexpr const char* kCreatorText = "DIV IVA/DEZ Plugins version 2020.1.1";
constexpr const char* kCreatorBuild = " build=e742393eb";

/// The fixed 16 bytes that end every section footer.
constexpr unsigned char kExtensionCode[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                              0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};

// Limits the version to the numbers the writer knows. 7000 and 7099 are raised to 7100, and
// anything unlisted becomes 7700, including the 0 that the create methods pass when there is no
// header info.
int NormaliseVersion(int version)
{
    switch (version)
    {
    case 5800:
    case 6100:
    case 7100:
    case 7200:
    case 7300:
    case 7400:
    case 7500:
    case 7600:
    case 7700:
        return version;
    case 7000:
    case 7099:
        return 7100;
    default:
        return 7700;
    }
}

/// The extension of the file name part of a path, without its dot.
const char* ExtensionOf(const char* path)
{
    // The dot is searched for only behind the last slash, so "/a.b/file" has no extension and
    // gives "" instead of "b/file".
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : "";
}

// The result keeps its closing slash: "/a/b.dez" gives "/a/", since the slash is at offset 2 and
// three characters are copied. A path without a slash gives an empty text.
DezString FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return DezString("");
    return DezString(path, static_cast<size_t>(slash - path + 1));
}

DezString FileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return DezString(slash ? slash + 1 : path);
}

// A path that cannot be examined, such as one that does not exist, counts as no folder.
bool IsFolder(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Brings a time field into its range so that the texts built from it keep a fixed width. A
// negative value loses its sign first: for 1 to 12, -5 gives 5 and -40 gives 12. INT32_MIN has no
// positive counterpart in an int, so it goes straight to the upper limit.
int Clamp(int value, int low, int high)
{
    if (value < 0)
        value = value == INT32_MIN ? high : -value;
    if (value < low)
        return low;
    return value > high ? high : value;
}
} // namespace

// Looks the name up by exact, case-sensitive comparison. Null, empty and unknown names give -1.
int DezFileVersionStrToInt(const char* name)
{
    if (!name || !*name)
        return -1;
    // The numbers are not all the digits of the name: "DEZ200508_MB70" stands for 2005 and
    // "DEZ60_MB60" for 6000, so a new entry needs its number written out.
    static const struct
    {
        const char* name;
        int number;
    } kTable[] = {{"DEZ202000", 202000},      {"DEZ201900", 201900}, {"DEZ201800", 201800},
                  {"DEZ201600", 201600},      {"DEZ201400", 201400}, {"DEZ201300", 201300},
                  {"DEZ201200", 201200},      {"DEZ201100", 201100}, {"DEZ201000", 201000},
                  {"DEZ200900", 200900},      {"DEZ200611", 200611}, {"DEZ200608", 200608},
                  {"DEZ200602_MB75", 200602}, {"DEZ60_MB60", 6000},  {"DEZ200508_MB70", 2005}};
    for (const auto& entry : kTable)
        if (std::strcmp(entry.name, name) == 0)
            return entry.number;
    return -1;
}

// ---------------------------------------------------------------------------
// Implementation object

DezIO::InternalImpl::InternalImpl(DezStatus& status, DezIO::BinaryType type)
    : mStatus(status), mBinaryType(type), mTCDefinition(DezTCGetDefinition())
{
    // Both copies include the terminating zero: three escape characters plus one, and a
    // five-character key plus one. SetPasswordKey keeps the same length of five, which the
    // scramble relies on when it indexes the key modulo 5.
    std::memcpy(mEscapes, "\"\n\r", 4);
    std::memcpy(mPasswordKey, "k3Zq7", 6);
}

// Bytes still staged are flushed while the file object exists. Only mTop is deleted here, because
// mInnermost is either the same object or a layer beneath it, and it is merely set to null.
DezIO::InternalImpl::~InternalImpl()
{
    if (mStaged)
        FlushStage();
    DezDelete(mTop);
    mTop = mInnermost = nullptr;
}

// ---------------------------------------------------------------------------
// Construction

DezIO::DezIO(BinaryType type, DezStatus& status) : mStatus(status), mImpl(nullptr)
{
    mStatus.Clear();
    if (type == eBinary64)
        mImpl = DezNew<InternalImpl64>(status, type);
    else
        mImpl = DezNew<InternalImpl32>(status, eBinary32);
    // The clearing works on mImpl, so it has to follow the allocation. It gives a new object the
    // same state as one whose project was just closed.
    ProjectClear();
}

DezIO::~DezIO()
{
    // Closing needs mImpl and therefore comes before its deletion. It also finishes a file still
    // being written, so destroying the object can put the new file in the place of its target.
    ProjectClose(nullptr, nullptr);
    DezDelete(mImpl);
}

// ---------------------------------------------------------------------------
// Settings

bool DezIO::Dez7Support() const
{
    return mImpl->mDez7Support;
}
// The switch also sets the line width, so a width set elsewhere before this call is lost.
void DezIO::Dez7Support(bool support)
{
    mImpl->mDez7Support = support;
    mImpl->mLineWidth = support ? 256 : 120;
}
bool DezIO::CompressArrays() const
{
    // The stored wish counts only together with Dez7Support. After CompressArrays(true) this still
    // gives false while the support is off, and turns true once the support is switched on.
    return mImpl->mDez7Support && mImpl->mCompressArrays;
}
void DezIO::CompressArrays(bool compress)
{
    mImpl->mCompressArrays = compress;
}
int DezIO::CompressMinimumSize() const
{
    return mImpl->mCompressMinSize;
}
void DezIO::CompressMinimumSize(int size)
{
    mImpl->mCompressMinSize = size;
}
int DezIO::CompressLevel() const
{
    return mImpl->mCompressLevel;
}
void DezIO::CompressLevel(int level)
{
    mImpl->mCompressLevel = level;
}
unsigned int DezIO::CacheSize() const
{
    return mImpl->mCacheSizeKB;
}
// The size is used when CreateByName opens its file, so a change affects the next file created by
// name. Enciphered files are opened with 0 instead.
void DezIO::CacheSize(unsigned int sizeKB)
{
    mImpl->mCacheSizeKB = sizeKB;
}
bool DezIO::IsBinary() const
{
    return mImpl->mBinary;
}
bool DezIO::IsEncrypted() const
{
    return mImpl->mEncrypted;
}
bool DezIO::IsEmbedded() const
{
    return mImpl->mEmbedded;
}
void DezIO::SetEmbedded(bool embedded)
{
    mImpl->mEmbedded = embedded;
}
bool DezIO::IsBeforeVersion6() const
{
    return mImpl->mBeforeVersion6;
}
void DezIO::SetIsBeforeVersion6(bool before)
{
    mImpl->mBeforeVersion6 = before;
}
int DezIO::GetTCDefinition() const
{
    return mImpl->mTCDefinition;
}
bool DezIO::NeedTCConversion() const
{
    return mImpl->mFileVersion != 7600 && mImpl->mTCDefinition == 127;
}
const char* DezIO::GetFilename() const
{
    return mImpl->mShortName.Buffer();
}
int DezIO::GetFileVersionNumber() const
{
    return mImpl->mFileVersion;
}

// Splits the decimal number by position: 7700 gives 7, 7 and 0, while 7099 gives 7, 0 and 99.
void DezIO::ProjectConvertVersionNumber(int version, int& major, int& minor, int& revision)
{
    major = version / 1000;
    minor = (version % 1000) / 100;
    revision = version % 100;
}

// ---------------------------------------------------------------------------
// Reset, clear, close

void DezIO::ProjectReset()
{
    // An earlier project is finished before its file object is replaced. The new object is not
    // open yet and serves as both top and innermost layer, until ProjectWrite_EndFileHeader puts
    // an enciphering layer above it.
    ProjectClose(nullptr, nullptr);
    InternalImpl& d = *mImpl;
    d.mInnermost = DezNew<DezChainedFile>(0, nullptr, DezFile::eNone, true);
    d.mTop = d.mInnermost;
}

// Puts the project state back to its defaults without writing footers or renaming anything.
// ProjectClose must have done that first, because the file object and the temporary path are
// forgotten here. mStatus is not cleared by this method, so the caller can still read an error
// after closing.
void DezIO::ProjectClear()
{
    InternalImpl& d = *mImpl;
    d.mEmbedded = d.mBinary = d.mBigEndian = d.mEncrypted = false;
    d.mEncryptionStarted = false;
    d.mFileVersion = 7700;
    d.mAccess = 0;
    // Deleting the top layer is enough, and mInnermost must be dropped with it because it points
    // into the same chain.
    DezDelete(d.Top());
    d.mTop = d.mInnermost = nullptr;
    d.mFolder = "";
    d.mFileName = "";
    d.mShortName = "";
    d.mFullPath = "";
    d.mPathResult = "";
    d.mExtractionFolder = "";
    d.mSectionStarts.clear();
    d.mSectionVersions.clear();
    d.mTempPath = "";
    d.mOldDataFolder = "";
    d.mShortWrite = false;
    d.mDeflatedArrays.clear();
    d.mDeflatedArrayBytes = 0;
    d.mDeflateAhead.reset();
    d.mAheadTwins.clear();
    ProjectClearSection();
    // Field lists belong to the reading half (dezprojectread.cpp).
    d.ReleaseAllLists();
    d.mEmbeddedFiles.clear();
    d.mEmbeddedNumbers.clear();
    d.mHaveLoadedEmbeddedFile = false;
}

// Decides what becomes of the temporary file: on success it is renamed over the target, on failure
// it is removed and an existing target stays as it was. The file must be closed by then, and write
// errors must already be in mStatus.
bool DezIO::FinishFile()
{
    InternalImpl& d = *mImpl;
    bool ok = true;
    // Only CreateByName sets a temporary path. Stream, memory and read projects have nothing to
    // rename and count as finished.
    if (d.mTempPath.IsEmpty())
        return ok;
    // A number that is not finite went into the file: it is not given the name.
    if (!DezStatusFailed(mStatus) && DezNonFiniteOutputCount() != d.mNonFiniteStart)
        mStatus.SetCode(DezStatus::eFailure, "A number out of range (an infinity or NaN) in %s",
                        d.mFullPath.Buffer());
    // The status is tested again because the check above may just have set an error.
    if (!DezStatusFailed(mStatus))
    {
        // The temporary file lies beside the target, so the rename stays within one folder and
        // replaces an existing file in a single step.
        if (std::rename(d.mTempPath.Buffer(), d.mFullPath.Buffer()) != 0)
        {
            mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
            ok = false;
        }
        else if (!d.mOldDataFolder.IsEmpty() && IsFolder(d.mOldDataFolder.Buffer()))
        {
            // The data folder of the older project of this name no longer belongs to the file.
            ::rmdir(d.mOldDataFolder.Buffer());
        }
    }
    else
    {
        ok = false;
    }
    // This covers both an earlier error and a failed rename, so no temporary file is meant to
    // remain under its own name.
    if (!ok)
        std::remove(d.mTempPath.Buffer());
    d.mTempPath = "";
    return ok;
}

// Ends the project in a fixed order: the open section gets its footer, the memory data is fetched,
// the file is closed, the temporary file is renamed or removed, and the state is cleared. Each
// step uses what the next ones discard. With nothing open it simply clears the state.
bool DezIO::ProjectClose(void** data, size_t* size)
{
    InternalImpl& d = *mImpl;
    bool ok = true;
    if (d.mTop && d.Top()->IsOpen())
    {
        ProjectCloseSection();
        // Fetched after the section has been closed, so that the reported size includes the
        // footer, and before Close, while the file is still open.
        if (data && size)
            d.Top()->GetMemoryFileInfo(data, *size);
        // A failed close matters only for a project being written. For reading, mAccess is 0 and
        // the result of Close is ignored.
        bool writing = d.mAccess != 0;
        // The staged bytes go down with the close: a short write of theirs counts too.
        const bool closed = d.Top()->Close();
        if ((!closed || d.mShortWrite) && writing)
        {
            // The last bytes did not reach the disk (a full disk shows here).
            if (!DezStatusFailed(mStatus))
                mStatus.SetCode(DezStatus::eFailure, "Write error");
            ok = false;
        }
    }
    // This must follow the error check above, because FinishFile looks at mStatus to decide
    // whether the target may be replaced.
    if (!FinishFile())
        ok = false;
    ProjectClear();
    return ok;
}

// ---------------------------------------------------------------------------
// Creating

bool DezIO::CreateByName(const char* name, DezWriter* writer, int version, bool binary, bool encrypt,
                         bool direct)
{
    // This closes and finishes any project still open, and it empties the paths and flags, so all
    // settings of the new file have to come after it.
    ProjectReset();
    InternalImpl& d = *mImpl;
    if (!direct)
        DezGetCurrentLocalTime(d.mCreationTime);
    // Encryption is possible only for binary files. For a text file the request is dropped without
    // an error.
    d.mBinary = binary;
    d.mEncrypted = binary && encrypt;
    DezString path(name ? name : "");
    if (!direct)
    {
        // The comparison ignores case, so "a.DEZ" and "a.tmp" stay as they are, while "a.txt"
        // becomes "a.txt.dez". A direct create takes the name unchanged.
        const char* ext = ExtensionOf(path.Buffer());
        if (strcasecmp(ext, "dez") != 0 && strcasecmp(ext, "tmp") != 0)
            path += ".dez";
    }
    d.mFileName = path;
    d.mFullPath = path;
    d.mFolder = FolderOf(path.Buffer());
    d.mShortName = FileNameOf(path.Buffer());
    d.mFileVersion = NormaliseVersion(version);
    d.mReader = nullptr;
    d.mWriter = writer;
    d.mAccess = 1;
    // A folder is refused at the start. Otherwise the whole file would be written before the final
    // rename failed on it.
    if (path.IsEmpty() || IsFolder(path.Buffer()))
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    // For "/a/b.dez" this remembers "/a/b.dzd". FinishFile uses it only after a successful rename,
    // and rmdir removes the folder only if it is empty.
    if (!direct)
        d.mOldDataFolder = DezReplaceFileExtension(path.Buffer(), ".dzd");

    // The new content goes to a unique file beside the target; the target is
    // replaced only when the whole file has been written.
    std::string temp;
    const int fd = CreateFileBeside(path.Buffer(), temp);
    if (fd < 0)
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    d.mTempPath = temp.c_str();
    // Remembers the count at the start, so that FinishFile reacts only to numbers counted after
    // this point.
    d.mNonFiniteStart = DezNonFiniteOutputCount();
    // The enciphered layer reads back blocks it partly rewrites, so it sits on the
    // plain file, never on a write cache. The file is written through the descriptor
    // it was made with: its name may have been swapped since.
    d.Top()->AdoptCreated(fd);
    if (!d.Top()->Open(d.mTempPath.Buffer(), DezFile::eCreateReadWrite, binary,
                       d.mEncrypted ? 0 : d.mCacheSizeKB))
    {
        // Removing the file and emptying the path together leaves nothing for a later FinishFile
        // to rename over the target.
        std::remove(d.mTempPath.Buffer());
        d.mTempPath = "";
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    d.ResetWriterState();
    return true;
}

bool DezIO::ProjectCreateEmpty(const char* name, DezWriter* writer, int version, bool binary, bool encrypt)
{
    return CreateByName(name, writer, version, binary, encrypt, false);
}

// The bytes go straight to the stream. No temporary path is set, so FinishFile has nothing to
// rename, and output already sent is not taken back after an error.
bool DezIO::ProjectCreateEmpty(DezStream* stream, void* streamData, DezWriter* writer, int version,
                               bool binary, bool encrypt)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    DezGetCurrentLocalTime(d.mCreationTime);
    d.mBinary = binary;
    d.mEncrypted = binary && encrypt;
    d.mFileVersion = NormaliseVersion(version);
    d.mReader = nullptr;
    d.mWriter = writer;
    d.mAccess = 1;
    if (!d.Top()->Open(stream, streamData, binary ? "w+b" : "w+t"))
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    d.ResetWriterState();
    return true;
}

bool DezIO::ProjectCreate(const char* name, DezWriter* writer, bool binary, bool encrypt,
                          DezIOFileHeaderInfo* info)
{
    // Without header info the version passed is 0, which NormaliseVersion turns into 7700. This
    // form does not write the normalised version back into info, unlike the memory and direct
    // forms.
    if (!ProjectCreateEmpty(name, writer, info ? info->mFileVersion : 0, binary, encrypt))
        return false;
    return ProjectWriteHeader(info);
}

bool DezIO::ProjectCreate(DezStream* stream, void* streamData, DezWriter* writer, bool binary, bool encrypt,
                          DezIOFileHeaderInfo* info)
{
    if (!ProjectCreateEmpty(stream, streamData, writer, info ? info->mFileVersion : 0, binary, encrypt))
        return false;
    return ProjectWriteHeader(info);
}

bool DezIO::ProjectCreate(void* data, unsigned int size, DezWriter* writer, bool binary, bool encrypt,
                          DezIOFileHeaderInfo* info)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    DezGetCurrentLocalTime(d.mCreationTime);
    d.mBinary = binary;
    d.mEncrypted = binary && encrypt;
    d.mFileVersion = NormaliseVersion(info ? info->mFileVersion : 0);
    // The caller's info receives the version really used, for example 7100 where it asked for
    // 7000.
    if (info)
        info->mFileVersion = d.mFileVersion;
    d.mReader = nullptr;
    d.mWriter = writer;
    if (!d.Top()->Open(data, size))
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    // The access mode is set only once the memory file is open, so a failed open leaves it at 0
    // and a later close does not treat the project as one being written.
    d.mAccess = 1;
    d.ResetWriterState();
    return ProjectWriteHeader(info);
}

bool DezIO::ProjectCreateDirect(const char* name, DezWriter* writer, bool binary, bool encrypt,
                                DezIOFileHeaderInfo* info)
{
    int version = NormaliseVersion(info ? info->mFileVersion : 0);
    if (info)
        info->mFileVersion = version;
    // The creation time is kept as it is; the caller may have set it.
    DezLocalTime kept = mImpl->mCreationTime;
    if (!CreateByName(name, writer, version, binary, encrypt, true))
        return false;
    // The time has to be in place before the header is written, because it goes into the
    // "CreationTimeStamp" block and also supplies the key for "FileId".
    mImpl->mCreationTime = kept;
    return ProjectWriteHeader(info);
}

// ---------------------------------------------------------------------------
// File header

bool DezIO::ProjectWriteHeader(DezIOFileHeaderInfo* info)
{
    if (!ProjectWrite_BeginFileHeader())
        return false;
    // The result need not be tested here: an error stays in mStatus, and
    // ProjectWrite_EndFileHeader returns false for it.
    ProjectWriteExtendedHeader(info);
    return ProjectWrite_EndFileHeader();
}

bool DezIO::ProjectWriteExtendedHeader(DezIOFileHeaderInfo* info)
{
    ProjectWrite_BeginExtendedHeader();
    ProjectWrite_WriteExtendedHeader(info);
    return ProjectWrite_EndExtendedHeader();
}

// Writes the start of the file: 27 fixed bytes for a binary file, or three comment lines for a
// text file. The file must be open already.
bool DezIO::ProjectWrite_BeginFileHeader()
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to create file %s", d.mFullPath.Buffer());
        return false;
    }
    if (d.mBinary)
    {
        unsigned char header[27];
        // The text is exactly 20 characters long with its two closing blanks, and its terminating
        // zero is not copied. Three marker bytes and a four-byte version follow, which makes 27.
        std::memcpy(header, "Rizorir DEZ Binary  ", 20);
        header[20] = 0x00;
        header[21] = 0x1A;
        header[22] = 0x00; // little-endian numbers
        // Versions up to 5999 are stored as 3000 here, while the "DEZVersion" record still
        // receives the real number. The lowest byte goes first: 7700 is 0x1E14 and is written as
        // 14 1E 00 00.
        uint32_t version = d.mFileVersion > 5999 ? static_cast<uint32_t>(d.mFileVersion) : 3000u;
        for (int i = 0; i < 4; ++i)
            header[23 + i] = static_cast<unsigned char>(version >> (8 * i));
        // This must agree with byte 22 of the header, because later numbers such as those in the
        // section footer are laid out by this flag.
        d.mBigEndian = false;
        d.Put(header, sizeof header);
        if (d.mShortWrite || d.Top()->GetLastError() != 0)
        {
            mStatus.SetCode(DezStatus::eFailure);
            return false;
        }
    }
    else
    {
        int major, minor, revision;
        ProjectConvertVersionNumber(d.mFileVersion, major, minor, revision);
        char line[96];
        std::snprintf(line, sizeof line, " DEZ %d.%d.%d project file", major, minor, revision);
        WriteComments(line);
        WriteComments(" ----------------------------------------------------");
        WriteComments("");
    }
    // Mode 1 marks writing. The current section is still -1 at this point, so closing now would
    // not write a footer.
    d.mCurrentSectionMode = 1;
    return !DezStatusFailed(mStatus);
}

// Opens the record and its block, which stay open until ProjectWrite_EndExtendedHeader closes them
// in reverse order.
bool DezIO::ProjectWrite_BeginExtendedHeader()
{
    FieldWriteBegin("DEZHeaderExtension");
    FieldWriteBlockBegin();
    return !DezStatusFailed(mStatus);
}

bool DezIO::ProjectWrite_WriteExtendedHeader(DezIOFileHeaderInfo* info)
{
    InternalImpl& d = *mImpl;
    // The header version decides what "OtherFlags" holds: from file version 7700 on it is 1004 and
    // brings "TCDefinition" with it.
    int headerVersion = d.mFileVersion < 7700 ? 1003 : 1004;
    FieldWriteI("DEZHeaderVersion", headerVersion);
    FieldWriteI("DEZVersion", d.mFileVersion);
    if (d.mBinary)
        FieldWriteI("EncryptionType", d.mEncrypted ? 1 : 0);
    // The camera block is left out unless it is marked as set and has a resolution mode. The
    // camera name and the sizes are written without a check.
    if (info && info->mDefaultRenderResolution.mIsSet &&
        !info->mDefaultRenderResolution.mResolutionMode.IsEmpty())
    {
        const DezIODefaultRenderResolution& r = info->mDefaultRenderResolution;
        FieldWriteBegin("CurrentCameraResolution");
        FieldWriteBlockBegin();
        FieldWriteC("CameraName", r.mCameraName.Buffer());
        FieldWriteC("CameraResolutionMode", r.mResolutionMode.Buffer());
        FieldWriteD("CameraResolutionW", r.mResolutionW);
        FieldWriteD("CameraResolutionH", r.mResolutionH);
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    // These values are written as they are. GetCreationTime and GetMangledCreationTime clamp them,
    // so a field out of range can differ between this block and the "CreationTime" record.
    const DezLocalTime& t = d.mCreationTime;
    FieldWriteBegin("CreationTimeStamp");
    FieldWriteBlockBegin();
    FieldWriteI("Version", 1000);
    FieldWriteI("Year", t.mYear);
    FieldWriteI("Month", t.mMonth);
    FieldWriteI("Day", t.mDay);
    FieldWriteI("Hour", t.mHour);
    FieldWriteI("Minute", t.mMinute);
    FieldWriteI("Second", t.mSecond);
    FieldWriteI("Millisecond", t.mMillisecond);
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteC("Creator", kCreatorText);
    if (d.mWriter)
    {
        // Files of a writer that is not a built-in one are marked "FlagIOPlugin".
        const bool genuine = d.mWriter->IsGenuine();
        // The block is opened only if at least one flag goes into it, so it is not written empty.
        // Below 7700 a genuine writer gets none.
        if (headerVersion == 1004 || !genuine)
        {
            FieldWriteBegin("OtherFlags");
            FieldWriteBlockBegin();
            if (headerVersion == 1004)
                FieldWriteI("TCDefinition", DezTCGetDefinition());
            if (!genuine)
                FieldWriteI("FlagIOPlugin", 1);
            FieldWriteBlockEnd();
            FieldWriteEnd();
        }
    }
    return !DezStatusFailed(mStatus);
}

bool DezIO::ProjectWrite_EndExtendedHeader()
{
    FieldWriteBlockEnd();
    FieldWriteEnd();
    return !DezStatusFailed(mStatus);
}

// Ends the file header and starts section 0. For an enciphered file it also makes the switch from
// plain to enciphered output, which has to happen before the section start is noted and the first
// section record is written.
bool DezIO::ProjectWrite_EndFileHeader()
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen())
        return false;
    if (d.mShortWrite || d.Top()->GetLastError() != 0)
    {
        if (!DezStatusFailed(mStatus))
            mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    // The flag keeps a second enciphering layer from being placed on top of the first.
    if (d.mBinary && d.mEncrypted && !d.mEncryptionStarted)
    {
        // The plain part ends with the extended header's list; the key block
        // follows, and everything after it goes through the enciphering layer.
        d.mLevel = 0;
        d.BinaryCloseFieldList();
        d.ResetWriterState();
        unsigned char key[16];
        if (!WriteEncryptionKey(key))
        {
            if (!DezStatusFailed(mStatus))
                mStatus.SetCode(DezStatus::eFailure, "Write error");
            return false;
        }
        // The new layer takes the present top as its base and begins at the position just behind
        // the key block. mInnermost still points to the plain file, which CheckCRC uses to read
        // the enciphered bytes.
        d.mTop = DezNew<DezEncryptedFile>(reinterpret_cast<const char*>(key), d.Top()->Tell(), d.mTop,
                                          DezFile::eCreateWriteOnly, true);
        d.mEncryptionStarted = true;
    }
    // Starts and versions are two parallel lists and must grow and shrink together. Entry 0 is the
    // main section.
    d.mSectionStarts.push_back(d.Top()->Tell());
    d.mSectionVersions.push_back(d.mFileVersion);
    d.mCurrentSection = static_cast<int>(d.mSectionStarts.size()) - 1;
    d.mCurrentSectionMode = 1;
    if (d.mBinary)
        ProjectWriteSectionHeader();
    return !DezStatusFailed(mStatus);
}

// ---------------------------------------------------------------------------
// Sections

int DezIO::ProjectGetExtensionSectionCount() const
{
    // The main section is not counted: three starts mean two extension sections. An empty list
    // would give -1 and is reported as 0.
    int n = static_cast<int>(mImpl->mSectionStarts.size()) - 1;
    return n > 0 ? n : 0;
}

int DezIO::ProjectGetSectionVersion(int section) const
{
    if (section < 0 || section >= static_cast<int>(mImpl->mSectionVersions.size()))
        return 0;
    return mImpl->mSectionVersions[static_cast<size_t>(section)];
}

int DezIO::ProjectGetCurrentSectionVersion() const
{
    return ProjectGetSectionVersion(mImpl->mCurrentSection);
}
int DezIO::ProjectGetCurrentSection() const
{
    return mImpl->mCurrentSection;
}
int DezIO::ProjectGetCurrentSectionMode() const
{
    return mImpl->mCurrentSectionMode;
}

// Writes the records that identify a section. The reader takes the key for "FileId" from the
// creation time, so both records must stem from the same mCreationTime. Text files have no such
// records and succeed at once.
bool DezIO::ProjectWriteSectionHeader()
{
    InternalImpl& d = *mImpl;
    if (!d.mBinary)
        return true;
    unsigned char fileId[16];
    unsigned char key[17];
    DezString timeKey = GetMangledCreationTime();
    // The copy relies on GetMangledCreationTime giving 16 digits, which its clamped fields ensure.
    std::memcpy(key, timeKey.Buffer(), 16);
    std::memcpy(fileId, kDezCompanyIdentifier, 16);
    // One pass with the time key is enough here. The footer check goes through three passes, and
    // TestSourceCheck undoes both forms and compares the results.
    EncryptSourceCheck(fileId, key);
    FieldWriteR("FileId", fileId, 16);
    FieldWriteC("CreationTime", GetCreationTime().Buffer());
    DezString creator(kCreatorText);
    creator += kCreatorBuild;
    FieldWriteC("Creator", creator.Buffer());
    return !DezStatusFailed(mStatus);
}

// Writes the end of a section: the 16-byte source check first, then padding, a 128-byte block and
// the extension code.
bool DezIO::BinaryWriteSectionFooter()
{
    InternalImpl& d = *mImpl;
    unsigned char check[16];
    CreateSourceCheck(check);
    d.Put(check, 16);
    // The main section passes 0 as its start, which is stored as distance 0 and tells the reader
    // that no extension section begins here.
    long long start = d.mCurrentSection > 0 ? d.mSectionStarts[static_cast<size_t>(d.mCurrentSection)] : 0;
    return BinaryWriteExtensionCode(start, static_cast<unsigned>(ProjectGetCurrentSectionVersion()));
}

// Pads the file to a multiple of 16 and writes 128 bytes, which hold the distance back to the
// section start and the version, followed by the 16-byte code. BinaryReadExtensionCode depends on
// this exact layout.
bool DezIO::BinaryWriteExtensionCode(long long sectionStart, unsigned int version)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen())
        return false;
    long long pos = d.Top()->Tell();
    // The padding is 1 to 16 bytes and is not left out on a boundary: position 100 gets 12 bytes
    // and position 96 gets 16, so the block begins at 112 in both cases.
    size_t pad = 16 - static_cast<size_t>(pos % 16);
    unsigned char block[128] = {};
    if (d.Top()->Write(block, pad) != pad)
        return false;
    long long blockStart = pos + static_cast<long long>(pad);
    // The distance counts from the start of the block, not from the end of the data: a section
    // starting at 48 with its block at 112 stores 64.
    long long distance = (sectionStart > 0 && sectionStart < pos) ? blockStart - sectionStart : 0;
    if (distance > 0xFFFFFFFFLL)
    {
        mStatus.SetCode(DezStatus::eFailure, "File too large for 32-bit records");
        return false;
    }
    uint32_t nums[2] = {static_cast<uint32_t>(distance), version};
    for (int n = 0; n < 2; ++n)
        for (int i = 0; i < 4; ++i)
        {
            // Byte i is taken from the low end for little-endian files and from the high end for
            // big-endian ones. The reader uses the same shifts.
            int shift = d.mBigEndian ? 8 * (3 - i) : 8 * i;
            block[n * 4 + i] = static_cast<unsigned char>(nums[n] >> shift);
        }
    d.Put(block, sizeof block);
    d.Put(kExtensionCode, sizeof kExtensionCode);
    if (d.mShortWrite || d.Top()->GetLastError() != 0)
    {
        if (!DezStatusFailed(mStatus))
            mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    return true;
}

// Looks for a footer that ends at the given position and gives back its section start and version.
// The outputs are set only on success, and once a read has been tried the file position is
// restored.
bool DezIO::BinaryReadExtensionCode(long long end, long long& sectionStart, unsigned int& version)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen())
        return false;
    // The footer ends on a multiple of 16, so up to 15 bytes behind it are ignored. Both 256 and
    // 259 as the end give 112, which is the block start in the writer's example.
    const long long blockStart = end - (end % 16) - 144;
    if (blockStart < 0)
        return false;
    const long long here = d.Top()->Tell();
    unsigned char block[128 + 16];
    d.Top()->Seek(blockStart, DezFile::eBegin);
    const bool complete = d.Top()->Read(block, sizeof block) == sizeof block;
    d.Top()->Seek(here, DezFile::eBegin);
    // Without the closing code the bytes are ordinary data, and the file is taken to have no
    // footer.
    if (!complete || std::memcmp(block + 128, kExtensionCode, 16) != 0)
        return false;
    uint32_t nums[2] = {0, 0};
    for (int n = 0; n < 2; ++n)
        for (int i = 0; i < 4; ++i)
        {
            int shift = d.mBigEndian ? 8 * (3 - i) : 8 * i;
            nums[n] |= static_cast<uint32_t>(block[n * 4 + i]) << shift;
        }
    // Turns the distance back into a position: block 112 and distance 64 give 48. Distance 0 stays
    // 0, which marks a main section.
    sectionStart = nums[0] != 0 ? blockStart - static_cast<long long>(nums[0]) : 0;
    version = nums[1];
    return true;
}

// Looks at the next 16 bytes without moving on. The result is the number of bytes read, which is
// below 16 near the end of the file and 0 if nothing is open or block is null.
int DezIO::BinaryReadSectionFooter(unsigned char* block)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen() || !block)
        return 0;
    const long long here = d.Top()->Tell();
    const size_t got = d.Top()->Read(block, 16);
    d.Top()->Seek(here, DezFile::eBegin);
    return static_cast<int>(got);
}

bool DezIO::ProjectCloseSection()
{
    InternalImpl& d = *mImpl;
    // Only a binary section being written gets a footer. For text files and for reading, just the
    // section state is cleared.
    if (d.mCurrentSectionMode == 1 && d.mBinary && d.mCurrentSection >= 0 && d.mTop && d.Top()->IsOpen())
    {
        // Complete the open records of the top-level list, also after an error.
        d.mLevel = 0;
        // The open records are completed first, because the footer must lie behind the whole field
        // list.
        d.BinaryCloseFieldList();
        BinaryWriteSectionFooter();
    }
    ProjectClearSection();
    return true;
}

// Starts a further section behind the existing ones, or replaces the last one. The file must be
// binary and open, and the previous section must have been closed, since a current section of 0 or
// more is refused.
bool DezIO::ProjectCreateExtensionSection(bool overwriteLast)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.Top()->IsOpen() || d.mCurrentSection >= 0 || !d.mBinary)
        return false;
    // Notes whether the two section lists grew, so that a failed header takes back only an entry
    // added here.
    bool appended = true;
    if (d.mAccess == 1)
    {
        d.mSectionStarts.push_back(d.Top()->Tell());
        d.mSectionVersions.push_back(d.mFileVersion);
    }
    else if (d.mAccess == 2 && !d.mEncrypted)
    {
        d.Top()->Seek(0, DezFile::eEnd);
        const long long end = d.Top()->Tell();
        long long start = 0;
        unsigned int version = 0;
        if (BinaryReadExtensionCode(end, start, version))
        {
            // The last section is replaced only if the footer names the same start as the list. A
            // start of 0 belongs to the main section, which is therefore kept, and a new section
            // is appended instead.
            if (overwriteLast && start != 0 && !d.mSectionStarts.empty() && d.mSectionStarts.back() == start)
            {
                // Rewrite the last extension section in place.
                d.Top()->Seek(start, DezFile::eBegin);
                // Cutting the file here keeps the tail of a longer old section from remaining
                // behind a shorter new one.
                d.Top()->Truncate(start);
                d.mSectionVersions.back() = d.mFileVersion;
                appended = false;
            }
            else
            {
                // The footer check has put the file position back to the end, so the new section
                // is written exactly where this entry says.
                d.mSectionStarts.push_back(end);
                d.mSectionVersions.push_back(d.mFileVersion);
            }
        }
        else
        {
            // A file without footers gets one for its main section first.
            if (!BinaryWriteExtensionCode(0, static_cast<unsigned>(d.mFileVersion)))
                return false;
            // The start is taken after the added footer and not from the earlier end, because the
            // footer has moved the end of the file.
            d.mSectionStarts.push_back(d.Top()->Tell());
            d.mSectionVersions.push_back(d.mFileVersion);
        }
    }
    else
    {
        return false;
    }
    // The last entry is the right one in both cases, whether it was appended or overwritten.
    d.mCurrentSection = static_cast<int>(d.mSectionStarts.size()) - 1;
    d.mCurrentSectionMode = 1;
    d.ResetWriterState();
    if (!ProjectWriteSectionHeader())
    {
        if (appended)
        {
            d.mSectionStarts.pop_back();
            d.mSectionVersions.pop_back();
        }
        d.mCurrentSection = -1;
        d.mCurrentSectionMode = 0;
        return false;
    }
    return true;
}

// Ends the current section without touching the file or the lists of starts and versions. The
// password state goes too, which lets WritePassword accept a password again in a later section.
bool DezIO::ProjectClearSection()
{
    InternalImpl& d = *mImpl;
    d.ReleaseSectionLists(); // reading half
    d.mSectionFieldList = nullptr;
    d.mCurrentFieldList = nullptr;
    d.mCurrentSection = -1;
    d.mCurrentSectionMode = 0;
    d.mPasswordProtected = false;
    d.mPassword = "";
    d.ResetWriterState();
    return true;
}

// ---------------------------------------------------------------------------
// Creation time

DezString DezIO::GetCreationTime() const
{
    // The clamped fields give a text of 23 characters, for example "2020-03-07 09:05:02:045". The
    // milliseconds follow a colon, as SetCreationTime expects.
    const DezLocalTime& t = mImpl->mCreationTime;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", Clamp(t.mYear, 0, 9999),
                  Clamp(t.mMonth, 1, 12), Clamp(t.mDay, 1, 31), Clamp(t.mHour, 0, 23),
                  Clamp(t.mMinute, 0, 59), Clamp(t.mSecond, 0, 59), Clamp(t.mMillisecond, 0, 999));
    return DezString(text);
}

// Reads as many fields as the text offers and leaves the others unchanged: "2020-03" sets only
// year and month. An empty text makes sscanf return a negative count, so nothing is set. The
// values are not clamped here but when they are turned into text.
void DezIO::SetCreationTime(DezString time)
{
    int v[7];
    int n =
        std::sscanf(time.Buffer(), "%d-%d-%d %d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    DezLocalTime& t = mImpl->mCreationTime;
    int* fields[7] = {&t.mYear, &t.mMonth, &t.mDay, &t.mHour, &t.mMinute, &t.mSecond, &t.mMillisecond};
    for (int i = 0; i < n && i < 7; ++i)
        *fields[i] = v[i];
}

// Builds the 16 digits that serve as a key for "FileId" and the source check. The milliseconds are
// cut to hundredths to fit: 2020-03-07 09:05:02:045 gives "2020030709050204". The clamping matches
// that of GetCreationTime, so a time read back from the "CreationTime" record gives the same key.
DezString DezIO::GetMangledCreationTime() const
{
    const DezLocalTime& t = mImpl->mCreationTime;
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", Clamp(t.mYear, 0, 9999),
                  Clamp(t.mMonth, 1, 12), Clamp(t.mDay, 1, 31), Clamp(t.mHour, 0, 23),
                  Clamp(t.mMinute, 0, 59), Clamp(t.mSecond, 0, 59), Clamp(t.mMillisecond, 0, 999) / 10);
    return DezString(text);
}

// Replaces only the last extension of the file name: "x.tar.dez" with ".dzd" becomes "x.tar.dzd".
// A dot in a folder name does not count, so "/a.b/c" becomes "/a.b/c.dzd". The new extension has
// to bring its own dot.
DezString DezReplaceFileExtension(const char* path, const char* extension)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    size_t keep = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
    DezString result(path, keep);
    result += extension;
    return result;
}

} // namespace diviva
