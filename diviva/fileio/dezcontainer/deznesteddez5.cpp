// The plug point of the nested DEZ 5 documents, and the importer's and exporter's
// nested Import and Export that hand an open project to the plugged functions.
#include "diviva/fileio/dezcontainer/deznesteddez5.h"

#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{
// Keeps one process-wide pointer to a table of DEZ 5 functions and lets Import, GetImportOptions
// and Export forward an open container through it. Each of them rejects a null container first,
// then checks the table and the entry it needs before the call, and turns a missing entry or a
// false result into a failure status. The table is not copied and the pointer has no lock, so
// plugging has to be finished before nested work starts on another thread.
const DezNestedDez5Functions* gsNestedDez5 = nullptr;
} // namespace

void DezPlugNestedDez5(const DezNestedDez5Functions* functions)
{
    gsNestedDez5 = functions;
}

const DezNestedDez5Functions* DezGetNestedDez5()
{
    return gsNestedDez5;
}

bool DezImporter::Import(DezDocument* document, DezIO* io)
{
    if (!io)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    const DezNestedDez5Functions* dez5 = DezGetNestedDez5();
    // The class id test has to precede the static_cast, which checks nothing at run time.
    if (document && document->GetClassId().Is(DezScene::ClassId) && dez5 && dez5->mRead &&
        dez5->mRead(*this, mFileFormat, *static_cast<DezScene*>(document), *io))
        return true;
    mStatus.SetCode(DezStatus::eFailure);
    return false;
}

bool DezImporter::GetImportOptions(DezIO* io)
{
    if (!io)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    const DezNestedDez5Functions* dez5 = DezGetNestedDez5();
    if (dez5 && dez5->mReadOptions && dez5->mReadOptions(*this, mFileFormat, *io))
        return true;
    mStatus.SetCode(DezStatus::eFailure);
    return false;
}

bool DezExporter::Export(DezDocument* document, DezIO* io)
{
    if (!io)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not created");
        return false;
    }
    const DezNestedDez5Functions* dez5 = DezGetNestedDez5();
    if (dez5 && dez5->mWrite && dez5->mWrite(*this, mFileFormat, document, *io))
        return true;
    mStatus.SetCode(DezStatus::eFailure, "Out of disk space");
    return false;
}

bool DezExporter::GetExportOptions(DezIO* io)
{
    // No plugged function is asked here, because the table has no entry for writing options; a
    // non-null container is enough.
    if (io)
        return true;
    mStatus.SetCode(DezStatus::eFailure, "File not created");
    return false;
}

} // namespace diviva
