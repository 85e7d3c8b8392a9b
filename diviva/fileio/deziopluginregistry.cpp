/*
 * Keeps one table of readers and one of writers; an id is simply the index in its table. Entries
 * come from a list of format descriptors, from a pair of create and info functions, or from a
 * module that exports such a pair. Creation and availability tests then branch on whether the
 * entry carries a descriptor or a create function. A replacement takes over the old entry's index,
 * so ids already handed out stay usable but may then mean another plug-in.
 */
#include "diviva/fileio/deziopluginregistry.h"

#include <strings.h>

#include <cstring>

#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

namespace
{

// A null equals nothing, not even another null, so an entry without a description is never found
// by one.
bool SameNoCase(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// The lowest index whose field equals `text` in any case; -1 when none.
template <class Entry, class Field>
int FindNoCase(const DezArray<Entry*>& entries, const char* text, Field field)
{
    if (!text)
        return -1;
    // The scan runs upwards, so when an extension was appended twice the earlier entry answers and
    // the later one is reachable only by its id.
    for (int i = 0; i < entries.GetCount(); ++i)
        if (entries[i] && SameNoCase(entries[i]->*field, text))
            return i;
    return -1;
}

// The text after the name's last "."; null when there is none.
const char* NameExtension(const char* fileName)
{
    if (!fileName)
        return nullptr;
    // Only the last dot counts: "shot.01.dez" gives "dez", while "shot." gives an empty text
    // rather than null.
    const char* dot = std::strrchr(fileName, '.');
    return dot ? dot + 1 : nullptr;
}

// Puts a new entry at the id of an entry of the same extension (any case) when
// replacing, else appends it; the entry's id.
template <class Entry> int Place(DezArray<Entry*>& entries, Entry* entry, bool override)
{
    if (override)
    {
        // Only the lowest match is replaced; further entries of the same extension stay as they
        // are.
        const int at = FindNoCase(entries, entry->mExtension, &Entry::mExtension);
        if (at >= 0)
        {
            // The table owns its entries, so the old one is freed here and a pointer to it
            // obtained earlier is no longer valid.
            DezDelete(entries[at]);
            entries[at] = entry;
            return at;
        }
    }
    return entries.Add(entry);
}

// The array holds bare pointers, so each entry is deleted before the array is emptied.
template <class Entry> void FreeAll(DezArray<Entry*>& entries)
{
    for (int i = 0; i < entries.GetCount(); ++i)
        DezDelete(entries[i]);
    entries.Clear();
}

// The info function answers through an untyped pointer, which is read as a bool; a null answer
// counts as no.
bool IsDEZAnswer(void* answer)
{
    return answer && *static_cast<const bool*>(answer);
}

} // namespace

// The manager's side of the settings trees: its registry's option fillers.

void DezManager::FillIOSettingsForReadersRegistered(DezIOSettings& settings)
{
    // Without a registry the settings are left untouched.
    if (mIOPluginRegistry)
        mIOPluginRegistry->FillIOSettingsForReadersRegistered(settings);
}

void DezManager::FillIOSettingsForWritersRegistered(DezIOSettings& settings)
{
    if (mIOPluginRegistry)
        mIOPluginRegistry->FillIOSettingsForWritersRegistered(settings);
}

DezIOPluginRegistry::DezIOPluginRegistry() : DezIOPluginRegistry(DezBuiltInFormats()) {}

DezIOPluginRegistry::DezIOPluginRegistry(DezFormatList formats)
{
    RegisterInternalIOPlugins(formats);
}

void DezIOPluginRegistry::RegisterInternalIOPlugins(DezFormatList formats)
{
    mNativeReaderID = -1;
    mNativeWriterID = -1;
    // While this flag is up, each new entry is marked genuine; plug-ins registered after it drops
    // are not.
    mRegisteringBuiltIns = true;
    RegisterFormats(formats, false);
    mRegisteringBuiltIns = false;
    // The first DEZ entry becomes the native one and ends the loop; with none the id stays -1,
    // which the look-ups treat as no entry.
    for (int id = 0; id < mReaders.GetCount() && mNativeReaderID < 0; ++id)
        if (mReaders[id]->mIsDEZ)
            mNativeReaderID = id;
    for (int id = 0; id < mWriters.GetCount() && mNativeWriterID < 0; ++id)
        if (mWriters[id]->mIsDEZ)
            mNativeWriterID = id;
}

DezIOPluginRegistry::~DezIOPluginRegistry()
{
    FreeAll(mReaders);
    FreeAll(mWriters);
}

// ---- registration

void DezIOPluginRegistry::RegisterReader(ReaderCreateFunction create, ReaderInfoFunction info, int& firstId,
                                         int& count, IOSettingsFillerFunction filler, bool override)
{
    // Both results are set before the early return, so a missing info function reads as nothing
    // registered.
    firstId = -1;
    count = 0;
    if (!info)
        return;
    // The extension list ends with a null pointer; the descriptions run parallel to it and may be
    // missing altogether.
    auto* extensions = static_cast<const char* const*>(info(DezReader::eInfoExt, 0));
    auto* descriptions = static_cast<const char* const*>(info(DezReader::eInfoDesc, 0));
    // The base turns an id back into the plug-in's own extension index. With 7 entries present,
    // three appended extensions get ids 7, 8 and 9, and CreateReader passes 8 - 7 = 1 for the
    // second.
    const int baseId = mReaders.GetCount();
    for (int i = 0; extensions && extensions[i]; ++i)
    {
        const bool isDEZ = IsDEZAnswer(info(DezReader::eInfoIsDEZ, i));
        auto* entry = DezNew<ReaderPluginEntry>(extensions[i], descriptions ? descriptions[i] : nullptr,
                                                create, filler, baseId);
        entry->mIsDEZ = isDEZ;
        entry->mIsGenuine = mRegisteringBuiltIns;
        const int id = Place(mReaders, entry, override);
        // This keeps the id of the first extension, wherever the later ones are placed; the count
        // includes replacements as well as additions.
        if (firstId == -1)
            firstId = id;
        ++count;
    }
}

void DezIOPluginRegistry::RegisterWriter(WriterCreateFunction create, WriterInfoFunction info, int& firstId,
                                         int& count, IOSettingsFillerFunction filler, bool override)
{
    firstId = -1;
    count = 0;
    if (!info)
        return;
    auto* extensions = static_cast<const char* const*>(info(DezWriter::eInfoExt, 0));
    auto* descriptions = static_cast<const char* const*>(info(DezWriter::eInfoDesc, 0));
    // Taken once before the loop, so appended extensions of one plug-in share a base, as for
    // readers.
    const int baseId = mWriters.GetCount();
    for (int i = 0; extensions && extensions[i]; ++i)
    {
        const bool isDEZ = IsDEZAnswer(info(DezWriter::eInfoIsDEZ, i));
        // Versions are asked for with the extension's index, so each extension can have its own
        // list, unlike the two lists above, which are fetched once.
        auto* versions = static_cast<const char* const*>(info(DezWriter::eInfoSupportedVersions, i));
        auto* entry = DezNew<WriterPluginEntry>(extensions[i], descriptions ? descriptions[i] : nullptr,
                                                versions, create, filler, baseId);
        entry->mIsDEZ = isDEZ;
        entry->mIsGenuine = mRegisteringBuiltIns;
        const int id = Place(mWriters, entry, override);
        if (firstId == -1)
            firstId = id;
        ++count;
    }
}

void DezIOPluginRegistry::RegisterFormats(DezFormatList formats, bool override)
{
    bool generations = false; // the DEZ generations' one reader entry is made
    for (const DezFormatDescriptor* format : formats)
    {
        // The first generation with a reader extension supplies the entry for all of them; later
        // generations skip this block but still add their writers below.
        if (format->mReaderExtension && !(format->IsGeneration() && generations))
        {
            generations = generations || format->IsGeneration();
            // The create function is null on purpose: CreateReader looks at the descriptor first
            // and builds the reader from it.
            auto* entry = DezNew<ReaderPluginEntry>(format->mReaderExtension, format->mReaderDescription, nullptr,
                                                    format->mFillReaderOptions, mReaders.GetCount());
            entry->mIsDEZ = format->mIsDEZ;
            entry->mIsGenuine = mRegisteringBuiltIns;
            entry->mFormat = format;
            // The whole list is kept because one reader entry stands for several generations, and
            // creation and the availability test both need it.
            entry->mFormats = formats;
            Place(mReaders, entry, override);
        }
        for (size_t index = 0; index < format->mWriters.size(); ++index)
        {
            const DezWriterEntry& writer = format->mWriters[index];
            // The base id of 0 is provisional; the real one depends on where Place puts the entry
            // and is set afterwards.
            auto* entry = DezNew<WriterPluginEntry>(writer.mExtension, writer.mDescription, format->mWriterVersions,
                                                    nullptr, format->mFillWriterOptions, 0);
            entry->mIsDEZ = format->mIsDEZ;
            entry->mIsGenuine = mRegisteringBuiltIns;
            entry->mFormat = format;
            // The id less the base id is the entry's place among the format's writer
            // entries, wherever a replacement put it.
            entry->mBaseId = Place(mWriters, entry, override) - static_cast<int>(index);
        }
    }
}

void DezIOPluginRegistry::RegisterReader(const char* modulePath, int& firstId, int& count, bool override)
{
    firstId = -1;
    count = 0;
    // The module is left loaded after registration, because the entries keep pointers to functions
    // inside it.
    DezModule module = DezModuleLoad(modulePath);
    if (!module)
        return;
    // A module must export exactly these two names. Without the info function nothing is
    // registered; without the create function entries are still made, but ReaderIsAvailable
    // answers false for them.
    auto create = reinterpret_cast<ReaderCreateFunction>(DezModuleGetProc(module, "CreateReader"));
    auto info = reinterpret_cast<ReaderInfoFunction>(DezModuleGetProc(module, "GetInfoReader"));
    // A module supplies no option filler, so its readers add nothing to the settings tree.
    RegisterReader(create, info, firstId, count, nullptr, override);
}

void DezIOPluginRegistry::RegisterWriter(const char* modulePath, int& firstId, int& count, bool override)
{
    firstId = -1;
    count = 0;
    DezModule module = DezModuleLoad(modulePath);
    if (!module)
        return;
    // The same contract as for reader modules, with the writer names.
    auto create = reinterpret_cast<WriterCreateFunction>(DezModuleGetProc(module, "CreateWriter"));
    auto info = reinterpret_cast<WriterInfoFunction>(DezModuleGetProc(module, "GetInfoWriter"));
    RegisterWriter(create, info, firstId, count, nullptr, override);
}

// ---- look-ups

const DezIOPluginRegistry::ReaderPluginEntry* DezIOPluginRegistry::Reader(int id) const
{
    // The range check lets callers pass any number, including the -1 of a failed search; the
    // getters below rely on it and need only a null test.
    return id >= 0 && id < mReaders.GetCount() ? mReaders[id] : nullptr;
}

const DezIOPluginRegistry::WriterPluginEntry* DezIOPluginRegistry::Writer(int id) const
{
    return id >= 0 && id < mWriters.GetCount() ? mWriters[id] : nullptr;
}

DezReader* DezIOPluginRegistry::CreateReader(DezManager& manager, DezImporter& importer, int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    // The descriptor comes first, since entries made from one have no create function and would
    // fail the test below.
    if (entry && entry->mFormat)
        return DezCreateFormatReader(*entry->mFormat, entry->mFormats, manager, importer, id);
    if (!entry || !entry->mCreate)
        return nullptr;
    // The creator gets both numbers: its own extension index, to tell which of its formats is
    // wanted, and the registry id.
    return entry->mCreate(manager, importer, id - entry->mBaseId, id);
}

DezWriter* DezIOPluginRegistry::CreateWriter(DezManager& manager, DezExporter& exporter, int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    if (entry && entry->mFormat)
        return DezCreateFormatWriter(*entry->mFormat, id - entry->mBaseId, manager, exporter, id);
    // The difference is the writer's place within its format. An entry stored at id 9 as the third
    // writer (index 2) has base 7, and 9 - 7 gives 2 again, also after a replacement.
    if (!entry || !entry->mCreate)
        return nullptr;
    return entry->mCreate(manager, exporter, id - entry->mBaseId, id);
}

int DezIOPluginRegistry::FindReaderIDByExtension(const char* extension) const
{
    return FindNoCase(mReaders, extension, &ReaderPluginEntry::mExtension);
}

int DezIOPluginRegistry::FindWriterIDByExtension(const char* extension) const
{
    return FindNoCase(mWriters, extension, &WriterPluginEntry::mExtension);
}

int DezIOPluginRegistry::FindReaderIDByDescription(const char* description) const
{
    return FindNoCase(mReaders, description, &ReaderPluginEntry::mDescription);
}

int DezIOPluginRegistry::FindWriterIDByDescription(const char* description) const
{
    return FindNoCase(mWriters, description, &WriterPluginEntry::mDescription);
}

bool DezIOPluginRegistry::DetectReaderFileFormat(const char* fileName, int& id) const
{
    const char* extension = NameExtension(fileName);
    // A name without a dot leaves the caller's id unchanged, whereas an unknown extension sets it
    // to -1; both answer false.
    if (!extension)
        return false;
    // Extensions compare in any case, so the lower-cased text finds the same entry.
    id = FindReaderIDByExtension(extension);
    return id != -1;
}

bool DezIOPluginRegistry::DetectWriterFileFormat(const char* fileName, int& id) const
{
    const char* extension = NameExtension(fileName);
    if (!extension)
        return false;
    // As for readers, the id is written only once an extension was found in the name.
    id = FindWriterIDByExtension(extension);
    return id != -1;
}

bool DezIOPluginRegistry::ReaderIsAvailable(int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    // A format entry can exist without being usable, so the question goes to the format code; a
    // plug-in entry only needs its create function.
    if (entry && entry->mFormat)
        return DezFormatReaderIsAvailable(*entry->mFormat, entry->mFormats);
    return entry && entry->mCreate;
}

bool DezIOPluginRegistry::WriterIsAvailable(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    // Unlike the reader test, this needs no format list: a writer belongs to one descriptor, which
    // either has a maker or not.
    if (entry && entry->mFormat)
        return entry->mFormat->mMakeWriter != nullptr;
    return entry && entry->mCreate;
}

bool DezIOPluginRegistry::ReaderIsDEZ(int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    // An id out of range answers false, the same as a reader of another format.
    return entry && entry->mIsDEZ;
}

bool DezIOPluginRegistry::WriterIsDEZ(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    return entry && entry->mIsDEZ;
}

bool DezIOPluginRegistry::ReaderIsGenuine(int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    // This tells where an entry came from, not its format: a plug-in that replaces a built-in at
    // the same id makes the answer false.
    return entry && entry->mIsGenuine;
}

bool DezIOPluginRegistry::WriterIsGenuine(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    return entry && entry->mIsGenuine;
}

const char* DezIOPluginRegistry::GetReaderFormatDescription(int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    // Null can mean an unknown id or an entry registered without a description.
    return entry ? entry->mDescription : nullptr;
}

const char* DezIOPluginRegistry::GetWriterFormatDescription(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    return entry ? entry->mDescription : nullptr;
}

const char* DezIOPluginRegistry::GetReaderFormatExtension(int id) const
{
    const ReaderPluginEntry* entry = Reader(id);
    return entry ? entry->mExtension : nullptr;
}

const char* DezIOPluginRegistry::GetWriterFormatExtension(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    return entry ? entry->mExtension : nullptr;
}

const DezFormatDescriptor* DezIOPluginRegistry::GetWriterFormat(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    // Entries registered through create and info functions are given no descriptor here, so
    // callers must expect null for a valid id too.
    return entry ? entry->mFormat : nullptr;
}

const char* const* DezIOPluginRegistry::GetWritableVersions(int id) const
{
    const WriterPluginEntry* entry = Writer(id);
    // The list is the one captured at registration, from the descriptor or from the plug-in's info
    // function; callers must allow for null.
    return entry ? entry->mVersions : nullptr;
}

void DezIOPluginRegistry::FillIOSettingsForReadersRegistered(DezIOSettings& settings)
{
    // Fillers run in id order, once per entry. A plug-in with three extensions has its filler
    // called three times on the same tree, so a filler must cope with options it has already
    // added.
    for (int i = 0; i < mReaders.GetCount(); ++i)
        if (mReaders[i] && mReaders[i]->mFiller)
            mReaders[i]->mFiller(settings);
}

void DezIOPluginRegistry::FillIOSettingsForWritersRegistered(DezIOSettings& settings)
{
    // The same rule holds here: a format with several writer entries has its filler run for each
    // of them.
    for (int i = 0; i < mWriters.GetCount(); ++i)
        if (mWriters[i] && mWriters[i]->mFiller)
            mWriters[i]->mFiller(settings);
}

} // namespace diviva
