// DezConstraintSingleChainIK: one inverse-kinematics chain (first joint, end joint,
// effector) with optional weighted pole-vector objects, a pole vector, a twist and
// solver settings. The converter writes and reads chains through it; nothing solves it.
#pragma once

#include "diviva/constraints/dezconstraint.h"

namespace diviva
{

class DezConstraintSingleChainIK : public DezConstraint
{
    DEZ_OBJECT_DECLARE(DezConstraintSingleChainIK, DezConstraint)

public:
    EType GetConstraintType() const override { return eSingleChainIK; }

    /// Each makes the object the only source of its property (none for null).
    void SetFirstJointObject(DezObject* object);
    void SetEndJointObject(DezObject* object);
    void SetEffectorObject(DezObject* object);
    /// Source 0 of the property, or null.
    DezObject* GetFirstJointObject() const;
    DezObject* GetEndJointObject() const;
    DezObject* GetEffectorObject() const;

    /// Connects a pole-vector object and sets its weight property; nothing for null.
    void AddPoleVectorObject(DezObject* object, double weight = 100.0);
    int GetConstraintPoleVectorCount() const;
    DezObject* GetPoleVectorObject(int index) const;
    /// The object's weight; 100.0 for null or without a weight property.
    double GetPoleVectorObjectWeight(const DezObject* object) const;

    DezPropertyT<EPlainEnum> PoleVectorType;
    DezPropertyT<EPlainEnum> SolverType;
    DezPropertyT<EPlainEnum> EvaluateTSAnim;
    DezPropertyT<DezObject*> PoleVectorObjects;
    DezPropertyT<DezDouble3> PoleVector;
    DezPropertyT<double> Twist;
    DezPropertyT<DezObject*> FirstJointObject;
    DezPropertyT<DezObject*> EndJointObject;
    DezPropertyT<DezObject*> EffectorObject;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
