/*
 * Binds the DEZ 7 reader and writer factories, the majors 7 to 8 and the writer table into one
 * constant descriptor. Writers are made from that descriptor too, with the sub-id choosing the
 * export mode.
 */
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

// Initialized at compile time, so it is complete before any dynamic initializer runs.
constinit const DezFormatDescriptor kDezFormatDez7 = DezGenerationDescriptor(
    DezReaderDez7::Make, 7, 8, kWriters, DezWriterDez7::Make, kDez7WriterVersions);

DezWriter* CreateWriter_DEZ_7(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    return DezCreateFormatWriter(kDezFormatDez7, subId, manager, exporter, id);
}

} // namespace diviva
