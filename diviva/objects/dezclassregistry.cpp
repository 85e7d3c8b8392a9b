/*
 * Keeps class records findable by name for the whole process and by type-name pair within one
 * index. Registering a new class builds a record and offers it to both; whichever record holds a
 * key first keeps it, and a new record that loses its name is remembered apart so that Release
 * still reaches it. Indexed records point back to their index, and Detach uses that link to clear
 * the entries before a record is freed. Keys of the name map point into the records, so that order
 * is binding.
 */
#include "diviva/objects/dezclassregistry.h"

#include "diviva/objects/dezbuiltinclasses.h"

#include <cstring>
#include <map>
#include <unordered_set>

namespace diviva
{

namespace
{

// FNV-1a over type name, a NUL and sub-type name, the bytes of the stored key.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Takes the running hash as an argument, so a key given in pieces hashes like the joined text.
uint64_t HashBytes(uint64_t h, std::string_view bytes)
{
    for (unsigned char c : bytes)
        h = (h ^ c) * kFnvPrime;
    return h;
}

std::string_view TextView(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

struct NameRegistry
{
    // Keys point into the records' names, which never change once built.
    std::map<std::string_view, DezClassIdInfo*> byName;
    // Records that lost their name to an older one; freed by Release.
    std::unordered_set<DezClassIdInfo*> outside;
};

NameRegistry& Names()
{
    // Built on first use, so registration from another file's static initialisation finds it
    // ready.
    static NameRegistry registry;
    return registry;
}

} // namespace

size_t DezClassTypeNameIndex::Hash::operator()(const std::string& key) const
{
    return static_cast<size_t>(HashBytes(kFnvOffset, key));
}

size_t DezClassTypeNameIndex::Hash::operator()(const KeyView& key) const
{
    uint64_t h = HashBytes(kFnvOffset, key.type);
    // One round for the NUL separator. Both overloads must agree for the same key: "A" with "B"
    // hashes the bytes A, 0, B here and in the stored string.
    h = (h ^ 0u) * kFnvPrime;
    return static_cast<size_t>(HashBytes(h, key.subType));
}

bool DezClassTypeNameIndex::Equal::operator()(const std::string& a, const KeyView& b) const
{
    const size_t t = b.type.size();
    // The length test comes first and keeps a[t] in range: names of 4 and 3 bytes need a key of 8,
    // with the NUL at index 4.
    return a.size() == t + 1 + b.subType.size() && a.compare(0, t, b.type) == 0 && a[t] == '\0' &&
           a.compare(t + 1, std::string::npos, b.subType) == 0;
}

DezClassTypeNameIndex::~DezClassTypeNameIndex()
{
    // Clears the back links, or Detach would later call Remove on an index that is gone.
    for (auto& entry : mEntries)
        entry.second->mTypeIndex = nullptr;
}

bool DezClassTypeNameIndex::Insert(const DezClassId& id)
{
    DezClassIdInfo* info = id.GetClassIdInfo();
    if (!info || info->mTypeIndex)
        return false;
    std::string key(info->mDezFileTypeName.Buffer(), info->mDezFileTypeName.GetLen());
    key.push_back('\0');
    key.append(info->mDezFileSubTypeName.Buffer(), info->mDezFileSubTypeName.GetLen());
    if (!mEntries.emplace(std::move(key), info).second)
        return false;
    info->mTypeIndex = this;
    return true;
}

DezClassId DezClassTypeNameIndex::Find(const char* dezFileTypeName, const char* dezFileSubTypeName) const
{
    auto it = mEntries.find(KeyView{TextView(dezFileTypeName), TextView(dezFileSubTypeName)});
    return DezClassId(it == mEntries.end() ? nullptr : it->second);
}

bool DezClassTypeNameIndex::Remove(const DezClassId& id)
{
    DezClassIdInfo* info = id.GetClassIdInfo();
    if (!info || info->mTypeIndex != this)
        return false;
    auto hit = mEntries.find(
        KeyView{TextView(info->mDezFileTypeName.Buffer()), TextView(info->mDezFileSubTypeName.Buffer())});
    // The current names may lead to nothing or to another record's entry, hence the identity check
    // before erasing.
    if (hit != mEntries.end() && hit->second == info)
    {
        mEntries.erase(hit);
    }
    else
    {
        // The record's names changed after it was indexed: find its entry by record.
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
        {
            if (it->second == info)
            {
                mEntries.erase(it);
                break;
            }
        }
    }
    info->mTypeIndex = nullptr;
    return true;
}

namespace DezClassRegistry
{

DezClassId Register(DezClassTypeNameIndex* index, const char* name, const DezClassId& parent,
                    DezObjectAllocator allocator, const char* dezFileTypeName, const char* dezFileSubTypeName)
{
    DezClassId id(name, parent, allocator, dezFileTypeName, dezFileSubTypeName);
    NameRegistry& r = Names();
    DezClassIdInfo* info = id.GetClassIdInfo();
    if (!r.byName.emplace(std::string_view(info->mName.Buffer(), info->mName.GetLen()), info).second)
        r.outside.insert(info);
    if (index && dezFileTypeName)
        index->Insert(id);
    return id;
}

bool Register(const DezClassId& id)
{
    DezClassIdInfo* info = id.GetClassIdInfo();
    if (!info)
        return false;
    Names().byName.emplace(std::string_view(info->mName.Buffer(), info->mName.GetLen()), info);
    return true;
}

DezClassId Override(DezClassId id, DezObjectAllocator allocator)
{
    id.Override(allocator);
    return id;
}

void Unregister(DezClassId& id)
{
    id.Destroy();
}

DezClassId Find(const char* name)
{
    const NameRegistry& r = Names();
    auto it = r.byName.find(TextView(name));
    return DezClassId(it == r.byName.end() ? nullptr : it->second);
}

int GetCount()
{
    return static_cast<int>(Names().byName.size());
}

DezClassId GetNext(const DezClassId& id)
{
    const NameRegistry& r = Names();
    DezClassIdInfo* info = id.GetClassIdInfo();
    if (!info)
        return DezClassId(r.byName.empty() ? nullptr : r.byName.begin()->second);
    auto it = r.byName.find(std::string_view(info->mName.Buffer(), info->mName.GetLen()));
    // The increment runs only when the entry is this very record, so a record that lost its name
    // ends the walk at once.
    if (it == r.byName.end() || it->second != info || ++it == r.byName.end())
        return DezClassId();
    return DezClassId(it->second);
}

void Release()
{
    NameRegistry& r = Names();
    // Destroy erases the entry through Detach, so the front is fetched anew on each turn; an
    // iterator kept across the call would be invalid.
    while (!r.byName.empty())
    {
        DezClassId id(r.byName.begin()->second);
        id.Destroy();
    }
    while (!r.outside.empty())
    {
        DezClassId id(*r.outside.begin());
        id.Destroy();
    }
}

void Detach(DezClassIdInfo* info)
{
    if (!info)
        return;
    NameRegistry& r = Names();
    auto it = r.byName.find(std::string_view(info->mName.Buffer(), info->mName.GetLen()));
    // A record that lost its name must not take the winner's entry with it.
    if (it != r.byName.end() && it->second == info)
        r.byName.erase(it);
    r.outside.erase(info);
    if (info->mTypeIndex)
        info->mTypeIndex->Remove(DezClassId(info));
    DezForgetBuiltInClassId(info);
}

} // namespace DezClassRegistry

} // namespace diviva
