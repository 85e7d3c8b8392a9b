/*
 * Registers the chain's properties on the object and gives typed access to them. The joints and
 * the effector are single references replaced through Set, while pole-vector objects gather as
 * source connections of one property, each with a weight property of its own. Nothing is cached:
 * the getters read the connections back at every call.
 */
#include "diviva/constraints/dezconstraintsinglechainik.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezConstraintSingleChainIK)

DezConstraintSingleChainIK::DezConstraintSingleChainIK(DezManager& manager, const char* name)
    : DezConstraint(manager, name)
{
}

void DezConstraintSingleChainIK::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    FirstJointObject.StaticInit(this, "First Joint", DezReferenceObjectDT, nullptr, forceSet);
    EndJointObject.StaticInit(this, "End Joint", DezReferenceObjectDT, nullptr, forceSet);
    EffectorObject.StaticInit(this, "Effector", DezReferenceObjectDT, nullptr, forceSet);
    PoleVectorObjects.StaticInit(this, "Pole Vector Object", DezReferenceObjectDT, nullptr, forceSet);
    SolverType.StaticInit(this, "SolverType", DezEnumDT, EPlainEnum{}, forceSet);
    PoleVectorType.StaticInit(this, "PoleVectorType", DezEnumDT, EPlainEnum{}, forceSet);
    EvaluateTSAnim.StaticInit(this, "EvaluateTSAnim", DezEnumDT, EPlainEnum{}, forceSet);
    // PoleVector and Twist are the two properties flagged animatable here; the pole vector starts
    // as +Y and the twist as zero.
    PoleVector.StaticInit(this, "PoleVector", DezDouble3DT, DezDouble3(0.0, 1.0, 0.0), forceSet,
                          DezPropertyFlags::eAnimatable);
    Twist.StaticInit(this, "Twist", DezDoubleDT, 0.0, forceSet, DezPropertyFlags::eAnimatable);
}

void DezConstraintSingleChainIK::SetFirstJointObject(DezObject* object)
{
    FirstJointObject.Set(object);
}

void DezConstraintSingleChainIK::SetEndJointObject(DezObject* object)
{
    EndJointObject.Set(object);
}

void DezConstraintSingleChainIK::SetEffectorObject(DezObject* object)
{
    EffectorObject.Set(object);
}

DezObject* DezConstraintSingleChainIK::GetFirstJointObject() const
{
    return ReferencedObject(FirstJointObject);
}

DezObject* DezConstraintSingleChainIK::GetEndJointObject() const
{
    return ReferencedObject(EndJointObject);
}

DezObject* DezConstraintSingleChainIK::GetEffectorObject() const
{
    return ReferencedObject(EffectorObject);
}

void DezConstraintSingleChainIK::AddPoleVectorObject(DezObject* object, double weight)
{
    if (!object)
        return;
    // Connecting adds to the sources already there, where Set would replace them, so call order
    // decides the indices GetPoleVectorObject takes. The weight belongs to the object, which is
    // why it is looked up by object and not by index.
    PoleVectorObjects.ConnectSrcObject(object, DezConnection::eNone);
    CreateWeightPropertyForSourceObject(this, object, weight);
}

int DezConstraintSingleChainIK::GetConstraintPoleVectorCount() const
{
    return PoleVectorObjects.GetSrcObjectCount();
}

DezObject* DezConstraintSingleChainIK::GetPoleVectorObject(int index) const
{
    return PoleVectorObjects.GetSrcObject(index);
}

double DezConstraintSingleChainIK::GetPoleVectorObjectWeight(const DezObject* object) const
{
    return GetSourceWeight(object);
}

} // namespace diviva
