/*
 * Creates the properties that hold a constraint's data and ties each source object to the
 * properties made for it. Each concrete class with properties of its own first runs the base
 * ConstructProperties, then adds its references, channel switches and values. Adding a source
 * connects it to a reference property and sets a weight property on the constraint; the parent
 * constraint also makes two offset properties per source. Later reads and writes rebuild the
 * property name from the source and look it up, so the name is the only link between them. A
 * missing property is tolerated: a weight then reads as 100 and an offset as zero.
 */
#include "diviva/constraints/dezconstraint.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

constexpr uint32_t kAnimatable = DezPropertyFlags::eAnimatable;

// Pairs affects[i] with names[i] for X, Y and Z, so both arrays must list the axes in the same
// order. The bound 3 in an array parameter is not enforced by the language, so callers must really
// pass three entries. One default serves all three switches.
void InitAffects(DezConstraint* owner, DezPropertyT<bool>* affects[3], const char* const names[3], bool value,
                 bool forceSet)
{
    for (int axis = 0; axis < 3; ++axis)
        affects[axis]->StaticInit(owner, names[axis], DezBoolDT, value, forceSet);
}

// References start out empty (nullptr) and get no extra flags, so unlike the weights and offsets
// they are not marked animatable here.
void InitReference(DezConstraint* owner, DezPropertyT<DezObject*>& property, const char* name, bool forceSet)
{
    property.StaticInit(owner, name, DezReferenceObjectDT, nullptr, forceSet);
}

// Connects a source and makes its weight property.
void AddWeightedSource(DezConstraint* constraint, DezProperty& sources, DezObject* source, double weight)
{
    // A null source must stop here, because the weight property's name is read from the source.
    if (!source)
        return;
    sources.ConnectSrcObject(source, DezConnection::eNone);
    CreateWeightPropertyForSourceObject(constraint, source, weight);
}

// Joins the source's current name and the suffix: a source named "Hips" with ".Offset T" gives
// "Hips.Offset T". The source is dereferenced, so it must not be null. Creation and lookup both go
// through here, which keeps their names identical.
DezString OffsetPropertyName(const DezObject* source, const char* suffix)
{
    DezString name(source->GetName());
    name += suffix;
    return name;
}

// Returns the new property, or an invalid one if creation failed; the animatable flag is only set
// on a valid one.
DezProperty CreateOffsetProperty(DezObject* constraint, const DezObject* source, const char* suffix)
{
    DezProperty property =
        DezProperty::Create(constraint, DezTranslationDT, OffsetPropertyName(source, suffix).Buffer());
    if (property.IsValid())
        property.ModifyFlag(kAnimatable, true);
    return property;
}

// Silently drops the offset when the property is invalid, so the property has to exist before an
// offset is set.
void SetOffset(DezProperty property, const DezVector4& offset)
{
    if (property.IsValid())
    {
        const DezDouble4 value(offset[0], offset[1], offset[2], offset[3]);
        property.Set(&value, eDezDouble4, true);
    }
}

// Reads only x, y and z and always answers w as 1. An offset set as (1, 2, 3, 0.5) therefore comes
// back as (1, 2, 3, 1).
DezVector4 GetOffset(const DezProperty& property)
{
    // The zeros are the answer for a missing property, which gives (0, 0, 0, 1).
    DezDouble3 value(0.0, 0.0, 0.0);
    if (property.IsValid())
        property.Get(&value, eDezDouble3);
    return DezVector4(value[0], value[1], value[2], 1.0);
}

} // namespace

// ---- base ---------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezConstraint)

DezConstraint::DezConstraint(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezConstraint::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
}

// These three exist on every constraint, and derived overrides call this before adding their own.
// A new constraint is active, unlocked and at weight 100. This Weight belongs to the constraint as
// a whole and is separate from the per-source properties such as "Hips.Weight".
void DezConstraint::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Active.StaticInit(this, "Active", DezBoolDT, true, forceSet);
    Lock.StaticInit(this, "Lock", DezBoolDT, false, forceSet);
    Weight.StaticInit(this, "Weight", DezWeightDT, 100.0, forceSet, kAnimatable);
}

