// Opening DEZ projects for reading: header recognition, record width, the
// extended header, the footer walk that finds the sections, opening sections
// with their header check and password record.
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezencryptedfile.h"
#include "diviva/fileio/dezcontainer/dezfieldlist.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace diviva
{

namespace
{
// Opens a DEZ project from a path, a project folder, an open file or a stream, and makes its
// sections readable as field lists. The open methods set names and access, open the file chain and
// pass control to ProjectReadHeader, which settles encoding, version, record width and encryption
// and then collects the section starts. ProjectOpenSection parses one section at a time from those
// starts. The steps share their state through mImpl, so their order matters: byte order comes
// before any field list, and decryption before the search for sections.
constexpr int kHeaderSize = 27;

// Keeps the trailing slash so that a file name can be appended directly: "/a/b.dez" gives "/a/",
// and a bare "b.dez" gives an empty folder.
DezString FolderPart(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? DezString(path, static_cast<size_t>(slash - path + 1)) : DezString("");
}

DezString FilePart(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return DezString(slash ? slash + 1 : path);
}

// Limits a version to the int range so that the callers' casts cannot change its value: 4294967295
// becomes 2147483647.
long long ClampVersion(long long v)
{
    return std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v));
}

/// The version of a text header line, or -1 when the line is none.
int ParseTextHeader(const char* line)
{
    char c, sep1, sep2;
    char product[64], word1[64], word2[64];
    int major = 0, minor = 0, revision = 0;
    // Nine digits at most per number so that no conversion can overflow.
    int n = std::sscanf(line, "%c %63s %9d%c%9d%c%9d %63s %63s", &c, product, &major, &sep1, &minor, &sep2,
                        &revision, word1, word2);
    // A two-part line such as "; Foo 6.1 Project File" stops this pattern after six fields, as
    // "Project" is no number, and is then scanned again with the seven-field pattern.
    bool nine = n == 9 && sep2 == '.';
    if (!nine)
    {
        n = std::sscanf(line, "%c %63s %9d%c%9d %63s %63s", &c, product, &major, &sep1, &minor, word1, word2);
        if (n != 7)
            return -1;
        revision = 0;
    }
    if (c != ';' || sep1 != '.' || strcasecmp(word1, "project") != 0 || strcasecmp(word2, "file") != 0)
        return -1;
    if (!nine && std::strcmp(product, "Zozevor") == 0)
    {
        // Two-part numbers of this product map to fixed versions instead of the formula below: 2.7
        // gives 2001, not 2700. A pair that is not listed falls through to the formula.
        static const struct
        {
            int major, minor, version;
        } kOld[] = {{1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000}, {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050}};
        for (const auto& entry : kOld)
            if (entry.major == major && entry.minor == minor)
                return entry.version;
    }
    // Only the last digit of the minor number and the last two of the revision count: 7.4.0 gives
    // 7400 and 6.12.105 gives 6205. The product is formed as long long because a nine-digit major
    // number times 1000 exceeds an int.
    return static_cast<int>(
        ClampVersion(static_cast<long long>(major) * 1000 + (minor % 10) * 100 + revision % 100));
}
} // namespace

// ---------------------------------------------------------------------------
// Field lists owned by the project

void DezIO::InternalImpl::ReleaseSectionLists()
{
    // The open section may be using the kept main list. That list is only rewound for its next
    // use; a list of any other section belongs to the open section alone and is deleted.
    if (mSectionFieldList && mSectionFieldList != mMainSectionFieldList)
        DezDelete(mSectionFieldList);
    else if (mSectionFieldList)
        mSectionFieldList->ResetPosition();
    mSectionFieldList = nullptr;
    mCurrentFieldList = nullptr;
}

void DezIO::InternalImpl::ReleaseAllLists()
{
    // Has to run before the main list is deleted, since it compares against that pointer and may
    // rewind that very list.
    ReleaseSectionLists();
    DezDelete(mMainSectionFieldList);
    mMainSectionFieldList = nullptr;
    mKeepMainSectionFieldList = false;
}

// ---------------------------------------------------------------------------
// Opening

