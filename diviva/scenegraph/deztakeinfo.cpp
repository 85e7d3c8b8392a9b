/*
 * Gives take records value semantics although they own their layer records through raw pointers.
 * Copy construction and assignment both run CopyFields, which leaves the layer list and the
 * current layer alone, and then CopyLayers, which clones the records so that two takes never
 * delete the same one.
 */
#include "diviva/scenegraph/deztakeinfo.h"

#include "diviva/objects/dezalloc.h"

namespace diviva
{

DezTakeInfo::DezTakeInfo()
    : mSelect(true), mLocalTimeSpan(DezTime(0), DezTime(0)), mReferenceTimeSpan(DezTime(0), DezTime(0)),
      mImportOffset(0), mImportOffsetType(eRelative), mCurrentLayer(-1)
{
}

DezTakeInfo::DezTakeInfo(const DezTakeInfo& other) : DezTakeInfo()
{
    CopyFields(other);
    CopyLayers(other);
}

DezTakeInfo& DezTakeInfo::operator=(const DezTakeInfo& other)
{
    if (this == &other)
        return *this;
    CopyFields(other);
    CopyLayers(other);
    return *this;
}

DezTakeInfo::~DezTakeInfo()
{
    DeleteLayers();
}

void DezTakeInfo::CopyFields(const DezTakeInfo& other)
{
    mName = other.mName;
    mImportName = other.mImportName;
    mDescription = other.mDescription;
    mSelect = other.mSelect;
    mLocalTimeSpan = other.mLocalTimeSpan;
    mReferenceTimeSpan = other.mReferenceTimeSpan;
    mImportOffset = other.mImportOffset;
    mImportOffsetType = other.mImportOffsetType;
}

void DezTakeInfo::CopyLayers(const DezTakeInfo& other)
{
    // Needed because this method can be called directly: DeleteLayers would otherwise destroy the
    // source records before they are read.
    if (&other == this)
        return;
    DeleteLayers();
    const int count = other.mLayerInfoList.GetCount();
    mLayerInfoList.Reserve(count);
    for (int i = 0; i < count; ++i)
    {
        const DezTakeLayerInfo* source = other.mLayerInfoList[i];
        DezTakeLayerInfo* layer = DezNew<DezTakeLayerInfo>();
        if (source)
        {
            layer->mName = source->mName;
            layer->mId = source->mId;
        }
        // A null source entry still adds a default record (empty name, id 0), so positions and the
        // current layer index keep matching the source.
        mLayerInfoList.Add(layer);
    }
    mCurrentLayer = other.mCurrentLayer;
}

void DezTakeInfo::DeleteLayers()
{
    for (int i = 0; i < mLayerInfoList.GetCount(); ++i)
        DezDelete(mLayerInfoList[i]);
    mLayerInfoList.Clear();
}

} // namespace diviva
