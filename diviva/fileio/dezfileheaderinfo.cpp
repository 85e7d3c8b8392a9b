/*
 * Gives the header fields one empty state, set at construction and restored by each Reset.
 */
#include "diviva/fileio/dezfileheaderinfo.h"

namespace diviva
{

void DezIODefaultRenderResolution::Reset()
{
    mIsSet = false;
    mCameraName = "";
    mResolutionMode = "";
    mResolutionW = 0.0;
    mResolutionH = 0.0;
}

DezIOFileHeaderInfo::DezIOFileHeaderInfo()
{
    // Named with its class because a constructor cannot reach an override in a derived class.
    DezIOFileHeaderInfo::Reset();
}

DezIOFileHeaderInfo::~DezIOFileHeaderInfo() = default;

void DezIOFileHeaderInfo::Reset()
{
    mDefaultRenderResolution.Reset();
    mFileVersion = 0;
    mCreationTimeStampPresent = false;
    mCreationTimeStamp = DezLocalTime();
    mCreator = "";
    mIOPlugin = false;
    mPLE = false;
}

bool DezIOFileHeaderInfo::ReadExtendedHeaderInformation(DezIO*)
{
    return true;
}

} // namespace diviva
