/*
 * Gives a marker attribute its fixed display properties and a set of extra properties that depends
 * on its type. PropertiesOf maps a type to a table of names and data types, and SetType uses it
 * twice, first to destroy the old set and then to create the new one. The GetDefault and
 * SetDefault families share two helpers that test mMarkerType before they look a property up by
 * name, whereas the plain property getters skip that test. Reset and Copy write mMarkerType
 * directly, so the stored type and the properties present can differ.
 */
#include "diviva/scenegraph/dezmarker.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

const char* Occlusion = "Occlusion";
const char* IKReachTranslation = "IK Reach Translation";
const char* IKReachRotation = "IK Reach Rotation";
const char* IKPull = "IK Pull";
const char* IKPullHips = "IK Pull Hips";

namespace
{

const DezDouble3 kRed(1.0, 0.0, 0.0);

// The order must follow ELook, because an item's position is its value: "Sphere" is at index 3,
// which is eSphere.
const char* const kLookItems[] = {"Cube", "Hard Cross", "Light Cross", "Sphere", "Capsule",
                                  "Box",  "Bone",       "Circle",      "Square", "Stick"};

struct TypeProperty
{
    // Only addresses are kept in the tables; the name and the data type behind them are read when
    // SetType runs.
    const char* const* mName;
    const DezDataType* mDataType;
};

// The properties a type carries, in creation order (none for standard and FK).
const TypeProperty kOpticalProperties[] = {{&Occlusion, &DezOcclusionDT}};
const TypeProperty kIKProperties[] = {{&IKReachTranslation, &DezIKReachTranslationDT},
                                      {&IKReachRotation, &DezIKReachRotationDT},
                                      {&IKPull, &DezDoubleDT},
                                      {&IKPullHips, &DezDoubleDT}};

struct TypeProperties
{
    const TypeProperty* mFirst;
    int mCount;
};

// The counts are written by hand, so a row added to one of the tables above also needs its count
// raised here. A count of 0 keeps callers from touching the null pointer.
TypeProperties PropertiesOf(DezMarker::EType type)
{
    if (type == DezMarker::eOptical)
        return {kOpticalProperties, 1};
    if (type == DezMarker::eEffectorIK)
        return {kIKProperties, 4};
    return {nullptr, 0};
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezMarker)

DezMarker::DezMarker(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezMarker::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Look.StaticInit(this, "Look", DezEnumDT, eCube, forceSet);
    for (const char* item : kLookItems)
        Look.AddEnumValue(item);
    DrawLink.StaticInit(this, "DrawLink", DezBoolDT, true, forceSet);
    Size.StaticInit(this, "Size", DezDoubleDT, 100.0, forceSet);
    ShowLabel.StaticInit(this, "ShowLabel", DezBoolDT, false, forceSet);
    IKPivot.StaticInit(this, "IKPivot", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet);
    // "Color" is not declared in this class, so red is stored as a value over what the parent
    // class set up.
    Color.Set(kRed, true);
    mMarkerType = eStandard;
}

const char* DezMarker::GetTypeName() const
{
    switch (mMarkerType)
    {
    case eOptical:
        return "OpticalMarker";
    case eEffectorFK:
        return "FKEffector";
    case eEffectorIK:
        return "IKEffector";
    // Takes eStandard and also a stored value outside the enumeration.
    default:
        return "Marker";
    }
}

DezStringList DezMarker::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("Marker");
    return flags;
}

