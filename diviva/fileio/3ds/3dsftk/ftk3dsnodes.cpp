/*
 * Builds a list of the node chunks under KFDATA in the shared ftkcontext3ds.nodeList, and uses it
 * to write each node's parent name into the tree or to print the nodes flat or as a hierarchy.
 * AssignParentNames clears the list, lets ParseDb add an entry per node chunk, then steps through
 * chunks and entries together. The print functions only read the list, so ParseDb has to fill it
 * first and ReleaseNodeList has to free it afterwards. The database type and release queries don't
 * use the list: they look at the top tag and at version records.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{
// The NODE_ID value of a node, or false when it has none or it cannot be read.
bool nodeId(chunk3ds* node, int16_t& id)
{
    chunk3ds* idChunk = ftkFind(node, NODE_ID);
    if (!idChunk)
        return false;
    auto* record = static_cast<short3ds*>(ReadChunkData3ds(idChunk));
    // The error flag is shared by the whole context, so an error still pending from an earlier
    // call also makes this read count as failed.
    const bool read = record && !ftkcontext3ds.ftkerr3ds;
    if (read)
        id = record->value;
    FreeFileChunkData3ds(idChunk);
    return read;
}

// Appends an entry at `tail` (the address of the list's last next pointer) and
// moves `tail` on; false when the entry is left incomplete.
bool addToNodeList(chunk3ds* node, _IdNode**& tail)
{
    // The entry is linked before its chunk is read, so an incomplete one can still be reached from
    // the list.
    _IdNode* entry = static_cast<_IdNode*>(sm_malloc(__FILE__, __LINE__, sizeof(_IdNode)));
    *tail = entry;
    tail = &entry->next;
    chunk3ds* header = ftkFind(node, NODE_HDR);
    if (!header)
        return false;
    auto* hdr = static_cast<nodehdr3ds*>(ReadChunkData3ds(header));
    if (!hdr || !hdr->objName || ftkcontext3ds.ftkerr3ds)
        return false;
    // The name is copied because the header's record, which owns the original, is freed at the
    // end.
    entry->name = strdup3ds(hdr->objName);
    // -1 marks a node without an id; ParseDb looks for it to decide whether to renumber.
    entry->id = -1;
    int16_t id = 0;
    if (nodeId(node, id))
        entry->id = id;
    entry->tag = node->tag;
    entry->parentId = hdr->parentIndex;
    // Other node kinds get no instance name, so they appear under their plain name.
    if (node->tag == OBJECT_NODE_TAG)
    {
        if (chunk3ds* inst = ftkFind(node, INSTANCE_NAME))
        {
            auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(inst));
            if (name && name->value)
                entry->instanceName = strdup3ds(name->value);
            FreeFileChunkData3ds(inst);
        }
    }
    FreeFileChunkData3ds(header);
    return true;
}

// Prints an entry and, below it, the entries whose parent it is. Parent ids that
// form a cycle are printed once round the cycle: no entry is printed twice.
void printNode(FILE* out, _IdNode* top, int level)
{
    std::vector<std::pair<_IdNode*, int>> stack{{top, level}};
    std::unordered_map<_IdNode*, bool> printed;
    while (!stack.empty())
    {
        auto [entry, depth] = stack.back();
        stack.pop_back();
        // An entry can be stacked twice when two entries share an id, since both then claim the
        // same children; the second time it is dropped here.
        if (printed[entry])
            continue;
        printed[entry] = true;
        for (int i = 0; i < depth; ++i)
            std::fputc('-', out);
        std::fprintf(out, "%s\n", entry->name ? entry->name : "");
        std::vector<_IdNode*> children;
        for (_IdNode* n = ftkcontext3ds.nodeList; n; n = n->next)
            if (n->parentId == entry->id && n != entry)
                children.push_back(n);
        // The stack gives back the last entry pushed, so children go on in reverse: for A, B, C
        // the order is C, B, A, and A with its whole subtree prints first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
}
} // namespace

uint16_t IsNode3ds(chunktag3ds tag)
{
    // Both ends count as nodes; the test relies on the node tags lying together in this range.
    return tag >= OBJECT_NODE_TAG && tag <= SPOTLIGHT_NODE_TAG ? 1 : 0;
}

void InitNodeList()
{
    if (ftkcontext3ds.nodeList)
        ReleaseNodeList();
}

void ReleaseNodeList()
{
    _IdNode* entry = ftkcontext3ds.nodeList;
    while (entry)
    {
        // The link is read before the entry that holds it is freed.
        _IdNode* next = entry->next;
        sm_free(entry->name);
        sm_free(entry->instanceName);
        sm_free(entry);
        entry = next;
    }
    // Without this, the next ParseDb or print would walk freed entries.
    ftkcontext3ds.nodeList = nullptr;
}

bool ParseDb(database3ds* db)
{
    // A null database or one without KFDATA is no failure: the list stays as it is.
    chunk3ds* kf = db ? ftkFind(db->topChunk, KFDATA) : nullptr;
    if (!kf)
        return true;
    // New entries go after those already present, so calls for several databases build one list
    // unless it is released in between.
    _IdNode** tail = &ftkcontext3ds.nodeList;
    while (*tail)
        tail = &(*tail)->next;
    bool anyWithoutId = false;
    for (chunk3ds* c = kf->children; c; c = c->sibling)
    {
        if (!IsNode3ds(c->tag))
            continue;
        // Keeps the address of the link that will point to the new entry, because addToNodeList
        // moves tail past it.
        _IdNode** at = tail;
        if (!addToNodeList(c, tail))
            return false;
        anyWithoutId = anyWithoutId || (*at)->id == -1;
    }
    // One missing id renumbers the whole list by position, replacing even the ids that were read:
    // 5, none, 7 become 0, 1, 2. Parent ids are left alone.
    if (anyWithoutId)
    {
        int16_t number = 0;
        for (_IdNode* n = ftkcontext3ds.nodeList; n; n = n->next)
            n->id = number++;
    }
    return true;
}

void AssignParentNames(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Leftover entries would shift the positions that pair chunks with entries below.
    InitNodeList();
    if (!ParseDb(db))
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* kf = ftkFind(db->topChunk, KFDATA);
    if (kf)
    {
        // The first entry of each id, found in constant time.
        std::unordered_map<int16_t, _IdNode*> byId;
        // emplace keeps the value already stored for a key, so with duplicate ids the first entry
        // in file order is the parent.
        for (_IdNode* n = ftkcontext3ds.nodeList; n; n = n->next)
            byId.emplace(n->id, n);
        // The list holds the node chunks in file order, so each chunk's own entry is
        // the one at its position: a node without NODE_ID (older programs write none)
        // is found by the number its position gave it, and its parent index, which
        // counts the same way, resolves.
        _IdNode* entry = ftkcontext3ds.nodeList;
        for (chunk3ds* node = kf->children; node && entry; node = node->sibling)
        {
            if (!IsNode3ds(node->tag))
                continue;
            _IdNode* self = entry;
            // The entry moves on before any of the skips below, so a node left without a parent
            // name can't put chunks and entries out of step.
            entry = entry->next;
            chunk3ds* header = ftkFind(node, NODE_HDR);
            // A parent id of -1 marks a top node, which gets no PARENT_NAME.
            if (!header || self->parentId == -1)
                continue;
            const auto parent = byId.find(self->parentId);
            if (parent == byId.end())
                continue;
            _IdNode* p = parent->second;
            char* joined = nullptr;
            const char* parentName = p->name ? p->name : "";
            if (p->instanceName)
            {
                // The 2 is for the dot and the terminator: "Box" and "a" need 3 + 1 + 2 = 6 bytes
                // for "Box.a".
                const size_t size = std::strlen(parentName) + std::strlen(p->instanceName) + 2;
                joined = static_cast<char*>(sm_malloc(__FILE__, __LINE__, size));
                std::snprintf(joined, size, "%s.%s", parentName, p->instanceName);
                parentName = joined;
            }
            // An existing PARENT_NAME is changed in place, which keeps the header from getting a
            // second one; its record stays loaded because the new name is held there.
            if (chunk3ds* existing = ftkFind(header, PARENT_NAME))
            {
                auto* record = static_cast<chunkstring3ds*>(ReadChunkData3ds(existing));
                if (record && record->value)
                {
                    sm_free(record->value);
                    record->value = strdup3ds(parentName);
                }
            }
            else
                kfAddParentName(header, parentName);
            // parentName may point into this buffer, so it is freed only after both branches have
            // copied the name.
            sm_free(joined);
        }
    }
    ReleaseNodeList();
}

void kfGetParentName(chunk3ds* chunk, char* buffer, unsigned long size)
{
    if (!buffer || size == 0)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // The caller gets an empty string when there is no parent name or it can't be read.
    buffer[0] = '\0';
    chunk3ds* parent = ftkFind(chunk, PARENT_NAME);
    if (!parent)
        return;
    auto* record = static_cast<chunkstring3ds*>(ReadChunkData3ds(parent));
    if (record && record->value && record->value[0])
    {
        const size_t length = std::strlen(record->value);
        // One byte is kept for the terminator: with size 8, a name of 10 characters is cut to 7
        // and one of 5 is kept whole.
        const size_t kept = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, record->value, kept);
        buffer[kept] = '\0';
        if (length > size)
            PushErrList3ds(ERR_INVALID_DATA);
    }
    FreeFileChunkData3ds(parent);
}

void kfAddParentName(chunk3ds* chunk, const char* name)
{
    if (!name || !chunk)
        return;
    chunk3ds* made = nullptr;
    InitChunk3ds(&made);
    // The tag comes before InitChunkData3ds, which is given only the chunk and so needs the tag to
    // choose the record type.
    made->tag = PARENT_NAME;
    auto* record = static_cast<chunkstring3ds*>(InitChunkData3ds(made));
    record->value = strdup3ds(name);
    AddChildOrdered3ds(chunk, made);
}

void PrintNodeList(FILE* out)
{
    for (_IdNode* n = ftkcontext3ds.nodeList; n; n = n->next)
    {
        if (n->instanceName)
            std::fprintf(out, "ID:%d\tName:%s.%s\tParent:%d\n", n->id, n->name ? n->name : "", n->instanceName,
                         n->parentId);
        else
            std::fprintf(out, "ID:%d\tName:%s\tParent:%d\n", n->id, n->name ? n->name : "", n->parentId);
    }
}

void PrintHierarchy(FILE* out)
{
    // Only entries whose chain of parents leads up to one with parent id -1 are printed.
    for (_IdNode* n = ftkcontext3ds.nodeList; n; n = n->next)
        if (n->parentId == -1)
            printNode(out, n, 0);
}

int GetDatabaseType3ds(database3ds* db)
{
    // 0 covers a null database, an empty one and an unknown top tag, all without raising an error.
    if (!db || !db->topChunk)
        return 0;
    switch (db->topChunk->tag)
    {
    case M3DMAGIC: return 1;
    case CMAGIC: return 2;
    case MLIBMAGIC: return 3;
    default: return 0;
    }
}

namespace
{
releaselevel3ds levelOf(long value)
{
    switch (value)
    {
    case 1: return releaseLevel1;
    case 2: return releaseLevel2;
    case 3: return releaseLevel3;
    default: return releaseLevelUndefined;
    }
}

// Tells a null argument from a database without a tree by the error it pushes; callers may read
// topChunk only after it returns true.
bool checkForRelease(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return false;
    }
    if (!db->topChunk)
    {
        PushErrList3ds(ERR_INVALID_DATABASE);
        return false;
    }
    return true;
}

releaselevel3ds versionLevel(database3ds* db, chunktag3ds tag)
{
    chunk3ds* version = ftkFind(db->topChunk, tag);
    // A missing version chunk gives the undefined level without raising an error.
    if (!version)
        return releaseLevelUndefined;
    auto* record = static_cast<long3ds*>(ReadChunkData3ds(version));
    const releaselevel3ds level = record ? levelOf(record->value) : releaseLevelUndefined;
    FreeFileChunkData3ds(version);
    return level;
}
} // namespace

releaselevel3ds GetM3dMagicRelease3ds(database3ds* db)
{
    // The order matters: the tag is read only once checkForRelease has shown that there is a top
    // chunk.
    if (!checkForRelease(db) || db->topChunk->tag != M3DMAGIC)
        return releaseLevelUndefined;
    return versionLevel(db, M3D_VERSION);
}

releaselevel3ds GetMeshRelease3ds(database3ds* db)
{
    if (!checkForRelease(db) || (db->topChunk->tag != M3DMAGIC && db->topChunk->tag != CMAGIC))
        return releaseLevelUndefined;
    return versionLevel(db, MESH_VERSION);
}

releaselevel3ds GetKfRelease3ds(database3ds* db)
{
    if (!checkForRelease(db) || (db->topChunk->tag != M3DMAGIC && db->topChunk->tag != CMAGIC))
        return releaseLevelUndefined;
    if (!ftkFind(db->topChunk, KFDATA))
        return releaseLevelUndefined;
    chunk3ds* header = ftkFind(db->topChunk, KFHDR);
    if (!header)
        return releaseLevelUndefined;
    auto* record = static_cast<kfhdr3ds*>(ReadChunkData3ds(header));
    releaselevel3ds level = releaseLevelUndefined;
    // Revisions don't match levels one to one, so levelOf isn't used: 5 means level 3, while 3 and
    // 4 are undefined.
    if (record)
        level = record->revision == 1 ? releaseLevel1
              : record->revision == 2 ? releaseLevel2
              : record->revision == 5 ? releaseLevel3
                                      : releaseLevelUndefined;
    FreeFileChunkData3ds(header);
    return level;
}

releaselevel3ds GetDatabaseRelease3ds(database3ds* db)
{
    switch (GetDatabaseType3ds(db))
    {
    case 1: return GetM3dMagicRelease3ds(db);
    case 2: return GetMeshRelease3ds(db);
    // A material library gets a fixed level; no version chunk is looked up for it.
    case 3: return releaseLevel3;
    default: return releaseLevelUndefined;
    }
}

} // namespace diviva
