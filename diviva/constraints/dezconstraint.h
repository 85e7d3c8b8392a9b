// Constraints: scene objects that tie a constrained object to one or more sources.
//
// Nothing in the system evaluates or solves a constraint; the classes carry its data
// between files and the converter: the objects taking part (reference properties),
// each source's weight ("<source name>.Weight", 100 is full weight), offsets and the
// switches of the affected channels. Per-source properties are named after the
// source's name at the time they are made and found again by that exact name.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezConstraint : public DezObject
{
    DEZ_OBJECT_DECLARE(DezConstraint, DezObject)

public:
    enum EType : int
    {
        eUnknown = 0,
        ePosition = 1,
        eRotation = 2,
        eScale = 3,
        eParent = 4,
        eSingleChainIK = 5,
        eAim = 6,
        eCharacter = 7,
        eCustom = 8
    };
    /// The value type of the enumeration properties without item labels.
    enum EPlainEnum : int
    {
    };

    virtual EType GetConstraintType() const { return eUnknown; }
    /// The constrained object; null for the base.
    virtual DezObject* GetConstrainedObject() const { return nullptr; }
    /// Number of sources; 0 for the base.
    virtual int GetConstraintSourceCount() const { return 0; }
    /// Source index; null for the base.
    virtual DezObject* GetConstraintSource(int) const { return nullptr; }

    /// The source's weight property read as a double; 100.0 for a null source or none.
    double GetSourceWeight(const DezObject* source) const;

    DezPropertyT<double> Weight;
    DezPropertyT<bool> Active;
    DezPropertyT<bool> Lock;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    /// Sends the get notification of the property, then answers its source 0 (or null).
    static DezObject* ReferencedObject(const DezProperty& property);
};

/// The source's name followed by ".Weight"; the source must not be null.
DezString GetWeightPropertyName(const DezObject* source);
/// Creates (or finds) the source's weight property on the constraint, animatable, and
/// sets it to weight; nothing when either is null.
void CreateWeightPropertyForSourceObject(DezObject* constraint, const DezObject* source, double weight);

/// Position, rotation and scale constraints share their layout: three affect switches,
/// one animatable three-double value, the sources and the constrained object.
#define DEZ_CONSTRAINT_FROM_SOURCES(Class, Value, ...)                                                            \
    class Class : public DezConstraint                                                                      \
    {                                                                                                        \
        DEZ_OBJECT_DECLARE(Class, DezConstraint)                                                             \
                                                                                                             \
    public:                                                                                                  \
        EType GetConstraintType() const override;                                                            \
        DezObject* GetConstrainedObject() const override;                                                    \
        int GetConstraintSourceCount() const override;                                                       \
        DezObject* GetConstraintSource(int index) const override;                                            \
        /** Connects the source and sets its weight property; nothing for null. */                          \
        void AddConstraintSource(DezObject* source, double weight = 100.0);                                  \
        /** Makes the object the only constrained object (none for null). */                                 \
        void SetConstrainedObject(DezObject* object);                                                        \
        __VA_ARGS__                                                                                          \
                                                                                                             \
        DezPropertyT<bool> AffectX;                                                                          \
        DezPropertyT<bool> AffectY;                                                                          \
        DezPropertyT<bool> AffectZ;                                                                          \
        DezPropertyT<DezDouble3> Value;                                                                      \
        DezPropertyT<DezObject*> ConstraintSources;                                                          \
        DezPropertyT<DezObject*> ConstrainedObject;                                                          \
                                                                                                             \
    protected:                                                                                               \
        void ConstructProperties(bool forceSet) override;                                                    \
    };

/// Ties an object's position to its sources ("Position From Positions").
DEZ_CONSTRAINT_FROM_SOURCES(DezConstraintPosition, Translation,
                            /** Disconnects the source (its weight property stays); false for null. */
                            bool RemoveConstraintSource(DezObject* source);)
