// DezImporter: reads one input file into a document.
//
// Initialize names the file (or hands a file object or a stream) and opens it with
// the reader the plug-in registry holds for its format: the extension chooses,
// the native DEZ reader when no reader is registered for it. What the reader
// learned while opening (version, axis system, unit, frame rate, statistics, render
// resolution, takes, scene information) is kept here; Import reads the content into
// a document. The file stays open until FileClose, Reset, the next Initialize or
// destruction. Every failure, also one deep inside a reader, is in GetStatus().
//
// A non-blocking Import runs on one worker thread; while it runs the caller may only
// call IsImporting and GetProgress.
#pragma once

#include "diviva/fileio/deziobase.h"
#include "diviva/fileio/dezioworker.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezDocument;
class DezDocumentInfo;
class DezTakeInfo;
class DezFile;
class DezStream;
class DezIO;
class DezIOFileHeaderInfo;
class DezIOSettings;
class DezEmbeddedFileCallback;

class DezImporter : public DezIOBase
{
    DEZ_OBJECT_DECLARE(DezImporter, DezIOBase)

public:
    /// How GetImportOptions gathers the options.
    enum EStreamOptionsGeneration
    {
        eParseFile = 0,    ///< the reader may parse the file for them
        eDoNotParseFile = 1 ///< only what the reader already holds
    };

    /// Opens the named file with the reader `readerId` (negative: chosen by the
    /// extension) and the option tree (null: the importer's own "IOSRoot").
    bool Initialize(const char* fileName, int readerId = -1, DezIOSettings* settings = nullptr) override;
    /// Opens a file object with the DEZ reader, whatever id is passed; the importer
    /// takes the file object (made with DezNew) over and ends it when it closes.
    bool Initialize(DezFile* file, int readerId = -1, DezIOSettings* settings = nullptr);
    /// Opens a stream (not owned); a negative id lets the stream choose the reader.
    virtual bool Initialize(DezStream* stream, void* streamData, int readerId = -1,
                            DezIOSettings* settings = nullptr);

    /// Reads the open file (opening it again when needed) into the document. With
    /// `nonBlocking`, starts a worker and answers whether it started.
    bool Import(DezDocument* document, bool nonBlocking = false);
    /// True while a non-blocking import runs; once it ended, the first call joins the
    /// worker and stores its result in `result`.
    bool IsImporting(bool& result);
    /// The progress percentage; copies the progress text when `status` is not null.
    float GetProgress(DezString* status = nullptr);
    void SetProgressCallback(DezProgress::Callback callback, void* userData = nullptr);

    /// The open file's version; a major version from 1 to 4 is reported as 5.0.0.
    void GetFileVersion(int& major, int& minor, int& revision);
    /// Copies the file's axis system and unit (Y-up and cm when it states none).
    bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit);
    /// False when the file stated no frame rate.
    bool GetFrameRate(DezTime::EMode& timeMode);
    bool GetStatistics(DezStatistics* statistics);
    bool GetDefaultRenderResolution(DezString& cameraName, DezString& resolutionMode, double& width,
                                    double& height);
    DezIOFileHeaderInfo* GetFileHeaderInfo() { return mHeaderInfo; }
    int GetFileFormat() const { return mFileFormat; }
    /// Whether the registry marks the reader as a DEZ reader.
    bool IsDEZ();
    /// Whether the file name's extension is the native reader's.
    bool IsNativeExtension();
    void ParseForGlobalSettings(bool state) { mParseForGlobalSettings = state; }
    void ParseForStatistics(bool state) { mParseForStatistics = state; }

    /// Asks the reader for the file's takes and scene information.
    bool GetImportOptions(EStreamOptionsGeneration generation = eParseFile);
    int GetAnimStackCount();
    /// The take record at the index; null out of range.
    DezTakeInfo* GetTakeInfo(int index);
    DezString GetActiveAnimStackName();
    DezDocumentInfo* GetSceneInfo();

    /// A null or empty folder stores none.
    void SetEmbeddingExtractionFolder(const char* folder);
    const char* GetEmbeddingExtractionFolder() const { return mEmbeddingExtractionFolder.Buffer(); }
    void SetEmbeddedFileReadCallback(DezEmbeddedFileCallback* callback) { mReadCallback = callback; }
    DezEmbeddedFileCallback* GetEmbeddedFileReadCallback() const { return mReadCallback; }
    /// Uses the caller's tree (null: none, and a later Initialize makes one).
    void SetIOSettings(DezIOSettings* settings);
    DezIOSettings* GetIOSettings() const { return mIOSettings; }
    /// With a tree, takes it as the caller's; without, keeps, drops or makes the
    /// importer's own tree ("IOSRoot") by the do-not-create flag.
    virtual void SetOrCreateIOSettings(DezIOSettings* settings, bool doNotCreate);

    DezFile* GetFile() const { return mFile; }
    DezStream* GetStream() const { return mStream; }
    void* GetStreamData() const { return mStreamData; }

    /// Creates the reader and opens the file object (null: by the stored name).
    bool FileOpen(DezFile* file = nullptr);
    /// Creates the reader and opens the stream.
    bool FileOpen(DezStream* stream, void* streamData);
    /// Joins a worker, destroys the reader and the file object, forgets what the file told.
    void FileClose();
    /// FileClose, and forgets the file name, takes, scene information, version and status.
    void Reset();

    // The two calls on an open container are defined with it, in
    // diviva/fileio/dezcontainer/deznesteddez5.cpp.
    /// Reads a nested DEZ 5 document from an open container into a scene.
    bool Import(DezDocument* document, DezIO* io);
    /// Asks a DEZ 5 reader for the options held in an open container.
    bool GetImportOptions(DezIO* io);

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    static bool ImportThread(void* importer, DezDocument* document);
    /// The body of a blocking import and of the worker.
    bool ImportSteps(DezDocument* document);
    /// Asks the open reader what the opening learned; the DEZ header checks.
    bool AfterOpen();
    /// After an Initialize: a successful open with statistics sets the progress total.
    bool Opened(bool opened);
    /// Copies the reader's takes, scene information and current take name.
    void CopyOptionsOut();
    void DestroyTakes();
    void DestroySceneInfo();
    /// GetImportOptions once per open file.
    bool GatherOptionsOnce();

    int mFileFormat = -1;
    DezReader* mReader = nullptr;
    DezString mEmbeddingExtractionFolder;
    bool mParseForGlobalSettings = false;
    DezAxisSystem mAxisSystem;
    DezSystemUnit mSystemUnit;
    DezTime::EMode mFrameRate = DezTime::eDefaultMode;
    bool mParseForStatistics = true;
    DezStatistics mStatistics;
    bool mStatisticsRead = false;
    DezIOWorker mWorker;
    DezProgress mProgress;
    DezFile* mFile = nullptr;
    DezStream* mStream = nullptr;
    void* mStreamData = nullptr;
    bool mOptionsGathered = false;
    DezArray<DezTakeInfo*> mTakeInfo;
    DezDocumentInfo* mSceneInfo = nullptr;
    DezString mActiveAnimStackName;
    int mMajorVersion = 0;
    int mMinorVersion = 0;
    int mRevisionVersion = 0;
    DezIOFileHeaderInfo* mHeaderInfo = nullptr;
    DezEmbeddedFileCallback* mReadCallback = nullptr;
};

} // namespace diviva
