// Names, search paths, temporary names, extensions and the work folder of the FL
// file library.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "components/iff/flibimpl.h"

namespace
{
// Resolves file, command and driver names against lists of folders, and builds the names and
// folders the rest of the library needs. Text is split by addFolders into nodes whose names end in
// a slash, so a lookup is plain joining of node name and file name. The lookups answer with the
// folder part, an empty string when the name needs no folder, or null. File searches share one
// process-wide path, which FLaddpath, FLsetpath, FLswitchpath and FLswappath change. The found
// folders are held in static strings, so a caller must copy a result before calling the same
// lookup again.
constexpr size_t kMaxFolder = 4096;

_FLlist* gPath = nullptr;
// True only for a list made by FLaddpath or FLsetpath. Such a list is freed by FLswitchpath and
// pruned by FLfindfile; a caller's list is left whole.
bool gPathOwned = false;
bool gReorder = false;

// A folder of a path: its name ends in "/"; value is unused.
bool addFolders(_FLlist* path, const char* text)
{
    // Blanks separate folders just as colons do, so a folder name cannot contain a blank.
    // "/usr/lib//:/" gives the nodes "/usr/lib/" and "/". False means a node could not be made; an
    // overlong folder is recorded as an error and skipped.
    if (!text)
        return true;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ' || *p == '\t' || *p == ':')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != ':')
            ++p;
        // Separators at the end of the text leave an empty word; going round again lets the outer
        // test see the terminating zero.
        if (p == start)
            continue;
        std::string folder(start, p);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder.size() > kMaxFolder)
        {
            FLsetoserror(ENAMETOOLONG);
            continue;
        }
        if (folder != "/")
            folder += '/';
        _FLnode* node = FLnewnode(folder.c_str(), 0, sizeof(_FLnode));
        if (!node)
            return false;
        // Appending keeps the order of the text, which is the order of search.
        FLtailnode(path, node);
    }
    return true;
}

