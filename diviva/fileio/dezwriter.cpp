#include "diviva/fileio/dezwriter.h"

#include <cstring>

#include "diviva/fileio/dezio.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{
// The id written first in a "PluginParameters" record; it names no object of the
// file and no reader uses it.
constexpr long long kPluginRecordId = 0;
} // namespace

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

void DezWriter::PluginsWrite(DezIO& io, bool writeIds)
{
    DezArray<DezPlugin*> plugins = mManager.GetPlugins();
    for (int i = 0; i < plugins.GetCount(); ++i)
    {
        DezPlugin* plugin = plugins[i];
        if (!plugin)
            continue;
        const DezPluginDef& definition = plugin->GetDefinition();
        DezString objectName = definition.mName;
        objectName += " Parameters";
        DezObject* parameters = DezObject::Create(&mManager, objectName.Buffer());
        if (!parameters)
            continue;
        plugin->WriteParameters(*parameters);
        io.FieldWriteBegin("PluginParameters");
        if (writeIds)
            io.FieldWriteLL(kPluginRecordId);
        io.FieldWriteC(definition.mName.Buffer());
        io.FieldWriteC(definition.mVersion.Buffer());
        io.FieldWriteBlockBegin();
        PluginWriteParameters(*parameters);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        parameters->Destroy();
    }
}

bool DezWriter::IsGenuine()
{
    const DezIOPluginRegistry* registry = mManager.GetIOPluginRegistry();
    return registry && registry->WriterIsGenuine(mPluginID);
}

} // namespace diviva
