// DezReaderDez5: the reader plug-in for DEZ files of major version 5 and older, and
// for the DEZ 5 documents that DEZ 5, 6 and 7 files nest in character poses.
//
// The reader factory opens every DEZ file with a throw-away instance of this reader
// to learn its version, so opening, the version and closing are cheap and safe on
// any bytes. The reader never touches bytes: it reads named fields through the
// DezIO it owns, or, for a nested document, through the caller's DezIO, which it
// borrows for one Read and gives back on every path. Every failure lands on the
// status given to the constructor.
#pragma once

#include "diviva/fileio/dezreader.h"

namespace diviva
{

class DezIO;
class DezImporter;
class DezScene;
class DezReaderDez5_Impl;

class DezReaderDez5 : public DezReader
{
public:
    /// Takes the importer's option tree as its own.
    DezReaderDez5(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);
    /// Closes a file still open and frees the scene information and the takes.
    ~DezReaderDez5() override;

    /// The constructor the registry's DEZ 5 reader slot holds.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);
    /// Reads a nested document from the caller's open container with a reader on the stack.
    static bool ReadNested(DezImporter& importer, int readerId, DezScene& scene, DezIO& io);
    /// Reads the options of a nested document from the caller's open container.
    static bool ReadNestedOptions(DezImporter& importer, int readerId, DezIO& io);

    using DezReader::FileOpen;
    /// Version of the main section split into its parts (5800 gives 5, 8, 0); zeros without a file.
    void GetVersion(int& major, int& minor, int& revision) override;
    /// Opens the named file (made absolute against the working folder).
    bool FileOpen(char* fileName) override;
    /// Opens a stream; no default render resolution is recorded.
    bool FileOpen(DezStream* stream, void* streamData) override;
    /// Opens a file object; no default render resolution is recorded.
    bool FileOpen(DezFile* file) override;
    /// Opens the named file; the flags are ignored.
    bool FileOpen(char* fileName, EFileOpenSpecialFlags flags) override;
    /// Opens the named file; the flag is ignored.
    virtual bool FileOpen(char* fileName, bool ignored);
    /// eFailure without a file; false (file kept) when the close fails.
    bool FileClose() override;
    /// Whether a file is open.
    bool IsFileOpen() override;
    /// The options pass on the open file.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    /// The options pass on `io` when given, else on the open file.
    virtual bool GetReadOptions(DezIO* io, bool parseFileAsNeeded);
    /// Reads the open file into the scene under the numeric locale "C"
    /// ("Invalid document handle" for null, "Document not supported" for a non-scene).
    bool Read(DezDocument* document) override;
    /// The read sequence on `io` when given (a nested document), else on the open
    /// file. No exception leaves it; the caller's container comes back on every path.
    virtual bool Read(DezScene& scene, DezIO* io);
    /// The scene information of the options pass (the reader's own; may be null).
    DezDocumentInfo* GetSceneInfo() override;
    /// The takes of the options pass (the reader's own).
    DezArray<DezTakeInfo*>* GetTakeInfo() override;
    /// Forwards to the open file's container.
    void SetEmbeddingExtractionFolder(const char* folder) override;
    /// Forwards to the open file's container.
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback) override;
    /// Always true.
    bool SupportsStreams() const override { return true; }
    /// 2 for an encrypted file, else 1 binary, 0 ASCII.
    int GetImportMode();
    /// Sets the container's layout switch from the version; see the implementation.
    void SetIsBeforeVersion6WithMainSection(bool open);

    /// The read state (for the folder's own tests and tools).
    DezReaderDez5_Impl* GetImpl() const { return mImpl; }

private:
    /// Shared tail of the three open forms.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named);

    DezReaderDez5_Impl* mImpl = nullptr;
};

} // namespace diviva
