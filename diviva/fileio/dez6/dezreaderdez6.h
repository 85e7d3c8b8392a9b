// DezReaderDez6: the reader plug-in for DEZ files of major version 6, binary,
// ASCII or encrypted.
//
// The importer opens the file through it, asks what the opening learned (axis
// system, frame rate, statistics, version), runs the options pass and calls Read
// once. The reader never touches bytes: it reads named fields through the DezIO
// it owns. Objects and connections are named by their full names ("Model::Scene").
// Every failure lands on the status given to the constructor. What the three DEZ
// generations answer alike comes from DezReaderFront.
#pragma once

#include "diviva/fileio/dezkit/dezreaderfront.h"

namespace diviva
{

class DezReaderDez6_Impl;

class DezReaderDez6 : public DezReaderFront<DezReaderDez6, DezReaderDez6_Impl>
{
public:
    /// Takes the importer's option tree; "RelaxedDezCheck" switches the strict data checks off.
    DezReaderDez6(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    /// The options pass on `io` when given, else on the open file, under the numeric locale "C".
    bool GetReadOptions(DezIO* io, bool parseFileAsNeeded) override;
    using DezReaderFront::GetReadOptions;

private:
    /// Opens the container and runs the open-time passes asked for.
    bool OpenWith(bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named) override;
};

// Instantiated in the generation's front source.
extern template class DezReaderFront<DezReaderDez6, DezReaderDez6_Impl>;

} // namespace diviva
