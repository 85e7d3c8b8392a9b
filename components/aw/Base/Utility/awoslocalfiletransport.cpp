// The local file transport: files and folders through the C library and POSIX.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "components/aw/Base/Utility/awosfile.h"
#include "components/aw/Base/Utility/awostmpfilename.h"

namespace awOS
{

using awString::IString;
using awUtil::Error;

namespace
{
// Names of temporary files and folders draw on the C library's generator,
// seeded once at start-up.
const bool gSeeded = [] {
    // This reseeds the generator of the whole process, so other users of std::rand are affected
    // too.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return true;
}();

// Builds the fopen mode from bits: 4 reads, 8 writes, 16 appends, and low bits equal to 1 leave
// out the "b". So 4 gives "rb", 8 gives "wb", 12 gives "r+b" (the file must exist) and 5 gives
// "r". Bit 16 replaces what bits 4 and 8 chose.
std::string modeText(int mode)
{
    std::string m;
    if (mode & 4)
        m += "r";
    if (mode & 8)
        m += (mode & 4) ? "+" : "w";
    if (mode & 16)
        m = "a+";
    if ((mode & 3) != 1)
        m += "b";
    return m;
}

Error openFailure(int e)
{
    return File::getError(e == ENOENT ? 18 : (e == EEXIST ? 2 : 4));
}

char randomLetter()
{
    // The remainder is 0 to 24, so the letters run from a to y.
    return static_cast<char>('a' + std::rand() % 25);
}

class LocalFileTransport : public FileTransport
{
public:
    explicit LocalFileTransport(const IString& name) : fName(name) {}
    ~LocalFileTransport() override { closeStream(); }

    Error read(void* buffer, size_t count, size_t* done) override
    {
        if (!fStream)
            return File::getError(4);
        const size_t got = std::fread(buffer, 1, count, fStream);
        if (done)
            *done = got;
        // Tested before the short count, because reaching the end also cuts the count. Asking for
        // 4096 bytes of a 100-byte file sets done to 100 and still returns error 3, so callers
        // must use done before they act on the error. Asking for exactly 100 succeeds, and the
        // next read reports the end.
        if (std::feof(fStream))
            return File::getError(3);
        return got < count ? File::getError(4) : Error();
    }

    Error write(const void* buffer, size_t count, size_t* done) override
    {
        if (!fStream)
            return File::getError(4);
        const size_t put = std::fwrite(buffer, 1, count, fStream);
        if (done)
            *done = put;
        // A full count means the C library took the bytes; some may stay in its buffer until the
        // stream is closed.
        return put < count ? File::getError(4) : Error();
    }

    Error open(int mode) override
    {
        const std::string m = modeText(mode);
        // An earlier stream is closed first, so reopening does not leak it. If fopen then fails,
        // fStream is null and isOpen returns false.
        closeStream();
        fStream = std::fopen(fName.asUTF8(), m.c_str());
        return fStream ? Error() : openFailure(errno);
    }

    // Lets mkstemp pick and create the file in one step, then wraps its descriptor in a stream.
    // fName changes only on success; after a failure the old name stays, but the old stream is
    // already closed.
    Error openTemp(int mode) override
    {
        const std::string m = modeText(mode);
        closeStream();
        const Filename current(fName);
        IString seed = current.basename();
        seed.append(current.baseSuffix());
        if (seed.length() == 0 || seed == ".")
            seed.format(L"ASTMP%d", static_cast<int>(::getpid()));
        seed.append(L"XXXXXX");
        IString folder = current.dirname();
        if (folder.length() == 0)
            folder = getTempDirectory().name();
        int lastError = 0;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            IString path = folder;
            path.append(L'/');
            path.append(seed);
            // mkstemp overwrites the six X characters in place, so it needs a writable buffer, and
            // the chosen name is read back from it.
            std::string pattern = path.asMultibyte(awString::kMultibyte);
            const int fd = ::mkstemp(pattern.data());
            if (fd >= 0)
            {
                fStream = ::fdopen(fd, m.c_str());
                if (fStream)
                {
                    // Filename also collapses the doubled slash that arises when the folder is
                    // "/".
                    fName = Filename(IString(pattern.c_str(), awString::kMultibyte, nullptr)).name();
                    fKnown = false;
                    return Error();
                }
                // Saved before close and unlink, which may change errno.
                lastError = errno;
                ::close(fd);
                ::unlink(pattern.c_str());
                break;
            }
            lastError = errno;
            // Only a name clash is worth another try with a new seed; a missing folder or lacking
            // permission would fail the same way again.
            if (lastError != EEXIST)
                break;
            seed = IString();
            for (int i = 0; i < 5; ++i)
                seed.append(static_cast<wchar_t>(randomLetter()));
            seed.append(L"XXXXXX");
        }
        return openFailure(lastError);
    }

