// The log code's narrow use of the localization classes: a translation look-up and
// the sinks' localization manager. When the localization classes are not part of the
// build, texts pass unchanged and sinks have no localization manager.
#pragma once

namespace diviva
{

class DezLocalization;
class DezLocalizationManager;

/// The translation of `text` in the localization; `text` itself when it has none.
const char* DezLogLocalize(DezLocalization* localization, const char* text);
/// A new localization manager whose file-name prefix is `prefix`; null when the
/// localization classes are not built.
DezLocalizationManager* DezLogCreateLocalizationManager(const char* prefix);
/// Ends a manager made by DezLogCreateLocalizationManager; nothing for null.
void DezLogDestroyLocalizationManager(DezLocalizationManager* manager);
/// The manager's current localization; null for a null manager.
DezLocalization* DezLogCurrentLocalization(DezLocalizationManager* manager);

} // namespace diviva
