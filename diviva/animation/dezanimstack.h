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

class DezAnimEvaluator;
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

    /// Flattens every layer into the first one: each property animated anywhere but in
    /// the first layer alone is sampled through the evaluator at start, start + period,
    /// ... up to the first time past stop, and gets a new curve node in the first layer
    /// with one key per sample; its old curve nodes and every other layer are
    /// destroyed. False, changing nothing, for a stack of one layer, a null evaluator,
    /// a stack outside any scene or layers without curve nodes. The period must be
    /// positive (a zero or negative one bakes nothing and returns false).
    bool BakeLayers(DezAnimEvaluator* evaluator, DezTime start, DezTime stop, DezTime period);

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
