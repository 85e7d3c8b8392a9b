// The log code's narrow use of the localization classes: a translation look-up and
// the sinks' localization manager.
#pragma once

namespace diviva
{

class DezLocalization;
class DezLocalizationManager;

/// The translation of `text` in the localization; `text` itself when it has none.
const char* DezLogLocalize(DezLocalization* localization, const char* text);
/// A new localization manager whose file-name prefix is `prefix`.
DezLocalizationManager* DezLogCreateLocalizationManager(const char* prefix);
/// Ends a manager made by DezLogCreateLocalizationManager; nothing for null.
void DezLogDestroyLocalizationManager(DezLocalizationManager* manager);
/// The manager's current localization; null for a null manager.
DezLocalization* DezLogCurrentLocalization(DezLocalizationManager* manager);

} // namespace diviva
