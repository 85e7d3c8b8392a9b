/*
 * Keeps a camera index and a list of camera names for a switcher. The list owns heap copies of the
 * names: AddCameraName makes them, and clearing, copying and destruction all free them through
 * ClearCameraNames. The index is stored without being checked against the list.
 */
#include "diviva/scenegraph/dezcameraswitcher.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCameraSwitcher)

DezCameraSwitcher::DezCameraSwitcher(DezManager& manager, const char* name) : DezNodeAttribute(manager, name)
{
}

DezCameraSwitcher::~DezCameraSwitcher()
{
    // After Destruct the list is already empty and this does nothing.
    ClearCameraNames();
}

void DezCameraSwitcher::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    CameraIndex.StaticInit(this, "Camera Index", DezIntDT, 1, forceSet, DezPropertyFlags::eAnimatable);
}

void DezCameraSwitcher::Destruct(bool recursive)
{
    ClearCameraNames();
    // Done before the base destruction, so that scenes drop their reference while this object is
    // still whole.
    DezScene::ForgetCameraInEveryScene(*this);
    ParentClass::Destruct(recursive);
}

int DezCameraSwitcher::GetDefaultCameraIndex() const
{
    return CameraIndex.Get();
}

void DezCameraSwitcher::SetDefaultCameraIndex(int index)
{
    CameraIndex.Set(index);
}

unsigned int DezCameraSwitcher::GetCameraNameCount() const
{
    return static_cast<unsigned int>(mCameraNameList.GetCount());
}

const char* DezCameraSwitcher::GetCameraName(unsigned int index) const
{
    // The index is unsigned, so a -1 passed in becomes a huge value and also yields the empty
    // text.
    if (index >= GetCameraNameCount())
        return "";
    return mCameraNameList[static_cast<int>(index)]->Buffer();
}

void DezCameraSwitcher::AddCameraName(const char* name)
{
    DezString* copy = DezNew<DezString>(name);
    int added = -1;
    try
    {
        added = mCameraNameList.Add(copy);
    }
    catch (...)
    {
        // Until Add succeeds the list does not own the copy, so it is freed here before the
        // exception travels on.
        DezDelete(copy);
        throw;
    }
    // A list that cannot grow any more keeps its names; the copy is not leaked.
    if (added < 0)
        DezDelete(copy);
}

void DezCameraSwitcher::ClearCameraNames()
{
    const int count = mCameraNameList.GetCount();
    // The list holds raw pointers, so each string is deleted before the pointers are dropped.
    for (int i = 0; i < count; ++i)
        DezDelete(mCameraNameList[i]);
    mCameraNameList.Clear();
}

DezObject& DezCameraSwitcher::Copy(const DezObject& other)
{
    // Tested before clearing, so a refused source leaves the present names untouched.
    if (!Copyable(other))
        return *this;
    ClearCameraNames();
    ParentClass::Copy(other);
    const DezCameraSwitcher& source = static_cast<const DezCameraSwitcher&>(other);
    const unsigned int count = source.GetCameraNameCount();
    for (unsigned int i = 0; i < count; ++i)
        AddCameraName(source.GetCameraName(i));
    return *this;
}

} // namespace diviva
