// Helpers of the COLLADA benchmarks: node-tree documents and scenes of a given
// size, and the process's peak resident memory.
#pragma once

#include "diviva/fileio/collada/dezreadercollada.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace colladabench
{

using namespace diviva;

/// Peak resident memory of the process in MB.
inline double PeakRssMB()
{
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kb = std::atof(line + 6);
        std::fclose(f);
    }
    return kb / 1024.0;
}

/// Reads the file into the scene of the manager.
inline void ReadScene(DezManager& manager, DezScene* scene, const std::string& path)
{
    DezStatus status;
    DezReaderCollada reader(manager, 4, status);
    std::string name = path;
    reader.FileOpen(name.data());
    reader.Read(scene);
    reader.FileClose();
}

/// Reads the file into a new scene of a new manager on every iteration of the state;
/// freeing the manager is not timed. With `noted` the manager has a notification
/// object collecting the reader's notes, as the converter's has.
inline void ReadEveryIteration(benchmark::State& state, const std::string& path, bool noted = false)
{
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        if (noted)
            DezUserNotification::Create(manager, "", "");
        DezScene* scene = DezScene::Create(manager, "myScene");
        ReadScene(*manager, scene, path);
        benchmark::DoNotOptimize(scene->GetRootNode()->GetChildCount(true));
        state.PauseTiming();
        if (noted)
            DezUserNotification::Destroy(manager);
        manager->Destroy();
        state.ResumeTiming();
    }
}

/// Writes a scene that `prepare` fills (with the writer's settings, to change them)
/// to the file; `around` is handed the call of Write (to time it alone).
template <class Prepare, class Around> void WriteScene(const std::string& path, Prepare prepare, Around around)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    FillColladaWriterIOSettings(*settings);
    DezScene* scene = DezScene::Create(manager, "myScene");
    prepare(*settings, scene);
    DezStatus status;
    {
        DezWriterCollada writer(*manager, 8, status);
        writer.SetIOSettings(settings);
        std::string name = path;
        writer.FileCreate(name.data());
        around([&] { writer.Write(scene); });
        writer.FileClose();
    }
    manager->Destroy();
}

/// Writes the scene on every iteration of the state; only Write is timed.
template <class Prepare> void WriteEveryIteration(benchmark::State& state, const std::string& path, Prepare prepare)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        WriteScene(path, prepare,
                   [&](auto write)
                   {
                       state.ResumeTiming();
                       write();
                       state.PauseTiming();
                   });
        state.ResumeTiming();
    }
}

/// Writes the scene once, outside any timing.
template <class Prepare> void WriteOnce(const std::string& path, Prepare prepare)
{
    WriteScene(path, prepare, [](auto write) { write(); });
}

inline std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("colladabench_") + std::to_string(getpid()) + name))
        .string();
}

/// A document of `count` nodes: node i is a child of node (i - 1) / 10.
inline std::string NodeDocument(int count)
{
    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i)
        children[static_cast<size_t>((i - 1) / 10)].push_back(i);
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA "
                       "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n<asset><unit "
                       "meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>\n<library_visual_scenes><visual_scene "
                       "id=\"VS\">\n";
    // Depth first with an explicit stack: (node, next child index).
    std::vector<std::pair<int, size_t>> stack{{0, 0}};
    auto open = [&](int i) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer,
                      "<node id=\"n%d\" name=\"node %d\"><translate sid=\"translate\">%d.5 2 3</translate>"
                      "<rotate sid=\"rotateZ\">0 0 1 30</rotate><rotate sid=\"rotateY\">0 1 0 20</rotate>"
                      "<rotate sid=\"rotateX\">1 0 0 %d</rotate><scale sid=\"scale\">1 1 2</scale>\n",
                      i, i, i % 7, i % 90);
        text += buffer;
    };
    open(0);
    while (!stack.empty())
    {
        auto& [node, next] = stack.back();
        const std::vector<int>& kids = children[static_cast<size_t>(node)];
        if (next < kids.size())
        {
            const int child = kids[next++];
            open(child);
            stack.push_back({child, 0});
            continue;
        }
        text += "</node>\n";
        stack.pop_back();
    }
    text += "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#VS\"/></scene>\n"
            "</COLLADA>\n";
    return text;
}

/// A scene of `count` nodes shaped like NodeDocument's, with the same transforms.
inline void NodeScene(DezScene* scene, int count)
{
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, ("node " + std::to_string(i)).c_str());
        node->LclTranslation.Set(DezDouble3(i % 7 + 0.5, 2, 3));
        node->LclRotation.Set(DezDouble3(i % 90, 20, 30));
        node->LclScaling.Set(DezDouble3(1, 1, 2));
        (i == 0 ? scene->GetRootNode() : nodes[static_cast<size_t>((i - 1) / 10)])->AddChild(node);
        nodes.push_back(node);
    }
}

} // namespace colladabench
