/*
 * Walks a scene's members class by class, passes each name through the codec's EncodeString or
 * DecodeString and writes the outcome back to the object. Encoding depends on shared state:
 * mNameSet holds the names given out so far, so the first holder of a name keeps it and later
 * holders get a counter. The set outlives a walk, so until CleanUp runs, a second encoding with
 * the same codec meets its own earlier names as repeats. The decoders here strip suffixes without
 * consulting the set.
 */
#include "diviva/sceneutils/dezrenamingstrategybase.h"

#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <cctype>
#include <iterator>
#include <vector>

namespace diviva
{

namespace
{

// Counter of the objects named "SCENE" renamed by the DEZ 6 codec, kept for the whole
// process so that two exports never give two scenes' objects the same suffix.
int lSceneNameCount = 1;

// Both strings must end together, so "Scene" matches while "SCEN" and "SCENE1" do not. Only the
// name is folded, because the literal is already in capitals.
bool IsSceneName(const char* name)
{
    const char* scene = "SCENE";
    for (; *name && *scene; ++name, ++scene)
        if (std::toupper(static_cast<unsigned char>(*name)) != *scene)
            return false;
    return *name == 0 && *scene == 0;
}

} // namespace

void ForEachRenamedMember(DezScene& scene, int classIndex, const std::function<void(DezObject&)>& visit)
{
    using ClassTest = bool (*)(const DezObject&);
    // The order decides who keeps a plain name: a node "A" is visited before a material "A", so
    // the material becomes "A_ncl1_1".
    static const ClassTest kClasses[] = {
        [](const DezObject& o) { return o.Is<DezNode>(); },
        [](const DezObject& o) { return o.Is<DezNodeAttribute>(); },
        [](const DezObject& o) { return o.Is<DezPose>(); },
        [](const DezObject& o) { return o.Is<DezGlobalSettings>(); },
        [](const DezObject& o) { return o.Is<DezSurfaceMaterial>(); },
        [](const DezObject& o) { return o.Is<DezTexture>(); },
        [](const DezObject& o) { return o.Is<DezVideo>(); },
        [](const DezObject& o) { return o.Is<DezDeformer>(); },
        [](const DezObject& o) { return o.Is<DezSubDeformer>(); },
    };
    static_assert(std::size(kClasses) == kRenamedClassCount);
    // The index is not checked here; callers must stay within 0 to kRenamedClassCount - 1.
    ClassTest test = kClasses[classIndex];
    // The members in one walk of the scene's connections (looked up one index at a
    // time, each look-up costs about as much as the walk's step and a rename together).
    // The visits rename and neither add nor remove members.
    std::vector<DezObject*> members;
    scene.mRootProperty.GetSrcObjects(members);
    for (DezObject* object : members)
        if (object && test(*object))
            visit(*object);
}

DezRenamingStrategyBase::DezRenamingStrategyBase(char nameSpaceSymbol) : mNameSpaceSymbol(nameSpaceSymbol) {}

// Virtual dispatch no longer reaches a derived CleanUp at this point, so a derived codec has to
// release its own state in its own destructor.
DezRenamingStrategyBase::~DezRenamingStrategyBase() { DezRenamingStrategyBase::CleanUp(); }

void DezRenamingStrategyBase::CleanUp() { mNameSet.clear(); }

DezRenamingStrategyBase::NameRecord* DezRenamingStrategyBase::FindName(const char* name)
{
    // The look-up builds a std::string from the name, so the name must not be null.
    auto found = mNameSet.find(name);
    return found == mNameSet.end() ? nullptr : &found->second;
}

DezRenamingStrategyBase::NameRecord* DezRenamingStrategyBase::AddName(const char* name, bool* added)
{
    auto [slot, isNew] = mNameSet.try_emplace(name);
    // mName points at the key inside the map node, which stays put when the table grows; it is set
    // once, when the record is created.
    if (isNew)
        slot->second.mName = &slot->first;
    if (added)
        *added = isNew;
    return &slot->second;
}

DezString DezRenamingStrategyBase::NextDuplicateName(NameRecord& record)
{
    DezString candidate;
    // The counter stays in the record, so the next repeat goes on from there. If "Box" repeats
    // while "Box_ncl1_1" is already taken, count 1 is skipped and "Box_ncl1_2" is returned.
    do
    {
        // Start from the plain name each round, since EncodeDuplicate appends and suffixes would
        // otherwise pile up.
        candidate = record.mName->c_str();
        DezRenamingStrategyUtils::EncodeDuplicate(candidate, ++record.mCount);
    } while (FindName(candidate.Buffer()));
    return candidate;
}

bool DezRenamingStrategyBase::EncodeUnique(DezNameHandler& name)
{
    bool changed = false;
    if (NameRecord* record = FindName(name.GetCurrentName()))
    {
        name.SetCurrentName(NextDuplicateName(*record).Buffer());
        changed = true;
    }
    // Read again after the possible rename, so that the generated name is the one recorded and a
    // later object with that very name counts as a repeat.
    DezString current(name.GetCurrentName());
    // The last separator splits the name: "a:b:Box" gives the namespace "a:b". The current name
    // keeps its prefix, and without a separator the handler's namespace is left alone.
    int separator = current.ReverseFind(mNameSpaceSymbol);
    if (separator >= 0)
        name.SetNameSpace(current.Left(static_cast<size_t>(separator)).Buffer());
    AddName(current.Buffer());
    return changed;
}

bool DezRenamingStrategyBase::DecodeSuffixes(DezNameHandler& name)
{
    DezString copy(name.GetCurrentName());
    // The repeat suffix goes first and leaves a following "_ncl2_" in place for the second step:
    // "box_ncl1_2_ncl2_lu1" becomes "box_ncl2_lu1", then "Box".
    bool changed = DezRenamingStrategyUtils::DecodeDuplicate(copy);
    changed = DezRenamingStrategyUtils::DecodeCaseInsensitive(copy) || changed;
    if (changed)
        name.SetCurrentName(copy.Buffer());
    return changed;
}

bool DezRenamingStrategyBase::EncodeMembers(DezScene* scene, bool keepShapes)
{
    if (!scene)
        return false;
    bool changed = false;
    for (int c = 0; c < kRenamedClassCount; ++c)
        ForEachRenamedMember(*scene, c, [&](DezObject& object) {
        // A skipped shape is not recorded either, so its name does not make another member's name
        // a repeat.
        if (keepShapes && object.Is<DezShape>())
            return;
        DezNameHandler name(object.GetName());
        // The call stands left of || so that it still runs once changed is true.
        changed = EncodeString(name, false) || changed;
        object.SetName(name.GetCurrentName());
        object.SetNameSpace(DezString(name.GetNameSpace()));
    });
    return changed;
}

bool DezRenamingStrategyBase::DecodeMembers(DezScene* scene)
{
    if (!scene)
        return false;
    bool changed = false;
    for (int c = 0; c < kRenamedClassCount; ++c)
        ForEachRenamedMember(*scene, c, [&](DezObject& object) {
        DezNameHandler name(object.GetName());
        changed = DecodeString(name) || changed;
        object.SetNameSpace(DezString(name.GetNameSpace()));
        object.SetName(name.GetCurrentName());
    });
    return changed;
}

bool DezRenamingStrategyDez6::EncodeScene(DezScene* scene) { return EncodeMembers(scene, true); }

bool DezRenamingStrategyDez6::DecodeScene(DezScene* scene) { return DecodeMembers(scene); }

bool DezRenamingStrategyDez6::DecodeString(DezNameHandler& name) { return DecodeSuffixes(name); }

bool DezRenamingStrategyDez6::EncodeString(DezNameHandler& name, bool flag)
{
    bool changed = false;
    // The counter suffix is added before the uniqueness step, so the renamed form is what gets
    // recorded. CleanUp does not reset the counter: "Scene" becomes "Scene_ncl1_1" in a first
    // export and "Scene_ncl1_2" in the next.
    if (!flag && IsSceneName(name.GetCurrentName()))
    {
        DezString renamed(name.GetCurrentName());
        DezRenamingStrategyUtils::EncodeDuplicate(renamed, lSceneNameCount++);
        name.SetCurrentName(renamed.Buffer());
        changed = true;
    }
    return EncodeUnique(name) || changed;
}

bool DezRenamingStrategyDez5::EncodeScene(DezScene* scene) { return EncodeMembers(scene, false); }

bool DezRenamingStrategyDez5::DecodeScene(DezScene* scene) { return DecodeMembers(scene); }

bool DezRenamingStrategyDez5::DecodeString(DezNameHandler& name) { return DecodeSuffixes(name); }

bool DezRenamingStrategyDez5::EncodeString(DezNameHandler& name, bool) { return EncodeUnique(name); }

} // namespace diviva
