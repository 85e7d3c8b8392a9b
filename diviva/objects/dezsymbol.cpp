#include "diviva/objects/dezsymbol.h"

#include "diviva/objects/dezalloc.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace diviva
{

namespace
{

std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}
std::string_view View(const DezString& text)
{
    return std::string_view(text.Buffer(), text.GetLen());
}
size_t HashText(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

// Open-addressing hash table of records, one DezMalloc block per record so that a
// record never moves while the table grows. Each slot keeps the record's hash, so
// probing compares texts only on a full hash match.
template <typename Record> class RecordTable
{
public:
    RecordTable() = default;
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;
    ~RecordTable()
    {
        for (size_t i = 0; i < mCapacity; ++i)
            DezDelete(mSlots[i].record);
        DezFree(mSlots);
    }

    /// The record of that hash for which match(record) holds, or null.
    template <typename Match> Record* Find(size_t hash, Match match) const
    {
        if (mCount == 0)
            return nullptr;
        const size_t mask = mCapacity - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = mSlots[i];
            if (!slot.record)
                return nullptr;
            if (slot.hash == hash && match(*slot.record))
                return slot.record;
        }
    }

    /// Add a record built from args under that hash (not present yet).
    template <typename... Args> Record* Add(size_t hash, Args&&... args)
    {
        // Grow before building, so a failed allocation leaves nothing half-added.
        if ((mCount + 1) * 2 > mCapacity)
            Rehash(mCapacity ? mCapacity * 2 : 64);
        Record* record = DezNew<Record>(std::forward<Args>(args)...);
        Place(hash, record);
        ++mCount;
        return record;
    }

private:
    struct Slot
    {
        size_t hash;
        Record* record;
    };

    void Place(size_t hash, Record* record)
    {
        const size_t mask = mCapacity - 1;
        size_t i = hash & mask;
        while (mSlots[i].record)
            i = (i + 1) & mask;
        mSlots[i] = Slot{hash, record};
    }

    void Rehash(size_t capacity)
    {
        Slot* old = mSlots;
        const size_t oldCapacity = mCapacity;
        mSlots = static_cast<Slot*>(DezCalloc(capacity, sizeof(Slot)));
        mCapacity = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].record)
                Place(old[i].hash, old[i].record);
        DezFree(old);
    }

    Slot* mSlots = nullptr;
    size_t mCapacity = 0; // a power of two, or 0
    size_t mCount = 0;
};

struct SymbolRecord
{
    SymbolRecord(const char* name, const char* realm, unsigned int id) : mName(name), mRealm(realm), mID(id)
    {
    }
    DezString mName;
    DezString mRealm;
    unsigned int mID;
};

size_t HashSymbol(std::string_view name, std::string_view realm)
{
    const size_t h = HashText(realm);
    return h ^ (HashText(name) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

// The (name, realm) table and the next number to hand out.
class DezSymbolTable
{
public:
    unsigned int AddSymbol(const char* name, const char* realm)
    {
        const std::string_view nameView = View(name);
        const std::string_view realmView = View(realm);
        const size_t hash = HashSymbol(nameView, realmView);
        const SymbolRecord* found =
            mSymbols.Find(hash, [&](const SymbolRecord& record)
                          { return View(record.mName) == nameView && View(record.mRealm) == realmView; });
        if (found)
            return found->mID;
        const unsigned int id = mSymbols.Add(hash, name, realm, mNextID)->mID;
        ++mNextID;
        return id;
    }

private:
    RecordTable<SymbolRecord> mSymbols;
    unsigned int mNextID = 1;
};

// Built on first use, so a symbol made by another source's static initialiser
// finds it ready; destroyed at process exit.
DezSymbolTable& SymbolTable()
{
    static DezSymbolTable table;
    return table;
}

// One interned text. The value is kept for the record's layout and never read.
struct StringSymbolRecord
{
    explicit StringSymbolRecord(const char* text) : mText(text) {}
    DezString mText;
    int mValue = 1;
};

using StringSymbolMap = RecordTable<StringSymbolRecord>;
StringSymbolMap* gStringSymbolMap = nullptr;

const DezString* Intern(const char* text)
{
    const std::string_view key = View(text);
    const size_t hash = HashText(key);
    StringSymbolRecord* record =
        gStringSymbolMap->Find(hash, [&](const StringSymbolRecord& r) { return View(r.mText) == key; });
    if (!record)
        record = gStringSymbolMap->Add(hash, text);
    return &record->mText;
}

} // namespace

DezSymbol::DezSymbol(const char* name, const char* realm) : mID(SymbolTable().AddSymbol(name, realm)) {}

DezStringSymbol::DezStringSymbol(const char* text)
{
    if (gStringSymbolMap)
        mRecord = Intern(text);
}

DezStringSymbol& DezStringSymbol::operator=(const char* text)
{
    mRecord = gStringSymbolMap && text ? Intern(text) : nullptr;
    return *this;
}

void DezStringSymbol::AllocateGlobalStringSymbolMap()
{
    if (!gStringSymbolMap)
        gStringSymbolMap = DezNew<StringSymbolMap>();
}

void DezStringSymbol::FreeGlobalStringSymbolMap()
{
    DezDelete(gStringSymbolMap);
    gStringSymbolMap = nullptr;
}

} // namespace diviva
