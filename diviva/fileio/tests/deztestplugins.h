// Small scripted readers and writers for the tests of the importer, the exporter
// and the registry: they do what the test's script says and log what they were
// asked, so the framework around them can be checked without a real format.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva::test
{

// What the scripted reader answers, looked up at each call, so a test can change it between two
// calls on the same reader. The defaults describe a reader that opens, reports version 7.5.0 and
// reads without error.
struct ReaderScript
{
    bool open = true;
    const char* openError = "File not opened"; // set when the open fails
    int major = 7, minor = 5, revision = 0;
    bool axis = false;
    // The default mode stands for a file without a frame rate, and GetFrameRate then returns
    // false.
    DezTime::EMode rate = DezTime::eDefaultMode;
    std::vector<std::pair<std::string, int>> stats; // reported when not empty
    bool read = true;
    bool streams = false;
    bool options = true;
    std::vector<std::string> takes;
    const char* sceneTitle = nullptr; // scene information when set
    // Makes each open also set a fixed render resolution of 640 by 480.
    bool resolution = false;
};

// Entry i of flags belongs to entry i of opened, as both are filled by the same call. Equal counts
// of created and destroyed show that no scripted reader is left over.
struct ReaderLog
{
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> opened; // names, "<file>" or "<stream>"
    std::vector<int> flags;
    std::vector<std::string> folders;
    int callbacks = 0;
    int reads = 0;
    DezIOSettings* settings = nullptr;
};

// Inline variables are one object for all sources that include this header. Script and log outlive
// a single test, so each test has to set them to a known state first.
inline ReaderScript gReaderScript;
inline ReaderLog gReaderLog;

class ScriptedReader : public DezReader
{
public:
    ScriptedReader(DezManager& manager, int id, DezStatus& status) : DezReader(manager, id, status)
    {
        ++gReaderLog.created;
    }
    ~ScriptedReader() override
    {
        // The reader owns its take infos and its scene information, so pointers handed out by
        // GetTakeInfo and GetSceneInfo end with it.
        ++gReaderLog.destroyed;
        for (int i = 0; i < mTakes.GetCount(); ++i)
            DezDelete(mTakes[i]);
        if (mInfo)
            mInfo->Destroy();
    }
    // All four ways of opening go through Open, so the log has one form. Files and streams appear
    // under fixed names and with flags 0.
    bool FileOpen(char* fileName) override { return Open(fileName, 0); }
    bool FileOpen(char* fileName, EFileOpenSpecialFlags flags) override { return Open(fileName, flags); }
    bool FileOpen(DezFile*) override { return Open("<file>", 0); }
    bool FileOpen(DezStream*, void*) override { return Open("<stream>", 0); }
    // No open state is kept: closing succeeds and IsFileOpen is true whatever happened before.
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return true; }
    // Only reports the script's answer; opening by stream does not look at it.
    bool SupportsStreams() const override { return gReaderScript.streams; }
    void GetVersion(int& major, int& minor, int& revision) override
    {
        major = gReaderScript.major;
        minor = gReaderScript.minor;
        revision = gReaderScript.revision;
    }
    bool GetAxisInfo(DezAxisSystem* axis, DezSystemUnit* unit) override
    {
        // Without the script's flag both outputs stay as the caller left them.
        if (!gReaderScript.axis)
            return false;
        *axis = DezAxisSystem::MayaZUp;
        *unit = DezSystemUnit::m;
        return true;
    }
    bool GetFrameRate(DezTime::EMode& mode) override
    {
        // The mode is stored even when the result is false.
        mode = gReaderScript.rate;
        return mode != DezTime::eDefaultMode;
    }
    bool GetStatistics(DezStatistics* statistics) override
    {
        if (gReaderScript.stats.empty())
            return false;
        // The entries are added through a derived struct that calls Append. It has no fields of
        // its own, so assigning it to the plain base object below loses nothing.
        struct Filled : DezStatistics
        {
            void Add(const std::string& name, int count) { Append(DezString(name.c_str()), count); }
        } filled;
        for (const auto& [name, count] : gReaderScript.stats)
            filled.Add(name, count);
        *statistics = filled;
        return true;
    }
    bool GetReadOptions(bool) override
    {
        if (!gReaderScript.options)
            return false;
        // A second call rebuilds the list instead of doubling it, so take pointers from an earlier
        // call are no longer valid.
        for (int i = 0; i < mTakes.GetCount(); ++i)
            DezDelete(mTakes[i]);
        mTakes.Clear();
        for (const std::string& name : gReaderScript.takes)
        {
            DezTakeInfo* take = DezNew<DezTakeInfo>();
            take->mName = name.c_str();
            mTakes.Add(take);
        }
        // Created once per reader; a title changed in the script later does not reach it.
        if (gReaderScript.sceneTitle && !mInfo)
        {
            mInfo = DezDocumentInfo::Create(&mManager, "fileinfo");
            mInfo->mTitle = gReaderScript.sceneTitle;
            // A marker that lets a test tell information read from the file from information made
            // elsewhere.
            mInfo->DocumentEmbeddedUrl.Set(DezString("from-file"));
        }
        return true;
    }
    DezArray<DezTakeInfo*>* GetTakeInfo() override { return &mTakes; }
    DezDocumentInfo* GetSceneInfo() override { return mInfo; }
    bool Read(DezDocument*) override
    {
        ++gReaderLog.reads;
        // A handler is optional. When one is set it gets a single update, sent before the script
        // decides between success and failure.
        if (mProgress)
            mProgress->Update(1.0f, "reading");
        // The message is put together from format and argument, giving "File is corrupted (test)".
        if (!gReaderScript.read)
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", "(test)");
        return gReaderScript.read;
    }
    void SetProgressHandler(DezProgress* progress) override { mProgress = progress; }
    void SetEmbeddingExtractionFolder(const char* folder) override { gReaderLog.folders.push_back(folder); }
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback*) override { ++gReaderLog.callbacks; }

