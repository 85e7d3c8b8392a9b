// Embedded files and chunked binary data of a DEZ 7 read.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezmedia.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <cstring>

namespace diviva
{

// ---- Targets ------------------------------------------------------------

bool DezBinaryFileTarget::Initialize(int /*totalSize*/)
{
    // Made inside the media folder itself, subfolders with it, never through a link.
    return mFile.IsOpen() || mFile.Open(mFolder.Buffer(), mRelative.Buffer());
}

bool DezBinaryFileTarget::AppendData(const char* data, int length)
{
    if (length < 0)
        return false;
    return mFile.Write(data, static_cast<size_t>(length));
}

// ---- Helpers ------------------------------------------------------------

DezString ReplaceStringToken(const DezString& text, int index, const DezString& replacement)
{
    const int count = text.GetTokenCount("|");
    DezString result;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            result += "|";
        result += i == index ? replacement : text.GetToken(i, "|");
    }
    return result;
}

bool DezIsContainedRelativePath(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\')
        return false;
    // Drive letters and ".." parts with either separator would leave the folder.
    if (std::strlen(name) > 1 && name[1] == ':')
        return false;
    const char* part = name;
    while (*part)
    {
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part += length;
        if (*part)
            ++part;
    }
    return true;
}

// ---- Binary data --------------------------------------------------------

bool DezReaderDez7_Impl::ReadBinaryData(DezBinaryTarget& target)
{
    DezIO& io = *mIO;
    const int total = io.FieldReadI();
    if (!target.Initialize(total))
    {
        mStatus->SetCode(DezStatus::eFailure, "Error decoding binary data chunk. Cannot write data.");
        return false;
    }
    if (!io.FieldReadBlockBegin())
        return false;
    const bool read = DezReadBinaryChunks(io, *mStatus, target, total);
    io.FieldReadBlockEnd();
    return read;
}

// ---- Embedded files -----------------------------------------------------

void DezReaderDez7_Impl::ReadAndAdjustEmbeddedConsumers(const DezString& fileName)
{
    if (!mIO->FieldReadBlockBegin())
        return;
    while (mIO->FieldReadBegin("Consumer"))
    {
        const long long id = mIO->FieldReadLL();
        const DezString propertyName(mIO->FieldReadC());
        const int index = mIO->FieldReadI();
        DezObject* object = GetObjectFromId(id);
        if (object)
        {
            DezProperty property = object->mRootProperty.FindHierarchical(propertyName.Buffer(), true);
            if (property.IsValid() && DezXRefManager::GetUrl(property, index) != fileName)
            {
                DezString value;
                property.Get(&value, eDezString);
                DezString replaced = ReplaceStringToken(value, index, fileName);
                property.Set(replaced);
            }
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
}

bool DezReaderDez7_Impl::ReadEmbeddedFiles(DezDocument* /*document*/)
{
    if (!GetOption(kImportDezExtractEmbeddedData, true) || !mIO->FieldReadBegin("Embedding"))
        return true;
    // Extraction answers for its own errors only: a status an earlier step left
    // (unresolved references, a geometry message) neither stops nor fails it.
    bool ok = true;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return ok;
    }
    const DezString folderOption = GetStringOption(kImportExtractFolder, "");
    DezString folder;
    while (ok && mIO->FieldReadBegin("File"))
    {
        if (folder.IsEmpty())
        {
            folder = mIO->GetMediaDirectory(true, folderOption.IsEmpty() ? nullptr : folderOption.Buffer());
            if (folder.IsEmpty())
            {
                mIO->FieldReadEnd();
                mStatus->SetCode(DezStatus::eFailure, "Unable to create .dzm folder to extract embedded files");
                ok = false;
                break;
            }
        }
        if (mIO->FieldReadBlockBegin())
        {
            // One safe name, the same on disk and for the consumers (the scene text).
            const DezString fileName(DezMediaSafeText(mIO->FieldReadC("Filename", "")));
            // A name that is absolute or climbs out of the media folder is refused.
            bool extracted = DezIsContainedRelativePath(fileName.Buffer());
            if (!extracted)
                std::fprintf(stderr, "Embedded file \"%s\" was not extracted: its name leaves the media folder.\n",
                             fileName.Buffer());
            if (extracted && mIO->FieldReadBegin("Content"))
            {
                DezBinaryFileTarget target(folder, fileName);
                if (!target.Initialize(0))
                {
                    // A link in the way or a file that cannot be made: this entry only is left out.
                    std::fprintf(stderr, "Embedded file \"%s\" was not extracted into \"%s\".\n", fileName.Buffer(),
                                 folder.Buffer());
                    extracted = false;
                }
                // An unfinished file is removed again by the target.
                else if (!ReadBinaryData(target) || !target.Commit())
                    ok = false;
                mIO->FieldReadEnd();
            }
            if (extracted && ok && mIO->FieldReadBegin("Consumers"))
            {
                ReadAndAdjustEmbeddedConsumers(fileName);
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return ok;
}

} // namespace diviva
