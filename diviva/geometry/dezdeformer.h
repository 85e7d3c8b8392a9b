// DezDeformer and DezSubDeformer: the bases of the objects that move a geometry's
// control points (skins, blend shapes, vertex caches) and of their parts (clusters,
// blend-shape channels).
//
// Also the two patterns the deformer classes share: the single-destination link (an
// object joined to at most one destination of a class) and the start of a deep clone.
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezDeformer : public DezObject
{
    DEZ_OBJECT_DECLARE(DezDeformer, DezObject)

public:
    /// The kind of a deformer, as the geometry, the evaluator and the files tell them apart.
    enum EDeformerType : int
    {
        eUnknown = 0,
        eSkin = 1,
        eBlendShape = 2,
        eVertexCache = 3
    };

    /// eUnknown here; each deformer class returns its own kind.
    virtual EDeformerType GetDeformerType() const { return eUnknown; }
    /// Set by the DEZ 5 reader only.
    void SetMultiLayer(bool multiLayer) { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const { return mMultiLayer; }
    /// Empty for the base.
    DezStringList GetTypeFlags() const override { return DezStringList(); }

protected:
    void Construct(const DezObject* from) override;

private:
    bool mMultiLayer = false;
};

class DezSubDeformer : public DezObject
{
    DEZ_OBJECT_DECLARE(DezSubDeformer, DezObject)

public:
    enum ESubDeformerType : int
    {
        eUnknown = 0,
        eCluster = 1,
        eBlendShapeChannel = 2
    };

    /// eUnknown here; each sub-deformer class returns its own kind.
    virtual ESubDeformerType GetSubDeformerType() const { return eUnknown; }
    /// Set by the DEZ 5 reader only.
    void SetMultiLayer(bool multiLayer) { mMultiLayer = multiLayer; }
    bool GetMultiLayer() const { return mMultiLayer; }
    /// Empty for the base.
    DezStringList GetTypeFlags() const override { return DezStringList(); }

protected:
    void Construct(const DezObject* from) override;

private:
    bool mMultiLayer = false;
};

namespace DezDeformerLinks
{

/// The first destination of `object` of class T (or derived); null when none.
template <class T> T* GetDestination(const DezObject& object)
{
    return object.GetDstObject<T>(0);
}

/// Joins `object` to `target` as its only destination of that class: the current
/// one (`current`) is kept untouched when it is the target, else disconnected. True
/// for null (after the disconnection) or the result of the new connection.
bool SetDestination(DezObject& object, DezObject* current, DezObject* target);

/// A one-item type-flag list.
DezStringList Flags(const char* flag);

/// The start of a deep clone: a new object of `source`'s class, name and container;
/// null when none could be made or it is not of the class.
DezObject* CreateCloneOf(const DezObject& source, DezObject* container);

/// Records in the clone set that `source` was cloned as `clone`; nothing for a null set
/// or while no recorder is installed.
void RecordClone(void* cloneSet, const DezObject* source, DezObject* clone);
/// What RecordClone does with a set. The clone set is the clone manager's, which lies
/// above the geometry; the composition root installs it (null removes it).
using CloneRecorder = void (*)(void* cloneSet, const DezObject* source, DezObject* clone);
void SetCloneRecorder(CloneRecorder recorder);

/// Deep-clones the `count` dependents get(i) of class T in order, hands each clone to
/// add(clone) and records it in the clone set.
template <class T, class Get, class Add>
void CloneDependents(int count, Get get, Add add, DezObject* container, void* cloneSet)
{
    for (int i = 0; i < count; ++i)
    {
        T* source = get(i);
        DezObject* copy = source->Clone(DezObject::eDeepClone, container, cloneSet);
        if (copy && !copy->template Is<T>())
        {
            copy->Destroy();
            copy = nullptr;
        }
        if (copy)
            add(static_cast<T*>(copy));
        RecordClone(cloneSet, source, copy);
    }
}

} // namespace DezDeformerLinks

} // namespace diviva
