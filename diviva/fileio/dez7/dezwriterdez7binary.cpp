// Raw bytes in chunks, files written as blobs, and the names of embedded files.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezio.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezpath.h"

#include <cstdio>
#include <strings.h>

namespace diviva
{

void DezWriterDez7_Impl::OutputBinaryBuffer(DezBinaryDataReader& reader)
{
    DezOutputBinaryBuffer(*mIO, reader);
}

void DezWriterDez7_Impl::WriteFileAsBlob(const DezString& path)
{
    // Only a regular file: a FIFO or a device could block or never end.
    if (!DezIsRegularFile(path.Buffer()))
        return;
    DezFile file;
    if (!file.Open(path.Buffer(), DezFile::eReadOnly, true))
        return;
    DezBinaryFileReader reader(file);
    mIO->FieldWriteBegin("Content");
    OutputBinaryBuffer(reader);
    mIO->FieldWriteEnd();
}

bool DezWriterDez7_Impl::WriteEmbeddedFiles(DezDocument* document)
{
    // The files a document's objects name are gathered by the embedded-file
    // accumulator of the scene utilities; nothing calls this section writer.
    return document != nullptr;
}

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
    int last = -1;
    for (int at = result.Find(".."); at >= 0; at = result.Find("..", static_cast<size_t>(at) + 1))
        last = at;
    if (last >= 0)
        result = result.Mid(static_cast<size_t>(last) + 3);
    return result;
}

DezString DezWriterDez7_Impl::MakeRelativePathUnique(const DezString& path, const std::vector<DezString>& used)
{
    auto isUsed = [&](const DezString& candidate)
    {
        for (const DezString& name : used)
            if (strcasecmp(name.Buffer(), candidate.Buffer()) == 0)
                return true;
        return false;
    };
    if (!isUsed(path))
        return path;
    for (int n = 0;; ++n)
    {
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "%04d/", n);
        DezString candidate = DezString(prefix) + path;
        if (!isUsed(candidate))
            return candidate;
    }
}

} // namespace diviva
