// The document check and the notification both the COLLADA reader and writer use
// (see dezcolladautils.h).
#include "diviva/fileio/collada/dezcolladautils.h"

#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

// Failure shows twice, as the null result and as eFailure in `status`; on success `status` is left
// as it came.
DezScene* DAE_SceneOf(DezDocument* document, DezStatus& status)
{
    if (!document)
    {
        status.SetCode(DezStatus::eFailure, "Invalid document handle");
        return nullptr;
    }
    // This test has to come before the static_cast below, which checks nothing itself.
    if (!document->Is<DezScene>())
    {
        status.SetCode(DezStatus::eFailure, "Document not supported");
        return nullptr;
    }
    return static_cast<DezScene*>(document);
}

void DAE_Notify(DezManager& manager, const char* prefix, const DezString& text)
{
    // A manager without a user notification drops the text silently.
    if (DezUserNotification* notification = manager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, DezString(prefix) + text);
}

} // namespace diviva
