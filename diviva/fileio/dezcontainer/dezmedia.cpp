// Embedded media: writing media files into raw values, extracting them into
// ".dzm" media folders, the folders named after a DEZ file, paths relative to
// it and the temporary-project swap. An application's embedded-file callback is
// offered every media file first; the external-reference manager's projects
// give the folders that receive media.
//
// Names that come from a file never choose where anything is written beyond
// one plain file name inside the media folder: a name is reduced to its last
// path component, "." and ".." are refused, the final path is checked to lie
// in the folder, and the file is created inside the folder opened itself, never
// through a symbolic link at any level (diviva/fileio/dezcontainedfile.h). Media
// that cannot go next to the file go to a fresh folder of the user's own.
#include "diviva/fileio/dezcontainer/dezmedia.h"
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace diviva
{

namespace
{
constexpr int kMediaChunk = 524288;

std::string LowerKey(const char* name)
{
    std::string key(name ? name : "");
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return key;
}

bool IsFolderPath(const char* path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasDezExtension(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot + 1, "dez") == 0;
}
/// The private folder of the media of projects without a name, made on first use.
DezString NamelessMediaFolder()
{
    static std::mutex guard;
    static DezString folder;
    const std::lock_guard<std::mutex> lock(guard);
    if (folder.IsEmpty() || !IsFolderPath(folder.Buffer()))
    {
        folder = DezMakePrivateTempFolder("media.dzm");
        if (!folder.IsEmpty())
            std::fprintf(stderr, "Media of files read from memory go to \"%s\".\n", folder.Buffer());
    }
    return folder;
}
} // namespace

void EnsureTrailingSlash(DezString& path)
{
    size_t len = path.GetLen();
    if (len == 0)
        return;
    char last = path.Buffer()[len - 1];
    if (last != '/' && last != '\\')
        path += "/";
}

DezString DezMediaSafeName(const char* name)
{
    if (!name)
        return DezString("");
    const char* start = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            start = p + 1;
    if (std::strcmp(start, ".") == 0 || std::strcmp(start, "..") == 0)
        return DezString("");
    return DezMediaSafeText(start);
}

DezString DezMediaSafeText(const char* text)
{
    // The characters the scene text cannot hold (it writes "_" for them): the file
    // gets the name the text gives it.
    std::string safe(text ? text : "");
    for (size_t i = 0; i < safe.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(safe[i]);
        if (c < 0x20 || c == 0x7F)
            safe[i] = '_';
        else if (c == 0xC2 && i + 1 < safe.size() && static_cast<unsigned char>(safe[i + 1]) == 0x85)
            safe.replace(i, 2, "_");
        else if (c == 0xE2 && i + 2 < safe.size() && static_cast<unsigned char>(safe[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(safe[i + 2]) == 0xA8 || static_cast<unsigned char>(safe[i + 2]) == 0xA9))
            safe.replace(i, 3, "_");
    }
    return DezString(safe.c_str());
}

DezString DezMediaUniqueKey(const char* fileName)
{
    std::string lower = LowerKey(fileName);
    uLong sum = adler32(0L, Z_NULL, 0);
    sum = adler32(sum, reinterpret_cast<const Bytef*>(lower.data()), static_cast<uInt>(lower.size()));
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(sum));
    return DezString(text);
}

bool DezPathIsInside(const char* path, const char* folder)
{
    DezString full = DezPathUtils::Resolve(path);
    DezString root = DezPathUtils::Resolve(folder);
    size_t n = root.GetLen();
    if (n == 0 || full.GetLen() <= n || std::strncmp(full.Buffer(), root.Buffer(), n) != 0)
        return false;
    return root.Buffer()[n - 1] == '/' || full.Buffer()[n] == '/';
}

// ---------------------------------------------------------------------------
// Folders

const char* DezIO::GetDirectory(bool create, const char* extension)
{
    InternalImpl& d = *mImpl;
    d.mPathResult = "";
    if (d.mFileName.IsEmpty())
        return d.mPathResult.Buffer();
    DezString folder = DezReplaceFileExtension(d.mFileName.Buffer(), extension ? extension : "");
    EnsureTrailingSlash(folder);
    if (IsFolderPath(folder.Buffer()))
    {
        d.mPathResult = folder;
    }
    else if (create)
    {
        if (!DezPathUtils::Create(folder.Buffer()))
            mStatus.SetCode(DezStatus::eFailure, "Unable to create directory %s", folder.Buffer());
        d.mPathResult = folder;
    }
    return d.mPathResult.Buffer();
}

const char* DezIO::GetDataDirectory(bool create)
{
    return GetDirectory(create, ".dzd");
}

const char* DezIO::GetMediaDirectory(bool create, const char* folder)
{
    InternalImpl& d = *mImpl;
    if (create && d.mExtractionFolder.IsEmpty())
    {
        DezString chosen;
        if (!d.mXRefManager || !ProjectCreateEmbeddedFolder(*d.mXRefManager, chosen, folder))
        {
            // The folder beside the file, made (and noted as made) by this run when missing.
            DezString next;
            if (!d.mFileName.IsEmpty())
            {
                next = DezReplaceFileExtension(d.mFileName.Buffer(), ".dzm");
                EnsureTrailingSlash(next);
            }
            if (!next.IsEmpty() && !DezCreateFolderNoFollow(next.Buffer()))
                next = PrivateMediaFolder(next.Buffer()); // in place of the one refused
            d.mExtractionFolder = next;
        }
    }
    return d.mExtractionFolder.Buffer();
}

DezString DezIO::PrivateMediaFolder(const char* refused)
{
    InternalImpl& d = *mImpl;
    DezString stem = DezReplaceFileExtension(d.mShortName.IsEmpty() ? "media" : d.mShortName.Buffer(), ".dzm");
    DezString made = DezMakePrivateTempFolder(stem.Buffer());
    if (!made.IsEmpty() && refused)
        std::fprintf(stderr, "Media of \"%s\" go to \"%s\": \"%s\" could not be used.\n", d.mFileName.Buffer(),
                     made.Buffer(), refused);
    else if (!made.IsEmpty())
        std::fprintf(stderr, "Media of \"%s\" go to \"%s\".\n", d.mFileName.Buffer(), made.Buffer());
    return made;
}

bool DezIO::ProjectCreateEmbeddedFolder(const DezXRefManager& manager, DezString& folder,
                                        const char* userFolder)
{
    InternalImpl& d = *mImpl;
    auto accept = [&](DezString candidate)
    {
        if (candidate.IsEmpty() || !DezCreateFolderNoFollow(candidate.Buffer()))
            return false;
        EnsureTrailingSlash(candidate);
        d.mExtractionFolder = candidate;
        folder = candidate;
        return true;
    };
    if (!d.mExtractionFolder.IsEmpty())
    {
        folder = d.mExtractionFolder;
        return true;
    }
    DezString mediaName = DezReplaceFileExtension(d.mShortName.Buffer(), ".dzm");
    if (userFolder && *userFolder && !d.mShortName.IsEmpty() &&
        accept(DezPathUtils::Bind(DezPathUtils::Clean(userFolder).Buffer(), mediaName.Buffer(), true)))
        return true;
    auto unique = [&](const char* base)
    {
        if (!base || !*base)
            return false;
        if (!DezPathUtils::Create(base))
            return false;
        if (d.mFileName.IsEmpty())
            return accept(DezString(base));
        DezString keyed = DezPathUtils::Bind(base, DezMediaUniqueKey(d.mFileName.Buffer()).Buffer(), true);
        if (!DezPathUtils::Create(keyed.Buffer()))
            return false;
        return accept(DezPathUtils::Bind(keyed.Buffer(), mediaName.Buffer(), true));
    };
    if (unique(manager.GetXRefProjectUrl(DezXRefManager::sEmbeddedFileProject)))
        return true;
    if (!d.mFileName.IsEmpty() && accept(DezReplaceFileExtension(d.mFileName.Buffer(), ".dzm")))
        return true;
    if (unique(manager.GetXRefProjectUrl(DezXRefManager::sTemporaryFileProject)))
        return true;
    // Last, a fresh folder of the user's own: a shared temporary folder under a
    // name anyone could predict would let another user choose where media go.
    return accept(PrivateMediaFolder(DezReplaceFileExtension(d.mFileName.Buffer(), ".dzm").Buffer()));
}

const char* DezIO::GetContainerTemplateDirectory(const char* templateName, bool create)
{
    InternalImpl& d = *mImpl;
    if (create && d.mExtractionFolder.IsEmpty())
        GetMediaDirectory(true, nullptr);
    std::string path(d.mExtractionFolder.Buffer());
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    DezString current = DezPathUtils::Bind(path.c_str(), "templates", true);
    std::string below("templates");
    // Every part of the dotted name but the last is one plain folder below;
    // a part that is not one plain component is skipped.
    std::string name(templateName ? templateName : "");
    size_t from = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', from))
    {
        std::string part = name.substr(from, dot - from);
        from = dot + 1;
        if (part.empty() || part.find_first_of("/\\") != std::string::npos || part == "..")
            continue;
        current = DezPathUtils::Bind(current.Buffer(), part.c_str(), true);
        below += "/" + part;
    }
    // Made below the media folder held open, never through a link in the way.
    if (create && !path.empty())
        DezCreateFoldersBelow(path.c_str(), below.c_str());
    d.mPathResult = current;
    return d.mPathResult.Buffer();
}

bool DezIO::GetUnusedEmbeddedName(const DezString& folder, const DezString& name, DezString& result,
                                  bool createFolder)
{
    InternalImpl& d = *mImpl;
    result = folder;
    result += name;
    const std::string base = LowerKey(result.Buffer());
    int n = 0;
    if (d.mEmbeddedFiles.count(base))
    {
        // Numbers below the last one taken for this name are taken too.
        auto hint = d.mEmbeddedNumbers.find(base);
        if (hint != d.mEmbeddedNumbers.end())
            n = hint->second - 1;
    }
    while (d.mEmbeddedFiles.count(LowerKey(result.Buffer())) && n < INT_MAX)
    {
        ++n;
        char number[16];
        std::snprintf(number, sizeof number, "%d/", n);
        result = folder;
        result += number;
        result += name;
    }
    if (n > 0)
        d.mEmbeddedNumbers[base] = n;
    if (n > 0 && createFolder)
    {
        char number[16];
        std::snprintf(number, sizeof number, "%d/", n);
        DezCreateFoldersBelow(folder.Buffer(), number);
    }
    return true;
}

void DezIO::SetEmbeddingExtractionFolder(const char* folder)
{
    mImpl->mExtractionFolder = folder ? folder : "";
}
const char* DezIO::GetEmbeddingExtractionFolder() const
{
    return mImpl->mExtractionFolder.Buffer();
}
bool DezIO::GetHaveLoadedEmbededFile() const
{
    return mImpl->mHaveLoadedEmbeddedFile;
}
void DezIO::SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback)
{
    mImpl->mEmbeddedFileCallback = callback;
}
bool DezIO::GetHaveEmbeddedFileCallback() const
{
    return mImpl->mEmbeddedFileCallback != nullptr;
}
void DezIO::ProjectSetXRefManager(const DezXRefManager* manager)
{
    mImpl->mXRefManager = manager;
}
const DezXRefManager* DezIO::ProjectGetXRefManager() const
{
    return mImpl->mXRefManager;
}

