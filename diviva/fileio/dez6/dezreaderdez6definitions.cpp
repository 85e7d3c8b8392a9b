// The "References" and "Definitions" sections of a DEZ 6 read: referenced
// documents and objects of other documents, the object types of the file and
// their property templates.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezsectionrecords.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezdocument.h"

#include <cstring>
#include <unordered_set>

namespace diviva
{

namespace
{

/// Each walk starts empty; a "Document" without a block is passed over.
constexpr DezDocumentPathRules kDez6DocumentPath{true, false};

} // namespace

// Turns "FilePathUrl" records into events on the document and "Reference" records into entries of
// `references`. A file without the section is no error, and the result is true either way.
bool DezReaderDez6_Impl::ReadReferenceSection(DezDocument* document, KTypeReadReferences& references)
{
    if (!DezOpenSectionBlock(*mIO, "References"))
        return true;
    // Shared by both loops; each walk starts empty, so no name is carried over from the record
    // before.
    DezString rootName, path, lastName;
    while (mIO->FieldReadBegin("FilePathUrl"))
    {
        DezEventReferencedDocument event;
        event.mFilePathUrl = mIO->FieldReadC();
        if (mIO->FieldReadBlockBegin())
        {
            event.mClassName = mIO->FieldReadC("ObjectType", "");
            DezReadDocumentPath(*mIO, rootName, path, lastName, kDez6DocumentPath);
            event.mDocumentName = lastName;
            // The 2 stands for the separator between names: "Scene::Props::Lamp" has 18
            // characters, its last name 4, so the left 12 give "Scene::Props". A path of one name
            // leaves the parent empty.
            if (path.GetLen() > lastName.GetLen() + 2)
                event.mParentFullName = path.Left(path.GetLen() - lastName.GetLen() - 2);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
        // Sent even when the record had no block, with just the URL filled in. Without a document
        // the records are still read through.
        if (document)
            document->Emit(event);
    }
    while (mIO->FieldReadBegin("Reference"))
    {
        const DezString referenceName(mIO->FieldReadC());
        // Only the exact word "External" counts; any other value makes the reference internal.
        const bool external = std::strcmp(mIO->FieldReadC(), "External") == 0;
        if (mIO->FieldReadBlockBegin())
        {
            const DezString objectName(mIO->FieldReadC("Object", ""));
            DezReadDocumentPath(*mIO, rootName, path, lastName, kDez6DocumentPath);
            references.AddReference(external, referenceName.Buffer(), objectName.Buffer(), rootName.Buffer(),
                                    path.Buffer());
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    // The block is closed before its record, the reverse of the order they were opened in.
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

// Lists the file's object types in `types`, in file order and once each, and fills mTemplates with
// the property templates found under them.
bool DezReaderDez6_Impl::ReadDefinitionSection(DezDocument* /*document*/, Dez6ObjectTypeList& types)
{
    if (!DezOpenSectionBlock(*mIO, "Definitions"))
        return true;
    mIO->FieldReadI("Version", 0);
    std::unordered_set<std::string> seen;
    while (mIO->FieldReadBegin("ObjectType"))
    {
        DezString type(mIO->FieldReadC());
        // Characters are read from "Constraint" records.
        if (type == "Character")
            type = "Constraint";
        // A type met before keeps its first record's templates.
        if (!seen.insert(type.Buffer()).second)
        {
            // The renaming comes before this test, so a file with both "Constraint" and
            // "Character" records gets one "Constraint" entry. The record must be ended before
            // going on, or the next search would start inside it.
            mIO->FieldReadEnd();
            continue;
        }
        Dez6ObjectTypeInfo info;
        info.mTypeName = type;
        // Added before the block is opened, so a type without a block is listed too.
        types.push_back(info);
        if (mIO->FieldReadBlockBegin())
        {
            while (mIO->FieldReadBegin("PropertyTemplate"))
            {
                const DezString className(mIO->FieldReadC());
                const DezClassId classId = mManager->FindClass(className.Buffer());
                // For an unknown class the block is never opened, so the block end below runs only
                // for one that was.
                if (classId.IsValid() && mIO->FieldReadBlockBegin())
                {
                    const DezString templateName = className + "_TemplateObject";
                    if (DezObject* templ = mManager->CreateNewObjectFromClassId(classId, templateName.Buffer()))
                    {
                        // The template is no object of the scene, so it leaves the manager's
                        // register at once. From here it either goes to mTemplates or is destroyed
                        // below.
                        mManager->UnregisterObject(templ);
                        if (ReadProperties(templ, true))
                            mTemplates.AddClassId(classId, templ);
                        else
                            templ->Destroy();
                    }
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

} // namespace diviva
