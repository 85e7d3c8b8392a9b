// What the descriptors of the DEZ generations share: the extension and the one
// reader entry's description, the option sets of the DEZ readers and writers, and
// the version names each generation's writer writes (the writers' option set lists
// the DEZ 7 writer's versions, then the DEZ 6 writer's).
#pragma once

#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"

#include <span>

namespace diviva
{

class DezIOSettings;

/// The extension of every DEZ file (without the dot).
inline constexpr const char* kDezExtension = "dez";
/// The description of the one reader entry the DEZ generations share.
inline constexpr const char* kDezReaderDescription = "DEZ (*.dez)";

/// "Import|AdvOptGrp|FileFormat|Dez": visible group of hidden, not savable options
/// that the DEZ readers fill in (take name, counts, password, ...); built once.
void FillDezReaderIOSettings(DezIOSettings& settings);
/// "Export|AdvOptGrp|Dez", shared by the DEZ 7 and DEZ 6 writers and built once; its
/// version choices list the DEZ 7 writer's versions, then the DEZ 6 writer's.
void FillDezWriterIOSettings(DezIOSettings& settings);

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

/// A DEZ generation's descriptor: the one DEZ reader entry with its option set, the
/// major versions the generation's reader reads and, for a generation that is
/// written, its writer entries, constructor and version names with the DEZ writers'
/// option set.
constexpr DezFormatDescriptor DezGenerationDescriptor(DezReaderConstructor makeReader, int firstMajor, int lastMajor,
                                                      std::span<const DezWriterEntry> writers = {},
                                                      DezWriterConstructor makeWriter = nullptr,
                                                      const char* const* writerVersions = nullptr)
{
    return {.mReaderExtension = kDezExtension,
            .mReaderDescription = kDezReaderDescription,
            .mMakeReader = makeReader,
            .mFillReaderOptions = FillDezReaderIOSettings,
            .mFirstMajor = firstMajor,
            .mLastMajor = lastMajor,
            .mWriters = writers,
            .mMakeWriter = makeWriter,
            .mFillWriterOptions = writers.empty() ? nullptr : FillDezWriterIOSettings,
            .mWriterVersions = writerVersions,
            .mIsDEZ = true,
            .mOptionPaths = kDezOptionPaths,
            .mWritesEdges = true,
            .mWritesCornerSets = true};
}

} // namespace diviva