// ---------------------------------------------------------------------------
// Paths

const char* DezIO::GetRelativePath(const char* path)
{
    InternalImpl& d = *mImpl;
    d.mPathResult = DezPathUtils::GetRelativePath(d.mFolder.Buffer(), path ? path : "");
    return d.mPathResult.Buffer();
}

const char* DezIO::GetRelativeFilePath(const char* path)
{
    InternalImpl& d = *mImpl;
    DezString from(d.mFolder);
    EnsureTrailingSlash(from);
    d.mPathResult = DezPathUtils::GetRelativeFilePath(from.Buffer(), path ? path : "");
    return d.mPathResult.Buffer();
}

const char* DezIO::GetFullPath(const char* name)
{
    InternalImpl& d = *mImpl;
    d.mPathResult = DezPathUtils::Bind(d.mFolder.Buffer(), name ? name : "", true);
    return d.mPathResult.Buffer();
}

const char* DezIO::GetFullFilePath(const char* name)
{
    return GetFullPath(name);
}

const char* DezIO::GetTmpProjectName(const char* name)
{
    InternalImpl& d = *mImpl;
    DezString path(name ? name : "");
    if (!HasDezExtension(path.Buffer()))
        path += ".dez";
    d.mPathResult = DezReplaceFileExtension(path.Buffer(), ".tmp");
    return d.mPathResult.Buffer();
}

