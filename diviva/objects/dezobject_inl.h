// Class-typed connection templates of DezObject (included by dezobject.h).
#pragma once

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

// Typed access to an object's connections: each template builds a criteria from T::ClassId and
// forwards to mRootProperty, which does the counting, lookup or disconnecting, so T must have a
// ClassId that ObjectType accepts.
template <class T> int DezObject::GetSrcObjectCount() const
{
    return mRootProperty.GetSrcObjectCount(DezCriteria::ObjectType(T::ClassId));
}
template <class T> T* DezObject::GetSrcObject(int index) const
{
    // The cast has no run-time check: only the criteria ties the result to T, so both must name
    // the same class. A null result stays null.
    return static_cast<T*>(mRootProperty.GetSrcObject(DezCriteria::ObjectType(T::ClassId), index));
}
template <class T> T* DezObject::FindSrcObject(const char* name, int startIndex) const
{
    return static_cast<T*>(
        mRootProperty.FindSrcObject(DezCriteria::ObjectType(T::ClassId), name, startIndex));
}
template <class T> bool DezObject::DisconnectAllSrcObject()
{
    return mRootProperty.DisconnectAllSrcObject(DezCriteria::ObjectType(T::ClassId));
}
template <class T> int DezObject::GetDstObjectCount() const
{
    return mRootProperty.GetDstObjectCount(DezCriteria::ObjectType(T::ClassId));
}
template <class T> T* DezObject::GetDstObject(int index) const
{
    // Keep this criteria the same as in GetDstObjectCount, or loops up to that count would index a
    // different set.
    return static_cast<T*>(mRootProperty.GetDstObject(DezCriteria::ObjectType(T::ClassId), index));
}
template <class T> T* DezObject::FindDstObject(const char* name, int startIndex) const
{
    return static_cast<T*>(
        mRootProperty.FindDstObject(DezCriteria::ObjectType(T::ClassId), name, startIndex));
}
template <class T> bool DezObject::DisconnectAllDstObject()
{
    // The class criteria is the sole filter here; the root property's result is passed on
    // unchanged.
    return mRootProperty.DisconnectAllDstObject(DezCriteria::ObjectType(T::ClassId));
}

} // namespace diviva
