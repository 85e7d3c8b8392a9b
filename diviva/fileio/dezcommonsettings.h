// The part of every settings tree that all file formats share.
//
// The manager fills a new settings tree with the "Import" and "Export" root groups,
// their common sub-groups and the common options with their defaults, before any
// reader or writer adds its own options below "Import|AdvOptGrp|FileFormat" and
// "Export|AdvOptGrp". The whole vocabulary is one table in dezcommonsettings.cpp,
// in creation order; each filling step creates the rows that belong to it.
//
// These are the bodies of DezManager's FillCommonIOSettings and of its six
// Create_Common_*/Add_Common_* operations, which forward here one to one.
#pragma once

namespace diviva
{

class DezIOSettings;

/// For import: the import groups, the common import options, then the read/write
/// group "FileFormat"; otherwise the export counterparts in the same order.
void DezFillCommonIOSettings(DezIOSettings& settings, bool import);

/// The "Import" root group and its common groups, with the options that belong to
/// the groups themselves (the boolean groups and the file-content options).
void DezCreateCommonImportIOSettingsGroups(DezIOSettings& settings);
/// The export counterpart of DezCreateCommonImportIOSettingsGroups.
void DezCreateCommonExportIOSettingsGroups(DezIOSettings& settings);

/// The common import options, each below a group fetched by path; an option whose
/// group does not exist is skipped.
void DezAddCommonImportIOSettings(DezIOSettings& settings);
/// The export counterpart of DezAddCommonImportIOSettings.
void DezAddCommonExportIOSettings(DezIOSettings& settings);

/// The hidden, not savable group "FileFormat" below "Import|AdvOptGrp" when that exists.
void DezAddCommonRWImportIOSettings(DezIOSettings& settings);
/// The same below "Export|AdvOptGrp".
void DezAddCommonRWExportIOSettings(DezIOSettings& settings);

/// Default of the two "PluginVersionsURL" options. Nothing reads it; the host is a
/// reserved name that never resolves.
extern const char* const kDezPluginVersionsUrl;

} // namespace diviva
