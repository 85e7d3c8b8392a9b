#include "diviva/fileio/dez6/dezformatdez6.h"

#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezwriterdez6.h"
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/fileio/dezkit/dezformatshared.h"

namespace diviva
{

namespace
{

// The export mode of each entry: binary, ASCII, encrypted.
constexpr DezWriterEntry kWriters[] = {
    {kDezExtension, "DEZ 6.0 binary (*.dez)", 1},
    {kDezExtension, "DEZ 6.0 ascii (*.dez)", 0},
    {kDezExtension, "DEZ 6.0 encrypted (*.dez)", 2},
};

} // namespace

constinit const DezFormatDescriptor kDezFormatDez6{
    .mReaderExtension = kDezExtension,
    .mReaderDescription = kDezReaderDescription,
    .mMakeReader = DezReaderDez6::Make,
    .mFillReaderOptions = FillDezReaderIOSettings,
    .mFirstMajor = 6,
    .mLastMajor = 6,
    .mWriters = kWriters,
    .mMakeWriter = DezWriterDez6::Make,
    .mFillWriterOptions = FillDezWriterIOSettings,
    .mWriterVersions = kDez6WriterVersions,
    .mIsDEZ = true,
};

DezWriter* CreateWriter_DEZ_6(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    return DezCreateFormatWriter(kDezFormatDez6, subId, manager, exporter, id);
}

} // namespace diviva
