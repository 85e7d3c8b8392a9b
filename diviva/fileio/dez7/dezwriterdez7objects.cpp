// The "Objects" section (kind order, object headers, collectors, generic objects,
// compression options, password) and the "Connections" section.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace diviva
{

// ---- Object headers and collectors -------------------------------------------

namespace
{
/// The object's name after its type prefix ("Model::name") as one string value. The
/// two are joined on the stack: every object header names its object, and a string
/// block for each was a good part of writing scenes of many small objects.
void WriteNameWithPrefix(DezIO& io, const DezObject& object)
{
    const char* prefix = object.GetRuntimeClassId().GetObjectTypePrefix();
    // An unnamed object is treated as having an empty name, because strlen and memcpy must not get
    // a null pointer.
    const char* name = object.GetName() ? object.GetName() : "";
    const size_t prefixLen = std::strlen(prefix);
    const size_t nameLen = std::strlen(name);
    char joined[256];
    // The comparison keeps one byte for the terminator. A 7-character prefix with a 248-character
    // name makes 255 and fits; one more character makes 256 and takes the string path instead.
    if (prefixLen + nameLen >= sizeof joined)
    {
        io.FieldWriteS(object.GetNameWithNameSpacePrefix());
        return;
    }
    std::memcpy(joined, prefix, prefixLen);
    std::memcpy(joined + prefixLen, name, nameLen);
    // FieldWriteC receives no length, so the joined text has to end in a zero.
    joined[prefixLen + nameLen] = 0;
    io.FieldWriteC(joined);
}
} // namespace

bool DezWriterDez7_Impl::WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* typeName,
                                                            const char* subType)
{
    // Both names are checked before FieldWriteBegin, so a missing one leaves the output untouched.
    if (!typeName || !subType)
        return false;
    // The header is the object's ID, its prefixed name and its subtype, in that order. The record
    // is not ended here: on success it stays open for the caller to add the body and end it.
    mIO->FieldWriteBegin(typeName);
    mIO->FieldWriteLL(ObjectId(&object));
    WriteNameWithPrefix(*mIO, object);
    mIO->FieldWriteC(subType);
    bool result = true;
    if (DezObject* referenced = object.GetReferenceTo())
    {
        DezString name;
        if (mReferences && mReferences->GetReferenceName(referenced, name))
        {
            mIO->FieldWriteC("ReferenceTo");
            mIO->FieldWriteS(name);
        }
        else
            return false;
    }
    // The document fields are added just for objects that belong to a document other than the one
    // held in mDocument. An object with no document gets none.
    DezObject* document = object.GetDocument();
    if (document && document != mDocument)
    {
        mIO->FieldWriteC("Doc");
        mIO->FieldWriteLL(ObjectId(document));
    }
    return result;
}

bool DezWriterDez7_Impl::WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* typeName)
{
    // Takes the subtype from the object itself. If GetTypeName returns null, the other overload
    // refuses it and returns false.
    return WriteObjectHeaderAndReferenceIfAny(object, typeName, object.GetTypeName());
}

int DezWriterDez7_Impl::ComputeReferenceDepth(const DezObject* object)
{
    return DezReferenceDepth(object);
}

void DezWriterDez7_Impl::CollectObjectsByDepth(DezDocument* document, std::vector<KReferenceDepth>& list,
                                               const DezClassId& classId, ECollectFilter filter,
                                               const DezObject* except) const
{
    DezCollectObjectsByDepth(document, list, classId, filter, &mDefinitions, except, &mMembers);
}

