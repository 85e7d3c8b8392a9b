// A folder of the fuzzing process for the files a target writes, made under /tmp on
// first use and removed with everything in it when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzscratch
{

class Folder
{
public:
    /// Makes /tmp/<stem>XXXXXX; aborts when it cannot.
    explicit Folder(const char* stem)
    {
        std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        mPath = pattern;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    /// The folder, without a trailing "/".
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

} // namespace fuzzscratch
