// Flattening of nested documents, the "References" section and object headers,
// the "Definitions" section, property blocks, the "Objects" walk and the
// "Connections" section of a DEZ 6 file.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

namespace diviva
{

// ---- Flattening --------------------------------------------------------------------------

void Dez6TypeObjectHierarchy::AddObject(DezObject* object, DezDocument* document, const char* ownName,
                                        const char* rootPathName)
{
    // The entry keeps the document the object came from and both of its names, which is what
    // UnFlattenDocument needs to undo the move. A null name is stored as an empty string.
    mList.push_back({object, document, DezString(ownName ? ownName : ""), DezString(rootPathName ? rootPathName : "")});
}

// Moves the entries of the other list behind those already here, keeping their order, and returns
// the new count. The other list ends up empty, so each entry has one holder.
int Dez6TypeObjectHierarchy::AppendHierarchy(Dez6TypeObjectHierarchy& other)
{
    // The joined list may hold at most 2147483647 entries, one below 0x80000000, because the count
    // is handed out as an int.
    if (mList.size() + other.mList.size() < 0x80000000ULL)
        mList.insert(mList.end(), std::make_move_iterator(other.mList.begin()),
                     std::make_move_iterator(other.mList.end()));
    other.Clear();
    return GetCount();
}

// Brings the members of all nested documents into the top document, so that the later sections can
// walk a single flat list. Calls for nested documents detach their members and record them; the
// top call then renames the recorded objects and adds them to itself. Direct members of the top
// document are neither moved nor renamed. UnFlattenDocument reverses the step from the same list.
void DezWriterDez6_Impl::FlattenDocument(DezDocument* document, Dez6TypeObjectHierarchy& hierarchy, bool top)
{
    if (!document)
        return;
    const DezCriteria nested = DezCriteria::ObjectType(DezDocument::ClassId);
    if (top)
        hierarchy.Clear();
    // Children are handled before this document's own members are detached. A nested document is
    // itself a member of its parent, so detaching it first would break the path to the root that
    // its own call has to ask for.
    std::vector<DezDocument*> children;
    for (int i = 0, n = document->GetSrcObjectCount(nested); i < n; ++i)
        children.push_back(static_cast<DezDocument*>(document->GetSrcObject(nested, i)));
    for (DezDocument* child : children)
    {
        // Each child fills a list of its own, which is then appended, so entries of deeper
        // documents come before those of the document that holds them.
        Dez6TypeObjectHierarchy local;
        FlattenDocument(child, local, false);
        hierarchy.AppendHierarchy(local);
    }
    if (top)
    {
        for (int i = 0; i < hierarchy.GetCount(); ++i)
        {
            // The path name replaces the plain name because objects from different nested
            // documents may share a plain name, and connections refer to objects by name. Both the
            // initial and the current name are set, so the two agree while the file is written.
            const Dez6TypeObjectHierarchy::Info& info = hierarchy.Get(i);
            info.mObject->SetInitialName(info.mRootPathName.Buffer());
            info.mObject->SetName(info.mRootPathName.Buffer());
            document->AddMember(info.mObject);
        }
        return;
    }
    // The first component of the path is cut off. With a path of "Top::A" the separator is found
    // at 3, the text from index 5 on is "A", and an object called "Cube" gets the root path name
    // "A::Cube".
    DezString path = document->GetPathToRootDocument();
    const int cut = path.Find("::");
    path = cut < 0 ? DezString() : path.Mid(static_cast<size_t>(cut + 2));
    // The walk runs backwards because RemoveMember shrinks the list being indexed; going forwards,
    // the object after each removed one would be skipped.
    for (int i = document->GetSrcObjectCount() - 1; i >= 0; --i)
    {
        DezObject* object = document->GetSrcObject(i);
        if (!object)
            continue;
        // The name is read before the object is detached and is stored unchanged as the one to
        // give back later.
        const DezString name = object->GetNameOnly();
        DezString rootPath = path;
        rootPath += "::";
        rootPath += name;
        document->RemoveMember(object);
        hierarchy.AddObject(object, document, name.Buffer(), rootPath.Buffer());
    }
}

// Gives each recorded object its own name back and returns it to the document it was taken from.
// It has to run after the sections are written, since they find these objects as members of the
// top document and under their path names. The list is left filled.
void DezWriterDez6_Impl::UnFlattenDocument(DezDocument* document, Dez6TypeObjectHierarchy& hierarchy)
{
    for (int i = 0; i < hierarchy.GetCount(); ++i)
    {
        const Dez6TypeObjectHierarchy::Info& info = hierarchy.Get(i);
        info.mObject->SetInitialName(info.mOwnName.Buffer());
        info.mObject->SetName(info.mOwnName.Buffer());
        // A null document skips the removal only; names and former membership are still restored.
        if (document)
            document->RemoveMember(info.mObject);
        if (info.mDocument)
            info.mDocument->AddMember(info.mObject);
    }
}

// ---- References and headers -------------------------------------------------------------------

namespace
{
// Writes the documents of a path as nested "Document" fields, the first one outermost. All blocks
// are opened in the first loop and closed in the second, so a path of two documents gives one
// field inside the other and not two side by side. An empty path writes nothing.
void Dez6WWriteDocumentChain(DezIO& io, const DezArray<DezDocument*>& path)
{
    for (int i = 0; i < path.GetCount(); ++i)
    {
        io.FieldWriteBegin("Document");
        io.FieldWriteS(path[i]->GetNameOnly());
        io.FieldWriteBlockBegin();
    }
    for (int i = 0; i < path.GetCount(); ++i)
    {
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
}
} // namespace

// Writes the section in two passes over the referenced documents: first the source file of each,
// then one "Reference" entry per referenced object. The second pass also registers a name for each
// object, and object headers later use such names to point at what they refer to, so this section
// must come before the objects.
bool DezWriterDez6_Impl::WriteReferenceSection(DezDocument* document, KTypeWriteReferences& references)
{
    DezWriteSectionComments(*mIO, " Document References");
    mIO->FieldWriteBegin("References");
    mIO->FieldWriteBlockBegin();
    DezArray<DezDocument*> documents;
    document->GetReferencedDocuments(documents);
    for (int d = 0; d < documents.GetCount(); ++d)
    {
        DezDocument* referenced = documents[d];
        DezDocumentInfo* info = referenced->GetDocumentInfo();
        // Without a source address there is no file to name, so the document gets no "FilePathUrl"
        // entry. The second pass has no such test and still lists its objects.
        if (!info || info->SrcDocumentUrl.Get().IsEmpty())
            continue;
        const DezString absolute = DezPathUtils::Resolve(info->SrcDocumentUrl.Get().Buffer());
        const char* relative = mIO->GetRelativeFilePath(absolute.Buffer());
        mIO->FieldWriteBegin("FilePathUrl");
        // The relative path is preferred, and the absolute one stands in when the output cannot
        // give a relative one.
        mIO->FieldWriteS(relative ? relative : absolute.Buffer());
        mIO->FieldWriteBlockBegin();
        const DezClassId classId = referenced->GetRuntimeClassId();
        mIO->FieldWriteC("ObjectType", classId == DezLibrary::ClassId ? "Library" : classId.GetDezFileTypeName(true));
        DezArray<DezDocument*> path;
        referenced->GetDocumentPathToRootDocument(path);
        Dez6WWriteDocumentChain(*mIO, path);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    // The counter runs on across all documents, so names do not repeat: two objects in the first
    // document and one in the second become Reference_1, Reference_2 and Reference_3.
    int counter = 1;
    for (int d = 0; d < documents.GetCount(); ++d)
    {
        DezDocument* referenced = documents[d];
        DezArray<DezDocument*> path;
        referenced->GetDocumentPathToRootDocument(path);
        // A reference counts as internal when the document being written lies on the path from the
        // referenced document to its root, that is, when the referenced document is nested in it.
        bool internal = false;
        for (int i = 0; i < path.GetCount(); ++i)
            internal = internal || path[i] == document;
        DezArray<DezObject*> objects;
        document->GetReferencedObjects(referenced, objects);
        for (int o = 0; o < objects.GetCount(); ++o)
        {
            DezString name("Reference_");
            name += counter++;
            // The object is registered under exactly the name written in the next field; a header
            // that names it later can only be matched if the two are equal.
            references.AddReference(objects[o], name.Buffer());
            mIO->FieldWriteBegin("Reference");
            mIO->FieldWriteS(name);
            mIO->FieldWriteC(internal ? "Internal" : "External");
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteBegin("Object");
            mIO->FieldWriteS(objects[o]->GetNameWithNameSpacePrefix());
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
            Dez6WWriteDocumentChain(*mIO, path);
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
        }
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return CheckStatus();
}

// Begins an object's field with its prefixed name and type name, and adds "ReferenceTo" with the
// registered name when the object refers to another. The field is left open: the caller adds the
// block and ends the field.
bool DezWriterDez6_Impl::WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* fieldName)
{
    if (!fieldName)
        return false;
    mIO->FieldWriteBegin(fieldName);
    mIO->FieldWriteS(object.GetNameWithNameSpacePrefix());
    mIO->FieldWriteC(object.GetTypeName());
    DezObject* referenced = object.GetReferenceTo();
    if (!referenced)
        return true;
    DezString name;
    // Here false means only that the reference has no registered name. Name and type are already
    // written and the field is open, so the caller must still finish it.
    if (!mWriteReferences || !mWriteReferences->GetReferenceName(referenced, name))
        return false;
    mIO->FieldWriteC("ReferenceTo");
    mIO->FieldWriteS(name);
    return true;
}

// ---- Definitions ---------------------------------------------------------------------------------

void DezWriterDez6_Impl::BuildObjectDefinition(DezDocument* document, KTypeDefinition& definition)
{
    // The document info is added by itself, ahead of the walk over the members.
    if (DezDocumentInfo* info = document->GetDocumentInfo())
        definition.AddObject(info);
    // The root node is found only for a scene and is kept out of the definitions; for other
    // documents the pointer stays null and excludes nothing.
    const DezObject* root = document->Is<DezScene>() ? static_cast<DezScene*>(document)->GetRootNode() : nullptr;
    const bool characters = GetOption(kExportDezCharacter, true);
    for (int i = 0, n = document->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* object = document->GetSrcObject(i);
        if (!object || object == root || !object->GetObjectFlags(DezObject::eSavable) || !IsStorableObject(object))
            continue;
        // A character is a constraint by class, so it would be filed with the constraints. With
        // character export on it is entered under the name "Character" instead, with its class id
        // and plug state passed along.
        if (characters && object->Is<DezConstraint>() &&
            static_cast<DezConstraint*>(object)->GetConstraintType() == DezConstraint::eCharacter)
            definition.AddObject("Character", object->GetRuntimeClassId(), object->IsRuntimePlug());
        else
            definition.AddObject(object);
    }
    // The four front places are filled in rising order, so placing one type does not push an
    // earlier one out of its position.
    definition.MoveDefinition("Model", 0);
    definition.MoveDefinition("Material", 1);
    definition.MoveDefinition("Texture", 2);
    definition.MoveDefinition("Video", 3);
    for (const char* last : {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"})
        definition.MoveDefinition(last, -1);
}

// Hands over the classes that have writers of their own, so that definitions of other types can be
// marked generic. WriteObjectProperties reads that mark in its last pass, so the marking has to
// happen first. A class that gains its own writer belongs in this table too, or its objects could
// be written twice.
void DezWriterDez6_Impl::SetObjectWriteSupport(KTypeDefinition& definition)
{
    static const DezClassId* const kKindClasses[] = {
        &DezSurfaceMaterial::ClassId, &DezVideo::ClassId,          &DezTexture::ClassId,
        &DezImplementation::ClassId,  &DezBindingTable::ClassId,   &DezLayeredTexture::ClassId,
        &DezCollection::ClassId,      &DezThumbnail::ClassId,      &DezCache::ClassId,
        &DezDocument::ClassId,        &DezGeometry::ClassId,       &DezMesh::ClassId,
        &DezNurbs::ClassId,           &DezPatch::ClassId,          &DezNurbsCurve::ClassId,
        &DezBoundary::ClassId,        &DezNurbsSurface::ClassId,   &DezGeometryWeightedMap::ClassId,
        &DezSkin::ClassId,            &DezCluster::ClassId,        &DezVertexCacheDeformer::ClassId,
        &DezConstraint::ClassId,      &DezNode::ClassId,           &DezCharacter::ClassId,
        &DezCharacterPose::ClassId,   &DezControlSetPlug::ClassId, &DezPose::ClassId,
        &DezNodeAttribute::ClassId,   &DezLayerContainer::ClassId, &DezGenericNode::ClassId,
        &DezGlobalSettings::ClassId,  &DezContainer::ClassId,      &DezSelectionNode::ClassId};
    DezMarkGenericDefinitions(definition, kKindClasses);
}

void DezWriterDez6_Impl::WriteObjectDefinition(DezDocument* document, KTypeDefinition& definition)
{
    DezWriteSectionComments(*mIO, " Object definitions");
    // Declared outside the callback so that it lasts over all definitions, and the attribute
    // templates are written once at most.
    bool nodeAttributeTemplatesDone = false;
    DezWriteDefinitions(*mIO, definition, mManager->GetPluginCount(), [&](const KTypeDefinitionInfo& info) {
        // Templates are needed only when default values are left out of the objects, because they
        // then carry the values that the property blocks omit.
        if (mSkipDefaultValues)
            WritePropertyTemplate(info.mClassId, document, nodeAttributeTemplatesDone);
    });
}

void DezWriterDez6_Impl::WritePropertyTemplate(const DezClassId& classId, DezDocument* document,
                                               bool& nodeAttributeTemplatesDone)
{
    const bool attribute = classId.Is(DezNodeAttribute::ClassId);
    if (!DezWritePropertyTemplate(*mIO, classId, mProperties70 ? "Properties70" : "Properties60",
                                  [&](DezProperty& p) { WriteProperty(p, attribute); }))
        return;
    // Only the node template goes on to the attribute templates, and only the first time.
    if (!classId.Is(DezNode::ClassId) || nodeAttributeTemplatesDone)
        return;
    // Set before the loop, so the nested calls below cannot start the walk again.
    nodeAttributeTemplatesDone = true;
    std::unordered_set<std::string> done;
    const DezCriteria attributes = DezCriteria::ObjectType(DezNodeAttribute::ClassId);
    for (int i = 0, n = document->GetSrcObjectCount(attributes); i < n; ++i)
    {
        DezObject* object = document->GetSrcObject(attributes, i);
        // A storable attribute is an object in its own right and has its own definition. The
        // others are written inside their nodes, so their templates have to follow the node's.
        if (IsStorableObject(object))
            continue;
        const DezClassId own = object->GetRuntimeClassId();
        // The set lets each class through once: three attributes of one class give one template.
        if (done.insert(own.GetName()).second)
            WritePropertyTemplate(own, document, nodeAttributeTemplatesDone);
    }
}

// ---- Property blocks --------------------------------------------------------------------------------

void DezWriterDez6_Impl::WriteProperty(DezProperty& property, bool attribute)
{
    // An invalid or unsavable property is dropped before its field is begun, so callers may pass
    // properties without testing them.
    if (!property.IsValid() || property.GetFlag(DezPropertyFlags::eNotSavable))
        return;
    const DezDataType dataType = property.GetPropertyDataType();
    const bool animatable = property.GetFlag(DezPropertyFlags::eAnimatable);
    const char* ownName = dataType.GetName() ? dataType.GetName() : "";
    // An animatable property is written under its data type's own name, any other under the name
    // meant for files. A null name becomes an empty string, so the type's place in the field is
    // kept.
    const char* typeName = animatable ? ownName : DezGetDataTypeNameForIO(dataType);
    if (!typeName)
        typeName = "";
    // The letters are appended in a fixed order. An animatable, animated, user-defined property
    // gives "A+U", and a hidden one on an attribute, with no other flag set, gives "HN". The plus
    // sign can only follow an A.
    DezString flags;
    if (animatable)
    {
        flags += 'A';
        if (property.GetFlag(DezPropertyFlags::eAnimated))
            flags += '+';
    }
    if (property.GetFlag(DezPropertyFlags::eUserDefined))
        flags += 'U';
    if (property.GetFlag(DezPropertyFlags::eHidden))
        flags += 'H';
    if (attribute)
        flags += 'N';

    mIO->FieldWriteBegin("Property");
    mIO->FieldWriteS(property.GetHierarchicalName());
    mIO->FieldWriteC(typeName);
    // Properties70 carries one more string than Properties60, placed before the flags. It holds
    // the data type's own name when that differs from the type name just written, ignoring case,
    // and is empty otherwise, so the flags stay in the same place.
    if (mProperties70)
        mIO->FieldWriteC(strcasecmp(ownName, typeName) != 0 ? ownName : "");
    mIO->FieldWriteS(flags);
    DezWritePropertyValue(*mIO, property);
    mIO->FieldWriteEnd();
}

// Writes the property block of one object, and for a node also the properties of an attribute that
// is not stored as an object of its own. A null object writes nothing and still counts as success.
bool DezWriterDez6_Impl::WriteObjectProperties(DezObject* object)
{
    if (!object)
        return true;
    DezObject* reference = object->GetReferenceTo();
    // The reference's properties are indexed by name once per object.
    std::unordered_multimap<std::string, DezProperty> referenced;
    if (reference)
        for (DezProperty p = reference->GetFirstProperty(); p.IsValid(); p = reference->GetNextProperty(p))
            referenced.emplace(p.GetNameAsCStr(), p);
    DezNodeAttribute* attribute = nullptr;
    // Only the first attribute of a node is looked at.
    if (object->Is<DezNode>())
        attribute = static_cast<DezNodeAttribute*>(
            object->GetSrcObject(DezCriteria::ObjectType(DezNodeAttribute::ClassId), 0));
    // A storable attribute is left out here because it is written separately, and including it
    // would repeat its properties in the node.
    const bool withAttribute = attribute && attribute != object && !IsStorableNodeAttribute(attribute);

    mIO->FieldWriteBegin(mProperties70 ? "Properties70" : "Properties60");
    mIO->FieldWriteBlockBegin();
    auto writeFrom = [&](DezObject& owner, bool flagN)
    {
        for (DezProperty p = owner.GetFirstProperty(); p.IsValid(); p = owner.GetNextProperty(p))
        {
            if (reference)
            {
                bool same = false;
                // Names can occur more than once in the reference, hence the multimap. One equal
                // value under the same name is enough to leave the property out, since the
                // referenced object already holds it.
                auto range = referenced.equal_range(p.GetNameAsCStr());
                for (auto it = range.first; it != range.second && !same; ++it)
                    same = it->second.CompareValue(p);
                if (same)
                    continue;
            }
            // A value equal to its default can be dropped because the definitions section writes
            // templates under the same switch.
            if (mSkipDefaultValues && DezProperty::HasDefaultValue(p))
                continue;
            WriteProperty(p, flagN);
        }
    };
    // The object's own properties come first. Those of the attribute follow in the same block, and
    // the N flag tells them apart.
    writeFrom(*object, false);
    if (withAttribute)
        writeFrom(*attribute, true);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez6_Impl::WriteObjectPropertiesAndFlags(DezObject* object)
{
    // Progress is reported only while the "Objects" section is being written: the section clears
    // the pause when it starts and sets it again at its end. The name shown is that of the current
    // object, or empty for null.
    if (mProgress && !mProgressPaused)
        mProgress->Update(1.0f, object ? object->GetName() : "");
    return WriteObjectProperties(object);
}

// ---- The "Objects" section --------------------------------------------------------------------------

void DezWriterDez6_Impl::WriteObjectsOfClass(DezDocument* document, const DezClassId& classId, const char* fieldName)
{
    // The list is collected before anything is written, and unsavable objects are dropped before
    // their header, so no field is left open for them.
    std::vector<KReferenceDepth> list;
    DezCollectObjectsByDepth(document, list, classId, ECollectFilter::eAll, nullptr);
    for (const KReferenceDepth& entry : list)
    {
        DezObject& object = *entry.mObject;
        if (!object.GetObjectFlags(DezObject::eSavable))
            continue;
        WriteObjectHeaderAndReferenceIfAny(object, fieldName);
        mIO->FieldWriteBlockBegin();
        WriteObjectPropertiesAndFlags(&object);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

// Writes the "Objects" section: first the kinds that have writers of their own, in a fixed order,
// then a generic pass for the rest. Scenes and other documents use different sets of writers. The
// definitions must already be built and marked, because the generic pass picks its objects by
// them.
void DezWriterDez6_Impl::WriteObjectProperties(DezDocument* document, KTypeDefinition& definition)
{
    mProgressPaused = false;
    DezWriteSectionComments(*mIO, " Object properties");
    mIO->FieldWriteBegin("Objects");
    mIO->FieldWriteBlockBegin();
    DezDocumentInfo* info = document->GetDocumentInfo();
    WriteDocuments(document);
    if (document->Is<DezScene>())
    {
        DezScene& scene = *static_cast<DezScene*>(document);
        if (mWriter)
            mWriter->PluginsWrite(*mIO, false);
        if (scene.GetRootNode())
            WriteNodes(scene, false);
        // With model export off neither attributes nor weighted maps are written here.
        // WriteFieldConnection tests the same option before it links an attribute to its node, so
        // the two places must stay in step.
        if (GetOption(kExportDezModel, true))
        {
            WriteNodeAttributes(scene);
            WriteAllGeometryWeightedMaps(scene);
        }
        WriteGenericNodes(scene);
        WriteContainers(scene);
        WriteSceneInfo(info);
        WritePose(scene);
        WriteSelectionNode(scene);
        WriteSelectionSet(scene);
        WriteMaterials(document);
        WriteDeformers(scene);
        WriteVideos(document);
        WriteTextures(document);
        WriteCaches(document);
        WriteImplementations(document);
        WriteBindingTables(document);
        WriteBindingOperators(document);
        const bool characters = GetOption(kExportDezCharacter, true);
        if (characters)
        {
            WriteCharacterPose(scene);
            WriteControlSetPlug(scene);
        }
        // One of the two options is enough to call the constraint writer, because characters are
        // constraints too. WriteObjectConnections sorts the two kinds apart when it links them.
        if (characters || GetOption(kExportDezConstraint, true))
            WriteConstraints(scene);
        if (DezGlobalSettings* settings = scene.GetGlobalSettings())
            WriteGlobalSettings(*settings);
    }
    else
    {
        WriteSceneInfo(info);
        WriteMaterials(document);
        WriteVideos(document);
        WriteTextures(document);
        WriteImplementations(document);
        WriteBindingTables(document);
        WriteBindingOperators(document);
        WriteCollections(document);
        WriteThumbnails(document);
        WriteNodes(*document);
        WriteNodeAttributes(*document);
    }
    // Generic pass: every savable object of a type no kind writer handles.
    for (int i = 0, n = document->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* object = document->GetSrcObject(i);
        if (!object || !object->GetObjectFlags(DezObject::eSavable))
            continue;
        const char* typeName = object->GetRuntimeClassId().GetDezFileTypeName(true);
        // The definition is looked up by the type's file name. Types with no definition or without
        // the generic mark are passed over, which keeps objects that a kind writer handles from
        // appearing a second time.
        const KTypeDefinitionInfo* record = definition.GetDefinitionFromName(typeName);
        if (!record || !record->mGeneric)
            continue;
        WriteObjectHeaderAndReferenceIfAny(*object, typeName);
        mIO->FieldWriteBlockBegin();
        WriteObjectPropertiesAndFlags(object);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    mProgressPaused = true;
}

// ---- Connections ---------------------------------------------------------------------------------

namespace
{
/// The node that stands for an attribute written inside its node, else the object.
DezObject* Dez6WConnectionTarget(DezObject* object)
{
    // An attribute without a node is returned as it is, and so is null.
    if (object && IsNodeAttribute(object) && !IsStorableObject(object))
        if (DezNode* node = static_cast<DezNodeAttribute*>(object)->GetNode(0))
            return node;
    return object;
}
} // namespace

// Writes the "Connections" section from the receiving side: for each object, the links that lead
// into it. Control sets and constraints wait for passes of their own, guarded by the export
// options. Links back to the nested documents come last.
void DezWriterDez6_Impl::WriteObjectConnections(DezDocument* document)
{
    DezWriteSectionComments(*mIO, " Object connections");
    mIO->FieldWriteBegin("Connections");
    mIO->FieldWriteBlockBegin();
    DezScene* scene = document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;
    DezNode* root = scene ? scene->GetRootNode() : nullptr;
    DezString rootName;
    if (root)
    {
        // Connections refer to objects by name, so the root is called "Scene" while the links are
        // written. Its initial name is kept to be put back, which must not happen before the last
        // loop that may name the root.
        rootName = root->GetInitialName();
        root->SetInitialName("Scene");
        root->SetName("Scene");
    }
    for (int i = 0, n = document->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* object = document->GetSrcObject(i);
        // These two kinds are held back for the passes below; handling them here as well would
        // write their incoming links twice.
        if (object && !object->Is<DezControlSetPlug>() && !object->Is<DezConstraint>())
            WriteObjectConnections(document, object);
    }
    const bool characters = GetOption(kExportDezCharacter, true);
    const bool constraints = GetOption(kExportDezConstraint, true);
    if (scene && characters)
        for (int i = 0; i < scene->GetControlSetPlugCount(); ++i)
            WriteObjectConnections(document, scene->GetControlSetPlug(i));
    if (scene && (characters || constraints))
    {
        const DezCriteria ofClass = DezCriteria::ObjectType(DezConstraint::ClassId);
        for (int i = 0, n = scene->GetSrcObjectCount(ofClass); i < n; ++i)
        {
            auto* constraint = static_cast<DezConstraint*>(scene->GetSrcObject(ofClass, i));
            const bool character = constraint->GetConstraintType() == DezConstraint::eCharacter;
            // Each constraint follows the option for its kind: with character export on and
            // constraint export off, only the characters get their links.
            if (character ? characters : constraints)
                WriteObjectConnections(document, constraint);
        }
    }
    if (root)
    {
        root->SetInitialName(rootName.Buffer());
        root->SetName(rootName.Buffer());
    }
    // Flattening made these objects members of the top document, so their former place is recorded
    // here. The document pointer's static type selects the overload that writes "OD" and not the
    // one for two plain objects.
    for (int i = 0; i < mObjectHierarchy->GetCount(); ++i)
    {
        const Dez6TypeObjectHierarchy::Info& info = mObjectHierarchy->Get(i);
        WriteFieldConnection(document, info.mObject, info.mDocument);
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// Writes the links that end at one object, in three groups: objects connected to it, sources of
// its individual properties, and properties connected to the object as a whole. An unsavable
// object receives no links at all.
void DezWriterDez6_Impl::WriteObjectConnections(DezDocument* document, DezObject* object)
{
    if (!object || !object->GetObjectFlags(DezObject::eSavable))
        return;
    for (int i = 0, n = object->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* source = object->GetSrcObject(i);
        // A source that belongs to another document is left out, so the file has no object link to
        // something outside the document being written.
        if (source && source->GetObjectFlags(DezObject::eSavable) && source->GetDocument() == document)
            WriteFieldConnection(document, source, object);
    }
    for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
    {
        if (p.GetFlag(DezPropertyFlags::eNotSavable))
            continue;
        for (int i = 0, n = p.GetSrcPropertyCount(); i < n; ++i)
        {
            DezProperty source = p.GetSrcProperty(i);
            DezObject* owner = source.GetDezObject();
            // Both ends matter: the source property must be savable, and so must the object that
            // owns it, as a link by name needs its object in the file.
            if (!source.GetFlag(DezPropertyFlags::eNotSavable) && owner && owner->GetObjectFlags(DezObject::eSavable))
                WriteFieldConnection(document, source, p);
        }
        // Object sources of a property are not tested for their document. The document itself can
        // therefore be a source, and the writer marks that case "EP".
        for (int i = 0, n = p.GetSrcObjectCount(); i < n; ++i)
        {
            DezObject* source = p.GetSrcObject(i);
            if (source && source->GetObjectFlags(DezObject::eSavable))
                WriteFieldConnection(document, source, p);
        }
    }
    // Properties linked to the object's root property have the object itself as their target, so
    // they are written as "PO" and not as "PP".
    for (int i = 0, n = object->mRootProperty.GetSrcPropertyCount(); i < n; ++i)
    {
        DezProperty source = object->mRootProperty.GetSrcProperty(i);
        if (!source.GetFlag(DezPropertyFlags::eNotSavable))
            WriteFieldConnection(document, source, object);
    }
}

// Writes a link between two objects as "OO", the source name before the destination name. Null
// ends and a link from an object to itself are ignored.
void DezWriterDez6_Impl::WriteFieldConnection(DezDocument* /*document*/, DezObject* source, DezObject* destination)
{
    if (!source || !destination || source == destination)
        return;
    // An attribute written inside its node needs no link to that node, so the line is left out. It
    // is kept when the node has a subdivision, or when model export is on and the attribute is
    // storable, as it is then an object of its own.
    if (IsNodeAttribute(source) && destination->Is<DezNode>())
    {
        DezNode* node = static_cast<DezNodeAttribute*>(source)->GetNode(0);
        if (node && !node->GetSubdiv() &&
            !(GetOption(kExportDezModel, true) && IsStorableNodeAttribute(source)))
            return;
    }
    // The swap follows the test above, which has to see the destination as it was given. A link to
    // an attribute held inside its node then names the node, the object a reader can find.
    destination = Dez6WConnectionTarget(destination);
    mIO->FieldWriteBegin("Connect");
    mIO->FieldWriteC("OO");
    mIO->FieldWriteS(source->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(destination->GetNameWithNameSpacePrefix());
    mIO->FieldWriteEnd();
}

// Links an object to a property. The destination takes two strings, the owner's name and then the
// property's hierarchical name, because a property can be found only through its object.
void DezWriterDez6_Impl::WriteFieldConnection(DezDocument* document, DezObject* source, const DezProperty& destination)
{
    if (!source || !destination.IsValid() || !destination.GetDezObject())
        return;
    mIO->FieldWriteBegin("Connect");
    // "EP" marks the document itself as the source, "OP" any other object; the fields after it are
    // the same for both.
    mIO->FieldWriteC(source == document ? "EP" : "OP");
    mIO->FieldWriteS(source->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(destination.GetDezObject()->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(destination.GetHierarchicalName());
    mIO->FieldWriteEnd();
}

void DezWriterDez6_Impl::WriteFieldConnection(DezDocument* /*document*/, const DezProperty& source,
                                              DezObject* destination)
{
    // A property without an owning object has no name to be found by, so the link is skipped.
    if (!source.IsValid() || !source.GetDezObject() || !destination)
        return;
    // An attribute as destination is replaced by its first node, and keeps its own name when it
    // has none.
    if (IsNodeAttribute(destination))
        if (DezNode* node = static_cast<DezNodeAttribute*>(destination)->GetNode(0))
            destination = node;
    mIO->FieldWriteBegin("Connect");
    mIO->FieldWriteC("PO");
    mIO->FieldWriteS(source.GetDezObject()->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(source.GetHierarchicalName());
    mIO->FieldWriteS(destination->GetNameWithNameSpacePrefix());
    mIO->FieldWriteEnd();
}

void DezWriterDez6_Impl::WriteFieldConnection(DezDocument* /*document*/, const DezProperty& source,
                                              const DezProperty& destination)
{
    // Both owners are needed because each end is written as a pair of object name and property
    // name, the source pair first.
    if (!source.IsValid() || !destination.IsValid() || !source.GetDezObject() || !destination.GetDezObject())
        return;
    mIO->FieldWriteBegin("Connect");
    mIO->FieldWriteC("PP");
    mIO->FieldWriteS(source.GetDezObject()->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(source.GetHierarchicalName());
    mIO->FieldWriteS(destination.GetDezObject()->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(destination.GetHierarchicalName());
    mIO->FieldWriteEnd();
}

// Links a flattened object to the nested document it came from, which lets a reader rebuild the
// nesting that the flat object list no longer shows.
void DezWriterDez6_Impl::WriteFieldConnection(DezDocument* document, DezObject* object, DezDocument* nested)
{
    // Membership in the document being written needs no line, since its members are what the file
    // lists anyway.
    if (!object || !nested || nested == document)
        return;
    mIO->FieldWriteBegin("Connect");
    mIO->FieldWriteC("OD");
    mIO->FieldWriteS(object->GetNameWithNameSpacePrefix());
    mIO->FieldWriteS(nested->GetNameWithNameSpacePrefix());
    mIO->FieldWriteEnd();
}

} // namespace diviva
