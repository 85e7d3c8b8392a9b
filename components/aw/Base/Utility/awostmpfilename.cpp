/*
 * Picks names for temporary files, clears out old ones, and deletes, copies, moves and renames
 * files. Name requests run through uniqueName and temporaryName, which look for a free name but
 * create nothing. The folder stored by setTempDirectory is shared by the whole process and should
 * be set before names are requested. Cleanup goes by name pattern and age, not by a record of
 * names handed out. The char and wchar_t overloads build Filename objects, so their paths are made
 * canonical before use, and an error code of 0 means success.
 */
#include "components/aw/Base/Utility/awostmpfilename.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "components/aw/Base/Utility/awosfile.h"

namespace awOS
{

using awString::IString;
using awUtil::Error;

namespace
{
IString& clientTempDirectory()
{
    // Created on first use, so it also works when called while other static objects are being set
    // up.
    static IString folder;
    return folder;
}

bool isWritableFolder(const std::string& path)
{
    struct stat st;
    // Creating an entry in a folder takes search permission as well as write permission, hence
    // both flags.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// A name that does not exist yet, by the rules of the C library's temporary-name
// function: TMPDIR (when a writable folder) before the given folder, then "/tmp";
// at most five bytes of the prefix, then six random characters.
std::string temporaryName(const std::string& folder, const std::string& prefix)
{
    std::string dir;
    const char* env = std::getenv("TMPDIR");
    if (env && isWritableFolder(env))
        dir = env;
    else if (isWritableFolder(folder))
        dir = folder;
    else if (isWritableFolder("/tmp"))
        dir = "/tmp";
    else
        return std::string();
    // "/tmp/" becomes "/tmp", so the name gets a single slash; a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // Mixing in the process id gives processes started in the same second different sequences.
    static std::mt19937 random(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid()));
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string name = dir + "/" + prefix.substr(0, 5);
        // The size of letters includes the ending zero, so one is taken off to leave 62
        // characters.
        for (int i = 0; i < 6; ++i)
            name += letters[random() % (sizeof letters - 1)];
        struct stat st;
        // lstat also sees a link whose target is missing, so such a name counts as taken. Only
        // ENOENT proves a name free; after another error, such as lacking permission, the next
        // name is tried. An empty result means that no folder or no name was found.
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    return std::string();
}

Filename uniqueName(const IString& folder, const wchar_t* prefix, const wchar_t* fallback, const IString& suffix)
{
    IString prefixText;
    // temporaryName keeps only five bytes of this text: "ab" with process 1234 gives "ab.12",
    // while "ASTMP" fills all five and the process id drops out.
    prefixText.format(L"%ls.%d", prefix ? prefix : fallback, static_cast<int>(::getpid()));
    const std::string made = temporaryName(folder.asUTF8(), prefixText.asUTF8());
    if (made.empty())
        return Filename();
    IString name(made.c_str(), awString::kUTF8, nullptr);
    // The suffix is added after the search, so the check covered the name without it.
    if (suffix.length() != 0)
    {
        name.append(L'.');
        name.append(suffix);
    }
    return Filename(name);
}

// Each length test comes first, so the subtractions cannot wrap below zero and the fixed pieces
// cannot overlap. "jam123out4" has exactly the 10 characters required, with three between "jam"
// and "out"; "jam123cmd4.bat" has exactly 14. Names that start with "ASTMP" can match only through
// the ending ".ac$".
bool matchesTemporaryPattern(const std::wstring& n)
{
    auto starts = [&n](const wchar_t* p) { return n.compare(0, std::wcslen(p), p) == 0; };
    auto ends = [&n](const wchar_t* p) {
        const size_t k = std::wcslen(p);
        return n.size() >= k && n.compare(n.size() - k, k, p) == 0;
    };
    auto digitAt = [&n](size_t i) { return i < n.size() && n[i] >= L'0' && n[i] <= L'9'; };
    if (n.size() >= 13 && starts(L"aru") && ends(L".unload"))
        return true;
    if (n.size() >= 15 && starts(L"arubaTempWire."))
        return true;
    if (n.size() >= 5 && ends(L".ac$"))
        return true;
    if (n.size() >= 10 && starts(L"jam") && n.compare(n.size() - 4, 3, L"out") == 0 && digitAt(n.size() - 1))
        return true;
    if (n.size() >= 14 && starts(L"jam") && ends(L".bat") && n.compare(n.size() - 8, 3, L"cmd") == 0 &&
        digitAt(n.size() - 5))
        return true;
    return false;
}
} // namespace

void setTempDirectory(const IString& folder)
{
    clientTempDirectory() = folder;
}

// The folder from setTempDirectory wins, then TMPDIR, then "/tmp". Whether the folder exists or is
// writable is tested later, in temporaryName.
Filename getTempDirectory()
{
    if (clientTempDirectory().length() != 0)
        return Filename(clientTempDirectory());
    const char* env = std::getenv("TMPDIR");
    if (env)
        return Filename(IString(env, awString::kUTF8, nullptr));
    return Filename(IString(L"/tmp"));
}

Filename createTmpFilename(IString suffix, const wchar_t* prefix)
{
    return uniqueName(getTempDirectory().name(), prefix, L"ASTMP", suffix);
}

Filename createNewFilenameVariant(Filename folder, const wchar_t* prefix, IString suffix)
{
    // The folder is only a preference: temporaryName takes a writable TMPDIR first, so the result
    // can lie elsewhere.
    return uniqueName(folder.name(), prefix, L"recover", suffix);
}

int cleanupTempDirectory(const IString& folder)
{
    if (folder.length() == 0)
        return 0;
    std::vector<IString> names;
    File dir(folder);
    if (!dir.isValid() || dir.readDir(names, true).fCode != 0)
        return 0;
    const wchar_t last = folder[folder.length() - 1];
    // Length of the folder plus its slash, to cut the bare name out of the full path: 5 for both
    // "/tmp" and "/tmp/", so "/tmp/aru123.unload" is tested as "aru123.unload".
    const unsigned skip = folder.length() + (last == L'/' || last == L'\\' ? 0 : 1);
    // 604800 seconds are seven days; files changed since then are kept, as they may still be in
    // use.
    const int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - 604800;
    int count = 0;
    for (const IString& full : names)
    {
        if (full.length() <= skip || !matchesTemporaryPattern(full.wstr().substr(skip)))
            continue;
        FileStatus status;
        File::query(full, status);
        // Counts only deletions that worked. A folder with a matching name is not removed, because
        // unlink refuses it.
        if (status.lastModification < cutoff && fileDelete(Filename(full)).fCode == 0)
            ++count;
    }
    return count;
}

int cleanupTempDirectory()
{
    const IString folder = getTempDirectory().name();
    int count = cleanupTempDirectory(folder);
    // temporaryName can fall back to "/tmp", so that folder is swept too. If the chosen folder is
    // a link to it, nothing is counted twice, since the first pass has already removed the files.
    if (!(folder == "/tmp") && !(folder == "\\tmp"))
    {
        struct stat st;
        if (::stat("/tmp", &st) == 0 && S_ISDIR(st.st_mode))
            count += cleanupTempDirectory(IString(L"/tmp"));
    }
    return count;
}

Error fileDelete(const Filename& name)
{
    if (::unlink(name.name().asUTF8()) != 0)
        return Error(1, "%s", systemErrorText(errno));
    return Error();
}

Error fileDelete(const char* name) { return fileDelete(Filename(name, '/')); }
Error fileDelete(const wchar_t* name) { return fileDelete(Filename(IString(name))); }

// Returns 2 if the source cannot be examined, 5 if both names mean the same file, 4 if the target
// is a folder, 3 if it exists without overwrite, and 1 for failures while opening or copying.
Error fileCopy(const Filename& source, const Filename& target, bool overwrite)
{
    const std::string from = source.name().asUTF8();
    const std::string to = target.name().asUTF8();
    struct stat in;
    struct stat out;
    if (::stat(from.c_str(), &in) != 0)
        return Error(2, "%s", systemErrorText(errno));
    if (::stat(to.c_str(), &out) == 0)
    {
        // Device and inode are compared because links can give one file two names. This has to
        // come before the open with O_TRUNC, which would empty the source before it is read.
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return Error(5, "Can't copy %s to itself.", from.c_str());
        if (S_ISDIR(out.st_mode))
            return Error(4, "Qualified destination file %s is a directory.", to.c_str());
        if (!overwrite)
            return Error(3, "File %s exists, and 'overwrite' flag is not specified.", to.c_str());
    }
    const int src = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0)
        return Error(1, "Can't open %s for reading", from.c_str());
    // A new target gets mode 0666 less the umask; the source's permissions are not carried over.
    const int dst = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (dst < 0)
    {
        ::close(src);
        return Error(1, "Can't create %s", to.c_str());
    }
    char block[4096];
    bool failed = false;
    for (;;)
    {
        const ssize_t got = ::read(src, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            failed = got < 0;
            break;
        }
        ssize_t done = 0;
        while (done < got)
        {
            // write may take less than asked. If 1000 of 4096 bytes went out, the next turn sends
            // the other 3096 from offset 1000.
            const ssize_t put = ::write(dst, block + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
            {
                failed = true;
                break;
            }
            done += put;
        }
        if (failed)
            break;
    }
    ::close(src);
    // Some file systems report a failed write only at close, so this result counts as well.
    if (::close(dst) != 0)
        failed = true;
    // A partly written target is removed. With overwrite, its former content was already gone when
    // it was opened.
    if (failed)
    {
        ::unlink(to.c_str());
        return Error(1, "Error reading file %s.", from.c_str());
    }
    return Error();
}

Error fileCopy(const char* source, const char* target, bool overwrite)
{
    return fileCopy(Filename(source, '/'), Filename(target, '/'), overwrite);
}

Error fileCopy(const wchar_t* source, const wchar_t* target, bool overwrite)
{
    return fileCopy(Filename(IString(source)), Filename(IString(target)), overwrite);
}

Error fileMove(const Filename& source, const Filename& target, bool overwrite)
{
    Error copied = fileCopy(source, target, overwrite);
    // The source is deleted only after a complete copy, so a failed move leaves it in place.
    if (copied.fCode == 0)
        fileDelete(source);
    return copied;
}

Error fileMove(const char* source, const char* target, bool overwrite)
{
    return fileMove(Filename(source, '/'), Filename(target, '/'), overwrite);
}

Error fileMove(const wchar_t* source, const wchar_t* target, bool overwrite)
{
    return fileMove(Filename(IString(source)), Filename(IString(target)), overwrite);
}

Error fileRename(const Filename& source, const Filename& target)
{
    // Within one folder a rename is enough. Across folders, which may lie on different file
    // systems, the file is copied and then deleted; overwrite is true there because rename also
    // replaces an existing target. Errors from that path carry fileCopy's codes, not 6.
    if (!awString::equal(source.dirname(), target.dirname()))
        return fileMove(source, target, true);
    if (std::rename(source.name().asUTF8(), target.name().asUTF8()) == 0)
        return Error();
    switch (errno)
    {
    case EACCES:
        return Error(6, "A component of either path prefix deniessearch permission");
    case EINVAL:
        return Error(6, "source is a parent directory of target, or an attempt is made to rename the .  or ..  directory.");
    case ENOENT:
        return Error(6, L"File or path specified by %ls name not found.", target.name().asWChar());
    default:
        return Error(6, "Unkown system error.");
    }
}

Error fileRename(const char* source, const char* target)
{
    return fileRename(Filename(source, '/'), Filename(target, '/'));
}

Error fileRename(const wchar_t* source, const wchar_t* target)
{
    return fileRename(Filename(IString(source)), Filename(IString(target)));
}

} // namespace awOS

using awString::IString;

char* awOS_GetTemporaryDirectory()
{
    return awOS::getTempDirectory().name().copyAsMultibyte(awString::kMultibyte);
}

wchar_t* awOS_GetTemporaryDirectoryW()
{
    return awOS::getTempDirectory().name().copyAsWChar();
}

char* awOS_CreateTemporaryFileName(const char* suffix)
{
    const awOS::Filename name = awOS::createTmpFilename(IString(suffix, awString::kMultibyte, nullptr), nullptr);
    // uniqueName reports failure as an empty name, which becomes null here. The local name ends
    // with this call, so the caller gets a copy of the text and has to release it.
    return name.name().length() == 0 ? nullptr : name.name().copyAsMultibyte(awString::kMultibyte);
}

wchar_t* awOS_CreateTemporaryFileNameW(const wchar_t* suffix)
{
    const awOS::Filename name = awOS::createTmpFilename(IString(suffix), nullptr);
    return name.name().length() == 0 ? nullptr : name.name().copyAsWChar();
}
