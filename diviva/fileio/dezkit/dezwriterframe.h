// Pieces every DEZ writer generation repeats around its records: the option
// look-ups and status check of the writer state, closing the writer's own file,
// and the document checks at the start of a write.
#pragma once

#include "diviva/objects/dezstring.h"

#include <memory>

namespace diviva
{

class DezDocument;
class DezExporter;
class DezIO;
class DezIOSettings;
class DezManager;
class DezStatus;
class DezStream;
class DezWriter;

/// The manager, status and options a writer's state works with, and their look-ups.
class DezWriterImplFrame
{
public:
    /// Keeps the manager, the status and the (possibly null) option tree.
    DezWriterImplFrame(DezManager& manager, DezStatus& status, DezIOSettings* settings)
        : mManager(&manager), mStatus(&status), mSettings(settings)
    {
    }
    /// A write state belongs to one writer: never copied.
    DezWriterImplFrame(const DezWriterImplFrame&) = delete;
    DezWriterImplFrame& operator=(const DezWriterImplFrame&) = delete;

    /// A bool option; `defaultValue` when the option or the tree is missing.
    bool GetOption(const char* path, bool defaultValue) const;
    /// An int option; `defaultValue` when missing.
    int GetIntOption(const char* path, int defaultValue) const;
    /// A string option; `defaultValue` when missing.
    DezString GetStringOption(const char* path, const char* defaultValue) const;
    /// False, with "Out of disk space", when the status holds an error.
    bool CheckStatus();

    DezManager* mManager;
    DezStatus* mStatus;
    DezIOSettings* mSettings;
};

/// Creates the file `name` (a relative one bound to the working folder) through `io`,
/// with the exporter's header information or, without one, a fresh one for `version`.
bool DezWriterCreateFile(DezIO& io, DezWriter& writer, const char* name, bool binary, bool encrypted,
                         DezExporter* exporter, int version);
/// Creates the file on `stream`, as DezWriterCreateFile does for a named file.
bool DezWriterCreateFile(DezIO& io, DezWriter& writer, DezStream* stream, void* streamData, bool binary,
                         bool encrypted, DezExporter* exporter, int version);

/// Closes and releases the writer's own file and clears `stateIO`; "File not opened" without one.
bool DezWriterCloseFile(std::unique_ptr<DezIO>& io, DezIO*& stateIO, DezStatus& status);

/// False with "Invalid document handle" for a null document; when `sceneOnly`, also
/// false with "Document not supported" for a document that is not a scene.
bool DezWriterCheckDocument(const DezDocument* document, DezStatus& status, bool sceneOnly);

} // namespace diviva
