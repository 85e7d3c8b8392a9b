// DezLocalizationManager: one family of XLIFF files kept in one folder.
//
// The files are named prefix + "-" + locale + "." + extension ("xlf"), such as
// P-fr.xlf. The manager discovers the locales present in its folder on first use,
// loads a locale's file when it is first asked for, and keeps a current
// localization, English ("en") unless another is chosen. Every operation holds the
// manager's recursive lock, so one manager may be shared between threads.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezLocalization;

class DezLocalizationManager
{
public:
    /// No folder, no prefix, extension "xlf", no known locale yet.
    DezLocalizationManager();
    /// Destroys every localization it loaded.
    virtual ~DezLocalizationManager();

    DezLocalizationManager(const DezLocalizationManager&) = delete;
    DezLocalizationManager& operator=(const DezLocalizationManager&) = delete;

    /// The folder searched for the files; valid until the folder is set again.
    const char* GetLocalizationRepositoryFolder() const;
    /// Stores the folder; null or empty is ignored.
    void SetLocalizationRepositoryFolder(const char* folder);
    /// The file-name prefix; valid until the prefix is set again.
    const char* GetLocalizationBaseNamePrefix() const;
    /// Stores the prefix; null or empty is ignored.
    void SetLocalizationBaseNamePrefix(const char* prefix);
    /// The path of the locale's file in the folder ("./" when no folder is set), cleaned.
    DezString GetLocalizationFileName(const char* locale) const;

    /// Scans the folder for the locales once and makes English current when
    /// nothing is; later calls return at once until ResetKnownLocales.
    void InitializeKnownLocales();
    /// Forgets every locale and destroys the loaded localizations; the next query
    /// scans the folder again.
    void ResetKnownLocales();
    /// Number of known locales (scanning first when needed).
    int GetKnownLocaleCount();
    /// The known locale at `index` in name order, letter case ignored; empty outside the range.
    DezString GetKnownLocale(int index);
    /// The localization of the locale (letter case ignored), loaded on first request;
    /// null when the locale is empty or its file cannot be read. Owned by the manager.
    DezLocalization* GetLocalization(const char* locale);
    /// Makes the locale's localization current; false (current kept) when it cannot be loaded.
    bool SetCurrentLocalization(const char* locale);
    /// The current localization; null when English could not be loaded and none was chosen.
    DezLocalization* GetCurrentLocalization();

private:
    struct Data;
    /// The folder searched: the repository folder, or "./" when none is set.
    const char* SearchFolder() const;

    Data* mData;
};

} // namespace diviva
