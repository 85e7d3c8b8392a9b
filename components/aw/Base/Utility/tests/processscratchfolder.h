// The scratch folder the cases of one test source share: made fresh (mkdtemp) under the
// temporary folder the environment names the first time it is asked for, and removed
// with what it holds when the process ends; or a fresh folder inside it at each call.
// Each source that includes this header gets a folder of its own, so two test sources
// linked into one program never share names.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{

/// The source's scratch folder, named after `stem`; empty (and a test failure) when it
/// cannot be made.
[[maybe_unused]] const std::string& ProcessScratchFolder(const char* stem)
{
    struct Made
    {
        std::string path;
        explicit Made(const char* stem)
        {
            std::string pattern = ::testing::TempDir() + stem + "XXXXXX";
            if (mkdtemp(pattern.data()))
                path = pattern;
        }
        ~Made()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Made made(stem);
    if (made.path.empty())
        ADD_FAILURE() << "no scratch folder under " << ::testing::TempDir();
    return made.path;
}

/// A new empty folder inside the source's scratch folder at each call, removed with it
/// when the process ends; a folder that does not exist (and a test failure) when it
/// cannot be made.
[[maybe_unused]] std::string FreshScratchFolder(const char* stem)
{
    const std::string& parent = ProcessScratchFolder(stem);
    std::string pattern = parent + "/XXXXXX";
    if (parent.empty() || !mkdtemp(pattern.data()))
    {
        ADD_FAILURE() << "no fresh scratch folder for " << stem;
        return ::testing::TempDir() + stem + "-none";
    }
    return pattern;
}

} // namespace
