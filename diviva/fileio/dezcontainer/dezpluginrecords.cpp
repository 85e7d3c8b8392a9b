// The "PluginParameters" records a DEZ writer writes into its project: one per
// plug-in of the manager. A member of the writer base, defined here because it
// writes through DezIO.
#include "diviva/fileio/dezwriter.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

namespace
{
// The id written first in a "PluginParameters" record; it names no object of the
// file and no reader uses it.
constexpr long long kPluginRecordId = 0;
} // namespace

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

} // namespace diviva
