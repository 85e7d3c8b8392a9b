#include "diviva/cache/dezcache.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCache)

DezCache::DezCache(DezManager& manager, const char* name) : DezObject(manager, name) {}

namespace
{

// Every file operation's answer until the cache library is part of the build.
bool Unavailable(DezStatus* status)
{
    if (status)
        status->SetCode(DezStatus::eFailure, "Vertex cache files cannot be read or written in this build");
    return false;
}

} // namespace

void DezCache::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    CacheFileName.StaticInit(this, "CacheFileName", DezStringDT, DezString(""), forceSet);
    CacheAbsoluteFileName.StaticInit(this, "CacheAbsoluteFileName", DezStringDT, DezString(""), forceSet);
    CacheFileType.StaticInit(this, "CacheFileType", DezEnumDT, int(eUnknownFileFormat), forceSet);
}

bool DezCache::SetCacheFileName(const char* relative, const char* absolute, DezStatus* status)
{
    if (status)
        status->Clear();
    CacheFileName.Set(DezString(relative ? relative : ""));
    CacheAbsoluteFileName.Set(DezString(absolute ? absolute : ""));
    return true;
}

void DezCache::GetCacheFileName(DezString& relative, DezString& absolute) const
{
    relative = CacheFileName.Get();
    absolute = CacheAbsoluteFileName.Get();
}

void DezCache::SetCacheFileFormat(EFileFormat format, DezStatus* status)
{
    if (status)
        status->Clear();
    CacheFileType.Set(int(format));
}

DezCache::EFileFormat DezCache::GetCacheFileFormat() const
{
    return static_cast<EFileFormat>(CacheFileType.Get());
}

bool DezCache::OpenFileForRead(DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::OpenFileForWrite(EMCFileCount, double, const char*, EMCBinaryFormat, EMCDataType, const char*,
                                DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::OpenFileForWrite(double, double, unsigned int, unsigned int, DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::IsOpen(DezStatus* status) const
{
    if (status)
        status->SetCode(DezStatus::eFailure, "Invalid/unspecified cache format");
    return false;
}

bool DezCache::CloseFile(DezStatus* status)
{
    if (status)
        status->Clear();
    return true;
}

bool DezCache::AddChannel(const char*, EMCDataType, const char*, unsigned int&, DezStatus* status)
{
    return Unavailable(status);
}

int DezCache::GetChannelIndex(const char*, DezStatus* status)
{
    if (GetCacheFileFormat() != eUnknownFileFormat && status)
        status->SetCode(DezStatus::eFailure, "Cache file not open!");
    return -1;
}

bool DezCache::GetChannelInterpretation(int, DezString&, DezStatus* status)
{
    if (status)
        status->SetCode(DezStatus::eFailure, "Cache file not opened");
    return false;
}

bool DezCache::BeginWriteAt(DezTime&, DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::EndWriteAt(DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::Write(unsigned int, double*, DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::Write(int, DezTime&, double*, unsigned int, DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::Write(int, DezTime&, float*, unsigned int, DezStatus* status)
{
    return Unavailable(status);
}

bool DezCache::ConvertFromMCToPC2(double, unsigned int, DezStatus* status)
{
    return Unavailable(status);
}

} // namespace diviva