// The old set goes before the new one is made, so values do not survive a round trip: an IK
// effector switched to optical and back has "IK Pull" at 0.0 again. Switching to standard or FK
// only destroys.
void DezMarker::SetType(EType type)
{
    if (type == mMarkerType)
        return;
    const TypeProperties old = PropertiesOf(mMarkerType);
    for (int i = 0; i < old.mCount; ++i)
    {
        DezProperty property = FindProperty(*old.mFirst[i].mName);
        // The property may be absent although the type calls for it, since the type can be stored
        // without creating anything.
        if (property.IsValid())
            property.Destroy();
    }
    const TypeProperties made = PropertiesOf(type);
    for (int i = 0; i < made.mCount; ++i)
    {
        bool found = false;
        DezProperty property =
            DezProperty::Create(this, *made.mFirst[i].mDataType, *made.mFirst[i].mName, "", true, &found);
        // A property that was already there keeps its value and flags. This happens after Reset on
        // an IK effector, which leaves "IK Pull" in place under the standard type; a later SetType
        // to IK then finds it.
        if (found || !property.IsValid())
            continue;
        property.ModifyFlag(DezPropertyFlags::eAnimatable, true);
        property.Set(0.0, true);
    }
    mMarkerType = type;
}

void DezMarker::Reset()
{
    ResetProperties();
    Color.Set(kRed, true);
    // With the type now standard, GetDefaultIKPull answers 0.0 even if the property is still
    // there, while GetIKPull still finds it.
    mMarkerType = eStandard;
}

DezColor& DezMarker::GetDefaultColor(DezColor& color) const
{
    color = DezColor(Color.Get(), 1.0);
    return color;
}

void DezMarker::SetDefaultColor(DezColor& color)
{
    Color.Set(DezDouble3(color.mRed, color.mGreen, color.mBlue), true);
}

DezProperty DezMarker::GetOcclusion() const
{
    return FindProperty(Occlusion);
}

DezProperty DezMarker::GetIKReachTranslation() const
{
    return FindProperty(IKReachTranslation);
}

DezProperty DezMarker::GetIKReachRotation() const
{
    return FindProperty(IKReachRotation);
}

DezProperty DezMarker::GetIKPull() const
{
    return FindProperty(IKPull);
}

DezProperty DezMarker::GetIKPullHips() const
{
    return FindProperty(IKPullHips);
}

// A result of 0.0 can also be the stored value, so callers that must tell the cases apart need the
// property getter and its IsValid.
double DezMarker::GetDefault(const char* name, EType type) const
{
    if (mMarkerType != type)
        return 0.0;
    const DezProperty property = FindProperty(name);
    return property.IsValid() ? property.Get<double>() : 0.0;
}

void DezMarker::SetDefault(const char* name, EType type, double value)
{
    if (mMarkerType != type)
        return;
    DezProperty property = FindProperty(name);
    // A missing property is not created here; SetType is the place that makes it.
    if (property.IsValid())
        property.Set(value, true);
}

double DezMarker::GetDefaultOcclusion() const
{
    return GetDefault(Occlusion, eOptical);
}

double DezMarker::GetDefaultIKReachTranslation() const
{
    return GetDefault(IKReachTranslation, eEffectorIK);
}

double DezMarker::GetDefaultIKReachRotation() const
{
    return GetDefault(IKReachRotation, eEffectorIK);
}

double DezMarker::GetDefaultIKPull() const
{
    return GetDefault(IKPull, eEffectorIK);
}

double DezMarker::GetDefaultIKPullHips() const
{
    return GetDefault(IKPullHips, eEffectorIK);
}

void DezMarker::SetDefaultOcclusion(double value)
{
    SetDefault(Occlusion, eOptical, value);
}

void DezMarker::SetDefaultIKReachTranslation(double value)
{
    SetDefault(IKReachTranslation, eEffectorIK, value);
}

void DezMarker::SetDefaultIKReachRotation(double value)
{
    SetDefault(IKReachRotation, eEffectorIK, value);
}

void DezMarker::SetDefaultIKPull(double value)
{
    SetDefault(IKPull, eEffectorIK, value);
}

void DezMarker::SetDefaultIKPullHips(double value)
{
    SetDefault(IKPullHips, eEffectorIK, value);
}

DezObject& DezMarker::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    // Assigned directly, because SetType would destroy and create properties after the parent's
    // copy has already dealt with them.
    mMarkerType = static_cast<const DezMarker&>(other).mMarkerType;
    return *this;
}

} // namespace diviva
