// Documents: the content of one file.
//
// A document is a collection whose members are the objects a reader fills in and a
// writer walks. It adds the document information (owned; created with the
// document), the take infos kept per animation stack (owned), an optional content
// peripheral (not owned), the name of the active animation stack, a second set of
// "root" members (the sources of "SourceObject"), animation-stack creation and
// look-up by name, and the video wiring the DEZ writers run before writing.
// DezScene and DezLibrary derive from it.
//
// Members are not owned: the manager owns them, and a scene destroys its own.
//
// The document uses the animation stacks and layers, file textures (their three
// names read through the texture's own getters) and a node's light
// (DezNode::GetLight) through their classes.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

class DezDocumentInfo;
class DezPeripheral;

class DezDocument : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezDocument, DezCollection)

public:
    // Document information.
    /// The document information; null after Clear until SetDocumentInfo.
    DezDocumentInfo* GetDocumentInfo() const { return mDocumentInfo; }
    /// Destroys the current information and takes ownership of `info` (may be null).
    /// Passing the information already held keeps it.
    void SetDocumentInfo(DezDocumentInfo* info);

    // Content peripheral (not owned).
    DezPeripheral* GetPeripheral() override { return mPeripheral; }
    void SetPeripheral(DezPeripheral* peripheral) { mPeripheral = peripheral; }
    /// Unloads every member's content through the peripheral; the number unloaded now.
    int UnloadContent(DezStatus* status = nullptr);
    /// Loads every member's content through the peripheral; the number loaded now.
    int LoadContent(DezStatus* status = nullptr);

    // Animation stacks.
    /// A new member stack with a member layer "Layer0"; false when a stack of that
    /// name exists or a creation fails (reported in `status`).
    bool CreateAnimStack(const char* name, DezStatus* status = nullptr);
    /// Destroys the first member stack of that name; false when there is none.
    bool RemoveAnimStack(const char* name);
    /// Deletes the strings of `names`, then appends a new string per member stack in
    /// member order; the caller owns them.
    void FillAnimStackNameArray(DezArray<DezString*>& names);

    // Take infos.
    /// Whether a member stack has exactly that name.
    bool FindTakeName(const DezString& name);
    /// The first stored take info of exactly that name; null when none. Stays owned.
    DezTakeInfo* GetTakeInfo(const DezString& name) const;
    /// Stores a copy of the take info (replacing the one of the same name) and resets
    /// the stack of that name from it; false when no member stack has the name.
    bool SetTakeInfo(const DezTakeInfo& info);

    // Root members: sources of "SourceObject".
    virtual bool IsRootMember(DezObject* object) const;
    int GetRootMemberCount(const DezCriteria& criteria) const;
    /// Null outside the range.
    DezObject* GetRootMember(const DezCriteria& criteria, int index) const;

    // Object hooks.
    /// Leaves the document it belongs to, then joins `parent` (null only leaves).
    void SetDocument(DezObject* parent) override;
    /// Refuses to connect an object that is already a member a second time.
    bool ConnectNotify(const DezConnectEvent& event) override;
    /// Destroys the document information, then disconnects every member.
    void Clear() override;
    /// Properties, peripheral, active stack name, take infos (appended) and information.
    DezObject& Copy(const DezObject& source) override;
    /// Compacts every member and the take-info list.
    void Compact() override;

    // Paths and references between documents. The array queries empty the array
    // first, add each element at most once (first occurrence keeps its place) and
    // return the count; members that are documents are searched recursively.
    /// Names (without class prefix) from the root document down to this one, joined by "::".
    DezString GetPathToRootDocument() const;
    /// With `firstCall`, empties `path` first; inserts this document at index 0, then
    /// its parent's path in front: root first, this document last.
    void GetDocumentPathToRootDocument(DezArray<DezDocument*>& path, bool firstCall = true) const;
    /// The documents holding objects referenced from this document.
    int GetReferencedDocuments(DezArray<DezDocument*>& documents) const;
    /// The documents holding objects that reference members of this document.
    int GetReferencingDocuments(DezArray<DezDocument*>& documents) const;
    /// The objects of `other` (exactly: their innermost document) referenced from here.
    int GetReferencedObjects(const DezDocument* other, DezArray<DezObject*>& objects) const;
    /// The objects of `other` that reference objects of this document.
    int GetReferencingObjects(const DezDocument* other, DezArray<DezObject*>& objects) const;

    /// Gives file textures, light nodes and binding tables of the document the video
    /// objects the DEZ writers expect.
    void ConnectVideos();

    DezPropertyT<DezObject*> SourceObject;       ///< root members
    DezPropertyT<DezString> ActiveAnimStackName; ///< name of the active animation stack

    DezArray<DezTakeInfo*> mTakeInfoArray; ///< take infos, owned, in insertion order

protected:
    void Construct(const DezObject* source) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

    DezPeripheral* mPeripheral = nullptr;
    DezDocumentInfo* mDocumentInfo = nullptr;

private:
    int ContentForEachMember(bool load, DezStatus* status);
    void DeleteTakeInfos();
};

} // namespace diviva