bool DezIO::ProjectOpen(const char* name, DezReader* reader, bool checkCRC, bool openMainSection,
                        DezIOFileHeaderInfo* info)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    DezString given(name ? name : "");
    d.mFileName = given;
    d.mReader = reader;
    d.mWriter = nullptr;
    d.mFolder = GetDataDirectory(false);
    bool opened;
    // An empty data directory means the project is a single file; otherwise the name stands for a
    // folder holding the project file.
    if (d.mFolder.IsEmpty())
    {
        opened = !given.IsEmpty() && d.mTop->Open(given.Buffer(), DezFile::eReadOnly, true, d.mCacheSizeKB);
        d.mAccess = 0;
        d.mFullPath = given;
        d.mFolder = FolderPart(given.Buffer());
        d.mShortName = FilePart(given.Buffer());
    }
    else
    {
        // A project stored as a folder.
        d.mShortName = "Project";
        // The name is appended without a separator, so the folder text has to end in one already.
        DezString base(d.mFolder);
        base += "Project";
        DezString path(base);
        path += ".txt";
        // The text form is tried first and wins when both files exist.
        opened = d.mTop->Open(path.Buffer(), DezFile::eReadOnly, true, d.mCacheSizeKB);
        if (!opened)
        {
            path = base;
            path += ".bin";
            opened = d.mTop->Open(path.Buffer(), DezFile::eReadOnly, true, d.mCacheSizeKB);
        }
        // Set even when both attempts failed, because the error message prints this path; it then
        // names the ".bin" file.
        d.mFullPath = path;
        d.mAccess = 0;
    }
    return ReadHeaderOfNamedFile(opened, true, checkCRC, openMainSection, info);
}

// Common end of the two opens by name. The caller must have set mFullPath, which the failure
// message uses.
bool DezIO::ReadHeaderOfNamedFile(bool opened, bool requireHeader, bool checkCRC, bool openMainSection,
                                  DezIOFileHeaderInfo* info)
{
    if (!opened)
    {
        mStatus.SetCode(DezStatus::eFailure, "Unable to open file %s", mImpl->mFullPath.Buffer());
        return false;
    }
    if (!ProjectReadHeader(requireHeader, checkCRC, openMainSection, info))
    {
        // Closes through mImpl rather than a saved pointer, since reading the header may have put
        // a decrypting layer on top of the chain.
        mImpl->mTop->Close();
        return false;
    }
    return true;
}

bool DezIO::ProjectOpen(DezFile* file, DezReader* reader, bool checkCRC, bool openMainSection,
                        DezIOFileHeaderInfo* info)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    d.mReader = reader;
    d.mWriter = nullptr;
    if (!file)
    {
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    // Translates the file's mode into the access number: 0 for reading, 1 for writing or
    // appending, 2 for both. Any other mode is refused before the file joins the chain.
    switch (file->GetFileMode())
    {
    case DezFile::eReadOnly:
        d.mAccess = 0;
        break;
    case DezFile::eCreateWriteOnly:
    case DezFile::eCreateAppend:
        d.mAccess = 1;
        break;
    case DezFile::eCreateReadWrite:
        d.mAccess = 2;
        break;
    default:
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    d.mTop->Open(file);
    // A file without a path name is allowed; its names and folder simply stay empty.
    const char* path = file->GetFilePathName();
    d.mFileName = path ? path : "";
    d.mFullPath = d.mFileName;
    d.mFolder = FolderPart(d.mFileName.Buffer());
    d.mShortName = FilePart(d.mFileName.Buffer());
    if (!ProjectReadHeader(true, checkCRC, openMainSection, info))
    {
        d.mTop->Close();
        return false;
    }
    return true;
}

bool DezIO::ProjectOpen(DezStream* stream, void* streamData, DezReader* reader, bool checkCRC,
                        bool openMainSection, DezIOFileHeaderInfo* info)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    d.mReader = reader;
    d.mWriter = nullptr;
    d.mAccess = 0;
    if (!d.mTop->Open(stream, streamData, "rb"))
    {
        // The %x conversion takes an unsigned int, so on a 64-bit platform the message shows only
        // the low 32 bits of each pointer.
        mStatus.SetCode(DezStatus::eFailure, "Unable to open stream %x with data %x",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(stream)),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(streamData)));
        return false;
    }
    if (!ProjectReadHeader(true, checkCRC, openMainSection, info))
    {
        d.mTop->Close();
        return false;
    }
    return true;
}

