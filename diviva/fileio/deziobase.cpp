#include "diviva/fileio/deziobase.h"

#include "diviva/fileio/deziopluginregistry.h"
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

int DezIOBase::DetectReaderFileFormat(const char* fileName)
{
    const DezManager* manager = GetDezManager();
    const DezIOPluginRegistry* registry = manager ? manager->GetIOPluginRegistry() : nullptr;
    if (!registry)
        return -1;
    int id = -1;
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
