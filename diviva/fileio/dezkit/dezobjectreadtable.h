// The table a DEZ reader dispatches its "Objects" records through: each row names
// a record type (and, where it matters, a sub-type and whether a scene must be the
// target) and the function that builds the object. Rows are tried in order and the
// first that matches reads the record, so a row for a type with any sub-type must
// follow the rows for that type's particular sub-types.
#pragma once

#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstring>
#include <optional>
#include <span>

namespace diviva
{

/// What a row asks of the document the record is read into.
enum class DezObjectTarget
{
    eAny,      ///< any target, even none
    eScene,    ///< a scene
    eNoScene,  ///< anything but a scene (none included)
    eDocument, ///< any document
};

/// One row of a reader's object table. `Record` is the reader's own description of
/// the record met; it holds the record's `mType`, `mSubType` and target `mDocument`.
template <class Record>
struct DezObjectReadRow
{
    const char* mType;                           ///< the record type; null matches every type
    const char* mSubType = nullptr;              ///< the sub-type; null matches every sub-type
    void (*mRead)(Record&) = nullptr;            ///< builds the object; null skips the record
    DezObjectTarget mTarget = DezObjectTarget::eAny;
};

/// True when `row` reads `record`.
template <class Record>
bool DezObjectRowMatches(const DezObjectReadRow<Record>& row, const Record& record)
{
    if (row.mType && std::strcmp(record.mType.Buffer(), row.mType) != 0)
        return false;
    if (row.mSubType && std::strcmp(record.mSubType.Buffer(), row.mSubType) != 0)
        return false;
    const bool scene = record.mDocument && record.mDocument->template Is<DezScene>();
    switch (row.mTarget)
    {
    case DezObjectTarget::eScene: return scene;
    case DezObjectTarget::eNoScene: return !scene;
    case DezObjectTarget::eDocument: return record.mDocument != nullptr;
    case DezObjectTarget::eAny: break;
    }
    return true;
}

/// Reads `record` through the first matching row of `table` (none: nothing is read).
/// An error reported before the record survives a reader that clears the status.
template <class Record>
void DezReadObjectRecord(std::span<const DezObjectReadRow<Record>> table, Record& record, DezStatus& status)
{
    // Only an error needs keeping: a copy of the status per record is not made.
    std::optional<DezStatus> saved;
    if (status.GetCode() != DezStatus::eSuccess)
        saved.emplace(status);
    for (const DezObjectReadRow<Record>& row : table)
    {
        if (!DezObjectRowMatches(row, record))
            continue;
        if (row.mRead)
            row.mRead(record);
        break;
    }
    if (saved && status.GetCode() == DezStatus::eSuccess)
        status = *saved;
}

} // namespace diviva