/// Ties an object's rotation to its sources ("Rotation From Rotations").
DEZ_CONSTRAINT_FROM_SOURCES(DezConstraintRotation, Rotation, )
/// Ties an object's scaling to its sources ("Scale From Scales").
DEZ_CONSTRAINT_FROM_SOURCES(DezConstraintScale, Scaling, )

#undef DEZ_CONSTRAINT_FROM_SOURCES

/// A child following its parents ("Parent-Child"), with per-source offsets.
class DezConstraintParent : public DezConstraint
{
    DEZ_OBJECT_DECLARE(DezConstraintParent, DezConstraint)

public:
    EType GetConstraintType() const override { return eParent; }
    DezObject* GetConstrainedObject() const override;
    int GetConstraintSourceCount() const override;
    DezObject* GetConstraintSource(int index) const override;
    /// Connects the source, sets its weight and makes its ".Offset T" and ".Offset R"
    /// properties, both (0, 0, 0).
    void AddConstraintSource(DezObject* source, double weight = 100.0);
    void SetConstrainedObject(DezObject* object);

    /// The source's ".Offset T" / ".Offset R" property; invalid when absent.
    DezProperty GetTranslationOffsetProperty(const DezObject* source) const;
    DezProperty GetRotationOffsetProperty(const DezObject* source) const;
    /// Nothing for a null source or a missing property.
    void SetTranslationOffset(DezObject* source, DezVector4 offset);
    virtual void SetRotationOffset(const DezObject* source, DezVector4 offset);
    /// (x, y, z, 1); (0, 0, 0, 1) for a null source or a missing property.
    DezVector4 GetTranslationOffset(const DezObject* source) const;
    DezVector4 GetRotationOffset(const DezObject* source) const;

    DezPropertyT<bool> AffectTranslationX;
    DezPropertyT<bool> AffectTranslationY;
    DezPropertyT<bool> AffectTranslationZ;
    DezPropertyT<bool> AffectRotationX;
    DezPropertyT<bool> AffectRotationY;
    DezPropertyT<bool> AffectRotationZ;
    DezPropertyT<bool> AffectScalingX;
    DezPropertyT<bool> AffectScalingY;
    DezPropertyT<bool> AffectScalingZ;
    DezPropertyT<DezObject*> ConstraintSources;
    DezPropertyT<DezObject*> ConstrainedObject;

protected:
    void ConstructProperties(bool forceSet) override;
};

/// Points an object at its sources ("Aim").
class DezConstraintAim : public DezConstraint
{
    DEZ_OBJECT_DECLARE(DezConstraintAim, DezConstraint)

public:
    EType GetConstraintType() const override { return eAim; }
    DezObject* GetConstrainedObject() const override;
    int GetConstraintSourceCount() const override;
    DezObject* GetConstraintSource(int index) const override;
    void AddConstraintSource(DezObject* source, double weight = 100.0);
    void SetConstrainedObject(DezObject* object);
    void SetWorldUpObject(DezObject* object);
    DezObject* GetWorldUpObject() const;

    DezPropertyT<DezDouble3> RotationOffset;
    DezPropertyT<DezObject*> AimAtObjects;
    DezPropertyT<DezObject*> ConstrainedObject;
    DezPropertyT<EPlainEnum> WorldUpType;
    DezPropertyT<DezObject*> WorldUpObject;
    DezPropertyT<DezDouble3> WorldUpVector;
    DezPropertyT<DezDouble3> UpVector;
    DezPropertyT<DezDouble3> AimVector;
    DezPropertyT<bool> AffectX;
    DezPropertyT<bool> AffectY;
    DezPropertyT<bool> AffectZ;

protected:
    void ConstructProperties(bool forceSet) override;
};

/// A constraint of a kind this system does not know ("Custom").
class DezConstraintCustom : public DezConstraint
{
    DEZ_OBJECT_DECLARE(DezConstraintCustom, DezConstraint)

public:
    EType GetConstraintType() const override { return eCustom; }
};

} // namespace diviva
