// DezCameraSwitcher: the node attribute of a scene's camera switcher. It names the
// cameras a viewer can switch between and says, through an animatable index, which
// one is shown. A scene keeps at most one, in its global camera settings.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezCameraSwitcher : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezCameraSwitcher, DezNodeAttribute)

public:
    /// eCameraSwitcher.
    EType GetAttributeType() const override { return eCameraSwitcher; }

    /// The value of "Camera Index".
    int GetDefaultCameraIndex() const;
    /// Stores "Camera Index" (no range check).
    void SetDefaultCameraIndex(int index);

    /// Number of camera names.
    unsigned int GetCameraNameCount() const;
    /// The name at `index`; an empty text for an index not below the count.
    const char* GetCameraName(unsigned int index) const;
    /// Appends a copy of the name (null counts as empty).
    void AddCameraName(const char* name);
    /// Frees every name and the list.
    void ClearCameraNames();

    /// From another switcher: its names and properties, then copies of its camera
    /// names in place of this one's. Returns this object.
    DezObject& Copy(const DezObject& other) override;

    /// The index of the camera shown; animatable.
    DezPropertyT<int> CameraIndex;

protected:
    ~DezCameraSwitcher() override;
    void ConstructProperties(bool forceSet) override;
    /// Frees the names, then the base destruction.
    void Destruct(bool recursive) override;

private:
    /// The names, owned; no storage before the first name.
    DezArray<DezString*> mCameraNameList;
};

} // namespace diviva
