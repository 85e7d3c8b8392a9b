/*
 * Clones objects together with what they depend on and wires the copies to each other as the
 * originals were wired. The clone set is the shared state: it maps each original to its clone, its
 * connection rules and marks for finished steps. Control runs in a fixed order: gather dependents
 * into the set, drop the parts that a geometry clones itself, create the clones, then re-point
 * layer arrays and rebuild connections. The last step needs all clones to exist, so creation and
 * wiring are separate passes. Installed hooks let scene cloning use the same path and let
 * geometry-side clones enter themselves in the set.
 */
#include "diviva/sceneutils/dezclonemanager.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <stdexcept>
#include <unordered_set>

namespace diviva
{

// The rules are bits and may be combined. As a source rule, 3 means: connect to the source's clone
// when there is one, else to the original source. As a destination rule only the bit of
// sConnectToOriginal is read.
const int DezCloneManager::sConnectToOriginal = 1;
const int DezCloneManager::sConnectToClone = 2;
const int DezCloneManager::sMaximumCloneDepth = 255;
// The helper returns 0 for a larger depth instead of clamping it, so sMaximumCloneDepth must not
// exceed this value or no dependents would be gathered.
const int DezDependenciesHelper::sMaximumDepth = 255;

namespace
{

// One reader serves all managers. While it is null, the search for indirect dependents adds
// nothing.
DezCloneManager::CharacterInputReader sCharacterInputReader = nullptr;

DezCriteria AnyObject()
{
    return DezCriteria::ObjectType(DezObject::ClassId);
}

// The first destination of the object of class T, or null.
template <class T> T* FirstDestination(const DezObject* object)
{
    // The cast rests on the criterion, which asks for T's class only. A null object gives null, so
    // look-ups can be chained without a test in between.
    DezObject* found = object ? object->mRootProperty.GetDstObject(DezCriteria::ObjectType(T::ClassId), 0) : nullptr;
    return static_cast<T*>(found);
}

int DestinationCount(const DezObject* object, const DezClassId& classId)
{
    // Null counts as 0, which makes a channel without a blend shape come out as not being on a
    // geometry.
    return object ? object->mRootProperty.GetDstObjectCount(DezCriteria::ObjectType(classId)) : 0;
}

// Whether the channel's first blend shape deforms a geometry.
bool ChannelOnGeometry(const DezObject* channel)
{
    return DestinationCount(FirstDestination<DezBlendShape>(channel), DezGeometry::ClassId) > 0;
}

// The clone of `source` when it is in the set with a clone of class T, else null.
template <class T> T* CloneInSet(const DezCloneManager::CloneSet& cloneSet, DezObject* source)
{
    const DezCloneManager::CloneSetEntry* entry = source ? cloneSet.Find(source) : nullptr;
    DezObject* clone = entry ? entry->GetValue().mClone : nullptr;
    return clone && clone->Is<T>() ? static_cast<T*>(clone) : nullptr;
}

// Re-points each item of the clone's array at the clone of the source array's item.
// False when the clone's array is missing or of another length.
template <class T, class Element>
bool RepointArray(const DezCloneManager::CloneSet& cloneSet, const Element* source, const Element* clone)
{
    typename Element::ArrayType* from = nullptr;
    typename Element::ArrayType* to = nullptr;
    try
    {
        from = &source->GetDirectArray();
    }
    catch (const std::runtime_error&)
    {
        return true; // a source without a direct array holds no reference
    }
    const int count = from->GetCount();
    // This test comes before the clone's array is looked at, so an empty source array succeeds
    // even when the clone has none.
    if (count <= 0)
        return true;
    try
    {
        to = clone ? &clone->GetDirectArray() : nullptr;
    }
    catch (const std::runtime_error&)
    {
        to = nullptr;
    }
    if (!to || to->GetCount() != count)
        return false;
    // An item whose original is not in the set, or has no clone of class T, becomes null and does
    // not stay on the original. If the source holds A and B and only A was cloned, the clone's
    // array ends as A's clone and null.
    for (int i = 0; i < count; ++i)
        to->SetAt(i, CloneInSet<T>(cloneSet, from->GetAt(i)));
    return true;
}

// The scene's deep clone of its members, installed into the scene class.
bool CloneSceneMembers(const DezScene& source, DezScene& clone, void* set)
{
    DezCloneManager manager;
    DezCloneManager::CloneSet localSet;
    // The caller's set arrives as an untyped pointer and must really be a CloneSet. With one, the
    // caller can read the pairs of originals and clones afterwards; the local set is lost on
    // return.
    DezCloneManager::CloneSet& cloneSet = set ? *static_cast<DezCloneManager::CloneSet*>(set) : localSet;
    // The destination rule is 0, so clones of scene members are not connected to destination
    // objects outside the set, and sources outside it are left out as well.
    const DezCloneManager::CloneSetElement element(DezCloneManager::sConnectToClone, 0, DezObject::eDeepClone);
    DezArray<DezObject*> excluded;
    DezArray<DezObject*> indirect;
    const DezObject* settings = source.GetGlobalSettings();
    for (int i = 0, n = source.mRootProperty.GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* member = source.mRootProperty.GetSrcObject(i);
        if (!member || member == settings)
            continue;
        if (manager.NeedToBeExcluded(member))
            excluded.Add(member);
        else
            manager.LookForIndirectDependent(member, cloneSet, indirect);
        // A member may already have come in through an earlier member's dependents. It is then not
        // walked again, which matters in scenes where most objects are reachable from a few nodes.
        if (!cloneSet.Find(member))
        {
            manager.AddDependents(cloneSet, member, element, AnyObject(), DezCloneManager::sMaximumCloneDepth);
            cloneSet.Insert(member, element);
        }
    }
    // Removal waits until the loop is over, because the dependents of a later member could enter
    // an excluded object again.
    for (int i = 0; i < excluded.GetCount(); ++i)
        cloneSet.Remove(excluded[i]);
    // Indirect dependents were only listed so far. They bring dependents of their own, which must
    // be in the set before cloning or their connections would find no clone.
    for (int i = 0; i < indirect.GetCount(); ++i)
    {
        manager.AddDependents(cloneSet, indirect[i], element, AnyObject(), DezCloneManager::sMaximumCloneDepth);
        cloneSet.Insert(indirect[i], element);
    }
    return manager.Clone(cloneSet, &clone);
}

// What a geometry-side clone records: the clone of a deformer, channel or shape.
void RecordGeometryClone(void* set, const DezObject* source, DezObject* clone)
{
    // Without a set there is nothing to record in, so a geometry can be cloned on its own.
    if (!set || !source)
        return;
    auto& cloneSet = *static_cast<DezCloneManager::CloneSet*>(set);
    const DezCloneManager::CloneSetElement element(DezCloneManager::sConnectToClone,
                                                   DezCloneManager::sConnectToOriginal, DezObject::eDeepClone);
    // The entry gets its clone here, so the creating pass in Clone skips it if it still comes to
    // it, while the wiring pass handles it like the others. The cast only serves the set's key
    // type; the source is not changed.
    cloneSet.Insert(const_cast<DezObject*>(source), element).first->GetValue().mClone = clone;
}

} // namespace

void DezCloneManager::SetCharacterInputReader(CharacterInputReader reader)
{
    sCharacterInputReader = reader;
}

// The reader also acts as the switch: null takes out the scene hook and the geometry hook together
// with it. A caller that wants scene cloning without character inputs still has to pass a reader,
// one that returns false.
void DezCloneManager::Install(CharacterInputReader reader)
{
    SetCharacterInputReader(reader);
    DezScene::SetMemberCloner(reader ? CloneSceneMembers : nullptr);
    DezDeformerLinks::SetCloneRecorder(reader ? RecordGeometryClone : nullptr);
}

// The set is cast without a check, so it must be null or point to a CloneSet.
DezCloneManager::CloneSetEntry* DezCloneManager::FindEntry(void* set, const DezObject* object)
{
    return set && object ? static_cast<CloneSet*>(set)->Find(const_cast<DezObject*>(object)) : nullptr;
}

// Null covers three cases: no entry, an entry not cloned yet, and a clone of another class.
DezObject* DezCloneManager::ExistingClone(const CloneSetEntry* entry, const DezClassId& classId)
{
    DezObject* clone = entry ? entry->GetValue().mClone : nullptr;
    return clone && clone->GetClassId().Is(classId) ? clone : nullptr;
}

DezObject* DezCloneManager::Clone(const DezObject* object, DezObject* container)
{
    CloneSet local;
    return Clone(object, &local, container);
}

// Clones one object with its dependents. On failure the result is the original object and not
// null, so callers detect failure by comparing the result with what they passed in.
DezObject* DezCloneManager::Clone(const DezObject* object, CloneSet* cloneSet, DezObject* container)
{
    if (!object)
        return nullptr;
    DezCloneManager manager;
    // This has to run before dependents are gathered, since AddDependents reads the flag it sets
    // to decide about animation layers and stacks.
    manager.CheckIfCloneOnSameScene(object, container);
    CloneSet local;
    CloneSet& set = cloneSet ? *cloneSet : local;
    const CloneSetElement element(sConnectToClone, sConnectToOriginal, DezObject::eDeepClone);
    manager.AddDependents(set, object, element, AnyObject(), sMaximumCloneDepth);
    set.Insert(const_cast<DezObject*>(object), element);

    DezArray<DezObject*> excluded;
    DezArray<DezObject*> indirect;
    // The walk only collects what to remove and what to add; changing the set here would alter the
    // very entries being walked.
    for (CloneSetEntry* entry = set.GetFirst(); entry; entry = CloneSet::GetNext(entry))
    {
        if (manager.NeedToBeExcluded(entry->GetKey()))
            excluded.Add(entry->GetKey());
        else
            manager.LookForIndirectDependent(entry->GetKey(), set, indirect);
    }
    for (int i = 0; i < indirect.GetCount(); ++i)
    {
        manager.AddDependents(set, indirect[i], element, AnyObject(), sMaximumCloneDepth);
        set.Insert(indirect[i], element);
    }
    // Removal comes last, because the dependents of the indirect objects may have entered one of
    // these again.
    for (int i = 0; i < excluded.GetCount(); ++i)
        set.Remove(excluded[i]);

    const bool cloned = manager.Clone(set, container);
    const CloneSetEntry* entry = set.Find(const_cast<DezObject*>(object));
    // The original is returned when any step failed, even if the object's own clone was made; that
    // clone then stays in the set. It is also returned when the object has no entry left, as for a
    // skin on a geometry that was excluded.
    return cloned && entry && entry->GetValue().mClone ? entry->GetValue().mClone : const_cast<DezObject*>(object);
}

// Works in two passes over the set, and neither stops at a failure: the other entries are still
// cloned and wired, and the result is false.
bool DezCloneManager::Clone(CloneSet& cloneSet, DezObject* container) const
{
    bool result = true;
    for (CloneSetEntry* entry = cloneSet.GetFirst(); entry; entry = CloneSet::GetNext(entry))
    {
        CheckIfCloneOnSameScene(entry->GetKey(), container);
        CloneSetElement& element = entry->GetValue();
        // An entry that already has a clone keeps it. That covers clones recorded by a geometry
        // and those left in the set by an earlier call.
        if (!element.mClone)
        {
            // The object's own clone may add entries (its deformers) to the set; the
            // tree keeps this entry where it is.
            DezObject* clone = entry->GetKey()->Clone(element.mCloneType, container, &cloneSet);
            entry->GetValue().mClone = clone;
            if (!clone)
                result = false;
        }
    }
    // Connections may lead to any entry, before or after this one, so wiring starts only when the
    // first pass has been through the whole set. Entries recorded during that pass are wired here
    // too.
    for (CloneSetEntry* entry = cloneSet.GetFirst(); entry; entry = CloneSet::GetNext(entry))
    {
        if (!ReAssignLayerElements(entry, cloneSet))
            result = false;
        if (!CloneConnections(entry, cloneSet))
            result = false;
    }
    return result;
}

// Enters what the object depends on, not the object as such; callers insert it themselves
// afterwards.
void DezCloneManager::AddDependents(CloneSet& cloneSet, const DezObject* object, const CloneSetElement& element,
                                    DezCriteria criteria, int depth) const
{
    DezSet<DezObject*> dependents;
    if (DezDependenciesHelper().AddDependents(dependents, object, criteria, depth) == 0)
        return;
    for (auto* record = dependents.GetFirst(); record; record = DezSet<DezObject*>::GetNext(record))
    {
        DezObject* dependent = record->GetValue();
        // The helper follows sources only, while a curve node is a source of its layer and the
        // layer of its stack, so neither would be found. For another scene they are added here, or
        // the cloned curves would have no layer. Within the same scene the clones can join the
        // original layer instead.
        if (dependent->Is<DezAnimCurveNode>() && !mCloneOnSameScene)
        {
            if (DezAnimLayer* layer = FirstDestination<DezAnimLayer>(dependent))
            {
                cloneSet.Insert(layer, element);
                if (DezAnimStack* stack = FirstDestination<DezAnimStack>(layer))
                    cloneSet.Insert(stack, element);
            }
        }
        cloneSet.Insert(dependent, element);
    }
}

// Looks the other way from AddDependents: at the owners of the object's destinations. The reader
// decides whether an owner counts and may name an input object that has to come along. Both are
// only listed, and the caller adds them with their dependents.
void DezCloneManager::LookForIndirectDependent(const DezObject* object, CloneSet& cloneSet,
                                               DezArray<DezObject*>& list)
{
    if (!object)
        return;
    for (int i = 0, n = object->mRootProperty.GetDstCount(); i < n; ++i)
    {
        DezObject* owner = object->mRootProperty.GetDst(i).GetDezObject();
        if (!owner || cloneSet.Find(owner) || list.Find(owner) >= 0)
            continue;
        DezObject* input = nullptr;
        if (sCharacterInputReader && sCharacterInputReader(*owner, input))
        {
            if (input && !cloneSet.Find(input) && list.Find(input) < 0)
                list.Add(input);
            list.Add(owner);
        }
    }
}

// True for objects that the clone of a geometry brings along by itself; cloning them as entries of
// their own would make them twice. A deformer without a geometry is not excluded and is cloned
// like other objects. For a cluster a deformer is enough, whether or not that one is on a
// geometry.
bool DezCloneManager::NeedToBeExcluded(DezObject* object) const
{
    if (!object)
        return false;
    if (object->Is<DezDeformer>())
        return DestinationCount(object, DezGeometry::ClassId) > 0;
    if (object->Is<DezCluster>())
        return DestinationCount(object, DezDeformer::ClassId) > 0;
    if (object->Is<DezShape>())
    {
        const DezCriteria channels = DezCriteria::ObjectType(DezBlendShapeChannel::ClassId);
        // One channel that leads to a geometry is enough, even if the shape's other channels do
        // not.
        for (int i = 0, n = object->mRootProperty.GetDstObjectCount(channels); i < n; ++i)
            if (ChannelOnGeometry(object->mRootProperty.GetDstObject(channels, i)))
                return true;
        return false;
    }
    if (object->Is<DezBlendShapeChannel>())
        return ChannelOnGeometry(object);
    return false;
}

// Once the flag is true it stays true for this manager, and later calls return at once; while it
// is false, each object is examined anew. No container counts as the same scene.
bool DezCloneManager::CheckIfCloneOnSameScene(const DezObject* object, DezObject* container) const
{
    if (!object || mCloneOnSameScene)
        return true;
    mCloneOnSameScene = container == nullptr;
    if (!container)
        return true;
    const DezCriteria documents = DezCriteria::ObjectType(DezDocument::ClassId);
    bool same = false;
    for (int i = 0, n = object->mRootProperty.GetDstObjectCount(documents); i < n && !same; ++i)
    {
        DezObject* document = object->mRootProperty.GetDstObject(documents, i);
        // A container that is itself a document is compared directly; another one must be
        // connected to the document. An object of scene A cloned into scene B therefore gives
        // false, and into a node of scene A gives true.
        same = container->Is<DezDocument>() ? document == container
                                            : container->mRootProperty.IsConnectedDstObject(document);
    }
    if (same)
        mCloneOnSameScene = true;
    return same;
}

bool DezCloneManager::ReAssignLayerElements(CloneSetEntry* entry, CloneSet& cloneSet) const
{
    if (!entry || !entry->GetKey() || !entry->GetValue().mClone)
        return false;
    CloneSetElement& element = entry->GetValue();
    const DezObject* sourceObject = entry->GetKey();
    if (element.mLayersReassigned || !sourceObject->Is<DezLayerContainer>())
        return true;
    if (!element.mClone->Is<DezLayerContainer>())
        return false;
    // Marked before the work, so a failed attempt is not repeated: a second call for this entry
    // returns true.
    element.mLayersReassigned = true;
    const auto* source = static_cast<const DezLayerContainer*>(sourceObject);
    auto* clone = static_cast<DezLayerContainer*>(element.mClone);

    for (int i = 0, n = source->GetLayerCount(DezLayerElement::eMaterial); i < n; ++i)
    {
        const DezLayerElementMaterial* from = source->GetLayer(i, DezLayerElement::eMaterial)->GetMaterials();
        const DezLayer* cloneLayer = clone->GetLayer(i, DezLayerElement::eMaterial);
        // Returning here leaves the remaining layers as the clone made them, so false means that
        // the arrays may be only partly re-pointed.
        if (!RepointArray<DezSurfaceMaterial>(cloneSet, from, cloneLayer ? cloneLayer->GetMaterials() : nullptr))
            return false;
    }
    for (int i = 0, n = source->GetLayerCount(); i < n; ++i)
    {
        const DezLayer* layer = source->GetLayer(i);
        const DezLayer* cloneLayer = clone->GetLayer(i);
        if (!cloneLayer)
            return false;
        for (int channel = DezLayerElement::sTypeTextureStartIndex; channel <= DezLayerElement::sTypeTextureEndIndex;
             ++channel)
        {
            const auto type = static_cast<DezLayerElement::EType>(channel);
            const DezLayerElementTexture* from = layer ? layer->GetTextures(type) : nullptr;
            // A channel without textures in the source asks nothing of the clone; only a channel
            // the source has must exist there with the same number of items.
            if (!from)
                continue;
            const DezLayerElementTexture* to = cloneLayer->GetTextures(type);
            if (!to || !RepointArray<DezTexture>(cloneSet, from, to))
                return false;
        }
    }
    return true;
}

bool DezCloneManager::CloneConnections(CloneSetEntry* entry, CloneSet& cloneSet) const
{
    if (!entry || !entry->GetKey() || !entry->GetValue().mClone)
        return false;
    CloneSetElement& element = entry->GetValue();
    if ((element.mSourceRule == 0 && element.mDestinationRule == 0) || element.mConnectionsCloned)
        return true;
    // Set first, so that another call with the same set does not connect everything a second time.
    element.mConnectionsCloned = true;
    const int sourceRule = element.mSourceRule;
    const bool outsideDestinations = (element.mDestinationRule & 1) != 0;
    const DezObject* source = entry->GetKey();
    DezObject* clone = element.mClone;
    bool result = true;
    // Remembers a failure without leaving the loops, so one refused connection does not cost the
    // clone its others.
    auto connected = [&result](bool made) {
        if (!made)
            result = false;
    };
    // The clone of an object of the set: 1 with its clone, 0 when it has none, -1 when
    // the object is not in the set.
    auto cloneOf = [&cloneSet](DezObject* object, DezObject*& made) {
        const CloneSetEntry* found = object ? cloneSet.Find(object) : nullptr;
        made = found ? found->GetValue().mClone : nullptr;
        return found ? (made ? 1 : 0) : -1;
    };
    static const uint32_t copiedFlags[] = {DezPropertyFlags::eStatic,      DezPropertyFlags::eAnimatable,
                                           DezPropertyFlags::eAnimated,    DezPropertyFlags::eImported,
                                           DezPropertyFlags::eUserDefined, DezPropertyFlags::eNotSavable,
                                           DezPropertyFlags::eHidden};

    DezProperty from = source->mRootProperty;
    DezProperty to = clone->mRootProperty;
    // Both property lists advance together, so a clone must have the source's properties in the
    // same order. If the source has A and B after the root and the clone only B, then A meets B,
    // the names differ, and the walk ends before the source's B is reached.
    while (from.IsValid() && to.IsValid())
    {
        if (from.GetHierarchicalName() == to.GetHierarchicalName())
        {
            for (int i = 0, n = from.GetSrcObjectCount(); i < n; ++i)
            {
                DezObject* object = from.GetSrcObject(i);
                if (!object || NeedToBeExcluded(object))
                    continue;
                if (sourceRule & sConnectToClone)
                {
                    DezObject* made = nullptr;
                    const int state = cloneOf(object, made);
                    if (state == 1)
                    {
                        // A link the clone's own copy carried over to the original
                        // (a cluster's link node) gives way to the original's clone.
                        if (made != object && to.IsConnectedSrcObject(object))
                            connected(to.DisconnectSrcObject(object));
                        connected(to.ConnectSrcObject(made, DezConnection::eNone));
                        continue;
                    }
                    // The source is in the set but could not be cloned. That is reported as a
                    // failure, yet with the rule sConnectToOriginal the original is still
                    // connected below.
                    if (state == 0)
                        result = false;
                }
                if (sourceRule & sConnectToOriginal)
                    connected(to.ConnectSrcObject(object, DezConnection::eNone));
            }
            for (int i = 0, n = from.GetSrcPropertyCount(); i < n; ++i)
            {
                const DezProperty property = from.GetSrcProperty(i);
                if (!property.IsValid())
                    continue;
                if (sourceRule & sConnectToClone)
                {
                    DezObject* made = nullptr;
                    const int state = cloneOf(property.GetDezObject(), made);
                    if (state == 1)
                    {
                        connected(to.ConnectSrc(property, DezConnection::eNone));
                        continue;
                    }
                    if (state == 0)
                        result = false;
                }
                if (sourceRule & sConnectToOriginal)
                    connected(to.ConnectSrc(property, DezConnection::eNone));
            }
            if (outsideDestinations)
            {
                // Holds the destinations the clone has already, for instance from its creation in
                // a container. A hash set keeps the test cheap when an object has thousands of
                // destinations.
                std::unordered_set<const DezObject*> noted;
                for (int i = 0, n = to.GetDstObjectCount(); i < n; ++i)
                    noted.insert(to.GetDstObject(i));
                const DezObject* rootNode = nullptr;
                for (int i = 0, n = from.GetDstObjectCount(); i < n; ++i)
                {
                    DezObject* object = from.GetDstObject(i);
                    if (!object || NeedToBeExcluded(object))
                        continue;
                    // The clone gets its scene from its container, so the original's scene is not
                    // connected. The root node is remembered to be skipped as well, which keeps a
                    // cloned node from being hung under the original root. It is recognised only
                    // once the scene has been met in this loop.
                    if (object->Is<DezScene>())
                    {
                        rootNode = static_cast<DezScene*>(object)->GetRootNode();
                        continue;
                    }
                    if (object == rootNode || noted.count(object))
                        continue;
                    DezObject* made = nullptr;
                    // A destination in the set makes this link itself: when its own entry is
                    // wired, this object is one of its sources. Connecting here too would do the
                    // work twice.
                    if (cloneOf(object, made) >= 0)
                    {
                        if (made)
                            noted.insert(made);
                        continue;
                    }
                    connected(to.ConnectDstObject(object, DezConnection::eNone));
                }
            }
            for (int i = 0, n = from.GetDstPropertyCount(); i < n; ++i)
            {
                const DezProperty property = from.GetDstProperty(i);
                if (!property.IsValid())
                    continue;
                DezObject* owner = property.GetDezObject();
                if (owner && (NeedToBeExcluded(owner) || cloneSet.Find(owner)))
                    continue;
                if (!to.FindDstProperty(property.GetNameAsCStr()).IsValid())
                    connected(to.ConnectDst(property, DezConnection::eNone));
            }
        }
        // Flags are copied only as long as nothing has failed for this entry; after a failure the
        // properties still to come keep the flags they have.
        if (result)
            for (uint32_t flag : copiedFlags)
                to.ModifyFlag(flag, from.GetFlag(flag));
        from = source->GetNextProperty(from);
        to = clone->GetNextProperty(to);
    }
    return result;
}

// Walks the sources depth first and returns how many objects were new to the set, counted over all
// levels. With depth 1 only direct sources are entered, since the nested call gets 0 and returns.
int DezDependenciesHelper::AddDependents(DezSet<DezObject*>& set, const DezObject* object, DezCriteria criteria,
                                         int depth) const
{
    if (!object || depth < 1 || depth > sMaximumDepth)
        return 0;
    const int before = set.GetCount();
    DezQuery* query = criteria.GetQuery();
    for (DezProperty property = object->mRootProperty; property.IsValid(); property = object->GetNextProperty(property))
    {
        for (int i = 0, n = property.GetSrcObjectCount(criteria); i < n; ++i)
        {
            DezObject* source = property.GetSrcObject(criteria, i);
            // Only a new object is walked further, which ends cycles and visits shared sources
            // once. The start object is not entered first, so a cycle can bring it into the set.
            if (source && set.Insert(source).second)
                AddDependents(set, source, criteria, depth - 1);
        }
        for (int i = 0, n = property.GetSrcPropertyCount(); i < n; ++i)
        {
            DezObject* owner = property.GetSrcProperty(i).GetDezObject();
            // Source properties are listed without the criteria, so the owner is tested by hand;
            // without a query any owner passes. A rejected owner is not walked either, so what
            // lies behind it is reached only by another way.
            if (owner && !set.Find(owner) && (!query || query->IsValid(owner->mRootProperty)) &&
                set.Insert(owner).second)
                AddDependents(set, owner, criteria, depth - 1);
        }
    }
    return set.GetCount() - before;
}

} // namespace diviva
