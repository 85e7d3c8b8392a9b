// DezPose: a bind pose or a rest pose.
//
// A pose is a list of entries, each a node with a 4x4 matrix and a flag telling
// whether the matrix is local (relative to the parent) or global. A bind pose records
// the global transforms of skinned geometry and of the bones that deform it when the
// skin was bound. Poses are members of their scene. The node of every entry is also
// connected to the "Nodes" property, in entry order, so that cloning and file I/O
// see which nodes a pose refers to; after a copy the entries re-read their nodes from
// those connections on first use.
//
// Look-ups by node and by name go through hash indexes built on demand, so finding
// every entry of a large pose stays linear overall.
#pragma once

#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

class DezDocument;
class DezManager;
class DezNode;
class DezStatus;
class DezUserNotification;

/// One entry of a pose.
struct DezPoseInfo
{
    /// The stored transform.
    DezMatrix mMatrix;
    /// The matrix is relative to the parent node; false means global.
    bool mIsLocal = false;
    /// The node; not owned.
    DezNode* mNode = nullptr;
    /// Order key kept by the pose for its look-ups; entries are in increasing order.
    int mSlot = 0;
};

/// The entries of a pose in order. Removing at either end costs O(1), anywhere else
/// the shorter side moves: destroying the nodes of a large pose in entry order (as a
/// scene's destruction does) stays linear overall.
class DezPoseInfoList
{
public:
    DezPoseInfoList() = default;
    ~DezPoseInfoList();
    DezPoseInfoList(const DezPoseInfoList&) = delete;
    DezPoseInfoList& operator=(const DezPoseInfoList&) = delete;

    int GetCount() const { return mCount; }
    DezPoseInfo* operator[](int index) const { return mData[mBegin + index]; }
    /// Appends the entry and returns its index.
    int Add(DezPoseInfo* info);
    /// Takes the entry at the index out; later entries move down by one.
    void RemoveAt(int index);
    /// Empties the list and releases its storage (the entries are not freed).
    void Clear();

private:
    DezPoseInfo** mData = nullptr;
    int mBegin = 0;
    int mCount = 0;
    int mCapacity = 0;
};

class DezPose : public DezObject
{
    DEZ_OBJECT_DECLARE(DezPose, DezObject)

public:
    /// 'b' for a bind pose, 'r' for a rest pose.
    bool IsBindPose() const { return mType == 'b'; }
    bool IsRestPose() const { return mType == 'r'; }
    /// Makes the pose a bind pose (true) or a rest pose (false).
    void SetIsBindPose(bool isBindPose) { mType = isBindPose ? 'b' : 'r'; }
    /// "RestPose" for a rest pose, otherwise "BindPose".
    const char* GetTypeName() const override;

    /// Number of entries.
    int GetCount() const { return mPoseInfoList.GetCount(); }

    /// Adds an entry for the node and returns its index. A node the pose already holds
    /// keeps its entry (its index is returned, its matrix and flag stay). Without
    /// `multipleBindPose`, a bind pose refuses (-1) a node that another bind pose of a
    /// scene of the same manager holds with another matrix. -1 for a null node.
    int Add(DezNode* node, const DezMatrix& matrix, bool localMatrix = false, bool multipleBindPose = true);
    /// Removes the entry; later entries move down by one. An invalid index does nothing.
    void Remove(int index);
    /// Removes every entry at once (a rewrite of the whole pose adds them again).
    void RemoveAll();

    /// The entry's node; null for an invalid index.
    DezNode* GetNode(int index) const;
    /// The entry's matrix; the identity for an invalid index.
    const DezMatrix& GetMatrix(int index) const;
    /// Replaces the entry's matrix; false for an invalid index.
    bool SetMatrix(int index, const DezMatrix& matrix);
    /// The entry's local flag; false for an invalid index.
    bool IsLocalMatrix(int index) const;
    /// The names of the entry's node (initial, current, namespace); empty names for an
    /// invalid index or an entry without node.
    DezNameHandler GetNodeName(int index) const;
    /// The entry, or null for an invalid index.
    DezPoseInfo* GetItem(int index) const;

    /// Index of the first entry of the node, or -1.
    int Find(const DezNode* node) const;
    /// Index of the first entry whose node matches the names, or -1. Bit 1 of
    /// `compareWhat` compares initial names, bit 2 current names; each side is
    /// compared without whatever precedes its first "::".
    int Find(const DezNameHandler& name, char compareWhat) const;

