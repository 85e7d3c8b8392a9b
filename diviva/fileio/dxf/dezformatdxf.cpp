#include "diviva/fileio/dxf/dezformatdxf.h"

#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"
#include "diviva/fileio/dxf/dezwriterdxf.h"

namespace diviva
{

namespace
{

constexpr const char* kExtension = "dxf";
constexpr const char* kDescription = "AutoCAD DXF (*.dxf)";
constexpr DezWriterEntry kWriters[] = {{kExtension, kDescription, 0}};

constexpr const char* kDerivationItems[] = {"By layer", "By entity", "By block"};

constexpr DezOptionRow kDxfReader[] = {
    {"WeldVertices", EDezOptionKind::eBool, "Weld Vertices", 1, true},
    {"ObjectDerivation", EDezOptionKind::eEnum, "Object Derivation", 0, true, EDezOptionItems::eFixedUnique,
     kDerivationItems},
    {"ReferenceNode", EDezOptionKind::eBool, "Reference Node", 1, true},
};

constexpr DezOptionRow kDxfWriter[] = {
    {"Deformation", EDezOptionKind::eBool, "Deformed Models", 1, true},
    {"Triangulate", EDezOptionKind::eBool, "Triangulate", 1, true},
};

} // namespace

void FillDxfReaderIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kImportAdvOpt, "Dxf", "Dxf", kDxfReader, false, true, false});
}

void FillDxfWriterIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kExportAdvOpt, "Dxf", "Dxf", kDxfWriter, false, true, false});
}

constinit const DezFormatDescriptor kDezFormatDxf{
    .mReaderExtension = kExtension,
    .mReaderDescription = kDescription,
    .mMakeReader = DezReaderDxf::Make,
    .mFillReaderOptions = FillDxfReaderIOSettings,
    .mWriters = kWriters,
    .mMakeWriter = DezWriterDxf::Make,
    .mFillWriterOptions = FillDxfWriterIOSettings,
    .mOptionPaths = kDxfOptionPaths,
};

} // namespace diviva
