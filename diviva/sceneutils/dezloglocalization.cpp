/*
 * Gives the log code a text look-up that falls back to its input, and the making, query and ending
 * of a localization manager.
 */
#include "diviva/sceneutils/dezloglocalization.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezlocalizationmanager.h"

namespace diviva
{

const char* DezLogLocalize(DezLocalization* localization, const char* text)
{
    // With these fallbacks the result is never null; a text without translation comes back as the
    // caller's own pointer.
    if (!localization || !text)
        return text ? text : "";
    const char* translated = localization->GetLocalizedMessage(text);
    return translated ? translated : text;
}

DezLocalizationManager* DezLogCreateLocalizationManager(const char* prefix)
{
    DezLocalizationManager* manager = DezNew<DezLocalizationManager>();
    manager->SetLocalizationBaseNamePrefix(prefix);
    return manager;
}

void DezLogDestroyLocalizationManager(DezLocalizationManager* manager)
{
    DezDelete(manager);
}

DezLocalization* DezLogCurrentLocalization(DezLocalizationManager* manager)
{
    return manager ? manager->GetCurrentLocalization() : nullptr;
}

} // namespace diviva
