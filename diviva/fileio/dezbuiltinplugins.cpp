/*
 * Chooses and builds readers and writers from format descriptors. For a generation format the
 * choice depends on the file itself: the importer's source is opened with a throwaway reader of
 * each generation in turn, and the first one whose major range holds the version read supplies a
 * second, fresh reader. Other formats call their own constructor directly and, unless they are
 * DEZ, receive the option tree of the importer or exporter. A null result means that nothing
 * fitted or that a constructor gave nothing.
 */
#include "diviva/fileio/dezbuiltinplugins.h"

#include <algorithm>
#include <string>
#include <vector>

#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

namespace
{

// Where a probe reads from.
struct Source
{
    std::string name;
    DezFile* file;
    DezStream* stream;
    void* streamData;
};

// Opens the source with a reader of the generation and reads its major version;
// -1 when its reader cannot open the source.
int ProbeMajor(DezReaderConstructor make, DezManager& manager, DezImporter& importer, int id,
               const Source& source)
{
    DezReader* probe = make(manager, importer, id, importer.GetStatus());
    if (!probe)
        return -1;
    bool opened = false;
    if (!source.name.empty())
    {
        // The version is in the header: the probe neither counts the objects nor
        // reads the settings, which would read the whole main section.
        std::string name = source.name;
        // The source is const, so a local copy supplies the writable characters passed here.
        opened = probe->FileOpen(name.data(), static_cast<DezReader::EFileOpenSpecialFlags>(0));
    }
    else if (source.file)
        opened = probe->FileOpen(source.file);
    else
        opened = probe->FileOpen(source.stream, source.streamData);
    int major = -1;
    if (opened)
    {
        // The version has to be asked for before FileClose; only the major number takes part in
        // the choice, so the other two are dropped.
        int minor = 0, revision = 0;
        probe->GetVersion(major, minor, revision);
        probe->FileClose();
    }
    // The probe belongs to this function and is deleted whether or not it opened the source.
    DezDelete(probe);
    return major;
}

// The generations of the list that have a reader, oldest first.
std::vector<const DezFormatDescriptor*> GenerationsOf(DezFormatList formats)
{
    std::vector<const DezFormatDescriptor*> generations;
    for (const DezFormatDescriptor* format : formats)
        if (format->IsGeneration() && format->mMakeReader)
            generations.push_back(format);
    // Ascending order lets the caller probe oldest first and take the last element as the newest;
    // the stable sort keeps list order between equal first majors.
    std::stable_sort(generations.begin(), generations.end(),
                     [](const DezFormatDescriptor* a, const DezFormatDescriptor* b)
                     { return a->mFirstMajor < b->mFirstMajor; });
    return generations;
}

} // namespace

DezReader* DezCreateGenerationReader(DezFormatList formats, DezManager& manager, DezImporter& importer, int id)
{
    const std::vector<const DezFormatDescriptor*> generations = GenerationsOf(formats);
    if (generations.empty())
        return nullptr;
    const Source source{importer.GetFileName().Buffer(), importer.GetFile(), importer.GetStream(),
                        importer.GetStreamData()};
    DezReader* reader = nullptr;
    // With nothing to probe there is no version to match, so the generation with the highest first
    // major is taken.
    if (source.name.empty() && !source.file && !source.stream)
        reader = generations.back()->mMakeReader(manager, importer, id, importer.GetStatus());
    else
    {
        for (const DezFormatDescriptor* generation : generations)
        {
            const int major = ProbeMajor(generation->mMakeReader, manager, importer, id, source);
            // Both bounds are inclusive. With ranges 5 to 5 and 6 to 7, a file of major 6 fails
            // the first test and gets the second generation's reader, and later generations are
            // not probed.
            if (major >= generation->mFirstMajor && major <= generation->mLastMajor)
            {
                reader = generation->mMakeReader(manager, importer, id, importer.GetStatus());
                break;
            }
        }
    }
    if (reader)
        importer.GetStatus().KeepErrorStringHistory(true);
    return reader;
}

DezReader* DezCreateFormatReader(const DezFormatDescriptor& format, DezFormatList formats, DezManager& manager,
                                 DezImporter& importer, int id)
{
    // The particular generation passed in does not matter here: the file decides among all those
    // in the list.
    if (format.IsGeneration())
        return DezCreateGenerationReader(formats, manager, importer, id);
    DezReader* reader = format.mMakeReader ? format.mMakeReader(manager, importer, id, importer.GetStatus())
                                           : nullptr;
    if (reader && !format.mIsDEZ)
        reader->SetIOSettings(importer.GetIOSettings());
    return reader;
}

DezWriter* DezCreateFormatWriter(const DezFormatDescriptor& format, int subId, DezManager& manager,
                                 DezExporter& exporter, int id)
{
    // The range check must precede the indexing of mWriters below; with two entries, only the
    // sub-ids 0 and 1 pass.
    if (!format.mMakeWriter || subId < 0 || static_cast<size_t>(subId) >= format.mWriters.size())
        return nullptr;
    DezWriter* writer = format.mMakeWriter(manager, exporter, format.mWriters[subId].mMode, id,
                                           exporter.GetStatus());
    if (writer && !format.mIsDEZ)
        writer->SetIOSettings(exporter.GetIOSettings());
    return writer;
}

bool DezFormatReaderIsAvailable(const DezFormatDescriptor& format, DezFormatList formats)
{
    // A generation without a reader of its own still counts as available when another one in the
    // list has a reader.
    if (format.IsGeneration())
        return !GenerationsOf(formats).empty();
    return format.mMakeReader != nullptr;
}

DezReader* CreateDEZReader(DezManager& manager, DezImporter& importer, int /*subId*/, int id)
{
    return DezCreateGenerationReader(DezBuiltInFormats(), manager, importer, id);
}

} // namespace diviva
