/*
 * Searches and edits the chunk tree of a 3DS file through lists that are built when first needed.
 * The Find functions first run the matching Update function, which, when its dirty flag is set,
 * walks the tree and refills the list; for named objects and node tags it also records positions
 * by kind and by name, so lookups need no tree walk for those. Deletes and copies change the tree
 * and set the flag again, because list entries hold plain pointers into it. Code that adds or
 * removes such chunks by another route must set the flag too. Errors go to a shared list, which
 * many steps test with ftkPending before going on.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include "diviva/objects/dezalloc.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace diviva
{

/// The first entry of each name in the named-object list and, per node tag, in
/// the node-tag list.
struct nameindex3ds
{
    // Maps a name to its position in objList, not to the chunk, so the map has meaning only beside
    // the list it was filled with.
    std::unordered_map<std::string, uint32_t> objects;
    std::unordered_map<std::string, uint32_t> nodes; // keyed by the tag's low byte and the name
};

namespace
{
nameindex3ds& names(database3ds* db)
{
    // Created on first use and then kept until ReleaseDatabase3ds; the update functions clear its
    // maps instead of replacing it.
    if (!db->nameIndex)
        db->nameIndex = DezNew<nameindex3ds>();
    return *db->nameIndex;
}

// The tag has to be part of the key because a camera or spotlight node and its target share one
// name. The node tags are seven consecutive values, so their low bytes always differ and one
// character is enough.
std::string nodeKey(chunktag3ds tag, const char* name)
{
    std::string key(1, static_cast<char>(tag & 0xFF));
    key += name;
    return key;
}

void releaseIndex(kindindex3ds& index)
{
    sm_free(index.entries);
    index.entries = nullptr;
    index.count = 0;
}

// The array is allocated once, at the first entry of a kind, with room for the whole list. A list
// position is added at most once per kind, so it never has to grow. Callers add in rising order,
// which keeps the n-th entry the n-th match in list order.
void addToIndex(kindindex3ds& index, uint32_t capacity, uint32_t position)
{
    if (!index.entries)
        index.entries = static_cast<uint32_t*>(sm_calloc(__FILE__, __LINE__, capacity, sizeof(uint32_t)));
    index.entries[index.count++] = position;
}

// Which kinds a named object holds, found in one walk of its subtree.
void kindsOf(chunk3ds* object, bool (&kinds)[kObjKinds3ds])
{
    for (bool& kind : kinds)
        kind = false;
    // Only the first light in the subtree decides between spotlight and omnilight. A light holding
    // DL_SPOTLIGHT sets light and spotlight; one without it sets light and omnilight; an object
    // with just a mesh leaves all three false.
    chunk3ds* light = nullptr;
    auto visit = [&](chunk3ds* c) {
        if (c->tag == N_TRI_OBJECT)
            kinds[kObjMesh3ds] = true;
        else if (c->tag == N_CAMERA)
            kinds[kObjCamera3ds] = true;
        else if (c->tag == N_DIRECT_LIGHT && !light)
            light = c;
    };
    visit(object);
    ChunkWalk3ds walk(object);
    while (chunk3ds* c = walk.Next())
        visit(c);
    kinds[kObjLight3ds] = light != nullptr;
    kinds[kObjSpotlight3ds] = light && ftkFind(light, DL_SPOTLIGHT);
    kinds[kObjOmnilight3ds] = light && !kinds[kObjSpotlight3ds];
}

// Gives the kind whose positions answer a lookup by tag, or -1 when the list has to be scanned. No
// tag leads to kObjOmnilight3ds, since that kind rests on a missing chunk; it is reached through
// FindNamedObjectOfKind3ds.
int objKindOf(chunktag3ds tag)
{
    switch (tag)
    {
    case N_TRI_OBJECT: return kObjMesh3ds;
    case N_DIRECT_LIGHT: return kObjLight3ds;
    case DL_SPOTLIGHT: return kObjSpotlight3ds;
    case N_CAMERA: return kObjCamera3ds;
    default: return -1;
    }
}

// The slower test for tags without a kind index: it searches the object's subtree on each call.
bool holds(chunk3ds* object, chunktag3ds tag)
{
    if (tag == DL_SPOTLIGHT)
    {
        chunk3ds* light = ftkFind(object, N_DIRECT_LIGHT);
        return light && ftkFind(light, DL_SPOTLIGHT);
    }
    return ftkFind(object, tag) != nullptr;
}

const char* stringOf(chunk3ds* c)
{
    auto* record = static_cast<chunkstring3ds*>(ReadChunkData3ds(c));
    return record ? record->value : nullptr;
}

// The name a node tag is listed under: its NODE_HDR name, with ".instance"
// for an object node that has an INSTANCE_NAME. Empty when it has no NODE_HDR.
bool nodeName(chunk3ds* node, char* out, size_t size, bool formatInstance)
{
    // The buffer is emptied first, so a caller that ignores a false result still has a valid
    // string.
    out[0] = '\0';
    chunk3ds* header = ftkFindNext(node->children, NODE_HDR);
    if (!header)
        return false;
    auto* hdr = static_cast<nodehdr3ds*>(ReadChunkData3ds(header));
    if (!hdr || !hdr->objName)
        return false;
    const char* instance = nullptr;
    if (node->tag == OBJECT_NODE_TAG && formatInstance)
        if (chunk3ds* inst = ftkFindNext(node->children, INSTANCE_NAME))
            instance = stringOf(inst);
    // An object node named Box with instance A becomes "Box.A". Without an instance name, or with
    // formatInstance false, it stays "Box". Text that doesn't fit is cut, and the result is still
    // terminated.
    if (instance)
        std::snprintf(out, size, "%s.%s", hdr->objName, instance);
    else
        std::snprintf(out, size, "%s", hdr->objName);
    return true;
}

// With direct set, only immediate children count as a match; otherwise a chunk deeper below top is
// accepted too. A missing chunk is made and added directly under top.
chunk3ds* ensureChild(chunk3ds* top, chunktag3ds tag, bool direct)
{
    chunk3ds* found = direct ? ftkFindNext(top->children, tag) : ftkFind(top, tag);
    if (found)
        return found;
    chunk3ds* made = nullptr;
    InitChunk3ds(&made);
    made->tag = tag;
    AddChildOrdered3ds(top, made);
    return made;
}

bool checkPair(database3ds* destination, database3ds* source)
{
    if (!destination || !source)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return false;
    }
    // The source is checked first, and the destination only if the source passes. Material
    // libraries are refused on both sides, as the copies need object or key-frame sections.
    return CheckDatabase3ds(source, false) && CheckDatabase3ds(destination, false);
}

// NULL_CHUNK means the type has no target. Targets themselves give NULL_CHUNK, which ends the
// recursion in copyNodeTag and DeleteNodeTagByNameAndType3ds after one step.
chunktag3ds targetOf(chunktag3ds type)
{
    return type == CAMERA_NODE_TAG ? TARGET_NODE_TAG : type == SPOTLIGHT_NODE_TAG ? L_TARGET_NODE_TAG : NULL_CHUNK;
}

void copyNodeTag(database3ds* destination, database3ds* source, chunk3ds* node, const char* name, chunktag3ds type)
{
    chunk3ds* kf = ensureChild(destination->topChunk, KFDATA, true);
    // Clears the way for the copy by removing the destination's node of this name and type along
    // with its target. It must come before the target is copied below, or it would delete the new
    // target.
    DeleteNodeTagByNameAndType3ds(destination, name, type);
    const chunktag3ds target = targetOf(type);
    if (target != NULL_CHUNK)
        if (chunk3ds* targetNode = FindNodeTagByNameAndType3ds(source, name, target))
            copyNodeTag(destination, source, targetNode, name, target);
    // An error while deleting or while copying the target stops here, before the node itself is
    // copied.
    if (ftkPending())
        return;
    chunk3ds* copy = nullptr;
    CopyChunk3ds(node, &copy);
    if (copy)
        AddChildOrdered3ds(kf, copy);
    destination->nodeListDirty = true;
}
} // namespace

void ReplaceChildCopies3ds(chunk3ds* top, chunktag3ds sectionTag, bool direct, chunk3ds* from,
                           const chunktag3ds* tags, unsigned int count)
{
    chunk3ds* section = ensureChild(top, sectionTag, direct);
    if (ftkPending())
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        chunk3ds* source = ftkFindNext(from->children, tags[i]);
        // A tag that the source lacks leaves the section's own child untouched. With two tags of
        // which the source holds just the second, only the second is replaced.
        if (!source)
            continue;
        if (chunk3ds* old = ftkFindNext(section->children, tags[i]))
            DeleteChunk3ds(old);
        chunk3ds* copy = nullptr;
        CopyChunk3ds(source, &copy);
        if (copy)
            AddChildOrdered3ds(section, copy);
        // Stops at the first error; the tags handled before it stay replaced.
        if (ftkPending())
            return;
    }
}

bool CheckDatabase3ds(database3ds* db, bool allowMaterialLibrary)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return false;
    }
    // A database that was initialised but not yet filled has no top chunk and ends here.
    if (!db->topChunk)
    {
        PushErrList3ds(ERR_INVALID_DATABASE);
        return false;
    }
    const chunktag3ds tag = db->topChunk->tag;
    if (tag != M3DMAGIC && tag != CMAGIC && !(allowMaterialLibrary && tag == MLIBMAGIC))
    {
        PushErrList3ds(ERR_WRONG_DATABASE);
        return false;
    }
    return true;
}

void InitDatabase3ds(database3ds** db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*db)
        *db = static_cast<database3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(database3ds)));
    database3ds* d = *db;
    d->topChunk = nullptr;
    d->objList = d->matList = d->nodeList = nullptr;
    // All flags start set, so the first lookup of each sort builds its list.
    d->objListDirty = d->matListDirty = d->nodeListDirty = true;
}

void CreateDatabase3ds(file3ds* file, database3ds* db)
{
    if (!file || !db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (file->mode != 1 && file->mode != 3)
        return;
    InitChunk3ds(&db->topChunk);
    if (ftkPending())
    {
        PushErrList3ds(ERR_CREATING_DATABASE);
        return;
    }
    db->topChunk->readIndex = file->index;
    // The seek and the header read take no file argument, so the context has to be set before
    // them.
    SetContext3ds(file);
    FileSeek3ds(0);
    ReadHeader3ds(&db->topChunk->tag, &db->topChunk->size);
    if (!ftkPending())
    {
        const chunktag3ds tag = db->topChunk->tag;
        // An unknown top tag ends the read without an error here. The chunk keeps the tag, and
        // CheckDatabase3ds later answers it with ERR_WRONG_DATABASE.
        if (tag != M3DMAGIC && tag != CMAGIC && tag != MLIBMAGIC)
            return;
        ReadChildren3ds(db->topChunk);
        // Parent names come last because they are worked out from the key-frame nodes, which must
        // have been read by then.
        if (!ftkPending())
            AssignParentNames(db);
    }
    if (ftkPending())
        PushErrList3ds(ERR_CREATING_DATABASE);
}

void ReleaseDatabase3ds(database3ds** db)
{
    if (!db || !*db)
        return;
    database3ds* d = *db;
    ReleaseChunk3ds(&d->topChunk);
    ReleaseChunkList3ds(&d->objList);
    ReleaseChunkList3ds(&d->matList);
    ReleaseChunkList3ds(&d->nodeList);
    for (kindindex3ds& index : d->objKinds)
        releaseIndex(index);
    for (kindindex3ds& index : d->nodeKinds)
        releaseIndex(index);
    // The name index holds C++ maps whose destructors must run, so it is released by the
    // counterpart of the DezNew in names(). The record itself is raw memory and goes to sm_free.
    DezDelete(d->nameIndex);
    sm_free(d);
    *db = nullptr;
}

void UpdateNamedObjectList3ds(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!db->objListDirty)
        return;
    db->objListDirty = false;
    ReleaseChunkList3ds(&db->objList);
    for (kindindex3ds& index : db->objKinds)
        releaseIndex(index);
    names(db).objects.clear();
    chunk3ds* mdata = ftkFind(db->topChunk, MDATA);
    // Finds the first named object; the loops below then follow its siblings, so the list covers
    // that one level of the tree.
    chunk3ds* first = mdata ? ftkFind(mdata, NAMED_OBJECT) : nullptr;
    uint32_t count = 0;
    for (chunk3ds* c = first; c; c = ftkFindNext(c->sibling, NAMED_OBJECT))
        ++count;
    if (ftkPending())
        count = 0;
    InitChunkList3ds(&db->objList, count);
    uint32_t i = 0;
    for (chunk3ds* c = first; c && i < count; c = ftkFindNext(c->sibling, NAMED_OBJECT), ++i)
    {
        const char* name = stringOf(c);
        if (ftkPending())
            return;
        db->objList->list[i].name = strdup3ds(name ? name : "");
        db->objList->list[i].chunk = c;
        // emplace keeps an existing key, so the first of several equal names wins: with "Box" at
        // positions 0 and 3, a lookup by name gives position 0.
        names(db).objects.emplace(db->objList->list[i].name, i);
        bool kinds[kObjKinds3ds];
        kindsOf(c, kinds);
        for (unsigned int k = 0; k < kObjKinds3ds; ++k)
            if (kinds[k])
                addToIndex(db->objKinds[k], count, i);
    }
}

void UpdateMatEntryList3ds(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!db->matListDirty)
        return;
    db->matListDirty = false;
    ReleaseChunkList3ds(&db->matList);
    chunk3ds* parent = ftkFind(db->topChunk, MDATA);
    // In a material library the entries sit below MLIBMAGIC, as there is no MDATA section.
    if (!parent)
        parent = ftkFind(db->topChunk, MLIBMAGIC);
    chunk3ds* first = parent ? ftkFind(parent, MAT_ENTRY) : nullptr;
    uint32_t count = 0;
    for (chunk3ds* c = first; c; c = ftkFindNext(c->sibling, MAT_ENTRY))
        ++count;
    if (ftkPending())
        count = 0;
    InitChunkList3ds(&db->matList, count);
    uint32_t i = 0;
    for (chunk3ds* c = first; c && i < count; c = ftkFindNext(c->sibling, MAT_ENTRY), ++i)
    {
        // Unlike a named object, a material keeps its name in a separate child chunk, and an entry
        // without that chunk ends the build with an error.
        chunk3ds* nameChunk = ftkFind(c, MAT_NAME);
        if (!nameChunk)
        {
            PushErrList3ds(ERR_INVALID_ARG);
            return;
        }
        const char* name = stringOf(nameChunk);
        if (ftkPending())
            return;
        db->matList->list[i].name = strdup3ds(name ? name : "");
        db->matList->list[i].chunk = c;
    }
}

void UpdateNodeTagList3ds(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!db->nodeListDirty)
        return;
    ReleaseChunkList3ds(&db->nodeList);
    for (kindindex3ds& index : db->nodeKinds)
        releaseIndex(index);
    names(db).nodes.clear();
    chunk3ds* kf = ftkFind(db->topChunk, KFDATA);
    uint32_t count = 0;
    if (kf)
        for (chunk3ds* c = kf->children; c; c = c->sibling)
            count += c->tag >= AMBIENT_NODE_TAG && c->tag <= SPOTLIGHT_NODE_TAG;
    InitChunkList3ds(&db->nodeList, count);
    // With no node tags the dirty flag stays set, so the next call counts again. The kind
    // positions and names were already cleared above, so lookups find nothing.
    if (count == 0)
        return;
    uint32_t i = 0;
    char name[160];
    for (chunk3ds* c = kf->children; c && i < count; c = c->sibling)
    {
        if (c->tag < AMBIENT_NODE_TAG || c->tag > SPOTLIGHT_NODE_TAG)
            continue;
        if (nodeName(c, name, sizeof name, true))
        {
            db->nodeList->list[i].name = strdup3ds(name);
            db->nodeList->list[i].chunk = c;
            addToIndex(db->nodeKinds[c->tag - AMBIENT_NODE_TAG], count, i);
            names(db).nodes.emplace(nodeKey(c->tag, name), i);
        }
        // A node without a readable name still takes up its slot but enters no index. Of three
        // nodes with the second nameless, positions 0 and 2 are indexed, and lookups by type count
        // just those two.
        ++i;
        if (ftkPending())
            break;
    }
    db->nodeListDirty = false;
}

chunk3ds* FindNamedObjectByIndex3ds(database3ds* db, chunktag3ds tag, unsigned int index)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    UpdateNamedObjectList3ds(db);
    if (!db->objList || db->objList->count == 0)
        return nullptr;
    const int kind = objKindOf(tag);
    if (kind >= 0)
    {
        const kindindex3ds& k = db->objKinds[kind];
        return index < k.count ? db->objList->list[k.entries[index]].chunk : nullptr;
    }
    // n counts the matches passed so far and rises only when an object holds the tag. With holders
    // at positions 2 and 5 and index 1, position 2 raises n to 1 and position 5 is returned.
    unsigned int n = 0;
    for (uint32_t i = 0; i < db->objList->count; ++i)
    {
        chunk3ds* c = db->objList->list[i].chunk;
        if (c && holds(c, tag) && n++ == index)
            return c;
    }
    return nullptr;
}

chunk3ds* FindNamedObjectOfKind3ds(database3ds* db, objkind3ds kind, unsigned int index)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    UpdateNamedObjectList3ds(db);
    // kind must be one of the five real kinds; kObjKinds3ds is the array's size and not a valid
    // index.
    const kindindex3ds& k = db->objKinds[kind];
    return db->objList && index < k.count ? db->objList->list[k.entries[index]].chunk : nullptr;
}

unsigned int CountNamedObjectsOfKind3ds(database3ds* db, objkind3ds kind)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return 0;
    }
    UpdateNamedObjectList3ds(db);
    return db->objKinds[kind].count;
}

chunk3ds* FindNamedObjectByName3ds(database3ds* db, const char* name)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    UpdateNamedObjectList3ds(db);
    if (!db->objList || !db->nameIndex)
        return nullptr;
    const auto found = db->nameIndex->objects.find(name);
    return found == db->nameIndex->objects.end() ? nullptr : db->objList->list[found->second].chunk;
}

chunk3ds* FindMatEntryByIndex3ds(database3ds* db, unsigned int index)
{
    if (!CheckDatabase3ds(db, true))
        return nullptr;
    UpdateMatEntryList3ds(db);
    if (ftkPending() || !db->matList || index >= db->matList->count)
        return nullptr;
    return db->matList->list[index].chunk;
}

chunk3ds* FindNodeTagByIndexAndType3ds(database3ds* db, unsigned int index, chunktag3ds type)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    UpdateNodeTagList3ds(db);
    // The range test must come before the subtraction below, whose result indexes the seven slots
    // of nodeKinds.
    if (ftkPending() || !db->nodeList || type < AMBIENT_NODE_TAG || type > SPOTLIGHT_NODE_TAG)
        return nullptr;
    const kindindex3ds& k = db->nodeKinds[type - AMBIENT_NODE_TAG];
    return index < k.count ? db->nodeList->list[k.entries[index]].chunk : nullptr;
}

chunk3ds* FindNodeTagByNameAndType3ds(database3ds* db, const char* name, chunktag3ds type)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    UpdateNodeTagList3ds(db);
    if (ftkPending() || !db->nodeList || !db->nameIndex || type < AMBIENT_NODE_TAG || type > SPOTLIGHT_NODE_TAG)
        return nullptr;
    const auto found = db->nameIndex->nodes.find(nodeKey(type, name));
    return found == db->nameIndex->nodes.end() ? nullptr : db->nodeList->list[found->second].chunk;
}

void DeleteChunkTypeByIndex3ds(database3ds* db, chunktag3ds tag, unsigned int index)
{
    chunk3ds* object = FindNamedObjectByIndex3ds(db, tag, index);
    if (object)
        DeleteChunk3ds(object);
    // The flag is set even if nothing was found, which costs one rebuild at the next lookup. The
    // finder has already reported a null database.
    if (db)
        db->objListDirty = true;
}

void DeleteNamedObjectByName3ds(database3ds* db, const char* name)
{
    chunk3ds* object = FindNamedObjectByName3ds(db, name);
    if (object)
        DeleteChunk3ds(object);
    if (db)
        db->objListDirty = true;
}

void CopyNamedObjectByIndex3ds(database3ds* destination, database3ds* source, chunktag3ds tag, unsigned int index)
{
    if (!checkPair(destination, source))
        return;
    chunk3ds* object = FindNamedObjectByIndex3ds(source, tag, index);
    if (!object)
        return;
    // The index serves only to pick the name; the copy by name then replaces a destination object
    // of the same name.
    const char* name = stringOf(object);
    CopyNamedObjectByName3ds(destination, source, name ? name : "");
}

void CopyNamedObjectByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkPair(destination, source))
        return;
    chunk3ds* object = FindNamedObjectByName3ds(source, name);
    if (!object)
        return;
    // The name is copied first: deleting in the destination may rebuild lists.
    char* kept = strdup3ds(name);
    chunk3ds* mdata = ensureChild(destination->topChunk, MDATA, false);
    // Any object of that name in the destination is deleted before the copy is added, so the copy
    // takes its place instead of standing behind it in name lookups.
    DeleteNamedObjectByName3ds(destination, kept);
    sm_free(kept);
    chunk3ds* copy = nullptr;
    CopyChunk3ds(object, &copy);
    if (copy)
        AddChildOrdered3ds(mdata, copy);
    destination->objListDirty = true;
}

void DeleteNodeTagByIndexAndType3ds(database3ds* db, unsigned int index, chunktag3ds type)
{
    if (!CheckDatabase3ds(db, false))
        return;
    chunk3ds* node = FindNodeTagByIndexAndType3ds(db, index, type);
    if (!node)
        return;
    const chunktag3ds target = targetOf(type);
    if (target != NULL_CHUNK)
    {
        char name[160];
        // The name is read from the node and its target removed while the node still exists. The
        // node itself goes last.
        if (nodeName(node, name, sizeof name, false))
            if (chunk3ds* targetNode = FindNodeTagByNameAndType3ds(db, name, target))
                DeleteChunk3ds(targetNode);
    }
    DeleteChunk3ds(node);
    db->nodeListDirty = true;
}

void DeleteNodeTagByNameAndType3ds(database3ds* db, const char* name, chunktag3ds type)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!CheckDatabase3ds(db, false))
        return;
    if (chunk3ds* node = FindNodeTagByNameAndType3ds(db, name, type))
    {
        DeleteChunk3ds(node);
        // The flag must be set before the recursive call below, whose lookup would otherwise read
        // a list that still points at the deleted chunk.
        db->nodeListDirty = true;
    }
    const chunktag3ds target = targetOf(type);
    // For a camera node this repeats the deletion with the same name and the target's tag. It also
    // runs when the node itself wasn't found, so a target left on its own is removed as well.
    if (target != NULL_CHUNK)
        DeleteNodeTagByNameAndType3ds(db, name, target);
}

void CopyNodeTagByNameAndType3ds(database3ds* destination, database3ds* source, const char* name, chunktag3ds type)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkPair(destination, source))
        return;
    chunk3ds* node = FindNodeTagByNameAndType3ds(source, name, type);
    if (!node)
        return;
    // The caller's string might lie inside a chunk that the copy deletes from the destination, so
    // a private copy is used until the work is done.
    char* kept = strdup3ds(name);
    copyNodeTag(destination, source, node, kept, type);
    sm_free(kept);
}

void CopyNodeTagByIndexAndType3ds(database3ds* destination, database3ds* source, unsigned int index,
                                  chunktag3ds type)
{
    if (!checkPair(destination, source))
        return;
    chunk3ds* node = FindNodeTagByIndexAndType3ds(source, index, type);
    if (!node)
        return;
    char name[50];
    nodeName(node, name, sizeof name, true);
    copyNodeTag(destination, source, node, name, type);
}

void CopyDatabase3ds(database3ds* source, database3ds* destination)
{
    if (!source || !destination)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // A source without a tree leaves the destination as it was.
    if (!source->topChunk)
        return;
    // A tree the destination held is released with it, and its lists, which
    // pointed into it, are rebuilt on their next use.
    ReleaseChunk3ds(&destination->topChunk);
    destination->objListDirty = destination->matListDirty = destination->nodeListDirty = true;
    CopyChunk3ds(source->topChunk, &destination->topChunk);
}

void DisconnectDatabase3ds(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Only the presence of a tree is required; the top tag isn't tested, so a material library can
    // be disconnected too.
    if (!db->topChunk)
    {
        PushErrList3ds(ERR_INVALID_DATABASE);
        return;
    }
    DisconnectChunk3ds(db->topChunk);
}

} // namespace diviva
