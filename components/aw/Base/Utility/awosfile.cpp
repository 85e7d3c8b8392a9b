/*
 * Carries out file operations by handing them to a transport chosen for the resource's name. A
 * File checks the open or closed state and then forwards, while the transport base class builds
 * copying, moving and recursive deletion out of the primitive operations. Those tree operations
 * create File objects for the entries of a folder, so control passes back through the factory at
 * each level. Errors travel as numeric codes whose texts come from one table. The C functions at
 * the end wrap the same path for wide and byte names and reduce the outcome to an int.
 */
#include "components/aw/Base/Utility/awosfile.h"

#include <cstring>
#include <memory>

#include "components/aw/Base/Utility/awutilinitializer.h"

namespace awOS
{

using awString::IString;
using awUtil::Error;

// The position in the table is the error code, so entries can't be reordered or removed without
// changing what getError reports: 3 is the end of a file, 9 an open file and 10 a resource that is
// not a directory.
const char* const File::ErrMsgs[20] = {"",
                                       "Not Implemented",
                                       "File Exists",
                                       "End Of File",
                                       "An I/O problem has occurred",
                                       "No write permission",
                                       "No read permission",
                                       "No Overwrite permission",
                                       "File is not open",
                                       "File is open",
                                       "Resource is not a directory",
                                       "Resource is not a file",
                                       "The path is too long",
                                       "The directory is not empty",
                                       "ErrSyscall",
                                       "The URL is invalid",
                                       "Permission Denied",
                                       "Authentication Failed",
                                       "File does not exist",
                                       "Cannot become the parent of a root directory"};

void FileStatus::reset()
{
    exists = isReadable = isWritable = isDirectory = isFile = isRemote = isCheckedout = false;
    size = creationDate = lastModification = 0;
    owner = awString::CString();
    group = awString::CString();
}

Error File::getError(int code)
{
    // Codes outside the table, such as -1, are passed on without a text instead of being used as
    // an index.
    if (code < 0 || code > 19)
        return Error(code);
    return Error(code, IString(ErrMsgs[code], awString::kMultibyte, nullptr));
}

// ---------------------------------------------------------------- base transport

Error FileTransport::openTemp(int)
{
    // This and the next two defaults answer for transports that do not override them. Their code
    // -1 has no entry in the table, so the text is given here.
    return Error(-1, "This function is not implemented.");
}

Error FileTransport::makeTempDirectory()
{
    return Error(-1, "This function is not implemented.");
}

Error FileTransport::makeDirectoryAll()
{
    return Error(-1, "This function is not implemented.");
}

Error FileTransport::queryOwnerGroup(FileStatus& status)
{
    // The placeholders are set although the call reports -1, so a caller that ignores the error
    // still finds a text in both fields.
    status.setOwner("Unknown");
    status.setGroup("Unknown");
    return Error(-1, "This function still not supported.");
}

Error FileTransport::copyTo(FileTransport& target)
{
    // Both sides must be closed, because the copy opens and closes the two streams itself.
    if (isOpen() || target.isOpen())
        return File::getError(9);
    // Copying a file onto itself is refused before the target is opened for writing, which could
    // destroy the content still to be read.
    if (awString::equal(getFullName(), target.getFullName()))
        return File::getError(7);
    if (isDirectory())
    {
        Error made = target.makeDirectory();
        // Code 2 means that the folder already exists, which is accepted: the entries are then
        // copied into the existing folder.
        if (made.fCode != 0 && made.fCode != 2)
            return made;
        return recreateDirStructure(target, false);
    }
    if (target.open(40).fCode != 0)
        return File::getError(4);
    Error result = open(6);
    if (result.fCode == 0)
    {
        char block[4096];
        for (;;)
        {
            size_t got = 0;
            Error r = read(block, sizeof block, &got);
            // Code 3, the end of the file, is not a failure here. The bytes that came with it are
            // still written below, and the loop ends after that. If a 10000-byte file reports its
            // end together with the last bytes, the blocks are 4096, 4096 and 1808 bytes.
            if (r.fCode != 0 && r.fCode != 3)
            {
                result = r;
                break;
            }
            size_t put = 0;
            Error w = target.write(block, got, &put);
            if (w.fCode != 0)
            {
                result = w;
                break;
            }
            if (r.fCode == 3)
                break;
        }
    }
    // Reached after success, after a failed read or write, and also when the source could not be
    // opened, so the target does not stay open.
    close();
    target.close();
    return result;
}

Error FileTransport::moveTo(FileTransport& target)
{
    if (isOpen())
        return File::getError(9);
    if (awString::equal(getFullName(), target.getFullName()))
        return File::getError(7);
    Error copied = copyTo(target);
    // The source is deleted only after a copy with code 0; after a failed copy it stays in place.
    if (copied.fCode != 0)
        return copied;
    return deleteSelf();
}

Error FileTransport::recursiveDeleteSelf()
{
    // A symbolic link is removed itself; what it points to is never touched.
    if (isSymbolicLink())
        return deleteSelf();
    std::vector<IString> names;
    Error listed = readDir(names, false);
    if (listed.fCode != 0)
        return listed;
    IString folder = getFullName();
    // Entry names are appended directly, so the separator must be there: without it "/tmp/a" and
    // "b" would give "/tmp/ab", a different resource.
    if (folder.length() == 0 || folder[folder.length() - 1] != getSeparator())
        folder.append(getSeparator());
    for (const IString& entry : names)
    {
        // Following these two entries would lead the deletion back into this folder and up into
        // its parent.
        if (entry == "." || entry == "..")
            continue;
        File child(awString::plus(folder, entry));
        if (child.isValid())
            child.deleteSelf(128);
    }
    return deleteSelf();
}

Error FileTransport::recreateDirStructure(FileTransport& target, bool deleteSource)
{
    // The target folder must exist already; copyTo creates it before it calls this method.
    if (!isDirectory() || !target.isDirectory())
        return File::getError(10);
    std::vector<IString> names;
    Error listed = readDir(names, false);
    if (listed.fCode != 0)
        return listed;
    // Gives both folder names exactly one joining separator: "/data" becomes "/data/", while "/"
    // stays as it is.
    auto withSeparator = [](const FileTransport& t) {
        IString name = t.getFullName();
        if (name.length() == 0 || name[name.length() - 1] != t.getSeparator())
            name.append(t.getSeparator());
        return name;
    };
    const IString from = withSeparator(*this);
    const IString to = withSeparator(target);
    Error first;
    for (const IString& entry : names)
    {
        if (entry == "." || entry == "..")
            continue;
        File source(awString::plus(from, entry));
        File copy(awString::plus(to, entry));
        if (!source.isValid() || !copy.isValid())
            continue;
        // For a subfolder this leads through copyTo back into this method, so the tree is copied
        // depth first.
        Error r = source.copyTo(copy);
        if (r.fCode == 0 && deleteSource)
            source.deleteSelf(64);
        // A failure does not stop the loop. If the second and fourth of five entries fail, the
        // other three are still copied and the second one's error is returned.
        if (r.fCode != 0 && first.fCode == 0)
            first = r;
    }
    return first;
}

// ---------------------------------------------------------------- factory

namespace
{
class FileFactoryImpl : public FileFactory
{
public:
    File* getFile(const IString& name) override
    {
        FileTransport* t = getFileTransport(name);
        return t ? new File(t) : nullptr;
    }

