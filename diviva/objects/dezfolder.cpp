/*
 * Walks a folder's entries through a POSIX directory stream. Open already stands on the first
 * entry, so callers use the getters before the first Next, as in a do-while loop. Next replaces
 * the current entry and Close clears it.
 */
#include "diviva/objects/dezfolder.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezstring.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace diviva
{

struct DezFolderRecord
{
    DezString mPath;
    DIR* mDir = nullptr;
    // Owned by the stream in mDir: a later readdir or closedir may invalidate it, and any name
    // handed out.
    struct dirent* mEntry = nullptr;
    bool mIsOpen = false;
};

DezFolder::DezFolder() : mRecord(DezNew<DezFolderRecord>()) {}

DezFolder::~DezFolder()
{
    Close();
    DezDelete(mRecord);
}

bool DezFolder::Open(const char* path)
{
    Close();
    if (!path)
        return false;
    // A drive letter ("C:/data") is dropped; "C:" alone names the root.
    if (const char* colon = strchr(path, ':'))
        path = colon[1] ? colon + 1 : "/";
    mRecord->mPath = path;
    mRecord->mDir = opendir(path);
    if (!mRecord->mDir)
        return false;
    mRecord->mEntry = readdir(mRecord->mDir);
    mRecord->mIsOpen = mRecord->mEntry != nullptr;
    if (!mRecord->mIsOpen)
    {
        closedir(mRecord->mDir);
        mRecord->mDir = nullptr;
    }
    return mRecord->mIsOpen;
}

bool DezFolder::Next()
{
    if (!mRecord->mIsOpen)
        return false;
    // At the end the entry turns null but the folder stays open until Close.
    mRecord->mEntry = readdir(mRecord->mDir);
    return mRecord->mEntry != nullptr;
}

const char* DezFolder::GetEntryName() const
{
    return mRecord->mEntry ? mRecord->mEntry->d_name : "";
}

int DezFolder::GetEntryType() const
{
    if (!mRecord->mEntry)
        return 0;
    struct stat info;
    // Looked up relative to the open folder, whatever the working folder; flag 0 follows symbolic
    // links.
    if (fstatat(dirfd(mRecord->mDir), mRecord->mEntry->d_name, &info, 0) == 0 && (info.st_mode & 0x4000))
        return 1;
    return 0;
}

const char* DezFolder::GetEntryExtension() const
{
    const char* name = GetEntryName();
    const char* dot = strrchr(name, '.');
    // "a.tar.gz" gives "gz"; without a dot, the name's terminator, never null.
    return dot ? dot + 1 : name + strlen(name);
}

void DezFolder::Close()
{
    if (mRecord->mDir)
        closedir(mRecord->mDir);
    mRecord->mDir = nullptr;
    mRecord->mEntry = nullptr;
    mRecord->mIsOpen = false;
}

bool DezFolder::IsOpen() const
{
    return mRecord->mIsOpen;
}

} // namespace diviva
