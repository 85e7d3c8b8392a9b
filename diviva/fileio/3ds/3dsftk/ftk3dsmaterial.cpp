/*
 * Decodes MAT_ENTRY chunks into material records and counts, lists, deletes and copies the
 * material entries of a database. A material embeds sixteen map slots, which are addressed by
 * chunk tag, and each slot may own a block of procedural data that has to be freed separately.
 * Lookups by name go through the database's matList, which is brought up to date before use;
 * deleting or copying an entry marks that list dirty. Entry and map readers decode a temporary
 * copy of one child chunk at a time and release it before moving on. After most calls into the
 * toolkit the code checks for a pending error and stops there.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <cstring>

namespace diviva
{

namespace
{
// Maps bytes to the 0 to 1 range, so 51 becomes 0.2. The float divisor matters, since integer
// division would turn values below 255 into 0.
fcolor3ds bytesColor(const color24_3ds& c)
{
    return fcolor3ds{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// The sixteen map slots of a material, by their chunk tag.
bitmap3ds* slotOf(material3ds* m, chunktag3ds tag)
{
    // The null result is an answer, not a failure: ReadMatEntryChunk3ds uses it to tell that a tag
    // is no map chunk and then tries procSlotOf.
    switch (tag)
    {
    case MAT_TEXMAP: return &m->textureMap;
    case MAT_TEXMASK: return &m->textureMask;
    case MAT_TEX2MAP: return &m->texture2Map;
    case MAT_TEX2MASK: return &m->texture2Mask;
    case MAT_OPACMAP: return &m->opacityMap;
    case MAT_OPACMASK: return &m->opacityMask;
    case MAT_BUMPMAP: return &m->bumpMap;
    case MAT_BUMPMASK: return &m->bumpMask;
    case MAT_SPECMAP: return &m->specularMap;
    case MAT_SPECMASK: return &m->specularMask;
    case MAT_SHINMAP: return &m->shininessMap;
    case MAT_SHINMASK: return &m->shininessMask;
    case MAT_SELFIMAP: return &m->selfIllumMap;
    case MAT_SELFIMASK: return &m->selfIllumMask;
    case MAT_REFLMAP: return &m->reflectMap;
    case MAT_REFLMASK: return &m->reflectMask;
    default: return nullptr;
    }
}

// The map slot that takes the procedural data of a MAT_SXP_... chunk.
bitmap3ds* procSlotOf(material3ds* m, chunktag3ds tag)
{
    // There is a tag here for the reflection mask but none for the reflection map, so reflectMap
    // receives no procedural data through this function.
    switch (tag)
    {
    case MAT_SXP_TEXT_DATA: return &m->textureMap;
    case MAT_SXP_TEXT_MASKDATA: return &m->textureMask;
    case MAT_SXP_TEXT2_DATA: return &m->texture2Map;
    case MAT_SXP_TEXT2_MASKDATA: return &m->texture2Mask;
    case MAT_SXP_OPAC_DATA: return &m->opacityMap;
    case MAT_SXP_OPAC_MASKDATA: return &m->opacityMask;
    case MAT_SXP_BUMP_DATA: return &m->bumpMap;
    case MAT_SXP_BUMP_MASKDATA: return &m->bumpMask;
    case MAT_SXP_SPEC_DATA: return &m->specularMap;
    case MAT_SXP_SPEC_MASKDATA: return &m->specularMask;
    case MAT_SXP_SHIN_DATA: return &m->shininessMap;
    case MAT_SXP_SHIN_MASKDATA: return &m->shininessMask;
    case MAT_SXP_SELFI_DATA: return &m->selfIllumMap;
    case MAT_SXP_SELFI_MASKDATA: return &m->selfIllumMask;
    case MAT_SXP_REFL_MASKDATA: return &m->reflectMask;
    default: return nullptr;
    }
}

// Collects the slot addresses so that resetting and releasing can loop over them. Each tag in the
// list must also have a case in slotOf, because the callers dereference the results without a null
// test.
void allSlots(material3ds* m, bitmap3ds* (&slots)[16])
{
    const chunktag3ds tags[16] = {MAT_TEXMAP, MAT_TEXMASK, MAT_TEX2MAP, MAT_TEX2MASK, MAT_OPACMAP, MAT_OPACMASK,
                                  MAT_BUMPMAP, MAT_BUMPMASK, MAT_SPECMAP, MAT_SPECMASK, MAT_SHINMAP, MAT_SHINMASK,
                                  MAT_SELFIMAP, MAT_SELFIMASK, MAT_REFLMAP, MAT_REFLMASK};
    for (unsigned int i = 0; i < 16; ++i)
        slots[i] = slotOf(m, tags[i]);
}

// The percentage below a chunk: INT_PERCENTAGE / 100, else FLOAT_PERCENTAGE, else 0.
float percentOf(chunk3ds* c)
{
    // An integer percentage of 35 gives 0.35, while a float percentage is returned unscaled. If
    // the integer chunk is there but cannot be read, the float chunk still gets its turn.
    if (chunk3ds* p = ftkFind(c, INT_PERCENTAGE))
        if (auto* value = static_cast<short3ds*>(ReadChunkData3ds(p)))
            return value->value / 100.0f;
    if (chunk3ds* p = ftkFind(c, FLOAT_PERCENTAGE))
        if (auto* value = static_cast<float3ds*>(ReadChunkData3ds(p)))
            return value->value;
    return 0.0f;
}

// The colour below a chunk; false when it holds neither COLOR_24 nor COLOR_F.
bool colorOf(chunk3ds* c, fcolor3ds& out)
{
    bool found = false;
    if (chunk3ds* b = ftkFind(c, COLOR_24))
    {
        if (auto* value = static_cast<color24_3ds*>(ReadChunkData3ds(b)))
            out = bytesColor(*value);
        // Finding the chunk is enough for success. If its data cannot be read, the function still
        // returns true and the output keeps its previous value.
        found = true;
    }
    else if (chunk3ds* f = ftkFind(c, COLOR_F))
    {
        if (auto* value = static_cast<colorf3ds*>(ReadChunkData3ds(f)))
            out = fcolor3ds{value->red, value->green, value->blue};
        found = true;
    }
    // A linear colour replaces the one read above but does not count as found. A chunk that holds
    // nothing but LIN_COLOR_24 changes the output and still returns false.
    if (chunk3ds* lin = ftkFind(c, LIN_COLOR_24))
        if (auto* value = static_cast<color24_3ds*>(ReadChunkData3ds(lin)))
            out = bytesColor(*value);
    return found;
}

// Spreads the flag word over separate fields. Each field is assigned on every call, so nothing
// remains from earlier flags. Where bits compete, the order of the tests decides: 0x11 gives
// tiling 2 because 0x10 is tested before 0x01.
void applyTiling(bitmap3ds* bitmap, uint16_t flags)
{
    bitmap->tiling = (flags & 0x10) ? 2 : (flags & 0x01) ? 3 : 1;
    bitmap->ignoreAlpha = (flags & 0x100) ? 1 : 0;
    bitmap->summedArea = (flags & 0x20) ? 1 : 0;
    bitmap->mirror = (flags & 0x02) ? 1 : 0;
    bitmap->negative = (flags & 0x08) ? 1 : 0;
    // The combined case has to be tested first, or 0xC0 would end as type 2 and never reach 3.
    // Likewise 0x200 is tested before 0x40, so 0x240 gives 4 and 0x40 alone gives 1.
    if ((flags & 0x80) && (flags & 0x40))
        bitmap->tintType = 3;
    else if (flags & 0x80)
        bitmap->tintType = 2;
    else if (flags & 0x200)
        bitmap->tintType = 4;
    else if (flags & 0x40)
        bitmap->tintType = 1;
    else
        bitmap->tintType = 0;
}

bool checkMaterials(database3ds* db)
{
    return CheckDatabase3ds(db, true);
}

// Returns the first entry whose name matches exactly, including case, or null without an error of
// its own if there is none. The chunk still belongs to the database, so callers must not release
// it.
chunk3ds* entryByName(database3ds* db, const char* name)
{
    if (!checkMaterials(db))
        return nullptr;
    // Deleting and copying only mark the list as dirty, so it has to be refreshed before its chunk
    // pointers are used.
    UpdateMatEntryList3ds(db);
    if (ftkPending() || !db->matList)
        return nullptr;
    // Entries without a name are skipped, since strcmp needs two real strings.
    for (uint32_t i = 0; i < db->matList->count; ++i)
        if (db->matList->list[i].name && std::strcmp(db->matList->list[i].name, name) == 0)
            return db->matList->list[i].chunk;
    return nullptr;
}

void copyEntry(database3ds* destination, chunk3ds* entry, const char* name)
{
    // In a material library the entries hang directly below the top chunk. Other databases keep
    // them below MDATA, which is created here when the destination has none yet.
    chunk3ds* parent = destination->topChunk;
    if (parent->tag != MLIBMAGIC)
    {
        parent = ftkFindNext(destination->topChunk->children, MDATA);
        if (!parent)
        {
            InitChunk3ds(&parent);
            parent->tag = MDATA;
            AddChildOrdered3ds(destination->topChunk, parent);
        }
    }
    char* kept = strdup3ds(name);
    // An entry of the same name is removed before the copy is added, so the copy replaces it and
    // does not become a second one. Having nothing to delete is not an error, but a failed
    // deletion stops the copy.
    DeleteMaterialByName3ds(destination, kept);
    sm_free(kept);
    if (ftkPending())
        return;
    chunk3ds* copy = nullptr;
    CopyChunk3ds(entry, &copy);
    if (copy)
        AddChildOrdered3ds(parent, copy);
    destination->matListDirty = true;
}

// Tests both pointers before using either, then checks the source; the destination is checked only
// if the source passes.
bool checkCopy(database3ds* destination, database3ds* source)
{
    if (!destination || !source)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return false;
    }
    return checkMaterials(source) && checkMaterials(destination);
}
} // namespace

// Overwrites the slot without freeing procData, so a caller that reuses a slot has to free that
// block first, as InitMaterial3ds does.
void InitBitmap3ds(bitmap3ds* bitmap)
{
    if (!bitmap)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    *bitmap = bitmap3ds{};
    bitmap->tiling = 1;
    bitmap->uScale = bitmap->vScale = 1.0f;
    bitmap->tint2 = fcolor3ds{1, 1, 1};
    bitmap->redTint = fcolor3ds{1, 0, 0};
    bitmap->greenTint = fcolor3ds{0, 1, 0};
    bitmap->blueTint = fcolor3ds{0, 0, 1};
}

void InitMaterial3ds(material3ds** handle)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // A new record has to arrive zeroed, because the loop below passes each slot's procData to
    // sm_free before anything has set it.
    if (!*handle)
        *handle = static_cast<material3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(material3ds)));
    material3ds* m = *handle;
    // A reused record gives up the procedural data of its maps.
    bitmap3ds* slots[16];
    allSlots(m, slots);
    for (bitmap3ds* slot : slots)
        sm_free(slot->procData);
    // The order matters: the procedural blocks are freed while their pointers still exist, then
    // the record is cleared, then the slots get their non-zero defaults. The slot addresses stay
    // valid throughout because the slots are part of the record itself.
    std::memset(m, 0, sizeof(material3ds));
    m->wireSize = 1.0f;
    m->shading = 3;
    m->cubicMapSize = 100;
    m->cubicFrameStep = 1;
    for (bitmap3ds* slot : slots)
        InitBitmap3ds(slot);
}

// The slots live inside the material, so only their procedural blocks need freeing on their own,
// and that has to happen before the record goes.
void ReleaseMaterial3ds(material3ds** handle)
{
    if (!handle || !*handle)
        return;
    bitmap3ds* slots[16];
    allSlots(*handle, slots);
    for (bitmap3ds* slot : slots)
        sm_free(slot->procData);
    sm_free(*handle);
    *handle = nullptr;
}

// Applies only the chunks it finds and does not reset the slot, so settings without a chunk keep
// what InitBitmap3ds or an earlier read put there. Tags without a case are ignored here, unlike in
// ReadMatEntryChunk3ds, which rejects them.
void GetBitmapChunk3ds(chunk3ds* mapChunk, bitmap3ds* bitmap)
{
    if (!mapChunk || !bitmap)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    for (chunk3ds* child = mapChunk->children; child; child = child->sibling)
    {
        chunk3ds* c = nullptr;
        CopyChunk3ds(child, &c);
        void* data = ReadChunkData3ds(c);
        if (data)
        {
            switch (c->tag)
            {
            // Both percentage forms write the same field, so the later child wins. An integer 75
            // is stored as 0.75, while the float form is stored as it is.
            case INT_PERCENTAGE: bitmap->percent = static_cast<short3ds*>(data)->value / 100.0f; break;
            case FLOAT_PERCENTAGE: bitmap->percent = static_cast<float3ds*>(data)->value; break;
            case MAT_MAPNAME: CopyName3ds(bitmap->name, 13, static_cast<chunkstring3ds*>(data)->value); break;
            case MAT_MAP_TILING: applyTiling(bitmap, static_cast<ushort3ds*>(data)->value); break;
            case MAT_MAP_TEXBLUR: bitmap->blur = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_USCALE: bitmap->uScale = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_VSCALE: bitmap->vScale = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_UOFFSET: bitmap->uOffset = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_VOFFSET: bitmap->vOffset = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_ANG: bitmap->rotation = static_cast<float3ds*>(data)->value; break;
            case MAT_MAP_COL1: bitmap->tint1 = bytesColor(*static_cast<color24_3ds*>(data)); break;
            case MAT_MAP_COL2: bitmap->tint2 = bytesColor(*static_cast<color24_3ds*>(data)); break;
            case MAT_MAP_RCOL: bitmap->redTint = bytesColor(*static_cast<color24_3ds*>(data)); break;
            case MAT_MAP_GCOL: bitmap->greenTint = bytesColor(*static_cast<color24_3ds*>(data)); break;
            case MAT_MAP_BCOL: bitmap->blueTint = bytesColor(*static_cast<color24_3ds*>(data)); break;
            default: break;
            }
        }
        ReleaseChunk3ds(&c);
    }
}

// Resets the record and then applies the entry's children in file order. On an error it stops
// where it is, leaving a partly filled material behind the handle that the caller still has to
// release. If an error is already pending on entry, the result is a material with nothing but
// defaults.
void ReadMatEntryChunk3ds(chunk3ds* entry, material3ds** handle)
{
    if (!entry || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (entry->tag != MAT_ENTRY)
    {
        PushErrList3ds(ERR_INVALID_CHUNK);
        return;
    }
    InitMaterial3ds(handle);
    material3ds* m = *handle;
    for (chunk3ds* child = entry->children; child && !ftkPending(); child = child->sibling)
    {
        // These tags are skipped on purpose, before any copying; in the switch they would reach
        // the default branch and abort the read with ERR_INVALID_CHUNK.
        if ((child->tag >= 0x8000 && child->tag <= 0x80FF) || child->tag == MAT_SHIN3PCT)
            continue;
        chunk3ds* c = nullptr;
        CopyChunk3ds(child, &c);
        // Errors inside the switch set this flag and do not return at once, so that the copied
        // chunk is still released below.
        bool stop = false;
        switch (c->tag)
        {
        case MAT_NAME:
            if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(c)))
                CopyName3ds(m->name, 17, name->value);
            break;
        // The result is ignored, so an ambient chunk without a colour is tolerated, while the same
        // gap in diffuse or specular ends the read with ERR_UNFOUND_CHUNK.
        case MAT_AMBIENT: colorOf(c, m->ambient); break;
        case MAT_DIFFUSE:
            if (!colorOf(c, m->diffuse))
            {
                PushErrList3ds(ERR_UNFOUND_CHUNK);
                stop = true;
            }
            break;
        case MAT_SPECULAR:
            if (!colorOf(c, m->specular))
            {
                PushErrList3ds(ERR_UNFOUND_CHUNK);
                stop = true;
            }
            break;
        case MAT_SHININESS: m->shininess = percentOf(c); break;
        case MAT_SHIN2PCT: m->shinStrength = percentOf(c); break;
        case MAT_REFBLUR: m->reflectBlur = percentOf(c); break;
        case MAT_TRANSPARENCY: m->transparency = percentOf(c); break;
        case MAT_XPFALL: m->transFalloff = percentOf(c); break;
        case MAT_SELF_ILPCT: m->selfIllumPct = percentOf(c); break;
        // Marks the falloff as inward by its sign, turning 0.35 into -0.35. This works on the
        // value read so far, so it depends on MAT_XPFALL coming earlier among the children.
        case MAT_XPFALLIN: m->transFalloff = -m->transFalloff; break;
        case MAT_SELF_ILLUM: m->selfIllum = 1; break;
        case MAT_TWO_SIDE: m->twoSided = 1; break;
        case MAT_ADDITIVE: m->additive = 1; break;
        case MAT_FACEMAP: m->faceMap = 1; break;
        case MAT_PHONGSOFT: m->soften = 1; break;
        case MAT_WIREABS: m->wireAbsolute = 1; break;
        case MAT_USE_XPFALL: m->useTransFalloff = 1; break;
        case MAT_USE_REFBLUR: m->useReflectBlur = 1; break;
        // MAT_WIRE and MAT_SHADING write the same field, so whichever comes later in the entry
        // decides the shading.
        case MAT_WIRE: m->shading = 0; break;
        case MAT_SHADING:
            if (auto* value = static_cast<short3ds*>(ReadChunkData3ds(c)))
                m->shading = static_cast<uint32_t>(static_cast<int32_t>(value->value));
            break;
        case MAT_WIRESIZE:
            if (auto* value = static_cast<float3ds*>(ReadChunkData3ds(c)))
                m->wireSize = value->value;
            break;
        case MAT_ACUBIC:
            if (auto* cubic = static_cast<matacubic3ds*>(ReadChunkData3ds(c)))
            {
                m->useAutoCubic = 1;
                // Both options count only when bit 0x01 is set as well: flags 0x19 switch both on,
                // whereas 0x18 leaves both off.
                m->cubicOption8 = (cubic->flags & 0x01) && (cubic->flags & 0x08);
                m->cubicOption16 = (cubic->flags & 0x01) && (cubic->flags & 0x10);
                m->cubicMapSize = cubic->mapSize;
                m->cubicFrameStep = cubic->frameInterval;
            }
            break;
        default:
            // What is left is either a map, procedural data for a map, or an unknown tag, and they
            // are tried in that order.
            if (bitmap3ds* slot = slotOf(m, c->tag))
            {
                GetBitmapChunk3ds(c, slot);
                // The bump amount has its own chunk, which GetBitmapChunk3ds does not handle. It
                // is applied after that call so that it overrides a general percentage; a value of
                // 30 gives 0.3.
                if (c->tag == MAT_BUMPMAP)
                    if (chunk3ds* bump = ftkFind(c, MAT_BUMP_PERCENT))
                        if (auto* value = static_cast<short3ds*>(ReadChunkData3ds(bump)))
                            slot->percent = value->value / 100.0f;
            }
            else if (bitmap3ds* procSlot = procSlotOf(m, c->tag))
            {
                if (auto* bytes = static_cast<chunkbytes3ds*>(ReadChunkData3ds(c)))
                {
                    // The block is moved from the chunk to the slot. A block left by an earlier
                    // chunk for the same slot is freed first, and the chunk's pointer and size are
                    // cleared so that releasing the copy does not free data the material now owns.
                    sm_free(procSlot->procData);
                    procSlot->procDataSize = bytes->size;
                    procSlot->procData = bytes->data;
                    bytes->data = nullptr;
                    bytes->size = 0;
                }
            }
            else
            {
                PushErrList3ds(ERR_INVALID_CHUNK);
                stop = true;
            }
            break;
        }
        ReleaseChunk3ds(&c);
        if (stop)
            return;
    }
}

// Zero can mean a null database, a missing list or a list without entries; of these, only the null
// database is reported here as an error.
unsigned int GetMaterialCount3ds(database3ds* db)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return 0;
    }
    UpdateMatEntryList3ds(db);
    return db->matList ? db->matList->count : 0;
}

void GetMaterialNameList3ds(database3ds* db, namelist3ds** list)
{
    if (!db || !list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    UpdateMatEntryList3ds(db);
    InitNameList3ds(list, 0);
    // An entry without a name is added as an empty string and not left out, so that each material
    // still accounts for one name.
    if (db->matList)
        for (uint32_t i = 0; i < db->matList->count && !ftkPending(); ++i)
            AddToNameList3ds(list, db->matList->list[i].name ? db->matList->list[i].name : "");
}

void GetMaterialByIndex3ds(database3ds* db, uint32_t index, material3ds** material)
{
    if (!material)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // The database pointer and the index are passed on without a check here. If the lookup gives
    // no entry or leaves an error pending, the material is not touched.
    chunk3ds* entry = FindMatEntryByIndex3ds(db, index);
    if (ftkPending() || !entry)
        return;
    ReadMatEntryChunk3ds(entry, material);
}

void GetMaterialByName3ds(database3ds* db, const char* name, material3ds** material)
{
    if (!material || !db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* entry = entryByName(db, name);
    // An unknown name leaves the material as it was, so a caller that passed a null pointer has to
    // test it afterwards.
    if (ftkPending() || !entry)
        return;
    ReadMatEntryChunk3ds(entry, material);
}

void DeleteMaterialByIndex3ds(database3ds* db, uint32_t index)
{
    chunk3ds* entry = FindMatEntryByIndex3ds(db, index);
    if (ftkPending() || !entry)
        return;
    DeleteChunk3ds(entry);
    // The list stores chunk pointers, and the one for this entry now refers to a deleted chunk, so
    // the list must not be used again before it is refreshed.
    db->matListDirty = true;
}

void DeleteMaterialByName3ds(database3ds* db, const char* name)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* entry = entryByName(db, name);
    if (ftkPending())
        return;
    // Removes at most one entry, the first match. An unknown name is no error, which copyEntry
    // relies on when the destination does not have the material yet.
    if (entry)
        DeleteChunk3ds(entry);
    db->matListDirty = true;
}

void CopyMaterialByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    if (!checkCopy(destination, source))
        return;
    chunk3ds* entry = FindMatEntryByIndex3ds(source, index);
    if (ftkPending() || !entry)
        return;
    chunk3ds* nameChunk = ftkFindNext(entry->children, MAT_NAME);
    // The name is needed to find the entry that the copy replaces, so a material without a
    // MAT_NAME chunk cannot be copied and is reported.
    if (!nameChunk)
    {
        PushErrList3ds(ERR_INVALID_CHUNK);
        return;
    }
    auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(nameChunk));
    // Works with a duplicate of the name, so the copy does not depend on the source chunk's own
    // data. A name chunk without a string counts as an empty name.
    char* kept = strdup3ds(name && name->value ? name->value : "");
    copyEntry(destination, entry, kept);
    sm_free(kept);
}

void CopyMaterialByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkCopy(destination, source))
        return;
    chunk3ds* entry = entryByName(source, name);
    // If the source lacks the material, the call ends before copyEntry, so an entry of that name
    // in the destination survives.
    if (ftkPending() || !entry)
        return;
    copyEntry(destination, entry, name);
}

} // namespace diviva
