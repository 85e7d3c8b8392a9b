/*
 * Supplies the shared part of file reading: default answers for optional queries, opening from a
 * file object, a remembered render resolution, a duplicate-name check and the calls to plug-ins.
 * The open forms lead to the one pure virtual FileOpen(char*) that a derived reader implements,
 * except the stream form, which just refuses. A file object without an existing path is first
 * copied to disk, and the reader keeps that copy's name so it can delete it later. Plug-in records
 * pass through PluginReadParameters, where a derived reader fills in the values.
 */
#include "diviva/fileio/dezreader.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "diviva/fileio/dezfileheaderinfo.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/sceneutils/deznodefinder.h"

namespace diviva
{

namespace
{

constexpr size_t kCopyBlockSize = 32768;

// Copies the whole file object into a new private file in the temporary folder;
// the file's name, or empty when it could not be made.
DezString CopyToTemporaryFile(DezFile& file)
{
    DezString folder = DezGetSystemTempPath();
    // The fallback also guarantees that the path is not empty, which back() below requires.
    if (folder.IsEmpty())
        folder = "/tmp/";
    std::string path(folder.Buffer());
    if (path.back() != '/')
        path += '/';
    path += "zuvuzaroroXXXXXX";
    // mkstemp replaces the six X characters in place, so it needs the string's writable buffer;
    // afterwards path holds the real name.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return DezString();
    // The caller may already have read from the file object, so copying starts from its beginning.
    // Its position is not restored afterwards.
    file.Seek(0, DezFile::eBegin);
    std::vector<char> block(kCopyBlockSize);
    bool ok = true;
    for (;;)
    {
        const size_t got = file.Read(block.data(), block.size());
        if (got == 0)
            break;
        size_t put = 0;
        // write may accept less than it was given: if 20000 of 32768 bytes go out, the next turn
        // sends the remaining 12768 from offset 20000.
        while (put < got)
        {
            const ssize_t n = write(fd, block.data() + put, got - put);
            if (n <= 0)
                break;
            put += static_cast<size_t>(n);
        }
        if (put < got)
        {
            ok = false;
            break;
        }
    }
    // A failed close can be the first sign that earlier writes did not reach the file, so it
    // counts as a failed copy.
    if (close(fd) != 0)
        ok = false;
    if (!ok)
    {
        // A partial copy would read as a damaged file: drop it.
        unlink(path.c_str());
        return DezString();
    }
    return DezString(path.c_str());
}

} // namespace

DezReader::DezReader(DezManager& manager, int pluginId, DezStatus& status)
    : mStatus(status), mManager(manager), mData(DezNew<DezIODefaultRenderResolution>()), mPluginID(pluginId)
{
}

// Runs after the derived destructor, so a derived reader that closes its file there has let go of
// the temporary copy before it is deleted.
DezReader::~DezReader()
{
    RemoveTemporaryCopy();
    DezDelete(mData);
}

void DezReader::RemoveTemporaryCopy()
{
    if (mTemporaryCopy.IsEmpty())
        return;
    DezFileUtils::Delete(mTemporaryCopy.Buffer());
    // Emptying the name marks that there is no copy, so a second call does nothing.
    mTemporaryCopy = "";
}

void DezReader::GetVersion(int& major, int& minor, int& revision)
{
    major = 0;
    minor = 0;
    revision = 0;
}

bool DezReader::FileOpen(DezStream* /*stream*/, void* /*streamData*/)
{
    return false;
}

void DezReader::PluginReadParameters(DezObject& /*parameters*/) {}

bool DezReader::FileOpen(char* fileName, EFileOpenSpecialFlags /*flags*/)
{
    // Virtual dispatch takes this to the derived reader's open, so a reader without special
    // handling of the flags opens the file normally.
    return FileOpen(fileName);
}

bool DezReader::GetAxisInfo(DezAxisSystem* /*axisSystem*/, DezSystemUnit* /*systemUnit*/)
{
    return false;
}

bool DezReader::GetStatistics(DezStatistics* /*statistics*/)
{
    return false;
}

bool DezReader::GetFrameRate(DezTime::EMode& timeMode)
{
    // Unlike GetAxisInfo, this writes its output even though it answers false.
    timeMode = DezTime::eDefaultMode;
    return false;
}

DezDocumentInfo* DezReader::GetSceneInfo()
{
    return nullptr;
}

DezArray<DezTakeInfo*>* DezReader::GetTakeInfo()
{
    return nullptr;
}

bool DezReader::GetDefaultRenderResolution(DezString& cameraName, DezString& resolutionMode, double& width,
                                           double& height)
{
    // On false the four outputs keep the caller's values.
    if (!mData->mIsSet)
        return false;
    cameraName = mData->mCameraName;
    resolutionMode = mData->mResolutionMode;
    width = mData->mResolutionW;
    height = mData->mResolutionH;
    return true;
}

void DezReader::SetProgressHandler(DezProgress* /*progress*/) {}

void DezReader::SetEmbeddingExtractionFolder(const char* /*folder*/) {}

void DezReader::SetEmbeddedFileCallback(DezEmbeddedFileCallback* /*callback*/) {}

bool DezReader::SupportsStreams() const
{
    return false;
}

bool DezReader::FileOpen(DezFile* file)
{
    if (!file)
        return false;
    const char* path = file->GetFilePathName();
    // Exist is needed as well as a non-empty path, because a file object may carry a name that
    // matches nothing on disk.
    if (path && *path && DezFileUtils::Exist(path))
    {
        DezString name(path);
        // The virtual open takes a non-const char*, so it is given a local string's buffer instead
        // of the file object's own path.
        return FileOpen(const_cast<char*>(name.Buffer()));
    }
    // A memory or stream file: read it from a private copy on disk. The copy is
    // made exclusively (no other process can plant or read it) and goes with the
    // reader.
    RemoveTemporaryCopy();
    // Only one name is remembered, so an earlier copy has to be deleted before this assignment or
    // it would stay on disk. If the open below fails, the new copy remains until the next such
    // open or the destructor.
    mTemporaryCopy = CopyToTemporaryFile(*file);
    if (mTemporaryCopy.IsEmpty())
        return false;
    DezString name(mTemporaryCopy);
    return FileOpen(const_cast<char*>(name.Buffer()));
}

// A null root counts as having no duplicates. The report is only appended to, so text the caller
// already put there is kept.
bool DezReader::CheckDuplicateNodeNames(DezNode* root, DezString& report)
{
    if (!root)
        return true;
    DezNodeFinderDuplicateName finder(nullptr);
    // Materials and textures are switched off so that only node names decide the result.
    finder.SetState(DezNodeFinderDuplicateName::eCheckNodeName, true);
    finder.SetState(DezNodeFinderDuplicateName::eCheckMaterialName, false);
    finder.SetState(DezNodeFinderDuplicateName::eCheckTextureName, false);
    finder.Apply(*root);
    DezArray<DezNode*>& duplicates = finder.GetDuplicateNodeArray();
    if (duplicates.GetCount() == 0)
        return true;
    // The finder's array can hold several nodes of one name: Arm, Arm, Leg is reported as Arm and
    // Leg. The set holds views rather than copies, so the nodes must keep their names while the
    // loop runs.
    std::unordered_set<std::string_view> listed;
    for (int i = 0; i < duplicates.GetCount(); ++i)
    {
        if (!listed.insert(duplicates[i]->GetName()).second)
            continue;
        report += "\n    ";
        report += duplicates[i]->GetName();
    }
    return false;
}

void DezReader::SetDefaultRenderResolution(const char* cameraName, const char* resolutionMode, double width,
                                           double height)
{
    // The flag guards both directions: it makes later calls do nothing and tells
    // GetDefaultRenderResolution that there is something to return.
    if (mData->mIsSet)
        return;
    mData->mCameraName = cameraName;
    mData->mResolutionMode = resolutionMode;
    mData->mResolutionW = width;
    mData->mResolutionH = height;
    mData->mIsSet = true;
}

void DezReader::PluginsReadBegin(DezScene& scene)
{
    DezArray<DezPlugin*> plugins = mManager.GetPlugins();
    // The list may contain null entries, which are skipped here and in PluginsReadEnd.
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i])
            plugins[i]->ReadBegin(scene);
}