    Error close() override
    {
        closeStream();
        return Error();
    }

    Error makeDirectory() override
    {
        if (::mkdir(fName.asUTF8(), 0777) == 0)
        {
            // isDirectory may have cached an answer from before the folder was made.
            fKnown = false;
            return Error();
        }
        return File::getError(errno == EEXIST ? 2 : 4);
    }

    Error makeTempDirectory() override
    {
        IString folder = Filename(fName).dirname();
        if (folder.length() == 0)
            folder = getTempDirectory().name();
        int lastError = 0;
        // mkdir fails on an existing name, so success means that this call made the folder. Each
        // try draws ten new letters.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            IString name = folder;
            name.append(L'/');
            for (int i = 0; i < 10; ++i)
                name.append(static_cast<wchar_t>(randomLetter()));
            if (::mkdir(name.asUTF8(), 0777) == 0)
            {
                fName = name;
                fKnown = false;
                return Error();
            }
            lastError = errno;
        }
        return File::getError(lastError == EEXIST ? 2 : 4);
    }

    // Works upwards by recursion until a parent exists, then creates on the way back. For "/a/b/c"
    // with only "/a" present, the parent object makes "/a/b" and this one makes "/a/b/c". The
    // first failure is returned, and folders made before it stay.
    Error makeDirectoryAll() override
    {
        if (isDirectory())
            return Error();
        const unsigned slash = fName.rfind(L'/');
        if (slash == IString::npos || slash == 0)
            return makeDirectory();
        LocalFileTransport parent(fName.substr(0, slash));
        if (!parent.isDirectory())
        {
            Error made = parent.makeDirectoryAll();
            if (made.fCode != 0)
                return made;
        }
        return makeDirectory();
    }

    Error readDir(std::vector<IString>& names, bool fullPath) override
    {
        names.clear();
        IString folder = fName;
        // The ending slash lets full names be built by plain joining: "/tmp" and "x" give
        // "/tmp/x".
        if (folder.length() != 0 && folder[folder.length() - 1] != L'/')
            folder.append(L'/');
        DIR* dir = ::opendir(folder.asUTF8());
        // A folder that cannot be opened yields an empty list and no error.
        if (!dir)
            return Error();
        while (const dirent* entry = ::readdir(dir))
        {
            // Entries are passed on as readdir gives them, "." and ".." included.
            IString name(entry->d_name, awString::kUTF8, nullptr);
            names.push_back(fullPath ? awString::plus(folder, name) : name);
        }
        ::closedir(dir);
        return Error();
    }

    // Tries a plain rename and leaves the other cases to the base class: another kind of
    // transport, a file meeting a folder, or a rename that fails, for instance between two file
    // systems.
    Error moveTo(FileTransport& target) override
    {
        FileStatus mine;
        FileStatus theirs;
        Error queried = query(mine);
        target.query(theirs);
        if (queried.fCode != 0)
            return queried;
        // query sets exists only for folders and regular files, so a socket or device also ends
        // here.
        if (!mine.exists)
            return File::getError(18);
        if (!awString::equal(transportId(), target.transportId()) ||
            (mine.isDirectory != theirs.isDirectory && theirs.exists))
            return FileTransport::moveTo(target);
        if (std::rename(fName.asUTF8(), target.getFullName().asUTF8()) != 0)
            return FileTransport::moveTo(target);
        return Error();
    }

