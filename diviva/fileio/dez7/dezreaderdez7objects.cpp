// The "Objects" section of a DEZ 7 read: one record per object, dispatched by
// its DEZ type and sub-type, and the file identifiers that connections use.
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezobjectreadtable.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

namespace diviva
{

// ---- Identifiers --------------------------------------------------------

void DezReaderDez7_Impl::AddObjectId(long long id, DezObject* object)
{
    // The first object to take an identifier keeps it. Registering the same object again, or a
    // null one, passes without a message; only a different object under a taken identifier is
    // named to the user.
    if (!mIdToObject.Insert(id, object) && object && mIdToObject.Find(id) != object)
        Notify(DezString("Object \"") + object->GetName() + "\" has the identifier " +
               DezString(std::to_string(id).c_str()) + " of an object read before: links to it reach that one");
}

void DezReaderDez7_Impl::Notify(const DezString& detail)
{
    if (DezUserNotification* notification = mManager->GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

DezObject* DezReaderDez7_Impl::GetObjectFromId(long long id) const
{
    // Identifier 0 means the root node whatever the map holds. Without a scene it is looked up
    // like any other.
    if (id == 0 && mScene)
        return mScene->GetRootNode();
    return mIdToObject.Find(id);
}

void DezReaderDez7_Impl::RemoveObjectIds(const std::unordered_set<const DezObject*>& objects)
{
    if (objects.empty())
        return;
    // The map holds bare pointers, so objects about to go away have to be taken out of it. Passing
    // a set lets one pass over the map remove them all, under whatever identifiers they stand.
    mIdToObject.EraseIf([&objects](long long, DezObject* object) { return objects.count(object) != 0; });
}

// ---- Classes ------------------------------------------------------------

DezClassId DezReaderDez7_Impl::CheckRuntimeClass(const DezString& type, const DezString& subType,
                                                 const DezClassId& base)
{
    return DezCheckRuntimeClass(*mManager, type, subType, base);
}

// Tries its sources in a fixed order: the reference itself, a clone of it, a new object of the
// class called className, and last a new object of classId. Each object handed back has been
// merged with its class template before the caller reads the record into it. The result can be
// null.
DezObject* DezReaderDez7_Impl::CreateOrCloneReference(const DezString& name, DezObject* reference,
                                                      const DezClassId& classId, const char* className,
                                                      bool testClass)
{
    DezObject* result = nullptr;
    // With testClass off a reference of another class is accepted too, which is how
    // CreateGenericObject uses it.
    if (reference && (!testClass || reference->GetClassId().Is(classId)))
    {
        // When ContentLoad returns 0 for a reference whose content was not loaded, the reference
        // itself is given back. The record is then read straight into it, and it keeps the name it
        // has.
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
        {
            mClassTemplateMap.MergeWithTemplate(reference);
            return reference;
        }
        // A clone takes the record's name, both as its initial and its current one. A clone of the
        // wrong class is destroyed, and a new object is made further down as if there had been no
        // reference.
        DezObject* clone = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
        if (clone && (!testClass || clone->GetClassId().Is(classId)))
        {
            clone->SetInitialName(name.Buffer());
            clone->SetName(name.Buffer());
            mClassTemplateMap.MergeWithTemplate(clone);
            return clone;
        }
        if (clone)
            clone->Destroy();
    }
    if (className)
    {
        DezClassId named = mManager->FindClass(className);
        // Once the named class is found its outcome is final: an object that does not derive from
        // classId is destroyed and null is returned, without falling back to classId. The fallback
        // serves only when the manager does not know the name.
        if (named.IsValid())
        {
            result = mManager->CreateNewObjectFromClassId(named, name.Buffer());
            if (result && !result->GetClassId().Is(classId))
            {
                result->Destroy();
                result = nullptr;
            }
            mClassTemplateMap.MergeWithTemplate(result);
            return result;
        }
    }
    if (!classId.IsValid())
        return nullptr;
    result = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mClassTemplateMap.MergeWithTemplate(result);
    return result;
}

DezObject* DezReaderDez7_Impl::CreateGenericObject(const DezString& name, DezObject* reference,
                                                   const DezClassId& classId)
{
    // With a reference, the class test is off, so the object takes after the reference even if
    // classId is something else. Without one, an invalid class yields null.
    if (reference)
        return CreateOrCloneReference(name, reference, classId, nullptr, false);
    if (!classId.IsValid())
        return nullptr;
    DezObject* object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mClassTemplateMap.MergeWithTemplate(object);
    return object;
}

// Keeps a record for which there is no special reader: the object gets the run-time class found
// for the type and sub-type and holds just its properties and flags. It is registered after these
// are read, and nothing is registered when no object could be made.
DezObject* DezReaderDez7_Impl::ReadGenericObject(DezDocument* document, const DezString& type,
                                                 const DezString& subType, const DezString& name, long long id,
                                                 DezObject* reference, const DezClassId& base)
{
    DezObject* object = CreateGenericObject(name, reference, CheckRuntimeClass(type, subType, base));
    if (!object)
        return nullptr;
    ReadPropertiesAndFlags(object);
    RegisterAndConnect(document, id, object);
    return object;
}

void DezReaderDez7_Impl::RegisterAndConnect(DezDocument* document, long long id, DezObject* object)
{
    // With a null document the object can still be found by its identifier but is connected to
    // nothing. An object whose identifier was already taken is connected all the same, though
    // links reach the earlier one.
    AddObjectId(id, object);
    if (document)
        document->mRootProperty.ConnectSrcObject(object, DezConnection::eNone);
}

// ---- The section --------------------------------------------------------

bool DezReaderDez7_Impl::ReadObjectSection(DezDocument* document, std::vector<DezString>& typeNames,
                                           KTypeReadReferences& references)
{
    // A missing section is told to the user but is no failure in itself; the result depends only
    // on whether the read was aborted.
    if (!mIO->FieldReadBegin("Objects"))
    {
        // A file cut short says so when the read ends.
        if (!mIO->FieldReadCutShort())
            Notify("The file holds no Objects section: no object is read");
        return !mAborted;
    }
    if (!mIO->FieldReadBlockBegin())
    {
        // The field was opened although it has no block, so it has to be closed before leaving.
        mIO->FieldReadEnd();
        return !mAborted;
    }
    // Records are read type by type in the order of this list, not in file order. The order
    // therefore decides which objects already exist when a later record looks up a reference or a
    // document by identifier.
    OrderTypeInfoSection(typeNames);
    // A file cut short says so when the read ends; its last record may be cut anywhere.
    if (!mIO->FieldReadCutShort())
        NotifyUndefinedTypes(typeNames);
    // Every record's name and sub-type are read into these two strings, whose room
    // is reused: a scene of many objects allocates none per object.
    DezString name;
    DezString subType;
    for (const DezString& type : typeNames)
    {
        if (mAborted)
            break;
        // Records of one type are met through the block's index of field names.
        while (!mAborted && mIO->FieldReadBegin(type.Buffer()))
        {
            // The values of a record are read strictly in sequence: identifier, full name,
            // sub-type, then optionally "ReferenceTo" with a reference name, and optionally "Doc"
            // with a document identifier. An extra or missing read here would shift everything
            // after it.
            const long long id = mIO->FieldReadLL();
            // Noted before anything is built, so the identifier counts as met even when the record
            // yields no object.
            mIdsMet.push_back(id);
            // The name without its "class::" prefix, as DezObject::StripPrefix cuts it.
            const char* fullName = mIO->FieldReadC();
            // The cut is made at the first "::", so "Model::Cube" gives "Cube" and "A::B::C" gives
            // "B::C". A name without the mark is taken whole.
            const char* prefixEnd = std::strstr(fullName, "::");
            name = prefixEnd ? prefixEnd + 2 : fullName;
            subType = mIO->FieldReadC();
            // The fourth value, compared where the reader keeps it before the next read.
            const char* next = mIO->FieldReadC();
            const bool referenced = std::strcmp(next, "ReferenceTo") == 0;
            bool inDocument = std::strcmp(next, "Doc") == 0;
            // Tells whether a further value may hold "Doc". An empty fourth value ends the list,
            // and "Doc" itself is already the answer; after "ReferenceTo" the mark can still
            // follow the reference name. It is worked out now because next may not outlast the
            // next read.
            const bool more = *next && !inDocument;
            DezObject* reference = nullptr;
            if (referenced)
            {
                const DezString referenceName(mIO->FieldReadC());
                DezString objectName;
                long long objectId = -1;
                bool external = false;
                DezObject* resolved = nullptr;
                // An external reference brings its object along. Any other is found by identifier,
                // with 0 for the root, and so must have been read before this record. If the name
                // is not resolved, reference stays null and the object is made new.
                if (references.GetReferenceResolution(referenceName.Buffer(), objectName, objectId, external,
                                                      resolved))
                {
                    if (external)
                        reference = resolved;
                    else if (objectId == 0 && mScene)
                        reference = mScene->GetRootNode();
                    else
                        reference = GetObjectFromId(objectId);
                }
            }
            DezDocument* target = document;
            // After "ReferenceTo" the reference name has already been consumed, so this reads the
            // value behind it.
            if (more)
                inDocument = std::strcmp(mIO->FieldReadC(), "Doc") == 0;
            if (inDocument)
            {
                const long long docId = mIO->FieldReadLL();
                // Document 0 of a scene is the default target already. Another identifier counts
                // only if it belongs to a document read earlier; otherwise the object goes to the
                // default target.
                if (!(docId == 0 && mScene))
                {
                    DezObject* found = mIdToObject.Find(docId);
                    if (found && found->Is<DezDocument>())
                        target = static_cast<DezDocument*>(found);
                }
            }
            // A record without a block builds no object, but its identifier has been noted and its
            // field is still closed below.
            if (mIO->FieldReadBlockBegin())
            {
                ReadObject(target, type, subType, name, id, reference, references);
                // Cancelling is looked at once per record, after the record is read. The block and
                // field are still closed before the loops end, which keeps the begin and end calls
                // paired.
                if (mProgress)
                    mAborted = mProgress->IsCancelled();
                mIO->FieldReadBlockEnd();
            }
            // Done for each record while its type and name are at hand, so a note about an array
            // can say which object it belongs to.
            NotifyArrays(type, name);
            if (!mIO->FieldReadArrayRefusal().empty())
            {
                // An array refused for its size stops the read with the message that
                // names it, whatever the record then found missing.
                mStatus->SetCode(DezStatus::eInvalidFile, "%s", mIO->FieldReadArrayRefusal().c_str());
                mAborted = true;
            }
            else if (mStatus->GetCode() == DezStatus::eInvalidFile)
            {
                // An invalid-file status left by any reader of this record stops the whole section
                // here. This status is how failures come back, since ReadObject returns true
                // whatever happens.
                SetCorrupted();
                mAborted = true;
            }
            mIO->FieldReadEnd();
        }
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return !mAborted;
}

void DezReaderDez7_Impl::NotifyUndefinedTypes(const std::vector<DezString>& typeNames)
{
    // Files of 7000 keep the global settings among the objects; they are read apart.
    // The identifiers of the records named count as held: links to them are not named
    // a second time.
    std::unordered_set<std::string> listed;
    // Gathers the types the section loop will read, so that the records outside this set can be
    // told apart. For those, only the first value, the identifier, is read by the callback below.
    for (const DezString& type : typeNames)
        listed.emplace(type.Buffer());
    DezNoteUnlistedRecords(*mIO, *mManager, listed, "GlobalSettings",
                           [this](DezIO& io) { mIdsMet.push_back(io.FieldReadLL()); });
}

void DezReaderDez7_Impl::NotifyArrays(const DezString& type, const DezString& name)
{
    // Each note becomes a line of its own, headed by the type and the quoted name of the record.
    // Without a user notification the notes are dropped.
    for (const std::string& note : mIO->FieldReadTakeArrayNotes())
        if (DezUserNotification* notification = mManager->GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    type + " \"" + name + "\": " + note.c_str());
}

// ---- The object table -----------------------------------------------------------

namespace
{

/// One record of the section: what it is, where it goes, and the reader building it.
struct Dez7Object
{
    // The type, sub-type and name are references to the caller's strings, and ReadObjectSection
    // overwrites two of them for the next record. A Dez7Object may therefore not be kept beyond
    // the reading of its own record.
    DezReaderDez7_Impl& mReader;
    DezDocument* mDocument;
    const DezString& mType;
    const DezString& mSubType;
    const DezString& mName;
    long long mId;
    DezObject* mReference;

    /// The target as a scene; rows that call this ask for a scene target.
    DezScene& Scene() const { return *static_cast<DezScene*>(mDocument); }
    /// The object of the type's run-time class derived from `base`, holding only its properties.
    void Generic(const DezClassId& base) const
    {
        mReader.ReadGenericObject(mDocument, mType, mSubType, mName, mId, mReference, base);
    }
    /// Whether shapes and blend shapes are imported.
    bool Shapes() const { return mReader.GetOption(kImportDezShape, true); }
};

using I7 = DezReaderDez7_Impl;

/// A made (or cloned) T read with `Read` (a reader of its base class `Base`), registered and connected.
template <class T, class Base, bool (I7::*Read)(Base&)>
void Dez7ReadAs(Dez7Object& o)
{
    // The member function is a template argument, so each pairing of class and reader becomes a
    // plain function taking just the record, which is the shape a table row needs.
    o.mReader.ReadRecord<T>(o.mDocument, o.mName, o.mId, o.mReference, Read);
}

/// A made (or cloned) T read with `Read`, registered and connected.
template <class T, bool (I7::*Read)(T&)>
void Dez7ReadPlain(Dez7Object& o)
{
    Dez7ReadAs<T, T, Read>(o);
}

/// A made (or cloned) geometry T read with `Read`, kept when it reads.
template <class T, bool (I7::*Read)(T&)>
void Dez7ReadGeometry(Dez7Object& o)
{
    o.mReader.ReadGeometryRecord<T>(o.mDocument, o.mName, o.mId, o.mReference, Read);
}

/// The generic object of the type's class derived from `Base`.
template <const DezClassId& Base>
void Dez7ReadGeneric(Dez7Object& o)
{
    o.Generic(Base);
}

/// The plug-in parameters go to the reader's plug-ins; the record is kept as a generic object.
void Dez7ReadPluginParameters(Dez7Object& o)
{
    // The plug-ins are called only when the outer reader is set; the generic object is made in
    // either case.
    if (o.mReader.mReader)
        o.mReader.mReader->PluginsRead(o.mName.Buffer(), o.mSubType.Buffer());
    o.Generic(DezObject::ClassId);
}

void Dez7ReadModel(Dez7Object& o)
{
    DezReaderDez7_Impl& r = o.mReader;
    if (DezNode* node = r.CreateOrCloneReference<DezNode>(o.mName, o.mReference))
    {
        // The node is listed before its fields are read, and a clone or the reference itself is
        // listed just like a new node.
        r.mNodesRead.push_back(node);
        r.ReadNode(*node);
        r.RegisterAndConnect(o.mDocument, o.mId, node);
    }
}

void Dez7ReadNodeAttribute(Dez7Object& o)
{
    // A null attribute, as for identifier 0, is neither registered nor connected.
    if (DezObject* attribute = o.mReader.ReadNodeAttribute(o.mSubType, o.mName, o.mId, o.mReference))
        o.mReader.RegisterAndConnect(o.mDocument, o.mId, attribute);
}

/// A shape geometry when shapes are imported, else the generic geometry.
void Dez7ReadShapeGeometry(Dez7Object& o)
{
    // With shapes off the record still leaves a geometry under its identifier, so links to it find
    // an object. Blend shapes and their channels are instead skipped altogether.
    if (o.Shapes())
        Dez7ReadGeometry<DezShape, &I7::ReadShape>(o);
    else
        o.Generic(DezGeometry::ClassId);
}

void Dez7ReadMaterial(Dez7Object& o)
{
    DezReaderDez7_Impl& r = o.mReader;
    // A second record of a known identifier is not read at all.
    if (r.mIdToObject.Contains(o.mId))
        return;
    // A reference that is not a surface material is ignored, and the material is then read without
    // a base.
    DezSurfaceMaterial* base = o.mReference && o.mReference->Is<DezSurfaceMaterial>()
                                   ? static_cast<DezSurfaceMaterial*>(o.mReference)
                                   : nullptr;
    if (DezSurfaceMaterial* material = r.ReadSurfaceMaterial(o.mName.Buffer(), o.mSubType.Buffer(), base))
        r.RegisterAndConnect(o.mDocument, o.mId, material);
}

void Dez7ReadTexture(Dez7Object& o)
{
    o.mReader.ReadRecord<DezFileTexture>(o.mDocument, o.mName, o.mId, o.mReference, &I7::ReadFileTexture,
                                         "RIROTextureDefinition");
}

/// A blend shape or channel T when shapes are imported; none otherwise.
template <class T, bool (I7::*Read)(T&)>
void Dez7ReadBlendShapePart(Dez7Object& o)
{
    if (o.Shapes())
        Dez7ReadPlain<T, Read>(o);
}

// The scene makes the pose and knows it by index, so on success only the identifier is added,
// without a further connection. A pose that fails to read is destroyed through the same index and
// leaves no identifier behind.
void Dez7ReadCharacterPose(Dez7Object& o)
{
    DezScene& owner = o.Scene();
    const int index = owner.CreateCharacterPose(o.mName.Buffer());
    DezObject* created = index >= 0 ? owner.GetCharacterPose(index) : nullptr;
    if (created && created->Is<DezCharacterPose>())
    {
        if (o.mReader.ReadCharacterPose(static_cast<DezCharacterPose&>(*created)))
            o.mReader.AddObjectId(o.mId, created);
        else
            owner.DestroyCharacterPose(index);
    }
}

void Dez7ReadPose(Dez7Object& o)
{
    if (DezPose* pose = DezPose::Create(o.mReader.mManager, o.mName.Buffer()))
    {
        // One reader serves both kinds: "BindPose" sets the flag and "RestPose" leaves it off. The
        // flag is set on the pose before its content is read and is also passed to ReadPose.
        const bool bind = DezTextIs(o.mSubType, "BindPose");
        pose->SetIsBindPose(bind);
        o.mReader.ReadPose(*pose, bind);
        o.mReader.RegisterAndConnect(o.mDocument, o.mId, pose);
    }
}

// A deformer of a kind the reader does not know is kept as a plain deformer, which
// deforms nothing: a skin or cluster whose kind is damaged would lose its weights, so
// the loss is named.
void Dez7ReadOtherDeformer(Dez7Object& o)
{
    o.mReader.Notify(DezString("Deformer \"") + o.mName + "\" is of a kind, \"" + o.mSubType +
                     "\", that the reader does not know: it is kept as a plain deformer, which deforms nothing");
    o.Generic(DezDeformer::ClassId);
}

void Dez7ReadGenericNode(Dez7Object& o)
{
    // Always a new node: a reference given by the record plays no part here.
    if (DezGenericNode* node = DezGenericNode::Create(o.mReader.mManager, o.mName.Buffer()))
    {
        o.mReader.ReadGenericNode(*node);
        o.mReader.RegisterAndConnect(o.mDocument, o.mId, node);
    }
}

void Dez7ReadCharacter(Dez7Object& o)
{
    // The character is created in the target document, so only its identifier is added afterwards.
    // The two numbers ReadCharacter hands back are not needed in this place.
    if (DezCharacter* character = DezCharacter::Create(o.mDocument, o.mName.Buffer()))
    {
        int unused1 = 0, unused2 = 0;
        o.mReader.ReadCharacter(*character, unused1, unused2);
        o.mReader.AddObjectId(o.mId, character);
    }
}

/// A constraint of the file class the sub-type names, else the generic constraint.
void Dez7ReadConstraint(Dez7Object& o)
{
    DezReaderDez7_Impl& r = o.mReader;
    const DezClassId found = r.mManager->FindDezFileClass("Constraint", o.mSubType.Buffer());
    // A sub-type with no file class, or with one that is not a constraint, falls back to the
    // generic object, which keeps the properties and the identifier.
    if (!found.IsValid() || !found.Is(DezConstraint::ClassId))
    {
        o.Generic(DezConstraint::ClassId);
        return;
    }
    DezObject* object = r.mManager->CreateNewObjectFromClassId(found, o.mName.Buffer());
    // The object is registered only after it reads, so a constraint that fails can be destroyed
    // without leaving a pointer in the identifier map.
    if (object && object->Is<DezConstraint>() && r.ReadConstraint(static_cast<DezConstraint&>(*object)))
        r.RegisterAndConnect(o.mDocument, o.mId, object);
    else if (object)
        object->Destroy();
}

void Dez7ReadControlSetPlug(Dez7Object& o)
{
    // Like a character, the plug is created in the target document and needs only its identifier
    // added.
    if (DezControlSetPlug* plug = DezControlSetPlug::Create(o.mDocument, o.mName.Buffer()))
    {
        o.mReader.mIO->FieldReadI("Version", 100);
        o.mReader.ReadPropertiesAndFlags(plug);
        o.mReader.AddObjectId(o.mId, plug);
    }
}

void Dez7ReadGlobalSettings(Dez7Object& o)
{
    // The scene's own settings object is filled in place. Nothing is created, and the record's
    // identifier is not registered.
    if (DezGlobalSettings* settings = o.Scene().GetGlobalSettings())
        o.mReader.ReadGlobalSettings(*settings);
}

void Dez7ReadSceneReference(Dez7Object& o)
{
    if (DezSceneReference* sceneReference = o.mReader.CreateOrCloneReference<DezSceneReference>(o.mName, o.mReference))
    {
        o.mReader.ReadReference(*sceneReference);
        // The scene reference is handed to the manager rather than connected to the document, and
        // its identifier is not added to the map.
        o.mReader.mManager->AddReference(sceneReference);
    }
}

using Dez7Row = DezObjectReadRow<Dez7Object>;
// Marks the rows that need a scene as target. Readers that call Scene() cast the document without
// a test, so their rows must carry this mark.
constexpr DezObjectTarget kScene = DezObjectTarget::eScene;

/// Every record type the reader knows; the last row reads any other as a generic object.
const Dez7Row kDez7Objects[] = {
    {"PluginParameters", nullptr, &Dez7ReadPluginParameters},
    {"SceneInfo", nullptr, nullptr},
    {"Model", nullptr, &Dez7ReadModel},
    {"NodeAttribute", nullptr, &Dez7ReadNodeAttribute},
    {"Geometry", "Mesh", &Dez7ReadGeometry<DezMesh, &I7::ReadMesh>},
    {"Geometry", "Nurb", &Dez7ReadGeometry<DezNurbs, &I7::ReadNurb>},
    {"Geometry", "NurbsSurface", &Dez7ReadGeometry<DezNurbsSurface, &I7::ReadNurbsSurface>},
    {"Geometry", "Patch", &Dez7ReadGeometry<DezPatch, &I7::ReadPatch>},
    {"Geometry", "NurbsCurve", &Dez7ReadGeometry<DezNurbsCurve, &I7::ReadNurbsCurve>},
    {"Geometry", "TrimNurbsSurface", &Dez7ReadGeometry<DezTrimNurbsSurface, &I7::ReadTrimNurbsSurface>},
    {"Geometry", "Boundary", &Dez7ReadGeometry<DezBoundary, &I7::ReadBoundary>},
    {"Geometry", "Line", &Dez7ReadGeometry<DezLine, &I7::ReadLine>},
    {"Geometry", "Shape", &Dez7ReadShapeGeometry},
    {"Geometry", nullptr, &Dez7ReadGeneric<DezGeometry::ClassId>},
    {"Material", nullptr, &Dez7ReadMaterial},
    {"Texture", nullptr, &Dez7ReadTexture},
    {"Thumbnail", nullptr, &Dez7ReadPlain<DezThumbnail, &I7::ReadThumbnail>},
    {"Video", nullptr, &Dez7ReadPlain<DezVideo, &I7::ReadVideo>},
    {"Cache", nullptr, &Dez7ReadPlain<DezCache, &I7::ReadCache>, kScene},
    {"Container", nullptr, &Dez7ReadPlain<DezContainer, &I7::ReadContainer>, kScene},
    // Deformers belong to scenes only.
    {"Deformer", nullptr, nullptr, DezObjectTarget::eNoScene},
    {"Deformer", "Skin", &Dez7ReadPlain<DezSkin, &I7::ReadSkin>},
    {"Deformer", "Cluster", &Dez7ReadPlain<DezCluster, &I7::ReadCluster>},
    {"Deformer", "VertexCacheDeformer", &Dez7ReadPlain<DezVertexCacheDeformer, &I7::ReadVertexCacheDeformer>},
    {"Deformer", "BlendShape", &Dez7ReadBlendShapePart<DezBlendShape, &I7::ReadBlendShape>},
    {"Deformer", "BlendShapeChannel", &Dez7ReadBlendShapePart<DezBlendShapeChannel, &I7::ReadBlendShapeChannel>},
    {"Deformer", nullptr, &Dez7ReadOtherDeformer},
    {"Pose", "CharacterPose", &Dez7ReadCharacterPose, kScene},
    {"Pose", "BindPose", &Dez7ReadPose, kScene},
    {"Pose", "RestPose", &Dez7ReadPose, kScene},
    {"Pose", nullptr, nullptr},
    {"GenericNode", nullptr, &Dez7ReadGenericNode},
    {"Constraint", "Character", &Dez7ReadCharacter},
    {"Constraint", nullptr, &Dez7ReadConstraint},
    {"ControlSetPlug", "ControlSetPlug", &Dez7ReadControlSetPlug, kScene},
    {"ControlSetPlug", nullptr, nullptr, kScene},
    {"GlobalSettings", nullptr, &Dez7ReadGlobalSettings, kScene},
    {"Implementation", nullptr, &Dez7ReadPlain<DezImplementation, &I7::ReadImplementation>},
    {"BindingTable", nullptr, &Dez7ReadAs<DezBindingTable, DezBindingTableBase, &I7::ReadBindingTable>},
    {"BindingOperator", nullptr, &Dez7ReadAs<DezBindingOperator, DezBindingTableBase, &I7::ReadBindingTable>},
    {"SelectionNode", nullptr, &Dez7ReadPlain<DezSelectionNode, &I7::ReadSelectionNode>},
    {"Collection", "SelectionSet", &Dez7ReadPlain<DezSelectionSet, &I7::ReadSelectionSet>},
    {"Collection", nullptr, &Dez7ReadPlain<DezCollection, &I7::ReadCollection>},
    {"Document", nullptr, &Dez7ReadPlain<DezDocument, &I7::ReadDocument>},
    {"LayeredTexture", nullptr, &Dez7ReadPlain<DezLayeredTexture, &I7::ReadLayeredTexture>},
    {"ProceduralTexture", nullptr, &Dez7ReadPlain<DezProceduralTexture, &I7::ReadProceduralTexture>},
    {"ObjectMetaData", nullptr, &Dez7ReadAs<DezObjectMetaData, DezObject, &I7::ReadPropertyBlock>},
    {"AnimationStack", nullptr, &Dez7ReadPlain<DezAnimStack, &I7::ReadAnimStack>},
    {"AnimationLayer", nullptr, &Dez7ReadPlain<DezAnimLayer, &I7::ReadAnimLayer>},
    {"AnimationCurveNode", nullptr, &Dez7ReadPlain<DezAnimCurveNode, &I7::ReadCurveNode>},
    {"AnimationCurve", nullptr, &Dez7ReadPlain<DezAnimCurve, &I7::ReadCurve>},
    {"AudioLayer", nullptr, &Dez7ReadPlain<DezAudioLayer, &I7::ReadAudioLayer>},
    {"Audio", nullptr, &Dez7ReadPlain<DezAudio, &I7::ReadAudio>},
    {"SceneReference", nullptr, &Dez7ReadSceneReference},
    {nullptr, nullptr, &Dez7ReadGeneric<DezObject::ClassId>},
};

} // namespace

// Bundles the arguments into one record and lets the table choose the reader. The result is always
// true; a failure travels through mStatus, which ReadObjectSection looks at after each record.
bool DezReaderDez7_Impl::ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                                    const DezString& name, long long id, DezObject* reference,
                                    KTypeReadReferences& /*references*/)
{
    Dez7Object record{*this, document, type, subType, name, id, reference};
    // Named sub-types stand before the row of their type that has no sub-type, and the row without
    // a type comes last. A new row belongs ahead of the general ones. The Deformer row for targets
    // that are not scenes comes before the other Deformer rows.
    DezReadObjectRecord<Dez7Object>(kDez7Objects, record, *mStatus);
    return true;
}

} // namespace diviva
