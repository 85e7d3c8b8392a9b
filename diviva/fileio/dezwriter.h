// DezWriter: the base of every file writer.
//
// A writer is created by its plug-in's create function in the registry, for one
// exporter, when a document is exported, and is destroyed at the end of that
// export. It reports every failure into the exporter's status. The exporter drives
// it only through the virtual operations below: create the file (by name or
// stream), write the document, close.
#pragma once

#include "diviva/sceneutils/dezscenerenamer.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezManager;
class DezStatus;
class DezStream;
class DezDocument;
class DezObject;
class DezScene;
class DezNode;
class DezIO;
class DezIOSettings;
class DezProgress;
class DezEmbeddedFileCallback;

class DezWriter
{
public:
    /// What a plug-in's info function is asked; the same values as the reader's.
    enum EInfoRequest
    {
        eInfoExt = 0,
        eInfoDesc = 1,
        eInfoSupportedVersions = 2,
        eInfoCompatibleDesc = 3,
        eInfoUILabels = 4,
        eInfoIsDEZ = 64507
    };

    /// Stores status, manager and registry id; empty version name; no renaming; no option tree.
    DezWriter(DezManager& manager, int pluginId, DezStatus& status);
    virtual ~DezWriter();
    DezWriter(const DezWriter&) = delete;
    DezWriter& operator=(const DezWriter&) = delete;

    /// Creates the named file; false on failure.
    virtual bool FileCreate(char* fileName) = 0;
    /// Creates the file on a stream; false in the base.
    virtual bool FileCreate(DezStream* stream, void* streamData);
    virtual bool FileClose() = 0;
    virtual bool IsFileOpen() = 0;
    /// Reads the writer's options from its option tree.
    virtual bool GetWriteOptions() = 0;
    /// Writes the document into the created file.
    virtual bool Write(DezDocument* document) = 0;
    virtual bool PreprocessScene(DezScene& scene) = 0;
    virtual bool PostprocessScene(DezScene& scene) = 0;
    /// Writes a plug-in's parameter object into the open block; nothing in the base.
    virtual void PluginWriteParameters(DezObject& parameters);
    /// The first selected node down the single-child chain below the root's only
    /// child; null when the root does not have exactly one child or the chain forks
    /// or ends before a selected node.
    virtual DezNode* FindRootNode(DezScene& scene);
    /// Appends "\n    " and every name of the subtree holding a blank, tab or line
    /// feed to `report`; true when there is none. The whole subtree is visited.
    virtual bool CheckSpaceInNodeNameRecursive(DezNode* node, DezString& report);
    virtual DezIOSettings* GetIOSettings() { return mIOSettings; }
    /// The option tree (not owned).
    virtual void SetIOSettings(DezIOSettings* settings) { mIOSettings = settings; }
    /// Nothing in the base.
    virtual void SetProgressHandler(DezProgress* progress);
    /// Nothing in the base.
    virtual void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback);
    /// False in the base.
    virtual bool SupportsStreams() const;

    /// Stores the version name the file is written in; true.
    bool SetFileExportVersion(DezString version);
    const DezString& GetFileExportVersion() const { return mFileVersion; }
    void SetRenamingMode(DezSceneRenamer::ERenamingMode mode) { mRenamingMode = mode; }
    DezSceneRenamer::ERenamingMode GetRenamingMode() const { return mRenamingMode; }
    /// WriteBegin of every plug-in of the manager, in list order.
    void PluginsWriteBegin(DezScene& scene);
    /// WriteEnd of every plug-in of the manager, in list order.
    void PluginsWriteEnd(DezScene& scene);
    /// One "PluginParameters" record per plug-in of the manager: an id first when
    /// `writeIds`, the plug-in's name and version, then a block of its parameters.
    // Defined with the container in diviva/fileio/dezcontainer/dezpluginrecords.cpp: it
    // writes through DezIO.
    void PluginsWrite(DezIO& io, bool writeIds);

    /// Whether the registry entry of the plug-in id is a built-in one.
    bool IsGenuine();
    int GetPluginId() const { return mPluginID; }
    DezStatus& GetStatus() { return mStatus; }
    DezManager& GetManager() { return mManager; }

protected:
    DezStatus& mStatus;
    DezManager& mManager;
    DezString mFileVersion;
    DezSceneRenamer::ERenamingMode mRenamingMode = DezSceneRenamer::eNoRenaming;
    int mPluginID;
    DezIOSettings* mIOSettings = nullptr;
};

} // namespace diviva
