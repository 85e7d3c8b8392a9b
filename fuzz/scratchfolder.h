// A folder of the fuzzing process for the files a target writes, made fresh under the
// temporary folder the environment names ($TMPDIR, else /tmp) on first use and removed
// with everything in it when the process ends normally.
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
    /// Makes <temporary folder>/<stem>XXXXXX; aborts when it cannot.
    explicit Folder(const char* stem)
    {
        const char* const temporary = std::getenv("TMPDIR");
        std::string pattern = temporary && *temporary ? temporary : "/tmp";
        if (pattern.back() != '/')
            pattern += '/';
        pattern += std::string(stem) + "XXXXXX";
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
