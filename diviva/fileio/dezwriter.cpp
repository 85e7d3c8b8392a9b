/*
 * Supplies the shared state and default behaviour that concrete file writers build on. The
 * defaults refuse streams and ignore progress, embedded file and parameter hooks, so a format
 * overrides just what it supports. The helpers walk the node tree to find an export root or names
 * with white space, and pass the scene to the manager's plug-ins before and after writing. Status
 * and manager are held by reference and must outlive the writer.
 */
#include "diviva/fileio/dezwriter.h"

#include <cstring>

#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DezWriter::DezWriter(DezManager& manager, int pluginId, DezStatus& status)
    : mStatus(status), mManager(manager), mPluginID(pluginId)
{
}

DezWriter::~DezWriter() = default;

bool DezWriter::FileCreate(DezStream* /*stream*/, void* /*streamData*/)
{
    return false;
}

void DezWriter::PluginWriteParameters(DezObject& /*parameters*/) {}

DezNode* DezWriter::FindRootNode(DezScene& scene)
{
    DezNode* root = scene.GetRootNode();
    if (!root || root->GetChildCount(false) != 1)
        return nullptr;
    for (DezNode* node = root->GetChild(0); node;)
    {
        // Selection is tested before the child count, so a selected node is returned even if it
        // forks or is a leaf. With root > A > B and B selected, the answer is B; if A is not
        // selected and has two children, it is null.
        if (node->GetSelected())
            return node;
        if (node->GetChildCount(false) != 1)
            return nullptr;
        node = node->GetChild(0);
    }
    return nullptr;
}

bool DezWriter::CheckSpaceInNodeNameRecursive(DezNode* node, DezString& report)
{
    if (!node)
        return true;
    bool clean = true;
    const char* name = node->GetName();
    if (name && std::strpbrk(name, " \t\n"))
    {
        report += "\n    ";
        report += name;
        clean = false;
    }
    // The recursive call stands left of && so that it runs even when clean is already false; the
    // other way round, names after the first hit would be missing from the report.
    for (int i = 0; i < node->GetChildCount(false); ++i)
        clean = CheckSpaceInNodeNameRecursive(node->GetChild(i), report) && clean;
    return clean;
}

void DezWriter::SetProgressHandler(DezProgress* /*progress*/) {}

void DezWriter::SetEmbeddedFileCallback(DezEmbeddedFileCallback* /*callback*/) {}

bool DezWriter::SupportsStreams() const
{
    return false;
}

bool DezWriter::SetFileExportVersion(DezString version)
{
    mFileVersion = version;
    return true;
}

void DezWriter::PluginsWriteBegin(DezScene& scene)
{
    DezArray<DezPlugin*> plugins = mManager.GetPlugins();
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i])
            plugins[i]->WriteBegin(scene);
}

void DezWriter::PluginsWriteEnd(DezScene& scene)
{
    DezArray<DezPlugin*> plugins = mManager.GetPlugins();
    for (int i = 0; i < plugins.GetCount(); ++i)
        if (plugins[i])
            plugins[i]->WriteEnd(scene);
}

bool DezWriter::IsGenuine()
{
    const DezIOPluginRegistry* registry = mManager.GetIOPluginRegistry();
    return registry && registry->WriterIsGenuine(mPluginID);
}

} // namespace diviva