// Never looks for a project folder, and does not require a header: a file with no recognised first
// line is taken as text of version 1000.
bool DezIO::ProjectOpenDirect(const char* name, DezReader* reader, bool checkCRC, bool openMainSection,
                              DezIOFileHeaderInfo* info)
{
    ProjectReset();
    InternalImpl& d = *mImpl;
    const DezString given(name ? name : "");
    d.mFileName = given;
    d.mReader = reader;
    d.mWriter = nullptr;
    d.mAccess = 0;
    d.mFolder = FolderPart(given.Buffer());
    d.mShortName = FilePart(given.Buffer());
    // Folder and short name together give back the name as passed, because FolderPart keeps the
    // slash.
    d.mFullPath = d.mFolder;
    d.mFullPath += d.mShortName;
    const bool opened =
        !given.IsEmpty() && d.mTop->Open(d.mFullPath.Buffer(), DezFile::eReadOnly, true, d.mCacheSizeKB);
    return ReadHeaderOfNamedFile(opened, false, checkCRC, openMainSection, info);
}

bool DezIO::ProjectReadHeader(bool requireHeader, bool checkCRC, bool openMainSection,
                              DezIOFileHeaderInfo* info)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || !d.mTop->IsOpen())
        return false;
    if (info)
    {
        // Only the two presence flags are cleared here, so a caller must test them before using
        // the time stamp or the render resolution.
        info->mCreationTimeStampPresent = false;
        info->mDefaultRenderResolution.mIsSet = false;
    }
    DezChainedFile* top = d.mTop;
    long long start = top->Tell();
    unsigned char header[kHeaderSize];
    int version = -1;
    // Both signatures are 21 bytes long including the zero. A file with fewer than 27 bytes left
    // cannot be binary and is tried as text.
    if (top->Read(header, kHeaderSize) == static_cast<size_t>(kHeaderSize) &&
        (std::memcmp(header, "Rizorir DEZ Binary  \0", 21) == 0 ||
         std::memcmp(header, "Duvevevo DEZ Binary \0", 21) == 0))
    {
        d.mBinary = true;
        d.mBigEndian = header[22] != 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Byte 22 gives the byte order and bytes 23 to 26 the version. The loop takes the most
            // significant byte first, going up from 23 for big-endian and down from 26 otherwise:
            // E8 1C 00 00 in little-endian order gives 7400.
            int at = d.mBigEndian ? 23 + i : 26 - i;
            v = (v << 8) | header[at];
        }
        version = static_cast<int>(ClampVersion(static_cast<long long>(v)));
    }
    else
    {
        top->Seek(start, DezFile::eBegin);
        char line[64] = {};
        if (top->ReadString(line, sizeof line, false))
            version = ParseTextHeader(line);
        // Text fields are parsed from the very start, header line included, so the position goes
        // back even after a successful match.
        top->Seek(start, DezFile::eBegin);
        d.mBinary = false;
        d.mBigEndian = false;
        if (version < 0)
        {
            if (requireHeader)
            {
                mStatus.SetCode(DezStatus::eFailure, "File is corrupted %s", d.mShortName.Buffer());
                return false;
            }
            version = 1000;
        }
    }
    d.mFileVersion = version;

    // Record width: 4-byte heads up to 7400, 8-byte heads from 7500, either between.
    if ((version <= 7400 && d.mBinaryType != eBinary32) || (version >= 7500 && d.mBinaryType != eBinary64))
        return false;
    d.mEmbedded = version >= 2000;

    // For a binary file the extended header moves this position past itself. For text it stays at
    // the start, so the main section's parse covers the extended header block too.
    long long kept = top->Tell();
    if (!ProjectReadExtendedHeader(kept, info))
        return false;
    top->Seek(kept, DezFile::eBegin);

    // Tested only now because the extended header may have replaced the file version.
    int major, minor, revision;
    ProjectConvertVersionNumber(d.mFileVersion, major, minor, revision);
    if (major > 7 || (major == 7 && !d.mDez7Support))
    {
        mStatus.SetCode(DezStatus::eUnsupportedFileVersion,
                        "DEZ file version %d.%d.%d is not supported in this product", major, minor, revision);
        // With no starts left, ProjectOpenSection refuses every index, while the version list
        // still tells which version was found.
        d.mSectionStarts.clear();
        d.mSectionVersions.assign(1, d.mFileVersion);
        return false;
    }

    if (d.mEncrypted && d.mBinary)
    {
        if (checkCRC && !CheckCRC())
            return false;
        unsigned char key[16];
        if (!ReadEncryptionKey(key))
        {
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", d.mShortName.Buffer());
            return false;
        }
        // Key and position are both taken from the plain layer; the encrypted part starts right
        // after the key.
        long long after = d.mTop->Tell();
        // The new layer becomes the top of the chain, so the local pointer "top" now names the
        // layer below and must not be used for section data.
        d.mTop = DezNew<DezEncryptedFile>(reinterpret_cast<const char*>(key), after, d.mTop,
                                          DezFile::eReadOnly, true);
        d.mTop->Seek(after, DezFile::eBegin);
    }

    bool ok = d.mBinary ? BinaryReadSectionPosition() : ASCIIReadSectionPosition();
    if (!ok)
        return false;
    if (openMainSection)
        return ProjectOpenMainSection();
    return true;
}

