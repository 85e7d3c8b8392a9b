// DezIOBase: the object base of the importer and the exporter.
//
// It holds the file name and the status object that the importer or exporter,
// and every reader or writer it creates, report into. Import and export objects
// are never written into files (the savable flag is cleared on construction).
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezIOSettings;

class DezIOBase : public DezObject
{
    DEZ_OBJECT_DECLARE(DezIOBase, DezObject)

public:
    /// Stores the file name and clears the status; true. The id and the tree are
    /// used by the importer and the exporter.
    virtual bool Initialize(const char* fileName, int pluginId = -1, DezIOSettings* settings = nullptr);
    /// A copy of the file name.
    virtual DezString GetFileName();
    /// The status every failure of this object, its reader or its writer is reported in.
    DezStatus& GetStatus() { return mStatus; }

    /// The registry's reader id for the name's extension; the native reader id when none.
    int DetectReaderFileFormat(const char* fileName);
    /// The same for writers.
    int DetectWriterFileFormat(const char* fileName);

protected:
    void Construct(const DezObject* from) override;
    /// The option-tree rules of the importer and exporter: a given tree becomes the
    /// caller's (an own tree is destroyed); without one an own tree is kept, or
    /// destroyed with `doNotCreate`; with no tree or the caller's, it is forgotten
    /// and, unless `doNotCreate`, a new own tree "IOSRoot" is made.
    void ChooseIOSettings(DezIOSettings* settings, bool doNotCreate);
    /// Destroys the tree when it is this object's own.
    void ReleaseIOSettings();

    DezStatus mStatus;
    DezString mFilename;
    DezIOSettings* mIOSettings = nullptr;
    /// Whether the tree was handed in (true also while there is none).
    bool mIOSettingsIsCallers = true;
};

} // namespace diviva
