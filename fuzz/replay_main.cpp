// Runs a fuzz target over saved inputs (files, or every file of the folders given),
// so the corpus and every crash once found are replayed as ordinary tests under the
// sanitizers, with any compiler. The temporary folder of the run is a fresh one of
// its own, removed at the end, so the files targets leave there do not outlive it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
int run_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::error_code error;
    std::string scratch = (std::filesystem::temp_directory_path(error) / "replayXXXXXX").string();
    if (error || !mkdtemp(scratch.data()) || setenv("TMPDIR", scratch.c_str(), 1) != 0)
    {
        std::fprintf(stderr, "No temporary folder of its own for the replay\n");
        return 1;
    }
    int count = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    count += run_file(entry.path());
        }
        else if (std::filesystem::exists(path))
            count += run_file(path);
    }
    std::filesystem::remove_all(scratch, error);
    std::printf("replayed %d inputs\n", count);
    return 0;
}
