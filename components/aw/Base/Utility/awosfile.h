// Files through transports: an `awOS::File` names one resource and delegates to an
// `awOS::FileTransport` that the process-wide `awOS::FileFactory` picks for the
// name; the only transport is the local one (C library and POSIX). Every operation
// returns an `awUtil::Error`, code 0 meaning success (codes: File::getError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/aw/Base/Utility/awosfilename.h"
#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/Base/Utility/awutilerror.h"

namespace awOS
{

/// Status of a file as the transport reports it.
class FileStatus
{
public:
    FileStatus() { reset(); }  ///< all fields cleared
    void reset();              ///< false, 0 and empty everywhere
    void setExists(bool v) { exists = v; }             ///< sets exists
    void setIsReadable(bool v) { isReadable = v; }     ///< sets isReadable
    void setIsWritable(bool v) { isWritable = v; }     ///< sets isWritable
    void setIsDirectory(bool v) { isDirectory = v; }   ///< sets isDirectory
    void setIsFile(bool v) { isFile = v; }             ///< sets isFile
    void setIsRemote(bool v) { isRemote = v; }         ///< sets isRemote
    void setIsCheckedout(bool v) { isCheckedout = v; } ///< sets isCheckedout
    void setSize(int64_t v) { size = v; }              ///< sets size
    void setCreationDate(int64_t v) { creationDate = v; }       ///< sets creationDate
    void setLastModification(int64_t v) { lastModification = v; } ///< sets lastModification
    void setOwner(const awString::CString& v) { owner = v; }    ///< sets owner
    void setGroup(const awString::CString& v) { group = v; }    ///< sets group

    bool exists;          ///< a folder or a regular file
    bool isReadable;      ///< readable by this process
    bool isWritable;      ///< writable by this process
    bool isDirectory;     ///< a folder
    bool isFile;          ///< a regular file
    bool isRemote;        ///< on a remote transport (never here)
    bool isCheckedout;    ///< checked out (never here)
    int64_t size;         ///< bytes
    int64_t creationDate; ///< status-change time, seconds since 1970
    int64_t lastModification; ///< modification time, seconds since 1970
    awString::CString owner;  ///< owner name
    awString::CString group;  ///< group name
};

/// Bytes in and out.
class IOStream
{
public:
    virtual ~IOStream() = default; ///< nothing to release
    virtual awUtil::Error read(void* buffer, size_t count, size_t* done) = 0;       ///< reads up to count bytes
    virtual awUtil::Error write(const void* buffer, size_t count, size_t* done) = 0; ///< writes count bytes
};

/// One named resource of a transport.
class FileTransport : public IOStream
{
public:
    virtual awUtil::Error open(int mode) = 0;    ///< mode bits: 4 read, 8 write, 16 read and append; low bits 1: text
    virtual awUtil::Error openTemp(int mode);    ///< creates and opens a unique file (here: -1, not implemented)
    virtual awUtil::Error close() = 0;           ///< closes an open stream
    virtual awUtil::Error makeDirectory() = 0;   ///< creates the folder
    virtual awUtil::Error makeTempDirectory();   ///< creates a unique folder (here: -1)
    virtual awUtil::Error makeDirectoryAll();    ///< creates the folder and missing parents (here: -1)
    virtual awUtil::Error readDir(std::vector<awString::IString>& names, bool fullPath) = 0; ///< lists the folder
    virtual awUtil::Error copyTo(FileTransport& target);  ///< copies a file or a folder tree
    virtual awUtil::Error moveTo(FileTransport& target);  ///< copies, then deletes this one
    virtual awUtil::Error deleteSelf() = 0;      ///< removes the file or the empty folder
    virtual bool isDirectory() const = 0;        ///< the name is a folder
    virtual bool isOpen() const = 0;             ///< a stream is open
    virtual awString::IString getFullName() const = 0;  ///< the name
    virtual awString::IString getNameTitle() const = 0; ///< the name up to and including its last "/"
    virtual awString::IString getNameBase() const = 0;  ///< the name after its last "/"
    virtual wchar_t getSeparator() const = 0;    ///< "/"
    virtual awString::IString transportId() const = 0; ///< the transport's name
    virtual awUtil::Error query(FileStatus& status) const = 0; ///< fills the status
    virtual awUtil::Error queryOwnerGroup(FileStatus& status); ///< owner and group ("Unknown", -1 here)
    virtual bool isSymbolicLink() const { return false; } ///< the name itself is a symbolic link

