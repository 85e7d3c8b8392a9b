#include "diviva/fileio/dez7/dezformatdez7.h"

#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/fileio/dezkit/dezformatshared.h"

namespace diviva
{

namespace
{

// The export mode of each entry: binary, ASCII, encrypted.
constexpr DezWriterEntry kWriters[] = {
    {kDezExtension, "DEZ binary (*.dez)", 1},
    {kDezExtension, "DEZ ascii (*.dez)", 0},
    {kDezExtension, "DEZ encrypted (*.dez)", 2},
};

} // namespace

constinit const DezFormatDescriptor kDezFormatDez7{
    .mReaderExtension = kDezExtension,
    .mReaderDescription = kDezReaderDescription,
    .mMakeReader = DezReaderDez7::Make,
    .mFillReaderOptions = FillDezReaderIOSettings,
    .mFirstMajor = 7,
    .mLastMajor = 8,
    .mWriters = kWriters,
    .mMakeWriter = DezWriterDez7::Make,
    .mFillWriterOptions = FillDezWriterIOSettings,
    .mWriterVersions = kDez7WriterVersions,
    .mIsDEZ = true,
};

DezWriter* CreateWriter_DEZ_7(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    return DezCreateFormatWriter(kDezFormatDez7, subId, manager, exporter, id);
}

} // namespace diviva