    /// Re-reads every entry's node from the "Nodes" connections, in order.
    void UpdatePosInfoList();

    // Poses of a scene that hold a node. The lists are appended to; true when at
    // least one pose was appended. The scene is any document of class DezScene.

    /// Every pose of the scene holding the node, with the node's entry index.
    static bool GetPosesContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                   DezArray<int, 16>& indices);
    static bool GetBindPoseContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                      DezArray<int, 16>& indices);
    static bool GetRestPoseContaining(DezDocument* scene, DezNode* node, DezArray<DezPose*, 16>& poses,
                                      DezArray<int, 16>& indices);
    /// The same over every scene of the manager, in document order.
    static bool GetPosesContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                   DezArray<int, 16>& indices);
    static bool GetBindPoseContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                      DezArray<int, 16>& indices);
    static bool GetRestPoseContaining(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses,
                                      DezArray<int, 16>& indices);
    /// Pose type 0 takes every pose, 1 bind poses only, 2 rest poses only.
    static bool GetSpecificPoseContaining(int poseType, DezDocument* scene, DezNode* node,
                                          DezArray<DezPose*, 16>& poses, DezArray<int, 16>& indices);

    /// Whether the bind pose is complete and consistent for the tree below `root`:
    /// stops at the first problem.
    bool IsValidBindPose(DezNode* root, double tolerance = 0.0001, DezStatus* status = nullptr);
    /// The same, appending every node found wanting to the matching list.
    bool IsValidBindPoseVerbose(DezNode* root, DezArray<DezNode*, 16>& missingAncestors,
                                DezArray<DezNode*, 16>& missingDeformers,
                                DezArray<DezNode*, 16>& missingDeformersAncestors,
                                DezArray<DezNode*, 16>& wrongMatrices, double tolerance = 0.0001,
                                DezStatus* status = nullptr);
    /// The same, reporting the problems as details of the notification's bind-pose entries.
    bool IsValidBindPoseVerbose(DezNode* root, DezUserNotification* notification, double tolerance = 0.0001,
                                DezStatus* status = nullptr);

    /// Copies the other pose's properties, kind and entries; the entries take their
    /// nodes from this pose's "Nodes" connections on first use.
    DezObject& Copy(const DezObject& other) override;

    /// The nodes of the entries, in entry order.
    DezPropertyT<DezObject*> Nodes;

    /// 'b' or 'r'.
    char mType = 'r';
    /// The entries in the order they were added; owned by the pose.
    DezPoseInfoList mPoseInfoList;
    /// The entries' nodes must be re-read from "Nodes" before use.
    bool mNodeLinksDirty = false;

protected:
    ~DezPose() override;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    friend class DezScene;
    struct Indexes;

    /// The first entry of the node, with the matrix check: position gets the index
    /// (-1 when absent); false when the entry's matrix differs from `matrix`.
    bool LocalValidateParams(const DezNode* node, const DezMatrix& matrix, int& position) const;
    /// The local check, preceded for a bind pose by the same check on every other bind
    /// pose of the manager's scenes.
    bool ValidateParams(const DezNode* node, const DezMatrix& matrix, int& position) const;
    bool IsValidBindPoseCommon(DezNode* root, DezArray<DezNode*, 16>* missingAncestors,
                               DezArray<DezNode*, 16>* missingDeformers,
                               DezArray<DezNode*, 16>* missingDeformersAncestors,
                               DezArray<DezNode*, 16>* wrongMatrices, DezStatus* status, double tolerance);
    /// Re-reads the nodes when a copy left them stale.
    void RefreshLinks() const;
    /// The look-up indexes, built on demand.
    Indexes& GetIndexes() const;
    /// Frees every entry and the indexes.
    void FreeEntries();
    /// Frees every entry and the indexes but keeps the "Nodes" connections: for a scene
    /// that destroys the pose together with its nodes, which cut those connections as
    /// they go. The nodes then find no entry to search for and remove one by one.
    void ForgetEntriesBeforeTeardown() { FreeEntries(); }

    /// Owned; null until the first entry is added.
    mutable Indexes* mIndexes = nullptr;
};

/// Removes the node from every pose of its manager that holds it (the node's destruction).
void DezPoseRemoveNode(DezNode& node);

} // namespace diviva
