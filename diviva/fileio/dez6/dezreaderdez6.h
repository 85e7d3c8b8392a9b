// DezReaderDez6: the reader plug-in for DEZ files of major version 6, binary,
// ASCII or encrypted.
//
// The importer opens the file through it, asks what the opening learned (axis
// system, frame rate, statistics, version), runs the options pass and calls Read
// once. The reader never touches bytes: it reads named fields through the DezIO
// it owns. Objects and connections are named by their full names ("Model::Scene").
// Every failure lands on the status given to the constructor.
#pragma once

#include "diviva/fileio/dezreader.h"

namespace diviva
{

class DezIO;
class DezImporter;
class DezReaderDez6_Impl;

class DezReaderDez6 : public DezReader
{
public:
    /// Takes the importer's option tree; "RelaxedDezCheck" switches the strict data checks off.
    DezReaderDez6(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);
    /// Closes a file still open and frees every piece of read state.
    ~DezReaderDez6() override;

    /// The constructor the registry's DEZ 6 reader slot holds.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    using DezReader::FileOpen;
    /// Version of the main section split into its parts (6100 gives 6, 1, 0).
    void GetVersion(int& major, int& minor, int& revision) override;
    /// Opens the named file (made absolute against the working folder).
    bool FileOpen(char* fileName) override;
    /// Opens a stream; no default render resolution is recorded.
    bool FileOpen(DezStream* stream, void* streamData) override;
    /// Opens a file object; no default render resolution is recorded.
    bool FileOpen(DezFile* file) override;
    /// Flag bit 1 reads the global settings at open time, bit 2 counts the object types.
    bool FileOpen(char* fileName, EFileOpenSpecialFlags flags) override;
    /// "File not opened" without a file.
    bool FileClose() override;
    /// Whether a file object exists.
    bool IsFileOpen() override;
    /// The options pass on the open file.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    /// The options pass on `io` when given, else on the open file.
    virtual bool GetReadOptions(DezIO* io, bool parseFileAsNeeded);
    /// Reads the open file into the document ("Invalid document handle" for null);
    /// a scene is framed by the plug-ins' read notifications.
    bool Read(DezDocument* document) override;
    /// The read sequence on `io` when given (an embedding reader's field reader) with
    /// the numeric locale "C", restored on every path. No exception leaves it: one
    /// from inside ends the read with "File is corrupted".
    virtual bool Read(DezDocument* document, DezIO* io);
    /// Reads the object's property block from the current record (no node-attribute records).
    void PluginReadParameters(DezObject& parameters) override;
    /// The file's axis system and unit (Y-up, centimetres until a global-settings pre-read).
    bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit) override;
    /// Copies the statistics; false (the argument reset) without any.
    bool GetStatistics(DezStatistics* statistics) override;
    /// The file's frame rate; false when it was not read.
    bool GetFrameRate(DezTime::EMode& timeMode) override;
    /// The scene information of the "Summary" section (the reader's own; may be null).
    DezDocumentInfo* GetSceneInfo() override;
    /// The takes of the "Takes" block (the reader's own).
    DezArray<DezTakeInfo*>* GetTakeInfo() override;
    /// Stores the progress handler (not owned).
    void SetProgressHandler(DezProgress* progress) override;
    /// Forwards to the open file's field reader.
    void SetEmbeddingExtractionFolder(const char* folder) override;
    /// Forwards to the open file's field reader.
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback) override;
    /// Always true.
    bool SupportsStreams() const override { return true; }
    /// 2 for an encrypted file, else 1 binary, 0 ASCII.
    int GetImportMode();

    /// The read state (for the folder's own tests and tools).
    DezReaderDez6_Impl* GetImpl() const { return mImpl; }

private:
    /// Shared tail of the three open forms.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named);

    DezReaderDez6_Impl* mImpl = nullptr;
};

} // namespace diviva
