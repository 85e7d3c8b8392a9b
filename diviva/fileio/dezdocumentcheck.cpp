/*
 * Guards scene readers and writers: the null test comes first because the class test calls through
 * the pointer, and a passing document leaves the status untouched.
 */
#include "diviva/fileio/dezdocumentcheck.h"

#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezCheckSceneDocument(DezDocument* document, DezStatus& status)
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
