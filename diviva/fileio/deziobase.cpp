/*
 * Holds what the importer and exporter share: file name, status, option tree, and the step from a
 * file name to a reader or writer id. One flag records who owns the tree and is tested before a
 * Destroy, so a caller's tree is only let go. Ids come from the manager's plug-in registry.
 */
#include "diviva/fileio/deziobase.h"

#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezIOBase)

DezIOBase::DezIOBase(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezIOBase::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    SetObjectFlags(eSavable, false);
}

bool DezIOBase::Initialize(const char* fileName, int /*pluginId*/, DezIOSettings* /*settings*/)
{
    mFilename = fileName;
    mStatus.Clear();
    return true;
}

DezString DezIOBase::GetFileName()
{
    return mFilename;
}

void DezIOBase::ChooseIOSettings(DezIOSettings* settings, bool doNotCreate)
{
    // Ownership is taken before the pointer and flag change below, because both branches depend on
    // the old state.
    const bool own = mIOSettings && !mIOSettingsIsCallers;
    if (settings)
    {
        // When the own tree is handed back in, it must survive: the pointer stays and only the
        // ownership passes to the caller.
        if (own && mIOSettings != settings)
            mIOSettings->Destroy();
        mIOSettings = settings;
        mIOSettingsIsCallers = true;
        return;
    }
    if (own)
    {
        if (doNotCreate)
            ReleaseIOSettings();
        return;
    }
    // Only a caller's tree or none gets here, so the pointer is dropped without a Destroy.
    mIOSettings = nullptr;
    mIOSettingsIsCallers = true;
    if (doNotCreate)
        return;
    mIOSettings = DezIOSettings::Create(GetDezManager(), "IOSRoot");
    mIOSettingsIsCallers = false;
}

void DezIOBase::ReleaseIOSettings()
{
    if (mIOSettings && !mIOSettingsIsCallers)
        mIOSettings->Destroy();
    mIOSettings = nullptr;
    mIOSettingsIsCallers = true;
}

int DezIOBase::DetectReaderFileFormat(const char* fileName)
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry)
        return -1;
    int id = -1;
    // A name without a dot or with an unregistered extension gets the native id, which is itself
    // -1 when the built-ins held no DEZ reader.
    return registry->DetectReaderFileFormat(fileName, id) ? id : registry->GetNativeReaderFormat();
}

int DezIOBase::DetectWriterFileFormat(const char* fileName)
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry)
        return -1;
    int id = -1;
    return registry->DetectWriterFileFormat(fileName, id) ? id : registry->GetNativeWriterFormat();
}

} // namespace diviva
