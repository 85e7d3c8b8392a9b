/*
 * Binds the DEZ 5 reader's factory to majors 0 to 5 in a constant-initialized descriptor.
 */
#include "diviva/fileio/dez5/dezformatdez5.h"

#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dezkit/dezformatshared.h"

namespace diviva
{

constinit const DezFormatDescriptor kDezFormatDez5 = DezGenerationDescriptor(DezReaderDez5::Make, 0, 5);

} // namespace diviva
