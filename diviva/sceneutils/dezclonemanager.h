// Deep clones of an object together with what it depends on.
//
// A clone set maps each source object to an element that says how to clone it and how
// to connect its clone. DezCloneManager fills a set from an object's dependents, clones
// every entry, then rebuilds the connections among the clones and re-points the
// material and texture references held in cloned geometry. DezDependenciesHelper
// collects the objects an object depends on.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezset.h"

namespace diviva
{

class DezScene;

class DezCloneManager
{
public:
    /// Rule bit: connect the clone to the other object itself.
    static const int sConnectToOriginal;
    /// Rule bit: connect the clone to the other object's clone.
    static const int sConnectToClone;
    /// Dependency depth of the one-object clone and of the scene and asset clones.
    static const int sMaximumCloneDepth;

    /// How one source object is cloned and how its clone is connected.
    struct CloneSetElement
    {
        /// (source rule, destination rule, clone type); no clone, both flags false.
        CloneSetElement(int sourceRule = 0, int destinationRule = 0,
                        DezObject::ECloneType cloneType = DezObject::eDeepClone)
            : mCloneType(cloneType), mSourceRule(sourceRule), mDestinationRule(destinationRule)
        {
        }

        /// How the object is cloned.
        DezObject::ECloneType mCloneType;
        /// Bits of sConnectToOriginal and sConnectToClone for the source connections.
        int mSourceRule;
        /// Bit 1: also connect the clone to the source's destinations outside the set.
        int mDestinationRule;
        /// The clone; null until made.
        DezObject* mClone = nullptr;
        /// Layer elements already re-pointed.
        bool mLayersReassigned = false;
        /// Connections already rebuilt.
        bool mConnectionsCloned = false;
    };

    /// Source objects to their elements, walked in ascending address order.
    using CloneSet = DezMap<DezObject*, CloneSetElement>;
    /// One entry of a clone set.
    using CloneSetEntry = CloneSet::RecordType;

    /// Whether the object is a character; its input object (null when none) in `input`.
    /// Installed by the composition root, which sees the character class.
    using CharacterInputReader = bool (*)(const DezObject& object, DezObject*& input);
    /// Installs (or, with null, removes) the character reader.
    static void SetCharacterInputReader(CharacterInputReader reader);
    /// Makes this clone manager the one the scene's deep clone and the geometry clones
    /// use, with the character reader given (null removes everything).
    static void Install(CharacterInputReader reader);

    /// The entry of `object` in `set` (a CloneSet; may be null); null when absent.
    static CloneSetEntry* FindEntry(void* set, const DezObject* object);
    /// The clone the entry already holds when it is of the class; null otherwise.
    static DezObject* ExistingClone(const CloneSetEntry* entry, const DezClassId& classId);

    DezCloneManager() = default;
    virtual ~DezCloneManager() = default;
    DezCloneManager(const DezCloneManager&) = delete;
    DezCloneManager& operator=(const DezCloneManager&) = delete;

    /// The deep clone of `object` with its dependents into `container`; null for null.
    static DezObject* Clone(const DezObject* object, DezObject* container = nullptr);
    /// The same with the caller's set (a local one when null), which keeps its elements;
    /// the object itself when the set was not cloned completely or it left the set.
    static DezObject* Clone(const DezObject* object, CloneSet* cloneSet, DezObject* container);

    /// Clones every entry without a clone, then rebuilds layer references and
    /// connections; true when every step succeeded.
    virtual bool Clone(CloneSet& cloneSet, DezObject* container) const;
    /// Adds the object's dependents (and, for a curve node cloned into another scene,
    /// its layer and stack) to the set with the element.
    virtual void AddDependents(CloneSet& cloneSet, const DezObject* object, const CloneSetElement& element,
                               DezCriteria criteria, int depth) const;
    /// Appends to `list` the destinations of the object that are neither in the set nor
    /// in the list; a character brings its input object first.
    virtual void LookForIndirectDependent(const DezObject* object, CloneSet& cloneSet, DezArray<DezObject*>& list);
    /// Whether the object is cloned by its owner's clone rather than on its own.
    virtual bool NeedToBeExcluded(DezObject* object) const;

    /// Whether the clone goes into a document the object already belongs to; a true
    /// answer sticks.
    bool CheckIfCloneOnSameScene(const DezObject* object, DezObject* container) const;
    /// Re-points the material and texture arrays of a cloned layer container at the
    /// clones of their entries.
    bool ReAssignLayerElements(CloneSetEntry* entry, CloneSet& cloneSet) const;
    /// Connects the clone as the source was, following the element's rules.
    bool CloneConnections(CloneSetEntry* entry, CloneSet& cloneSet) const;

    /// A true answer of CheckIfCloneOnSameScene, kept.
    mutable bool mCloneOnSameScene = false;
};

class DezDependenciesHelper
{
public:
    /// Dependency depth of the asset import.
    static const int sMaximumDepth;

    /// Adds to `set` the objects `object` depends on (sources of its properties that
    /// match the criteria, and owners of its source properties), down to `depth` levels
    /// (1 to 255, else nothing); the number of objects added.
    int AddDependents(DezSet<DezObject*>& set, const DezObject* object, DezCriteria criteria, int depth) const;
};

} // namespace diviva