bool DezIO::ProjectReadExtendedHeader(long long& endPosition, DezIOFileHeaderInfo* info)
{
    InternalImpl& d = *mImpl;
    // A temporary list, parsed before the project's sections are known and deleted on every way
    // out.
    DezIOFieldList* list =
        DezNew<DezIOFieldList>(d.mTop, d.mTop->Tell(), d.mBinary, d.mBigEndian, d.mBinaryType, nullptr);
    long long after = endPosition;
    if (!list->SetPositionToFirstBlock("DEZHeaderExtension", after))
    {
        DezDelete(list);
        return true; // no extended header: the header's version stands
    }
    if (!list->Parse())
    {
        DezDelete(list);
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", d.mShortName.Buffer());
        return false;
    }
    if (d.mBinary)
        endPosition = after;
    // The FieldRead methods work on the current list, so this one is swapped in and the former one
    // put back at the end. From here on, failures go into "ok" instead of returning early, or the
    // project would keep a pointer to a deleted list.
    DezIOFieldList* saved = d.mCurrentFieldList;
    d.mCurrentFieldList = list;
    bool ok = true;
    int h = FieldReadI("DEZHeaderVersion", 0);
    // This version replaces the one taken from the signature or the text line.
    d.mFileVersion = FieldReadI("DEZVersion", 0);
    if (info)
        info->mFileVersion = d.mFileVersion;
    if (d.mBinary)
    {
        int type = FieldReadI("EncryptionType", 0);
        if (type == 0)
            d.mEncrypted = false;
        else if (type == 1)
            d.mEncrypted = true;
        else
        {
            mStatus.SetCode(DezStatus::eFailure, "Encryption type is not supported");
            ok = false;
        }
    }
    // The extended header's own version decides which fields are looked for: above 1000 the camera
    // resolution, above 1001 time stamp and creator, above 1002 the flags, and from 1004 on the
    // TCDefinition too. Without an info object none of them is read, not even TCDefinition, which
    // is stored in the project itself.
    if (info)
    {
        if (h > 1000 && FieldReadBegin("CurrentCameraResolution"))
        {
            DezIODefaultRenderResolution& r = info->mDefaultRenderResolution;
            if (FieldReadBlockBegin())
            {
                r.mCameraName = FieldReadC("CameraName", "");
                r.mResolutionMode = FieldReadC("CameraResolutionMode", "");
                r.mResolutionW = FieldReadD("CameraResolutionW", 0.0);
                r.mResolutionH = FieldReadD("CameraResolutionH", 0.0);
                FieldReadBlockEnd();
                r.mIsSet = true;
            }
            FieldReadEnd();
        }
        if (h > 1001)
        {
            if (FieldReadBegin("CreationTimeStamp"))
            {
                if (FieldReadBlockBegin())
                {
                    // A block with a version below 1000 is skipped, and the presence flag stays
                    // false.
                    if (FieldReadI("Version", 0) > 999)
                    {
                        DezLocalTime& t = info->mCreationTimeStamp;
                        t.mYear = FieldReadI("Year", 0);
                        t.mMonth = FieldReadI("Month", 0);
                        t.mDay = FieldReadI("Day", 0);
                        t.mHour = FieldReadI("Hour", 0);
                        t.mMinute = FieldReadI("Minute", 0);
                        t.mSecond = FieldReadI("Second", 0);
                        t.mMillisecond = FieldReadI("Millisecond", 0);
                        info->mCreationTimeStampPresent = true;
                    }
                    FieldReadBlockEnd();
                }
                FieldReadEnd();
            }
            info->mCreator = FieldReadC("Creator", "");
        }
        if (h > 1002 && FieldReadBegin("OtherFlags"))
        {
            if (FieldReadBlockBegin())
            {
                info->mPLE = FieldReadI("FlagPLE", 0) == 1;
                info->mIOPlugin = FieldReadI("FlagIOPlugin", 0) == 1;
                if (h != 1003)
                    d.mTCDefinition = FieldReadI("TCDefinition", 0);
                FieldReadBlockEnd();
            }
            FieldReadEnd();
        }
    }
    if (DezStatusFailed(mStatus))
        ok = false; // a nested block that could not be parsed
    // Runs while the temporary list is still current, so the info object can read further fields
    // from the extended header.
    if (ok && info)
        ok = info->ReadExtendedHeaderInformation(this);
    d.mCurrentFieldList = saved;
    DezDelete(list);
    return ok;
}

