// The "Objects" section of a DEZ 6 read: one record per object, grouped by the
// types of the "Definitions" section, each object registered under its full name.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezobjectreadtable.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <cstring>

namespace diviva
{

// Gives a sub-type to Model records that carry none. An empty one becomes "CameraSwitcher" for the
// object named exactly "Camera Switcher" and "Mesh" for any other name; a sub-type that is present
// is returned unchanged.
DezString DezReaderDez6_Impl::ModelSubType(const DezString& objectName, const DezString& subType)
{
    if (!subType.IsEmpty())
        return subType;
    return DezString(objectName == "Camera Switcher" ? "CameraSwitcher" : "Mesh");
}

// ---- The object map -----------------------------------------------------------

DezObject* DezReaderDez6_Impl::FindObject(const char* fullName) const
{
    // A null name is looked up as the empty string, because a std::string cannot be built from
    // null.
    auto it = mObjectMap.find(fullName ? fullName : "");
    return it == mObjectMap.end() ? nullptr : it->second;
}

void DezReaderDez6_Impl::Notify(const DezString& detail)
{
    // Without a user notification the message is dropped and the read goes on.
    if (DezUserNotification* notification = mManager->GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

// The first object under a full name stays: with two records called "Model::A", lookups find the
// first one. This also makes it harmless to add the same object twice, as happens with
// NodeAttribute records. A null object is ignored.
void DezReaderDez6_Impl::AddObject(const DezString& fullName, DezObject* object)
{
    if (object)
        mObjectMap.emplace(std::string(fullName.Buffer()), object);
}

// Searches by object and not by name, since one object may stand under several names. The iterator
// comes from erase when an entry goes, because the erased one can no longer be advanced.
void DezReaderDez6_Impl::RemoveObject(const DezObject* object)
{
    for (auto it = mObjectMap.begin(); it != mObjectMap.end();)
        it = it->second == object ? mObjectMap.erase(it) : std::next(it);
}

// Without a document the object is still entered in the map, so later records can find it, but it
// is connected to nothing.
void DezReaderDez6_Impl::RegisterAndConnect(DezDocument* document, const DezString& fullName, DezObject* object)
{
    AddObject(fullName, object);
    if (document && object)
        document->mRootProperty.ConnectSrcObject(object, DezConnection::eNone);
}

// Decides what becomes of a geometry once its reader has finished. After a failed read the object
// is destroyed, so the caller must not use the pointer again, and its name does not reach the map.
// A scene takes the geometry through AddGeometry; another document gets a plain connection.
void DezReaderDez6_Impl::KeepGeometry(DezDocument* document, const DezString& fullName, DezObject* geometry,
                                      bool read)
{
    if (!read)
    {
        Notify(DezString("Geometry \"") + fullName + "\" is not read: its data are damaged");
        geometry->Destroy();
        return;
    }
    AddObject(fullName, geometry);
    if (document && document->Is<DezScene>())
        static_cast<DezScene*>(document)->AddGeometry(geometry);
    else if (document)
        document->mRootProperty.ConnectSrcObject(geometry, DezConnection::eNone);
}

// ---- Creation rules -------------------------------------------------------------

DezObject* DezReaderDez6_Impl::CreateOrCloneReference(const DezString& name, DezObject* reference,
                                                      const DezClassId& classId)
{
    // Three sources are tried in turn: the reference itself, a clone of it, and a new object of
    // the class. The result is null when the clone gives nothing usable and the class is not valid
    // or yields no object.
    DezObject* object = nullptr;
    // A reference of another class is passed over, and the record gets a new object as if it had
    // named none.
    if (reference && reference->GetClassId().Is(classId))
    {
        // A reference whose content is not loaded and whose ContentLoad returns 0 is used
        // directly. It keeps its own name, since the renaming below applies to clones.
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
            object = reference;
        else
        {
            object = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
            // The clone's class is tested again, because typed callers rely on getting the class
            // they asked for. A clone of another class is destroyed, and the creation below takes
            // over.
            if (object && !object->GetClassId().Is(classId))
            {
                object->Destroy();
                object = nullptr;
            }
            if (object)
            {
                // Both names are set, so the clone goes by the name of its record and not by that
                // of the object it was made from.
                object->SetInitialName(name.Buffer());
                object->SetName(name.Buffer());
            }
        }
    }
    if (!object && classId.IsValid())
        object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    // The template goes in before the caller reads the record, so that values from the file come
    // on top of the template's. In the opposite order the template could cover them.
    mTemplates.MergeWithTemplate(object);
    return object;
}

// Builds an object from its run-time class and its property block alone. Unlike
// CreateOrCloneReference it accepts a reference of any class, and the class found from type and
// sub-type serves only when there is no reference or the clone fails.
DezObject* DezReaderDez6_Impl::ReadGenericObject(DezDocument* document, const DezString& type,
                                                 const DezString& subType, const DezString& name,
                                                 const DezString& fullName, DezObject* reference,
                                                 const DezClassId& base)
{
    const DezClassId classId = DezCheckRuntimeClass(*mManager, type, subType, base);
    DezObject* object = nullptr;
    if (reference)
    {
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
            object = reference;
        else
        {
            object = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
            if (object)
            {
                object->SetInitialName(name.Buffer());
                object->SetName(name.Buffer());
            }
            else if (classId.IsValid())
                object = classId.Create(*mManager, name.Buffer(), nullptr);
        }
    }
    else if (classId.IsValid())
        object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mTemplates.MergeWithTemplate(object);
    // Nothing is registered in this case; the caller closes the record's block as usual, and the
    // section goes on with the next record.
    if (!object)
        return nullptr;
    // The object enters the map after its properties are read, so a lookup made during the read
    // does not find it.
    ReadPropertiesAndFlags(object, true);
    RegisterAndConnect(document, fullName, object);
    return object;
}

// ---- The section ----------------------------------------------------------------

bool DezReaderDez6_Impl::ReadObjectSection(DezDocument* document, const Dez6ObjectTypeList& types,
                                           KTypeReadReferences& references)
{
    if (!mIO->FieldReadBegin("Objects"))
    {
        // A file cut short says so when the read ends.
        if (!mIO->FieldReadCutShort())
            Notify("The file holds no Objects section: no object is read");
        return true;
    }
    // The section field was opened above and has to be closed on this way out too, although there
    // is no block to end.
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return true;
    }
    // A file cut short says so when the read ends; its last record may be cut anywhere.
    // The names of the records named count as met: links to them are not named again.
    // The global settings, kept among the objects, are read apart.
    if (!mIO->FieldReadCutShort())
    {
        // The loop further down asks only for the types in the Definitions list. With Model and
        // Material listed, a Video record would pass unread and unmentioned, so such records are
        // noted here first.
        std::unordered_set<std::string> listed;
        for (const Dez6ObjectTypeInfo& info : types)
            listed.emplace(info.mTypeName.Buffer());
        DezNoteUnlistedRecords(*mIO, *mManager, listed, "GlobalSettings",
                               [this](DezIO& io) { mNamesMet.emplace(io.FieldReadC()); });
    }
    // The order of the types is the order of reading. An internal reference is found only if its
    // object was read earlier, either in an earlier type or earlier among the records of the same
    // type.
    for (const Dez6ObjectTypeInfo& info : types)
    {
        // Records of one type are met through the block's index of field names.
        while (mIO->FieldReadBegin(info.mTypeName.Buffer()))
        {
            // The values of a record are taken by position: full name, sub-type, and then a third
            // that matters only when it is "ReferenceTo". These calls must keep their order, as
            // each one moves on to the next value.
            const DezString fullName(mIO->FieldReadC());
            const DezString subType(mIO->FieldReadC());
            const DezString third(mIO->FieldReadC());
            const DezString objectName = DezObject::StripPrefix(fullName);
            // Entered before the object is made, so the name counts as met even if the record has
            // no block or its object is refused.
            mNamesMet.emplace(fullName.Buffer());
            DezObject* reference = nullptr;
            if (third == "ReferenceTo")
            {
                // The fourth value, present after "ReferenceTo", names the object this record is
                // based on.
                const DezString referenceName(mIO->FieldReadC());
                DezString referenced;
                long long unusedId = -1;
                bool external = false;
                DezObject* resolved = nullptr;
                // When the reference does not resolve, or its object is not in the map yet, the
                // pointer stays null and the record is read as an object of its own. The reference
                // name itself is not tried as a key here, unlike in ReadNodeAttribute.
                if (references.GetReferenceResolution(referenceName.Buffer(), referenced, unusedId, external,
                                                      resolved))
                    reference = external ? resolved : FindObject(referenced.Buffer());
            }
            if (mIO->FieldReadBlockBegin())
            {
                // Points to a local of this pass, so it has to be cleared before the string goes
                // out of scope.
                mRecordName = &fullName;
                ReadObject(document, info.mTypeName, subType, objectName, fullName, reference, references);
                mRecordName = nullptr;
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

// ---- The object table -----------------------------------------------------------

namespace
{

/// One record of the section: what it is, where it goes, and the reader building it.
struct Dez6Object
{
    // Most members refer to the arguments of ReadObject, so a record lives no longer than that
    // call. The document and the reference are pointers because either may be null.
    DezReaderDez6_Impl& mReader;
    DezDocument* mDocument;
    const DezString& mType;
    const DezString& mSubType;
    const DezString& mName;
    const DezString& mFullName;
    DezObject* mReference;
    KTypeReadReferences& mReferences;

    /// The target as a scene; rows that call this ask for a scene target.
    DezScene& Scene() const { return *static_cast<DezScene*>(mDocument); }
    /// The object of the type's run-time class derived from `base`, holding only its properties.
    void Generic(const DezClassId& base) const
    {
        mReader.ReadGenericObject(mDocument, mType, mSubType, mName, mFullName, mReference, base);
    }
};

/// A made (or cloned) T read with `Read`, registered and connected.
template <class T, bool (DezReaderDez6_Impl::*Read)(T&)>
void Dez6ReadPlain(Dez6Object& o)
{
    // The member function is a template argument, not a run-time one, so each use in the table
    // becomes an ordinary function pointer that fits a row.
    o.mReader.ReadRecord<T>(o.mDocument, o.mName, o.mFullName, o.mReference, Read);
}

/// A made (or cloned) geometry T read with `Read`, kept when it reads.
template <class T, bool (DezReaderDez6_Impl::*Read)(T&)>
void Dez6ReadGeometry(Dez6Object& o)
{
    o.mReader.ReadGeometryRecord<T>(o.mDocument, o.mName, o.mFullName, o.mReference, Read);
}

/// The generic object of the type's class derived from `Base`.
template <const DezClassId& Base>
void Dez6ReadGeneric(Dez6Object& o)
{
    o.Generic(Base);
}

void Dez6ReadPluginParameters(Dez6Object& o)
{
    // The owning reader may be absent, and then the record is passed over. No object is made or
    // registered for these parameters in either case.
    if (o.mReader.mReader)
        o.mReader.mReader->PluginsRead(o.mName.Buffer(), o.mSubType.Buffer());
}

void Dez6ReadSceneInfo(Dez6Object& o)
{
    if (DezDocumentInfo* info = o.mReader.ReadSceneInfo(o.mSubType))
        if (o.mDocument)
            o.mDocument->SetDocumentInfo(info);
}

void Dez6ReadModel(Dez6Object& o)
{
    DezReaderDez6_Impl& r = o.mReader;
    if (DezNode* node = r.CreateOrCloneReference<DezNode>(o.mName, o.mReference))
    {
        // mNodes is keyed by the node's own name, the object map by the full name.
        r.mNodes.emplace(std::string(node->GetName()), node);
        r.ReadNode(*node, DezReaderDez6_Impl::ModelSubType(o.mName, o.mSubType), o.mReferences);
        // Registered after the read, so that the attribute lookup inside ReadNode cannot come upon
        // the node itself. A node whose attribute was refused is registered all the same.
        r.RegisterAndConnect(o.mDocument, o.mFullName, node);
    }
}

void Dez6ReadNodeAttribute(Dez6Object& o)
{
    DezReaderDez6_Impl& r = o.mReader;
    if (DezObject* attribute = r.ReadNodeAttribute(o.mSubType, o.mName, o.mFullName, o.mReference))
    {
        // ReadNodeAttribute has read the fields of the sub-type and entered the object in the map;
        // the property block is still to come. The second entry made by the next call changes
        // nothing, and what that call adds is the connection to the document.
        r.ReadPropertiesAndFlags(attribute, true);
        r.RegisterAndConnect(o.mDocument, o.mFullName, attribute);
    }
}

void Dez6ReadMaterial(Dez6Object& o)
{
    DezReaderDez6_Impl& r = o.mReader;
    // A second record of a known full name is not read at all.
    if (r.FindObject(o.mFullName.Buffer()))
        return;
    // A reference of another class becomes null instead of being cast, and the material is then
    // chosen without it.
    DezSurfaceMaterial* base = o.mReference && o.mReference->Is<DezSurfaceMaterial>()
                                   ? static_cast<DezSurfaceMaterial*>(o.mReference)
                                   : nullptr;
    if (DezSurfaceMaterial* material = r.ReadSurfaceMaterial(o.mName, o.mSubType, base))
        r.RegisterAndConnect(o.mDocument, o.mFullName, material);
}

// The texture comes from one of three places: a file texture given as reference, the class
// registered for texture definitions, or the plain file texture. A null result leaves the record
// without an object.
void Dez6ReadTexture(Dez6Object& o)
{
    DezReaderDez6_Impl& r = o.mReader;
    DezFileTexture* texture = nullptr;
    if (o.mReference && o.mReference->Is<DezFileTexture>())
        texture = r.CreateOrCloneReference<DezFileTexture>(o.mName, o.mReference);
    else
    {
        const DezClassId definition = r.mManager->FindClass("RIROTextureDefinition");
        if (definition.IsValid())
        {
            // A registered class may make something that is not a file texture. That object is
            // destroyed and the plain texture is not tried, so the record gives no texture.
            DezObject* object = r.mManager->CreateNewObjectFromClassId(definition, o.mName.Buffer());
            if (object && object->Is<DezFileTexture>())
                texture = static_cast<DezFileTexture*>(object);
            else if (object)
                object->Destroy();
        }
        else
            texture = DezFileTexture::Create(r.mManager, o.mName.Buffer());
        // Needed in this branch alone, because CreateOrCloneReference merges the template itself.
        // It comes before the fields are read, so that the file's values come last.
        r.mTemplates.MergeWithTemplate(texture);
    }
    if (texture)
    {
        r.ReadFileTexture(*texture);
        r.RegisterAndConnect(o.mDocument, o.mFullName, texture);
    }
}

void Dez6ReadCharacterPose(Dez6Object& o)
{
    DezScene& scene = o.Scene();
    // The scene makes the pose and hands back its index; a negative index means there is none. The
    // same index is used below to remove a pose whose read fails. The pose is not entered in the
    // object map.
    const int index = scene.CreateCharacterPose(o.mName.Buffer());
    DezObject* created = index >= 0 ? scene.GetCharacterPose(index) : nullptr;
    if (created && created->Is<DezCharacterPose>() &&
        !o.mReader.ReadCharacterPose(static_cast<DezCharacterPose&>(*created)))
        scene.DestroyCharacterPose(index);
}

void Dez6ReadPose(Dez6Object& o)
{
    if (DezPose* pose = DezPose::Create(o.mReader.mManager, o.mName.Buffer()))
    {
        // Both "BindPose" and "RestPose" come here. The first gives true and the second false, and
        // the flag is set on the pose before its entries are read.
        const bool bind = std::strcmp(o.mSubType.Buffer(), "BindPose") == 0;
        pose->SetIsBindPose(bind);
        // The pose joins the scene only after a successful read, so a damaged one can be destroyed
        // without taking it out of the scene again.
        if (o.mReader.ReadPose(o.Scene(), *pose, bind))
            o.Scene().AddPose(pose);
        else
            pose->Destroy();
    }
}

void Dez6ReadContainer(Dez6Object& o)
{
    if (DezContainer* container = DezContainer::Create(o.mReader.mManager, o.mName.Buffer()))
    {
        // The result is not looked at, so the container is registered whatever its own reader
        // reports. A reference given by the record is not used.
        o.mReader.ReadContainer(*container);
        o.mReader.RegisterAndConnect(o.mDocument, o.mFullName, container);
    }
}

void Dez6ReadGenericNode(Dez6Object& o)
{
    if (DezGenericNode* node = DezGenericNode::Create(o.mReader.mManager, o.mName.Buffer()))
    {
        o.mReader.ReadGenericNode(*node);
        // The scene takes the node through its own call, so only the map entry is left to make and
        // RegisterAndConnect is not used.
        o.Scene().AddGenericNode(node);
        o.mReader.AddObject(o.mFullName, node);
    }
}

void Dez6ReadCharacter(Dez6Object& o)
{
    DezScene& scene = o.Scene();
    const int index = scene.CreateCharacter(o.mName.Buffer());
    DezObject* created = index >= 0 ? scene.GetCharacter(index) : nullptr;
    if (created && created->Is<DezCharacter>())
    {
        // ReadCharacter hands back two numbers that this caller has no use for.
        int unused1 = 0, unused2 = 0;
        o.mReader.ReadCharacter(static_cast<DezCharacter&>(*created), unused1, unused2);
        o.mReader.AddObject(o.mFullName, created);
        // The scene made the character and may have connected it already; the test keeps it from
        // being connected a second time.
        if (!o.mDocument->mRootProperty.IsConnectedSrcObject(created))
            o.mDocument->mRootProperty.ConnectSrcObject(created, DezConnection::eNone);
    }
}

/// A constraint of the file class the sub-type names, else the generic constraint.
void Dez6ReadConstraint(Dez6Object& o)
{
    // There are three outcomes. With no class for the sub-type the generic constraint is read. A
    // class that makes a constraint has it read by ReadConstraint, and a failed read ends the
    // record with nothing kept. A class that makes something else has that object destroyed, and
    // the generic constraint takes its place.
    DezReaderDez6_Impl& r = o.mReader;
    const DezClassId found = r.mManager->FindDezFileClass("Constraint", o.mSubType.Buffer());
    if (!found.IsValid())
    {
        o.Generic(DezConstraint::ClassId);
        return;
    }
    DezObject* object = found.Create(*r.mManager, o.mName.Buffer(), nullptr);
    if (object && object->Is<DezConstraint>())
    {
        if (r.ReadConstraint(static_cast<DezConstraint&>(*object)))
            r.RegisterAndConnect(o.mDocument, o.mFullName, object);
        else
            object->Destroy();
        // Returning here keeps the record from being read a second time as a generic constraint,
        // after its typed reader has already gone through it.
        return;
    }
    if (object)
        object->Destroy();
    o.Generic(DezConstraint::ClassId);
}

void Dez6ReadControlSetPlug(Dez6Object& o)
{
    const int index = o.Scene().CreateControlSetPlug(o.mName.Buffer());
    // The scene creates the plug and returns its index. A negative index gives null, and the
    // record is passed over.
    if (DezObject* plug = index >= 0 ? o.Scene().GetControlSetPlug(index) : nullptr)
    {
        o.mReader.mIO->FieldReadI("Version", 100);
        o.mReader.ReadPropertiesAndFlags(plug, true);
        o.mReader.AddObject(o.mFullName, plug);
    }
}

void Dez6ReadGlobalSettings(Dez6Object& o)
{
    // Fills the settings the scene already owns. Nothing is created, and they do not enter the
    // object map.
    if (DezGlobalSettings* settings = o.Scene().GetGlobalSettings())
        o.mReader.ReadGlobalSettings(*settings);
}

void Dez6ReadObjectMetaData(Dez6Object& o)
{
    if (DezObjectMetaData* data = o.mReader.CreateOrCloneReference<DezObjectMetaData>(o.mName, o.mReference))
    {
        o.mReader.ReadPropertiesAndFlags(data, true);
        o.mReader.RegisterAndConnect(o.mDocument, o.mFullName, data);
    }
}

/// A T the document makes, holding only its properties, entered in the map.
template <class T>
void Dez6ReadDocumentOwned(Dez6Object& o)
{
    // The object is created in the document itself, so it is entered in the map without a further
    // connection. The rows using this ask for a document target, since the pointer is handed to
    // Create unchecked.
    if (T* object = T::Create(o.mDocument, o.mName.Buffer()))
    {
        o.mReader.ReadPropertiesAndFlags(object, true);
        o.mReader.AddObject(o.mFullName, object);
    }
}

using Dez6Row = DezObjectReadRow<Dez6Object>;
using I6 = DezReaderDez6_Impl;
// Rows whose reader calls Scene() depend on the target, because that call casts the document
// without a test. A new row of this kind needs this target or a no-scene row for its type ahead of
// it.
constexpr DezObjectTarget kScene = DezObjectTarget::eScene;
// Marks rows for targets that are not scenes. Used with no reader, such a row stands ahead of the
// Deformer and Pose rows and takes their records out of the read. Row order matters in general:
// rows with a sub-type come before the row of the same type without one, or the general row would
// take their records.
constexpr DezObjectTarget kNoScene = DezObjectTarget::eNoScene;

/// Every record type the reader knows; the last row reads any other as a generic object.
const Dez6Row kDez6Objects[] = {
    {"PluginParameters", nullptr, &Dez6ReadPluginParameters},
    {"SceneInfo", nullptr, &Dez6ReadSceneInfo},
    {"Model", nullptr, &Dez6ReadModel},
    {"NodeAttribute", nullptr, &Dez6ReadNodeAttribute},
    {"Geometry", "Mesh", &Dez6ReadGeometry<DezMesh, &I6::ReadMesh>},
    {"Geometry", "Subdiv", &Dez6ReadGeometry<DezSubDiv, &I6::ReadSubdiv>},
    {"Geometry", "Nurb", &Dez6ReadGeometry<DezNurbs, &I6::ReadNurb>},
    {"Geometry", "NurbsSurface", &Dez6ReadGeometry<DezNurbsSurface, &I6::ReadNurbsSurface>},
    {"Geometry", "Patch", &Dez6ReadGeometry<DezPatch, &I6::ReadPatch>},
    {"Geometry", "NurbsCurve", &Dez6ReadGeometry<DezNurbsCurve, &I6::ReadNurbsCurve>},
    {"Geometry", "TrimNurbsSurface", &Dez6ReadGeometry<DezTrimNurbsSurface, &I6::ReadTrimNurbsSurface>},
    {"Geometry", "Boundary", &Dez6ReadGeometry<DezBoundary, &I6::ReadBoundary>},
    {"Geometry", nullptr, &Dez6ReadGeneric<DezGeometry::ClassId>},
    {"Material", nullptr, &Dez6ReadMaterial},
    {"Texture", nullptr, &Dez6ReadTexture},
    {"Thumbnail", nullptr, &Dez6ReadPlain<DezThumbnail, &I6::ReadThumbnail>},
    {"Video", nullptr, &Dez6ReadPlain<DezVideo, &I6::ReadVideo>},
    // Deformers and poses belong to scenes only.
    {"Deformer", nullptr, nullptr, kNoScene},
    {"Deformer", "Skin", &Dez6ReadPlain<DezSkin, &I6::ReadSkin>},
    {"Deformer", "Cluster", &Dez6ReadPlain<DezCluster, &I6::ReadCluster>},
    {"Deformer", "VertexCacheDeformer", &Dez6ReadPlain<DezVertexCacheDeformer, &I6::ReadVertexCacheDeformer>},
    {"Deformer", nullptr, &Dez6ReadGeneric<DezDeformer::ClassId>},
    {"Pose", nullptr, nullptr, kNoScene},
    {"Pose", "CharacterPose", &Dez6ReadCharacterPose},
    {"Pose", "BindPose", &Dez6ReadPose},
    {"Pose", "RestPose", &Dez6ReadPose},
    {"Pose", nullptr, nullptr},
    {"Container", nullptr, &Dez6ReadContainer, kScene},
    {"GenericNode", nullptr, &Dez6ReadGenericNode, kScene},
    {"Constraint", "Character", &Dez6ReadCharacter, kScene},
    {"Constraint", nullptr, &Dez6ReadConstraint, kScene},
    {"ControlSetPlug", "ControlSetPlug", &Dez6ReadControlSetPlug, kScene},
    {"ControlSetPlug", nullptr, nullptr, kScene},
    {"Cache", nullptr, &Dez6ReadPlain<DezCache, &I6::ReadCache>, kScene},
    {"GlobalSettings", nullptr, &Dez6ReadGlobalSettings, kScene},
    {"Implementation", nullptr, &Dez6ReadPlain<DezImplementation, &I6::ReadImplementation>},
    {"BindingTable", nullptr, &Dez6ReadPlain<DezBindingTable, &I6::ReadBindingTable>},
    {"BindingOperator", nullptr, &Dez6ReadPlain<DezBindingOperator, &I6::ReadBindingOperator>},
    {"SelectionNode", nullptr, &Dez6ReadPlain<DezSelectionNode, &I6::ReadSelectionNode>},
    {"Collection", "SelectionSet", &Dez6ReadPlain<DezSelectionSet, &I6::ReadSelectionSet>},
    {"Collection", nullptr, &Dez6ReadPlain<DezCollection, &I6::ReadCollection>},
    {"Document", nullptr, &Dez6ReadPlain<DezDocument, &I6::ReadDocument>},
    {"LayeredTexture", nullptr, &Dez6ReadPlain<DezLayeredTexture, &I6::ReadLayeredTexture>},
    {"ObjectMetaData", nullptr, &Dez6ReadObjectMetaData},
    {"AnimationStack", nullptr, &Dez6ReadDocumentOwned<DezAnimStack>, DezObjectTarget::eDocument},
    {"AnimationLayer", nullptr, &Dez6ReadDocumentOwned<DezAnimLayer>, DezObjectTarget::eDocument},
    {nullptr, nullptr, &Dez6ReadGeneric<DezObject::ClassId>},
};

} // namespace

bool DezReaderDez6_Impl::ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                                    const DezString& name, const DezString& fullName, DezObject* reference,
                                    KTypeReadReferences& references)
{
    // The braces fill the members in the order they are declared, so a change to the order in
    // Dez6Object has to be made here as well. The three names next to each other share a type, and
    // the compiler would not notice a swap.
    Dez6Object record{*this, document, type, subType, name, fullName, reference, references};
    // The table reader is given the status object, and this method returns true whatever happens
    // to the record, so one bad record does not end the section.
    DezReadObjectRecord<Dez6Object>(kDez6Objects, record, *mStatus);
    return true;
}

} // namespace diviva
