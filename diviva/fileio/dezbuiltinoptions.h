// The option sets of the built-in readers and writers.
//
// Each built-in reader and writer brings one option-filling function. The plug-in
// registry runs every registered one when a settings tree is built; each adds its
// format's group below the common groups ("Import|AdvOptGrp", "...|FileFormat",
// "Export|AdvOptGrp", "...|FileFormat") with every option's type, label, default,
// flags and enum items. Adding is idempotent: a second run re-applies defaults and
// flags and adds no duplicate; the two DEZ functions build their group only once.
#pragma once

namespace diviva
{

class DezIOSettings;

/// "Import|AdvOptGrp|FileFormat|Dez": visible group of hidden, not savable options
/// that the DEZ readers fill in (take name, counts, password, ...).
void FillDezReaderIOSettings(DezIOSettings& settings);
/// "Import|AdvOptGrp|Dxf", hidden.
void FillDxfReaderIOSettings(DezIOSettings& settings);
/// "Import|AdvOptGrp|FileFormat|Obj".
void FillObjReaderIOSettings(DezIOSettings& settings);
/// "Import|AdvOptGrp|FileFormat|Max_3ds".
void Fill3DSReaderIOSettings(DezIOSettings& settings);
/// Nothing: the COLLADA reader has no options.
void FillColladaReaderIOSettings(DezIOSettings& settings);
/// Nothing: the zip reader is an outside plug-in.
void FillZIPReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Dez", shared by the DEZ 7 and DEZ 6 writers; its version
/// choices list the DEZ 7 writer's versions, then the DEZ 6 writer's.
void FillDezWriterIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Dxf", hidden.
void FillDxfWriterIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|FileFormat|Obj".
void FillObjWriterIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Collada", hidden once filled.
void FillColladaWriterIOSettings(DezIOSettings& settings);
/// Nothing: only looks the group "Export|AdvOptGrp|FileFormat" up.
void FillZIPWriterIOSettings(DezIOSettings& settings);
/// Nothing: the filler of every outside motion, Alembic and zip plug-in entry,
/// whose options are their own.
void FillOutsidePluginIOSettings(DezIOSettings& settings);

/// The version names the DEZ 7 writer writes, newest first; null-terminated.
extern const char* const kDez7WriterVersions[];
/// Their short labels, index-aligned; null-terminated.
extern const char* const kDez7WriterUILabels[];
/// Their compatibility texts, index-aligned; null-terminated.
extern const char* const kDez7WriterCompatibleDescs[];
/// The same three lists for the DEZ 6 writer.
extern const char* const kDez6WriterVersions[];
extern const char* const kDez6WriterUILabels[];
extern const char* const kDez6WriterCompatibleDescs[];

} // namespace diviva