private:
    bool Open(const char* name, int flags)
    {
        // Logged before the script decides, so failed opens are recorded too.
        gReaderLog.opened.push_back(name);
        gReaderLog.flags.push_back(flags);
        gReaderLog.settings = GetIOSettings();
        if (gReaderScript.resolution)
            SetDefaultRenderResolution("Producer Perspective", "Fixed Resolution", 640, 480);
        // Passed as an argument and not as the format, so a percent sign in the scripted text
        // stays as it is.
        if (!gReaderScript.open)
            mStatus.SetCode(DezStatus::eFailure, "%s", gReaderScript.openError);
        return gReaderScript.open;
    }

    DezArray<DezTakeInfo*> mTakes;
    DezDocumentInfo* mInfo = nullptr;
    DezProgress* mProgress = nullptr;
};

// Test reader plug-in: "tst" (not DEZ) and "tdz" (DEZ).
inline const char* const kTestReaderExt[] = {"tst", "tdz", nullptr};
// Runs parallel to the extensions: entry i describes extension i, and the null ends the list.
inline const char* const kTestReaderDesc[] = {"Test (*.tst)", "Test DEZ (*.tdz)", nullptr};
// Answers are handed out as pointers, so the value true needs an object with an address.
inline const bool kTestTrue = true;

// Answers the registry's questions about the plug-in. The casts only remove const to fit the
// untyped result, so the lists must not be written through it.
inline void* TestReaderInfo(DezReader::EInfoRequest request, int subId)
{
    switch (request)
    {
    case DezReader::eInfoExt:
        return const_cast<char**>(kTestReaderExt);
    case DezReader::eInfoDesc:
        return const_cast<char**>(kTestReaderDesc);
    case DezReader::eInfoIsDEZ:
        // Index 1 is "tdz", the DEZ format of the two; index 0, "tst", gets null.
        return subId == 1 ? const_cast<bool*>(&kTestTrue) : nullptr;
    default:
        return nullptr;
    }
}

// The reader shares the importer's status, so an error it sets is visible there. It also gets the
// importer's settings, which Open then logs.
inline DezReader* CreateScriptedReader(DezManager& manager, DezImporter& importer, int, int id)
{
    DezReader* reader = DezNew<ScriptedReader>(manager, id, importer.GetStatus());
    reader->SetIOSettings(importer.GetIOSettings());
    return reader;
}

/// Registers the test reader plug-in into the registry; its first id.
inline int RegisterScriptedReader(DezIOPluginRegistry& registry, DezIOPluginRegistry::IOSettingsFillerFunction filler)
{
    // Both are filled in by the registration, and only the first id is passed on.
    int first = -1, count = 0;
    registry.RegisterReader(CreateScriptedReader, TestReaderInfo, first, count, filler);
    return first;
}

struct WriterScript
{
    bool write = true;
    bool streams = false;
};

// Shows in which state the writer was used: the version name as each file is created and the
// renaming mode as each write starts.
struct WriterLog
{
    int created = 0;
    int destroyed = 0;
    std::vector<std::string> versions; // the version name at each FileCreate
    std::vector<int> renaming;         // the renaming mode at each Write
    int options = 0;
    DezIOSettings* settings = nullptr;
};