bool DezWriterDez7_Impl::WriteDezObjects(DezDocument* document, const DezClassId& classId)
{
    if (mCancel || !document)
        return false;
    // The result of the single writes is dropped, so true means that the pass was started, not
    // that each object produced a record.
    ForEachOfClass(document, classId, [this](DezObject& object) { WriteDezObject(object); });
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezObject& object)
{
    // The tests run from top to bottom and the first match wins, so a class derived from another
    // one in this chain must be tested before its base. The casts choose the overload for the
    // concrete type; passing the plain DezObject reference on would call this same function again.
    if (object.Is<DezNode>())
        return WriteDezObject(static_cast<DezNode&>(object));
    if (object.Is<DezNodeAttribute>())
        return WriteDezObject(static_cast<DezNodeAttribute&>(object));
    if (object.Is<DezGenericNode>())
        return WriteDezObject(static_cast<DezGenericNode&>(object));
    if (object.Is<DezSurfaceMaterial>())
        return WriteDezObject(static_cast<DezSurfaceMaterial&>(object));
    if (object.Is<DezFileTexture>())
        return WriteDezObject(static_cast<DezFileTexture&>(object));
    if (object.Is<DezLayeredTexture>())
        return WriteDezObject(static_cast<DezLayeredTexture&>(object));
    if (object.Is<DezProceduralTexture>())
        return WriteDezObject(static_cast<DezProceduralTexture&>(object));
    if (object.Is<DezImplementation>())
        return WriteDezObject(static_cast<DezImplementation&>(object));
    if (object.Is<DezBindingTableBase>())
        return WriteDezObject(static_cast<DezBindingTableBase&>(object));
    if (object.Is<DezThumbnail>())
        return WriteDezObject(static_cast<DezThumbnail&>(object));
    if (object.Is<DezAnimStack>())
        return WriteDezObject(static_cast<DezAnimStack&>(object));
    if (object.Is<DezAnimLayer>())
        return WriteDezObject(static_cast<DezAnimLayer&>(object));
    if (object.Is<DezAnimCurveNode>())
        return WriteDezObject(static_cast<DezAnimCurveNode&>(object));
    if (object.Is<DezAnimCurve>())
        return WriteDezObject(static_cast<DezAnimCurve&>(object));
    if (object.Is<DezPose>())
        return WriteDezObject(static_cast<DezPose&>(object));
    if (object.Is<DezSceneReference>())
        return WriteDezObject(static_cast<DezSceneReference&>(object));
    if (object.Is<DezContainer>())
        return WriteDezObject(static_cast<DezContainer&>(object));
    if (object.Is<DezAudioLayer>())
        return WriteDezObject(static_cast<DezAudioLayer&>(object));
    if (object.Is<DezAudio>())
        return WriteDezObject(static_cast<DezAudio&>(object));
    // A kind without a branch above writes nothing and reports false. Such kinds need a write path
    // of their own, as WriteObjectProperties has for caches.
    return false;
}

bool DezWriterDez7_Impl::WriteNodes(DezScene* scene, bool all)
{
    // With all set, the nodes are written in the order of the class listing, root node included if
    // it is listed. Otherwise they are collected by reference depth and the root node is left out.
    // The second path dereferences scene, so it must not be null there.
    if (all)
        return WriteDezObjects(scene, DezNode::ClassId);
    std::vector<KReferenceDepth> list;
    CollectObjectsByDepth(scene, list, DezNode::ClassId, ECollectFilter::eExcept, scene->GetRootNode());
    for (const KReferenceDepth& entry : list)
    {
        // The first entry that is not a node, or that fails to write, ends the loop along with the
        // nodes after it. The method returns true in that case as well.
        if (mCancel || !entry.mObject->Is<DezNode>())
            break;
        if (!WriteDezObject(static_cast<DezNode&>(*entry.mObject)))
            break;
    }
    return true;
}

bool DezWriterDez7_Impl::WriteGenericObjects(DezDocument* document)
{
    if (!document)
        return false;
    std::vector<KReferenceDepth> list;
    // DezObject is the common base class, so it is the filter that narrows the list to generic
    // objects.
    CollectObjectsByDepth(document, list, DezObject::ClassId, ECollectFilter::eGenericObject);
    for (const KReferenceDepth& entry : list)
    {
        if (mCancel)
            break;
        DezObject& object = *entry.mObject;
        // These objects have no writer of their own; the record's type name is taken from their
        // runtime class.
        WritePropertyRecord(object, object.GetRuntimeClassId().GetDezFileTypeName(true));
    }
    return true;
}

