// DezExporter: writes a document to one output file.
//
// Initialize only records the file name (or stream) and the writer id: the writer
// the plug-in registry holds for that id, and the file, are created when a document
// is exported, and the writer is destroyed again when the export ends, so every
// export starts afresh. Every failure, also one inside a writer, is in GetStatus().
//
// A non-blocking Export runs on one worker thread; while it runs the caller may only
// call IsExporting and GetProgress.
#pragma once

#include "diviva/fileio/deziobase.h"
#include "diviva/fileio/dezioworker.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/sceneutils/dezscenerenamer.h"
#include "diviva/fileio/dezwriter.h"

namespace diviva
{

class DezDocument;
class DezStream;
class DezIO;
class DezIOFileHeaderInfo;
class DezIOSettings;
class DezEmbeddedFileCallback;

class DezExporter : public DezIOBase
{
    DEZ_OBJECT_DECLARE(DezExporter, DezIOBase)

public:
    /// Records the file name and the writer id (negative: chosen by the extension,
    /// the native writer when none fits) and the option tree; always true. No file
    /// is touched.
    bool Initialize(const char* fileName, int writerId = -1, DezIOSettings* settings = nullptr) override;
    /// Records a stream (not owned); a negative id lets the stream choose. Always true.
    virtual bool Initialize(DezStream* stream, void* streamData, int writerId = -1,
                            DezIOSettings* settings = nullptr);

    /// Stores the version name and the renaming mode, and hands both to an existing writer.
    bool SetFileExportVersion(DezString version,
                              DezSceneRenamer::ERenamingMode renamingMode = DezSceneRenamer::eNoRenaming);
    /// The version names the registry holds for the writer id (null-terminated); null
    /// for an id that is not registered.
    const char* const* GetCurrentWritableVersions();
    /// Stores the resolution in the header information when the mode is not empty and
    /// both sizes are above 0.
    void SetDefaultRenderResolution(DezString cameraName, DezString resolutionMode, double width,
                                    double height);
    DezIOFileHeaderInfo* GetFileHeaderInfo() { return mHeaderInfo; }
    /// Creates the writer when needed and lets it read its options.
    bool GetExportOptions();

    /// Creates the file and writes the document. With `nonBlocking`, starts a worker
    /// and answers whether it started.
    bool Export(DezDocument* document, bool nonBlocking = false);
    /// True while a non-blocking export runs; once it ended, the first call joins the
    /// worker and stores its result in `result`.
    bool IsExporting(bool& result);
    float GetProgress(DezString* status = nullptr);
    void SetProgressCallback(DezProgress::Callback callback, void* userData = nullptr);
    void SetEmbeddedFileWriteCallback(DezEmbeddedFileCallback* callback) { mWriteCallback = callback; }
    DezEmbeddedFileCallback* GetEmbeddedFileWriteCallback() const { return mWriteCallback; }

    /// Uses the caller's tree (null: none, and a later Initialize makes one).
    void SetIOSettings(DezIOSettings* settings);
    DezIOSettings* GetIOSettings() const { return mIOSettings; }
    /// The importer's rules: a given tree is the caller's; without one the
    /// exporter's own tree ("IOSRoot") is kept, dropped or made.
    virtual void SetOrCreateIOSettings(DezIOSettings* settings, bool doNotCreate);

    int GetFileFormat() const { return mFileFormat; }
    /// Whether the registry marks the writer as a DEZ writer.
    bool IsDEZ();
    /// Sets the process-wide time-code definition DEZ containers record.
    void TCSetDefinition(int definition);

    /// Creates the writer when needed and the file.
    bool FileCreate();
    /// Joins a worker and destroys the writer.
    void FileClose();
    /// FileClose; clears the status, the render resolution, stream and callback. The
    /// file name, writer id, version name and renaming mode stay.
    void Reset();

    // The two calls on an open container are defined with it, in
    // diviva/fileio/dezcontainer/deznesteddez5.cpp.
    /// Writes a nested DEZ 5 document into an open container.
    bool Export(DezDocument* document, DezIO* io);
    /// True when the container is not null.
    bool GetExportOptions(DezIO* io);

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    static bool ExportThread(void* exporter, DezDocument* document);
    /// The body of a blocking export and of the worker (after the progress reset).
    bool ExportSteps(DezDocument* document);
    /// The registry's writer for the id; null when none.
    DezWriter* MakeWriter();

    int mFileFormat = -1;
    DezWriter* mWriter = nullptr;
    DezIOWorker mWorker;
    DezProgress mProgress;
    DezStream* mStream = nullptr;
    void* mStreamData = nullptr;
    DezString mFileExportVersion;
    DezSceneRenamer::ERenamingMode mRenamingMode = DezSceneRenamer::eNoRenaming;
    DezIOFileHeaderInfo* mHeaderInfo = nullptr;
    DezEmbeddedFileCallback* mWriteCallback = nullptr;
};

} // namespace diviva
