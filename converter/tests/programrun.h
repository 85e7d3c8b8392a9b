// Running the real program in a private folder, for the tests of the command line
// and of whole conversion roads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scenebridge::testing
{

/// The whole file as bytes ("" when it cannot be read).
inline std::string file_contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The 18 arguments of the import road (a side-format file to scene text).
inline std::vector<std::string> import_road_arguments(const std::string& input, const std::string& output)
{
    return {input,   output,  "-1",    "binary", "DEZ202000", "MayaZUp", "False",  "True",   "False",
            "False", "False", "False", "False",  "False",     "Import",  "False", "0",      "Unreal"};
}

/// The 18 arguments of the export road (scene text to a side-format file), with the
/// axis of argument 6 and the triangulation of argument 13.
inline std::vector<std::string> export_arguments(const std::string& input, const std::string& output,
                                                 const std::string& axis = "MayaZUp",
                                                 const std::string& triangulate = "False")
{
    return {input,   output,  "-1",    "binary", "DEZ202000", axis,      "False", "False", "False",
            "False", "False", "False", triangulate, "False",  "Blender", "False", "0",     "Unreal"};
}

/// The lines of the scene text that start with `prefix`.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

/// Exit status, standard output and standard error of one run.
struct RunResult
{
    int status;
    std::string output;
    std::string errors;
};

inline std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

/// Runs the program with the arguments in `folder`.
inline RunResult run_program(const std::vector<std::string>& arguments, const std::string& folder = ".",
                      const std::string& environment = "")
{
    // Standard error goes to a file of a fresh folder of the run's own.
    std::string scratch = ::testing::TempDir() + "sb_err_XXXXXX";
    if (!mkdtemp(scratch.data()))
        return RunResult{-1, {}, "no scratch folder under " + ::testing::TempDir()};
    const std::string errors = scratch + "/errors";
    std::string command = "cd " + shell_quoted(folder) + " && " + environment + " " + DIVIVA_SCENEBRIDGE;
    for (const std::string& argument : arguments)
        command += " " + shell_quoted(argument);
    command += " 2>" + shell_quoted(errors);
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, {}, {}};
    if (!pipe)
    {
        std::filesystem::remove_all(scratch);
        return result;
    }
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* file = fopen(errors.c_str(), "rb"))
    {
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            result.errors.append(buffer, got);
        fclose(file);
    }
    std::filesystem::remove_all(scratch);
    return result;
}

/// The whole content of a file ("" when it does not open).
inline std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The eighteen arguments of a run that imports `input` into the scene text `output`.
inline std::vector<std::string> import_arguments(const std::string& input, const std::string& output)
{
    return {input,   output,  "-1",    "binary", "DEZ202000", "MayaZUp", "False",  "True",   "False",
            "False", "False", "False", "False",  "False",     "Import",  "False", "0",      "Unreal"};
}

/// A fresh folder of its own per test case under the temporary folder the environment
/// names, removed afterwards.
struct TempFolder
{
    TempFolder()
    {
        std::string pattern = ::testing::TempDir() + "sb_run_XXXXXX";
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no scratch folder under " << ::testing::TempDir();
        else
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            names.push_back(entry.path().lexically_relative(path).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path path;
};

} // namespace scenebridge::testing
