/*
 * Builds the constant OBJ format descriptor, which ties the extension and description to the
 * reader and writer factories and to the functions that fill their options. Those functions pass
 * the option tables here to DezFillOptionGroup, one group for import and one for export.
 */
#include "diviva/fileio/obj/dezformatobj.h"

#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/obj/dezreaderobj.h"
#include "diviva/fileio/obj/dezwriterobj.h"

namespace diviva
{

namespace
{

constexpr const char* kExtension = "obj";
constexpr const char* kDescription = "Alias OBJ (*.obj)";
constexpr DezWriterEntry kWriters[] = {{kExtension, kDescription, 0}};

// The row names are also the last parts of the paths in kObjOptionPaths, so both must change
// together.
constexpr DezOptionRow kObjReader[] = {
    {"ReferenceNode", EDezOptionKind::eBool, "Reference Node", 1, true},
};

constexpr DezOptionRow kObjWriter[] = {
    {"Triangulate", EDezOptionKind::eBool, "Triangulate", 1, true},
    {"Deformation", EDezOptionKind::eBool, "Deformation", 1, true},
};

} // namespace

void FillObjReaderIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kImportFileFormat, "Obj", "Obj", kObjReader, false, false, false});
}

void FillObjWriterIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kExportFileFormat, "Obj", "Obj", kObjWriter, false, false, false});
}

// constinit forces compile-time initialization, so static initializers in other files can already
// read the descriptor.
constinit const DezFormatDescriptor kDezFormatObj{
    .mReaderExtension = kExtension,
    .mReaderDescription = kDescription,
    .mMakeReader = DezReaderObj::Make,
    .mFillReaderOptions = FillObjReaderIOSettings,
    .mWriters = kWriters,
    .mMakeWriter = DezWriterObj::Make,
    .mFillWriterOptions = FillObjWriterIOSettings,
    .mOptionPaths = kObjOptionPaths,
    .mWritesCornerSets = true,
    .mWritesNormalsPerCorner = true,
    .mCopiesTexturesBeside = true,
};

} // namespace diviva
