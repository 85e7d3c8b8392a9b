/*
 * Presents the 3DS format to the plug-in registry as plain data. One table of boolean import
 * options feeds the fill function, and the descriptor ties the 3ds extension to the reader's
 * factory, that fill function and the option paths. No writer entry is set, so the format can only
 * be read.
 */
#include "diviva/fileio/3ds/dezformat3ds.h"

#include "diviva/fileio/3ds/dezreader3ds.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezoptionpaths.h"

namespace diviva
{

namespace
{

// DezReader3ds::Read looks these names up again as the last part of the option path, so a name
// changed here has to change there too.
constexpr DezOptionRow k3dsReader[] = {
    {"ReferenceNode", EDezOptionKind::eBool, "Reference node", 1, true},
    {"Texture", EDezOptionKind::eBool, "Texture", 1, true},
    {"Material", EDezOptionKind::eBool, "Material", 1, true},
    {"Animation", EDezOptionKind::eBool, "Animation", 1, true},
    {"Mesh", EDezOptionKind::eBool, "Mesh", 1, true},
    {"Light", EDezOptionKind::eBool, "Light", 1, true},
    {"Camera", EDezOptionKind::eBool, "Camera", 1, true},
    {"AmbientLight", EDezOptionKind::eBool, "Ambien light", 1, true},
    {"Rescaling", EDezOptionKind::eBool, "Rescaling light", 1, true},
    {"Filter", EDezOptionKind::eBool, "Filter", 1, true},
    {"Smoothgroup", EDezOptionKind::eBool, "Smoothgroup", 1, true},
};

} // namespace

void Fill3DSReaderIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kImportFileFormat, "Max_3ds", "3ds Max", k3dsReader, false, false, false});
}

constinit const DezFormatDescriptor kDezFormat3ds{
    .mReaderExtension = "3ds",
    .mReaderDescription = "3D Studio 3DS (*.3ds)",
    .mMakeReader = DezReader3ds::Make,
    .mFillReaderOptions = Fill3DSReaderIOSettings,
    .mOptionPaths = k3dsOptionPaths,
};

} // namespace diviva
