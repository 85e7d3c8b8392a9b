/*
 * Takes paths apart, joins and normalises them as plain text, and reads, creates and deletes
 * folders through POSIX calls. The text functions build on each other: GetFolderName, GetFileName
 * and ExtractDrive cut out the pieces that the relative-path functions compare, and Clean finishes
 * the work of Resolve, Create and, on request, Bind. Two settings are shared by the whole process:
 * the temporary folder in gSystemTempPath and the working folder. Relative paths are read against
 * the working folder, so the results of Resolve and GetRelativePath can change after
 * DezSetCurrentWorkPath.
 */
#include "diviva/objects/dezpath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace diviva
{

namespace
{
// Explicitly set temporary folder; empty until DezSetSystemTempPath sets it.
char gSystemTempPath[kDezSystemTempPathSize] = {0};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Takes the length from the view, because a view into the middle of a path has no terminating zero
// at its own end.
DezString ToDezString(std::string_view text)
{
    return DezString(text.data(), text.size());
}

// Index of the last "/" or "\", or npos.
size_t LastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}

// Works byte by byte, so the result has the same length as `text`; callers use the length of an
// upper-cased drive as an offset into the original path.
std::string Upper(std::string_view text)
{
    std::string out(text);
    // toupper is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast to unsigned char first.
    for (char& c : out)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}

// getcwd into a growing buffer; empty when it fails or passes `limit` bytes.
std::string WorkingFolder(size_t limit)
{
    std::string buffer(limit, '\0');
    // `limit` has to cover the terminating zero too: with 1024, a folder name of 1023 characters
    // is the longest that fits.
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    // Cuts the zero padding off, so that appending to the result continues right after the path.
    buffer.resize(strlen(buffer.c_str()));
    return buffer;
}

// The folder of a path with its trailing separator ("/" for a file at the
// root), without the first `driveLength` characters; the working folder with
// "/" when the path has no separator.
std::string FolderNoDrive(const std::string& path, size_t driveLength)
{
    size_t sep = LastSeparator(path);
    std::string folder = sep == std::string::npos ? WorkingFolder(4096) + "/" : path.substr(0, sep + 1);
    // A drive at least as long as the folder leaves nothing. With "//srv/share/a/x" and a drive of
    // 11 characters the result is "/a/".
    return driveLength < folder.size() ? folder.substr(driveLength) : std::string();
}

// Deletes the entries of the open folder `fd`, then nothing else; symbolic
// links are removed, never followed. True when every entry went.
bool DeleteFolderContent(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir)
    {
        close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        // Following these two would make the recursion enter the folder itself or climb to its
        // parent.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = false;
            continue;
        }
        if (S_ISDIR(info.st_mode))
        {
            // Opening relative to the parent's descriptor ties the walk to the folder that was
            // really opened, even if a path above it is renamed. O_NOFOLLOW makes the open fail if
            // the entry has become a symbolic link since fstatat.
            int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order matters: the recursive call empties the child and closes its descriptor,
            // and only then can AT_REMOVEDIR succeed, since it refuses a folder that still has
            // entries.
            if (child < 0 || !DeleteFolderContent(child) || unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        }
        else if (unlinkat(dirfd(dir), name, 0) != 0)
        {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}
} // namespace

DezString DezGetEnv(const char* name)
{
    if (!name)
        return DezString();
    return DezString(getenv(name));
}

size_t GetTempPath(size_t bufferLength, char* buffer)
{
    const char* dir = getenv("TMPDIR");
    // An empty TMPDIR names no folder; it is treated as unset.
    if (dir && *dir)
    {
        size_t n = strlen(dir);
        bool slash = dir[n - 1] == '/';
        // `total` leaves out the terminating zero, so it must stay below `bufferLength`. For
        // "/var/tmp" n is 8, total is 9 with the added "/", and the buffer needs at least 10
        // bytes.
        size_t total = n + (slash ? 0 : 1);
        if (!buffer || total >= bufferLength)
            return 0;
        memcpy(buffer, dir, n);
        if (!slash)
            buffer[n] = '/';
        buffer[total] = 0;
        return total;
    }
    // "/tmp/" is five characters and needs a sixth byte for its zero, which the memcpy of 6
    // includes.
    if (!buffer || bufferLength <= 5)
        return 0;
    memcpy(buffer, "/tmp/", 6);
    return 5;
}

DezString DezGetSystemTempPath()
{
    // A folder that was set is returned exactly as given, possibly without a trailing "/", while
    // GetTempPath's has one. Callers that append a name check for the separator themselves.
    if (gSystemTempPath[0])
        return DezString(gSystemTempPath);
    char buffer[kDezSystemTempPathSize];
    if (GetTempPath(sizeof buffer, buffer) == 0)
        return DezString();
    return DezString(buffer);
}

bool DezSetSystemTempPath(const char* path)
{
    if (!path || !*path)
    {
        gSystemTempPath[0] = 0;
        return true;
    }
    size_t n = strlen(path);
    if (n >= kDezSystemTempPathSize)
        return false;
    // n is at most 259 here, so n + 1 bytes, the zero included, fit the array. A refused path
    // leaves the previous setting untouched.
    memcpy(gSystemTempPath, path, n + 1);
    return true;
}

DezString DezGetCurrentWorkPath()
{
    std::string cwd = WorkingFolder(1048);
    return ToDezString(cwd);
}

int DezSetCurrentWorkPath(const char* path)
{
    if (!path)
        return -1;
    // The working folder belongs to the process, so this affects every thread and every later use
    // of a relative path.
    return chdir(path);
}

DezString DezGetApplicationDirectory()
{
    // A full buffer may hold a cut path: it is treated as unreadable.
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero. Refusing a full buffer also keeps buffer[n] below
    // inside the array.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return DezString();
    buffer[n] = 0;
    return DezPathUtils::GetFolderName(buffer);
}

DezString DezPathUtils::GetFolderName(const char* path)
{
    if (!path)
        return DezString();
    std::string_view p(path);
    size_t sep = LastSeparator(p);
    // "/a/b.txt" gives "/a", "b.txt" gives an empty string, and so does "/b.txt", whose only
    // separator is at index 0.
    if (sep == std::string_view::npos || sep == 0)
        return DezString();
    return ToDezString(p.substr(0, sep));
}

DezString DezPathUtils::GetFileName(const char* path, bool withExtension)
{
    if (!path)
        return DezString();
    std::string_view p(path);
    size_t sep = LastSeparator(p);
    std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
    if (!withExtension)
    {
        // Only the last dot counts: "a.tar.gz" becomes "a.tar", and ".profile" becomes an empty
        // string.
        size_t dot = name.rfind('.');
        if (dot != std::string_view::npos)
            name = name.substr(0, dot);
    }
    return ToDezString(name);
}

DezString DezPathUtils::GetExtensionName(const char* path)
{
    if (!path)
        return DezString();
    std::string_view p(path);
    size_t dot = p.rfind('.');
    size_t sep = LastSeparator(p);
    // A dot before the last separator belongs to a folder: in "dir.d/file" the dot is at 3 and the
    // separator at 5, so there is no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return DezString();
    return ToDezString(p.substr(dot + 1));
}

DezString DezPathUtils::ChangeExtension(const char* path, const char* extension)
{
    if (!path)
        return DezString();
    // Null works like an empty extension, which takes the old one away: "b.txt" becomes "b".
    if (!extension)
        extension = "";
    std::string oldExtension = std::string(".") + GetExtensionName(path).Buffer();
    std::string oldName = GetFileName(path, true).Buffer();
    std::string newName = oldName;
    size_t at = newName.find(oldExtension);
    if (at != std::string::npos)
        newName.replace(at, oldExtension.size(), extension);
    else
        newName += extension;
    std::string result = path;
    if (!oldName.empty())
    {
        at = result.find(oldName);
        if (at != std::string::npos)
            result.replace(at, oldName.size(), newName);
    }
    else
    {
        // The path ends with a separator or is empty, so there is no name to replace and the
        // extension itself is appended: "dir/" with ".txt" gives "dir/.txt".
        result += newName;
    }
    return ToDezString(result);
}

bool DezPathUtils::IsRelative(const char* path)
{
    return path && path[0] != '/';
}

DezString DezPathUtils::Bind(const char* root, const char* path, bool clean)
{
    if (!path)
        path = "";
    if (!root)
        root = "";
    std::string joined;
    // An absolute `path` wins and `root` is ignored.
    if (path[0] == '/')
    {
        joined = path;
    }
    else
    {
        size_t n = strlen(root);
        joined.reserve(n + strlen(path) + 1);
        joined = root;
        // Adds a separator only where root lacks one. An empty root gets one as well, so the
        // result then starts at "/".
        if (n == 0 || !IsSeparator(root[n - 1]))
            joined += '/';
        joined += path;
    }
    if (clean)
        return Clean(joined.c_str());
    return ToDezString(joined);
}

DezString DezPathUtils::Clean(const char* path)
{
    if (!path || !*path)
        return DezString();
    std::string_view p(path);
    const bool absolute = p[0] == '/';
    // The result is built in one buffer: the root or the leading ".." names,
    // then the kept names, each followed by "/". A ".." takes the last kept
    // name off the end again, so every byte is written and removed at most once.
    std::string result;
    result.reserve(p.size() + 4);
    if (absolute)
        result += '/';
    // Counts only the names a later ".." may take away. Leading "../" entries are not counted, so
    // "../../a" keeps both, while "a/./b/../../c" goes through "a/", "a/b/", "a/" and the empty
    // string to "c".
    size_t keptCount = 0;
    size_t i = 0;
    while (i < p.size())
    {
        while (i < p.size() && IsSeparator(p[i]))
            ++i;
        size_t start = i;
        while (i < p.size() && !IsSeparator(p[i]))
            ++i;
        std::string_view name = p.substr(start, i - start);
        // `name` is empty only when the path ends in separators; runs of them elsewhere were
        // skipped above.
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
        {
            if (keptCount > 0)
            {
                // The trailing "/" has to go first, otherwise rfind would find that one instead of
                // the one before the name. "/a/b/" becomes "/a/b" and is then cut to "/a/".
                result.pop_back();
                result.resize(result.rfind('/') + 1); // npos + 1 is 0: nothing left
                --keptCount;
            }
            else if (absolute)
            {
                return DezString(); // the path climbs above the root
            }
            else
            {
                result += "../";
            }
            continue;
        }
        result += name;
        result += '/';
        ++keptCount;
    }
    // Drop the very last "/" unless it is the root itself.
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return ToDezString(result);
}

DezString DezPathUtils::Resolve(const char* path)
{
    if (!path)
        return DezString();
    if (!IsRelative(path))
        return Clean(path);
    std::string base = WorkingFolder(1024);
    // The temporary folder stands in when the working folder is unreadable or does not fit the
    // 1024 bytes.
    if (base.empty())
        base = DezGetSystemTempPath().Buffer();
    if (!base.empty() && !IsSeparator(base.back()))
        base += '/';
    base += path;
    return Clean(base.c_str());
}

DezString ExtractDrive(const char* path)
{
    if (!path)
        return DezString();
    std::string_view p(path);
    size_t colon = p.rfind(':');
    // "c:/x" gives "C:". Upper-casing lets GetRelativePath compare two drives with a plain strcmp.
    if (colon != std::string_view::npos)
        return ToDezString(Upper(p.substr(0, colon + 1)));
    if (p.size() > 2 && ((p[0] == '/' && p[1] == '/') || (p[0] == '\\' && p[1] == '\\')))
    {
        int separators = 0;
        for (size_t i = 0; i < p.size(); ++i)
        {
            // The fourth separator ends the share name. In "//srv/share/a" the separators are at
            // 0, 1, 5 and 11, so the first 11 characters are the drive, "//SRV/SHARE".
            if (IsSeparator(p[i]) && ++separators == 4)
                return ToDezString(Upper(p.substr(0, i)));
        }
        // Exactly three separators means the path stops after the share name, so all of it is the
        // drive. With only two there is a server but no share, and the result is empty.
        if (separators == 3)
            return ToDezString(Upper(p));
    }
    return DezString();
}

DezString ExtractFilePathNoDrive(const char* path)
{
    if (!path)
        return DezString();
    std::string folder = DezPathUtils::GetFolderName(path).Buffer();
    if (folder.empty())
        folder = DezGetCurrentWorkPath().Buffer();
    else
        folder += '/';
    size_t drive = ExtractDrive(path).GetLen();
    // The drive's length serves as an offset into the folder: "c:/d/x.txt" has the folder "c:/d/"
    // and the drive "C:", which gives "/d/".
    return ToDezString(drive < folder.size() ? std::string_view(folder).substr(drive) : std::string_view());
}

// For "/a/b/" the parts are "a", "b" and an empty string, and the result is 2, the number of names
// enclosed by separators. Text before the first separator gets no part, and a path without
// separators returns -1. The pointers lead into `path`, so they last only as long as that buffer
// stays in place; `path` must not be null.
int SplitDirs(char* path, char** parts, int maxParts)
{
    int separators = 0;
    for (char* c = path; *c; ++c)
    {
        if (!IsSeparator(*c))
            continue;
        *c = 0;
        // Separators beyond `maxParts` are still cut and counted, so the result can exceed the
        // number of pointers stored.
        if (separators < maxParts)
            parts[separators] = c + 1;
        ++separators;
    }
    return separators - 1;
}

// Drops the leading folders both paths share, writes one "../" for each folder left in `from`,
// then the folders left in `to` and its file name. From "/a/b/x" to "/a/c/y" the parts are a, b
// and a, c; one is common, and the result is "../c/y".
DezString DezPathUtils::GetRelativePath(const char* from, const char* to)
{
    if (!from || !to)
        return DezString(to);
    DezString fromDrive = ExtractDrive(from);
    DezString toDrive = ExtractDrive(to);
    // No chain of ".." leads from one drive to another, so `to` is returned unchanged.
    if (strcmp(fromDrive.Buffer(), toDrive.Buffer()) != 0)
        return DezString(to);

    // Paths without a drive are made absolute first, so that relative paths and
    // paths without a folder compare against the same full folder names.
    std::string fromPath = from;
    std::string toPath = to;
    if (fromDrive.IsEmpty())
    {
        std::string cwd = WorkingFolder(4096);
        if (fromPath.empty() || fromPath[0] != '/')
            fromPath = cwd + "/" + fromPath;
        if (toPath.empty() || toPath[0] != '/')
            toPath = cwd + "/" + toPath;
    }

    std::string fromFolder = FolderNoDrive(fromPath, fromDrive.GetLen());
    std::string toFolder = FolderNoDrive(toPath, toDrive.GetLen());
    // One more than the number of separators, so the vectors are not empty and have room for every
    // pointer SplitDirs stores.
    auto separators = [](const std::string& text)
    { return std::count_if(text.begin(), text.end(), IsSeparator) + 1; };
    std::vector<char*> fromParts(static_cast<size_t>(separators(fromFolder)));
    std::vector<char*> toParts(static_cast<size_t>(separators(toFolder)));
    int fromCount = SplitDirs(fromFolder.data(), fromParts.data(), static_cast<int>(fromParts.size()));
    int toCount = SplitDirs(toFolder.data(), toParts.data(), static_cast<int>(toParts.size()));
    // SplitDirs returns -1 for a folder without separators, such as the empty text left when the
    // drive covers it all.
    fromCount = fromCount < 0 ? 0 : fromCount;
    toCount = toCount < 0 ? 0 : toCount;

    int common = 0;
    while (common < fromCount && common < toCount && strcasecmp(fromParts[common], toParts[common]) == 0)
        ++common;

    std::string result;
    for (int i = common; i < fromCount; ++i)
        result += "../";
    for (int i = common; i < toCount; ++i)
    {
        result += toParts[i];
        result += '/';
    }
    result += GetFileName(to, true).Buffer();
    return ToDezString(result);
}

DezString DezPathUtils::GetRelativeFilePath(const char* from, const char* to)
{
    if (!from || !to)
        return DezString(to);
    std::string folder = GetFolderName(to).Buffer();
    if (folder.empty())
        folder = DezGetCurrentWorkPath().Buffer();
    folder += '/';
    // The trailing "/" makes GetRelativePath take the whole text as a folder with an empty file
    // name. From "/a/b/x" to "/a/c/y" this gives "../c/", and Bind then adds "y".
    DezString relative = GetRelativePath(from, folder.c_str());
    // In the same folder the result is the bare file name: binding it to an
    // empty folder would make it a path from the root.
    if (relative.IsEmpty())
        return Clean(GetFileName(to, true).Buffer());
    return Bind(relative.Buffer(), GetFileName(to, true).Buffer(), true);
}

// Only looks for a free name and creates nothing. The name is the folder, up to five characters of
// the prefix and eight random letters or digits.
DezString DezPathUtils::GenerateFileName(const char* folder, const char* prefix)
{
    std::string dir;
    if (folder && *folder && Exist(folder))
        dir = folder;
    else
        dir = DezGetSystemTempPath().Buffer();
    if (dir.empty())
        dir = "/tmp/";
    if (!IsSeparator(dir.back()))
        dir += '/';
    if (prefix)
        dir.append(prefix, strnlen(prefix, 5));

    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return DezString();
        std::string name = dir;
        // sizeof counts the terminating zero of kChars; subtracting one leaves the 62 usable
        // characters.
        for (unsigned char r : random)
            name += kChars[r % (sizeof kChars - 1)];
        struct stat info;
        // lstat also finds a symbolic link whose target is missing, so such a name counts as
        // taken. Other errors, such as a denied search, do not prove the name free and use up one
        // of the attempts.
        if (lstat(name.c_str(), &info) != 0 && errno == ENOENT)
            return ToDezString(name);
    }
    return DezString();
}

