// Documents, references and definitions sections of a DEZ 7 read, with the
// class templates and the renaming of child documents' objects.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezsectionrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

// ---- Documents ----------------------------------------------------------

bool DezReaderDez7_Impl::ReadDescriptionSection(DezDocument* document)
{
    // A file without a "Documents" section is accepted, and the caller's document keeps its state.
    if (!mIO->FieldReadBegin("Documents"))
        return true;
    // A section field without a block has nothing to read, but the opened field still has to be
    // closed so that begin and end calls stay paired.
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return true;
    }
    bool result = true;
    // The default of 0 makes a missing "Count" fail in the same way as a count of zero. The
    // failure also keeps the loop below from starting, while the closing calls at the end still
    // run.
    if (mIO->FieldReadI("Count", 0) <= 0)
    {
        SetCorrupted();
        result = false;
    }
    // The count does not bound this loop; the records present do. The index only tells the first
    // record from the later ones, and a failed record ends the loop through the condition, after
    // its block and field have been closed.
    for (int index = 0; result && mIO->FieldReadBegin("Document"); ++index)
    {
        // These values are taken by position, so the order identifier, name, class must stay.
        const long long id = mIO->FieldReadLL();
        const DezString name(mIO->FieldReadC());
        const DezString className(mIO->FieldReadC());
        if (mIO->FieldReadBlockBegin())
        {
            // A value of -1 means that the record names no root node. It decides both the fallback
            // class of a child document and whether a root identifier is registered.
            const long long rootNode = mIO->FieldReadLL("RootNode", -1);
            DezDocument* target = nullptr;
            if (index == 0)
            {
                // The first record describes the document passed in by the caller, so nothing is
                // created and the record's class name is not used.
                target = document;
                if (target)
                {
                    target->SetInitialName(name.Buffer());
                    target->SetName(name.Buffer());
                }
            }
            else
            {
                // Later records stand for further documents, made here with their name already
                // given.
                target = CreateChildDocument(className, name, rootNode != -1);
            }
            if (!target)
                result = false;
            else
            {
                // The file's identifier is tied to the object before its properties are read.
                // Read() empties that table when it leaves, so it must not be relied on
                // afterwards.
                AddObjectId(id, target);
                if (rootNode != -1)
                    RegisterRootNodeId(target, rootNode);
                ReadPropertiesAndFlags(target);
                // Only an info record that was really read replaces the current one. Without it,
                // the header's information, which Read() attached before the sections, stays on
                // the document.
                if (DezDocumentInfo* info = ReadDocumentInfo())
                    target->SetDocumentInfo(info);
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return result;
}

DezDocument* DezReaderDez7_Impl::CreateChildDocument(const DezString& className, const DezString& name,
                                                     bool hasRootNode)
{
    // A class name that does not resolve falls back on the root node: a record with RootNode 42
    // becomes a DezScene, one without a root node a plain DezDocument.
    DezClassId classId = CheckRuntimeClass<DezObject>(className, DezString(""));
    if (!classId.IsValid())
        classId = hasRootNode ? DezScene::ClassId : DezDocument::ClassId;
    DezObject* object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    // A class that resolves to something other than a document gives null, which makes
    // ReadDescriptionSection fail the section.
    return object && object->Is<DezDocument>() ? static_cast<DezDocument*>(object) : nullptr;
}

void DezReaderDez7_Impl::RegisterRootNodeId(DezDocument* document, long long id)
{
    // A scene already has its root, so the file's identifier is bound to that node. Other
    // documents get a node named "RootNode" made for the purpose.
    DezNode* node = nullptr;
    if (document->Is<DezScene>())
        node = static_cast<DezScene*>(document)->GetRootNode();
    else
        node = DezNode::Create(document, "RootNode");
    if (node)
        AddObjectId(id, node);
}

DezDocumentInfo* DezReaderDez7_Impl::ReadDocumentInfo()
{
    // The type handed to the lambda leads to the overload below, which builds the info object and
    // in turn supplies ReadThumbnail as a callback.
    return DezReadSceneInfoRecord(*mIO, [this](const DezString& type) { return ReadDocumentInfo(type); });
}

DezDocumentInfo* DezReaderDez7_Impl::ReadDocumentInfo(const DezString& type)
{
    DezDocumentInfo* info = DezReadUserDataSceneInfo(*mIO, mManager, type, [this] { return ReadThumbnail(); });
    if (info)
        ReadPropertiesAndFlags(info);
    return info;
}

// Null is returned when the field or its block is absent, when the encoding is not 0, or when the
// size is 0. A thumbnail object already made by then is destroyed before returning.
DezThumbnail* DezReaderDez7_Impl::ReadThumbnail()
{
    if (!mIO->FieldReadBegin("Thumbnail"))
        return nullptr;
    DezThumbnail* thumbnail = DezThumbnail::Create(mManager, "");
    if (!mIO->FieldReadBlockBegin())
    {
        thumbnail->Destroy();
        mIO->FieldReadEnd();
        return nullptr;
    }
    // The version is read and its value dropped; nothing below depends on it.
    mIO->FieldReadI("Version", 100);
    const int format = mIO->FieldReadI("Format", 0);
    const int size = mIO->FieldReadI("Size", 0);
    DezSetThumbnailFormatAndSize(*thumbnail, format, size);
    const int encoding = mIO->FieldReadI("ImageEncoding", 0);
    // The properties are still read into the object here, although it is destroyed right after and
    // the image data is not taken.
    if (encoding != 0 || size == 0)
    {
        ReadProperties(thumbnail);
        mIO->FieldReadBlockEnd();
        mIO->FieldReadEnd();
        thumbnail->Destroy();
        return nullptr;
    }
    ReadThumbnailImage(*thumbnail);
    ReadPropertiesAndFlags(thumbnail);
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return thumbnail;
}

// ---- References ---------------------------------------------------------

void DezReaderDez7_Impl::FieldReadDocumentPath(DezString& rootName, DezString& path, DezString& lastName)
{
    // The short form holds the names as the values of one field; the flag passed with the first
    // value marks where the path starts. Without that field the path is walked as nested records.
    if (mIO->FieldReadBegin("DocumentPath"))
    {
        const int count = mIO->FieldReadGetCount();
        for (int i = 0; i < count; ++i)
            DezAppendDocumentName(rootName, path, lastName, DezString(mIO->FieldReadC()), i == 0);
        mIO->FieldReadEnd();
        return;
    }
    // A walk without records keeps the names; a "Document" without a block of its own
    // ends the walk.
    constexpr DezDocumentPathRules kRules{false, true};
    DezReadDocumentPath(*mIO, rootName, path, lastName, kRules);
}

bool DezReaderDez7_Impl::ReadReferenceSection(DezDocument* document, KTypeReadReferences& references)
{
    // The helper leaves both block and field open when it succeeds, hence the two closing calls at
    // the end. A missing section is no error.
    if (!DezOpenSectionBlock(*mIO, "References"))
        return true;
    // Declared outside the loop, so a reference whose path walk meets no records is added with the
    // names left by the reference before it.
    DezString rootName, path, lastName;
    while (mIO->FieldReadBegin("Reference"))
    {
        const DezString referenceName(mIO->FieldReadC());
        // Any word other than "External" makes the reference an internal one.
        const bool external = std::strcmp(mIO->FieldReadC(), "External") == 0;
        if (mIO->FieldReadBlockBegin())
        {
            long long id = -1;
            DezString objectName;
            if (mIO->FieldReadBegin("Object"))
            {
                // Only internal references carry an identifier before the object name. Reading one
                // for an external reference would take the name's place in the value order, so its
                // id stays -1.
                if (!external)
                    id = mIO->FieldReadLL();
                objectName = mIO->FieldReadC();
                mIO->FieldReadEnd();
            }
            FieldReadDocumentPath(rootName, path, lastName);
            references.AddReference(external, referenceName.Buffer(), objectName.Buffer(), rootName.Buffer(),
                                    path.Buffer(), id);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    // "FilePathUrl" records announce the documents the file refers to; those it
    // does not hold itself are told to the handlers of the document read.
    while (mIO->FieldReadBegin("FilePathUrl"))
    {
        DezEventReferencedDocument event;
        event.mFilePathUrl = mIO->FieldReadC();
        if (mIO->FieldReadBlockBegin())
        {
            if (mIO->FieldReadBegin("ObjectType"))
            {
                event.mClassName = mIO->FieldReadC();
                mIO->FieldReadEnd();
            }
            // Fresh strings for this record, unlike in the loop above: names from an earlier
            // record must not leak into the event.
            DezString documentRoot, documentPath;
            FieldReadDocumentPath(documentRoot, documentPath, event.mDocumentName);
            // The parent's name is the path without its last name and the "::" before it. For
            // "Props::Chair" with last name "Chair", 12 - 5 - 2 leaves 5 characters, "Props". A
            // path equal to the last name has no parent.
            if (documentPath == event.mDocumentName)
                event.mParentFullName = DezString();
            else if (documentPath.GetLen() >= event.mDocumentName.GetLen() + 2)
                event.mParentFullName = documentPath.Left(documentPath.GetLen() - event.mDocumentName.GetLen() - 2);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
        // A document the file holds as external objects is its own, not a referenced one.
        const DezString fullName = event.mParentFullName.IsEmpty()
                                       ? event.mDocumentName
                                       : event.mParentFullName + "::" + event.mDocumentName;
        // This test relies on the loop above having collected the references first.
        if (document && !references.DocumentHasExternals(fullName.Buffer()))
            document->Emit(event);
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

// ---- Definitions --------------------------------------------------------

bool DezReaderDez7_Impl::ReadDefinitionSection(DezDocument* /*document*/, std::vector<DezString>& typeNames)
{
    if (!DezOpenSectionBlock(*mIO, "Definitions"))
        return true;
    mIO->FieldReadI("Version", 0);
    std::unordered_set<std::string> seen;
    while (mIO->FieldReadBegin("ObjectType"))
    {
        DezString type(mIO->FieldReadC());
        // Renaming comes before the duplicate test, so a file listing both "Character" and
        // "Constraint" yields one "Constraint" entry, and the templates of the second record are
        // passed over.
        if (type == "Character")
            type = "Constraint";
        if (seen.insert(type.Buffer()).second)
        {
            typeNames.push_back(type);
            if (mIO->FieldReadBlockBegin())
            {
                while (mIO->FieldReadBegin("PropertyTemplate"))
                {
                    const DezString className(mIO->FieldReadC());
                    if (mIO->FieldReadBlockBegin())
                    {
                        // Templates of classes the manager does not know are skipped; their block
                        // is still closed below.
                        const DezClassId classId = mManager->FindClass(className.Buffer());
                        if (classId.IsValid())
                        {
                            DezString templateName = className + "_TemplateObject";
                            DezObject* templ = mManager->CreateNewObjectFromClassId(classId, templateName.Buffer());
                            if (templ)
                            {
                                // The template only holds default values, so it is taken off the
                                // manager's registration before it is filled. From then on
                                // mClassTemplateMap keeps it, and that map is cleared at the start
                                // of a read and in the destructor.
                                mManager->UnregisterObject(templ);
                                ReadProperties(templ);
                                mClassTemplateMap.AddClassId(classId, templ);
                            }
                        }
                        mIO->FieldReadBlockEnd();
                    }
                    mIO->FieldReadEnd();
                }
                mIO->FieldReadBlockEnd();
            }
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

// Reorders the names in place; types found in neither table keep their relative order in the
// middle.
void DezReaderDez7_Impl::OrderTypeInfoSection(std::vector<DezString>& typeNames)
{
    static const char* const kFirst[] = {"Video", "Texture", "ProceduralTexture", "Material", "Model",
                                         "NodeAttribute"};
    static const char* const kLast[] = {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"};
    // A name found is moved to the very front, so the table ends up reversed: Model, Video,
    // Texture becomes Video, Model, Texture, then Texture, Video, Model, and finally Model,
    // Texture, Video. "NodeAttribute", when present, comes first of all.
    for (const char* name : kFirst)
    {
        auto it = std::find(typeNames.begin(), typeNames.end(), DezString(name));
        if (it != typeNames.end())
            std::rotate(typeNames.begin(), it, it + 1);
    }
    // Here a name found moves to the very end, so the table's own order is kept and "Folder", when
    // present, closes the list.
    for (const char* name : kLast)
    {
        auto it = std::find(typeNames.begin(), typeNames.end(), DezString(name));
        if (it != typeNames.end())
            std::rotate(it, it + 1, typeNames.end());
    }
}

} // namespace diviva