bool accessible(const std::string& name, int how)
{
    // access alone would accept a folder, so stat has to rule it out. In that case no call has
    // failed and errno says nothing new.
    struct stat st;
    return ::access(name.c_str(), how) == 0 && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool executable(const std::string& name)
{
    // Requiring a regular file matters because folders normally carry the execute bit too.
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

const std::string& tempFolder()
{
    // Worked out on the first call and kept, so later changes of the environment have no effect.
    // An empty variable counts as unset.
    static const std::string folder = [] {
        const char* t = std::getenv("FLTMPDIR");
        if (!t || !*t)
            t = std::getenv("TMPDIR");
        std::string f = t && *t ? t : "/usr/tmp";
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        return f;
    }();
    return folder;
}
} // namespace

void FLsetreorder(int on)
{
    gReorder = on != 0;
}

_FLlist* FLbuildpath(const char* text)
{
    _FLlist* path = FLnewlist();
    if (path && !addFolders(path, text))
    {
        FLfreepath(path);
        return nullptr;
    }
    return path;
}

int FLaddpath(const char* text)
{
    if (!gPath)
    {
        gPath = FLnewlist();
        gPathOwned = true;
        if (!gPath)
            return FLerror();
    }
    // New folders go behind the present ones, also when the current list belongs to a caller.
    return addFolders(gPath, text) ? 0 : FLerror();
}

int FLsetpath(const char* text)
{
    _FLlist* path = FLbuildpath(text);
    if (!path)
        return FLerror();
    FLswitchpath(path);
    // Must follow FLswitchpath, which clears the flag; the other way round the new list would not
    // be freed at the next switch.
    gPathOwned = true;
    return 0;
}

void FLswitchpath(_FLlist* path)
{
    // The comparison keeps a list alive when it is switched to itself.
    if (gPath && gPathOwned && gPath != path)
        FLfreepath(gPath);
    gPath = path;
    gPathOwned = false;
}

_FLlist* FLswappath(_FLlist* path)
{
    // The former list goes back to the caller unfreed, and neither list counts as the library's
    // own afterwards.
    _FLlist* before = gPath;
    gPath = path;
    gPathOwned = false;
    return before;
}

void FLfreepath(_FLlist* path)
{
    FLfreelist(path);
}

_FLlist* FLgetpath()
{
    return gPath;
}

// Returns the prefix to put before the name, as openFile does: for "a.rgb" found in /data it is
// "/data/", and for "./a.rgb" it is empty. On a failed search null is returned with the reason in
// errno.
const char* FLfindfile(const char* name, const char* mode)
{
    static std::string found;
    if (!name || !*name)
    {
        flib::fail(FL_ENONAME);
        return nullptr;
    }
    if (!mode || mode[0] != 'r')
    {
        flib::fail(FL_EMODE);
        return nullptr;
    }
    const int how = mode[1] == '+' ? (R_OK | W_OK) : R_OK;
    const std::string n = name;
    // Absolute names and names starting with "./" or "../" bypass the path, as does every name
    // when the path has no folders.
    if (!FLgethead(gPath) || n[0] == '/' || n.compare(0, 2, "./") == 0 || n.compare(0, 3, "../") == 0)
    {
        if (accessible(n, how))
        {
            found.clear();
            return found.c_str();
        }
        if (errno == 0)
            errno = EISDIR;
        return nullptr;
    }
    // Device and inode identify a folder however it is spelled, so a second spelling or a link to
    // it is not searched again.
    std::vector<std::pair<dev_t, ino_t>> seen;
    int lastError = ENOENT;
    bool denied = false;
    for (_FLnode* node = FLgethead(gPath); node && node->next;)
    {
        // Taken first, because the node may be freed below.
        _FLnode* next = node->next;
        struct stat st;
        const bool usable = node->name && ::stat(node->name, &st) == 0 && S_ISDIR(st.st_mode);
        bool repeated = false;
        if (usable)
            for (const auto& s : seen)
                repeated = repeated || (s.first == st.st_dev && s.second == st.st_ino);
        if (!usable || repeated)
        {
            if (gPathOwned)
                FLfreenode(node);
            node = next;
            continue;
        }
        seen.emplace_back(st.st_dev, st.st_ino);
        const std::string candidate = std::string(node->name) + n;
        if (accessible(candidate, how))
        {
            found = node->name;
            // Moving the folder to the front makes the next search try it first.
            if (gReorder)
                FLheadnode(gPath, node);
            return found.c_str();
        }
        lastError = errno ? errno : ENOENT;
        denied = denied || lastError == EPERM;
        node = next;
    }
    errno = denied ? EPERM : lastError;
    return nullptr;
}

// Looks at the first word alone: "sort -u x" is checked as "sort". A word with a slash is tested
// as it stands and gives an empty string.
const char* FLfindcmd(const char* command)
{
    static std::string found;
    // PATH is split once, on the first call; later changes to it are not noticed here.
    static _FLlist* commandPath = FLbuildpath(std::getenv("PATH"));
    if (!command)
        return nullptr;
    const char* p = command;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    const std::string word(start, p);
    if (word.empty())
        return nullptr;
    if (word.find('/') != std::string::npos)
    {
        if (!executable(word))
            return nullptr;
        found.clear();
        return found.c_str();
    }
    for (_FLnode* node = FLgethead(commandPath); node && node->next; node = node->next)
        if (node->name && executable(std::string(node->name) + word))
        {
            found = node->name;
            return found.c_str();
        }
    return nullptr;
}

char* FLmakepath(char* buffer, size_t size, const char* subfolder)
{
    if (!buffer || size == 0)
        return nullptr;
    const std::string sub = subfolder ? subfolder : "";
    std::string list = ".";
    if (const char* home = std::getenv("HOME"))
        list += std::string(" ") + home + "/.flib/" + sub;
    list += std::string(" ") + FLgetwork(nullptr) + "/" + sub;
    if (const char* flib = std::getenv("FLIB"))
        list += std::string(" ") + flib + "/" + sub;
    list += " /usr/local/lib/flib/" + sub + " /usr/lib/flib/" + sub;
    // A list that does not fit is cut to size - 1 characters and still ends in a zero.
    std::snprintf(buffer, size, "%s", list.c_str());
    return buffer;
}

const char* FLfinddriver(const char* name)
{
    static std::string found;
    // Refusing a slash keeps the search inside the listed folders.
    if (!name || !*name || std::strchr(name, '/'))
        return nullptr;
    char list[4 * kMaxFolder];
    FLmakepath(list, sizeof list, "drivers");
    _FLlist* path = FLbuildpath(list);
    const char* result = nullptr;
    for (_FLnode* node = FLgethead(path); node && node->next; node = node->next)
        if (node->name && executable(std::string(node->name) + name))
        {
            // Copied before FLfreepath releases the node that holds the name.
            found = node->name;
            result = found.c_str();
            break;
        }
    FLfreepath(path);
    return result;
}

char* FLtmpname(char* buffer, size_t size, const char* prefix)
{
    static unsigned counter = 0;
    if (!buffer || size == 0)
        return nullptr;
    ++counter;
    // Process 1234 asking first with prefix "floc" gets "/usr/tmp/floc1234.1." when no folder is
    // set. Nothing is created; the name is merely composed.
    const int n = std::snprintf(buffer, size, "%s/%s%d.%u.", tempFolder().c_str(), prefix ? prefix : "",
                                static_cast<int>(::getpid()), counter);
    // The count excludes the terminating zero, so n equal to size is already too long. A cut name
    // is refused, since it could be the same for two calls.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return nullptr;
    return buffer;
}

// Splits the last part of the name: "lib/scene.rgb,v" gives base "scene", extension "rgb" and
// version "v". In "image.12.rgb" the mark before 12 comes first, so the version is "12" and the
// extension is empty. The buffers must have room for the pieces and their zeros.
char* FLgetext(const char* name, char* base, char* extension, char* version)
{
    if (!name)
        return nullptr;
    const char* slash = std::strrchr(name, '/');
    const std::string last = slash ? slash + 1 : name;
    auto isVersionMark = [&last](size_t i) {
        const char c = last[i];
        const bool digitNext = i + 1 < last.size() && last[i + 1] >= '0' && last[i + 1] <= '9';
        return c == ',' || ((c == '.' || c == '-') && digitNext);
    };
    size_t firstMark = std::string::npos;
    for (size_t i = 0; i < last.size(); ++i)
        if (isVersionMark(i))
        {
            firstMark = i;
            break;
        }
    std::string ver;
    if (firstMark != std::string::npos)
    {
        const size_t from = firstMark + 1;
        const size_t to = last.find('.', from);
        ver = last.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    const std::string trimmed = firstMark == std::string::npos ? last : last.substr(0, firstMark);
    const size_t dot = trimmed.rfind('.');
    std::string ext;
    size_t baseEnd = trimmed.size();
    // A dot in first place starts the base, so ".profile" has no extension.
    if (dot != std::string::npos && dot > 0)
    {
        ext = trimmed.substr(dot + 1);
        baseEnd = dot;
    }
    const std::string b = last.substr(0, std::min(baseEnd, firstMark));
    if (extension)
        std::strcpy(extension, ext.c_str());
    if (version)
        std::strcpy(version, ver.c_str());
    if (base)
    {
        std::strcpy(base, b.c_str());
        return base;
    }
    static std::string lastPart;
    lastPart = last;
    return lastPart.data();
}

int FLcheckext(const char* name, const char* extension)
{
    if (!name || !extension || name[0] == '|' || std::strncmp(name, "pipe:", 5) == 0)
        return 0;
    const std::string n = name;
    const std::string e = std::string(".") + extension;
    // Later matches are tried too: in "a.rgbx.rgb" the first ".rgb" is followed by x, the second
    // ends the name and counts.
    for (size_t at = n.find(e); at != std::string::npos; at = n.find(e, at + 1))
    {
        const size_t after = at + e.size();
        if (after == n.size() || n[after] == ',' || n[after] == '.')
            return 1;
    }
    return 0;
}

namespace
{
// Returned by reference so that FLsetwork can replace the value read from the environment.
std::string& workFolder()
{
    static std::string w = [] {
        const char* g = std::getenv("GRAPH");
        return std::string(g && *g ? g : ".");
    }();
    return w;
}

std::string& projectName()
{
    static std::string p = [] {
        const char* g = std::getenv("PROJ");
        return std::string(g && *g ? g : ".");
    }();
    return p;
}
} // namespace

const char* FLgetwork(const char** project)
{
    if (project)
        *project = projectName().c_str();
    return workFolder().c_str();
}

int FLsetwork(const char* work, const char* project)
{
    if (work)
    {
        // The environment is set as well, which hands the value on to programs started later.
        workFolder() = work;
        ::setenv("GRAPH", work, 1);
    }
    if (project)
    {
        projectName() = project;
        ::setenv("PROJ", project, 1);
    }
    return 0;
}

int FListty(const char* name)
{
    if (!name)
        return 0;
    if (std::strcmp(name, "stdin") == 0)
        return ::isatty(0);
    if (std::strcmp(name, "stdout") == 0)
        return ::isatty(1);
    if (std::strcmp(name, "stderr") == 0)
        return ::isatty(2);
    if (std::strncmp(name, "fd:", 3) == 0)
    {
        char* end = nullptr;
        const long fd = std::strtol(name + 3, &end, 10);
        return end != name + 3 && *end == 0 && fd >= 0 && fd <= 65535 ? ::isatty(static_cast<int>(fd)) : 0;
    }
    if (std::strchr(name, ':'))
        return 0;
    // O_NONBLOCK avoids waiting on a pipe without a writer, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int tty = ::isatty(fd);
    ::close(fd);
    return tty;
}

long FLwait(long microseconds)
{
    if (microseconds <= 0)
        return 0;
    // 2500000 becomes 2 seconds and 500000000 nanoseconds. If a signal ends the sleep early, the
    // microseconds left are returned.
    struct timespec want = {microseconds / 1000000, (microseconds % 1000000) * 1000};
    struct timespec left = {0, 0};
    if (::nanosleep(&want, &left) == 0)
        return 0;
    return left.tv_sec * 1000000 + left.tv_nsec / 1000;
}

ssize_t FLfdwrite(int descriptor, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    FLpushoserror();
    while (done < n)
    {
        // A write may take fewer bytes than offered, so the loop goes on from done. A result below
        // n tells the caller how much got out before the error.
        const ssize_t k = ::write(descriptor, p + done, n - done);
        if (k < 0)
        {
            if (errno == EINTR)
                continue;
            FLsetoserror(errno);
            return static_cast<ssize_t>(done);
        }
        done += static_cast<size_t>(k);
    }
    FLpoposerror();
    return static_cast<ssize_t>(done);
}
