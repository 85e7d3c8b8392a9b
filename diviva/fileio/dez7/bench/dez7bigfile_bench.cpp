// Reading a DEZ 7 file of about 1 GB: one mesh of 10^7 control points with normals,
// UVs and colours by control point, written once (binary, arrays not compressed).
// Counters: the bytes the process reads (from /proc/self/io) while the file is
// opened and its options pass runs, and while `Read` runs; MB/s of file for `Read`
// by wall time and by CPU time.
#include "diviva/fileio/dez7/bench/dez7benchutil.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/deznode.h"

#include <chrono>
#include <cstring>
#include <ctime>

using namespace diviva;

namespace
{

// Shared by the control points and Fill, so each layer array has exactly one entry per control
// point.
constexpr int kPoints = 10000000;

/// CPU seconds of this process (the machine is shared: wall time alone misleads).
double CpuSeconds()
{
    // This clock adds up the time of all threads, so the result can exceed the wall time when work
    // runs in parallel.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Fills a layer array with make(i) for each control point. The array is sized before it is locked,
// because the loop writes straight into the locked buffer, and the lock is released afterwards.
template <class T, class Make> void Fill(DezLayerElementArrayTemplate<T>& array, Make make)
{
    array.SetCount(kPoints);
    T* items = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eWriteLock);
    for (int i = 0; i < kPoints; ++i)
        items[i] = make(i);
    array.Release(reinterpret_cast<void**>(&items), DezLayerElementArrayTemplate<T>::kType);
}

/// Writes the file once; false when the writer fails.
bool WriteBigFile(const std::string& path)
{
    // The scene gets a manager of its own, destroyed at the end, so that the source mesh isn't
    // held in memory while the file is read.
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "big");
    DezMesh* mesh = DezMesh::Create(scene, "Big");
    mesh->InitControlPoints(kPoints);
    DezVector4* points = mesh->GetControlPoints();
    // Lays the points out on a grid 3163 wide, whose square is just over 10^7, so no two share x
    // and y. Point 10000 becomes (511, 3, 2.0): 10000 = 3 * 3163 + 511, and 10000 % 7 = 4, times
    // 0.5.
    for (int i = 0; i < kPoints; ++i)
        points[i] = DezVector4(i % 3163, i / 3163, (i % 7) * 0.5, 1.0);
    DezLayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    Fill(normals->GetDirectArray(), [](int i) { return DezVector4(0.0, (i % 5) * 0.1, 1.0, 0.0); });
    DezLayerElementUV* uvs = mesh->CreateElementUV("UVMap");
    uvs->SetMappingMode(DezLayerElement::eByControlPoint);
    // The same grid position, divided by its width, keeps both coordinates from 0 to below 1.
    Fill(uvs->GetDirectArray(), [](int i) { return DezVector2((i % 3163) / 3163.0, (i / 3163) / 3163.0); });
    DezLayerElementVertexColor* colors = mesh->CreateElementVertexColor();
    colors->SetMappingMode(DezLayerElement::eByControlPoint);
    Fill(colors->GetDirectArray(), [](int i) { return DezColor((i % 255) / 255.0, 0.5, 0.25, 1.0); });
    DezNode* node = DezNode::Create(scene, "Big");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);

    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezProperty exportGroup = settings->AddPropertyGroup("Export");
    DezProperty dez = settings->AddPropertyGroup(settings->AddPropertyGroup(exportGroup, "AdvOptGrp"), "Dez");
    bool compress = false;
    // Compression is off, so the file size follows directly from the arrays.
    settings->AddProperty(dez, "Compress_Arrays", DezBoolDT, "", &compress);
    DezStatus status;
    DezWriterDez7 writer(*manager, settings, DezWriterDez7::eBinary, 0, status);
    writer.SetFileExportVersion(DezString("DEZ202000"));
    std::string name = path;
    bool ok = writer.FileCreate(name.data()) && writer.Write(scene);
    // Closes the file even if creating or writing it failed; a failed close also makes the result
    // false.
    ok = writer.FileClose() && ok;
    manager->Destroy();
    return ok;
}

void BM_ReadGigabyteFile(benchmark::State& state)
{
    const std::string path = dez7bench::OutPath("bigfile");
    // The file is written before the timed loop, so its cost isn't in the reported time.
    if (!WriteBigFile(path))
    {
        state.SkipWithError("write failed");
        return;
    }
    const long long size = dez7bench::FileSize(path);
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    long long beforeRead = 0;
    long long duringRead = 0;
    double readSeconds = 0.0;
    double readCpuSeconds = 0.0;
    for (auto _ : state)
    {
        DezStatus status;
        DezReaderDez7 reader(*manager, *importer, 0, status);
        std::string name = path;
        DezScene* scene = DezScene::Create(manager, "read");
        // Three samples of the byte counter split the reading in two: start to opened covers the
        // opening and the options pass, and opened to the end covers Read.
        const long long start = dez7bench::BytesRead();
        bool ok = reader.FileOpen(name.data()) && reader.GetReadOptions(true);
        const long long opened = dez7bench::BytesRead();
        const auto readStart = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        // Read is skipped if opening failed. Both clocks start after the options pass, so the
        // rates below describe Read alone.
        ok = ok && reader.Read(scene);
        readCpuSeconds = CpuSeconds() - cpuStart;
        readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - readStart).count();
        duringRead = dez7bench::BytesRead() - opened;
        // Assigned, not added up: the counters describe one iteration, which fits the single
        // iteration registered below.
        beforeRead = opened - start;
        if (!ok)
            state.SkipWithError(status.GetErrorString());
        // Destroying the scene is kept out of the benchmark's own time.
        state.PauseTiming();
        scene->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    std::remove(path.c_str());
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["read_before_Read_MB"] = static_cast<double>(beforeRead) / (1024.0 * 1024.0);
    state.counters["read_by_Read_MB"] = static_cast<double>(duringRead) / (1024.0 * 1024.0);
    // The rate is file size over time, not bytes actually read: 1000 MB in 2.5 s gives 400.
    // Without a measured time it is 0.
    state.counters["Read_MB_per_s"] = readSeconds > 0.0 ? static_cast<double>(size) / (1024.0 * 1024.0) / readSeconds : 0.0;
    state.counters["Read_MB_per_cpu_s"] =
        readCpuSeconds > 0.0 ? static_cast<double>(size) / (1024.0 * 1024.0) / readCpuSeconds : 0.0;
    // The peak covers the whole process, including the building and writing of the scene before
    // the read.
    state.counters["peak_RSS_MB"] = dez7bench::PeakRssMB();
}
// A fixed count of one stops the library from repeating such a long read to refine its timing.
BENCHMARK(BM_ReadGigabyteFile)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
