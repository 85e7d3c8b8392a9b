// DezReaderFront: the public side that the DEZ 5, DEZ 6 and DEZ 7 reader plug-ins
// share.
//
// A generation's reader class derives from DezReaderFront<itself, its read state>
// and keeps in its own folder what its generation does its own way: how the
// container is opened (OpenWith) and what only its files offer; the read state
// holds how it reads a document and answers the plug-in queries. The front owns the
// read state and answers from it what every generation answers alike: the version,
// the three open forms, closing, the options pass, the read of a document, the scene
// information and takes, the embedding hooks and the import mode.
//
// The read state holds `mIO` (the open container, owned, or null), `mSceneInfo`,
// `mTakeInfos` and `mStatus`, reads a document with Read(document, io), and says
// with `kPluginHooks` whether it serves the plug-in hooks: open-time passes (global
// settings, object counts), statistics, progress, axis system, frame rate and
// plug-in parameter blocks. Then it also holds `mParseGlobalSettings`,
// `mParseStatistics`, `mStatistics` and `mProgress`, and answers GetAxisInfo,
// GetFrameRate and ReadPluginParameters; without, the front gives the plain
// reader's answers.
//
// The members are defined below the class; a generation's public header declares
// its specialization `extern template` and its front source instantiates it, so
// callers see the read state only by name.
#pragma once

#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezkit/dezreaderframe.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezscene.h"

#include <memory>

namespace diviva
{

/// Adds to the manager's read notes what the container found of the open file that a
/// read ending in success would not otherwise tell: a main section's footer giving a
/// version of another generation than the header (the file is read as the footer's
/// version, which chose its reader), and, when `readOk`, a file ending inside a block.
void DezNoteContainerFindings(DezManager& manager, const DezIO& io, bool readOk);

template <class Front, class Impl> class DezReaderFront : public DezReader
{
public:
    /// Closes a file still open and frees every piece of read state.
    ~DezReaderFront() override;

    /// The constructor the registry's reader slot of the generation holds.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    /// Version of the main section split into its parts (6100 gives 6, 1, 0); zeros without a file.
    void GetVersion(int& major, int& minor, int& revision) override;
    /// Opens the named file (made absolute against the working folder).
    bool FileOpen(char* fileName) override;
    /// Opens a stream.
    bool FileOpen(DezStream* stream, void* streamData) override;
    /// Opens a file object.
    bool FileOpen(DezFile* file) override;
    /// With plug-in hooks, flag bit 1 reads the global settings at open time and
    /// bit 2 counts the object types; else the flags are ignored.
    bool FileOpen(char* fileName, EFileOpenSpecialFlags flags) override;
    /// Closes the container; "File not opened" without a file.
    bool FileClose() override;
    /// Whether a container is open.
    bool IsFileOpen() override;
    /// The options pass on the open file.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    /// The options pass on `io` when given, else on the open file.
    virtual bool GetReadOptions(DezIO* io, bool parseFileAsNeeded);
    /// Reads the open file into the document under the numeric locale "C" (restored on
    /// every path); "Invalid document handle" for null. With plug-in hooks, a scene is
    /// framed by the plug-ins' read notifications.
    bool Read(DezDocument* document) override;
    /// The read sequence on `io` when given (a nesting or embedding caller's field
    /// reader, given back on every path), else on the open file. No exception leaves
    /// it: one from inside ends the read with "File is corrupted".
    virtual bool Read(DezDocument* document, DezIO* io);
    /// Copies the statistics counted at open time; false (the argument reset) without
    /// any, false alone without plug-in hooks.
    bool GetStatistics(DezStatistics* statistics) override;
    /// With plug-in hooks, the file's axis system and unit as the read state knows
    /// them; false for a null argument or without plug-in hooks.
    bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit) override;
    /// With plug-in hooks, the file's frame rate as the read state knows it; false when
    /// it was not read or without plug-in hooks.
    bool GetFrameRate(DezTime::EMode& timeMode) override;
    /// With plug-in hooks, the read state reads the object's property block from the
    /// current record; nothing without.
    void PluginReadParameters(DezObject& parameters) override;
    /// The scene information the reading found (the reader's own; may be null).
    DezDocumentInfo* GetSceneInfo() override;
    /// The takes the reading found (the reader's own).
    DezArray<DezTakeInfo*>* GetTakeInfo() override;
    /// Stores the progress handler (not owned) where the generation reports progress.
    void SetProgressHandler(DezProgress* progress) override;
    /// Forwards to the open file's container.
    void SetEmbeddingExtractionFolder(const char* folder) override;
    /// Forwards to the open file's container.
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback) override;
    /// Always true.
    bool SupportsStreams() const override { return true; }
    /// 2 for an encrypted file, else 1 binary, 0 ASCII.
    int GetImportMode();

    /// The read state (for the generation folder's own tests and tools).
    Impl* GetImpl() const { return mImpl.get(); }

protected:
    /// Takes the importer's option tree as the reader's and makes the read state,
    /// which keeps `self` (the generation's reader under construction) by address.
    DezReaderFront(Front& self, DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    /// The generation's open of its container on `source` through `open` (one of
    /// the three forms of the reader frame); `named` for a named file.
    virtual bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named) = 0;

    std::unique_ptr<Impl> mImpl;
};

template <class Front, class Impl>
DezReaderFront<Front, Impl>::DezReaderFront(Front& self, DezManager& manager, DezImporter& importer,
                                            int pluginId, DezStatus& status)
    : DezReader(manager, pluginId, status)
{
    DezIOSettings* settings = importer.GetIOSettings();
    SetIOSettings(settings);
    mImpl = std::make_unique<Impl>(manager, importer, &self, status, settings);
}

