// DezFolder: iterates the entries of a folder.
#pragma once

namespace diviva
{

struct DezFolderRecord;

/// Iterator over the entries of one folder ("." and ".." included).
class DezFolder
{
public:
    DezFolder();
    /// Closes an open folder.
    ~DezFolder();

    /// Opens the folder and reads its first entry; true only when both worked.
    /// A path holding ":" is taken from after its first ":" ("C:" alone gives "/").
    bool Open(const char* path);
    /// Moves to the next entry; false at the end.
    bool Next();
    /// The current entry's name ("" when there is none).
    const char* GetEntryName() const;
    /// 1 when the current entry is a folder, else 0.
    int GetEntryType() const;
    /// The text after the last "." of the entry name; "" when it has none.
    const char* GetEntryExtension() const;
    /// Closes the folder.
    void Close();
    /// True while open.
    bool IsOpen() const;

    DezFolder(const DezFolder&) = delete;
    DezFolder& operator=(const DezFolder&) = delete;

private:
    DezFolderRecord* mRecord;
};

} // namespace diviva
