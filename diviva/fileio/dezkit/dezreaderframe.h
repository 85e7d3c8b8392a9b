// The frame the state objects of the DEZ 5, DEZ 6 and DEZ 7 readers share: option
// look-ups on the reader's option tree, the corrupted-file status, the password
// check and the take list's release. A state object derives from
// DezReaderFrame<itself> and holds the members the frame uses: `mIOSettings`
// (may be null: look-ups give their defaults and sets do nothing), `mIO` (the
// open container or null), `mStatus` and `mTakeInfos` (owned takes). The three
// open forms the readers' open drivers hand to their container come with it.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"

#include <cstring>

namespace diviva
{

class DezImporter;
class DezReader;

/// A stream and its data: the source of one container open.
struct DezReaderStreamSource
{
    DezStream* stream; ///< the stream the container reads
    void* data;        ///< the stream's data
};

/// Opens a reader's container on a path (`source` a char*), without checksum test
/// or main section; `header` is the DezIOFileHeaderInfo to fill.
bool DezReaderOpenPath(DezIO& io, DezReader& reader, void* source, void* header);
/// The same on a DezFile (`source`).
bool DezReaderOpenFile(DezIO& io, DezReader& reader, void* source, void* header);
/// The same on a DezReaderStreamSource (`source`).
bool DezReaderOpenStream(DezIO& io, DezReader& reader, void* source, void* header);

/// A reader's import mode: 0 without container or for an ASCII file, 1 binary, 2 encrypted.
inline int DezReaderImportMode(const DezIO* io)
{
    if (!io)
        return 0;
    if (io->IsEncrypted())
        return 2;
    return io->IsBinary() ? 1 : 0;
}

/// Opens a reader's container on the source through `open` (one of the three
/// forms above). Without a container, a 32-bit one on the reader's status is made
/// with that cache size (kept for the next attempt). The importer's file header
/// information is filled (a scratch one without importer); for a `named` file its
/// default render resolution, when complete, goes to the reader. False when the
/// open fails.
bool DezOpenReaderContainer(DezReader& reader, DezIO*& io, DezStatus& status, int cacheSize, DezImporter* importer,
                            bool (*open)(DezIO&, DezReader&, void*, void*), void* source, bool named);

template <class Impl> class DezReaderFrame
{
public:
    /// The bool option of that path, or the default.
    bool GetOption(const char* path, bool defaultValue) const
    {
        const DezIOSettings* settings = Self().mIOSettings;
        return settings ? settings->GetBoolProp(path, defaultValue) : defaultValue;
    }
    /// The int option of that path, or the default.
    int GetIntOption(const char* path, int defaultValue) const
    {
        const DezIOSettings* settings = Self().mIOSettings;
        return settings ? settings->GetIntProp(path, defaultValue) : defaultValue;
    }
    /// The string option of that path, or the default.
    DezString GetStringOption(const char* path, const char* defaultValue) const
    {
        const DezIOSettings* settings = Self().mIOSettings;
        return settings ? settings->GetStringProp(path, DezString(defaultValue)) : DezString(defaultValue);
    }
    /// Sets the bool option of that path.
    void SetOption(const char* path, bool value)
    {
        if (DezIOSettings* settings = Self().mIOSettings)
            settings->SetBoolProp(path, value);
    }
    /// Sets the int option of that path.
    void SetOption(const char* path, int value)
    {
        if (DezIOSettings* settings = Self().mIOSettings)
            settings->SetIntProp(path, value);
    }
    /// Sets the string option of that path.
    void SetOption(const char* path, const DezString& value)
    {
        if (DezIOSettings* settings = Self().mIOSettings)
            settings->SetStringProp(path, value);
    }
    /// Sets the options the main section's head gives: password protection, the
    /// model and device counts and the template mark (a "Model" named "~dezexport~").
    /// The section is read from its start.
    void ReadMainSectionHeadOptions()
    {
        DezIO& io = *Self().mIO;
        io.FieldReadResetPosition();
        SetOption(kImportDezPasswordEnable, io.IsPasswordProtected());
        SetOption(kImportDezModelCount, io.FieldGetInstanceCount("Model"));
        while (io.FieldReadBegin("Model"))
        {
            const char* value = io.FieldReadC();
            const char* colon = std::strrchr(value, ':');
            const bool mark = std::strcmp(colon ? colon + 1 : value, "~dezexport~") == 0;
            io.FieldReadEnd();
            if (mark)
            {
                SetOption(kImportDezTemplate, true);
                break;
            }
        }
        SetOption(kImportDezDeviceCount, io.FieldGetInstanceCount("Device"));
    }
    /// The file name for "File is corrupted %s" ("" without file).
    const char* FileName() const
    {
        const char* name = Self().mIO ? Self().mIO->GetFilename() : nullptr;
        return name ? name : "";
    }
    /// Status eInvalidFile "File is corrupted %s".
    void SetCorrupted() { Self().mStatus->SetCode(DezStatus::eInvalidFile, "File is corrupted %s", FileName()); }
    /// True when the read found nothing: no object but the root node, and no field in
    /// the main section but the header. A file cut or damaged inside its header
    /// reads so; every writer puts sections after it.
    bool FoundNothing() const
    {
        for (const auto& entry : Self().mObjectMap)
            if (entry.first != "Model::Scene")
                return false;
        DezIO* io = Self().mIO;
        if (!io)
            return false;
        const int count = io->FieldGetCount();
        for (int i = 0; i < count; ++i)
        {
            const char* name = io->FieldGetName(i);
            if (!name || std::strcmp(name, "DEZHeaderExtension") != 0)
                return false;
        }
        return true;
    }
    /// Status eInvalidFile for a file in which the read found no object.
    void SetNoObjectFound()
    {
        Self().mStatus->SetCode(DezStatus::eInvalidFile,
                                "File is corrupted %s: damaged or cut short, no object was found", FileName());
    }
    /// True when the open file has no password or `password` opens it.
    bool ReadPassword(const DezString& password)
    {
        DezIO* io = Self().mIO;
        return !io->IsPasswordProtected() || io->CheckPassword(password.Buffer());
    }
    /// Puts the container on its main section with the manager's external references:
    /// an unopened one is opened (corrupted when that fails), an open one goes back to
    /// its start unless the caller handed it in (`ioGiven`), which also skips the
    /// password check of a read of the whole file. False, the status set, when the
    /// file cannot be read.
    bool OpenMainSection(const DezXRefManager* xref, bool ioGiven)
    {
        DezIO* io = Self().mIO;
        if (!io)
        {
            Self().mStatus->SetCode(DezStatus::eFailure, "File not opened");
            return false;
        }
        io->ProjectSetXRefManager(xref);
        if (io->ProjectGetCurrentSection() == -1)
        {
            if (!io->ProjectOpenMainSection())
            {
                SetCorrupted();
                return false;
            }
        }
        else if (!ioGiven)
            io->FieldReadResetPosition();
        if (!ioGiven && !ReadPassword(GetStringOption(kImportDezPassword, "")))
        {
            Self().mStatus->SetCode(DezStatus::eInvalidPassword, "Wrong password");
            return false;
        }
        return true;
    }
    /// Destroys every take and empties the list.
    void ClearTakeInfos()
    {
        auto& takes = Self().mTakeInfos;
        for (int i = 0; i < takes.GetCount(); ++i)
            DezDelete(takes[i]);
        takes.Clear();
    }

private:
    const Impl& Self() const { return static_cast<const Impl&>(*this); }
    Impl& Self() { return static_cast<Impl&>(*this); }
};

} // namespace diviva