    FileTransport* getFileTransport(const IString& name) override
    {
        // Registered factories are asked in the order of their registration and the first
        // transport wins; the local one serves names that none of them accepts. A registered
        // factory can thus take over names that would otherwise be local.
        for (FileTransportFactory* f : fFactories)
            if (FileTransport* t = f->create(name))
                return t;
        return fDefault.create(name);
    }

    void registerTransport(FileTransportFactory* factory) override
    {
        // Only the pointer is stored and nothing here deletes it, so a factory must outlive the
        // last lookup of a name.
        if (factory)
            fFactories.push_back(factory);
    }

private:
    std::vector<FileTransportFactory*> fFactories;
    LocalFileTransportFactory fDefault;
};

// Registers with the library's start-up list; creating the factory is all it does.
class FileFactoryInitializer : public awUtil::Initializer
{
public:
    FileFactoryInitializer() : awUtil::Initializer(__FILE__) { addInit(); }
    Error initialize() override
    {
        FileFactory::getFileFactory();
        return Error();
    }
};

const FileFactoryInitializer gFileFactoryInitializer;
} // namespace

FileFactory& FileFactory::getFileFactory()
{
    // Built on the first call, so code that runs during static initialisation in another source
    // file can already use it. The language also guarantees that concurrent first calls construct
    // it once.
    static FileFactoryImpl factory;
    return factory;
}

// ---------------------------------------------------------------- File

File::File(const IString& name) : fTransport(FileFactory::getFileFactory().getFileTransport(name))
{
}

File::File(FileTransport* transport) : fTransport(transport)
{
}

File::~File()
{
    // The transport belongs to this object alone, hence the deleted copy operations; a null
    // transport is fine for delete.
    delete fTransport;
}

Error File::read(void* buffer, size_t count, size_t* done)
{
    // Like the other forwarding methods, this goes through the transport without a null check, so
    // callers test isValid first when a name might have no transport.
    return fTransport->read(buffer, count, done);
}

Error File::write(const void* buffer, size_t count, size_t* done)
{
    return fTransport->write(buffer, count, done);
}

Error File::open(int mode)
{
    return fTransport->isOpen() ? getError(9) : fTransport->open(mode);
}

Error File::openTemp(int mode)
{
    return fTransport->isOpen() ? getError(9) : fTransport->openTemp(mode);
}

Error File::close()
{
    return fTransport->isOpen() ? fTransport->close() : getError(8);
}

Error File::copyTo(File& target)
{
    // Only this side's state is checked here; the base class's copyTo checks the target as well.
    return fTransport->isOpen() ? getError(9) : fTransport->copyTo(*target.fTransport);
}

Error File::moveTo(File& target)
{
    return fTransport->isOpen() ? getError(9) : fTransport->moveTo(*target.fTransport);
}

Error File::makeDirectory()
{
    return fTransport->isOpen() ? getError(9) : fTransport->makeDirectory();
}

Error File::makeTempDirectory()
{
    return fTransport->isOpen() ? getError(9) : fTransport->makeTempDirectory();
}

Error File::makeDirectoryAll()
{
    return fTransport->isOpen() ? getError(9) : fTransport->makeDirectoryAll();
}

Error File::deleteSelf(int flags)
{
    if (fTransport->isOpen())
        return getError(9);
    // The link test comes first so that a link to a folder is removed as a link and the folder
    // behind it is not emptied. A real folder goes the plain way with flag 64 and the recursive
    // way with 0 or 128.
    if (fTransport->isSymbolicLink() || !fTransport->isDirectory() || (flags & 64))
        return fTransport->deleteSelf();
    return fTransport->recursiveDeleteSelf();
}

Error File::readDir(std::vector<IString>& names, bool fullPath)
{
    if (!fTransport->isDirectory())
        return getError(10);
    // Cleared only after the folder check, so a call that fails with code 10 leaves the caller's
    // list as it was.
    names.clear();
    return fTransport->readDir(names, fullPath);
}

Error File::query(FileStatus& status, bool withOwner)
{
    // Resetting first keeps values from an earlier query out of fields that the transport does not
    // set.
    status.reset();
    Error r = fTransport->query(status);
    if (r.fCode == 0 && withOwner)
        return fTransport->queryOwnerGroup(status);
    return r;
}

Error File::query(const IString& name, FileStatus& status)
{
    File f(name);
    if (!f.isValid())
        return getError(1);
    return f.query(status, false);
}

Error File::query(const Filename& name, FileStatus& status)
{
    return query(name.name(), status);
}

bool File::isDirectory() const { return fTransport->isDirectory(); }
bool File::isOpen() const { return fTransport->isOpen(); }
IString File::getFullName() const { return fTransport->getFullName(); }
IString File::getNameTitle() const { return fTransport->getNameTitle(); }
IString File::getNameBase() const { return fTransport->getNameBase(); }
wchar_t File::getSeparator() const { return fTransport->getSeparator(); }
IString File::transportId() const { return fTransport->transportId(); }

const char* systemErrorText(int e)
{
    const char* text = std::strerror(e);
    return text ? text : "unknown error";
}

bool doesFileExist(const Filename& name)
{
    FileStatus status;
    // Both conditions count: a query can succeed for a name that does not exist, and the flag
    // means something only when the query succeeded.
    return File::query(name, status).fCode == 0 && status.exists;
}

bool isFileWritable(const Filename& name)
{
    FileStatus status;
    return File::query(name, status).fCode == 0 && status.isWritable;
}

} // namespace awOS

