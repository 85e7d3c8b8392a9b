// DezAnimStack: an animation stack (a "take"): a collection whose members are its
// animation layers, in layer order, with a description and two time spans.
//
// A scene has one current stack, which its evaluator uses; a stack being destroyed
// stops being its scene's current stack first.
#pragma once

#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezcollection.h"

namespace diviva
{

class DezTakeInfo;

class DezAnimStack : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezAnimStack, DezCollection)

public:
    /// "LocalStart" to "LocalStop".
    DezTimeSpan GetLocalTimeSpan() const;
    void SetLocalTimeSpan(const DezTimeSpan& span);
    /// "ReferenceStart" to "ReferenceStop".
    DezTimeSpan GetReferenceTimeSpan() const;
    void SetReferenceTimeSpan(const DezTimeSpan& span);

    /// Takes the take info's description and spans; empty and zero without one.
    void Reset(const DezTakeInfo* info = nullptr);

    DezPropertyT<DezString> Description;
    DezPropertyT<DezTime> LocalStart;
    DezPropertyT<DezTime> LocalStop;
    DezPropertyT<DezTime> ReferenceStart;
    DezPropertyT<DezTime> ReferenceStop;

protected:
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;
};

} // namespace diviva
