// DezLocalization: the translated texts of one locale, keyed by message id, and
// the XLIFF 1.2 files they are read from and written to.
//
// Every text a localization holds lives once in its string pool; the messages
// point into it. A localization has no lock: fill it on one thread, then read it
// from any number of threads.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

/// One message: id, source text and target text, pointing into the owning
/// localization's string pool.
struct DezLocalizationTriplet
{
    const char* mId = "";
    const char* mSource = "";
    const char* mTarget = "";
};

/// The messages of one locale.
class DezLocalization
{
public:
    /// An empty localization of that locale (DezNew; end it with DezDelete).
    static DezLocalization* Create(const char* localeName);
    explicit DezLocalization(const char* localeName);
    /// Frees the messages and every text of the pool.
    virtual ~DezLocalization();

    DezLocalization(const DezLocalization&) = delete;
    DezLocalization& operator=(const DezLocalization&) = delete;

    const char* GetLocaleName() const;
    /// Number of messages.
    int GetLocalizedCount() const;

    /// Stores the message under `id`, or under `source` when `id` is empty; nothing
    /// when `target` is null or both keys are empty. A later message with the same
    /// key replaces the earlier one.
    void AddLocalizedMessage(const char* id, const char* source, const char* target);
    /// The target text of `id`; otherwise `defaultText` when not null, else `id` itself.
    const char* GetLocalizedMessage(const char* id, const char* defaultText = nullptr) const;
    /// True when `id` is not empty and a message has it.
    bool HasLocalizedMessage(const char* id) const;
    /// Id, source and target of the message at `index` in id order (byte order);
    /// each output may be null. False outside 0 to count - 1. O(1) on a loaded
    /// localization; a message added later makes it walk the messages up to `index`.
    bool GetLocalizedMessageByIndex(int index, DezString* id, DezString* source, DezString* target) const;

private:
    friend bool LoadXLIFF(DezLocalization* localization, const char* path);
    friend bool SaveXLIFF(const DezLocalization* localization, const char* path);
    struct Data;

    /// Fills the position index (dropped again by the next new message).
    void BuildIndex();

    Data* mData;
};

/// Reads an XLIFF file into `localization`: false when it is null, the file does
/// not exist or is not XML. Only "file" elements translating from English into
/// the localization's locale contribute messages.
bool LoadXLIFF(DezLocalization* localization, const char* path);
/// A new localization of the locale filled from the file; null when reading failed.
DezLocalization* LoadXLIFF(const char* localeName, const char* path);
/// Writes the localization as an XLIFF 1.2 file; true when at least one byte was written.
bool SaveXLIFF(const DezLocalization* localization, const char* path);

} // namespace diviva