void DezWriterDez7_Impl::WriteObjectProperties(DezDocument* document)
{
    if (!document)
        return;
    WriteSectionComments(" Object properties");
    mIO->FieldWriteBegin("Objects");
    // The block opened here is closed at the end of the method on each path. Cancelling skips the
    // remaining contents but not the closing calls, so the section stays balanced.
    mIO->FieldWriteBlockBegin();
    // A scene and any other document write their kinds in different orders. A kind added to one
    // branch does not appear in the other unless it is added there too.
    if (document->Is<DezScene>())
    {
        DezScene* scene = static_cast<DezScene*>(document);
        // Plug-in data comes before all other scene objects and is skipped when no writer is
        // attached.
        if (!mCancel && mWriter)
            mWriter->PluginsWrite(*mIO, true);
        // The model option governs attributes and weighted maps together. Nodes are written
        // further down whatever its value.
        if (!mCancel && GetOption(kExportDezModel, true))
        {
            WriteDezObjects(scene, DezNodeAttribute::ClassId);
            if (!mCancel)
                WriteAllGeometryWeightedMaps(scene);
        }
        // WriteNodes passes the root node as the exception to the collector, so a scene without
        // one is not sent there.
        if (!mCancel && scene->GetRootNode())
            WriteNodes(scene, false);
        if (!mCancel)
            ForEachOfClass(scene, DezGenericNode::ClassId,
                           [this](DezObject& o) { WriteDezObject(static_cast<DezGenericNode&>(o)); });
        if (!mCancel)
            WriteDezObjects(scene, DezPose::ClassId);
        if (!mCancel)
            WriteDezObjects(scene, DezSurfaceMaterial::ClassId);
        if (!mCancel)
            WriteDeformers(scene);
        if (!mCancel)
            WriteVideos(scene);
        if (!mCancel)
            WriteDezObjects(scene, DezFileTexture::ClassId);
        // WriteDezObject has no branch for DezCache and would write nothing, so caches go straight
        // to a property record with version 100.
        if (!mCancel)
            ForEachOfClass(scene, DezCache::ClassId,
                           [this](DezObject& o) { WritePropertyRecord(o, "Cache", "Version", 100); });
        // The order of this list is the order in the section. The cancel test sits inside the
        // loop, so a cancel during one kind stops the following ones.
        for (const DezClassId* kind : {&DezImplementation::ClassId, &DezBindingTable::ClassId, &DezBindingOperator::ClassId,
                                       &DezLayeredTexture::ClassId, &DezProceduralTexture::ClassId})
            if (!mCancel)
                WriteDezObjects(scene, *kind);
        // Read once because it is used twice: for the character pose and control-set plugs here,
        // and again in the test for the constraints.
        const bool characters = GetOption(kExportDezCharacter, true);
        if (!mCancel && characters)
        {
            WriteCharacterPose(*scene);
            if (!mCancel)
                WriteControlSetPlug(*scene);
        }
        if (!mCancel)
            WriteDezObjects(scene, DezContainer::ClassId);
        if (!mCancel)
            WriteSelectionNode(*scene);
        if (!mCancel)
            WriteSelectionSet(*scene);
        if (!mCancel)
            WriteDezObjects(scene, DezSceneReference::ClassId);
        // Characters are constraints too, of type eCharacter. With characters on and the
        // constraint option off, WriteConstraints therefore still has to run.
        if (!mCancel && (characters || GetOption(kExportDezConstraint, true)))
            WriteConstraints(*scene);
        if (!mCancel)
            WriteAnimObjects(scene);
    }
    else
    {
        for (const DezClassId* kind : {&DezSurfaceMaterial::ClassId})
            if (!mCancel)
                WriteDezObjects(document, *kind);
        if (!mCancel)
            WriteVideos(document);
        for (const DezClassId* kind : {&DezFileTexture::ClassId, &DezImplementation::ClassId,
                                       &DezBindingTable::ClassId, &DezBindingOperator::ClassId, &DezLayeredTexture::ClassId,
                                       &DezProceduralTexture::ClassId})
            if (!mCancel)
                WriteDezObjects(document, *kind);
        if (!mCancel)
            WriteCollections(document);
        if (!mCancel)
            ForEachOfClass(document, DezThumbnail::ClassId,
                           [this](DezObject& o) { WriteDezObject(static_cast<DezThumbnail&>(o)); });
        // In a plain document neither the model option nor the reference depth plays a part:
        // attributes and then nodes follow their class listings.
        if (!mCancel)
            WriteDezObjects(document, DezNodeAttribute::ClassId);
        if (!mCancel)
            WriteDezObjects(document, DezNode::ClassId);
        if (!mCancel)
            WriteAnimObjects(document);
    }
    int major = 0, minor = 0, revision = 0;
    // Global settings go into this section only for a section version whose minor number is 0. A
    // version split into 7, 0 and some revision gets them here; one split into 7, 1 does not.
    DezIO::ProjectConvertVersionNumber(mIO->ProjectGetSectionVersion(0), major, minor, revision);
    if (minor == 0 && !mCancel)
        WriteGlobalSettings(document);
    // Generic objects come last, after all the kinds that have a writer of their own.
    if (!mCancel)
        WriteGenericObjects(document);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez7_Impl::SetCompressionOptions()
{
    // The second arguments are the fallbacks: arrays compressed, a minimum size of 1024 and level
    // 1. These settings affect arrays written after this call, so it has to come before the array
    // data.
    mIO->CompressArrays(GetOption(kExportDezCompressArrays, true));
    mIO->CompressMinimumSize(GetIntOption(kExportDezCompressMinsize, 1024));
    mIO->CompressLevel(GetIntOption(kExportDezCompressLevel, 1));
}

void DezWriterDez7_Impl::WritePassword()
{
    if (!GetOption(kExportDezPasswordEnable, true))
        return;
    DezString password = GetStringOption(kExportDezPassword, "");
    // A password reaches the IO object only when the option is enabled and the text is not empty.
    if (!password.IsEmpty())
        mIO->WritePassword(password.Buffer());
}

// ---- Connections -------------------------------------------------------------------

void DezWriterDez7_Impl::WriteObjectConnections(DezDocument* document)
{
    if (!document)
        return;
    WriteSectionComments(" Object connections");
    mIO->FieldWriteBegin("Connections");
    mIO->FieldWriteBlockBegin();
    // A single Connections block takes in the connections of all the documents gathered here, not
    // one block per document.
    DezArray<DezDocument*> documents;
    CollectDocumentHiearchy(documents, document);
    const bool characters = GetOption(kExportDezCharacter, true);
    for (int d = 0; d < documents.GetCount(); ++d)
    {
        DezDocument* doc = documents[d];
        // In a scene, the control-set plugs' connections come first, then the characters'.
        std::unordered_set<DezObject*> first;
        if (characters && doc->Is<DezScene>())
        {
            auto* scene = static_cast<DezScene*>(doc);
            // The set keeps each object from being written twice: insert reports false for a
            // repeated plug, and the member loop below skips whatever is in it. With plug P,
            // character C and members P, C, N, the order is P, C, N and each appears once.
            for (int i = 0, n = scene->GetControlSetPlugCount(); i < n; ++i)
                if (DezObject* plug = scene->GetControlSetPlug(i); plug && first.insert(plug).second)
                    WriteObjectConnections(doc, plug);
            const DezCriteria constraints = DezCriteria::ObjectType(DezConstraint::ClassId);
            for (int i = 0, n = doc->GetSrcObjectCount(constraints); i < n; ++i)
            {
                auto* constraint = static_cast<DezConstraint*>(doc->GetSrcObject(constraints, i));
                // Constraints of other types are not entered in the set, so they wait for the
                // member loop.
                if (constraint->GetConstraintType() == DezConstraint::eCharacter && first.insert(constraint).second)
                    WriteObjectConnections(doc, constraint);
            }
        }
        for (DezObject* member : mMembers.Of(doc))
            if (!first.count(member))
                WriteObjectConnections(doc, member);
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez7_Impl::WriteObjectConnections(DezDocument* document, DezObject* object)
{
    // Connections are written from the destination's side. A destination that is not savable
    // therefore loses all its incoming connections, including those to its properties.
    if (!object || !object->GetObjectFlags(DezObject::eSavable))
        return;
    // A nested document gets one connection to the document that contains it, in place of a list
    // of its source objects.
    if (object->Is<DezDocument>())
        WriteFieldConnection(document, static_cast<DezDocument*>(object));
    else
    {
        // mSources is a buffer shared by the calls of this method, so it is emptied before each
        // fill. Nothing called inside the loop may refill it, since that would change the vector
        // being walked.
        mSources.clear();
        object->mRootProperty.GetSrcObjects(mSources);
        for (DezObject* source : mSources)
        {
            // Object-to-object connections require the source to belong to this document. The
            // property connections further down do not make that test.
            if (source && source->GetObjectFlags(DezObject::eSavable) && source->GetDocument() == document)
                WriteFieldConnection(document, source, object);
        }
    }
    // Only properties with connections of their own have sources to write.
    const DezPropertyHandle& root = object->mRootProperty.GetHandle();
    // The walk starts at the root and then continues from the last handle found. It visits
    // descendants, so sources of the root property itself are handled separately: objects above,
    // properties after the loop.
    for (DezPropertyHandle h = root.GetNextConnectedDescendent(root); h.Valid(); h = root.GetNextConnectedDescendent(h))
    {
        const DezProperty p(h);
        // Skips this property but not the walk, so connected properties below it are still
        // visited.
        if (p.GetFlag(DezPropertyFlags::eNotSavable))
            continue;
        const int properties = p.GetSrcPropertyCount();
        for (int i = 0; i < properties; ++i)
        {
            DezProperty source = p.GetSrcProperty(i);
            DezObject* owner = source.GetDezObject();
            // Both the source property and its owner must be savable; otherwise the record would
            // name an end that is kept out of the file.
            if (!source.GetFlag(DezPropertyFlags::eNotSavable) && owner &&
                owner->GetObjectFlags(DezObject::eSavable))
                WriteFieldConnection(document, source, p);
        }
        // For one property, the source properties are written first and the source objects after
        // them.
        mSources.clear();
        p.GetSrcObjects(mSources);
        for (DezObject* source : mSources)
        {
            if (source && source->GetObjectFlags(DezObject::eSavable))
                WriteFieldConnection(document, source, p);
        }
    }
    // Properties connected to the object as a whole hang on its root property and become
    // property-to-object records.
    const int properties = object->mRootProperty.GetSrcPropertyCount();
    for (int i = 0; i < properties; ++i)
    {
        DezProperty source = object->mRootProperty.GetSrcProperty(i);
        if (!source.GetFlag(DezPropertyFlags::eNotSavable))
            WriteFieldConnection(document, source, object);
    }
}

void DezWriterDez7_Impl::WriteCommentsForConnections(const DezObject* source, const DezObject* destination)
{
    // Binary output gets no such comments, so the method leaves before it builds any text.
    if (mIO->IsBinary())
        return;
    WriteComment("");
    // A null source leaves the left side empty, so the text starts with the comma: ", Model::Cube"
    // for a destination of that name. Connections from the document itself use this.
    DezString text(source ? source->GetNameWithNameSpacePrefix() : DezString());
    text += ", ";
    if (destination)
        text += destination->GetNameWithNameSpacePrefix();
    WriteComment(text.Buffer());
}

bool DezWriterDez7_Impl::WriteFieldConnection(DezDocument* document, DezObject* source, DezObject* destination)
{
    (void)document;
    // Both ends must exist, and an object is not connected to itself.
    if (!source || !destination || source == destination)
        return false;
    // With model export off, links from an attribute to a node are left out. This returns true
    // because it is a choice, not a failure.
    if (!mExportModel && source->Is<DezNodeAttribute>() && destination->Is<DezNode>())
        return true;
    WriteCommentsForConnections(source, destination);
    mIO->FieldWriteBegin("C");
    mIO->FieldWriteC("OO");
    // The source ID comes first and the destination ID second. Swapping them would reverse the
    // connection, as nothing else in the record tells the ends apart.
    mIO->FieldWriteLL(ObjectId(source));
    mIO->FieldWriteLL(ObjectId(destination));
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez7_Impl::WriteFieldConnection(DezDocument* document, DezObject* source,
                                              const DezProperty& destination)
{
    if (!destination.IsValid())
        return false;
    // An invalid destination is an error, while a missing source just means that there is nothing
    // to connect.
    if (!source)
        return true;
    DezObject* owner = destination.GetDezObject();
    // When the source is the document itself, the record is marked "EP" and carries no source ID.
    // "EP" is thus followed by one ID and the property name, "OP" by two IDs and the name.
    if (source == document)
    {
        WriteCommentsForConnections(nullptr, owner);
        mIO->FieldWriteBegin("C");
        mIO->FieldWriteC("EP");
    }
    else
    {
        WriteCommentsForConnections(source, owner);
        mIO->FieldWriteBegin("C");
        mIO->FieldWriteC("OP");
        mIO->FieldWriteLL(ObjectId(source));
    }
    mIO->FieldWriteLL(ObjectId(owner));
    // The hierarchical name is needed because a nested property's own short name need not be
    // unique within its object.
    mIO->FieldWriteS(destination.GetHierarchicalName());
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez7_Impl::WriteFieldConnection(DezDocument* /*document*/, const DezProperty& source,
                                              DezObject* destination)
{
    if (!source.IsValid())
        return false;
    if (!destination)
        return true;
    DezObject* owner = source.GetDezObject();
    WriteCommentsForConnections(owner, destination);
    mIO->FieldWriteBegin("C");
    mIO->FieldWriteC("PO");
    // The property name follows directly after the ID of its owner, and the destination ID closes
    // the record.
    mIO->FieldWriteLL(ObjectId(owner));
    mIO->FieldWriteS(source.GetHierarchicalName());
    mIO->FieldWriteLL(ObjectId(destination));
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez7_Impl::WriteFieldConnection(DezDocument* /*document*/, const DezProperty& source,
                                              const DezProperty& destination)
{
    if (!destination.IsValid())
        return false;
    // As with object sources, a source that is not there is no failure; only the destination has
    // to be valid.
    if (!source.IsValid())
        return true;
    DezObject* from = source.GetDezObject();
    DezObject* to = destination.GetDezObject();
    WriteCommentsForConnections(from, to);
    mIO->FieldWriteBegin("C");
    mIO->FieldWriteC("PP");
    // Each end takes two values, the owner's ID and then the property's name, with the source pair
    // ahead of the destination pair.
    mIO->FieldWriteLL(ObjectId(from));
    mIO->FieldWriteS(source.GetHierarchicalName());
    mIO->FieldWriteLL(ObjectId(to));
    mIO->FieldWriteS(destination.GetHierarchicalName());
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez7_Impl::WriteFieldConnection(DezDocument* document, DezDocument* nested)
{
    if (!document || !nested)
        return false;
    // The nested document is the source and the containing one the destination, in the comment as
    // in the record.
    WriteCommentsForConnections(nested, document);
    mIO->FieldWriteBegin("C");
    mIO->FieldWriteC("OO");
    mIO->FieldWriteLL(ObjectId(nested));
    mIO->FieldWriteLL(ObjectId(document));
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