DezObject* DezConstraint::ReferencedObject(const DezProperty& property)
{
    // The notification goes out before the read, so the answer reflects any change made in
    // response to it.
    property.NotifyGet();
    return property.GetSrcObject(0);
}

// Looks the weight up by name alone and does not check that the source is still connected. A
// position source added with weight 50 and then removed still reads 50, since removal leaves the
// property in place.
double DezConstraint::GetSourceWeight(const DezObject* source) const
{
    if (!source)
        return 100.0;
    const DezProperty property = FindProperty(GetWeightPropertyName(source).Buffer());
    double weight = 100.0;
    // Get runs only on a valid property. A failed read returns the literal 100.0, so the result
    // does not depend on what Get left in weight.
    if (!property.IsValid() || !property.Get(&weight, eDezDouble))
        return 100.0;
    return weight;
}

DezString GetWeightPropertyName(const DezObject* source)
{
    DezString name(source->GetName());
    name += ".Weight";
    return name;
}

// The name is taken from the source at this moment. If "Hips" is later renamed "Pelvis",
// GetSourceWeight looks for "Pelvis.Weight", finds none and answers 100.0 whatever was stored
// under "Hips.Weight".
void CreateWeightPropertyForSourceObject(DezObject* constraint, const DezObject* source, double weight)
{
    if (!constraint || !source)
        return;
    DezProperty property = DezProperty::Create(constraint, DezDoubleDT, GetWeightPropertyName(source).Buffer());
    property.ModifyFlag(kAnimatable, true);
    if (property.IsValid())
        property.Set(&weight, eDezDouble, true);
}

// ---- position, rotation, scale ------------------------------------------------------------------

#define DEZ_CONSTRAINT_FROM_SOURCES_IMPLEMENT(Class, Type, ValueName)                                        \
    DEZ_OBJECT_IMPLEMENT(Class)                                                                              \
    Class::Class(DezManager& manager, const char* name) : DezConstraint(manager, name) {}                   \
    DezConstraint::EType Class::GetConstraintType() const                                                    \
    {                                                                                                        \
        return Type;                                                                                         \
    }                                                                                                        \
    DezObject* Class::GetConstrainedObject() const                                                           \
    {                                                                                                        \
        return ReferencedObject(ConstrainedObject);                                                          \
    }                                                                                                        \
    int Class::GetConstraintSourceCount() const                                                              \
    {                                                                                                        \
        return ConstraintSources.GetSrcObjectCount();                                                        \
    }                                                                                                        \
    DezObject* Class::GetConstraintSource(int index) const                                                   \
    {                                                                                                        \
        return ConstraintSources.GetSrcObject(index);                                                        \
    }                                                                                                        \
    void Class::AddConstraintSource(DezObject* source, double weight)                                       \
    {                                                                                                        \
        AddWeightedSource(this, ConstraintSources, source, weight);                                          \
    }                                                                                                        \
    void Class::SetConstrainedObject(DezObject* object)                                                      \
    {                                                                                                        \
        ConstrainedObject.Set(object);                                                                       \
    }                                                                                                        \
    void Class::ConstructProperties(bool forceSet)                                                           \
    {                                                                                                        \
        ParentClass::ConstructProperties(forceSet);                                                          \
        InitReference(this, ConstrainedObject, "Constrained Object", forceSet);                              \
        InitReference(this, ConstraintSources, "Source", forceSet);                                          \
        static const char* const kAffects[3] = {"AffectX", "AffectY", "AffectZ"};                            \
        DezPropertyT<bool>* affects[3] = {&AffectX, &AffectY, &AffectZ};                                     \
        InitAffects(this, affects, kAffects, true, forceSet);                                                \
        ValueName.StaticInit(this, #ValueName, DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet, kAnimatable); \
    }

// Each line expands to a whole class implementation. The last argument is both the member's name
// and, turned into a string, the property's name, so renaming the member also renames the
// property. All three affect switches start on and the value starts at (0, 0, 0), for Scaling too.
DEZ_CONSTRAINT_FROM_SOURCES_IMPLEMENT(DezConstraintPosition, ePosition, Translation)
DEZ_CONSTRAINT_FROM_SOURCES_IMPLEMENT(DezConstraintRotation, eRotation, Rotation)
DEZ_CONSTRAINT_FROM_SOURCES_IMPLEMENT(DezConstraintScale, eScale, Scaling)

#undef DEZ_CONSTRAINT_FROM_SOURCES_IMPLEMENT

bool DezConstraintPosition::RemoveConstraintSource(DezObject* source)
{
    if (!source)
        return false;
    ConstraintSources.DisconnectSrcObject(source);
    // True only says that the source was not null; it does not tell whether it had been connected.
    return true;
}

// ---- parent -------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezConstraintParent)

DezConstraintParent::DezConstraintParent(DezManager& manager, const char* name) : DezConstraint(manager, name) {}

void DezConstraintParent::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    // These two names differ from the "Constrained Object" and "Source" of the other constraints,
    // so a lookup by name must use this exact text.
    InitReference(this, ConstrainedObject, "Constrained object (Child)", forceSet);
    InitReference(this, ConstraintSources, "Source (Parent)", forceSet);
    static const char* const kTranslation[3] = {"AffectTranslationX", "AffectTranslationY", "AffectTranslationZ"};
    static const char* const kRotation[3] = {"AffectRotationX", "AffectRotationY", "AffectRotationZ"};
    static const char* const kScaling[3] = {"AffectScalingX", "AffectScalingY", "AffectScalingZ"};
    // The order must match the name arrays above, since InitAffects pairs them by index.
    DezPropertyT<bool>* translation[3] = {&AffectTranslationX, &AffectTranslationY, &AffectTranslationZ};
    DezPropertyT<bool>* rotation[3] = {&AffectRotationX, &AffectRotationY, &AffectRotationZ};
    DezPropertyT<bool>* scaling[3] = {&AffectScalingX, &AffectScalingY, &AffectScalingZ};
    InitAffects(this, translation, kTranslation, true, forceSet);
    InitAffects(this, rotation, kRotation, true, forceSet);
    // Scaling starts off, while translation and rotation start on: by default a child's scaling is
    // not marked as affected.
    InitAffects(this, scaling, kScaling, false, forceSet);
}

