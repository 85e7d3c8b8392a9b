// Symbols and interned strings: two process-wide tables that turn strings into
// cheap identities.
//
// DezSymbol numbers a (name, realm) pair: every symbol made from the same pair gets
// the same number, starting at 1 and never reused within the process.
// DezStringSymbol interns a text: all string symbols made from equal texts point at
// one shared copy, so they can be compared by pointer. The interned-string table
// lives from DezStringSymbol::AllocateGlobalStringSymbolMap (the first manager) to
// FreeGlobalStringSymbolMap (the last one).
//
// Neither table is locked: symbols are made from one thread at a time.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezSymbol
{
public:
    /// The number of (name, realm) in the process-wide table; a new pair gets the
    /// next number. Null texts count as empty ones.
    DezSymbol(const char* name, const char* realm);

    /// The symbol's number.
    unsigned int GetID() const { return mID; }

    bool operator==(const DezSymbol& other) const { return mID == other.mID; }
    bool operator!=(const DezSymbol& other) const { return mID != other.mID; }

private:
    unsigned int mID;
};

class DezStringSymbol
{
public:
    /// A null symbol.
    DezStringSymbol() = default;
    /// The interned copy of text (null counts as ""), added when absent; a null
    /// symbol while the interned-string table does not exist.
    explicit DezStringSymbol(const char* text);
    DezStringSymbol(const DezStringSymbol& other) = default;
    DezStringSymbol& operator=(const DezStringSymbol& other) = default;
    ~DezStringSymbol() { mRecord = nullptr; }

    /// The interned copy of text, added when absent; null when text is null or the
    /// table does not exist.
    DezStringSymbol& operator=(const char* text);

    /// The interned text, or null for a null symbol. Equal texts give the same
    /// pointer. A symbol kept past FreeGlobalStringSymbolMap must not be read.
    operator const char*() const { return mRecord ? mRecord->Buffer() : nullptr; }

    /// Create the empty interned-string table unless it exists.
    static void AllocateGlobalStringSymbolMap();
    /// Destroy every interned string and the table itself.
    static void FreeGlobalStringSymbolMap();

private:
    const DezString* mRecord = nullptr;
};

} // namespace diviva
