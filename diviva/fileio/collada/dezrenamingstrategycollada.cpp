#include "diviva/fileio/collada/dezrenamingstrategycollada.h"

#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <set>
#include <utility>
#include <vector>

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

// The node carrying the attribute when the attribute has that node's name: the two
// are written as elements of different ids, so the pair is no clash.
DezNode* NamesakeNode(DezObject& object)
{
    auto* attribute = dynamic_cast<DezNodeAttribute*>(&object);
    DezNode* node = attribute ? attribute->GetNode() : nullptr;
    return node && node->GetNameWithoutNameSpacePrefix() == attribute->GetNameWithoutNameSpacePrefix() ? node : nullptr;
}

} // namespace

bool DezRenamingStrategyCollada::EncodeScene(DezScene* scene)
{
    // The pairs are found before any name changes.
    std::vector<std::pair<DezObject*, DezNode*>> namesakes;
    ForEachMember(scene, [&](DezObject& object) {
        if (DezNode* node = NamesakeNode(object))
            namesakes.emplace_back(&object, node);
    });
    std::set<const DezObject*> skipped;
    for (const auto& pair : namesakes)
        skipped.insert(pair.first);
    ForEachMember(scene, [&](DezObject& object) {
        if (skipped.count(&object))
            return;
        DezNameHandler name(object.GetNameWithoutNameSpacePrefix().Buffer());
        EncodeString(name, false);
        object.SetName(name.GetCurrentName());
        object.SetNameSpace(DezString(name.GetNameSpace()));
    });
    // An attribute named like its node keeps the node's final name.
    for (auto& [attribute, node] : namesakes)
    {
        attribute->SetName(node->GetName());
        attribute->SetNameSpace(DezString());
    }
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
    // An id may not begin with "-" or ".": such a name gets a leading "_", and a name
    // that itself begins with "_" and one of them escapes its "_", so decoding can
    // tell the two apart.
    const char first = encoded.IsEmpty() ? '\0' : encoded.Buffer()[0];
    if (first == '-' || first == '.')
        encoded = DezString("_") + encoded;
    else if (first == '_' && encoded.GetLen() > 1 && (encoded.Buffer()[1] == '-' || encoded.Buffer()[1] == '.'))
        encoded = DezString("DEZASC095") + encoded.Mid(1);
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
    const char* text = decoded.Buffer();
    const bool guarded = text[0] == '_' && (text[1] == '-' || text[1] == '.');
    if (guarded)
        decoded = decoded.Mid(1);
    if (DezRenamingStrategyUtils::DecodeNonAlpha(decoded) || guarded)
        name.SetCurrentName(decoded.Buffer());
    return DecodeSuffixes(name);
}

} // namespace diviva