    Error deleteSelf() override
    {
        struct stat st;
        // lstat looks at the link itself, so a link to a folder is unlinked and the folder it
        // points to stays.
        const bool link = ::lstat(fName.asUTF8(), &st) == 0 && S_ISLNK(st.st_mode);
        if (!link && isDirectory())
        {
            if (::rmdir(fName.asUTF8()) == 0)
                return Error();
            // POSIX lets rmdir report a folder that is not empty with either of these codes.
            return File::getError(errno == EEXIST || errno == ENOTEMPTY ? 13 : 4);
        }
        return ::unlink(fName.asUTF8()) == 0 ? Error() : File::getError(4);
    }

    bool isDirectory() const override
    {
        if (fKnown)
            return fIsDirectory;
        IString name = fName;
        // With an ending slash, stat fails on a regular file; the root "/" is kept.
        if (name.length() > 1 && name[name.length() - 1] == L'/')
            name.erase(name.length() - 1);
        struct stat st;
        // A failed stat is not cached, so a folder created later is still noticed.
        if (::stat(name.asUTF8(), &st) != 0)
            return false;
        fKnown = true;
        fIsDirectory = S_ISDIR(st.st_mode);
        return fIsDirectory;
    }

    bool isSymbolicLink() const override
    {
        IString name = fName;
        // An ending slash would make lstat follow the link instead of examining it.
        if (name.length() > 1 && name[name.length() - 1] == L'/')
            name.erase(name.length() - 1);
        struct stat st;
        return ::lstat(name.asUTF8(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    bool isOpen() const override { return fStream != nullptr; }
    IString getFullName() const override { return fName; }

    IString getNameTitle() const override
    {
        const unsigned slash = fName.rfind(L'/');
        // The slash stays with this part, so for a name with a slash this and getNameBase joined
        // give the name back.
        return slash == IString::npos ? IString() : fName.substr(0, slash + 1);
    }

    IString getNameBase() const override
    {
        const unsigned slash = fName.rfind(L'/');
        return slash == IString::npos ? IString() : fName.substr(slash + 1);
    }

    wchar_t getSeparator() const override { return L'/'; }
    IString transportId() const override { return IString(L"LocalFileTransport"); }

    Error query(FileStatus& status) const override
    {
        struct stat st;
        if (::stat(fName.asUTF8(), &st) != 0)
        {
            // A missing file is no error and leaves status untouched, so callers should pass a
            // fresh FileStatus and look at exists.
            if (errno == ENOENT)
                return Error();
            return Error(4, "%s", systemErrorText(errno));
        }
        status.setIsDirectory(S_ISDIR(st.st_mode));
        status.setIsFile(S_ISREG(st.st_mode));
        status.setExists(status.isDirectory || status.isFile);
        status.setSize(st.st_size);
        status.setLastModification(st.st_mtime);
        // st_ctime is the time of the last change to the file's status, such as its mode or owner,
        // not of its creation.
        status.setCreationDate(st.st_ctime);
        status.setIsRemote(false);
        if (status.exists)
        {
            status.setIsReadable(::access(fName.asUTF8(), R_OK) == 0);
            status.setIsWritable(::access(fName.asUTF8(), W_OK) == 0);
        }
        return Error();
    }

    Error queryOwnerGroup(FileStatus& status) override
    {
        status.setOwner("Unknown");
        status.setGroup("Unknown");
        // Fails on each call, although both fields have been filled with "Unknown".
        return Error(-1, "Failed to query Owner/Group of %s", fName.asUTF8());
    }

private:
    void closeStream()
    {
        if (fStream)
            std::fclose(fStream);
        // Cleared so that a second close, or the destructor after close, does nothing.
        fStream = nullptr;
    }

    IString fName;
    FILE* fStream = nullptr;
    // Says whether fIsDirectory holds a cached answer. Code that changes fName must reset it, or
    // isDirectory answers for the old name.
    mutable bool fKnown = false;
    mutable bool fIsDirectory = false;
};
} // namespace

FileTransport* LocalFileTransportFactory::create(const IString& name)
{
    // Only the text before the first colon counts: "file:a/b" becomes "/a/b", while a name such as
    // "x:y" is used whole. The object comes from new, so whoever receives it has to delete it.
    const unsigned colon = name.find(L':');
    if (colon != IString::npos && name.substr(0, colon) == "file")
    {
        IString rest = name.substr(colon + 1);
        rest.strip(L'/');
        rest.prepend(L'/');
        return new LocalFileTransport(rest);
    }
    return new LocalFileTransport(name);
}

} // namespace awOS
