// The formats every plug-in registry holds, listed once. Their order fixes the ids:
// readers 0 "dez" (the DEZ generations' one entry), 1 "dxf", 2 "obj", 3 "3ds",
// 4 "dae"; writers 0-2 DEZ 7 binary, ASCII, encrypted, 3-5 DEZ 6 likewise, 6 "dxf",
// 7 "obj", 8 "dae"; then the plug-ins that come from outside this system (readers
// 5-14, writers 9-16), listed so that their ids and options stand, but never made.
// Stored settings and callers rely on these ids: a new format goes at the end, so
// that no id moves.
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/dez5/dezformatdez5.h"
#include "diviva/fileio/dez6/dezformatdez6.h"
#include "diviva/fileio/dez7/dezformatdez7.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/obj/dezformatobj.h"

namespace diviva
{

namespace
{

// An outside plug-in with a reader only.
constexpr DezFormatDescriptor OutsideReader(const char* extension, const char* description,
                                            DezOptionFiller filler = FillOutsidePluginIOSettings)
{
    return {.mReaderExtension = extension, .mReaderDescription = description, .mFillReaderOptions = filler};
}

// An outside plug-in with a reader and a writer of the same extension and description.
constexpr DezFormatDescriptor OutsideReaderWriter(std::span<const DezWriterEntry> writer)
{
    return {.mReaderExtension = writer[0].mExtension,
            .mReaderDescription = writer[0].mDescription,
            .mFillReaderOptions = FillOutsidePluginIOSettings,
            .mWriters = writer,
            .mFillWriterOptions = FillOutsidePluginIOSettings};
}

constexpr DezWriterEntry kBvhWriter[] = {{"bvh", "Biovision BVH (*.bvh)", 0}};
constexpr DezWriterEntry kHtrWriter[] = {{"htr", "Motion Analysis HTR (*.htr)", 0}};
constexpr DezWriterEntry kTrcWriter[] = {{"trc", "Motion Analysis TRC (*.trc)", 0}};
constexpr DezWriterEntry kAsfWriter[] = {{"asf", "Acclaim ASF (*.asf)", 0}};
constexpr DezWriterEntry kAmcWriter[] = {{"amc", "Acclaim AMC (*.amc)", 0}};
constexpr DezWriterEntry kC3dWriter[] = {{"c3d", "Vicon C3D (*.c3d)", 0}};
constexpr DezWriterEntry kAoaWriter[] = {{"aoa", "Adaptive Optics AOA (*.aoa)", 0}};
constexpr DezWriterEntry kMcdWriter[] = {{"mcd", "Superfluo MCD (*.mcd)", 0}};

constexpr DezFormatDescriptor kAbc = OutsideReader("abc", "Alembic ABC (*.abc)");
constexpr DezFormatDescriptor kBvh = OutsideReaderWriter(kBvhWriter);
constexpr DezFormatDescriptor kHtr = OutsideReaderWriter(kHtrWriter);
constexpr DezFormatDescriptor kTrc = OutsideReaderWriter(kTrcWriter);
constexpr DezFormatDescriptor kAsf = OutsideReaderWriter(kAsfWriter);
constexpr DezFormatDescriptor kAmc = OutsideReaderWriter(kAmcWriter);
constexpr DezFormatDescriptor kC3d = OutsideReaderWriter(kC3dWriter);
constexpr DezFormatDescriptor kAoa = OutsideReaderWriter(kAoaWriter);
constexpr DezFormatDescriptor kMcd = OutsideReaderWriter(kMcdWriter);
constexpr DezFormatDescriptor kZip = OutsideReader("zip", "(*.zip)", FillZIPReaderIOSettings);

constexpr const DezFormatDescriptor* kBuiltInFormats[] = {
    &kDezFormatDez7,    &kDezFormatDez6, &kDezFormatDez5, &kDezFormatDxf, &kDezFormatObj, &kDezFormat3ds,
    &kDezFormatCollada, &kAbc,           &kBvh,           &kHtr,          &kTrc,          &kAsf,
    &kAmc,              &kC3d,           &kAoa,           &kMcd,          &kZip,
};

} // namespace

DezFormatList DezBuiltInFormats()
{
    return kBuiltInFormats;
}

} // namespace diviva
