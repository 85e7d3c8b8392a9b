// DEZ 6 read benchmarks: files written once per size through the container's
// field writer, then opened, given their options pass and read into a new scene.
// Counters: file size, MB/s, items per second, peak and current resident memory.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/fileio/dez6/bench/dez6benchutil.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace diviva;
using namespace dez6bench;

double PeakRssMB()
{
    // On Linux ru_maxrss is in kilobytes, so one division gives megabytes. It is the high-water
    // mark of the whole process and does not fall, so a small run after a large one still shows
    // the large one's peak.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    // A file that can't be examined counts as 0 bytes, which shows up as a zero size counter and
    // not as an error.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

/// A file of the tag written once per process by `body` (binary or ASCII).
std::string MakeFile(const std::string& tag, bool binary, const std::function<void(DezIO&)>& body)
{
    // Static, so the map outlives the call and a benchmark entered again with the same arguments
    // finds its file. The tag must therefore hold whatever changes the content, such as the node
    // count; two bodies under one tag would share the first one's file.
    static MadeFiles files;
    std::map<std::string, std::string>& made = files.paths;
    const std::string key = tag + (binary ? "_bin" : "_ascii");
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    // The process id keeps two benchmark processes running at once from writing to the same path.
    const std::string path = "/tmp/dez6read_bench_" + key + "_" + std::to_string(::getpid()) + ".dez";
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 6100;
    if (io.ProjectCreate(path.c_str(), nullptr, binary, false, &info))
    {
        body(io);
        io.ProjectClose();
    }
    // The path is recorded even when the project could not be created. The failure then surfaces
    // at the caller, whose read of that path fails.
    made[key] = path;
    return path;
}

void WriteTypes(DezIO& io, const std::vector<std::string>& types,
                const std::function<void(DezIO&, const std::string&)>& templates = nullptr)
{
    io.FieldWriteBegin("Definitions");
    io.FieldWriteBlockBegin();
    // The count written for a type below is 1 however many objects follow, so it can't be relied
    // on as the number of records.
    io.FieldWriteI("Version", 100);
    for (const std::string& type : types)
    {
        io.FieldWriteBegin("ObjectType");
        io.FieldWriteC(type.c_str());
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Count", 1);
        // Called while the type's block is still open, so what the callback writes becomes part of
        // that type. It must close the blocks it opens itself.
        if (templates)
            templates(io, type);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

/// `nodes` models under the root: one "Model" record with a translation and one "OO" record each.
void WriteNodes(DezIO& io, int nodes)
{
    WriteTypes(io, {"Model"});
    io.FieldWriteBegin("Objects");
    io.FieldWriteBlockBegin();
    for (int i = 0; i < nodes; ++i)
    {
        // The connection loop below builds the same string again. Records are joined by this name,
        // so both loops have to change together.
        const std::string name = "Model::n" + std::to_string(i);
        io.FieldWriteBegin("Model");
        io.FieldWriteC(name.c_str());
        io.FieldWriteC("Null");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Version", 232);
        io.FieldWriteBegin("Properties60");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("Property");
        io.FieldWriteC("Lcl Translation");
        io.FieldWriteC("Lcl Translation");
        io.FieldWriteC("A");
        // The index is the X value, which makes the translations differ: node 7 sits at (7, 1, 2).
        io.FieldWriteD(i);
        io.FieldWriteD(1.0);
        io.FieldWriteD(2.0);
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.FieldWriteBegin("Connections");
    io.FieldWriteBlockBegin();
    for (int i = 0; i < nodes; ++i)
    {
        const std::string name = "Model::n" + std::to_string(i);
        // Both names are given child first, so node 7 is written as "Model::n7" under
        // "Model::Scene".
        WriteConnection(io, name, "Model::Scene");
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
}

/// Opens, runs the options pass and reads the file into a new scene; false on failure.
bool ReadOnce(const std::string& path, DezManager* manager, DezIOSettings* settings, bool read = true)
{
    // A new importer for each call, but with the caller's settings and manager, which live on
    // across the iterations. Whatever is created here has to be destroyed here, or it would pile
    // up in that manager.
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    bool ok = false;
    {
        // The inner block ends the reader's life before the importer it was built with is
        // destroyed.
        DezStatus status;
        DezReaderDez6 reader(*manager, *importer, 0, status);
        // The open call takes a writable character buffer, so it gets a copy and the caller's path
        // stays untouched.
        std::string copy = path;
        // The order is fixed: open, options pass, then read. The && stops at the first step that
        // fails, so the options pass does not run on a file that did not open.
        ok = reader.FileOpen(copy.data()) && reader.GetReadOptions(true);
        if (ok && read)
        {
            DezScene* scene = DezScene::Create(manager, "myScene");
            ok = reader.Read(scene);
            // Runs after a failed read too. Without it a later iteration would start with the
            // earlier scenes still in memory; its cost is part of the measured time.
            scene->Destroy();
        }
    }
    importer->Destroy();
    return ok;
}

void BM_NodesUnderOneRoot(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const bool binary = state.range(1) != 0;
    // The file is made before the timed loop, so writing it is not measured. The tag needs no mark
    // for the format, because MakeFile adds one.
    const std::string path =
        MakeFile("nodes" + std::to_string(nodes), binary, [nodes](DezIO& io) { WriteNodes(io, nodes); });
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    for (auto _ : state)
        if (!ReadOnce(path, manager, settings))
            state.SkipWithError("read failed");
    manager->Destroy();
    const double bytes = static_cast<double>(FileSize(path));
    state.counters["MB"] = bytes / (1024.0 * 1024.0);
    // This kind of counter is multiplied by the number of iterations and divided by the elapsed
    // time. It must therefore be given the amount of a single iteration.
    state.counters["MB/s"] =
        benchmark::Counter(bytes / (1024.0 * 1024.0), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = PeakRssMB();
}
// Three sizes times two formats give six runs. One iteration is set for each, as the largest reads
// a million nodes.
BENCHMARK(BM_NodesUnderOneRoot)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"nodes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// 10^3 classes with a template each, 10 objects per class, 100 properties per object.
void BM_MillionTemplatedProperties(benchmark::State& state)
{
    // 1000 classes times 10 objects times 100 properties give the million. That counts what the
    // objects end up with, not the records in the file.
    constexpr int kClasses = 1000, kObjects = 10, kProperties = 100;
    const bool binary = state.range(0) != 0;
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    std::vector<std::string> types;
    for (int c = 0; c < kClasses; ++c)
    {
        types.push_back("T" + std::to_string(c));
        // The made-up types are registered with this run's manager before reading. This stays
        // outside the file's callback because the second call for the same format would reuse the
        // file and skip the callback, yet has a new manager.
        DezCheckRuntimeClass(*manager, DezString(types.back().c_str()), DezString(""), DezObject::ClassId);
    }
    // Used for templates and objects alike, so a property has the same name, type and flag fields
    // in both places and just the value differs.
    auto property = [](DezIO& io, const std::string& name, double value)
    {
        io.FieldWriteBegin("Property");
        io.FieldWriteC(name.c_str());
        io.FieldWriteC("double");
        io.FieldWriteC("U");
        io.FieldWriteD(value);
        io.FieldWriteEnd();
    };
    const std::string path = MakeFile("templated", binary,
                                      [&](DezIO& io)
                                      {
                                          WriteTypes(io, types,
                                                     [&](DezIO& w, const std::string& type)
                                                     {
                                                         w.FieldWriteBegin("PropertyTemplate");
                                                         w.FieldWriteC((type + "_").c_str());
                                                         w.FieldWriteBlockBegin();
                                                         w.FieldWriteBegin("Properties60");
                                                         w.FieldWriteBlockBegin();
                                                         // The template sets p0 to p99 to 0.5, which adds
                                                         // 100000 records over all classes.
                                                         for (int p = 0; p < kProperties; ++p)
                                                             property(w, "p" + std::to_string(p), 0.5);
                                                         w.FieldWriteBlockEnd();
                                                         w.FieldWriteEnd();
                                                         w.FieldWriteBlockEnd();
                                                         w.FieldWriteEnd();
                                                     });
                                          io.FieldWriteBegin("Objects");
                                          io.FieldWriteBlockBegin();
                                          for (const std::string& type : types)
                                              for (int o = 0; o < kObjects; ++o)
                                              {
                                                  const std::string name = type + "::o" + std::to_string(o);
                                                  io.FieldWriteBegin(type.c_str());
                                                  io.FieldWriteC(name.c_str());
                                                  io.FieldWriteC("");
                                                  io.FieldWriteBlockBegin();
                                                  io.FieldWriteBegin("Properties60");
                                                  io.FieldWriteBlockBegin();
                                                  // Steps by two, so an object stores p0, p2 up to p98
                                                  // with the value 1.0, which is 50 records, and
                                                  // leaves the odd ones to its template. The objects
                                                  // add 500000 records, bringing the file to 600000
                                                  // for a million properties.
                                                  for (int p = 0; p < kProperties; p += 2)
                                                      property(io, "p" + std::to_string(p), 1.0);
                                                  io.FieldWriteBlockEnd();
                                                  io.FieldWriteEnd();
                                                  io.FieldWriteBlockEnd();
                                                  io.FieldWriteEnd();
                                              }
                                          io.FieldWriteBlockEnd();
                                          io.FieldWriteEnd();
                                      });
    for (auto _ : state)
        if (!ReadOnce(path, manager, settings))
            state.SkipWithError("read failed");
    manager->Destroy();
    const double bytes = static_cast<double>(FileSize(path));
    state.counters["MB"] = bytes / (1024.0 * 1024.0);
    state.counters["MB/s"] =
        benchmark::Counter(bytes / (1024.0 * 1024.0), benchmark::Counter::kIsIterationInvariantRate);
    // Counts the properties taken from the templates as well as the stored ones, so the rate is
    // higher than the rate of records parsed.
    state.counters["properties/s"] =
        benchmark::Counter(static_cast<double>(kClasses) * kObjects * kProperties,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_MillionTemplatedProperties)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("binary")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// Open and options pass only, on a binary file whose objects hold one big blob:
/// the time stays flat when the passes read no more than the sections they need.
void BM_OpenBeforeReadOnBigFile(benchmark::State& state)
{
    const int megabytes = static_cast<int>(state.range(0));
    const std::string path =
        MakeFile("big" + std::to_string(megabytes), true,
                 [megabytes](DezIO& io)
                 {
                     WriteTypes(io, {"Model"});
                     io.FieldWriteBegin("Objects");
                     io.FieldWriteBlockBegin();
                     io.FieldWriteBegin("Model");
                     io.FieldWriteC("Model::big");
                     io.FieldWriteC("Null");
                     io.FieldWriteBlockBegin();
                     io.FieldWriteBegin("Properties60");
                     io.FieldWriteBlockBegin();
                     io.FieldWriteBegin("Property");
                     io.FieldWriteC("blob");
                     io.FieldWriteC("Blob");
                     io.FieldWriteC("U");
                     // The total size stands ahead of the data and is computed as an int. The
                     // largest argument, 1024, gives 1073741824, which fits; 2048 would overflow.
                     io.FieldWriteI(megabytes * 1024 * 1024);
                     io.FieldWriteBlockBegin();
                     // One chunk of 1 MiB is written again and again, so the blob is never built
                     // as a single string. The number of chunks has to match the size announced
                     // above.
                     const std::string chunk(1024 * 1024, 'x');
                     for (int m = 0; m < megabytes; ++m)
                         io.FieldWriteR("BinaryData", chunk.data(), static_cast<int>(chunk.size()));
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                 });
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    // The last argument false makes ReadOnce stop after the options pass, so no scene is created
    // and the blob is not asked for.
    for (auto _ : state)
        if (!ReadOnce(path, manager, settings, false))
            state.SkipWithError("open failed");
    manager->Destroy();
    // The size is a plain number and not a rate: most of the file is meant to stay unread, so
    // megabytes per second would say nothing.
    state.counters["MB"] = static_cast<double>(FileSize(path)) / (1024.0 * 1024.0);
    state.counters["peakRSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_OpenBeforeReadOnBigFile)
    ->Arg(16)
    ->Arg(128)
    ->Arg(1024)
    ->ArgName("MB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

/// The "Take" "t" channels of `nodes` nodes: a "Transform" block whose translation
/// has `keys` keys on X, written as the legacy tree of one curve node.
void WriteTakeChannels(DezIO& io, int nodes, int keys)
{
    // A manager of its own keeps the source scene apart from the scenes being measured; it goes
    // away before the function returns.
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "channels");
    DezAnimStack* stack = DezAnimStack::Create(scene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "layer");
    stack->AddMember(layer);
    DezNode* node = DezNode::Create(scene, "source");
    // The true asks for the curve node to be created, since the new layer has none for this
    // translation.
    DezAnimCurveNode* curveNode = node->LclTranslation.GetCurveNode(layer, true);
    DezAnimCurve* curve = curveNode->CreateCurve(curveNode->GetName(), 0u);
    curve->KeyModifyBegin();
    for (int k = 0; k < keys; ++k)
    {
        DezTime t;
        // Thirty keys per second: key 30 lies at 1 s and the last of 1000 keys at 33.3 s.
        t.SetSecondDouble(k / 30.0);
        // The value cycles through 0 to 16, so key 17 is back at 0 and neighbouring keys differ.
        curve->KeySet(curve->KeyAdd(t), t, static_cast<float>(k % 17), DezAnimCurveDef::eInterpolationCubic);
    }
    curve->KeyModifyEnd();
    // Grabbed once and stored for all the nodes below, so the cost of building the keys does not
    // grow with the node count.
    DezAnimUtilities::CurveNodeIntfce legacy = DezAnimUtilities::GrabCurveNode(curveNode);
    for (int i = 0; i < nodes; ++i)
    {
        // Must match the names WriteNodes gives its models, since the name is what ties a channel
        // to its node.
        const std::string name = "Model::n" + std::to_string(i);
        io.FieldWriteBegin("Model");
        io.FieldWriteC(name.c_str());
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("Channel");
        io.FieldWriteC("Transform");
        io.FieldWriteBlockBegin();
        DezAnimUtilities::StoreCurveNode(legacy, &io);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    // The grab is paired with a release while the curve node still exists; destroying the manager
    // takes the node with it.
    DezAnimUtilities::ReleaseCurveNode(curveNode);
    manager->Destroy();
}

/// Counts, while it lives, the key blocks the key-frame curves allocate (blocks of
/// KEY_BLOCK_SIZE bytes, zero-filled through the library's calloc hook).
class KeyBlockCount
{
public:
    // The handler in force is saved by the initialiser, before the body replaces it. Taken any
    // later it would be Count itself, and Count would then call itself without end.
    KeyBlockCount() : mPrevious(DezGetCallocHandler())
    {
        sCount = 0;
        // Set before the hook is installed, because Count reads it from its first call on.
        sPrevious = mPrevious;
        DezSetCallocHandler(&Count);
    }
    // Puts back the handler found at construction, so nested lifetimes would have to end in
    // reverse order.
    ~KeyBlockCount() { DezSetCallocHandler(mPrevious); }
    long long Blocks() const { return sCount; }

private:
    // The hook is a plain function without an object, so its state is static. Two instances alive
    // at once would share one count, and the second would reset it.
    static void* Count(size_t count, size_t size)
    {
        // A key block is recognised by its total size alone, so another zero-filled allocation of
        // just that size is counted as well.
        if (count * size == static_cast<size_t>(KEY_BLOCK_SIZE))
            ++sCount;
        // With no handler installed before, the library's default one does the work, so counting
        // does not change what is allocated.
        return sPrevious ? sPrevious(count, size) : DezGetDefaultCallocHandler()(count, size);
    }
    static inline long long sCount = 0;
    static inline DezCallocProc sPrevious = nullptr;
    DezCallocProc mPrevious;
};

/// Takes of animated nodes × 1000 keys, in the main stream or in a take file.
void BM_TakeOfAnimatedNodes(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const bool takeFile = state.range(1) != 0;
    const int keys = 1000;
    // Holds the node count but not the key count, which is constant here. If the keys became an
    // argument, they would have to go into the tag.
    const std::string tag = "take" + std::to_string(nodes);
    std::string takePath;
    // Made before the main file, whose take record needs this path. Both files hold the channels
    // written by the same function, so the two variants differ in where the keys are, not in what
    // they are.
    if (takeFile)
        takePath = MakeFile(tag + "_tak", true, [&](DezIO& io) { WriteTakeChannels(io, nodes, keys); });
    const std::string path =
        MakeFile(tag + (takeFile ? "_file" : "_main"), true,
                 [&](DezIO& io)
                 {
                     WriteNodes(io, nodes);
                     io.FieldWriteBegin("Takes");
                     io.FieldWriteBlockBegin();
                     // Names the take that follows, so the current take and the one with the
                     // channels are the same.
                     io.FieldWriteC("Current", "t");
                     io.FieldWriteBegin("Take");
                     io.FieldWriteC("t");
                     io.FieldWriteBlockBegin();
                     if (takeFile)
                         io.FieldWriteC("FileName", takePath.substr(takePath.rfind('/') + 1).c_str());
                     else
                         WriteTakeChannels(io, nodes, keys);
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                     io.FieldWriteBlockEnd();
                     io.FieldWriteEnd();
                 });
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    long long keyBlocks = 0;
    for (auto _ : state)
    {
        // Lives for one iteration and so starts from zero each time. Its scope also covers the
        // destruction of the scene inside ReadOnce.
        KeyBlockCount counting;
        if (!ReadOnce(path, manager, settings))
            state.SkipWithError("read failed");
        // Read while the counter is alive; the value kept is that of the last iteration.
        keyBlocks = counting.Blocks();
    }
    manager->Destroy();
    // Each curve's keys are parsed once into their blocks; a copy would make as many again.
    const long long held = static_cast<long long>(nodes) * ((keys + KEY_BLOCK_COUNT - 1) / KEY_BLOCK_COUNT);
    state.counters["key_blocks_made"] = static_cast<double>(keyBlocks);
    // The number of blocks needed is rounded up per curve. If a block held 300 keys, 1000 keys
    // would give (1000 + 299) / 300 = 4 blocks for each node.
    state.counters["key_blocks_held"] = static_cast<double>(held);
    // Blocks beyond the needed number are taken as copies. The difference is held at zero, so a
    // run that makes fewer blocks does not report negative bytes.
    state.counters["key_bytes_copied"] = static_cast<double>(std::max(0LL, keyBlocks - held) * KEY_BLOCK_SIZE);
    // With a take file the keys are outside the main file, so both sizes are added to keep the two
    // variants comparable.
    const double bytes = static_cast<double>(FileSize(path) + (takeFile ? FileSize(takePath) : 0));
    state.counters["MB"] = bytes / (1024.0 * 1024.0);
    state.counters["keys/s"] =
        benchmark::Counter(static_cast<double>(nodes) * keys, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = PeakRssMB();
}
// The largest runs hold 10000 nodes with 1000 keys each, ten million keys in all.
BENCHMARK(BM_TakeOfAnimatedNodes)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"nodes", "takeFile"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double MsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock does not jump when the system time is set, so the difference can't turn
    // negative.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// 10^4 file textures read from the file, then 10^3 cameras whose backgrounds name
/// the textures' media resolved by the media pass (cameras made in memory: the pass
/// resolves whatever cameras the scene holds).
void BM_TexturesAndCameraBackgrounds(benchmark::State& state)
{
    const int textures = static_cast<int>(state.range(0));
    const int cameras = static_cast<int>(state.range(1));
    const std::string path = MakeFile(
        "textures" + std::to_string(textures), true,
        [textures](DezIO& io)
        {
            WriteTypes(io, {"Texture"});
            WriteBlock(io, "Objects", {},
                       [&]
                       {
                           for (int i = 0; i < textures; ++i)
                           {
                               const std::string n = std::to_string(i);
                               WriteBlock(io, "Texture", {"Texture::t" + n, ""},
                                          [&]
                                          {
                                              io.FieldWriteC("FileName", ("/maps/t" + n + ".png").c_str());
                                              io.FieldWriteC("RelativeFilename", ("t" + n + ".png").c_str());
                                              // Texture 5 names the media "Video::clip5" and the
                                              // file "/maps/t5.png". The cameras below ask for
                                              // "clip5" without the prefix, and the check at the
                                              // end expects the file name.
                                              io.FieldWriteC("Media", ("Video::clip" + n).c_str());
                                          });
                           }
                       });
        });
    double readMs = 0.0, mediaMs = 0.0;
    for (auto _ : state)
    {
        // ReadDez6Scene leaves its settings, importer and scene in the manager, so each iteration
        // takes a new manager and destroys it.
        DezManager* manager = DezManager::Create();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = ReadDez6Scene(path, *manager,
                                      [&](DezReaderDez6& reader, DezScene& scene)
                                      {
                                          // Taken first in the callback, so it covers the open,
                                          // the options pass and the read but none of the camera
                                          // setup.
                                          readMs = MsSince(start);
                                          // Making the cameras is setup, so the benchmark's clock
                                          // stands still until the media pass is about to start.
                                          state.PauseTiming();
                                          std::vector<DezCamera*> made;
                                          for (int c = 0; c < cameras; ++c)
                                          {
                                              const std::string name = "cam" + std::to_string(c);
                                              DezNode* node = DezNode::Create(&scene, name.c_str());
                                              DezCamera* camera = DezCamera::Create(&scene, name.c_str());
                                              // Spread over the list, the last camera naming the last texture.
                                              const long long target = (c + 1LL) * textures / cameras - 1;
                                              // With 10000 textures and 1000 cameras, camera 0
                                              // names clip 9 and camera 999 names clip 9999. The
                                              // 1LL makes the product 64 bits wide. There must be
                                              // at least as many textures as cameras, or the first
                                              // target would be -1.
                                              camera->SetBackgroundMediaName(("clip" + std::to_string(target)).c_str());
                                              node->SetNodeAttribute(camera);
                                              scene.GetRootNode()->AddChild(node);
                                              made.push_back(camera);
                                          }
                                          state.ResumeTiming();
                                          const auto media = std::chrono::steady_clock::now();
                                          // Called directly on the open reader, because the
                                          // cameras did not exist when the file was read. The
                                          // callback is the place for it, as the reader is gone
                                          // once ReadDez6Scene returns.
                                          reader.GetImpl()->ReadMedia(&scene, nullptr);
                                          mediaMs = MsSince(media);
                                          const std::string last = "t" + std::to_string(textures - 1) + ".png";
                                          // The empty test comes first, since back() may not be
                                          // called on an empty vector. The last camera stands for
                                          // the rest: it names the final texture, the one a search
                                          // from the front reaches last.
                                          if (made.empty() ||
                                              std::string(made.back()->GetBackgroundFileName()).find(last) ==
                                                  std::string::npos)
                                              state.SkipWithError("backgrounds not resolved");
                                      });
        if (!ok)
            state.SkipWithError("read failed");
        // Tearing the manager down is kept out of the benchmark's time here, unlike in the runs
        // that go through ReadOnce.
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    // Both times are from the last iteration and are measured apart from the benchmark's own
    // clock, which covers the two phases together.
    state.counters["read_ms"] = readMs;
    state.counters["media_ms"] = mediaMs;
    state.counters["peakRSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_TexturesAndCameraBackgrounds)
    ->Args({10000, 1000})
    ->ArgNames({"textures", "cameras"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// A bind pose of as many entries as the file has nodes.
void BM_BindPose(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const std::string path = MakeFile(
        "pose" + std::to_string(entries), true,
        [entries](DezIO& io)
        {
            WriteTypes(io, {"Model", "Pose"});
            WriteBlock(io, "Objects", {},
                       [&]
                       {
                           for (int i = 0; i < entries; ++i)
                               WriteBlock(io, "Model", {"Model::n" + std::to_string(i), "Null"}, [] {});
                           // The pose follows the models it refers to, and its entries use the
                           // same names as the model records.
                           WriteBlock(io, "Pose", {"Pose::bind", "BindPose"},
                                      [&]
                                      {
                                          io.FieldWriteI("NbPoseNodes", entries);
                                          for (int i = 0; i < entries; ++i)
                                              WriteBlock(io, "PoseNode", {},
                                                         [&]
                                                         {
                                                             io.FieldWriteC("Node", ("Model::n" + std::to_string(i)).c_str());
                                                             io.FieldWriteBegin("Matrix");
                                                             for (int k = 0; k < 16; ++k)
                                                                 io.FieldWriteD(k == 12 ? i : (k % 5 == 0 ? 1.0 : 0.0));
                                                             io.FieldWriteEnd();
                                                         });
                                      });
                       });
            WriteBlock(io, "Connections", {},
                       [&]
                       {
                           for (int i = 0; i < entries; ++i)
                               WriteConnection(io, "Model::n" + std::to_string(i), "Model::Scene");
                       });
        });
    // Carries the entry count out of the callback, because the scene and its pose are destroyed
    // with the manager before the check after the loop.
    int read = 0;
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        if (!ReadDez6Scene(path, *manager,
                           [&](DezReaderDez6&, DezScene& scene)
                           { read = scene.GetPoseCount() > 0 ? scene.GetPose(0)->GetCount() : 0; }))
            state.SkipWithError("read failed");
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    // A read can succeed and still drop entries, so the count is compared with what was written
    // before the rate is reported.
    if (read != entries)
        state.SkipWithError("entries missing");
    state.counters["entries/s"] = benchmark::Counter(entries, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakRSS_MB"] = PeakRssMB();
}
BENCHMARK(BM_BindPose)->Arg(10000)->Arg(100000)->ArgName("entries")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
