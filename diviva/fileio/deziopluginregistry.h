// DezIOPluginRegistry: the table of every file format the system reads or writes.
//
// A reader or writer plug-in is a pair of plain functions: a create function that
// constructs the reader or writer, and an info function that answers requests about
// the formats it handles (DezReader::EInfoRequest); it may bring an option filler.
// Each format of a plug-in becomes one entry, and an entry's position is its id.
// Every manager holds one registry, made by the composition root when the manager
// is made and filled with the built-in formats (the descriptors of
// dezformatdescriptor.h, in the order DezBuiltInFormats gives); the importer and
// exporter find readers and writers only through it.
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezManager;
class DezImporter;
class DezExporter;
class DezIOSettings;

class DezIOPluginRegistry
{
public:
    /// Constructs a reader for (manager, importer, sub-id, id); null when it cannot.
    using ReaderCreateFunction = DezReader* (*)(DezManager& manager, DezImporter& importer, int subId, int id);
    /// Constructs a writer for (manager, exporter, sub-id, id); null when it cannot.
    using WriterCreateFunction = DezWriter* (*)(DezManager& manager, DezExporter& exporter, int subId, int id);
    /// Answers a request for a sub-id (the answer's type depends on the request).
    using ReaderInfoFunction = void* (*)(DezReader::EInfoRequest request, int subId);
    using WriterInfoFunction = void* (*)(DezWriter::EInfoRequest request, int subId);
    /// Adds a plug-in's options to an option tree.
    using IOSettingsFillerFunction = void (*)(DezIOSettings& settings);

    /// One reader format. The strings are the plug-in's own static data.
    struct ReaderPluginEntry
    {
        ReaderPluginEntry(const char* extension, const char* description, ReaderCreateFunction create,
                          IOSettingsFillerFunction filler, int baseId)
            : mExtension(extension), mDescription(description), mCreate(create), mFiller(filler),
              mBaseId(baseId)
        {
        }
        const char* mExtension;
        const char* mDescription;
        ReaderCreateFunction mCreate;
        IOSettingsFillerFunction mFiller;
        int mBaseId; ///< id of the plug-in's first entry
        bool mIsDEZ = false;
        bool mIsGenuine = false;
        /// The format the entry was made from (then it makes its reader through the
        /// descriptor, not mCreate), and the list it came in, where a DEZ generation's
        /// entry finds the other generations.
        const DezFormatDescriptor* mFormat = nullptr;
        DezFormatList mFormats = {};
    };

    /// One writer format, with the version names it writes (null-terminated; may be null).
    struct WriterPluginEntry
    {
        WriterPluginEntry(const char* extension, const char* description, const char* const* versions,
                          WriterCreateFunction create, IOSettingsFillerFunction filler, int baseId)
            : mExtension(extension), mDescription(description), mVersions(versions), mCreate(create),
              mFiller(filler), mBaseId(baseId)
        {
        }
        const char* mExtension;
        const char* mDescription;
        const char* const* mVersions;
        WriterCreateFunction mCreate;
        IOSettingsFillerFunction mFiller;
        int mBaseId;
        bool mIsDEZ = false;
        bool mIsGenuine = false;
        /// The format the entry was made from (then it makes its writer through the
        /// descriptor, not mCreate).
        const DezFormatDescriptor* mFormat = nullptr;
    };

    /// Empty tables, then the built-in formats in their fixed order.
    DezIOPluginRegistry();
    /// Empty tables, then the given formats, in their order, as the built-in ones: the
    /// first DEZ reader entry becomes the native reader, the first DEZ writer entry the
    /// native writer.
    explicit DezIOPluginRegistry(DezFormatList formats);
    /// Frees every entry.
    virtual ~DezIOPluginRegistry();
    DezIOPluginRegistry(const DezIOPluginRegistry&) = delete;
    DezIOPluginRegistry& operator=(const DezIOPluginRegistry&) = delete;

