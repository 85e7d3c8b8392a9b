// DezFormatDescriptor: what a file format tells the plug-in registry about itself.
//
// Each format folder exports one descriptor: the extension and description of its
// reader, its writer's entries (one per mode, each with its own registry id), the
// constructors of its reader and writer classes and the functions that add its
// options to an option tree. The composition root lists the descriptors once, in
// the order that fixes the registry ids (DezBuiltInFormats); the registry builds its
// reader and writer tables from that list, so a format admits itself in one place.
//
// The DEZ generations share one reader entry: every descriptor that names the major
// versions its reader reads is a generation, and the registry makes one entry, at
// the first generation's place (with its extension, description and option filler),
// whose reader probes a file with each generation's reader, oldest first, and keeps
// the first that fits.
#pragma once

#include <span>

namespace diviva
{

class DezManager;
class DezImporter;
class DezExporter;
class DezIOSettings;
class DezReader;
class DezWriter;
class DezStatus;

/// Constructs a format's reader (owned by the caller, made with DezNew) for the
/// importer, the registry id and the status to report into (the importer's).
/// The DEZ readers take the importer's option tree themselves; the others get it
/// from the registry afterwards.
using DezReaderConstructor = DezReader* (*)(DezManager& manager, DezImporter& importer, int id,
                                            DezStatus& status);
/// Constructs a format's writer likewise. `mode` is the mode of the writer entry
/// (for the DEZ writers the export mode: 0 ASCII, 1 binary, 2 encrypted); the
/// writers that are not DEZ get the option tree from the registry afterwards.
using DezWriterConstructor = DezWriter* (*)(DezManager& manager, DezExporter& exporter, int mode, int id,
                                            DezStatus& status);
/// Adds a format's options to an option tree.
using DezOptionFiller = void (*)(DezIOSettings& settings);

/// One writer entry of a format.
struct DezWriterEntry
{
    const char* mExtension;   ///< without the dot
    const char* mDescription; ///< the text writers are looked up by
    int mMode;                ///< handed to the writer's constructor
};

/// A file format as the registry sees it. Every pointer is the format's own static data.
struct DezFormatDescriptor
{
    /// The reader's extension (without the dot) and description; null when the
    /// format has no reader entry.
    const char* mReaderExtension = nullptr;
    const char* mReaderDescription = nullptr;
    /// Null when no reader of the format is built in this system: its entry is listed
    /// but makes nothing.
    DezReaderConstructor mMakeReader = nullptr;
    DezOptionFiller mFillReaderOptions = nullptr;
    /// The major versions a DEZ generation's reader reads (first to last); both -1
    /// for a format that is not a DEZ generation.
    int mFirstMajor = -1;
    int mLastMajor = -1;

    /// The writer's entries in id order; empty when the format has no writer.
    std::span<const DezWriterEntry> mWriters = {};
    /// Null when no writer of the format is built in this system.
    DezWriterConstructor mMakeWriter = nullptr;
    DezOptionFiller mFillWriterOptions = nullptr;
    /// The version names the writer writes, newest first, null-terminated; null when
    /// it states none.
    const char* const* mWriterVersions = nullptr;

    /// The format is DEZ: its entries answer true to ReaderIsDEZ and WriterIsDEZ, and
    /// its reader and writer take the option tree themselves.
    bool mIsDEZ = false;

    /// The paths of the options its option sets define (a test checks each is defined).
    std::span<const char* const> mOptionPaths = {};

    // What the writer stores, so that a caller building a scene for it builds no more.
    /// Whether the writer stores mesh edges with their creases and smoothing.
    bool mWritesEdges = false;
    /// Whether the writer stores mesh corner sets (UVs, normals, tangents, colours).
    bool mWritesCornerSets = false;
    /// Whether the writer lists normals one per polygon corner, so none are to be shared.
    bool mWritesNormalsPerCorner = false;
    /// Whether the writer copies the textures a scene uses beside the file it writes.
    bool mCopiesTexturesBeside = false;
    /// The writer's option taking the frame rate it samples animation at; null when none.
    const char* mFrameRateOption = nullptr;

    /// Whether the descriptor is a DEZ generation (its reader joins the shared entry).
    bool IsGeneration() const { return mFirstMajor >= 0; }
};

/// A list of descriptors, in registration order.
using DezFormatList = std::span<const DezFormatDescriptor* const>;

/// The formats every registry holds, in the order that gives each its id. Defined by
/// the composition root in diviva/builtin/dezbuiltinformats.cpp.
DezFormatList DezBuiltInFormats();

} // namespace diviva