void DezReader::PluginsReadEnd(DezScene& scene)
{
    DezArray<DezPlugin*> plugins = mManager.GetPlugins();
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i])
            plugins[i]->ReadEnd(scene);
}

// For a plug-in that is found, a temporary object named after it, such as "Foo Parameters",
// carries the values: the reader fills it, the plug-in reads it, and it is destroyed. The plug-in
// must therefore take what it needs during ReadParameters and not keep the object.
void DezReader::PluginsRead(const char* name, const char* version)
{
    if (DezPlugin* plugin = mManager.FindPlugin(name, version))
    {
        DezString objectName(name);
        objectName += " Parameters";
        DezObject* parameters = DezObject::Create(&mManager, objectName.Buffer());
        // Without the object the record is skipped silently; the notification below is only for a
        // plug-in that was not found.
        if (!parameters)
            return;
        PluginReadParameters(*parameters);
        plugin->ReadParameters(*parameters);
        parameters->Destroy();
        return;
    }
    DezUserNotification* notification = mManager.GetUserNotification();
    if (!notification)
        return;
    // The entry states the general problem; the detail added afterwards under the same id names
    // the plug-in and version, with a null name or version shown as empty text.
    notification->AddEntry(DezUserNotification::eFileIONotify, "Missing DEZ Plug-in Extension",
                           "An DEZ extension plug-in used during the import process is missing.",
                           DezAccumulatorEntry::eWarning);
    DezString detail("The DEZ plug-in cannot locate DEZ plug-in extension ");
    detail += name ? name : "";
    detail += " version ";
    detail += version ? version : "";
    detail += " that is associated with this file. The import process will continue without it, which may "
              "cause unexpected results.";
    notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

bool DezReader::IsGenuine()
{
    const DezIOPluginRegistry* registry = mManager.GetIOPluginRegistry();
    // Without a registry the answer is false.
    return registry && registry->ReaderIsGenuine(mPluginID);
}

} // namespace diviva
