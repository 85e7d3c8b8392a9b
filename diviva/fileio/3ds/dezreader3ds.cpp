// The 3DS reader's flow: opening, options, taking the toolkit records, building
// the scene in order and releasing the toolkit state.
#include "diviva/fileio/3ds/dezreader3ds.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dschunk.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace diviva
{

namespace
{

// Without settings an option counts as on, and true is also the fallback passed to the lookup. The
// path is the shared prefix plus the name, so "Texture" asks for
// "Import|AdvOptGrp|FileFormat|Max_3ds|Texture".
bool Option(const DezIOSettings* settings, const char* name)
{
    if (!settings)
        return true;
    std::string path = kImportMax3dsPrefix;
    path += name;
    return settings->GetBoolProp(path.c_str(), true);
}

// Null slots are skipped, because TakeRecords adds a slot before the toolkit fills it and a failed
// take can leave it empty. The list is cleared at the end, so a second call finds nothing to
// release.
template <class T> void ReleaseAll(std::vector<T*>& records, void (*release)(T**))
{
    for (T*& record : records)
        if (record)
            release(&record);
    records.clear();
}

// One empty motion per record, named after it, for a file whose key-frame section
// lists none of that kind.
template <class Motion, class Record, class Init>
void EmptyMotions(std::vector<Motion*>& motions, const std::vector<Record*>& records, Init init)
{
    for (const Record* record : records)
    {
        // The slot is added first so that the init call can fill it in place. The copy of the
        // record's name is bounded by the size of the motion's own name array.
        motions.push_back(nullptr);
        init(&motions.back());
        CopyName3ds(motions.back()->name, sizeof motions.back()->name, record->name);
    }
}

} // namespace

// The toolkit context is global, so a status pointer left there by another reader is dropped
// before this one starts.
DezReader3ds::DezReader3ds(DezManager& manager, int id, DezStatus& status)
    : DezSingleFileReader(manager, id, status, Choices{.mBinary = true, .mWholeFileAtOpen = true})
{
    ftkcontext3ds._3dsftk_dezstatus = nullptr;
}

// Closing the file comes first and leaves a pending error alone while a database is held;
// ReleaseToolkit then clears it. The status pointer that Read put into the global context is reset
// last, because the context outlives this reader.
DezReader3ds::~DezReader3ds()
{
    FileClose();
    ReleaseToolkit();
    ReleaseRecords();
    ftkcontext3ds._3dsftk_dezstatus = nullptr;
}

DezReader* DezReader3ds::Make(DezManager& manager, DezImporter& /*importer*/, int id, DezStatus& status)
{
    return DezNew<DezReader3ds>(manager, id, status);
}

// The toolkit file lies over mBytes, so those bytes must stay in place and unchanged for as long
// as mToolkitFile is open.
bool DezReader3ds::OpenContent(const char* fileName)
{
    // As on closing, an error the toolkit left pending is cleared before a new file opens.
    CloseContent();
    // The chunks are parsed from the bytes in memory.
    mToolkitFile = OpenMemoryFile3ds(mBytes.data(), mBytes.size(), fileName);
    if (mToolkitFile)
        return true;
    ReportOpenFailure();
    return false;
}

void DezReader3ds::ReportOpenFailure()
{
    // A file that does not open is a failure now, not at the next Read: the toolkit's
    // message goes to the status and its error list is left clean.
    mStatus.SetCode(DezStatus::eFailure, "%s", ErrCodeToString3ds(ERR_OPENING_FILE));
    ClearErrList3ds();
}

// Decides from the first bytes how much of the file is worth loading: a byte count, or -1 with the
// status set when this cannot be a 3DS file. Only the three main chunk tags are accepted.
long long DezReader3ds::WholeFileBytes(const unsigned char* head, size_t headSize, long long size)
{
    // A chunk header: a 16-bit tag and the chunk's 32-bit length with the header, both
    // little-endian. The toolkit reads only what lies inside the first chunk.
    constexpr size_t kHeader = 6;
    // Little-endian, so the bytes 0x34 0x12 give tag 0x1234. With fewer than two bytes there is no
    // tag to judge, and the size is returned below before the 0 is used.
    const unsigned tag = headSize >= 2 ? static_cast<unsigned>(head[0] | head[1] << 8) : 0;
    const bool known = tag == M3DMAGIC || tag == CMAGIC || tag == MLIBMAGIC;
    // Fewer bytes than a header: a cut file, which the toolkit names as such.
    if (headSize < 2 || (headSize < kHeader && known))
        return size;
    // Two bytes are enough to refuse a file, so a short file with a foreign tag ends here, while a
    // short one with a known tag has already been let through.
    if (!known)
    {
        mStatus.SetCode(DezStatus::eInvalidFile, "not a 3DS file: it starts with chunk tag 0x%04X, not a 3DS main chunk",
                        tag);
        return -1;
    }
    // Each byte is widened before the shift. In plain int a top byte of 0x80 or more would reach
    // the sign bit and could turn a large length negative.
    const long long length = static_cast<long long>(head[2]) | static_cast<long long>(head[3]) << 8 |
                             static_cast<long long>(head[4]) << 16 | static_cast<long long>(head[5]) << 24;
    if (length < static_cast<long long>(kHeader))
    {
        mStatus.SetCode(DezStatus::eInvalidFile,
                        "not a 3DS file: its main chunk states a length of %lld bytes, less than its own header",
                        length);
        return -1;
    }
    // Bytes after the main chunk are left out, and a length beyond the end is held to the real
    // size. For a file of 1200 bytes, a stated length of 1000 gives 1000 and a stated length of
    // 5000 gives 1200.
    return std::min(length, size);
}

// Can be called with nothing open, as OpenContent does before each opening. A pending toolkit
// error is cleared here only when no database is held; otherwise it stays on the list for
// ReleaseToolkit or ToolkitFailed.
void DezReader3ds::CloseContent()
{
    if (mToolkitFile)
        CloseFile3ds(mToolkitFile);
    mToolkitFile = nullptr;
    if (ftkcontext3ds.ftkerr3ds && !mDatabase)
        ClearErrList3ds();
}

// Turns false again after a successful Read, because CleanupRead closes the toolkit file and
// resets the pointer.
bool DezReader3ds::IsFileOpen()
{
    return mToolkitFile != nullptr;
}

// Moves a pending toolkit error into the status and reports whether there was one. Calling it
// consumes the error, so a second call in a row returns false.
bool DezReader3ds::ToolkitFailed()
{
    if (!ftkcontext3ds.ftkerr3ds)
        return false;
    // The first failure wins: a status that already holds one keeps its code and text. The
    // toolkit's message has to be fetched before the list is cleared below.
    if (mStatus.GetCode() == DezStatus::eSuccess)
        mStatus.SetCode(DezStatus::eFailure, "%s", LastErrCodeToString3ds());
    ClearErrList3ds();
    return true;
}

// Runs at the start of Read, on its early exits and in the destructor, so it may meet any mix of
// held and empty pointers. It leaves the error list empty, including errors raised by the releases
// themselves.
void DezReader3ds::ReleaseToolkit()
{
    if (mMeshSet)
        ReleaseMeshSet3ds(&mMeshSet);
    if (mDatabase)
        ReleaseDatabase3ds(&mDatabase);
    if (ftkcontext3ds.ftkerr3ds)
        ClearErrList3ds();
}

// Each list is paired with the release function of its own record type; omni and spot lights share
// one, but their motions do not. A new record list has to be added here or its records leak.
void DezReader3ds::ReleaseRecords()
{
    ReleaseAll(mMeshRecords, RelMeshObj3ds);
    ReleaseAll(mObjectMotions, ReleaseObjectMotion3ds);
    ReleaseAll(mMaterialRecords, ReleaseMaterial3ds);
    ReleaseAll(mOmniRecords, ReleaseLight3ds);
    ReleaseAll(mOmniMotions, ReleaseOmnilightMotion3ds);
    ReleaseAll(mSpotRecords, ReleaseLight3ds);
    ReleaseAll(mSpotMotions, ReleaseSpotlightMotion3ds);
    ReleaseAll(mCameraRecords, ReleaseCamera3ds);
    ReleaseAll(mCameraMotions, ReleaseCameraMotion3ds);
}

// Runs in a fixed order: options, database, notifications, mesh set, records, scene, cleanup. The
// toolkit reports errors through a global list, so ToolkitFailed follows its main steps. An early
// exit calls ReleaseToolkit and returns false, while the record lists stay filled until the next
// Read or the destructor.
bool DezReader3ds::Read(DezDocument* document)
{
    ftkcontext3ds._3dsftk_dezstatus = &mStatus;
    if (!document)
    {
        mStatus.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    if (!document->GetClassId().Is(DezScene::ClassId))
    {
        mScene = nullptr;
        mStatus.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    mScene = static_cast<DezScene*>(document);
    const DezIOSettings* settings = GetIOSettings();
    mTexture = Option(settings, "Texture");
    mMaterial = Option(settings, "Material");
    mAnimation = Option(settings, "Animation");
    mMesh = Option(settings, "Mesh");
    mLight = Option(settings, "Light");
    mCamera = Option(settings, "Camera");
    mFilter = Option(settings, "Filter");
    mAmbientLight = Option(settings, "AmbientLight");
    mSmoothgroup = Option(settings, "Smoothgroup");
    mReferenceNode = Option(settings, "ReferenceNode");
    mRescaling = Option(settings, "Rescaling");
    // The master scale of the file is multiplied in later. With rescaling on and a master scale of
    // 2 the result is 2.54 * 2 = 5.08; with rescaling off it is 2.
    mScale = mRescaling ? 2.54 : 1.0;

    if (!mToolkitFile)
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    // An earlier Read that ended early can have left records behind, and appending to them would
    // shift every index that TakeRecords fills.
    ReleaseToolkit();
    ReleaseRecords();
    // The database and the records are released on every path, also when the read ends early.
    InitDatabase3ds(&mDatabase);
    // ToolkitFailed has to come before ReleaseToolkit here and below, since the release clears the
    // error list and the message would be lost.
    if (ToolkitFailed())
        return ReleaseToolkit(), false;
    // These lists sit in the global context, so entries from an earlier read would otherwise be
    // reported as belonging to this file.
    ftkcontext3ds.cutChunks.clear();
    ftkcontext3ds.overrunChunks.clear();
    ftkcontext3ds.skippedChunks.clear();
    CreateDatabase3ds(mToolkitFile, mDatabase);
    // Called before the error check, so the user hears about cut chunks even when building the
    // database failed.
    NotifyCutChunks();
    if (ToolkitFailed())
        return ReleaseToolkit(), false;
    NotifyStrayNodes();
    NotifyObjectsOfNoKind();
    InitMeshSet3ds(&mMeshSet);
    if (ToolkitFailed())
        return ReleaseToolkit(), false;
    GetMeshSet3ds(mDatabase, &mMeshSet);
    if (ToolkitFailed())
        return ReleaseToolkit(), false;
    // A zero or negative master scale is ignored, as it would collapse or mirror the scene.
    if (mMeshSet->masterScale > 0.0f)
        mScale *= mMeshSet->masterScale;
    // Copied out now because ImportScene needs the colour as members, while the mesh set belongs
    // to the toolkit and is released after the read.
    mAmbient[0] = mMeshSet->ambientLight.r;
    mAmbient[1] = mMeshSet->ambientLight.g;
    mAmbient[2] = mMeshSet->ambientLight.b;

    TakeRecords();
    if (ToolkitFailed())
        return ReleaseToolkit(), false;
    if (!ImportScene(*mScene))
        return ReleaseToolkit(), false;
    DezMaterialConverter(mManager).ConnectTexturesToMaterials(*mScene);
    const bool cleaned = CleanupRead();
    // A step may set a failure in the status and still let the read go on, so a clean release
    // alone does not make the result true.
    return cleaned && mStatus.GetCode() == DezStatus::eSuccess;
}

// Reports the chunks that the toolkit cut or skipped, then checks whether the main chunk has
// editor data at all. Without a notification object the lists are still emptied.
void DezReader3ds::NotifyCutChunks()
{
    DezUserNotification* notification = mManager.GetUserNotification();
    auto notify = [notification](auto& chunks, const char* what) {
        for (const auto& [tag, position] : chunks)
            if (notification)
            {
                char detail[200];
                std::snprintf(detail, sizeof detail, "Chunk 0x%04X at byte %u runs past the end of %s\n",
                              static_cast<unsigned>(tag), static_cast<unsigned>(position), what);
                notification->AddDetail(DezUserNotification::eFileIONotify, detail);
            }
        chunks.clear();
    };
    notify(ftkcontext3ds.cutChunks, "the file: it is cut and what it holds is read");
    notify(ftkcontext3ds.overrunChunks, "the chunk holding it: it is cut there and what it holds is read");
    notify(ftkcontext3ds.skippedChunks, "the chunk holding it: what follows it there is not read");
    // A scene file whose main chunk holds no editor data (its tag damaged, say) gives
    // no mesh, material, light or camera.
    const chunk3ds* top = mDatabase ? mDatabase->topChunk : nullptr;
    if (!notification || !top || (top->tag != M3DMAGIC && top->tag != CMAGIC))
        return;
    // Any MDATA child ends the check without a message. Otherwise the first child that is neither
    // version nor key-frame data is named: for children M3D_VERSION, 0x1234 and 0x5678 that is
    // 0x1234. A main chunk with only version and key-frame chunks gives no message.
    const chunk3ds* unread = nullptr;
    for (const chunk3ds* child = top->children; child; child = child->sibling)
        if (child->tag == MDATA)
            return;
        else if (child->tag != M3D_VERSION && child->tag != KFDATA && !unread)
            unread = child;
    if (!unread)
        return;
    char detail[200];
    std::snprintf(detail, sizeof detail,
                  "The main chunk holds no editor chunk (0x3D3D), so no mesh, material, light or camera is read; "
                  "its chunk 0x%04X at byte %u is not read\n",
                  static_cast<unsigned>(unread->tag), static_cast<unsigned>(unread->position));
    notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

// Tells the user about named objects in the editor chunk that lead to no mesh, light or camera. It
// only reports and changes nothing in the chunk tree.
void DezReader3ds::NotifyObjectsOfNoKind()
{
    DezUserNotification* notification = mManager.GetUserNotification();
    chunk3ds* top = mDatabase ? mDatabase->topChunk : nullptr;
    if (!notification || !top)
        return;
    chunk3ds* mdata = nullptr;
    FindChunk3ds(top, MDATA, &mdata);
    if (!mdata)
        return;
    std::vector<const chunk3ds*> stack;
    for (chunk3ds* object = mdata->children; object; object = object->sibling)
    {
        if (object->tag != NAMED_OBJECT)
            continue;
        // The toolkit finds an object's kind anywhere below it, so the whole subtree is searched.
        bool kind = false;
        // The stack is reused for each object, and assign drops what the previous search left on
        // it when it stopped at a match.
        stack.assign(1, object);
        while (!kind && !stack.empty())
        {
            const chunk3ds* c = stack.back();
            stack.pop_back();
            kind = c->tag == N_TRI_OBJECT || c->tag == N_DIRECT_LIGHT || c->tag == N_CAMERA;
            for (const chunk3ds* child = c->children; child; child = child->sibling)
                stack.push_back(child);
        }
        if (kind)
            continue;
        std::string name;
        // An unreadable name must not fail the import, so its error is cleared here and the
        // message goes out with an empty name. Left pending, it would end Read at the next
        // ToolkitFailed.
        auto* text = static_cast<chunkstring3ds*>(ReadChunkData3ds(object));
        if (ftkcontext3ds.ftkerr3ds)
            ClearErrList3ds();
        else if (text && text->value)
            name = DezNameToUTF8(text->value);
        // The buffer holds only text of bounded length; the name can be long and is joined as a
        // string. It can be reused below because its first content is already copied into detail.
        char where[120];
        std::snprintf(where, sizeof where, "\" at byte %u holds no mesh, light or camera chunk",
                      static_cast<unsigned>(object->position));
        std::string detail = "Object \"" + name + where;
        if (const chunk3ds* first = object->children)
        {
            std::snprintf(where, sizeof where, " (its chunk 0x%04X at byte %u is none of them)",
                          static_cast<unsigned>(first->tag), static_cast<unsigned>(first->position));
            detail += where;
        }
        detail += ": it is not read\n";
        notification->AddDetail(DezUserNotification::eFileIONotify, DezString(detail.c_str()));
    }
}

// Walks the whole chunk tree and reports key-frame nodes that are not direct children of the
// key-frame chunk, and node headers that are not direct children of a node chunk.
void DezReader3ds::NotifyStrayNodes()
{
    DezUserNotification* notification = mManager.GetUserNotification();
    chunk3ds* top = mDatabase ? mDatabase->topChunk : nullptr;
    if (!notification || !top)
        return;
    // Tests a tag range, both ends included, so it relies on the node tags lying between these two
    // constants.
    auto isNode = [](const chunk3ds* c) { return c && c->tag >= AMBIENT_NODE_TAG && c->tag <= SPOTLIGHT_NODE_TAG; };
    // The key-frame chunk whose nodes the toolkit lists.
    chunk3ds* keyframes = nullptr;
    // When no key-frame chunk is found this stays null, and every node chunk below the top counts
    // as stray.
    FindChunk3ds(top, KFDATA, &keyframes);
    // A node's name from its header, with ".instance" when an instance name follows
    // it before the next header; what cannot be read leaves no name and no toolkit
    // error behind.
    auto nameOf = [](chunk3ds* header) {
        std::string name;
        auto read = [](chunk3ds* c) -> void* {
            void* data = ReadChunkData3ds(c);
            if (!ftkcontext3ds.ftkerr3ds)
                return data;
            ClearErrList3ds();
            return nullptr;
        };
        // A missing header gives an empty name, so callers can pass the result of a failed search
        // straight in.
        auto* hdr = header ? static_cast<nodehdr3ds*>(read(header)) : nullptr;
        if (!hdr || !hdr->objName)
            return name;
        name = DezNameToUTF8(hdr->objName);
        // The search ends at the next header, since an instance name after it belongs to another
        // node. Header "Box" followed by instance "Left" gives "Box.Left"; only the first instance
        // chunk counts, and an empty one adds nothing.
        for (chunk3ds* c = header->sibling; c && c->tag != NODE_HDR; c = c->sibling)
            if (c->tag == INSTANCE_NAME)
            {
                auto* instance = static_cast<chunkstring3ds*>(read(c));
                if (instance && instance->value && instance->value[0])
                {
                    // Appended in two steps: GCC 12 reports a false overlap (-Wrestrict)
                    // for "." + a temporary string in optimised unity builds.
                    name += '.';
                    name += DezNameToUTF8(instance->value);
                }
                break;
            }
        return name;
    };
    auto note = [notification](const std::string& name, const char* what, const chunk3ds* c, const char* why) {
        char detail[200];
        std::snprintf(detail, sizeof detail, "%s 0x%04X at byte %u %s: ", what, static_cast<unsigned>(c->tag),
                      static_cast<unsigned>(c->position), why);
        notification->AddDetail(
            DezUserNotification::eFileIONotify,
            DezString((std::string(detail) + "its node" + (name.empty() ? "" : " \"" + name + "\"") + " is not read")
                          .c_str()));
    };
    // Depth first with a stack of its own: nesting costs heap, never call stack.
    std::vector<std::pair<chunk3ds*, const chunk3ds*>> stack{{top, nullptr}};
    std::vector<std::pair<chunk3ds*, const chunk3ds*>> found;
    while (!stack.empty())
    {
        // Taken by value, because pop_back destroys the stack entry that a reference would point
        // to.
        auto [chunk, parent] = stack.back();
        stack.pop_back();
        if ((isNode(chunk) || chunk->tag == NODE_HDR) && parent)
            found.emplace_back(chunk, parent);
        const size_t first = stack.size();
        for (chunk3ds* child = chunk->children; child; child = child->sibling)
            stack.emplace_back(child, chunk);
        // Reversing the children just pushed makes the first one come off the stack first, so
        // messages follow the order of the tree. Children A, B, C are stored as C, B, A and popped
        // as A, B, C.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    // A stray node and its header give one message, not two: the header's parent is a node, so the
    // second test passes it over. A node nested in another node is stray as well, because its
    // parent is not the key-frame chunk.
    for (const auto& [chunk, parent] : found)
        if (isNode(chunk) && parent != keyframes)
        {
            chunk3ds* header = nullptr;
            FindNextChunk3ds(chunk->children, NODE_HDR, &header);
            note(nameOf(header), "Key-frame node chunk", chunk, "lies outside the key-frame chunk");
        }
        else if (chunk->tag == NODE_HDR && !isNode(parent))
            note(nameOf(chunk), "Node header chunk", chunk, "lies outside a node chunk");
}

// Copies the toolkit's records into the reader's lists, objects first and their motions after. A
// kind without key-frame nodes gets one empty motion per record, so later steps find motions
// either way.
void DezReader3ds::TakeRecords()
{
    // Each take stops at the first toolkit error; the caller then ends the read.
    auto take = [this](auto& records, unsigned count, auto get) {
        for (unsigned i = 0; i < count && !ftkcontext3ds.ftkerr3ds; ++i)
        {
            // The empty slot is added before the call so that a record the toolkit allocates and
            // then fails on is still in the list for ReleaseRecords.
            records.push_back(nullptr);
            get(mDatabase, i, &records.back());
        }
    };
    // Meshes and materials are taken whatever their options say, while lights and cameras are
    // taken only when theirs are on.
    take(mMeshRecords, GetMeshCount3ds(mDatabase), [](database3ds* db, unsigned i, mesh3ds** r) {
        GetMeshByIndex3ds(db, i, r);
    });
    if (mLight)
    {
        take(mOmniRecords, GetOmnilightCount3ds(mDatabase), [](database3ds* db, unsigned i, light3ds** r) {
            GetOmnilightByIndex3ds(db, static_cast<int32_t>(i), r);
        });
        take(mSpotRecords, GetSpotlightCount3ds(mDatabase), [](database3ds* db, unsigned i, light3ds** r) {
            GetSpotlightByIndex3ds(db, static_cast<int32_t>(i), r);
        });
    }
    if (mCamera)
        take(mCameraRecords, GetCameraCount3ds(mDatabase), [](database3ds* db, unsigned i, camera3ds** r) {
            GetCameraByIndex3ds(db, i, r);
        });
    take(mMaterialRecords, GetMaterialCount3ds(mDatabase), [](database3ds* db, unsigned i, material3ds** r) {
        GetMaterialByIndex3ds(db, i, r);
    });
    // Any error so far ends the method before the node counts are asked for; Read then turns the
    // error into a status.
    if (ftkcontext3ds.ftkerr3ds)
        return;

    // Object motions are counted by node and not by mesh, so there can be more of them than mesh
    // records.
    const unsigned objectNodes = GetObjectNodeCount3ds(mDatabase);
    if (objectNodes)
        take(mObjectMotions, objectNodes, [](database3ds* db, unsigned i, kfmesh3ds** r) {
            GetObjectMotionByIndex3ds(db, i, r);
        });
    else
        EmptyMotions(mObjectMotions, mMeshRecords, [](kfmesh3ds** m) { InitObjectMotion3ds(m, 0, 0, 0, 0, 0); });
    if (mLight && !ftkcontext3ds.ftkerr3ds)
    {
        // Bounded by the lights taken: three omni nodes with two lights give two motions. With no
        // lights the result is 0, and the fallback then loops over an empty list and adds nothing.
        const unsigned omniNodes =
            std::min(GetOmnilightNodeCount3ds(mDatabase), static_cast<unsigned>(mOmniRecords.size()));
        if (omniNodes)
            take(mOmniMotions, omniNodes, [](database3ds* db, unsigned i, kfomni3ds** r) {
                GetOmnilightMotionByIndex3ds(db, i, r);
            });
        else
            EmptyMotions(mOmniMotions, mOmniRecords, [](kfomni3ds** m) { InitOmnilightMotion3ds(m, 0, 0); });
        const unsigned spotNodes =
            std::min(GetSpotlightNodeCount3ds(mDatabase), static_cast<unsigned>(mSpotRecords.size()));
        if (spotNodes)
            take(mSpotMotions, spotNodes, [](database3ds* db, unsigned i, kfspot3ds** r) {
                GetSpotlightMotionByIndex3ds(db, i, r);
            });
        else
            EmptyMotions(mSpotMotions, mSpotRecords,
                         [](kfspot3ds** m) { InitSpotlightMotion3ds(m, 0, 0, 0, 0, 0, 0); });
    }
    if (mCamera && !ftkcontext3ds.ftkerr3ds)
    {
        const unsigned cameraNodes = GetCameraNodeCount3ds(mDatabase);
        if (cameraNodes)
            take(mCameraMotions, cameraNodes, [](database3ds* db, unsigned i, kfcamera3ds** r) {
                GetCameraMotionByIndex3ds(db, i, r);
            });
        else
            EmptyMotions(mCameraMotions, mCameraRecords, [](kfcamera3ds** m) { InitCameraMotion3ds(m, 0, 0, 0, 0); });
    }
}

// The order matters: materials and objects are imported before the hierarchies that place them,
// and animation comes last, once the nodes exist. A false result makes Read release the toolkit
// and fail.
bool DezReader3ds::ImportScene(DezScene& scene)
{
    const DezColor ambient = mAmbientLight ? DezColor(mAmbient[0], mAmbient[1], mAmbient[2], 1.0)
                                           : DezColor(0.0, 0.0, 0.0, 1.0);
    if (DezGlobalSettings* global = scene.GetGlobalSettings())
        global->SetAmbientColor(ambient);

    background3ds* background = nullptr;
    InitBackground3ds(&background);
    GetBackground3ds(mDatabase, &background);
    // The colour is copied before the background record is released on the next line.
    const DezDouble3 backgroundColor(background->solidColor.r, background->solidColor.g, background->solidColor.b);
    ReleaseBackground3ds(&background);
    // A background that cannot be read does not stop the import, so its error is dropped here and
    // cannot surface at a later check.
    ClearErrList3ds();
    DezGlobalCameraSettings& cameras = scene.GetGlobalCameraSettings();
    for (DezCamera* producer :
         {cameras.GetCameraProducerBack(), cameras.GetCameraProducerBottom(), cameras.GetCameraProducerFront(),
          cameras.GetCameraProducerLeft(), cameras.GetCameraProducerPerspective(), cameras.GetCameraProducerRight(),
          cameras.GetCameraProducerTop()})
        if (producer)
            producer->BackgroundColor.Set(backgroundColor);

    // With the option off, the material step is skipped and does not count as a failure.
    if (mMaterial && !ImportMaterials())
        return false;
    if (!ImportAllObjects() || !Create3DSNodeToKModelLookup())
        return false;
    if (mReferenceNode)
    {
        // The scale goes on this one node and reaches whatever is placed below it. It has to exist
        // before the hierarchies are imported.
        mReference = DezNode::Create(&scene, "Dez_Root");
        if (mReference)
        {
            scene.GetRootNode()->AddChild(mReference);
            mReference->LclScaling.Set(DezDouble3(mScale, mScale, mScale));
        }
    }
    if (!ImportMeshHierarchy(scene))
        return false;
    ImportOmnilightHierarchy(scene);
    ImportSpotlightHierarchy(scene);
    ImportCameraHierarchy(scene);
    // Comes after the mesh, light and camera hierarchies, so that the parent links it follows are
    // complete, and before the animation.
    InheritFullMatrices();
    return ImportAnimation(scene);
}

// Releases in the order mesh set, database, files, and stops at the first toolkit error. A
// database still held after a failure stays in mDatabase for ReleaseToolkit.
bool DezReader3ds::CleanupRead()
{
    if (mMeshSet)
        ReleaseMeshSet3ds(&mMeshSet);
    if (!ftkcontext3ds.ftkerr3ds)
    {
        ReleaseDatabase3ds(&mDatabase);
        if (!ftkcontext3ds.ftkerr3ds)
        {
            mMaterialNames.clear();
            CloseAllFiles3ds();
            // CloseAllFiles3ds has already closed this file, so the pointer is reset to keep
            // CloseContent from closing it a second time.
            mToolkitFile = nullptr;
            if (!ftkcontext3ds.ftkerr3ds)
                return true;
        }
    }
    // Called for its effect: it moves the error into the status and clears the list.
    ToolkitFailed();
    return false;
}

} // namespace diviva
