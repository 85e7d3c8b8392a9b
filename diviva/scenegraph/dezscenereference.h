// DezSceneReference: describes a reference to an external scene file.
//
// The object carries only its properties; nothing in the library interprets them.
// The DEZ 7 reader fills them from the file like those of any object, and the
// writers write them back.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezSceneReference : public DezObject
{
    DEZ_OBJECT_DECLARE(DezSceneReference, DezObject)

public:
    DezPropertyT<DezString> ReferenceFilePath;  ///< path of the referenced scene file
    DezPropertyT<DezString> ReferenceNameSpace; ///< namespace of the referenced objects
    DezPropertyT<DezString> ReferenceNodeName;  ///< node the reference hangs under
    DezPropertyT<int> ReferenceDepth;           ///< nesting depth of the reference
    DezPropertyT<bool> IsLoaded;
    DezPropertyT<bool> IsLocked;
    DezPropertyT<bool> IsOriginalProxy;
    DezPropertyT<bool> IsActiveProxy;
    DezPropertyT<DezString> ProxyManagerName;
    DezPropertyT<DezString> ProxyTag;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
