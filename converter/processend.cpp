#include "converter/processend.h"

#include "diviva/objects/dezmanager.h"

namespace scenebridge
{

namespace
{

bool gsProcessEndsAfterRun = false;

} // namespace

void set_process_ends_after_run(bool ends)
{
    gsProcessEndsAfterRun = ends;
}

bool leave_memory_at_exit()
{
    // Always freed under the address sanitizer, so that its leak check still finds real leaks.
    return !kAddressSanitizerBuild && gsProcessEndsAfterRun;
}

void destroy_unless_exiting(diviva::DezManager* manager)
{
    if (manager && !leave_memory_at_exit())
        manager->Destroy();
}

} // namespace scenebridge