bool DezPathUtils::Exist(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool DezIsRegularFile(const char* path)
{
    struct stat info;
    return path && *path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool DezPathUtils::IsEmpty(const char* path)
{
    DIR* dir = path ? opendir(path) : nullptr;
    if (!dir)
        return true;
    bool empty = true;
    while (struct dirent* entry = readdir(dir))
    {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

bool DezPathUtils::Create(const char* path)
{
    if (!path || !*path)
        return false;
    std::string full = Clean(path).Buffer();
    // Clean gives an empty string for a path that climbs above the root and for one that cancels
    // out, such as "a/..".
    if (full.empty())
        return false;
    if (Exist(full.c_str()))
        return true;
    // Create every missing folder along the path, parents first; a mkdir that
    // fails ends the walk.
    full += '/';
    // Starting at index 1 skips the root's own "/", and the "/" appended above makes the last
    // folder part of the walk: "/a/b/" yields "/a" and then "/a/b".
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1))
    {
        std::string part = full.substr(0, slash);
        if (!Exist(part.c_str()) && mkdir(part.c_str(), 0777) != 0)
            break;
    }
    full.pop_back();
    // This check decides the result, not mkdir's: if another process creates the last folder
    // first, mkdir fails but the call still succeeds.
    return Exist(full.c_str());
}

bool DezPathUtils::Delete(const char* path)
{
    if (!path)
        return false;
    size_t n = strlen(path);
    // The lower bound refuses "/" and "." along with every other one-character path.
    if (n < 2 || n > 1000)
        return false;
    struct stat info;
    if (lstat(path, &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
    {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The result isn't needed: remove fails on a folder that still has entries, so a partial
        // deletion is reported below. The call also closes `fd`.
        if (fd >= 0)
            DeleteFolderContent(fd);
    }
    // A file, a symbolic link (the link itself) or the emptied folder.
    return remove(path) == 0;
}

} // namespace diviva