    awUtil::Error recursiveDeleteSelf(); ///< deletes a folder with everything in it (links themselves, never their targets)
    /// Copies every entry of this folder into the target folder (and deletes the
    /// source entries when asked); the first failure is returned.
    awUtil::Error recreateDirStructure(FileTransport& target, bool deleteSource);
};

/// Makes transports for the names it handles.
class FileTransportFactory
{
public:
    virtual ~FileTransportFactory() = default; ///< nothing to release
    /// A new transport for the name, or null when the name is not for this factory.
    virtual FileTransport* create(const awString::IString& name) = 0;
};

/// The local file system; "file:" names lose their scheme.
class LocalFileTransportFactory : public FileTransportFactory
{
public:
    FileTransport* create(const awString::IString& name) override; ///< always a transport
    static bool s_forceTransportLoad() { return true; }            ///< true, nothing else
};

class File : public IOStream
{
public:
    explicit File(const awString::IString& name); ///< a transport from the single factory (invalid when none)
    explicit File(FileTransport* transport);      ///< takes ownership
    ~File() override;                             ///< destroys the transport
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isValid() const { return fTransport != nullptr; } ///< a transport is held
    awUtil::Error read(void* buffer, size_t count, size_t* done) override;        ///< forwarded
    awUtil::Error write(const void* buffer, size_t count, size_t* done) override; ///< forwarded
    awUtil::Error open(int mode);      ///< 9 when already open
    awUtil::Error openTemp(int mode);  ///< 9 when already open
    awUtil::Error close();             ///< 8 when not open
    awUtil::Error copyTo(File& target); ///< 9 when open
    awUtil::Error moveTo(File& target); ///< 9 when open
    awUtil::Error makeDirectory();     ///< 9 when open
    awUtil::Error makeTempDirectory(); ///< 9 when open
    awUtil::Error makeDirectoryAll();  ///< 9 when open
    awUtil::Error deleteSelf(int flags = 0); ///< a folder without flag 64 goes recursively
    awUtil::Error readDir(std::vector<awString::IString>& names, bool fullPath); ///< 10 when not a folder
    awUtil::Error query(FileStatus& status, bool withOwner = false); ///< resets and fills the status
    static awUtil::Error query(const awString::IString& name, FileStatus& status); ///< 1 without a transport
    static awUtil::Error query(const Filename& name, FileStatus& status);          ///< the canonical text's status
    bool isDirectory() const;                  ///< forwarded
    bool isOpen() const;                       ///< forwarded
    awString::IString getFullName() const;     ///< forwarded
    awString::IString getNameTitle() const;    ///< forwarded
    awString::IString getNameBase() const;     ///< forwarded
    wchar_t getSeparator() const;              ///< forwarded
    awString::IString transportId() const;     ///< forwarded
    FileTransport* getTransport() const { return fTransport; } ///< the transport
    static awUtil::Error getError(int code);   ///< the error of the code with its message

    static const char* const ErrMsgs[20]; ///< the messages of the codes 0 to 19

private:
    FileTransport* fTransport;
};

/// The single factory of the process.
class FileFactory
{
public:
    virtual ~FileFactory() = default; ///< nothing to release
    virtual File* getFile(const awString::IString& name) = 0; ///< a new File, or null
    virtual FileTransport* getFileTransport(const awString::IString& name) = 0; ///< a new transport, or null
    virtual void registerTransport(FileTransportFactory* factory) = 0; ///< appends a factory (stays the caller's)
    static FileFactory& getFileFactory(); ///< the single factory, made on first use
};

/// The C library's text for an error number, or "unknown error" when it has none.
const char* systemErrorText(int e);
bool doesFileExist(const Filename& name);  ///< the status's exists flag (false on failure)
bool isFileWritable(const Filename& name); ///< the status's isWritable flag (false on failure)

} // namespace awOS

extern "C" {
int awOS_DoesFileExistW(const wchar_t* name);   ///< exists flag of the name
int awOS_DoesFileExist(const char* name);       ///< the same for a byte name
int awOS_IsFileWriteableW(const wchar_t* name); ///< isWritable flag of the name
int awOS_IsFileWriteable(const char* name);     ///< the same for a byte name
int awOS_DoesDirectoryExist(const char* name);  ///< exists flag (plain files too)
int awOS_ReadHeaderFromFileW(const wchar_t* name, void* buffer, int count); ///< bytes read from the start, or -1
int awOS_ReadHeaderFromFile(const char* name, void* buffer, int count);     ///< the same for a byte name
int awOS_CopyFileToW(const wchar_t* source, const wchar_t* target); ///< 1 when the copy reported an error
int awOS_CopyFileTo(const char* source, const char* target);        ///< the same for byte names
}
