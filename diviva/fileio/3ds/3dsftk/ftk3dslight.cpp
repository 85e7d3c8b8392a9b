/*
 * Decodes the light, camera and background chunks of a 3DS database into plain records, and sets
 * up and frees those records. The lookups by index or name find a named object and pass it to an
 * entry reader, which copies the object's chunk tree, decodes from the copy and releases it again.
 * Records travel by handle: a null pointer behind the handle gets a new record, while an existing
 * one is reset and reused, so the caller ends up owning it and has to release it. Backgrounds have
 * no named object and are read straight from the MDATA chunk. Failures are reported through the
 * toolkit's error list, not by return values.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <cstring>

namespace diviva
{

namespace
{
// Callers pass the field's current value as the fallback, so a chunk without readable data leaves
// that field as it was.
float floatOf(chunk3ds* c, float fallback)
{
    auto* value = static_cast<float3ds*>(ReadChunkData3ds(c));
    return value ? value->value : fallback;
}

// Also false for an object with no light at all, such as a mesh, so a false result does not prove
// that the object is an omni light.
bool isSpot(chunk3ds* object)
{
    chunk3ds* light = ftkFind(object, N_DIRECT_LIGHT);
    return light && ftkFind(light, DL_SPOTLIGHT);
}

// The pointer is taken by reference and nulled, so a second call does nothing. The projector name
// goes first because it can only be reached through the spot part.
void releaseSpot(lightspot3ds*& spot)
{
    if (!spot)
        return;
    sm_free(spot->projectorName);
    sm_free(spot);
    spot = nullptr;
}


// Colours of a chain: the first chunk of `tag` below `parent`, then its
// following siblings of that tag.
void colorChain(chunk3ds* parent, chunktag3ds tag, fcolor3ds* const* targets, unsigned int count)
{
    chunk3ds* c = ftkFind(parent, tag);
    // A chunk that cannot be read still uses up its target. With three targets and only two
    // matching chunks, the first two are set and the third keeps its old value.
    for (unsigned int i = 0; i < count && c; ++i, c = ftkFindNext(c->sibling, tag))
        if (auto* color = static_cast<colorf3ds*>(ReadChunkData3ds(c)))
            *targets[i] = fcolor3ds{color->red, color->green, color->blue};
}
} // namespace

void InitLight3ds(light3ds** handle)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // A new record has to arrive zeroed from the allocator, because excludes is tested below
    // before anything sets it, and spot is not set here at all.
    if (!*handle)
        *handle = static_cast<light3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(light3ds)));
    light3ds* l = *handle;
    l->name[0] = '\0';
    l->position = point3ds{0, 0, 0};
    l->color = fcolor3ds{0.708852f, 0.708852f, 0.708852f};
    l->multiplier = 1.0f;
    l->off = l->attenuate = 0;
    l->innerRange = 10.0f;
    l->outerRange = 100.0f;
    // A reused record drops its old names here; otherwise reading a second light into it would add
    // that light's exclusions to those of the first.
    if (l->excludes)
        ReleaseNameList3ds(&l->excludes);
    InitNameList3ds(&l->excludes, 0);
}

void InitSpotlight3ds(light3ds** handle)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    InitLight3ds(handle);
    if (!*handle)
        return;
    light3ds* l = *handle;
    // InitLight3ds leaves the spot part alone, so the old one is freed here before its pointer is
    // overwritten.
    releaseSpot(l->spot);
    l->spot = static_cast<lightspot3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(lightspot3ds)));
    // Only the non-zero defaults are written. Roll, the flags and projectorName rely on the new
    // block being zeroed, and projectorName is later passed to sm_free.
    lightspot3ds* s = l->spot;
    s->target = point3ds{1, 1, 1};
    s->hotspot = 44.0f;
    s->falloff = 45.0f;
    s->aspect = 1.0f;
    s->shadowBias = 1.0f;
    s->shadowFilter = 3.0f;
    s->shadowMapSize = 512;
    s->rayBias = 1.0f;
}

void ReleaseLight3ds(light3ds** handle)
{
    if (!handle || !*handle)
        return;
    // The exclude list and the spot part are reachable only through the record, so they have to go
    // before it does.
    ReleaseNameList3ds(&(*handle)->excludes);
    releaseSpot((*handle)->spot);
    sm_free(*handle);
    *handle = nullptr;
}

// Resets the record first and then overlays what the chunks supply, so a setting without a chunk
// ends up at its default and not at a value from an earlier read. When the object holds no light
// or the copy fails, the function returns before touching the record.
void GetLightEntryChunk3ds(chunk3ds* namedObject, light3ds** handle)
{
    if (!namedObject || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!ftkFindNext(namedObject->children, N_DIRECT_LIGHT))
    {
        PushErrList3ds(ERR_WRONG_OBJECT);
        return;
    }
    chunk3ds* copy = nullptr;
    CopyChunk3ds(namedObject, &copy);
    if (ftkPending())
    {
        ReleaseChunk3ds(&copy);
        return;
    }
    chunk3ds* lightChunk = ftkFind(copy, N_DIRECT_LIGHT);
    chunk3ds* spotChunk = ftkFind(copy, DL_SPOTLIGHT);
    // The presence of DL_SPOTLIGHT decides the kind of light. This branch also guarantees a fresh
    // spot part for the spot block further down, which uses l->spot without a test.
    if (spotChunk)
        InitSpotlight3ds(handle);
    else
    {
        // A light read as omni has no spot part.
        if (*handle)
            releaseSpot((*handle)->spot);
        InitLight3ds(handle);
    }
    light3ds* l = *handle;
    // The limit of 11 is the size of the name array: ten characters and the terminator.
    if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(copy)))
        CopyName3ds(l->name, 11, name->value);
    if (auto* position = static_cast<point3ds*>(ReadChunkData3ds(lightChunk)))
        l->position = *position;
    // Children are applied in file order, so if a light carries both COLOR_F and COLOR_24, the
    // later one decides the colour.
    for (chunk3ds* c = lightChunk->children; c; c = c->sibling)
    {
        switch (c->tag)
        {
        case COLOR_F:
            if (auto* color = static_cast<colorf3ds*>(ReadChunkData3ds(c)))
                l->color = fcolor3ds{color->red, color->green, color->blue};
            break;
        case COLOR_24:
            // Bytes are scaled to the 0 to 1 range: 255 becomes 1.0 and 51 becomes 0.2.
            if (auto* color = static_cast<color24_3ds*>(ReadChunkData3ds(c)))
                l->color = fcolor3ds{color->red / 255.0f, color->green / 255.0f, color->blue / 255.0f};
            break;
        case DL_OFF: l->off = 1; break;
        case DL_ATTENUATE: l->attenuate = 1; break;
        case DL_EXCLUDE:
            if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(c)))
            {
                if (!l->excludes)
                    InitNameList3ds(&l->excludes, 0);
                AddToNameList3ds(&l->excludes, name->value ? name->value : "");
            }
            break;
        // Without readable data the range stays at the 10 set by InitLight3ds; the outer range and
        // the multiplier work the same way with 100 and 1.
        case DL_INNER_RANGE: l->innerRange = floatOf(c, l->innerRange); break;
        case DL_OUTER_RANGE: l->outerRange = floatOf(c, l->outerRange); break;
        case DL_MULTIPLIER: l->multiplier = floatOf(c, l->multiplier); break;
        default: break;
        }
    }
    if (spotChunk)
    {
        lightspot3ds* s = l->spot;
        // If the spot data cannot be read, the target stays at (1, 1, 1) and the angles at 44 and
        // 45 degrees, but the children below are still applied.
        if (auto* spot = static_cast<dlspotlight3ds*>(ReadChunkData3ds(spotChunk)))
        {
            s->target = spot->target;
            s->hotspot = spot->hotspot;
            s->falloff = spot->falloff;
        }
        for (chunk3ds* c = spotChunk->children; c; c = c->sibling)
        {
            switch (c->tag)
            {
            case DL_RAYSHAD: s->shadowStyle = 1; break;
            case DL_SHADOWED:
            case DL_LOCAL_SHADOW: s->castShadows = 1; break;
            // This chunk sets localShadow and the shadow map values but not castShadows, which
            // depends on the two tags above.
            case DL_LOCAL_SHADOW2:
                if (auto* shadow = static_cast<dllocalshadow2_3ds*>(ReadChunkData3ds(c)))
                {
                    s->shadowBias = shadow->bias;
                    s->shadowFilter = shadow->filter;
                    s->shadowMapSize = static_cast<uint16_t>(shadow->mapSize);
                    s->localShadow = 1;
                }
                break;
            case DL_SEE_CONE: s->showCone = 1; break;
            case DL_SPOT_RECTANGULAR: s->coneStyle = 1; break;
            case DL_SPOT_OVERSHOOT: s->overshoot = 1; break;
            case DL_SPOT_PROJECTOR:
                if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(c)))
                {
                    sm_free(s->projectorName);
                    // The string is moved, not copied. Nulling name->value takes it away from the
                    // chunk data, so releasing the copy below does not free a name that the spot
                    // part now owns. The sm_free before it covers a second projector chunk.
                    s->projectorName = name->value;
                    name->value = nullptr;
                    s->useProjector = 1;
                }
                break;
            case DL_SPOT_ROLL: s->roll = floatOf(c, s->roll); break;
            case DL_SPOT_ASPECT: s->aspect = floatOf(c, s->aspect); break;
            case DL_RAY_BIAS: s->rayBias = floatOf(c, s->rayBias); break;
            default: break;
            }
        }
    }
    ReleaseChunk3ds(&copy);
}

void GetOmnilightByIndex3ds(database3ds* db, int32_t index, light3ds** light)
{
    // The sign test has to come before the cast: -1 would turn into 4294967295. A negative index
    // ends the call without an error being pushed here.
    if (!ftkCheckRead(db, light) || index < 0)
        return;
    if (chunk3ds* object = FindNamedObjectOfKind3ds(db, kObjOmnilight3ds, static_cast<unsigned int>(index)))
        GetLightEntryChunk3ds(object, light);
}

void GetSpotlightByIndex3ds(database3ds* db, int32_t index, light3ds** light)
{
    if (!ftkCheckRead(db, light) || index < 0)
        return;
    if (chunk3ds* object = FindNamedObjectOfKind3ds(db, kObjSpotlight3ds, static_cast<unsigned int>(index)))
        GetLightEntryChunk3ds(object, light);
}

void GetOmnilightByName3ds(database3ds* db, const char* name, light3ds** light)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!ftkCheckRead(db, light))
        return;
    chunk3ds* object = FindNamedObjectByName3ds(db, name);
    // A spotlight of this name is passed over without an error. An object that is no light gets
    // past this test and is rejected by GetLightEntryChunk3ds with ERR_WRONG_OBJECT.
    if (object && !isSpot(object))
        GetLightEntryChunk3ds(object, light);
}

void GetSpotlightByName3ds(database3ds* db, const char* name, light3ds** light)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!ftkCheckRead(db, light))
        return;
    chunk3ds* object = FindNamedObjectByName3ds(db, name);
    // Here an omni light and an object that is no light are both passed over without an error, and
    // the record stays untouched.
    if (object && isSpot(object))
        GetLightEntryChunk3ds(object, light);
}

void InitCamera3ds(camera3ds** handle)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*handle)
        *handle = static_cast<camera3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(camera3ds)));
    // A camera record owns no memory, so a reused one can be overwritten whole without freeing
    // anything first.
    camera3ds* c = *handle;
    *c = camera3ds{};
    c->target = point3ds{1, 1, 1};
    c->fov = 45.0f;
    c->nearRange = 10.0f;
    c->farRange = 1000.0f;
}

void ReleaseCamera3ds(camera3ds** handle)
{
    if (!handle || !*handle)
        return;
    sm_free(*handle);
    *handle = nullptr;
}

void GetCameraEntry3ds(chunk3ds* namedObject, camera3ds** handle)
{
    if (!namedObject || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (namedObject->tag != NAMED_OBJECT || !ftkFindNext(namedObject->children, N_CAMERA))
    {
        PushErrList3ds(ERR_WRONG_OBJECT);
        return;
    }
    // The reset comes before the error checks, so after a failed copy the caller still holds a
    // camera with default values.
    InitCamera3ds(handle);
    chunk3ds* copy = nullptr;
    if (!ftkPending())
        CopyChunk3ds(namedObject, &copy);
    if (ftkPending())
    {
        ReleaseChunk3ds(&copy);
        return;
    }
    camera3ds* cam = *handle;
    auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(copy));
    chunk3ds* camChunk = ftkFindNext(copy->children, N_CAMERA);
    auto* data = ftkPending() ? nullptr : static_cast<ncamera3ds*>(ReadChunkData3ds(camChunk));
    // Both the name and the camera data are needed; if either is missing, the record keeps its
    // defaults throughout.
    if (!ftkPending() && name && data)
    {
        CopyName3ds(cam->name, 11, name->value);
        cam->position = data->position;
        cam->target = data->target;
        cam->roll = data->bank;
        // The file stores a lens length, which is turned into an angle: a focal value of 50 gives
        // 48, and 60 gives 40.
        cam->fov = 2400.0f / data->focal;
        for (chunk3ds* c = camChunk->children; c; c = c->sibling)
        {
            if (c->tag == CAM_SEE_CONE)
                cam->showCone = 1;
            else if (c->tag == CAM_RANGES)
                if (auto* ranges = static_cast<camranges3ds*>(ReadChunkData3ds(c)))
                {
                    cam->nearRange = ranges->nearPlane;
                    cam->farRange = ranges->farPlane;
                }
        }
    }
    ReleaseChunk3ds(&copy);
}

void GetCameraByIndex3ds(database3ds* db, uint32_t index, camera3ds** camera)
{
    if (!db || !camera)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (chunk3ds* object = FindNamedObjectOfKind3ds(db, kObjCamera3ds, index))
        GetCameraEntry3ds(object, camera);
}

void GetCameraByName3ds(database3ds* db, const char* name, camera3ds** camera)
{
    if (!db || !name || !camera)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* object = FindNamedObjectByName3ds(db, name);
    // An unknown name returns quietly, whereas a known name that belongs to something other than a
    // camera is reported as ERR_WRONG_OBJECT.
    if (!object)
        return;
    if (!ftkFind(object, N_CAMERA))
    {
        PushErrList3ds(ERR_WRONG_OBJECT);
        return;
    }
    GetCameraEntry3ds(object, camera);
}

void InitBackground3ds(background3ds** handle)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*handle)
        *handle = static_cast<background3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(background3ds)));
    background3ds* b = *handle;
    // The old name has to be freed before the whole record is overwritten, or its only pointer
    // would be lost.
    sm_free(b->bitmapName);
    *b = background3ds{};
    b->gradientMidpoint = 0.5f;
}

void ReleaseBackground3ds(background3ds** handle)
{
    if (!handle || !*handle)
        return;
    sm_free((*handle)->bitmapName);
    sm_free(*handle);
    *handle = nullptr;
}

void GetBackground3ds(database3ds* db, background3ds** handle)
{
    if (!db || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* mdata = ftkFind(db->topChunk, MDATA);
    // Without MDATA the handle is left as it was, so a caller that passed a null pointer still has
    // one and must test it.
    if (!mdata)
        return;
    InitBackground3ds(handle);
    background3ds* b = *handle;
    if (chunk3ds* bitmap = ftkFind(mdata, BIT_MAP))
    {
        auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(bitmap));
        // The record gets its own duplicate because this function reads the database's chunks
        // directly and ReleaseBackground3ds frees the name. A BIT_MAP chunk without a string
        // yields an empty name, while a missing chunk leaves the pointer null.
        b->bitmapName = strdup3ds(name && name->value ? name->value : "");
    }
    if (chunk3ds* solid = ftkFind(mdata, SOLID_BGND))
    {
        fcolor3ds* const target[1] = {&b->solidColor};
        colorChain(solid, COLOR_F, target, 1);
        // The linear colours are read second and so replace the plain ones where present; the
        // gradient below relies on the same order.
        colorChain(solid, LIN_COLOR_F, target, 1);
    }
    if (chunk3ds* gradient = ftkFind(mdata, V_GRADIENT))
    {
        b->gradientMidpoint = floatOf(gradient, b->gradientMidpoint);
        fcolor3ds* const targets[3] = {&b->gradientTop, &b->gradientMiddle, &b->gradientBottom};
        colorChain(gradient, COLOR_F, targets, 3);
        colorChain(gradient, LIN_COLOR_F, targets, 3);
    }
    // The type follows the USE_ markers alone, not which settings exist. If several are present,
    // bitmap wins over solid and solid over gradient, so USE_SOLID_BGND together with
    // USE_V_GRADIENT gives 1.
    b->backgroundType = ftkFind(mdata, USE_BIT_MAP)      ? 3
                        : ftkFind(mdata, USE_SOLID_BGND) ? 1
                        : ftkFind(mdata, USE_V_GRADIENT) ? 2
                                                      : 0;
}

void CopyBackground3ds(database3ds* destination, database3ds* source)
{
    // The USE_ markers are listed next to the settings chunks because GetBackground3ds derives the
    // background type from the markers only.
    static const chunktag3ds kTags[] = {BIT_MAP, USE_BIT_MAP, SOLID_BGND, USE_SOLID_BGND, V_GRADIENT, USE_V_GRADIENT};
    if (!destination || !source)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!CheckDatabase3ds(source, false) || !CheckDatabase3ds(destination, false))
        return;
    chunk3ds* from = ftkFind(source->topChunk, MDATA);
    if (!from)
        return;
    ReplaceChildCopies3ds(destination->topChunk, MDATA, false, from, kTags, sizeof kTags / sizeof kTags[0]);
}

} // namespace diviva
