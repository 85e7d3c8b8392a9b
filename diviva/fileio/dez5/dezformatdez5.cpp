#include "diviva/fileio/dez5/dezformatdez5.h"

#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dezkit/dezformatshared.h"

namespace diviva
{

constinit const DezFormatDescriptor kDezFormatDez5{
    .mReaderExtension = kDezExtension,
    .mReaderDescription = kDezReaderDescription,
    .mMakeReader = DezReaderDez5::Make,
    .mFillReaderOptions = FillDezReaderIOSettings,
    .mFirstMajor = 0,
    .mLastMajor = 5,
    .mIsDEZ = true,
};

} // namespace diviva
