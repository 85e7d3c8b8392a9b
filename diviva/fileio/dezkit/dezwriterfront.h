// DezWriterFront: the public side that the DEZ 5, DEZ 6 and DEZ 7 writer plug-ins
// share.
//
// A generation's writer class derives from DezWriterFront<its write state> and keeps
// in its own folder what its generation does its own way: the field writer and
// version of a new file (PrepareCreate), the write itself and the scene preparation
// around it. The front owns the write state and the writer's own field writer (made
// when a file is created), and answers from them what every generation answers
// alike: the export mode, creating and closing the file, the option tree, streams,
// and the frame of a document's write (WriteFramed).
//
// The write state derives from DezWriterImplFrame and holds `mIO` (the container
// written into) and `mWriter`, and says with `kPluginHooks` whether its generation
// is a registry plug-in that takes a progress handler, passes the embedded-file
// callback to its file and writes plug-in parameter blocks (then it also holds
// `mProgress` and WriteObjectPropertiesAndFlags).
//
// The members are defined below the class; a generation's public header declares
// its specialization `extern template` and its front source instantiates it, so
// callers see the write state only by name.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/deznumericlocale.h"
#include "diviva/fileio/dezkit/dezwriterframe.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace diviva
{

template <class Impl> class DezWriterFront : public DezWriter
{
public:
    enum EExportMode
    {
        eAscii = 0,    ///< ASCII file
        eBinary = 1,   ///< binary file
        eEncrypted = 2 ///< binary file whose body is encrypted
    };

    /// Closes a file still open.
    ~DezWriterFront() override;

    /// Chooses the output kind.
    void SetExportMode(EExportMode mode) { mMode = mode; }
    /// The output kind.
    EExportMode GetExportMode() const { return mMode; }

    /// Creates the file `name` (a relative one bound to the working folder) on the field
    /// writer PrepareCreate sets up, with the exporter's header information or, without
    /// exporter, a fresh one for the version PrepareCreate gives.
    bool FileCreate(char* name) override;
    /// Creates the file on a stream, as FileCreate does for a named file.
    bool FileCreate(DezStream* stream, void* streamData) override;
    /// Closes the writer's own file; "File not opened" without one.
    bool FileClose() override;
    /// Nothing to read.
    bool GetWriteOptions() override { return true; }
    /// True while the writer has a field writer of its own.
    bool IsFileOpen() override;
    /// The option tree (not owned), for the writer and its write state.
    void SetIOSettings(DezIOSettings* settings) override;
    /// With plug-in hooks, the progress object (not owned; may be null); else ignored.
    void SetProgressHandler(DezProgress* progress) override;
    /// With plug-in hooks, passed to the open field writer (forgotten without one); else ignored.
    void SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback) override;
    /// With plug-in hooks, writes the object's property block into the current record.
    void PluginWriteParameters(DezObject& object) override;
    /// Streams are supported.
    bool SupportsStreams() const override { return true; }

    /// The write state (for the generation folder's own tests and tools).
    Impl* GetImpl() const { return mImpl.get(); }

protected:
    /// A binary writer on an option tree (may be null: every option takes its default).
    DezWriterFront(DezManager& manager, DezIOSettings* settings, int pluginId, DezStatus& status);

    /// The generation's set-up of its own field writer (through OwnIO) before a file
    /// is created; the file version to create.
    virtual int PrepareCreate() = 0;
    /// The writer's own field writer, made on first use with that record width and
    /// the cache size option; the write state writes into it from now on.
    DezIO& OwnIO(DezIO::BinaryType type);

    /// `write` with the numeric locale "C", between the manager's pre- and post-export
    /// events; a scene is prepared (PreprocessScene, then the plug-ins' write
    /// notifications) before it and given back after it, also after an exception, which
    /// ends the write with its message on the status. The result of `write`; false
    /// after an exception.
    template <class Write> bool WriteFramed(DezDocument& document, Write&& write)
    {
        DezNumericLocaleGuard locale;
        DezScene* scene = document.Is<DezScene>() ? static_cast<DezScene*>(&document) : nullptr;
        if (DezManager* manager = document.GetDezManager())
            manager->EmitPluginsEvent(DezEventPreExport());
        bool result = false;
        bool preprocessed = false;
        try
        {
            if (scene)
            {
                PreprocessScene(*scene);
                preprocessed = true;
                PluginsWriteBegin(*scene);
            }
            const uint64_t nonFinite = DezNonFiniteOutputCount();
            result = std::forward<Write>(write)();
            // A number that is not finite went into the file: the write fails, and the
            // field writer does not give the file its name when it is closed.
            if (result && DezNonFiniteOutputCount() != nonFinite)
            {
                mStatus.SetCode(DezStatus::eFailure, "A number out of range (an infinity or NaN) was written");
                result = false;
            }
        }
        catch (const std::exception& e)
        {
            mStatus.SetCode(DezStatus::eFailure, "%s", e.what());
            result = false;
        }
        // The scene is given back in every case, also after an exception.
        if (preprocessed)
        {
            PluginsWriteEnd(*scene);
            PostprocessScene(*scene);
        }
        if (DezManager* manager = document.GetDezManager())
            manager->EmitPluginsEvent(DezEventPostExport());
        return result;
    }

    /// The exporter the writer was made for (null when made on an option tree).
    DezExporter* mExporter = nullptr;
    EExportMode mMode = eBinary;
    /// The field writer of the file this writer created (null while none is open).
    std::unique_ptr<DezIO> mOwnIO;
    std::unique_ptr<Impl> mImpl;
};

