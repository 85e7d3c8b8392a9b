/*
 * Ties the COLLADA reader and writer to the plug-in registry through one constant descriptor,
 * which pairs the dae extension with the functions that make each of them and fill their options.
 * Reading adds no options; writing adds one group.
 */
#include "diviva/fileio/collada/dezformatcollada.h"

#include "diviva/fileio/collada/dezreadercollada.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezoptionpaths.h"

namespace diviva
{

namespace
{

constexpr const char* kExtension = "dae";
constexpr const char* kDescription = "Collada DAE (*.dae)";
constexpr DezWriterEntry kWriters[] = {{kExtension, kDescription, 0}};

// The first string of a row is the last part of its option path, so renaming a row means changing
// the matching kExportCollada path too.
constexpr DezOptionRow kColladaWriter[] = {
    {"Triangulate", EDezOptionKind::eBool, "Triangulate", 1, true},
    {"SingleMatrix", EDezOptionKind::eBool, "Single Matrix", 1, true},
    {"FrameRate", EDezOptionKind::eDouble, "Frame Rate", 30.0, true},
};

} // namespace

void FillColladaReaderIOSettings(DezIOSettings& /*settings*/) {}

void FillColladaWriterIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kExportAdvOpt, "Collada", "Collada", kColladaWriter, false, false, true});
}

constinit const DezFormatDescriptor kDezFormatCollada{
    .mReaderExtension = kExtension,
    .mReaderDescription = kDescription,
    .mMakeReader = DezReaderCollada::Make,
    .mFillReaderOptions = FillColladaReaderIOSettings,
    .mWriters = kWriters,
    .mMakeWriter = DezWriterCollada::Make,
    .mFillWriterOptions = FillColladaWriterIOSettings,
    .mOptionPaths = kColladaOptionPaths,
    .mWritesCornerSets = true,
    .mFrameRateOption = kExportColladaFrameRate,
};

} // namespace diviva