inline WriterScript gWriterScript;
inline WriterLog gWriterLog;

// Writes "scripted" into the named file.
class ScriptedWriter : public DezWriter
{
public:
    ScriptedWriter(DezManager& manager, int id, DezStatus& status) : DezWriter(manager, id, status)
    {
        ++gWriterLog.created;
    }
    ~ScriptedWriter() override
    {
        ++gWriterLog.destroyed;
        // Closes a file that the user of the writer left open.
        FileClose();
    }
    bool FileCreate(char* fileName) override
    {
        // Logged before the file is opened, so an attempt that fails leaves an entry too.
        gWriterLog.versions.push_back(GetFileExportVersion().Buffer());
        gWriterLog.settings = GetIOSettings();
        mFile = std::fopen(fileName, "wb");
        if (!mFile)
            mStatus.SetCode(DezStatus::eFailure, "File not created");
        return mFile != nullptr;
    }
    // Opens no file, so a Write that follows on a new writer returns false.
    bool FileCreate(DezStream*, void*) override { return gWriterScript.streams; }
    bool SupportsStreams() const override { return gWriterScript.streams; }
    bool FileClose() override
    {
        if (mFile)
            std::fclose(mFile);
        // Cleared so that a second close, or the one in the destructor, finds nothing to do.
        mFile = nullptr;
        return true;
    }
    bool IsFileOpen() override { return mFile != nullptr; }
    bool GetWriteOptions() override
    {
        ++gWriterLog.options;
        return false;
    }
    bool Write(DezDocument*) override
    {
        // Recorded even when the script makes the write fail.
        gWriterLog.renaming.push_back(GetRenamingMode());
        if (!gWriterScript.write)
        {
            mStatus.SetCode(DezStatus::eFailure, "out of disk space");
            return false;
        }
        // Without an open file the result is false, and fputs reports an error as a negative
        // number.
        return mFile && std::fputs("scripted", mFile) >= 0;
    }
    bool PreprocessScene(DezScene&) override { return true; }
    bool PostprocessScene(DezScene&) override { return true; }

private:
    std::FILE* mFile = nullptr;
};

inline const char* const kTestWriterExt[] = {"tst", nullptr};
inline const char* const kTestWriterDesc[] = {"Test (*.tst)", nullptr};
inline const char* const kTestWriterVersions[] = {"T2", "T1", nullptr};

inline void* TestWriterInfo(DezWriter::EInfoRequest request, int)
{
    switch (request)
    {
    case DezWriter::eInfoExt:
        return const_cast<char**>(kTestWriterExt);
    case DezWriter::eInfoDesc:
        return const_cast<char**>(kTestWriterDesc);
    case DezWriter::eInfoSupportedVersions:
        // Version names end with a null, like the extension and description lists.
        return const_cast<char**>(kTestWriterVersions);
    default:
        return nullptr;
    }
}

// The counterpart of CreateScriptedReader: the writer shares the exporter's status and settings,
// so its errors show there.
inline DezWriter* CreateScriptedWriter(DezManager& manager, DezExporter& exporter, int, int id)
{
    DezWriter* writer = DezNew<ScriptedWriter>(manager, id, exporter.GetStatus());
    writer->SetIOSettings(exporter.GetIOSettings());
    return writer;
}

/// Registers the test writer plug-in into the registry; its id.
inline int RegisterScriptedWriter(DezIOPluginRegistry& registry)
{
    int first = -1, count = 0;
    registry.RegisterWriter(CreateScriptedWriter, TestWriterInfo, first, count);
    return first;
}

// Takes the status as an argument and ignores the importer. Unlike CreateScriptedReader it does
// not set the settings on the reader.
inline DezReader* MakeScriptedReader(DezManager& manager, DezImporter&, int id, DezStatus& status)
{
    return DezNew<ScriptedReader>(manager, id, status);
}

/// A DEZ generation (majors 7 and 8) whose reader is the scripted reader.
inline constexpr DezFormatDescriptor kScriptedDezGeneration{.mReaderExtension = "dez",
                                                            .mReaderDescription = "DEZ (*.dez)",
                                                            .mMakeReader = MakeScriptedReader,
                                                            .mFirstMajor = 7,
                                                            .mLastMajor = 8,
                                                            .mIsDEZ = true};
// A list with one entry. The script's default major of 7 lies within that generation's range of 7
// to 8.
inline constexpr const DezFormatDescriptor* kScriptedDezGenerations[] = {&kScriptedDezGeneration};

} // namespace diviva::test