bool DezIO::SwapFromTmpProject(const char* name, char* message, int messageSize)
{
    DezString final(name ? name : "");
    if (!HasDezExtension(final.Buffer()))
        final += ".dez";
    DezString tmp(GetTmpProjectName(name));
    size_t room = messageSize > 0 ? static_cast<size_t>(messageSize) : 260;
    auto say = [&](const char* format, const char* a, const char* b, const char* c)
    {
        if (message)
            std::snprintf(message, room, format, a, b, c);
    };
    const bool finalExists = DezIsRegularFile(final.Buffer());
    const bool tmpExists = DezIsRegularFile(tmp.Buffer());
    if (!tmpExists)
    {
        // Without a new file the existing one is kept, never deleted.
        say("Failed at renaming the new saved %s file to %s   Current saved file will be named %s",
            tmp.Buffer(), final.Buffer(), tmp.Buffer());
        return false;
    }
    // One rename replaces the final file atomically; it is never removed first.
    if (std::rename(tmp.Buffer(), final.Buffer()) != 0)
    {
        if (finalExists)
            say("Can't overwrite %s. File is read-only.", final.Buffer(), "", "");
        else
            say("Failed at renaming the new saved %s file to %s   Current saved file will be named %s",
                tmp.Buffer(), final.Buffer(), tmp.Buffer());
        return false;
    }
    if (finalExists)
    {
        // The data folder of the older project no longer belongs to the file.
        DezString data = DezReplaceFileExtension(final.Buffer(), ".dzd");
        if (IsFolderPath(data.Buffer()) && !DezPathUtils::Delete(data.Buffer()))
        {
            say("Failed at remove the older version of the file %s. File will remain on disk", data.Buffer(),
                "", "");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Media

bool DezIO::FieldWriteEmbeddedFile(DezString fileName, DezString relativeName, DezClassId classId)
{
    InternalImpl& d = *mImpl;
    std::string key = LowerKey(fileName.Buffer());
    if (d.mEmbeddedFiles.count(key))
        return true;

    // The application may supply the bytes itself, refuse the file, or leave it to the disk.
    const unsigned char* supplied = nullptr;
    size_t suppliedSize = 0;
    bool fromCallback = false;
    if (d.mEmbeddedFileCallback)
    {
        d.mEmbeddedFileCallback->SetDataHint(classId);
        const void* data = nullptr;
        size_t size = 0;
        DezCallback::State answer = d.mEmbeddedFileCallback->Trigger(fileName.Buffer(), &data, &size);
        if (answer == DezCallback::eHandled)
        {
            // Bytes the writer cannot take whole, or a size without bytes, are no content.
            if (size > static_cast<size_t>(INT_MAX) || (size > 0 && !data))
                return false;
            supplied = static_cast<const unsigned char*>(data);
            suppliedSize = size;
            fromCallback = true;
        }
        else if (answer != DezCallback::eNotHandled)
        {
            return false;
        }
    }

    FILE* file = nullptr;
    int total = 0;
    if (fromCallback)
    {
        total = static_cast<int>(suppliedSize);
    }
    else
    {
        if (IsFolderPath(fileName.Buffer()))
            return false;
        // The first name that exists, when it is a file that may be published.
        struct stat named;
        const char* source = ::stat(fileName.Buffer(), &named) == 0 ? fileName.Buffer() : nullptr;
        if (!source && !relativeName.IsEmpty() && !IsFolderPath(relativeName.Buffer()) &&
            ::stat(relativeName.Buffer(), &named) == 0)
            source = relativeName.Buffer();
        // Opened once and checked as opened: what is read is what was checked.
        struct stat st;
        const int fd = source ? DezOpenPublishableFile(source, "embedded", &st) : -1;
        if (fd < 0)
            return false;
        file = st.st_size <= INT_MAX ? ::fdopen(fd, "rb") : nullptr;
        if (!file)
        {
            ::close(fd);
            return false;
        }
        total = static_cast<int>(st.st_size);
    }
    if (!d.BinaryWriteRawSize(total))
    {
        if (file)
            std::fclose(file);
        return false;
    }
    auto writeBlock = [&](const unsigned char* bytes, int size)
    { return d.mBinary ? d.BinaryWriteRawBlock(bytes, size) : d.ASCIIWriteRawBlock(bytes, size); };
    bool ok = true;
    if (fromCallback)
    {
        // The caller's bytes go straight in, piece by piece.
        for (int done = 0; done < total && ok; done += kMediaChunk)
            ok = writeBlock(supplied + done, std::min(kMediaChunk, total - done));
    }
    else
    {
        unsigned char* buffer = static_cast<unsigned char*>(DezMalloc(kMediaChunk));
        for (int done = 0; done < total && ok; done += kMediaChunk)
        {
            int want = std::min(kMediaChunk, total - done);
            size_t got = std::fread(buffer, 1, static_cast<size_t>(want), file);
            if (got != static_cast<size_t>(want))
            {
                // The file shrank: keep the announced size with zero bytes.
                std::memset(buffer + got, 0, static_cast<size_t>(want) - got);
            }
            ok = writeBlock(buffer, want);
        }
        DezFree(buffer);
        std::fclose(file);
    }
    d.CheckFileError(false);
    if (!ok || DezStatusFailed(mStatus))
        return false;
    d.mEmbeddedFiles[key] = fromCallback ? 2 : 1;
    return true;
}

namespace
{
/// Walks the raw values of the current field in order; other values of a binary
/// record are stepped over. `sink(bytes, size)` returns false to stop.
template <class Sink> int ForEachRawValue(DezIO& io, bool binary, Sink sink)
{
    int lastSize = 0;
    while (io.FieldReadGetRemain() > 0)
    {
        if (binary && io.FieldReadGetType() != DezIO::eFieldRaw)
        {
            io.FieldReadI(); // only raw values carry the media's bytes
            continue;
        }
        int size = 0;
        const void* bytes = io.FieldReadR(&size);
        lastSize = size;
        if (bytes && size > 0 && !sink(static_cast<const unsigned char*>(bytes), size))
            return -1;
    }
    return lastSize;
}
} // namespace

namespace
{
/// The raw values of an embedded file as offered to the embedded-file callback: a
/// single raw value in place, several gathered into one block.
struct MediaOffer
{
    std::vector<unsigned char> gathered;
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    int lastSize = 0;  // size of the last raw value read
    bool read = false; // the raw values were read for the offer and left to the project
};

/// Offers the raw values of the current field to the embedded-file callback: 1 when
/// it took them, 0 when it left them to the project (kept in `offer`), -1 when it
/// refused them.
int OfferToCallback(DezIO& io, DezIO::InternalImpl& d, const DezString& fileName, DezClassId classId,
                    MediaOffer& offer)
{
    if (io.FieldReadGetRemain() == 1 && (!d.mBinary || io.FieldReadGetType() == DezIO::eFieldRaw))
    {
        int size = 0;
        offer.bytes = static_cast<const unsigned char*>(io.FieldReadR(&size));
        offer.size = offer.bytes && size > 0 ? static_cast<size_t>(size) : 0;
        offer.lastSize = size;
    }
    else
    {
        offer.lastSize = ForEachRawValue(io, d.mBinary,
                                         [&](const unsigned char* bytes, int size)
                                         {
                                             offer.gathered.insert(offer.gathered.end(), bytes, bytes + size);
                                             return true;
                                         });
        offer.bytes = offer.gathered.data();
        offer.size = offer.gathered.size();
    }
    d.mEmbeddedFileCallback->SetDataHint(classId);
    DezCallback::State answer = d.mEmbeddedFileCallback->Trigger(fileName.Buffer(), offer.bytes, offer.size);
    if (answer == DezCallback::eHandled)
    {
        d.mEmbeddedFiles[LowerKey(fileName.Buffer())] = 2;
        return 1;
    }
    if (answer != DezCallback::eNotHandled)
        return -1;
    offer.read = true;
    return 0;
}

/// Whether `path` lies in (or is) the media folder `root`; `root` ends in "/".
bool BelowRoot(const DezString& path, const DezString& root)
{
    return !root.IsEmpty() && path.GetLen() >= root.GetLen() &&
           std::strncmp(path.Buffer(), root.Buffer(), root.GetLen()) == 0;
}

/// The folder an embedded file goes to: `folder` (made when missing) or the media
/// folder, else the private folder of projects without a name; "" when none.
DezString TargetFolder(DezIO& io, DezIO::InternalImpl& d, const char* folder)
{
    DezString targetFolder;
    if (folder && *folder)
    {
        targetFolder = folder;
        EnsureTrailingSlash(targetFolder);
        // Below the media folder every folder is made relative to it, never through
        // a link; a folder elsewhere was chosen by the user, links and all.
        if (BelowRoot(targetFolder, d.mExtractionFolder))
            DezCreateFoldersBelow(d.mExtractionFolder.Buffer(), targetFolder.Buffer() + d.mExtractionFolder.GetLen());
        else
            DezPathUtils::Create(targetFolder.Buffer());
    }
    else if (!d.mFileName.IsEmpty())
    {
        targetFolder = io.GetMediaDirectory(true, nullptr);
    }
    if (targetFolder.IsEmpty())
    {
        // Never a shared folder under a known name: one private folder serves every
        // project without a name (read from memory) in the process.
        targetFolder = NamelessMediaFolder();
    }
    return targetFolder;
}

/// Writes the raw values of the current field (or what `offer` holds) into the open
/// `file` and publishes it; false (and nothing left) when there is nothing whole to write.
bool WriteMediaFile(DezIO& io, DezIO::InternalImpl& d, const MediaOffer& offer, DezContainedFile& file)
{
    bool ok = true;
    int lastSize = 0;
    bool any = false;
    if (offer.read)
    {
        any = offer.size > 0;
        lastSize = offer.lastSize;
        ok = !any || file.Write(offer.bytes, offer.size);
    }
    else
    {
        lastSize = ForEachRawValue(io, d.mBinary,
                                   [&](const unsigned char* bytes, int size)
                                   {
                                       any = true;
                                       return file.Write(bytes, static_cast<size_t>(size));
                                   });
        ok = lastSize >= 0;
    }
    if (!any || lastSize == 0 || !ok || !file.Commit())
    {
        file.Abandon();
        return false;
    }
    return true;
}
} // namespace

bool DezIO::FieldReadEmbeddedFile(DezString& fileName, DezString& relativeName, const char* folder,
                                  bool* extracted, DezClassId classId)
{
    InternalImpl& d = *mImpl;
    if (extracted)
        *extracted = false;
    d.mHaveLoadedEmbeddedFile = true;
    auto knownEntry = d.mEmbeddedFiles.find(LowerKey(fileName.Buffer()));
    const int known = knownEntry == d.mEmbeddedFiles.end() ? 0 : knownEntry->second;
    if (known == 2)
        return true; // the callback took these media already

    // With a callback, the bytes are offered first; when it leaves them to the
    // project they are written from what was offered.
    MediaOffer offer;
    if (!known && d.mEmbeddedFileCallback)
    {
        const int answer = OfferToCallback(*this, d, fileName, classId, offer);
        if (answer > 0 && extracted)
            *extracted = true;
        if (answer != 0)
            return answer > 0;
    }

    // One safe name, the same on disk and in what the file is called from here on.
    const DezString base = DezMediaSafeName(fileName.Buffer());
    if (base.IsEmpty())
        return false; // no plain file name to write under
    const DezString targetFolder = TargetFolder(*this, d, folder);
    if (targetFolder.IsEmpty())
        return false;
    DezString target(targetFolder);
    target += base;

    bool wrote = false;
    if (!known)
    {
        DezContainedFile file;
        auto tryWrite = [&](const DezString& inFolder, DezString& path)
        {
            GetUnusedEmbeddedName(inFolder, base, path, false);
            if (!DezPathIsInside(path.Buffer(), inFolder.Buffer()))
                return false;
            // The file is made inside the folder itself, a numbered subfolder with it;
            // below the media folder (templates), every folder from there on is checked.
            const DezString& root = d.mExtractionFolder;
            if (BelowRoot(inFolder, root))
                return file.Open(root.Buffer(), path.Buffer() + root.GetLen());
            return file.Open(inFolder.Buffer(), path.Buffer() + inFolder.GetLen());
        };
        if (!tryWrite(targetFolder, target))
        {
            if (mStatus.GetCode() != DezStatus::eInvalidFile)
                mStatus.Clear();
            DezString temp = PrivateMediaFolder(targetFolder.Buffer());
            if (!temp.IsEmpty() && targetFolder == d.mExtractionFolder)
                d.mExtractionFolder = temp; // the rest of the media follow
            if ((temp.IsEmpty() || !tryWrite(temp, target)) && !DezIsRegularFile(target.Buffer()))
            {
                if (!DezIsRegularFile(fileName.Buffer()))
                    return false;
                target = fileName;
            }
        }
        if (file.IsOpen())
        {
            d.mEmbeddedFiles[LowerKey(fileName.Buffer())] = 1;
            d.mEmbeddedFiles[LowerKey(target.Buffer())] = 1;
            if (!WriteMediaFile(*this, d, offer, file))
                return false;
            wrote = true;
        }
    }
    fileName = target;
    relativeName = GetRelativeFilePath(target.Buffer());
    if (extracted)
        *extracted = wrote;
    return true;
}

} // namespace diviva
