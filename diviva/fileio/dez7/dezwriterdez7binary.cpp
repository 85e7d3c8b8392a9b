// Raw bytes in chunks, files written as blobs, and the names of embedded files.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezfile.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/sceneutils/dezprocessor.h"

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

// The name with ASCII letters in lower case: embedded names compare ignoring case.
std::string FoldedName(const DezString& name)
{
    // Only A to Z are folded, byte by byte. Non-ASCII letters keep their bytes, so two names
    // differing just in the case of an accented letter count as different names.
    std::string folded = name.Buffer();
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace

void DezWriterDez7_Impl::OutputBinaryBuffer(DezBinaryDataReader& reader)
{
    DezOutputBinaryBuffer(*mIO, reader);
}

void DezWriterDez7_Impl::WriteFileAsBlob(const DezString& path)
{
    // Only a regular file that is no pseudo-file: a FIFO or a device could block or
    // never end, a file of /proc could hold what nobody handed over.
    // The file is opened once and what is read is the descriptor checked.
    DezDescriptorFile file;
    // If the file can't be adopted, the method returns before the Content field is begun. The File
    // record then simply has no Content, and WriteEmbeddedFiles still adds its names and
    // consumers.
    if (!file.Adopt(DezOpenPublishableFile(path.Buffer(), "embedded"), path.Buffer()))
        return;
    DezBinaryFileReader reader(file);
    mIO->FieldWriteBegin("Content");
    OutputBinaryBuffer(reader);
    mIO->FieldWriteEnd();
}

// Returns false only for a null document. With the option off, or when the accumulator finds no
// file, it returns true and writes nothing, so no empty Embedding section appears.
bool DezWriterDez7_Impl::WriteEmbeddedFiles(DezDocument* document)
{
    if (!document)
        return false;
    if (!GetOption(kExportDezEmbedded, false))
        return true;

    // Without settings the list stays empty, and the accumulator is then given no property names
    // to skip.
    std::vector<DezString> names;
    if (mSettings)
        GetEmbeddedPropertyFilter(mSettings->GetProperty(kExportDezEmbeddedSkippedProperties), names);
    DezSet<DezString> skipped;
    for (const DezString& name : names)
        skipped.Insert(name);
    DezEmbeddedFilesAccumulator accumulator(*mManager, "", skipped);
    accumulator.ProcessCollection(document);
    if (accumulator.mEmbeddedFiles.GetCount() == 0)
        return true;

    // The media folder takes the resolved path of the file being written with its extension
    // changed: writing /a/scene.dez gives /a/scene.dzm. Both the Filename and the Original of each
    // entry are measured against that folder.
    const DezString shortName = mIO->GetFilename();
    const DezString written = DezPathUtils::Resolve(mIO->GetFullPath(shortName.Buffer()));
    const DezString mediaFolder = DezPathUtils::ChangeExtension(written.Buffer(), ".dzm");
    const DezString inside = mediaFolder + "/";
    WriteSectionComments(" Embedded Files");
    mIO->FieldWriteBegin("Embedding");
    mIO->FieldWriteBlockBegin();
    // Holds folded names only, because MakeRelativePathUnique looks up the folded form. An
    // unfolded entry with capitals would never match.
    std::unordered_set<std::string> used;
    using FileMap = DezEmbeddedFilesAccumulator::FileMap;
    for (const auto* file = accumulator.mEmbeddedFiles.GetFirst(); file; file = FileMap::GetNext(file))
    {
        const DezString& path = file->GetKey();
        const DezEmbeddedFilesAccumulator::EmbeddedFileInfo& info = file->GetValue();
        mIO->FieldWriteBegin("File");
        mIO->FieldWriteBlockBegin();
        const DezString original = DezPathUtils::GetRelativeFilePath(inside.Buffer(), path.Buffer());
        // The stored name starts from the property's own URL, is reduced to a path without leading
        // parent steps, and is then made distinct from the names of the files written before it.
        const DezString unique =
            MakeRelativePathUnique(GetEmbeddedRelativeFilePath(info.mPropertyUrl, mediaFolder, path), used);
        mIO->FieldWriteC("Filename", unique.Buffer());
        mIO->FieldWriteC("Original", original.Buffer());
        WriteFileAsBlob(path);
        WriteFileConsumers(info.mConsumers);
        // Each final name has to be recorded before the next file is named; otherwise two files
        // could end up with the same Filename.
        used.insert(FoldedName(unique));
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// Writes one Consumer field per use, not per object: an object that refers to the file through two
// properties yields two entries. Each holds the object's id, the property name and the index of
// the URL within that property, in that order.
void DezWriterDez7_Impl::WriteFileConsumers(const DezMap<DezObject*, DezEmbeddedFilesAccumulator::UseSet>& consumers)
{
    using Consumers = DezMap<DezObject*, DezEmbeddedFilesAccumulator::UseSet>;
    using UseSet = DezEmbeddedFilesAccumulator::UseSet;
    mIO->FieldWriteBegin("Consumers");
    mIO->FieldWriteBlockBegin();
    for (const auto* consumer = consumers.GetFirst(); consumer; consumer = Consumers::GetNext(consumer))
        for (const auto* use = consumer->GetValue().GetFirst(); use; use = UseSet::GetNext(use))
        {
            mIO->FieldWriteBegin("Consumer");
            mIO->FieldWriteLL(ObjectId(consumer->GetKey()));
            mIO->FieldWriteC(use->GetValue().mPropertyName.Buffer());
            mIO->FieldWriteI(use->GetValue().mUrlIndex);
            mIO->FieldWriteEnd();
        }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// A relative path is taken as it is. Otherwise the path is measured from the media folder, and if
// even that is not relative, the bare file name is used. Parent steps are cut at the end.
DezString DezWriterDez7_Impl::GetEmbeddedRelativeFilePath(const DezString& path, const DezString& mediaFolder,
                                                          const DezString& absolutePath)
{
    DezString result = path;
    if (!DezPathUtils::IsRelative(result.Buffer()))
    {
        // The path helper measures from the folder of a file: name one inside the media folder.
        const DezString inside = mediaFolder + "/";
        result = DezPathUtils::GetRelativeFilePath(inside.Buffer(), absolutePath.Buffer());
        if (!DezPathUtils::IsRelative(result.Buffer()))
            return DezPathUtils::GetFileName(absolutePath.Buffer(), true);
    }
    // Finds the last ".." and keeps what follows it and its separator, hence the 3. In
    // "../../tex/a.png" the matches are at 0 and 3, so the result starts at 6 and is "tex/a.png".
    int last = -1;
    for (int at = result.Find(".."); at >= 0; at = result.Find("..", static_cast<size_t>(at) + 1))
        last = at;
    if (last >= 0)
        result = result.Mid(static_cast<size_t>(last) + 3);
    return result;
}

// Folds the plain list into a set and leaves the search to the other overload. WriteEmbeddedFiles
// uses that one directly, so the set isn't rebuilt for each file.
DezString DezWriterDez7_Impl::MakeRelativePathUnique(const DezString& path, const std::vector<DezString>& used)
{
    std::unordered_set<std::string> folded;
    for (const DezString& name : used)
        folded.insert(FoldedName(name));
    return MakeRelativePathUnique(path, folded);
}

DezString DezWriterDez7_Impl::MakeRelativePathUnique(const DezString& path,
                                                     const std::unordered_set<std::string>& foldedUsed)
{
    if (!foldedUsed.count(FoldedName(path)))
        return path;
    // Tries numbered folders until one is free. If "tex/a.png" is taken, "Tex/A.png" becomes
    // "0000/Tex/A.png", and the next clash gets "0001/". The original spelling is kept; only the
    // comparison is folded. The loop ends because the set is finite and every prefix differs.
    for (int n = 0;; ++n)
    {
        char prefix[32];
        // The width of four is a minimum, so 10000 gives "10000/" without truncation. The buffer
        // has room for the longest int, the slash and the terminator.
        std::snprintf(prefix, sizeof(prefix), "%04d/", n);
        DezString candidate = DezString(prefix) + path;
        if (!foldedUsed.count(FoldedName(candidate)))
            return candidate;
    }
}

} // namespace diviva
