#include "diviva/sceneutils/dezloglocalization.h"

#include "diviva/objects/dezalloc.h"

#if __has_include("diviva/objects/dezlocalizationmanager.h")
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezlocalizationmanager.h"
#define DEZ_LOG_WITH_LOCALIZATION 1
#endif

namespace diviva
{

#ifdef DEZ_LOG_WITH_LOCALIZATION

const char* DezLogLocalize(DezLocalization* localization, const char* text)
{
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

#else

const char* DezLogLocalize(DezLocalization*, const char* text)
{
    return text ? text : "";
}

DezLocalizationManager* DezLogCreateLocalizationManager(const char*)
{
    return nullptr;
}

void DezLogDestroyLocalizationManager(DezLocalizationManager*) {}

DezLocalization* DezLogCurrentLocalization(DezLocalizationManager*)
{
    return nullptr;
}

#endif

} // namespace diviva
