#include "diviva/fileio/collada/dezrenamingstrategycollada.h"

#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

namespace diviva
{

namespace
{

// Every member of the scene, in connection order (all kinds of objects).
template <class Visit> void ForEachMember(DezScene* scene, Visit visit)
{
    if (!scene)
        return;
    for (int i = 0; i < scene->GetSrcObjectCount(); ++i)
        if (DezObject* object = scene->GetSrcObject(i))
            visit(*object);
}

} // namespace

bool DezRenamingStrategyCollada::EncodeScene(DezScene* scene)
{
    ForEachMember(scene, [&](DezObject& object) {
        DezNameHandler name(object.GetNameWithoutNameSpacePrefix().Buffer());
        EncodeString(name, false);
        object.SetName(name.GetCurrentName());
        object.SetNameSpace(DezString(name.GetNameSpace()));
    });
    return true;
}

bool DezRenamingStrategyCollada::DecodeScene(DezScene* scene)
{
    ForEachMember(scene, [&](DezObject& object) {
        DezNameHandler name(object.GetName());
        DecodeString(name);
        object.SetNameSpace(DezString(name.GetNameSpace()));
        object.SetName(name.GetCurrentName());
    });
    return true;
}

bool DezRenamingStrategyCollada::EncodeString(DezNameHandler& name, bool keyByName)
{
    DezString encoded(name.GetCurrentName());
    DezRenamingStrategyUtils::EncodeNonAlpha(encoded, true, "-_.", true);
    name.SetCurrentName(encoded.Buffer());
    DezString key = keyByName ? encoded : DezString(name.GetParentName()) + encoded;
    bool renamed = false;
    if (NameRecord* record = FindName(key.Buffer()))
    {
        // NextDuplicateName skips names given out already, so that A, A_ncl1_1, A
        // never yields two equal ids.
        const DezString unique = NextDuplicateName(*record);
        name.SetCurrentName(keyByName ? unique.Buffer()
                                      : unique.Mid(DezString(name.GetParentName()).GetLen()).Buffer());
        renamed = true;
    }
    AddName(keyByName ? name.GetCurrentName() : (DezString(name.GetParentName()) + name.GetCurrentName()).Buffer());
    return renamed;
}

bool DezRenamingStrategyCollada::DecodeString(DezNameHandler& name)
{
    DezString decoded(name.GetCurrentName());
    if (DezRenamingStrategyUtils::DecodeNonAlpha(decoded))
        name.SetCurrentName(decoded.Buffer());
    return DecodeSuffixes(name);
}

} // namespace diviva
