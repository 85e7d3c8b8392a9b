// DezReader: the base of every file reader.
//
// A reader is created by its plug-in's create function in the registry, for one
// importer, and reports every failure into that importer's status. The importer
// drives it only through the virtual operations below: open (by name, file object
// or stream), ask what the opening learned (version, axis system, frame rate,
// statistics, takes), read into a document, close.
//
// A derived reader that overrides one FileOpen form hides the others: bring them
// back with `using DezReader::FileOpen;`.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezManager;
class DezStatus;
class DezStream;
class DezFile;
class DezDocument;
class DezDocumentInfo;
class DezTakeInfo;
class DezObject;
class DezScene;
class DezNode;
class DezAxisSystem;
class DezSystemUnit;
class DezIOSettings;
class DezIODefaultRenderResolution;
class DezProgress;
class DezStatistics;
class DezEmbeddedFileCallback;

class DezReader
{
public:
    /// What a plug-in's info function is asked (the answer's type depends on it).
    enum EInfoRequest
    {
        eInfoExt = 0,                ///< null-terminated extensions, one per format
        eInfoDesc = 1,               ///< null-terminated descriptions, aligned with them
        eInfoSupportedVersions = 2,  ///< null-terminated version names of a sub-id
        eInfoCompatibleDesc = 3,     ///< compatibility texts aligned with the versions
        eInfoUILabels = 4,           ///< short labels aligned with the versions
        eInfoIsDEZ = 64507           ///< pointer to a bool, true for DEZ plug-ins
    };

    /// Bits of the special FileOpen form.
    enum EFileOpenSpecialFlags
    {
        eParseForGlobalSettings = 1, ///< open only far enough to read the global settings
        eParseForStatistics = 2      ///< count the file's objects into the statistics
    };

    /// Stores manager, registry id and status; no option tree; a reset render resolution.
    DezReader(DezManager& manager, int pluginId, DezStatus& status);
    /// Frees the render-resolution record and removes a temporary copy of the input.
    virtual ~DezReader();
    DezReader(const DezReader&) = delete;
    DezReader& operator=(const DezReader&) = delete;

    /// Major, minor and revision of the open file; 0, 0, 0 in the base.
    virtual void GetVersion(int& major, int& minor, int& revision);
    /// Opens the named file and reads what the opening needs; false on failure.
    virtual bool FileOpen(char* fileName) = 0;
    /// Opens a stream; false in the base.
    virtual bool FileOpen(DezStream* stream, void* streamData);
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    /// Gathers the file's options (takes, scene information); `parseFileAsNeeded`
    /// allows parsing the file for them.
    virtual bool GetReadOptions(bool parseFileAsNeeded = true) = 0;
    /// Reads the open file into the document.
    virtual bool Read(DezDocument* document) = 0;
    /// Fills a plug-in's parameter object from the file; nothing in the base.
    virtual void PluginReadParameters(DezObject& parameters);
    /// Opens with special flags; the base ignores them and calls FileOpen(char*).
    virtual bool FileOpen(char* fileName, EFileOpenSpecialFlags flags);
    /// The file's axis system and unit; false (nothing written) in the base.
    virtual bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit);
    /// Copies the statistics; false in the base.
    virtual bool GetStatistics(DezStatistics* statistics);
    /// The file's frame rate; the base sets eDefaultMode and answers false.
    virtual bool GetFrameRate(DezTime::EMode& timeMode);
    /// The file's scene information (the reader's own); null in the base.
    virtual DezDocumentInfo* GetSceneInfo();
    /// The file's take records (the reader's own); null in the base.
    virtual DezArray<DezTakeInfo*>* GetTakeInfo();
    /// The first render resolution the file stated; false when none.
    virtual bool GetDefaultRenderResolution(DezString& cameraName, DezString& resolutionMode, double& width,
                                            double& height);
    virtual DezIOSettings* GetIOSettings() { return mIOSettings; }
    /// The option tree (not owned).
    virtual void SetIOSettings(DezIOSettings* settings) { mIOSettings = settings; }
    /// Nothing in the base.
    virtual void SetProgressHandler(DezProgress* progress);
    /// Nothing in the base.
    virtual void SetEmbeddingExtractionFolder(const char* folder);
    /// Nothing in the base.
    virtual void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback);
    /// False in the base.
    virtual bool SupportsStreams() const;
    /// Opens the file object's path when it names an existing file; otherwise
    /// copies the file object into a private temporary file (removed when the
    /// reader is destroyed) and opens that. The file object stays the caller's.
    virtual bool FileOpen(DezFile* file);
    /// Appends "\n    " and the name of every node name that occurs more than once
    /// under `root` (each name once) to `report`; true when there is none.
    virtual bool CheckDuplicateNodeNames(DezNode* root, DezString& report);

    /// Stores the resolution unless one was stored already (the first wins).
    void SetDefaultRenderResolution(const char* cameraName, const char* resolutionMode, double width,
                                    double height);
    /// ReadBegin of every plug-in of the manager, in list order.
    void PluginsReadBegin(DezScene& scene);
    /// ReadEnd of every plug-in of the manager, in list order.
    void PluginsReadEnd(DezScene& scene);
    /// Hands a "PluginParameters" record to the plug-in of that name and version,
    /// or notifies the user that it is missing; the read goes on either way.
    void PluginsRead(const char* name, const char* version);

    /// Whether the registry entry of the plug-in id is a built-in one.
    bool IsGenuine();
    int GetPluginId() const { return mPluginID; }
    DezStatus& GetStatus() { return mStatus; }
    DezManager& GetManager() { return mManager; }

protected:
    DezStatus& mStatus;
    DezManager& mManager;
    DezIODefaultRenderResolution* mData;
    int mPluginID;
    DezIOSettings* mIOSettings = nullptr;

private:
    /// Deletes the temporary copy of the last FileOpen(DezFile*), if any.
    void RemoveTemporaryCopy();

    DezString mTemporaryCopy;
};

} // namespace diviva
