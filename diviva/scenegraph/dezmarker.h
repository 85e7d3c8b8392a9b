// DezMarker: the node attribute of a marker: a standard marker, an optical
// (motion-capture) marker, or a forward- or inverse-kinematics effector. The type
// decides which extra properties the marker carries: an optical marker has
// "Occlusion", an IK effector "IK Reach Translation", "IK Reach Rotation", "IK Pull"
// and "IK Pull Hips". Those live on the object itself and come and go with SetType.
#pragma once

#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

/// Names of the type-specific marker properties.
extern const char* Occlusion;
extern const char* IKReachTranslation;
extern const char* IKReachRotation;
extern const char* IKPull;
extern const char* IKPullHips;

class DezMarker : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezMarker, DezNodeAttribute)

public:
    /// What the marker is.
    enum EType : int
    {
        eStandard = 0,
        eOptical = 1,
        eEffectorFK = 2,
        eEffectorIK = 3
    };

    /// The display look ("Look").
    enum ELook : int
    {
        eCube = 0,
        eHardCross = 1,
        eLightCross = 2,
        eSphere = 3,
        eCapsule = 4,
        eBox = 5,
        eBone = 6,
        eCircle = 7,
        eSquare = 8,
        eStick = 9
    };

    /// eMarker, whatever the marker type.
    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eMarker; }
    /// "OpticalMarker", "FKEffector", "IKEffector", else "Marker".
    const char* GetTypeName() const override;
    /// {"Marker"}.
    DezStringList GetTypeFlags() const override;

    /// Destroys the properties of the old type and makes those of the new one (at
    /// 0.0, animatable; existing ones stay as they are). Nothing for the stored type.
    void SetType(EType type);
    EType GetType() const { return mMarkerType; }

    /// Every property back to its class default, "Color" red, type standard (stored
    /// directly: type-specific properties stay).
    void Reset();

    /// Writes "Color" with alpha 1 into `color` and returns it.
    DezColor& GetDefaultColor(DezColor& color) const;
    /// Stores red, green and blue into "Color".
    void SetDefaultColor(DezColor& color);

    /// The property of that name, whatever the type; invalid when it does not exist.
    DezProperty GetOcclusion() const;
    DezProperty GetIKReachTranslation() const;
    DezProperty GetIKReachRotation() const;
    DezProperty GetIKPull() const;
    DezProperty GetIKPullHips() const;

    /// The value of the type-specific property; 0.0 when the marker is not of the
    /// property's type or the property does not exist.
    double GetDefaultOcclusion() const;
    double GetDefaultIKReachTranslation() const;
    double GetDefaultIKReachRotation() const;
    double GetDefaultIKPull() const;
    double GetDefaultIKPullHips() const;
    /// Stores the value; nothing when the marker is not of the property's type or the
    /// property does not exist.
    void SetDefaultOcclusion(double value);
    void SetDefaultIKReachTranslation(double value);
    void SetDefaultIKReachRotation(double value);
    void SetDefaultIKPull(double value);
    void SetDefaultIKPullHips(double value);

    /// Copies the other marker's names and properties, then takes its type as stored.
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<ELook> Look;
    DezPropertyT<bool> DrawLink;
    DezPropertyT<double> Size;
    DezPropertyT<bool> ShowLabel;
    DezPropertyT<DezDouble3> IKPivot;

    EType mMarkerType = eStandard;

protected:
    void ConstructProperties(bool forceSet) override;

private:
    double GetDefault(const char* name, EType type) const;
    void SetDefault(const char* name, EType type, double value);
};

} // namespace diviva