// ---------------------------------------------------------------------------
// Sections

bool DezIO::ASCIIReadSectionPosition()
{
    InternalImpl& d = *mImpl;
    // A text project has exactly one section, starting at the current position.
    d.mSectionStarts.assign(1, d.mTop->Tell());
    d.mSectionVersions.assign(1, d.mFileVersion);
    return true;
}

bool DezIO::BinaryReadSectionPosition()
{
    InternalImpl& d = *mImpl;
    DezChainedFile* top = d.mTop;
    const long long mainStart = top->Tell();
    d.mSectionStarts.assign(1, mainStart);
    d.mSectionVersions.assign(1, d.mFileVersion);
    // Sections are found from the back: the code ending at a position tells where its section
    // starts, and that start is the end of the section before it.
    top->Seek(0, DezFile::eEnd);
    long long pos = top->Tell();
    std::vector<long long> starts;
    std::vector<int> versions;
    bool bad = false;
    for (;;)
    {
        long long start = 0;
        unsigned int version = 0;
        if (!BinaryReadExtensionCode(pos, start, version))
            break;
        // A start at or behind the current position would not lead backwards; stopping here
        // guarantees that the loop ends.
        if (start >= pos)
            break;
        // Start 0 stands for the main section and ends the walk; a non-zero version with it
        // replaces the one from the header.
        if (start == 0)
        {
            if (version != 0)
                d.mSectionVersions[0] = static_cast<int>(ClampVersion(version));
            break;
        }
        if (start <= mainStart)
        {
            // An extension section cannot begin before the main section.
            bad = true;
            break;
        }
        starts.push_back(start);
        // An extension section that records no version counts as version 4000.
        versions.push_back(version ? static_cast<int>(ClampVersion(version)) : 4000);
        pos = start;
    }
    // The walk moved the file position, so it is put back to the main section on success and
    // failure alike.
    top->Seek(mainStart, DezFile::eBegin);
    if (bad)
    {
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", d.mShortName.Buffer());
        return false;
    }
    // Found from the end backwards: file order is the reverse.
    d.mSectionStarts.insert(d.mSectionStarts.end(), starts.rbegin(), starts.rend());
    // Reversed like the starts, so that one index describes the same section in both lists.
    // Extensions found at 9000 and then 5000 end up as section 1 at 5000 and section 2 at 9000.
    d.mSectionVersions.insert(d.mSectionVersions.end(), versions.rbegin(), versions.rend());
    return true;
}

bool DezIO::ProjectOpenMainSection()
{
    return ProjectOpenSection(0);
}

