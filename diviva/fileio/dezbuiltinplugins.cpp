#include "diviva/fileio/dezbuiltinplugins.h"

#include <array>
#include <string>

#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"

namespace diviva
{

namespace
{

std::array<DezReaderConstructor, static_cast<size_t>(EDezFormatReader::eCount)> gsReaders{};
std::array<DezWriterConstructor, static_cast<size_t>(EDezFormatWriter::eCount)> gsWriters{};

const bool kIsDEZ = true;

// ---- the formats' lists (extensions and descriptions, index-aligned)

constexpr const char* kDezExt[] = {"dez", nullptr};
constexpr const char* kDezDesc[] = {"DEZ (*.dez)", nullptr};
constexpr const char* kDez3Ext[] = {"dez", "dez", "dez", nullptr};
constexpr const char* kDez7Desc[] = {"DEZ binary (*.dez)", "DEZ ascii (*.dez)", "DEZ encrypted (*.dez)", nullptr};
constexpr const char* kDez6Desc[] = {"DEZ 6.0 binary (*.dez)", "DEZ 6.0 ascii (*.dez)",
                                     "DEZ 6.0 encrypted (*.dez)", nullptr};
constexpr const char* kDxfExt[] = {"dxf", nullptr};
constexpr const char* kDxfDesc[] = {"AutoCAD DXF (*.dxf)", nullptr};
constexpr const char* kObjExt[] = {"obj", nullptr};
constexpr const char* kObjDesc[] = {"Alias OBJ (*.obj)", nullptr};
constexpr const char* k3dsExt[] = {"3ds", nullptr};
constexpr const char* k3dsDesc[] = {"3D Studio 3DS (*.3ds)", nullptr};
constexpr const char* kDaeExt[] = {"dae", nullptr};
constexpr const char* kDaeDesc[] = {"Collada DAE (*.dae)", nullptr};
constexpr const char* kAbcExt[] = {"abc", nullptr};
constexpr const char* kAbcDesc[] = {"Alembic ABC (*.abc)", nullptr};
constexpr const char* kBvhExt[] = {"bvh", nullptr};
constexpr const char* kBvhDesc[] = {"Biovision BVH (*.bvh)", nullptr};
constexpr const char* kHtrExt[] = {"htr", nullptr};
constexpr const char* kHtrDesc[] = {"Motion Analysis HTR (*.htr)", nullptr};
constexpr const char* kTrcExt[] = {"trc", nullptr};
constexpr const char* kTrcDesc[] = {"Motion Analysis TRC (*.trc)", nullptr};
constexpr const char* kAsfExt[] = {"asf", nullptr};
constexpr const char* kAsfDesc[] = {"Acclaim ASF (*.asf)", nullptr};
constexpr const char* kAmcExt[] = {"amc", nullptr};
constexpr const char* kAmcDesc[] = {"Acclaim AMC (*.amc)", nullptr};
constexpr const char* kC3dExt[] = {"c3d", nullptr};
constexpr const char* kC3dDesc[] = {"Vicon C3D (*.c3d)", nullptr};
constexpr const char* kAoaExt[] = {"aoa", nullptr};
constexpr const char* kAoaDesc[] = {"Adaptive Optics AOA (*.aoa)", nullptr};
constexpr const char* kMcdExt[] = {"mcd", nullptr};
constexpr const char* kMcdDesc[] = {"Superfluo MCD (*.mcd)", nullptr};
constexpr const char* kZipExt[] = {"zip", nullptr};
constexpr const char* kZipDesc[] = {"(*.zip)", nullptr};

void* List(const char* const* list)
{
    return const_cast<char**>(list);
}

// The info function of a plug-in that answers only its extensions and descriptions.
template <class Request, const char* const* Ext, const char* const* Desc> void* ListInfo(Request request, int)
{
    if (static_cast<int>(request) == DezReader::eInfoExt)
        return List(Ext);
    if (static_cast<int>(request) == DezReader::eInfoDesc)
        return List(Desc);
    return nullptr;
}

template <const char* const* Ext, const char* const* Desc>
constexpr DezIOPluginRegistry::ReaderInfoFunction kReaderInfo = &ListInfo<DezReader::EInfoRequest, Ext, Desc>;
template <const char* const* Ext, const char* const* Desc>
constexpr DezIOPluginRegistry::WriterInfoFunction kWriterInfo = &ListInfo<DezWriter::EInfoRequest, Ext, Desc>;

// The DEZ writers' answers; the version lists are the same for each of the three modes.
void* DezWriterInfo(DezWriter::EInfoRequest request, int subId, const char* const* descriptions,
                    const char* const* versions, const char* const* compatible, const char* const* labels)
{
    const bool mode = subId >= 0 && subId <= 2;
    switch (request)
    {
    case DezWriter::eInfoExt:
        return List(kDez3Ext);
    case DezWriter::eInfoDesc:
        return List(descriptions);
    case DezWriter::eInfoSupportedVersions:
        return mode ? List(versions) : nullptr;
    case DezWriter::eInfoCompatibleDesc:
        return mode ? List(compatible) : nullptr;
    case DezWriter::eInfoUILabels:
        return mode ? List(labels) : nullptr;
    case DezWriter::eInfoIsDEZ:
        return const_cast<bool*>(&kIsDEZ);
    }
    return nullptr;
}

// ---- create functions of the formats plugged in through their slots

template <EDezFormatReader Format> DezReader* CreateFormatReader(DezManager& manager, DezImporter& importer, int, int id)
{
    DezReaderConstructor make = DezGetPluggedReader(Format);
    DezReader* reader = make ? make(manager, importer, id, importer.GetStatus()) : nullptr;
    if (reader)
        reader->SetIOSettings(importer.GetIOSettings());
    return reader;
}

template <EDezFormatWriter Format> DezWriter* CreateFormatWriter(DezManager& manager, DezExporter& exporter, int, int id)
{
    DezWriterConstructor make = DezGetPluggedWriter(Format);
    DezWriter* writer = make ? make(manager, exporter, 0, id, exporter.GetStatus()) : nullptr;
    if (writer)
        writer->SetIOSettings(exporter.GetIOSettings());
    return writer;
}

// The DEZ writers' export mode of a sub-id: 0 binary (1), 1 ASCII (0), 2 encrypted (2); -1 otherwise.
int ExportModeOf(int subId)
{
    constexpr int kModes[] = {1, 0, 2};
    return subId >= 0 && subId <= 2 ? kModes[subId] : -1;
}

DezWriter* CreateDezWriter(EDezFormatWriter format, DezManager& manager, DezExporter& exporter, int subId, int id)
{
    const int mode = ExportModeOf(subId);
    DezWriterConstructor make = DezGetPluggedWriter(format);
    return mode >= 0 && make ? make(manager, exporter, mode, id, exporter.GetStatus()) : nullptr;
}

// The outside plug-ins' readers and writers are never made in this system.
DezReader* CreateOutsideReader(DezManager&, DezImporter&, int, int)
{
    return nullptr;
}

DezWriter* CreateOutsideWriter(DezManager&, DezExporter&, int, int)
{
    return nullptr;
}

// ---- the DEZ reader factory

// Where a probe reads from.
struct Source
{
    std::string name;
    DezFile* file;
    DezStream* stream;
    void* streamData;
};

// Opens the source with a reader of the generation and reads its major version;
// -1 when the generation is not plugged in or its reader cannot open the source.
int ProbeMajor(DezReaderConstructor make, DezManager& manager, DezImporter& importer, int id,
               const Source& source)
{
    if (!make)
        return -1;
    DezReader* probe = make(manager, importer, id, importer.GetStatus());
    if (!probe)
        return -1;
    bool opened = false;
    if (!source.name.empty())
    {
        // The version is in the header: the probe neither counts the objects nor
        // reads the settings, which would read the whole main section.
        std::string name = source.name;
        opened = probe->FileOpen(name.data(), static_cast<DezReader::EFileOpenSpecialFlags>(0));
    }
    else if (source.file)
        opened = probe->FileOpen(source.file);
    else
        opened = probe->FileOpen(source.stream, source.streamData);
    int major = -1;
    if (opened)
    {
        int minor = 0, revision = 0;
        probe->GetVersion(major, minor, revision);
        probe->FileClose();
    }
    DezDelete(probe);
    return major;
}

struct Generation
{
    EDezFormatReader format;
    bool (*fits)(int major);
};

constexpr Generation kGenerations[] = {
    {EDezFormatReader::eDez5, [](int major) { return major <= 5; }},
    {EDezFormatReader::eDez6, [](int major) { return major == 6; }},
    {EDezFormatReader::eDez7, [](int major) { return major == 7 || major == 8; }},
};

} // namespace

void DezPlugReader(EDezFormatReader format, DezReaderConstructor constructor)
{
    if (format != EDezFormatReader::eCount)
        gsReaders[static_cast<size_t>(format)] = constructor;
}

void DezPlugWriter(EDezFormatWriter format, DezWriterConstructor constructor)
{
    if (format != EDezFormatWriter::eCount)
        gsWriters[static_cast<size_t>(format)] = constructor;
}

DezReaderConstructor DezGetPluggedReader(EDezFormatReader format)
{
    return format != EDezFormatReader::eCount ? gsReaders[static_cast<size_t>(format)] : nullptr;
}

DezWriterConstructor DezGetPluggedWriter(EDezFormatWriter format)
{
    return format != EDezFormatWriter::eCount ? gsWriters[static_cast<size_t>(format)] : nullptr;
}

DezReader* CreateDEZReader(DezManager& manager, DezImporter& importer, int /*subId*/, int id)
{
    const Source source{importer.GetFileName().Buffer(), importer.GetFile(), importer.GetStream(),
                        importer.GetStreamData()};
    DezReader* reader = nullptr;
    if (source.name.empty() && !source.file && !source.stream)
    {
        DezReaderConstructor make = DezGetPluggedReader(EDezFormatReader::eDez7);
        reader = make ? make(manager, importer, id, importer.GetStatus()) : nullptr;
    }
    else
    {
        // A generation not plugged in is skipped, so files of the others still reach theirs.
        for (const Generation& generation : kGenerations)
        {
            DezReaderConstructor make = DezGetPluggedReader(generation.format);
            const int major = ProbeMajor(make, manager, importer, id, source);
            if (major >= 0 && generation.fits(major))
            {
                reader = make(manager, importer, id, importer.GetStatus());
                break;
            }
        }
    }
    if (reader)
        importer.GetStatus().KeepErrorStringHistory(true);
    return reader;
}

DezWriter* CreateWriter_DEZ_7(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    return CreateDezWriter(EDezFormatWriter::eDez7, manager, exporter, subId, id);
}

DezWriter* CreateWriter_DEZ_6(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    return CreateDezWriter(EDezFormatWriter::eDez6, manager, exporter, subId, id);
}

void* GetInfoReader_DEZ(DezReader::EInfoRequest request, int /*subId*/)
{
    switch (request)
    {
    case DezReader::eInfoExt:
        return List(kDezExt);
    case DezReader::eInfoDesc:
        return List(kDezDesc);
    case DezReader::eInfoIsDEZ:
        return const_cast<bool*>(&kIsDEZ);
    default:
        return nullptr;
    }
}

void* GetInfoWriter_DEZ_7(DezWriter::EInfoRequest request, int subId)
{
    return DezWriterInfo(request, subId, kDez7Desc, kDez7WriterVersions, kDez7WriterCompatibleDescs,
                         kDez7WriterUILabels);
}

void* GetInfoWriter_DEZ_6(DezWriter::EInfoRequest request, int subId)
{
    return DezWriterInfo(request, subId, kDez6Desc, kDez6WriterVersions, kDez6WriterCompatibleDescs,
                         kDez6WriterUILabels);
}

void DezIOPluginRegistry::RegisterInternalIOPlugins()
{
    struct ReaderRow
    {
        ReaderCreateFunction create;
        ReaderInfoFunction info;
        IOSettingsFillerFunction filler;
    };
    struct WriterRow
    {
        WriterCreateFunction create;
        WriterInfoFunction info;
        IOSettingsFillerFunction filler;
    };
    // clang-format off
    static constexpr ReaderRow kReaders[] = {
        {CreateDEZReader,                              GetInfoReader_DEZ,             FillDezReaderIOSettings},
        {CreateFormatReader<EDezFormatReader::eDxf>,     kReaderInfo<kDxfExt, kDxfDesc>, FillDxfReaderIOSettings},
        {CreateFormatReader<EDezFormatReader::eObj>,     kReaderInfo<kObjExt, kObjDesc>, FillObjReaderIOSettings},
        {CreateFormatReader<EDezFormatReader::e3ds>,     kReaderInfo<k3dsExt, k3dsDesc>, Fill3DSReaderIOSettings},
        {CreateFormatReader<EDezFormatReader::eCollada>, kReaderInfo<kDaeExt, kDaeDesc>, FillColladaReaderIOSettings},
        {CreateOutsideReader, kReaderInfo<kAbcExt, kAbcDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kBvhExt, kBvhDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kHtrExt, kHtrDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kTrcExt, kTrcDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kAsfExt, kAsfDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kAmcExt, kAmcDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kC3dExt, kC3dDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kAoaExt, kAoaDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kMcdExt, kMcdDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideReader, kReaderInfo<kZipExt, kZipDesc>, FillZIPReaderIOSettings},
    };
    static constexpr WriterRow kWriters[] = {
        {CreateWriter_DEZ_7,                             GetInfoWriter_DEZ_7,           FillDezWriterIOSettings},
        {CreateWriter_DEZ_6,                             GetInfoWriter_DEZ_6,           FillDezWriterIOSettings},
        {CreateFormatWriter<EDezFormatWriter::eDxf>,     kWriterInfo<kDxfExt, kDxfDesc>, FillDxfWriterIOSettings},
        {CreateFormatWriter<EDezFormatWriter::eObj>,     kWriterInfo<kObjExt, kObjDesc>, FillObjWriterIOSettings},
        {CreateFormatWriter<EDezFormatWriter::eCollada>, kWriterInfo<kDaeExt, kDaeDesc>, FillColladaWriterIOSettings},
        {CreateOutsideWriter, kWriterInfo<kBvhExt, kBvhDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kHtrExt, kHtrDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kTrcExt, kTrcDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kAsfExt, kAsfDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kAmcExt, kAmcDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kC3dExt, kC3dDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kAoaExt, kAoaDesc>, FillOutsidePluginIOSettings},
        {CreateOutsideWriter, kWriterInfo<kMcdExt, kMcdDesc>, FillOutsidePluginIOSettings},
    };
    // clang-format on

    mNativeReaderID = -1;
    mNativeWriterID = -1;
    mRegisteringBuiltIns = true;
    int first = -1, count = 0;
    for (const ReaderRow& row : kReaders)
    {
        RegisterReader(row.create, row.info, first, count, row.filler, false);
        if (row.create == CreateDEZReader && first >= 0)
            mNativeReaderID = first;
    }
    for (const WriterRow& row : kWriters)
    {
        RegisterWriter(row.create, row.info, first, count, row.filler, false);
        if (row.create == CreateWriter_DEZ_7 && first >= 0)
            mNativeWriterID = first;
    }
    mRegisteringBuiltIns = false;
}

} // namespace diviva
