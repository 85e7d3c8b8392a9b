// Take information: the plain record of one take (an animation stack) that travels
// between a file and a document.
//
// Readers build take infos while reading a file's takes; documents keep one copy
// per animation stack; writers, the importer and the converter read them.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

/// One layer name of a take.
class DezTakeLayerInfo
{
public:
    DezString mName; ///< the layer name
    int mId = 0;     ///< the layer identifier
};

class DezTakeInfo
{
public:
    /// How mImportOffset is applied when a take is imported.
    enum EImportOffsetType
    {
        eAbsolute = 0, ///< shift so that the animation starts at the offset
        eRelative = 1  ///< shift by the offset itself
    };

    /// Empty names, selected, zero spans and offset, relative, no layer, current layer -1.
    DezTakeInfo();
    /// Copies every field; the layer records are new copies.
    DezTakeInfo(const DezTakeInfo& other);
    /// The same as the copy; nothing for self-assignment.
    DezTakeInfo& operator=(const DezTakeInfo& other);
    /// Destroys the layer records.
    virtual ~DezTakeInfo();

    /// Replaces the layer records by copies of those of `other` and takes its current layer.
    void CopyLayers(const DezTakeInfo& other);

    DezString mName;                            ///< take name; documents store and find take infos by it
    DezString mImportName;                      ///< name of the animation stack made for the take on import
    DezString mDescription;                     ///< description ("Comments")
    bool mSelect;                               ///< the take is selected for import
    DezTimeSpan mLocalTimeSpan;                 ///< local time span ("LocalTime")
    DezTimeSpan mReferenceTimeSpan;             ///< reference time span ("ReferenceTime")
    DezTime mImportOffset;                      ///< time shift applied on import
    EImportOffsetType mImportOffsetType;        ///< how mImportOffset is applied
    DezArray<DezTakeLayerInfo*> mLayerInfoList; ///< layer records, owned, in order
    int mCurrentLayer;                          ///< current layer; -1 for none

private:
    void CopyFields(const DezTakeInfo& other);
    void DeleteLayers();
};

} // namespace diviva
