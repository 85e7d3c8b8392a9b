/*
 * Ties the DEZ 6 reader and writer factories and a table of three writer entries into one constant
 * descriptor, from which writers are made by sub-id.
 */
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

// constinit fills this at compile time, so static initialisers elsewhere can read it in any order.
constinit const DezFormatDescriptor kDezFormatDez6 = DezGenerationDescriptor(
    DezReaderDez6::Make, 6, 6, kWriters, DezWriterDez6::Make, kDez6WriterVersions);

DezWriter* CreateWriter_DEZ_6(DezManager& manager, DezExporter& exporter, int subId, int id)
{
    // The sub-id is not the export mode: sub-id 0 is the binary entry, whose mode is 1.
    return DezCreateFormatWriter(kDezFormatDez6, subId, manager, exporter, id);
}

} // namespace diviva
