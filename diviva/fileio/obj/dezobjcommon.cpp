#include "diviva/fileio/obj/dezobjcommon.h"

#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <sys/stat.h>

namespace diviva
{

bool DezObjIsRegularFile(const char* path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool DezObjCheckDocument(DezDocument* document, DezStatus& status)
{
    if (!document)
    {
        status.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    if (!document->GetClassId().Is(DezScene::ClassId))
    {
        status.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    return true;
}

} // namespace diviva
