/*
 * Implements membership purely as connections on the root property, so no separate member array
 * has to be kept in step with the object graph. The exclusive variant puts one test in front of
 * the base class's connection and inherits everything else.
 */
#include "diviva/scenegraph/dezcollection.h"

#include "diviva/objects/dezcriteria.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCollection)

DezCollection::DezCollection(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezCollection::Clear()
{
    mRootProperty.DisconnectAllSrcObject();
}

bool DezCollection::AddMember(DezObject* object)
{
    return mRootProperty.ConnectSrcObject(object);
}

bool DezCollection::RemoveMember(DezObject* object)
{
    return mRootProperty.DisconnectSrcObject(object);
}

bool DezCollection::IsMember(const DezObject* object) const
{
    // Null is answered here, before the property is asked.
    return object && mRootProperty.IsConnectedSrcObject(object);
}

void DezCollection::SetSelectedAll(bool selected)
{
    // The count is read on every turn: a member's SetSelected may change the list.
    for (int i = 0; i < mRootProperty.GetSrcObjectCount(); ++i)
    {
        if (DezObject* member = mRootProperty.GetSrcObject(i))
            member->SetSelected(selected);
    }
}

DEZ_OBJECT_IMPLEMENT(DezCollectionExclusive)

DezCollectionExclusive::DezCollectionExclusive(DezManager& manager, const char* name)
    : DezCollection(manager, name)
{
}

bool DezCollectionExclusive::AddMember(DezObject* object)
{
    // The collection's own class decides, not the object's.
    if (object && object->GetDstObjectCount(DezCriteria::ObjectType(GetClassId())) > 0)
        return false;
    // A null object skips the test above and gets here, so the base's connection result decides
    // for it too.
    return DezCollection::AddMember(object);
}

} // namespace diviva
