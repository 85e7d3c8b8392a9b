// DezReaderDez7: the reader plug-in for DEZ files of major version 7, binary
// (32-bit or 64-bit record heads) or ASCII.
//
// The importer opens the file through it, asks what the opening learned (axis
// system, frame rate, statistics, version), runs the options pass and calls Read
// once. The reader never touches bytes: it reads named fields through the DezIO
// it owns. Every failure lands on the status given to the constructor.
#pragma once

#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/dezreader.h"

namespace diviva
{

class DezIO;
class DezImporter;
class DezReaderDez7_Impl;

/// Option kImportDezShapeTargetsAsStored (bool, false when the settings lack it, which
/// they do unless the caller adds it): blend-shape targets that store fewer points than
/// their base are left as stored (base indices and offsets, or points in absolute mode)
/// instead of being rebuilt into full copies of the base with new normals. For callers
/// that read a target only as its moved points.
class DezReaderDez7 : public DezReader
{
public:
    /// Takes the importer's option tree; "RelaxedDezCheck" switches the data checks off.
    DezReaderDez7(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);
    /// Closes a file still open and frees every piece of read state.
    ~DezReaderDez7() override;

    /// The constructor the registry's DEZ 7 reader slot holds.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    using DezReader::FileOpen;
    /// Version of the main section split into its parts (7400 gives 7, 4, 0).
    void GetVersion(int& major, int& minor, int& revision) override;
    /// Opens with 64-bit record heads, else again with 32-bit ones.
    bool FileOpen(char* fileName) override;
    bool FileOpen(DezStream* stream, void* streamData) override;
    bool FileOpen(DezFile* file) override;
    /// Flag bit 1 reads the global settings at open time, bit 2 counts the object types.
    bool FileOpen(char* fileName, EFileOpenSpecialFlags flags) override;
    /// "File not opened" without a file.
    bool FileClose() override;
    bool IsFileOpen() override;
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    /// The options pass on `io` when given, else on the open file.
    virtual bool GetReadOptions(DezIO* io, bool parseFileAsNeeded);
    /// Reads the open file into the document with the numeric locale "C" (restored
    /// on every path). No exception leaves it: one from inside ends the read with
    /// "File is corrupted".
    bool Read(DezDocument* document) override;
    /// The read sequence on `io` when given (an embedding reader's field reader).
    virtual bool Read(DezDocument* document, DezIO* io);
    /// Reads the object's property block from the current record.
    void PluginReadParameters(DezObject& parameters) override;
    bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit) override;
    bool GetStatistics(DezStatistics* statistics) override;
    bool GetFrameRate(DezTime::EMode& timeMode) override;
    DezDocumentInfo* GetSceneInfo() override;
    DezArray<DezTakeInfo*>* GetTakeInfo() override;
    void SetProgressHandler(DezProgress* progress) override;
    void SetEmbeddingExtractionFolder(const char* folder) override;
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback) override;
    bool SupportsStreams() const override { return true; }
    /// 2 for an encrypted file, else 1 binary, 0 ASCII.
    int GetImportMode();

    /// The read state (for the folder's own tests and tools).
    DezReaderDez7_Impl* GetImpl() const { return mImpl; }

private:
    /// Shared tail of the three open forms.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* a, void* b, bool resolvePath);

    DezReaderDez7_Impl* mImpl = nullptr;
};

} // namespace diviva