    /// Registers every format the info function lists (request 0 and 1); `firstId`
    /// gets the first new id (-1 when none) and `count` the number of entries. With
    /// `override`, an entry of the same extension (any case) is replaced in place.
    void RegisterReader(ReaderCreateFunction create, ReaderInfoFunction info, int& firstId, int& count,
                        IOSettingsFillerFunction filler = nullptr, bool override = false);
    /// The same for a writer plug-in; each entry also keeps its version list (request 2).
    void RegisterWriter(WriterCreateFunction create, WriterInfoFunction info, int& firstId, int& count,
                        IOSettingsFillerFunction filler = nullptr, bool override = false);
    /// Registers the reader and writer entries of every format of the list, in order
    /// (a DEZ generation joins the one DEZ reader entry the list makes). With
    /// `override`, each entry replaces an entry of the same extension (any case) in place.
    void RegisterFormats(DezFormatList formats, bool override = false);
    /// Loads a module exporting "CreateReader" and "GetInfoReader" and registers it;
    /// nothing (first id -1, count 0) when it cannot be loaded.
    void RegisterReader(const char* modulePath, int& firstId, int& count, bool override = false);
    /// The same with "CreateWriter" and "GetInfoWriter".
    void RegisterWriter(const char* modulePath, int& firstId, int& count, bool override = false);

    /// A new reader for the id (owned by the caller); null for an unknown id or when
    /// its create function gives none.
    DezReader* CreateReader(DezManager& manager, DezImporter& importer, int id) const;
    /// A new writer for the id (owned by the caller); null likewise.
    DezWriter* CreateWriter(DezManager& manager, DezExporter& exporter, int id) const;

    /// The lowest id whose extension equals `extension` (no dot) in any case; -1 when none.
    int FindReaderIDByExtension(const char* extension) const;
    int FindWriterIDByExtension(const char* extension) const;
    /// The lowest id whose description equals `description` in any case; -1 when none.
    int FindReaderIDByDescription(const char* description) const;
    int FindWriterIDByDescription(const char* description) const;
    /// The id for the text after the name's last "."; false (id untouched) for a null
    /// name or one without "."; otherwise the id (-1 when none) and whether it is found.
    bool DetectReaderFileFormat(const char* fileName, int& id) const;
    bool DetectWriterFileFormat(const char* fileName, int& id) const;

    /// Whether the entry can make a reader in this system: false out of range and for
    /// the entries of plug-ins that come from outside it.
    bool ReaderIsAvailable(int id) const;
    bool WriterIsAvailable(int id) const;
    bool ReaderIsDEZ(int id) const;
    bool WriterIsDEZ(int id) const;
    /// Whether the entry was registered as a built-in plug-in.
    bool ReaderIsGenuine(int id) const;
    bool WriterIsGenuine(int id) const;
    int GetReaderFormatCount() const { return mReaders.GetCount(); }
    int GetWriterFormatCount() const { return mWriters.GetCount(); }
    /// The entry's strings; null for an id out of range.
    const char* GetReaderFormatDescription(int id) const;
    const char* GetWriterFormatDescription(int id) const;
    const char* GetReaderFormatExtension(int id) const;
    const char* GetWriterFormatExtension(int id) const;
    /// The format the writer entry was made from; null out of range or when made from functions.
    const DezFormatDescriptor* GetWriterFormat(int id) const;
    /// The writer's version names (null-terminated); null out of range or when it has none.
    const char* const* GetWritableVersions(int id) const;
    int GetNativeReaderFormat() const { return mNativeReaderID; }
    int GetNativeWriterFormat() const { return mNativeWriterID; }

    /// Runs the option filler of every reader entry that has one, in id order.
    void FillIOSettingsForReadersRegistered(DezIOSettings& settings);
    /// The same for the writer entries.
    void FillIOSettingsForWritersRegistered(DezIOSettings& settings);

private:
    /// The formats of the list as the built-in readers and writers, with the native ids.
    void RegisterInternalIOPlugins(DezFormatList formats);
    const ReaderPluginEntry* Reader(int id) const;
    const WriterPluginEntry* Writer(int id) const;

    DezArray<ReaderPluginEntry*> mReaders;
    DezArray<WriterPluginEntry*> mWriters;
    int mNativeReaderID = -1;
    int mNativeWriterID = -1;
    bool mRegisteringBuiltIns = false;
};

} // namespace diviva
