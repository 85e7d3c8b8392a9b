// DezIteratorSrcBase: walks the source objects of one class connected to an object.
//
// The number of matching sources is counted when the iterator is built and at
// ResetToBegin; sources connected later are seen only after the next reset, and
// sources removed meanwhile make the walk end early.
#pragma once

#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

class DezObject;

class DezIteratorSrcBase
{
public:
    /// Iterates the sources of `object` of the class or a descendant; a null object has none.
    DezIteratorSrcBase(DezObject* object, const DezClassId& classId);
    /// The next matching source; null once the count is reached.
    DezObject* GetNext();
    /// Counts the sources again and starts over.
    void ResetToBegin();

private:
    DezProperty mProperty;
    DezClassId mClassId;
    int mSize;
    int mIndex;
};

/// The typed form: sources of class T.
template <class T> class DezIteratorSrc : public DezIteratorSrcBase
{
public:
    explicit DezIteratorSrc(DezObject* object) : DezIteratorSrcBase(object, T::ClassId) {}
    T* GetNext() { return static_cast<T*>(DezIteratorSrcBase::GetNext()); }
};

} // namespace diviva