DezObject* DezConstraintParent::GetConstrainedObject() const
{
    return ReferencedObject(ConstrainedObject);
}

int DezConstraintParent::GetConstraintSourceCount() const
{
    return ConstraintSources.GetSrcObjectCount();
}

DezObject* DezConstraintParent::GetConstraintSource(int index) const
{
    return ConstraintSources.GetSrcObject(index);
}

void DezConstraintParent::SetConstrainedObject(DezObject* object)
{
    ConstrainedObject.Set(object);
}

// The offset properties must be created before they are set, because a write to a missing property
// is dropped. Adding a source again under the same name resets its weight and puts both offsets
// back to zero.
void DezConstraintParent::AddConstraintSource(DezObject* source, double weight)
{
    // AddWeightedSource has its own null check, but the offset names below also read the source.
    if (!source)
        return;
    AddWeightedSource(this, ConstraintSources, source, weight);
    CreateOffsetProperty(this, source, ".Offset T");
    CreateOffsetProperty(this, source, ".Offset R");
    SetTranslationOffset(source, DezVector4(0.0, 0.0, 0.0, 1.0));
    // This call is virtual, so an override in a derived class also receives this initial zero
    // offset.
    SetRotationOffset(source, DezVector4(0.0, 0.0, 0.0, 1.0));
}

// Reads the source's name without a null check; the offset setters and getters test the source
// before calling this.
DezProperty DezConstraintParent::GetTranslationOffsetProperty(const DezObject* source) const
{
    return FindProperty(OffsetPropertyName(source, ".Offset T").Buffer());
}

DezProperty DezConstraintParent::GetRotationOffsetProperty(const DezObject* source) const
{
    return FindProperty(OffsetPropertyName(source, ".Offset R").Buffer());
}

void DezConstraintParent::SetTranslationOffset(DezObject* source, DezVector4 offset)
{
    if (source)
        SetOffset(GetTranslationOffsetProperty(source), offset);
}

