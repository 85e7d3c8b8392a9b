/*
 * Maps locale names to localizations that are loaded on demand from one folder. The first query
 * scans the folder and enters each locale found with a null value; GetLocalization later fills
 * that value from the file. The scan ends by making English current through GetLocalization, so
 * the two methods call each other and rely on the recursive mutex and on the order in which the
 * known flag is set. ResetKnownLocales destroys the loaded localizations and allows a new scan.
 */
#include "diviva/objects/dezlocalizationmanager.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfolder.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezsync.h"

#include <atomic>
#include <cstring>

namespace diviva
{

namespace
{

using LocaleTable = DezMap<DezString, DezLocalization*, DezStringCompareNoCase>;

// Holds a recursive mutex for one scope.
class Lock
{
public:
    explicit Lock(DezMutex& mutex) : mMutex(mutex) { mMutex.Acquire(); }
    ~Lock() { mMutex.Release(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    DezMutex& mMutex;
};

// True when `text` starts with `prefix`, ASCII letter case ignored.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // A text shorter than the prefix fails at its terminating zero, so nothing beyond it is read.
    for (; *prefix; ++text, ++prefix)
        if (lower(*text) != lower(*prefix))
            return false;
    return true;
}

} // namespace

struct DezLocalizationManager::Data
{
    // Must be recursive: GetLocalization holds it while GetLocalizationFileName takes it again,
    // and the scan holds it while it loads English.
    mutable DezMutex mMutex;
    DezString mFolder;
    DezString mPrefix;
    DezString mExtension{"xlf"};
    // Read once without the lock before a scan is attempted.
    std::atomic<bool> mKnownLocales{false};
    // A null value marks a locale that the scan found but whose file has not been loaded.
    LocaleTable mLocales;
    // Points to a localization owned by mLocales, so it has to be cleared together with the table.
    DezLocalization* mCurrent = nullptr;
};

DezLocalizationManager::DezLocalizationManager() : mData(DezNew<Data>()) {}

DezLocalizationManager::~DezLocalizationManager()
{
    // The table holds plain pointers, so the localizations are destroyed here before the table
    // goes.
    ResetKnownLocales();
    DezDelete(mData);
}

const char* DezLocalizationManager::GetLocalizationRepositoryFolder() const
{
    Lock lock(mData->mMutex);
    return mData->mFolder.Buffer();
}

void DezLocalizationManager::SetLocalizationRepositoryFolder(const char* folder)
{
    if (!folder || !*folder)
        return;
    // Changing the folder does not trigger a scan. After the first one, the known locales stay as
    // they are until ResetKnownLocales.
    Lock lock(mData->mMutex);
    mData->mFolder = folder;
}

const char* DezLocalizationManager::GetLocalizationBaseNamePrefix() const
{
    Lock lock(mData->mMutex);
    return mData->mPrefix.Buffer();
}

void DezLocalizationManager::SetLocalizationBaseNamePrefix(const char* prefix)
{
    if (!prefix || !*prefix)
        return;
    Lock lock(mData->mMutex);
    mData->mPrefix = prefix;
}

const char* DezLocalizationManager::SearchFolder() const
{
    // Takes no lock; both callers already hold it.
    return mData->mFolder.IsEmpty() ? "./" : mData->mFolder.Buffer();
}

DezString DezLocalizationManager::GetLocalizationFileName(const char* locale) const
{
    Lock lock(mData->mMutex);
    // Prefix "P" and locale "fr" give "P-fr.xlf"; a null locale gives "P-.xlf".
    DezString name = mData->mPrefix;
    name += "-";
    name += locale ? locale : "";
    name += ".";
    name += mData->mExtension;
    // The same folder the scan searches: an unset folder is the working folder, never "/".
    return DezPathUtils::Bind(SearchFolder(), name.Buffer(), true);
}

void DezLocalizationManager::InitializeKnownLocales()
{
    Data& data = *mData;
    if (data.mKnownLocales.load(std::memory_order_acquire))
        return;
    Lock lock(data.mMutex);
    // Another thread may have finished the scan while this one waited for the lock.
    if (data.mKnownLocales.load(std::memory_order_relaxed))
        return;

    const size_t prefixLength = data.mPrefix.GetLen();
    // Without a prefix the folder is not read, yet the flag is still set below, and
    // GetLocalization can still load a file by its built name.
    if (data.mLocales.GetCount() <= 1 && prefixLength > 0)
    {
        DezFolder folder;
        if (folder.Open(SearchFolder()))
        {
            do
            {
                const char* entry = folder.GetEntryName();
                // In this loop "continue" jumps to folder.Next(), so a rejected entry still
                // advances the scan.
                if (!StartsWithNoCase(entry, data.mPrefix.Buffer()))
                    continue;
                if (DezPathUtils::GetExtensionName(entry).Compare(data.mExtension.Buffer()) != 0)
                    continue;
                // P-fr.xlf: the text between the prefix and its separator, and the last ".".
                const char* dot = std::strrchr(entry, '.');
                const char* start = entry + prefixLength + 1;
                // For "P-fr.xlf" with prefix "P", start is at 2 and the dot at 4, which leaves
                // "fr". For "P-.xlf" both are at 2, so there is no locale name and the entry is
                // skipped.
                if (!dot || start >= dot)
                    continue;
                // An entry already known keeps the localization it may have loaded.
                data.mLocales.Insert(DezString(start, size_t(dot - start)), nullptr);
            } while (folder.Next());
        }
    }
    // Set before English is loaded: GetLocalization calls this method again and would otherwise
    // recurse without end. A thread that sees the flag early still waits for the mutex before it
    // reads the table.
    data.mKnownLocales.store(true, std::memory_order_release);
    if (!data.mCurrent)
        data.mCurrent = GetLocalization("en");
}

void DezLocalizationManager::ResetKnownLocales()
{
    Data& data = *mData;
    Lock lock(data.mMutex);
    // Pointers obtained earlier from GetLocalization or GetCurrentLocalization are invalid after
    // this loop.
    for (LocaleTable::RecordType* record = data.mLocales.GetFirst(); record;
         record = LocaleTable::GetNext(record))
        DezDelete(record->GetValue());
    data.mLocales.Clear();
    data.mCurrent = nullptr;
    data.mKnownLocales.store(false, std::memory_order_release);
}

int DezLocalizationManager::GetKnownLocaleCount()
{
    InitializeKnownLocales();
    Lock lock(mData->mMutex);
    return mData->mLocales.GetCount();
}

DezString DezLocalizationManager::GetKnownLocale(int index)
{
    InitializeKnownLocales();
    Lock lock(mData->mMutex);
    const LocaleTable& table = mData->mLocales;
    if (index < 0 || index >= table.GetCount())
        return DezString();
    const LocaleTable::RecordType* record = table.GetFirst();
    for (int i = 0; i < index; ++i)
        record = LocaleTable::GetNext(record);
    return record->GetKey();
}

DezLocalization* DezLocalizationManager::GetLocalization(const char* locale)
{
    if (!locale || !*locale)
        return nullptr;
    InitializeKnownLocales();
    Data& data = *mData;
    Lock lock(data.mMutex);
    const DezString name(locale);
    if (LocaleTable::RecordType* record = data.mLocales.Find(name))
    {
        if (!record->GetValue())
        {
            // The table holds the name as the file spells it; the file is found by
            // that spelling whatever letter case the caller used.
            const DezString& known = record->GetKey();
            // After a failed load the value stays null, so the next request tries the file again.
            record->SetValue(LoadXLIFF(known.Buffer(), GetLocalizationFileName(known.Buffer()).Buffer()));
        }
        return record->GetValue();
    }
    // A name the scan did not find is still tried as a file, for example one added since. A
    // failure leaves no entry behind.
    DezLocalization* loaded = LoadXLIFF(locale, GetLocalizationFileName(locale).Buffer());
    if (loaded)
    {
        // The table does not own the localization until Insert succeeds, so a throw there has to
        // delete it first.
        try
        {
            data.mLocales.Insert(name, loaded);
        }
        catch (...)
        {
            DezDelete(loaded);
            throw;
        }
    }
    return loaded;
}

bool DezLocalizationManager::SetCurrentLocalization(const char* locale)
{
    InitializeKnownLocales();
    Data& data = *mData;
    Lock lock(data.mMutex);
    // Choosing the current locale again, in whatever letter case, needs no lookup.
    if (data.mCurrent && locale && DezString(locale).CompareNoCase(data.mCurrent->GetLocaleName()) == 0)
        return true;
    DezLocalization* localization = GetLocalization(locale);
    if (!localization)
        return false;
    data.mCurrent = localization;
    return true;
}

DezLocalization* DezLocalizationManager::GetCurrentLocalization()
{
    InitializeKnownLocales();
    Lock lock(mData->mMutex);
    return mData->mCurrent;
}

} // namespace diviva
