// Fix-ups a scene gets once every section of a DEZ 7 file has been read: stacks
// without layers get a base layer, camera switcher indices follow the cameras,
// shapes become full targets, and light angles of older files take their old names.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezscene.h"

#include <vector>

namespace diviva
{

namespace
{

template <class T> std::vector<T*> SourcesOf(DezObject& object)
{
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    std::vector<T*> out;
    const int count = object.GetSrcObjectCount(criteria);
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<T*>(object.GetSrcObject(criteria, i)));
    return out;
}

/// Copies an older light property into its new one unless the new one was set.
void TakeOldAngle(DezLight& light, const char* old, DezPropertyT<double>& angle)
{
    DezProperty from = light.FindProperty(old);
    if (from.IsValid() && !angle.Modified())
        angle.CopyValue(from);
}

} // namespace

void DezReaderDez7_Impl::ApplySceneFixups(DezScene& scene)
{
    for (DezAnimStack* stack : SourcesOf<DezAnimStack>(scene))
        if (stack->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimLayer::ClassId)) == 0)
            if (DezAnimLayer* layer = DezAnimLayer::Create(&scene, "Base Layer"))
                stack->AddMember(layer);
    // Producer cameras, switcher nodes and inherit types are settled by the node reader.
    ReorderCameraSwitcherIndices(scene);
    if (GetOption("Import|AdvOptGrp|FileFormat|Dez|Shape", true))
        RebuildTargetShapes(scene);
    if (mIO && mIO->GetFileVersionNumber() <= 7200)
        for (DezLight* light : SourcesOf<DezLight>(scene))
        {
            TakeOldAngle(*light, "HotSpot", light->InnerAngle);
            TakeOldAngle(*light, "Cone angle", light->OuterAngle);
        }
}

} // namespace diviva
