#include "converter/processend.h"

#include "diviva/objects/dezmanager.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCENEBRIDGE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SCENEBRIDGE_ADDRESS_SANITIZER 1
#endif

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
#if defined(SCENEBRIDGE_ADDRESS_SANITIZER)
    // Always freed here, so that the leak check at exit still finds real leaks.
    return false;
#else
    return gsProcessEndsAfterRun;
#endif
}

void destroy_unless_exiting(diviva::DezManager* manager)
{
    if (manager && !leave_memory_at_exit())
        manager->Destroy();
}

} // namespace scenebridge