template <class Impl>
DezWriterFront<Impl>::DezWriterFront(DezManager& manager, DezIOSettings* settings, int pluginId,
                                     DezStatus& status)
    : DezWriter(manager, pluginId, status), mImpl(std::make_unique<Impl>(manager, status, settings))
{
    mImpl->mWriter = this;
    DezWriter::SetIOSettings(settings);
}

template <class Impl> DezWriterFront<Impl>::~DezWriterFront()
{
    if (mOwnIO)
        FileClose();
}

template <class Impl> bool DezWriterFront<Impl>::FileClose()
{
    return DezWriterCloseFile(mOwnIO, mImpl->mIO, mStatus);
}

template <class Impl> bool DezWriterFront<Impl>::IsFileOpen()
{
    return mOwnIO != nullptr;
}

template <class Impl> void DezWriterFront<Impl>::SetIOSettings(DezIOSettings* settings)
{
    DezWriter::SetIOSettings(settings);
    mImpl->mSettings = settings;
}

template <class Impl> void DezWriterFront<Impl>::SetProgressHandler(DezProgress* progress)
{
    if constexpr (Impl::kPluginHooks)
        mImpl->mProgress = progress;
    else
        DezWriter::SetProgressHandler(progress);
}

template <class Impl> void DezWriterFront<Impl>::SetEmbeddedFileCallback(DezEmbeddedFileCallback* callback)
{
    if constexpr (Impl::kPluginHooks)
    {
        if (mOwnIO)
            mOwnIO->SetEmbeddedFileCallback(callback);
    }
    else
        DezWriter::SetEmbeddedFileCallback(callback);
}

template <class Impl> void DezWriterFront<Impl>::PluginWriteParameters(DezObject& object)
{
    if constexpr (Impl::kPluginHooks)
        mImpl->WriteObjectPropertiesAndFlags(&object);
    else
        DezWriter::PluginWriteParameters(object);
}

template <class Impl> DezIO& DezWriterFront<Impl>::OwnIO(DezIO::BinaryType type)
{
    if (!mOwnIO)
    {
        mOwnIO = std::make_unique<DezIO>(type, mStatus);
        mOwnIO->CacheSize(static_cast<unsigned>(mImpl->GetIntOption(kExportCacheSize, 8)));
    }
    mImpl->mIO = mOwnIO.get();
    return *mOwnIO;
}

template <class Impl> bool DezWriterFront<Impl>::FileCreate(char* name)
{
    const int version = PrepareCreate();
    return DezWriterCreateFile(*mOwnIO, *this, name, mMode != eAscii, mMode == eEncrypted, mExporter,
                               version);
}

template <class Impl> bool DezWriterFront<Impl>::FileCreate(DezStream* stream, void* streamData)
{
    const int version = PrepareCreate();
    return DezWriterCreateFile(*mOwnIO, *this, stream, streamData, mMode != eAscii, mMode == eEncrypted,
                               mExporter, version);
}

} // namespace diviva
