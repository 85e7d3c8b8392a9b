// Shader implementations, binding tables (with their embedded description
// files) and binding operators.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezdocument.h"

#include <vector>

namespace diviva
{

namespace
{
// Writes each entry as one "Entry" field of four unnamed values: source, the type asked for with
// true, destination, the type asked for with false. Only their position tells them apart, so the
// order is part of the format. Tables and operators share this; the caller must have the object's
// block open.
void Dez6WWriteEntries(DezIO& io, DezBindingTableBase& table)
{
    for (size_t i = 0; i < table.GetEntryCount(); ++i)
    {
        const DezBindingTableEntry& entry = table.GetEntry(i);
        io.FieldWriteBegin("Entry");
        io.FieldWriteC(entry.GetSource());
        io.FieldWriteC(entry.GetEntryType(true));
        io.FieldWriteC(entry.GetDestination());
        io.FieldWriteC(entry.GetEntryType(false));
        io.FieldWriteEnd();
    }
}

/// True when a descendant of the skipped-properties option names the property.
bool Dez6WSkipped(DezIOSettings* settings, const DezProperty& property)
{
    // Without settings or a valid property nothing counts as skipped, so the caller goes on to
    // embed.
    if (!settings || !property.IsValid())
        return false;
    DezProperty group = settings->GetProperty(kExportDezEmbeddedSkippedProperties);
    if (!group.IsValid())
        return false;
    const DezString name = property.GetHierarchicalName();
    // The walk covers the whole subtree below the option, not just its direct children. Each
    // descendant's string value is compared, not its own name, and it has to equal the full
    // hierarchical name.
    for (DezProperty p = group.GetFirstDescendent(); p.IsValid(); p = group.GetNextDescendent(p))
    {
        DezString value;
        p.Get(&value, eDezString);
        if (value == name)
            return true;
    }
    return false;
}

template <class Fn> void Dez6WForEachSource(DezDocument* document, const DezClassId& classId, Fn fn)
{
    // The count is read once before the loop, so `fn` must not connect or disconnect sources of
    // this class: the indices would shift under the walk.
    const DezCriteria ofClass = DezCriteria::ObjectType(classId);
    for (int i = 0, n = document->GetSrcObjectCount(ofClass); i < n; ++i)
        fn(*document->GetSrcObject(ofClass, i));
}
} // namespace

bool DezWriterDez6_Impl::WriteImplementations(DezDocument* document)
{
    if (!document)
        return true;
    std::vector<KReferenceDepth> list;
    // The list comes ordered by reference depth, unlike the two writers below, which follow
    // connection order.
    DezCollectObjectsByDepth(document, list, DezImplementation::ClassId, ECollectFilter::eAll, nullptr);
    for (const KReferenceDepth& entry : list)
    {
        // Collecting by depth can reach objects of another document; they are passed over so that
        // this document's section holds its own implementations.
        if (entry.mObject->GetDocument() != document)
            continue;
        WriteObjectHeaderAndReferenceIfAny(*entry.mObject, "Implementation");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(entry.mObject);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteBindingTables(DezDocument* document)
{
    if (!document)
        return true;
    // The option is off by default, and an ASCII file gets no embedded content even when it is on.
    const bool embed = GetOption(kExportDezEmbedded, false) && mIO->IsBinary();
    bool result = true;
    Dez6WForEachSource(document, DezBindingTable::ClassId, [&](DezObject& object) {
        auto& table = static_cast<DezBindingTable&>(object);
        WriteObjectHeaderAndReferenceIfAny(table, "BindingTable");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        // A missing relative URL is derived from the absolute one before the properties are
        // written, because the property block below is what carries it into the file. A relative
        // URL already set is kept. The derived value stays on the table, and a null path becomes
        // an empty string.
        if (table.DescRelativeURL.IsValid() && table.DescAbsoluteURL.IsValid() &&
            table.DescRelativeURL.Get().IsEmpty() && !table.DescAbsoluteURL.Get().IsEmpty())
        {
            const char* relative = mIO->GetRelativeFilePath(table.DescAbsoluteURL.Get().Buffer());
            table.DescRelativeURL.Set(DezString(relative ? relative : ""));
        }
        WriteObjectPropertiesAndFlags(&table);
        Dez6WWriteEntries(*mIO, table);
        // Naming either of the two URL properties in the option is enough to leave the files out.
        if (embed && !Dez6WSkipped(mSettings, table.DescRelativeURL) && !Dez6WSkipped(mSettings, table.DescAbsoluteURL))
        {
            // The absolute list wins whenever it holds at least one URL; the two lists are not
            // merged.
            const DezProperty& urls =
                DezXRefManager::GetUrlCount(table.DescAbsoluteURL) > 0 ? table.DescAbsoluteURL : table.DescRelativeURL;
            mIO->FieldWriteI("Version", 100);
            for (int i = 0, n = DezXRefManager::GetUrlCount(urls); i < n; ++i)
            {
                // Every URL gets a "File" block, so the blocks keep the order and count of the
                // URLs; one that does not resolve leaves its block empty.
                mIO->FieldWriteBegin("File");
                mIO->FieldWriteBlockBegin();
                DezString path;
                if (mManager->GetXRefManager().GetResolvedUrl(urls, i, path))
                {
                    const char* relative = mIO->GetRelativeFilePath(path.Buffer());
                    mIO->FieldWriteS("Filename", path);
                    mIO->FieldWriteC("RelativeFilename", relative ? relative : "");
                    // Only an existing regular file is embedded; a device, FIFO or folder is a missing file.
                    if (DezIsRegularFile(path.Buffer()))
                    {
                        mIO->FieldWriteBegin("Content");
                        // The call stands left of && on purpose: after an earlier failure the
                        // remaining files are still embedded, while the result stays false.
                        result = mIO->FieldWriteEmbeddedFile(path, path, DezBindingTable::ClassId) && result;
                        mIO->FieldWriteEnd();
                    }
                    else
                        result = false;
                }
                mIO->FieldWriteBlockEnd();
                mIO->FieldWriteEnd();
            }
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return result;
}

bool DezWriterDez6_Impl::WriteBindingOperators(DezDocument* document)
{
    if (!document)
        return true;
    // Same layout as a binding table, entries after the properties, but without URLs or embedded
    // files, so there is nothing here that can turn the result false.
    Dez6WForEachSource(document, DezBindingOperator::ClassId, [&](DezObject& object) {
        auto& op = static_cast<DezBindingOperator&>(object);
        WriteObjectHeaderAndReferenceIfAny(op, "BindingOperator");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&op);
        Dez6WWriteEntries(*mIO, op);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    });
    return true;
}

} // namespace diviva