using awOS::File;
using awOS::FileStatus;
using awString::IString;

int awOS_DoesFileExistW(const wchar_t* name)
{
    FileStatus status;
    return File::query(IString(name), status).fCode == 0 && status.exists;
}

int awOS_DoesFileExist(const char* name)
{
    // The temporary string lives until the end of the full expression, so its wide text stays
    // valid during the nested call.
    return awOS_DoesFileExistW(IString(name, awString::kMultibyte, nullptr).asWChar());
}

int awOS_IsFileWriteableW(const wchar_t* name)
{
    FileStatus status;
    return File::query(IString(name), status).fCode == 0 && status.isWritable;
}

int awOS_IsFileWriteable(const char* name)
{
    return awOS_IsFileWriteableW(IString(name, awString::kMultibyte, nullptr).asWChar());
}

int awOS_DoesDirectoryExist(const char* name)
{
    FileStatus status;
    return File::query(awOS::Filename(name, '/'), status).fCode == 0 && status.exists;
}

int awOS_ReadHeaderFromFileW(const wchar_t* name, void* buffer, int count)
{
    // The arguments are checked before the file is touched: a null buffer gives -1 even for a
    // count of 0, while a count of 0 with a buffer gives 0 whether or not the file exists.
    if (!buffer || count < 0)
        return -1;
    if (count == 0)
        return 0;
    // The braces matter: with parentheses the line would declare a function that takes an IString
    // called name.
    File f{IString(name)};
    if (!f.isValid() || f.open(4).fCode != 0)
        return -1;
    size_t done = 0;
    const awUtil::Error r = f.read(buffer, static_cast<size_t>(count), &done);
    // Closed before the result is examined, so a failed read closes the file too.
    f.close();
    return r.fCode != 0 ? -1 : static_cast<int>(done);
}

int awOS_ReadHeaderFromFile(const char* name, void* buffer, int count)
{
    return awOS_ReadHeaderFromFileW(IString(name, awString::kMultibyte, nullptr).asWChar(), buffer, count);
}

int awOS_CopyFileToW(const wchar_t* source, const wchar_t* target)
{
    File from{IString(source)};
    File to{IString(target)};
    if (!from.isValid() || !to.isValid())
        return 0;
    return from.copyTo(to).fCode != 0 ? 1 : 0;
}

int awOS_CopyFileTo(const char* source, const char* target)
{
    return awOS_CopyFileToW(IString(source, awString::kMultibyte, nullptr).asWChar(),
                            IString(target, awString::kMultibyte, nullptr).asWChar());
}