bool DezIO::ProjectOpenExtensionSection(int extension)
{
    // Extension 0 is section 1, as section 0 is the main one; INT_MAX is refused because adding
    // one would overflow.
    if (extension < 0 || extension == INT_MAX)
    {
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    return ProjectOpenSection(extension + 1);
}

bool DezIO::ProjectOpenSection(int section)
{
    InternalImpl& d = *mImpl;
    // Only one section can be open at a time. This refusal sets no status, and the open section
    // stays as it is.
    if (d.mCurrentSection >= 0)
        return false;
    if (section < 0 || section >= static_cast<int>(d.mSectionStarts.size()) || !d.mTop || !d.mTop->IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure);
        return false;
    }
    // Set before parsing, because BinaryReadSectionHeader compares it with the section count to
    // recognise the last section.
    d.mCurrentSection = section;
    DezIOFieldList* list = nullptr;
    // The main section is parsed and checked only once; later openings reuse its list from the
    // beginning.
    if (section == 0 && d.mMainSectionFieldList)
    {
        list = d.mMainSectionFieldList;
        list->ResetPosition();
    }
    else
    {
        list = DezNew<DezIOFieldList>(d.mTop, d.mSectionStarts[static_cast<size_t>(section)], d.mBinary,
                                      d.mBigEndian, d.mBinaryType, nullptr);
        // Both pointers have to be in place before the header check, which reads its fields
        // through them.
        d.mSectionFieldList = list;
        d.mCurrentFieldList = list;
        bool ok = list->Parse() && (!d.mBinary || BinaryReadSectionHeader());
        // Once set, the mark survives the opening of later sections, and it is recorded even when
        // this section fails.
        d.mCutShort = d.mCutShort || list->IsCutShort();
        if (!ok)
        {
            // The list has not been stored as the main list yet, so a section that failed is never
            // reused.
            ProjectClearSection();
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", d.mShortName.Buffer());
            return false;
        }
        list->ResetPosition();
        // From now on the main list outlives its section: ReleaseSectionLists rewinds it, and
        // ReleaseAllLists deletes it.
        if (section == 0)
        {
            d.mMainSectionFieldList = list;
            d.mKeepMainSectionFieldList = true;
        }
    }
    d.mSectionFieldList = list;
    d.mCurrentFieldList = list;
    if (d.mBinary)
    {
        // Done for a reused main list too, since the password members hold those of the section
        // opened last. The search moves the list's position, hence the rewind after it.
        BinaryReadSectionPassword();
        list->ResetPosition();
    }
    d.mCurrentSectionMode = 0;
    return true;
}

bool DezIO::BinaryReadSectionHeader()
{
    InternalImpl& d = *mImpl;
    DezIOFieldList* list = d.mSectionFieldList;
    if (!list)
        return false;
    unsigned char fileId[16] = {};
    bool haveId = false;
    if (FieldReadBegin("FileId"))
    {
        int size = 0;
        const void* id = FieldReadR(&size);
        if (id && size == 16)
        {
            std::memcpy(fileId, id, 16);
            haveId = true;
        }
        FieldReadEnd();
    }
    else if (FieldReadBegin("Source"))
    {
        // A legacy text identifier: its first 16 bytes, zero-filled.
        const char* text = FieldReadC();
        // A shorter text leaves the rest zero: "abc" gives 61 62 63 in hexadecimal, followed by
        // thirteen zero bytes.
        for (size_t i = 0; i < 16 && text[i]; ++i)
            fileId[i] = static_cast<unsigned char>(text[i]);
        haveId = true;
        FieldReadEnd();
    }
    // The footer's source check follows the section's null record.
    unsigned char footer[16] = {};
    // The footer is not part of the field list, so it is read from the file itself, behind the
    // last parsed record.
    d.mTop->Seek(list->GetEndPosition(), DezFile::eBegin);
    int got = BinaryReadSectionFooter(footer);
    bool last = d.mCurrentSection == static_cast<int>(d.mSectionStarts.size()) - 1;
    if (FieldReadBegin("CreationTime"))
    {
        SetCreationTime(DezString(FieldReadC()));
        FieldReadEnd();
        // A section with a creation time needs an identifier, a complete 16-byte footer and a
        // footer that matches both.
        return haveId && got == 16 && TestSourceCheck(footer, fileId);
    }
    // An identifier without a creation time is refused. With neither, the section is accepted,
    // unless it is the last one and still carries a full footer.
    if (haveId)
        return false;
    return !(last && got == 16);
}

void DezIO::BinaryReadSectionPassword()
{
    InternalImpl& d = *mImpl;
    // Cleared first, so a section without a password does not keep that of the one opened before.
    d.mPassword = "";
    d.mPasswordProtected = false;
    // Either field name may hold the password. The second is tried only when the first is absent,
    // so a single FieldReadEnd closes whichever was found.
    if (FieldReadBegin("NodeId") || FieldReadBegin("Param2a"))
    {
        d.mPassword = FieldReadC();
        d.mPasswordProtected = true;
        FieldReadEnd();
    }
}

} // namespace diviva
