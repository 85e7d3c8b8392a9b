#include "diviva/objects/dezusernotification.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"

namespace diviva
{

void DezUserNotification::Destroy(DezManager* manager)
{
    if (!manager)
        return;
    DezUserNotification* notification = manager->GetUserNotification();
    if (!notification)
        return;
    manager->SetUserNotification(nullptr);
    DezDelete(notification);
}

} // namespace diviva
