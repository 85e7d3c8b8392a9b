// What a file header tells: the version, creation time, creator and default render
// resolution a reader found or a writer is to write, kept by the importer and
// exporter and passed between them and the reader or writer of a file.
#pragma once

#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezIO;

/// The default render resolution a file header may carry.
class DezIODefaultRenderResolution
{
public:
    DezIODefaultRenderResolution() { Reset(); }
    /// Not set, empty names, 0 x 0.
    void Reset();

    bool mIsSet;
    DezString mCameraName;
    DezString mResolutionMode;
    double mResolutionW;
    double mResolutionH;
};

/// What a file header tells, passed between a project and its reader or writer.
class DezIOFileHeaderInfo
{
public:
    DezIOFileHeaderInfo();
    virtual ~DezIOFileHeaderInfo();
    /// Clears every field; version 0.
    virtual void Reset();
    /// Hook for readers that take more fields from the extended header.
    virtual bool ReadExtendedHeaderInformation(DezIO* io);

    DezIODefaultRenderResolution mDefaultRenderResolution;
    int mFileVersion;
    bool mCreationTimeStampPresent;
    DezLocalTime mCreationTimeStamp;
    DezString mCreator;
    bool mIOPlugin;
    bool mPLE;
};

} // namespace diviva
