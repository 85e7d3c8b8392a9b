// Collections: objects that group other objects, their members, without owning them.
//
// A member is a source object of the collection's root property; members stand in
// connection order and an object may belong to any number of collections. Counting
// and indexed access go through the root property (GetSrcObjectCount and
// GetSrcObject, with or without a class criteria). DezCollection is the base of
// documents, scenes, libraries, selection sets, audio layers and animation stacks
// and layers. DezCollectionExclusive lets an object belong to at most one
// collection of its class (display layers derive from it).
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezCollection : public DezObject
{
    DEZ_OBJECT_DECLARE(DezCollection, DezObject)

public:
    /// Disconnects every member; none is destroyed.
    virtual void Clear();
    /// Connects the object as a member; the connection's result.
    virtual bool AddMember(DezObject* object);
    /// Disconnects the member; true when a connection was removed.
    virtual bool RemoveMember(DezObject* object);
    /// Whether the object is a member.
    virtual bool IsMember(const DezObject* object) const;
    /// Calls SetSelected on every member, in member order.
    virtual void SetSelectedAll(bool selected);
};

class DezCollectionExclusive : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezCollectionExclusive, DezCollection)

public:
    /// False, connecting nothing, when the object already belongs to a collection of
    /// this collection's class (or a derived one), this one included.
    bool AddMember(DezObject* object) override;
};

} // namespace diviva
