// Connections, takes, global settings, statistics and the options pass of a DEZ 7 read.
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace diviva
{

// ---- Connections --------------------------------------------------------

bool DezReaderDez7_Impl::ReadConnectionSection(DezDocument* document)
{
    // A missing section is no failure: the read goes on with unlinked objects. With no identifiers
    // met there is nothing to link, so no note is given either.
    if (!mIO->FieldReadBegin("Connections"))
    {
        // A file cut short says so when the read ends.
        if (!mIdsMet.empty() && !mIO->FieldReadCutShort())
            Notify("The file holds no Connections section: its objects are not linked to each other");
        return true;
    }
    if (!mIO->FieldReadBlockBegin())
    {
        // A file cut right after the section's name ends without a block.
        if (!mIdsMet.empty())
            Notify("The Connections section holds no block: its objects are not linked to each other");
        // The section was entered although it has no block, so it must be left again before
        // returning.
        mIO->FieldReadEnd();
        return true;
    }
    DezIO& io = *mIO;
    // Records of another name (a damaged "C") make no link: they are named, with their count.
    for (int i = 0, n = io.FieldGetCount(); i < n; ++i)
    {
        const char* name = io.FieldGetName(i);
        // Case is ignored in the comparison, so records named "c" are not reported here. An empty
        // name counts as 0 records and gives no note.
        const int count = name && *name && strcasecmp(name, "C") != 0 ? io.FieldGetInstanceCount(name) : 0;
        if (count > 0)
            Notify(DezString(std::to_string(count).c_str()) + (count == 1 ? " record" : " records") + " named \"" +
                   name + "\" in the Connections section " + (count == 1 ? "is" : "are") +
                   " not read: a connection is a \"C\" record");
    }
    // A link of objects naming an identifier no record of the file has is named; one
    // naming an object the options left unread is not.
    bool metSorted = false;
    // Answers true only for an identifier that no record of the file has. Identifier 0 is exempt
    // while there is a scene. The list is sorted at the first miss, so a file whose links all
    // resolve never pays for it; the binary search relies on that order, so nothing may be added
    // to mIdsMet during the loop.
    auto notHeld = [this, &metSorted](long long id, const DezObject* found) {
        if (found || (id == 0 && mScene))
            return false;
        if (!metSorted)
            std::sort(mIdsMet.begin(), mIdsMet.end());
        metSorted = true;
        return !std::binary_search(mIdsMet.begin(), mIdsMet.end(), id);
    };
    // The index counts from 1 and serves only the note about an unknown kind.
    for (int index = 1; io.FieldReadBegin("C"); ++index)
    {
        // The kind is compared where the reader keeps it, before any other text is read.
        const char* kind = io.FieldReadC();
        // "OD" takes the same path as "OO": both link one object to another.
        const bool oo = std::strcmp(kind, "OO") == 0 || std::strcmp(kind, "OD") == 0;
        const bool po = std::strcmp(kind, "PO") == 0;
        const bool op = std::strcmp(kind, "OP") == 0;
        const bool pp = std::strcmp(kind, "PP") == 0;
        const bool ep = std::strcmp(kind, "EP") == 0;
        // Kept for a note: the reader's text goes with the next value read.
        char kindText[8] = {};
        // Two characters are enough for "OO" or "OD", and the zeroed buffer supplies the
        // terminator. Other kinds leave it empty because only links of objects use it in a note.
        if (oo)
            std::memcpy(kindText, kind, 2);

        DezObject* source = nullptr;
        DezProperty sourceProperty;
        DezObject* destination = nullptr;
        DezProperty destinationProperty;
        bool valid = true;
        long long sourceId = 0;
        long long destinationId = 0;
        if (oo || op)
        {
            sourceId = io.FieldReadLL();
            source = GetObjectFromId(sourceId);
        }
        else if (po || pp)
        {
            sourceId = io.FieldReadLL();
            source = GetObjectFromId(sourceId);
            if (source)
            {
                // The source property's name follows the source identifier. If the object has no
                // such property, clearing the source makes the test before linking drop the
                // record.
                sourceProperty = source->mRootProperty.FindHierarchical(io.FieldReadC(), true);
                if (!sourceProperty.IsValid())
                    source = nullptr;
            }
        }
        else if (ep)
            source = document;
        else
        {
            Notify(DezUnknownConnectionKindNote(index, kind));
            valid = false;
        }
        if (valid)
        {
            // An "EP" record carries no source identifier, since its source is the document passed
            // in. For that kind this is the first identifier in the record.
            destinationId = io.FieldReadLL();
            destination = GetObjectFromId(destinationId);
            // Links to properties may name objects a writer left out (constraints
            // of some versions): only links of objects are named.
            const bool sourceMissing = oo && notHeld(sourceId, source);
            // One note per record, with the source taking precedence: if an "OO" record links 5 to
            // 9 and the file holds neither, the note names 5.
            if (sourceMissing || (oo && notHeld(destinationId, destination)))
                Notify(DezString("A connection \"") + kindText + "\" names object " +
                       DezString(std::to_string(sourceMissing ? sourceId : destinationId).c_str()) +
                       ", which the file does not hold: it is left out");
            if (destination && (op || pp || ep))
            {
                // Only kinds ending in "P" carry a destination property name. One that cannot be
                // found drops the link without a note.
                destinationProperty = destination->mRootProperty.FindHierarchical(io.FieldReadC(), true);
                if (!destinationProperty.IsValid())
                    valid = false;
            }
        }
        // All three are needed: an unknown kind or a missing property clears valid or source, and
        // an unresolved identifier leaves its pointer null.
        if (valid && source && destination)
        {
            if (pp || po)
            {
                // "PP" links to the named property, "PO" to the destination's root property.
                // Asking first keeps a repeated record from linking the same pair twice.
                DezProperty target = pp ? destinationProperty : destination->mRootProperty;
                if (!target.IsConnectedSrcProperty(sourceProperty))
                    target.ConnectSrcProperty(sourceProperty);
            }
            else if (op || ep)
            {
                // For "EP" the source is the document, for "OP" the object found by identifier. A
                // pair already linked is left as it is.
                if (!destinationProperty.IsConnectedSrcObject(source))
                    destinationProperty.ConnectSrcObject(source, DezConnection::eNone);
            }
            else if (source == destination && source->Is<DezNode>())
                mSelfParented.push_back(static_cast<DezNode*>(source)); // the scene check places it
            else
            {
                DezProperty& root = destination->mRootProperty;
                // Textures under a layered texture and materials under a node connect
                // again when named again: their classes are asked only for a repeat.
                auto twice = [source, destination] {
                    return (destination->Is<DezLayeredTexture>() && source->Is<DezTexture>()) ||
                           (destination->Is<DezNode>() && source->Is<DezSurfaceMaterial>());
                };
                // mConnected remembers the pairs linked so far. If "OO" 5, 9 comes twice, the
                // second record is skipped, unless 5 is a texture and 9 a layered texture, or 5 is
                // a material and 9 a node.
                if (!mConnected.Contains(root, source) || twice())
                {
                    // Only a link that succeeded is remembered, so a refused pair is tried again
                    // if the file repeats it.
                    if (root.ConnectSrcObject(source, DezConnection::eNone))
                        mConnected.Add(root, source);
                }
            }
        }
        // Reached by dropped records too: each record entered must be left before the loop asks
        // for the next.
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    // The memo serves this section only: its pairs (two per object of a big scene) go now.
    mConnected.Clear();
    return true;
}

// ---- Takes --------------------------------------------------------------

void DezReaderDez7_Impl::ReadTakeOptions()
{
    // The old take infos go first, since the list is filled anew here. The name that the take list
    // read returns becomes the current take option.
    ClearTakeInfos();
    SetOption(kImportDezCurrentTakeName, DezReadTakeList(*mIO, mReader, mTakeInfos, true));
}

bool DezReaderDez7_Impl::ReadDocumentAnimation(DezDocument* document)
{
    // Without a scene, or without a "Takes" section, there is nothing to hand over, and that
    // counts as success.
    if (!mScene || !mIO->FieldReadBegin("Takes"))
        return true;
    if (mIO->FieldReadBlockBegin())
    {
        while (mIO->FieldReadBegin("Take"))
        {
            const DezString name(mIO->FieldReadC());
            if (!name.IsEmpty())
            {
                // The names are matched against mTakeInfos, so a take without an entry there never
                // reaches the document.
                for (int i = 0; i < mTakeInfos.GetCount(); ++i)
                {
                    if (mTakeInfos[i]->mName == name)
                    {
                        // The first entry of that name ends the search even if it is not selected,
                        // so a later entry with the same name is not looked at.
                        if (mTakeInfos[i]->mSelect)
                            document->SetTakeInfo(*mTakeInfos[i]);
                        break;
                    }
                }
            }
            mIO->FieldReadEnd();
        }
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return true;
}

// ---- Global settings ----------------------------------------------------

bool DezReaderDez7_Impl::ReadGlobalSettings(DezGlobalSettings& settings)
{
    ReadPropertiesAndFlags(&settings);
    return true;
}

// With openSection set, this opens the main section, then rewinds and closes it. Otherwise the
// caller must already stand where "GlobalSettings" can be found, and the position is not reset.
void DezReaderDez7_Impl::ReadGlobalSettings(DezGlobalSettings& settings, bool openSection)
{
    bool inObjects = false;
    bool look = true;
    if (openSection)
    {
        mIO->ProjectOpenMainSection();
        int major = 0, minor = 0, revision = 0;
        DezIO::ProjectConvertVersionNumber(mIO->ProjectGetSectionVersion(0), major, minor, revision);
        if (minor == 0)
        {
            // Files of 7000 keep the settings inside "Objects".
            look = false;
            // The search goes ahead only once the block of "Objects" is open. If there is no
            // block, the field is left right here and inObjects stays false, so the closing steps
            // below do not leave it a second time.
            if (mIO->FieldReadBegin("Objects"))
            {
                if (mIO->FieldReadBlockBegin())
                    look = inObjects = true;
                else
                    mIO->FieldReadEnd();
            }
        }
    }
    if (look && mIO->FieldReadBegin("GlobalSettings"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            ReadGlobalSettings(settings);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    if (openSection)
    {
        // Block and field are left in the reverse order of entering, before the position is reset
        // and the section closed.
        if (inObjects)
        {
            mIO->FieldReadBlockEnd();
            mIO->FieldReadEnd();
        }
        mIO->FieldReadResetPosition();
        mIO->ProjectCloseSection();
    }
}

// ---- Statistics ---------------------------------------------------------

void DezReaderDez7_Impl::ReadDefinitionSectionForStats()
{
    // Created on first use, then kept for later calls.
    if (!mStatistics)
        mStatistics = std::make_unique<DezStatisticsDez>();
    DezReadDefinitionCounts(*mIO, *mStatistics);
}

// ---- Options ------------------------------------------------------------

bool DezReaderDez7_Impl::GetReadOptions(DezIO* io, bool parse)
{
    // A reader passed in replaces mIO only for this call; the previous one is put back at the end.
    // The early return needs no restoring: mIO can be null there only if no reader was passed, so
    // it was never changed.
    DezIO* previous = mIO;
    if (io)
        mIO = io;
    if (!mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    if (mHeaderDocumentInfo)
    {
        // Each call replaces the scene info with a fresh copy of the header's, so the old one is
        // destroyed first.
        if (mSceneInfo)
            mSceneInfo->Destroy();
        mSceneInfo = DezDocumentInfo::Create(mManager, "");
        mSceneInfo->Copy(*mHeaderDocumentInfo);
        mSceneInfo->SetSceneThumbnail(mHeaderDocumentInfo->GetSceneThumbnail());
    }
    bool result = false;
    // At -1 no section is open, so the main section is opened and closed here. If one is already
    // open, the options are read in it and it stays open. The result is true only if options were
    // read, so a call with parse false returns false.
    if (mIO->ProjectGetCurrentSection() == -1)
    {
        if (parse && mIO->ProjectOpenMainSection())
        {
            ReadOptionsInMainSection();
            mIO->ProjectCloseSection();
            result = true;
        }
    }
    else if (parse)
    {
        ReadOptionsInMainSection();
        result = true;
    }
    mIO = previous;
    return result;
}

void DezReaderDez7_Impl::ReadOptionsInMainSection()
{
    ReadMainSectionHeadOptions();
    ReadTakeOptions();
    // The position goes back to the start so that later reads of the section find its fields from
    // the beginning.
    mIO->FieldReadResetPosition();
}

} // namespace diviva