template <class Front, class Impl> DezReaderFront<Front, Impl>::~DezReaderFront()
{
    if (mImpl->mIO)
        FileClose();
}

template <class Front, class Impl>
DezReader* DezReaderFront<Front, Impl>::Make(DezManager& manager, DezImporter& importer, int pluginId,
                                             DezStatus& status)
{
    return DezNew<Front>(manager, importer, pluginId, status);
}

template <class Front, class Impl>
void DezReaderFront<Front, Impl>::GetVersion(int& major, int& minor, int& revision)
{
    major = minor = revision = 0;
    if (mImpl->mIO)
        DezIO::ProjectConvertVersionNumber(mImpl->mIO->ProjectGetSectionVersion(0), major, minor, revision);
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::FileOpen(char* fileName)
{
    DezString full = DezPathUtils::Bind(DezGetCurrentWorkPath().Buffer(), fileName ? fileName : "", true);
    return OpenWith(DezReaderOpenPath, full.Buffer(), true);
}

template <class Front, class Impl>
bool DezReaderFront<Front, Impl>::FileOpen(DezStream* stream, void* streamData)
{
    DezReaderStreamSource source{stream, streamData};
    return OpenWith(DezReaderOpenStream, &source, false);
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::FileOpen(DezFile* file)
{
    return OpenWith(DezReaderOpenFile, file, false);
}

template <class Front, class Impl>
bool DezReaderFront<Front, Impl>::FileOpen(char* fileName, EFileOpenSpecialFlags flags)
{
    if constexpr (Impl::kPluginHooks)
    {
        mImpl->mParseGlobalSettings = (flags & eParseForGlobalSettings) != 0;
        mImpl->mParseStatistics = (flags & eParseForStatistics) != 0;
    }
    return FileOpen(fileName);
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::FileClose()
{
    Impl& d = *mImpl;
    if (!d.mIO)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    const bool closed = d.mIO->ProjectClose(nullptr, nullptr);
    DezDelete(d.mIO);
    d.mIO = nullptr;
    return closed;
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::IsFileOpen()
{
    return mImpl->mIO != nullptr;
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::GetReadOptions(bool parseFileAsNeeded)
{
    return GetReadOptions(nullptr, parseFileAsNeeded);
}

template <class Front, class Impl>
bool DezReaderFront<Front, Impl>::GetReadOptions(DezIO* io, bool parseFileAsNeeded)
{
    return mImpl->GetReadOptions(io, parseFileAsNeeded);
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::Read(DezDocument* document)
{
    if (!document)
    {
        mStatus.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    DezScene* scene =
        Impl::kPluginHooks && document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    if (scene)
        PluginsReadBegin(*scene);
    bool result = false;
    {
        DezNumericLocaleGuard locale;
        result = Read(document, nullptr);
    }
    if (mImpl->mIO)
        DezNoteContainerFindings(*mImpl->mManager, *mImpl->mIO, result);
    if (scene)
        PluginsReadEnd(*scene);
    return result;
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::Read(DezDocument* document, DezIO* io)
{
    try
    {
        return mImpl->Read(document, io);
    }
    catch (...)
    {
        // Whatever a record did to a reader below, the read ends as a corrupted file;
        // the locale and the caller's field reader were restored on the way out.
        mImpl->SetCorrupted();
        return false;
    }
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::GetStatistics(DezStatistics* statistics)
{
    if constexpr (!Impl::kPluginHooks)
        return DezReader::GetStatistics(statistics);
    else
    {
        if (!statistics)
            return false;
        if (!mImpl->mStatistics)
        {
            statistics->Reset();
            return false;
        }
        *statistics = *mImpl->mStatistics;
        return true;
    }
}

template <class Front, class Impl>
bool DezReaderFront<Front, Impl>::GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit)
{
    if constexpr (!Impl::kPluginHooks)
        return DezReader::GetAxisInfo(axisSystem, systemUnit);
    else
    {
        if (!axisSystem || !systemUnit)
            return false;
        mImpl->GetAxisInfo(*axisSystem, *systemUnit);
        return true;
    }
}

template <class Front, class Impl> bool DezReaderFront<Front, Impl>::GetFrameRate(DezTime::EMode& timeMode)
{
    if constexpr (!Impl::kPluginHooks)
        return DezReader::GetFrameRate(timeMode);
    else
        return mImpl->GetFrameRate(timeMode);
}

template <class Front, class Impl>
void DezReaderFront<Front, Impl>::PluginReadParameters(DezObject& parameters)
{
    if constexpr (!Impl::kPluginHooks)
        DezReader::PluginReadParameters(parameters);
    else
        mImpl->ReadPluginParameters(parameters);
}

template <class Front, class Impl> DezDocumentInfo* DezReaderFront<Front, Impl>::GetSceneInfo()
{
    return mImpl->mSceneInfo;
}

template <class Front, class Impl> DezArray<DezTakeInfo*>* DezReaderFront<Front, Impl>::GetTakeInfo()
{
    return &mImpl->mTakeInfos;
}

template <class Front, class Impl> void DezReaderFront<Front, Impl>::SetProgressHandler(DezProgress* progress)
{
    if constexpr (Impl::kPluginHooks)
        mImpl->mProgress = progress;
    else
        DezReader::SetProgressHandler(progress);
}

template <class Front, class Impl>
void DezReaderFront<Front, Impl>::SetEmbeddingExtractionFolder(const char* folder)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddingExtractionFolder(folder);
}

template <class Front, class Impl>
void DezReaderFront<Front, Impl>::SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback)
{
    if (mImpl->mIO)
        mImpl->mIO->SetEmbeddedFileCallback(callback);
}

template <class Front, class Impl> int DezReaderFront<Front, Impl>::GetImportMode()
{
    return DezReaderImportMode(mImpl->mIO);
}

} // namespace diviva
