// PC2 vertex-cache files from arbitrary bytes: read whole, and rewritten into bind
// space beside themselves. A file whose header does not hold up is refused; one
// that does is read and rewritten without reading or allocating past its size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "converter/vertexcaches.h"
#include "diviva/math/dezaffinematrix.h"
#include "fuzz/scratchfolder.h"

using namespace scenebridge;

namespace
{
// A folder of this process for the input and the rewritten file.
const std::string& folder()
{
    static const fuzzscratch::Folder scratch("pc2fuzz");
    return scratch.path();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/in.pc2";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        return 0;

    std::vector<PC2Point> points;
    int point_count = -1;
    int sample_count = -1;
    const bool read = read_pc2_file(points, point_count, sample_count, path);
    if (read && points.size() != static_cast<size_t>(point_count) * static_cast<size_t>(sample_count))
        std::abort();

    diviva::DezAMatrix move;
    move.SetT(diviva::DezVector4(1.0, 2.0, 3.0, 0.0));
    const std::string rewritten = rewrite_pc2_in_bind_space(path, move, folder() + "/out_dpc");
    // Whatever reads whole also rewrites, and only into the given cache folder.
    if (read != !rewritten.empty() || (read && rewritten != folder() + "/out_dpc/in_bind.pc2"))
        std::abort();
    if (!rewritten.empty())
        std::remove(rewritten.c_str());
    std::remove(path.c_str());
    return 0;
}
