// What a DEZ 6 file tells before its content is read: the global-settings
// pre-read, the statistics pass, the read options ("Summary" extension section,
// main-section counts, the "Takes" list), the scene information and thumbnails.
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezbinarydata.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

#include <cstring>

namespace diviva
{

namespace
{
/// The six counted kinds of the "Summary" section with their options.
constexpr const char* kDez6CountKinds[][2] = {
    {"Model", kImportDezModelCount},           {"Device", kImportDezDeviceCount},
    {"Character", kImportDezCharacterCount},   {"Actor", kImportDezActorCount},
    {"Constraint", kImportDezConstraintCount}, {"Media", kImportDezMediaCount},
};

} // namespace

// ---- Pre-read and statistics ------------------------------------------------

void DezReaderDez6_Impl::ReadGlobalSettingsInMainSection()
{
    if (!mIO->ProjectOpenMainSection())
        return;
    if (mIO->FieldReadBegin("Objects"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            // A temporary settings object lets the regular ReadGlobalSettings parse the block. The
            // values needed later are copied into members, because the object is destroyed before
            // the method returns.
            if (DezGlobalSettings* settings = DezGlobalSettings::Create(mManager, "TempGlobalSettings"))
            {
                if (mIO->FieldReadBegin("GlobalSettings"))
                {
                    if (mIO->FieldReadBlockBegin())
                    {
                        ReadGlobalSettings(*settings);
                        // If the block is absent or does not open, these three members keep the
                        // values they had before the call.
                        mAxisSystem = settings->GetAxisSystem();
                        mSystemUnit = settings->GetSystemUnit();
                        mTimeMode = static_cast<int>(settings->GetTimeMode());
                        mIO->FieldReadBlockEnd();
                    }
                    mIO->FieldReadEnd();
                }
                settings->Destroy();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadResetPosition();
    mIO->ProjectCloseSection();
}

void DezReaderDez6_Impl::ReadDefinitionSectionForStats()
{
    if (!mStatistics)
        mStatistics = std::make_unique<DezStatisticsDez>();
    // The main section's counts (when it opens), then those of the "Summary" it lacks.
    DezReadDefinitionCounts(*mIO, *mStatistics);
    // This call stores the "Summary" counts as options, and the loop below takes them from there.
    // It also refreshes the take list and can replace the scene information.
    int section = -1;
    if (!ReadOptionsInExtensionSection(section))
        return;
    for (const auto& kind : kDez6CountKinds)
    {
        const int count = GetIntOption(kind[1], 0);
        if (count <= 0)
            continue;
        // A kind counts as present when the statistics hold it with a number above zero. With
        // "Model" 4 already counted and a "Summary" count of 6, the 4 stays; with no "Model" item,
        // one with 6 is added.
        bool present = false;
        for (int i = 0; i < mStatistics->GetNbItems() && !present; ++i)
        {
            DezString name;
            int itemCount = 0;
            mStatistics->GetItemPair(i, name, itemCount);
            // Main-section counts may list media under "Video". Without this match, a "Media" item
            // would be added beside it and the same objects would be reported twice.
            present = itemCount > 0 && (name == kind[0] || (std::strcmp(kind[0], "Media") == 0 && name == "Video"));
        }
        if (!present)
        {
            DezString name(kind[0]);
            mStatistics->AddItem(name, count);
        }
    }
}

// ---- Read options -------------------------------------------------------------

bool DezReaderDez6_Impl::GetReadOptions(DezIO* io, bool parse)
{
    // The given reader stands in for mIO during this call and the old one returns at the end. The
    // early return below needs no restore: mIO can be null there only if io was null, so nothing
    // was swapped.
    DezIO* previous = mIO;
    if (io)
        mIO = io;
    if (!mIO)
    {
        mStatus->SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    bool result = false;
    // -1 means that no section is open, so this branch opens and closes sections itself. Otherwise
    // the caller's open section is read and left open, and without parse nothing is read and the
    // result is false.
    if (mIO->ProjectGetCurrentSection() == -1)
    {
        int section = -1;
        if (ReadOptionsInExtensionSection(section))
            result = true;
        else if (parse && mIO->ProjectOpenMainSection())
        {
            // The options come from the main section. A read never writes a "Summary"
            // section back into the file it reads.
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

// Goes from the last extension section to the first and stops at the first "Summary" found, so
// with three sections the order is 2, 1, 0 and a later section wins. The index goes out through
// section, or -1 if there is none. A "Summary" field whose block does not open still counts as
// found.
bool DezReaderDez6_Impl::ReadOptionsInExtensionSection(int& section)
{
    section = -1;
    for (int s = mIO->ProjectGetExtensionSectionCount() - 1; s >= 0 && section < 0; --s)
    {
        if (!mIO->ProjectOpenExtensionSection(s))
            continue;
        if (mIO->FieldReadBegin("Summary"))
        {
            section = s;
            if (mIO->FieldReadBlockBegin())
            {
                // A missing "Version" reads as 100, which is also the highest value that skips the
                // scene information below.
                const int version = mIO->FieldReadI("Version", 100);
                SetOption(kImportDezTemplate, mIO->FieldReadB("Template", false));
                SetOption(kImportDezPasswordEnable, mIO->FieldReadB("PasswordProtection", false));
                if (mIO->FieldReadBegin("ContentCount"))
                {
                    if (mIO->FieldReadBlockBegin())
                    {
                        // A kind without a field here is stored as 0, which replaces a count left
                        // by an earlier read.
                        for (const auto& kind : kDez6CountKinds)
                            SetOption(kind[1], mIO->FieldReadI(kind[0], 0));
                        mIO->FieldReadBlockEnd();
                    }
                    mIO->FieldReadEnd();
                }
                if (version > 100)
                {
                    // The member owns one scene information object, so the previous one is
                    // destroyed before a repeated read replaces it.
                    if (mSceneInfo)
                        mSceneInfo->Destroy();
                    mSceneInfo = ReadSceneInfo();
                }
                ReadTakeOptions();
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        // Runs for each opened section, with or without a "Summary", so open and close calls stay
        // paired before the next section is tried.
        mIO->FieldReadResetPosition();
        mIO->ProjectCloseSection();
    }
    return section >= 0;
}

void DezReaderDez6_Impl::ReadOptionsInMainSection()
{
    ReadMainSectionHeadOptions();
    ReadTakeOptions();
    mIO->FieldReadResetPosition();
}

void DezReaderDez6_Impl::ReadTakeOptions()
{
    // Infos from an earlier read go first, since GetReadOptions can run more than once on one
    // reader and the list would otherwise hold takes twice.
    ClearTakeInfos();
    SetOption(kImportDezCurrentTakeName, DezReadTakeList(*mIO, mReader, mTakeInfos, false));
}

// ---- Scene information and thumbnails ------------------------------------------

DezDocumentInfo* DezReaderDez6_Impl::ReadSceneInfo()
{
    // The record reader calls back into the overload below with the type it finds, and that
    // overload builds the matching object.
    return DezReadSceneInfoRecord(*mIO, [this](const DezString& type) { return ReadSceneInfo(type); });
}

DezDocumentInfo* DezReaderDez6_Impl::ReadSceneInfo(const DezString& type)
{
    DezDocumentInfo* info = DezReadUserDataSceneInfo(*mIO, mManager, type, [this] { return ReadThumbnail(); });
    // A type that yields no object leaves nothing to fill, and the null result goes back to the
    // caller.
    if (info)
        ReadPropertiesAndFlags(info, true);
    return info;
}

DezThumbnail* DezReaderDez6_Impl::ReadThumbnail()
{
    return DezReadThumbnailRecord(*mIO, mManager,
                                  [this](DezThumbnail& thumbnail) { ReadPropertiesAndFlags(&thumbnail, true); });
}

int DezReaderDez6_Impl::FindString(const char* text, const DezArray<DezString*>& list)
{
    // Null entries are skipped and a null text compares as an empty one. The first of several
    // equal entries wins, and -1 means no match.
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i] && std::strcmp(list[i]->Buffer(), text ? text : "") == 0)
            return i;
    return -1;
}

} // namespace diviva