void DezConstraintParent::SetRotationOffset(const DezObject* source, DezVector4 offset)
{
    if (source)
        SetOffset(GetRotationOffsetProperty(source), offset);
}

DezVector4 DezConstraintParent::GetTranslationOffset(const DezObject* source) const
{
    // The null test comes first because building the property name needs a source. A missing
    // property gives the same (0, 0, 0, 1) through GetOffset.
    return source ? GetOffset(GetTranslationOffsetProperty(source)) : DezVector4(0.0, 0.0, 0.0, 1.0);
}

DezVector4 DezConstraintParent::GetRotationOffset(const DezObject* source) const
{
    return source ? GetOffset(GetRotationOffsetProperty(source)) : DezVector4(0.0, 0.0, 0.0, 1.0);
}

// ---- aim ----------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezConstraintAim)

DezConstraintAim::DezConstraintAim(DezManager& manager, const char* name) : DezConstraint(manager, name) {}

void DezConstraintAim::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    InitReference(this, ConstrainedObject, "Constrained Object", forceSet);
    InitReference(this, AimAtObjects, "Aim At Object", forceSet);
    InitReference(this, WorldUpObject, "World Up Object", forceSet);
    // EPlainEnum has no enumerators, so the default needs a cast. Its underlying type is fixed to
    // int, which lets it hold any int value.
    WorldUpType.StaticInit(this, "WorldUpType", DezEnumDT, static_cast<EPlainEnum>(4), forceSet);
    RotationOffset.StaticInit(this, "RotationOffset", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet,
                              kAnimatable);
    // By default both up vectors are +Y and the aim vector is +X, so up and aim are perpendicular:
    // 1*0 + 0*1 + 0*0 = 0.
    WorldUpVector.StaticInit(this, "WorldUpVector", DezDouble3DT, DezDouble3(0.0, 1.0, 0.0), forceSet, kAnimatable);
    UpVector.StaticInit(this, "UpVector", DezDouble3DT, DezDouble3(0.0, 1.0, 0.0), forceSet, kAnimatable);
    AimVector.StaticInit(this, "AimVector", DezDouble3DT, DezDouble3(1.0, 0.0, 0.0), forceSet, kAnimatable);
    static const char* const kAffects[3] = {"AffectX", "AffectY", "AffectZ"};
    DezPropertyT<bool>* affects[3] = {&AffectX, &AffectY, &AffectZ};
    InitAffects(this, affects, kAffects, true, forceSet);
}

DezObject* DezConstraintAim::GetConstrainedObject() const
{
    return ReferencedObject(ConstrainedObject);
}

// Counts only the aim targets. The world up object sits in its own reference and is not reported
// as a source.
int DezConstraintAim::GetConstraintSourceCount() const
{
    return AimAtObjects.GetSrcObjectCount();
}

DezObject* DezConstraintAim::GetConstraintSource(int index) const
{
    return AimAtObjects.GetSrcObject(index);
}

// Unlike the parent constraint, this makes no offsets per source; the class has one RotationOffset
// for the whole constraint.
void DezConstraintAim::AddConstraintSource(DezObject* source, double weight)
{
    AddWeightedSource(this, AimAtObjects, source, weight);
}

void DezConstraintAim::SetConstrainedObject(DezObject* object)
{
    ConstrainedObject.Set(object);
}

// Bypasses AddWeightedSource, so the world up object gets no weight property.
void DezConstraintAim::SetWorldUpObject(DezObject* object)
{
    WorldUpObject.Set(object);
}

// Sends the get notification through ReferencedObject, which GetConstraintSource does not do for
// the aim targets.
DezObject* DezConstraintAim::GetWorldUpObject() const
{
    return ReferencedObject(WorldUpObject);
}

// ---- custom -------------------------------------------------------------------------------------

DEZ_OBJECT_IMPLEMENT(DezConstraintCustom)

DezConstraintCustom::DezConstraintCustom(DezManager& manager, const char* name) : DezConstraint(manager, name) {}

} // namespace diviva
