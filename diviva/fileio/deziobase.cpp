#include "diviva/fileio/deziobase.h"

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

} // namespace diviva
