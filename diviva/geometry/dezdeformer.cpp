/*
 * Gives the two deformer bases their construction step and holds the link and clone helpers that
 * deformer classes share. CreateCloneOf makes the object a deep clone starts from, and RecordClone
 * passes the source and its clone to one recorder held for the whole program, so nothing is
 * recorded until SetCloneRecorder has run.
 */
#include "diviva/geometry/dezdeformer.h"

#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstringlist.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezDeformer)
DEZ_OBJECT_IMPLEMENT(DezSubDeformer)

DezDeformer::DezDeformer(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezDeformer::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mMultiLayer = false;
}

DezSubDeformer::DezSubDeformer(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezSubDeformer::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mMultiLayer = false;
}

bool DezDeformerLinks::SetDestination(DezObject& object, DezObject* current, DezObject* target)
{
    // Tested before anything is disconnected, so setting the same target again keeps the existing
    // connection.
    if (current == target)
        return true;
    if (current)
        object.DisconnectDstObject(current);
    // The old link is already gone here, so a refused connection leaves the object without that
    // destination.
    return target ? object.ConnectDstObject(target) : true;
}

DezStringList DezDeformerLinks::Flags(const char* flag)
{
    DezStringList flags;
    flags.Add(flag);
    return flags;
}

DezObject* DezDeformerLinks::CreateCloneOf(const DezObject& source, DezObject* container)
{
    DezManager* manager = source.GetDezManager();
    const DezClassId classId = source.GetClassId();
    DezObject* made = manager ? manager->CreateNewObjectFromClassId(classId, source.GetName(), container, nullptr)
                              : nullptr;
    // Callers cast the result to the source's class, so an object of another class is destroyed
    // rather than returned.
    if (made && !made->GetClassId().Is(classId))
    {
        made->Destroy();
        return nullptr;
    }
    return made;
}

namespace
{

DezDeformerLinks::CloneRecorder sCloneRecorder = nullptr;

} // namespace

void DezDeformerLinks::RecordClone(void* cloneSet, const DezObject* source, DezObject* clone)
{
    if (cloneSet && sCloneRecorder)
        sCloneRecorder(cloneSet, source, clone);
}

void DezDeformerLinks::SetCloneRecorder(CloneRecorder recorder)
{
    sCloneRecorder = recorder;
}

} // namespace diviva
