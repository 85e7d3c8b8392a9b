// DezDisplayLayer: a group of objects shown, frozen or boxed together, with a
// colour. An object belongs to at most one display layer.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/dezcollection.h"

namespace diviva
{

class DezDisplayLayer : public DezCollectionExclusive
{
    DEZ_OBJECT_DECLARE(DezDisplayLayer, DezCollectionExclusive)

public:
    /// The default of "Color": (0.8, 0.8, 0.8).
    static const DezDouble3 sColorDefault;

    DezPropertyT<DezDouble3> Color; ///< "Color"
    DezPropertyT<bool> Show;        ///< "Show", default true
    DezPropertyT<bool> Freeze;      ///< "Freeze", default false
    DezPropertyT<bool> LODBox;      ///< "LODBox": shown as bounding boxes, default false

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
