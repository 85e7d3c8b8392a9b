// The built-in readers and writers of the plug-in registry, and how a format plugs
// its reader or writer class in.
//
// Every registry holds, in this fixed order (an entry's place is its id):
//   readers 0 "dez" (the DEZ reader factory), 1 "dxf", 2 "obj", 3 "3ds", 4 "dae",
//           then the outside plug-ins 5 "abc" ... 14 "zip";
//   writers 0-2 DEZ 7 binary, ASCII, encrypted; 3-5 DEZ 6 binary, ASCII, encrypted;
//           6 "dxf", 7 "obj", 8 "dae", then the outside plug-ins 9 "bvh" ... 16 "mcd".
// The tables, descriptions and version lists are constant. The formats' classes live
// in the format folders above this framework, so each entry's create function asks
// a per-format slot for the class's constructor; a format's code (or the composition
// root) fills its slot once per process with DezPlugReader / DezPlugWriter. An empty
// slot makes the create function answer null. The outside plug-ins' create functions
// always answer null and their option fillers add nothing.
//
// Plugging the DEZ 7 reader, for example:
//     DezReader* MakeDez7Reader(DezManager& m, DezImporter& i, int id, DezStatus& s)
//     { return DezNew<DezReaderDez7>(m, i, id, s); }
//     DezPlugReader(EDezFormatReader::eDez7, MakeDez7Reader);
#pragma once

#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dezwriter.h"

namespace diviva
{

class DezManager;
class DezImporter;
class DezExporter;
class DezStatus;

/// The reader slots.
enum class EDezFormatReader
{
    eDez5,
    eDez6,
    eDez7,
    eDxf,
    eObj,
    e3ds,
    eCollada,
    eCount
};

/// The writer slots.
enum class EDezFormatWriter
{
    eDez7,
    eDez6,
    eDxf,
    eObj,
    eCollada,
    eCount
};

/// Constructs a format's reader (owned by the caller, made with DezNew) for the
/// importer, the registry id and the status to report into (the importer's).
/// The DEZ readers take the importer's option tree themselves; the others get it
/// from the create function afterwards.
using DezReaderConstructor = DezReader* (*)(DezManager& manager, DezImporter& importer, int id,
                                            DezStatus& status);
/// Constructs a format's writer likewise. `mode` is the DEZ export mode the entry
/// stands for: 0 ASCII, 1 binary, 2 encrypted (the DEZ 6 constructor applies it with
/// SetExportMode); the other formats ignore it and get the option tree afterwards.
using DezWriterConstructor = DezWriter* (*)(DezManager& manager, DezExporter& exporter, int mode, int id,
                                            DezStatus& status);

/// Fills a reader slot (null empties it). Not synchronised: plug before the first import.
void DezPlugReader(EDezFormatReader format, DezReaderConstructor constructor);
/// Fills a writer slot (null empties it).
void DezPlugWriter(EDezFormatWriter format, DezWriterConstructor constructor);
DezReaderConstructor DezGetPluggedReader(EDezFormatReader format);
DezWriterConstructor DezGetPluggedWriter(EDezFormatWriter format);

/// Reader 0: probes the importer's file (name, else file object, else stream) with
/// the DEZ 5, DEZ 6 and DEZ 7 readers in turn and returns a new reader of the first
/// generation that fits (major version 5 or lower, 6, 7 or 8), unopened; null when
/// none fits. Without name, file object or stream, a DEZ 7 reader without probing.
/// A generation whose slot is empty is not probed.
DezReader* CreateDEZReader(DezManager& manager, DezImporter& importer, int subId, int id);
/// Writers 0-2: the DEZ 7 writer in binary (sub-id 0), ASCII (1) or encrypted (2) mode.
DezWriter* CreateWriter_DEZ_7(DezManager& manager, DezExporter& exporter, int subId, int id);
/// Writers 3-5: the DEZ 6 writer likewise.
DezWriter* CreateWriter_DEZ_6(DezManager& manager, DezExporter& exporter, int subId, int id);

/// The DEZ reader's info function: extensions, descriptions, is-DEZ.
void* GetInfoReader_DEZ(DezReader::EInfoRequest request, int subId);
/// The DEZ writers' info functions; versions, labels and compatibility texts for
/// sub-ids 0 to 2.
void* GetInfoWriter_DEZ_7(DezWriter::EInfoRequest request, int subId);
void* GetInfoWriter_DEZ_6(DezWriter::EInfoRequest request, int subId);

} // namespace diviva
