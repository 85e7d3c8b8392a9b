// Generated OBJ files for the OBJ benchmarks: a grid of quads with texture
// coordinates and normals, many small groups over many materials, and one group of
// many materials.
#pragma once

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/obj/dezwriterobj.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace diviva::bench
{

/// The peak resident memory of the process so far, in megabytes.
inline double PeakMegabytes()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

/// Writes the scene as an OBJ file through a fresh writer; with `settings` (for
/// instance triangulation off), through those.
inline bool WriteObj(DezManager* manager, DezScene* scene, const std::string& path, DezIOSettings* settings = nullptr)
{
    DezStatus status;
    DezWriterObj writer(*manager, 7, status);
    if (settings)
        writer.SetIOSettings(settings);
    std::string name = path;
    const bool written = writer.FileCreate(name.data()) && writer.Write(scene);
    writer.FileClose();
    return written;
}

/// A private file name in the temporary folder.
inline std::string TempObjPath(const std::string& stem)
{
    return "/tmp/objbench_" + std::to_string(getpid()) + "_" + stem;
}

/// Writes an n x n grid of quads, one "v", "vt" and "vn" per grid point and "f a/a/a ..." corners.
inline void WriteQuadGrid(const std::string& path, int n)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fputs("# grid\ng grid\n", file);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            std::fprintf(file, "v %.6f %.6f %.6f\n", x * 0.013, y * 0.017, (x * 7 + y * 3) % 11 * 0.001);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            std::fprintf(file, "vt %.6f %.6f\n", double(x) / n, double(y) / n);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            std::fprintf(file, "vn %.6f %.6f %.6f\n", 0.0, 0.0, 1.0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x + 1;
            const int b = a + 1;
            const int c = b + n + 1;
            const int d = a + n + 1;
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d, d);
        }
    std::fclose(file);
}

/// Writes `groups` groups of one quad each, cycling over `materials` materials of one library.
inline void WriteGroups(const std::string& path, int groups, int materials)
{
    const std::string library = path + ".mtl";
    if (FILE* mtl = std::fopen(library.c_str(), "wb"))
    {
        for (int m = 0; m < materials; ++m)
            std::fprintf(mtl, "newmtl mat%d\nKd %.3f 0.5 0.5\nNs 10\n\n", m, (m % 100) * 0.01);
        std::fclose(mtl);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "mtllib %s\n", library.c_str());
    for (int g = 0; g < groups; ++g)
    {
        std::fprintf(file, "v %d 0 0\nv %d 1 0\nv %d 1 1\nv %d 0 1\n", g, g, g, g);
        std::fprintf(file, "g part%d\nusemtl mat%d\nf -4 -3 -2 -1\n", g, g % materials);
    }
    std::fclose(file);
}

/// Writes one group of `materials` triangles, each under a "usemtl" of its own
/// material, every material defined in one library (with a texture when `textured`).
inline void WriteManyMaterials(const std::string& path, int materials, bool textured)
{
    const std::string library = path + ".mtl";
    if (FILE* mtl = std::fopen(library.c_str(), "wb"))
    {
        for (int m = 0; m < materials; ++m)
        {
            std::fprintf(mtl, "newmtl mat%d\nKd %.3f 0.5 0.5\n", m, (m % 100) * 0.01);
            if (textured)
                std::fprintf(mtl, "map_Kd tex%d.png\n", m);
        }
        std::fclose(mtl);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fprintf(file, "mtllib %s\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\ng one\n", library.c_str());
    for (int m = 0; m < materials; ++m)
        std::fprintf(file, "usemtl mat%d\nf 1/1 2/2 3/3\n", m);
    std::fclose(file);
}

} // namespace diviva::bench
