// DezUserNotification: the slot through which the library collects notes for the user.
//
// A manager holds at most one notification object; nothing in a conversion creates
// one, so the manager's slot stays null and its users add nothing.
#pragma once

namespace diviva
{

class DezManager;

class DezUserNotification
{
public:
    virtual ~DezUserNotification() = default;
    /// Ends the manager's notification object, if any, and empties the manager's slot.
    static void Destroy(DezManager* manager);
};

} // namespace diviva
