// The options pass of a DEZ 5 read: counts, template and password flags, the take
// list and the scene information, from the last "Summary" extension section when
// the file has one, else from the main section. The pass only reads: it never
// tries to write a "Summary" section back into the file it reads.
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezbinarydata.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <cstring>

namespace diviva
{

// Fills the options from one of three places: the block a caller has already entered, an extension
// section with a "Summary" field, or the main section opened just for this pass. Each route ends
// in the same helpers for the takes and the scene information. A section opened here is closed
// again here, while a caller's section stays open. With parse false only the extension route can
// succeed. The container passed in replaces the reader's own for the length of the call.
bool DezReaderDez5_Impl::GetReadOptions(DezIO* io, bool parse)
{
    DezIO* const previous = mIO;
    if (io)
        mIO = io;
    // Puts the earlier container back on every return below, the failing ones included.
    struct Restore
    {
        DezReaderDez5_Impl& d;
        DezIO* previous;
        ~Restore() { d.mIO = previous; }
    } restore{*this, previous};
    if (!mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    if (mIO->ProjectGetCurrentSection() != -1)
    {
        // A nested document: its caller's block holds the options.
        if (!parse)
            return false;
        ReadOptionsInMainSection();
        return true;
    }
    int section = -1;
    // Tried before parse is looked at, so a caller passing false still gets the options of a
    // "Summary".
    if (ReadOptionsInExtensionSection(section))
    {
        mReader->SetIsBeforeVersion6WithMainSection(true);
        return true;
    }
    // With parse false the test stops before the section is opened, so there is nothing to close.
    if (!parse || !mIO->ProjectOpenMainSection())
        return false;
    mReader->SetIsBeforeVersion6WithMainSection(false);
    ReadOptionsInMainSection();
    mIO->ProjectCloseSection();
    return true;
}

// Walks from the highest index down, so with three sections the order is 2, 1, 0 and the first one
// holding a "Summary" ends the search. The index is written only on success.
bool DezReaderDez5_Impl::ReadOptionsInExtensionSection(int& index)
{
    for (int section = mIO->ProjectGetExtensionSectionCount() - 1; section >= 0; --section)
    {
        if (!mIO->ProjectOpenExtensionSection(section))
            continue;
        if (!mIO->FieldReadBegin("Summary"))
        {
            // The section must be closed before the loop opens the next one.
            mIO->ProjectCloseSection();
            continue;
        }
        index = section;
        if (mIO->FieldReadBlockBegin())
        {
            // A missing version counts as 100 and skips the scene information; 101 reads it.
            if (mIO->FieldReadI("Version", 100) > 100)
            {
                // The reader owns the scene information, so the object of an earlier pass is
                // destroyed before its pointer is replaced.
                if (mSceneInfo)
                    mSceneInfo->Destroy();
                mSceneInfo = ReadSceneInfo();
            }
            SetOption(kImportDezTemplate, mIO->FieldReadB("Template", false));
            SetOption(kImportDezPasswordEnable, mIO->FieldReadB("PasswordProtection", false));
            if (mIO->FieldReadBegin("ContentCount"))
            {
                if (mIO->FieldReadBlockBegin())
                {
                    for (const char* kind : {"Model", "Device", "Character", "Actor", "Constraint", "Media"})
                    {
                        // "Model" gives a path that ends in "Model_Count"; a kind the block lacks
                        // is set to 0.
                        const std::string path = std::string(kImportDezPrefix) + kind + "_Count";
                        SetOption(path.c_str(), mIO->FieldReadI(kind, 0));
                    }
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            ReadTakeOptions();
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
        mIO->ProjectCloseSection();
        return true;
    }
    return false;
}

void DezReaderDez5_Impl::ReadOptionsInMainSection()
{
    ReadMainSectionHeadOptions();
    SetOption(kImportDezCharacterCount, mIO->FieldGetInstanceCount("CHARACTER"));
    SetOption(kImportDezActorCount, mIO->FieldGetInstanceCount("ACTOR"));
    // Summed over all groups: groups of 2 and 3 constraints give 5.
    int constraints = 0;
    if (mIO->FieldReadBegin("Constraints"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            while (mIO->FieldReadBegin("Group"))
            {
                if (mIO->FieldReadBlockBegin())
                {
                    constraints += mIO->FieldGetInstanceCount("Constraint");
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    SetOption(kImportDezConstraintCount, constraints);
    int clips = 0;
    if (mIO->FieldReadBegin("Media"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            // The outer "Video" is entered once and its block holds the records, which carry the
            // same name.
            if (mIO->FieldReadBegin("Video"))
            {
                if (mIO->FieldReadBlockBegin())
                {
                    while (mIO->FieldReadBegin("Video"))
                    {
                        if (mIO->FieldReadBlockBegin())
                        {
                            // Only the exact type "Clip" counts; a record without a type compares
                            // as empty and adds 0.
                            clips += std::strcmp(mIO->FieldReadC("Type", ""), "Clip") == 0 ? 1 : 0;
                            mIO->FieldReadBlockEnd();
                        }
                        mIO->FieldReadEnd();
                    }
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    SetOption(kImportDezMediaCount, clips);
    ReadTakeOptions();
    ReadOptionsInGenericSection();
    // Rewinds the section, so a nested read that goes on in the caller's block finds the fields
    // from the start.
    mIO->FieldReadResetPosition();
}

void DezReaderDez5_Impl::ReadOptionsInGenericSection()
{
    if (!mIO->FieldReadBegin("SceneGenericPersistence"))
        return;
    if (mIO->FieldReadBlockBegin())
    {
        if (mSceneInfo)
            mSceneInfo->Destroy();
        mSceneInfo = ReadSceneInfo();
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
}

void DezReaderDez5_Impl::ReadTakeOptions()
{
    // Cleared first, so a second pass does not add to the takes of the first.
    ClearTakeInfos();
    SetOption(kImportDezCurrentTakeName, DezReadTakeList(*mIO, mReader, mTakeInfos, false));
}

DezDocumentInfo* DezReaderDez5_Impl::ReadSceneInfo()
{
    // The record reader hands the type it finds to the overload below, which builds the object.
    // The result goes to mSceneInfo, whose holder destroys it.
    return DezReadSceneInfoRecord(*mIO, [this](const DezString& type) { return ReadSceneInfo(type); });
}

DezDocumentInfo* DezReaderDez5_Impl::ReadSceneInfo(const DezString& type)
{
    return DezReadUserDataSceneInfo(*mIO, mManager, type, [this] { return ReadThumbnail(); });
}

DezThumbnail* DezReaderDez5_Impl::ReadThumbnail()
{
    return DezReadThumbnailRecord(*mIO, mManager, {});
}

} // namespace diviva
