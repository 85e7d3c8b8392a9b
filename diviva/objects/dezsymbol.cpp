#include "diviva/objects/dezsymbol.h"

#include "diviva/objects/dezalloc.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace diviva
{

namespace
{

// Standard-container allocator over the library's allocation hooks, so the tables'
// records come from DezMalloc like every other library block.
template <typename T> struct DezHookAllocator
{
    using value_type = T;
    DezHookAllocator() = default;
    template <typename U> DezHookAllocator(const DezHookAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(DezMalloc(DezAllocSize(n, sizeof(T)))); }
    void deallocate(T* p, size_t) { DezFree(p); }
    template <typename U> bool operator==(const DezHookAllocator<U>&) const { return true; }
};

std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}
std::string_view View(std::string_view text)
{
    return text;
}
std::string_view View(const DezString& text)
{
    return std::string_view(text.Buffer(), text.GetLen());
}

// Hashing and equality of texts, usable with a DezString or a plain string view so
// that look-ups need not copy the searched text.
struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    size_t operator()(const DezString& text) const { return (*this)(View(text)); }
};
struct TextEqual
{
    using is_transparent = void;
    template <typename A, typename B> bool operator()(const A& a, const B& b) const
    {
        return View(a) == View(b);
    }
};

struct SymbolKey
{
    DezString name;
    DezString realm;
};
struct SymbolKeyView
{
    std::string_view name;
    std::string_view realm;
};
SymbolKeyView View(const SymbolKey& key)
{
    return {View(key.name), View(key.realm)};
}
const SymbolKeyView& View(const SymbolKeyView& key)
{
    return key;
}

struct SymbolKeyHash
{
    using is_transparent = void;
    size_t operator()(const SymbolKeyView& key) const
    {
        const size_t h = std::hash<std::string_view>()(key.realm);
        return h ^ (std::hash<std::string_view>()(key.name) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
    size_t operator()(const SymbolKey& key) const { return (*this)(View(key)); }
};
struct SymbolKeyEqual
{
    using is_transparent = void;
    template <typename A, typename B> bool operator()(const A& a, const B& b) const
    {
        const SymbolKeyView& x = View(a);
        const SymbolKeyView& y = View(b);
        return x.name == y.name && x.realm == y.realm;
    }
};

// The (name, realm) table and the next number to hand out.
class DezSymbolTable
{
public:
    unsigned int AddSymbol(const char* name, const char* realm)
    {
        const SymbolKeyView key{View(name), View(realm)};
        auto found = mSymbols.find(key);
        if (found != mSymbols.end())
            return found->second;
        const unsigned int id = mNextID;
        mSymbols.emplace(SymbolKey{DezString(name), DezString(realm)}, id);
        ++mNextID;
        return id;
    }

private:
    std::unordered_map<SymbolKey, unsigned int, SymbolKeyHash, SymbolKeyEqual,
                       DezHookAllocator<std::pair<const SymbolKey, unsigned int>>>
        mSymbols;
    unsigned int mNextID = 1;
};

// Built on first use, so a symbol made by another source's static initialiser
// finds it ready; destroyed at process exit.
DezSymbolTable& SymbolTable()
{
    static DezSymbolTable table;
    return table;
}

// The interned strings. Set nodes never move, so a record's address is stable for
// as long as the table lives.
using StringSymbolMap = std::unordered_set<DezString, TextHash, TextEqual, DezHookAllocator<DezString>>;
StringSymbolMap* gStringSymbolMap = nullptr;

const DezString* Intern(const char* text)
{
    const std::string_view key = View(text);
    auto found = gStringSymbolMap->find(key);
    if (found == gStringSymbolMap->end())
        found = gStringSymbolMap->emplace(text ? text : "").first;
    return &*found;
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
