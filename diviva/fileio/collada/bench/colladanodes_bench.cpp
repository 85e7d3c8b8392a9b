// The COLLADA reader and writer on node trees of 10^3 to 10^5 nodes (ten children
// per node, each with a translate, three rotates and a scale): reading a document
// (open and parse, then Read; a document of translate, rotate and scale elements,
// and the writer's own of one matrix per node), and writing a scene (Write, one
// matrix per node and the decomposition). Counters: nodes per second, file size, the process's peak
// resident memory (run one size per process to read it for that size).
#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/collada/dezreadercollada.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{

using namespace colladabench;

// Measured on a shared 8-core machine, best CPU time of alternating runs, the reader as
// it was and after short texts were kept in their tree nodes, the file handed to the
// parser with memcpy, attribute values read in place and child walks made without a
// list per element: ReadNodes 10^4 200 -> 189 ms, 10^5 2067 -> 1866 ms; ReadWrittenNodes
// 10^3 13.4 -> 12.8 ms, 10^4 189 -> 185 ms, 10^5 2337 -> 2160 ms. The whole .dae -> text
// road at 10^4 written nodes: 2.30 -> 2.14 billion instructions (the reader's part 1.22
// -> 1.07). Node id maps as hash maps cut instructions but read 10^4 written nodes
// 15-25 % slower here: they stay ordered maps.
void BM_ColladaReadNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = TempPath("read.dae");
    const std::string text = NodeDocument(count);
    std::ofstream(path, std::ios::binary) << text;
    ReadEveryIteration(state, path);
    std::remove(path.c_str());
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
}
BENCHMARK(BM_ColladaReadNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reading what the writer makes of such a scene (one matrix and one "extra" per node),
// as the road from a .dae file to text reads the converter's own documents.
// Figures of the reader with the whole-document walks (the node count for the limit,
// the geometry instances, the visual scenes' nodes by id) made only when a file needs
// them, node ids that come in order appended to their maps with one comparison, names
// with nothing to decode kept as they are, a node's frame moved instead of copied, its
// technique profile compared in place and its in-progress mark kept in the element:
// the .dae -> text road of the perf_scenes.py scenes (/tmp/perf/n*.dae, written by the
// converter), callgrind instructions of the road and of DezReaderCollada::Read:
// 10^3 nodes 172 M -> 164 M (Read 83.9 M -> 75.4 M), 10^4 1,625 M -> 1,531 M (Read
// 848 M -> 756 M, 75.6 k per node); heap blocks of the road at 10^4 949 k -> 829 k
// (94.9 -> 82.9 per node); best user seconds of 5 alternating runs on a shared
// machine, 10^4 0.33 -> 0.31 s, 10^5 3.45-3.63 -> 3.24-3.34 s (medians 3.76-4.18 ->
// 3.47-3.56 s), peak 665 -> 658 MB at 10^5. Ordered maps stay: hash maps for the ids
// read these files more slowly (the ids come in order). What is left of Read per node
// is mostly the scene's own work: creating the node and its null and attaching it
// (33 k), the transform (23 k: the pivots' properties 8 k, the matrix text 3 k, the
// notification line of every baked node 2.8 k) and naming (3.7 k).
// The second argument gives the manager a notification object, as the converter's
// has: each of these nodes is noted as baked from its matrix.
// Then a new node's pivot properties synchronised only when its elements stored
// pivots, the baked node's note built whole, the notes' index made flat (open
// addressing over their hashes) and no attribute query after a child that cannot give
// one: Read with notes at 10^4 nodes 736 M -> 641 M instructions; best of four
// alternating runs on one core of a shared machine at 10^5 nodes, with notes 1779 ->
// 1500 ms, without 1599 -> 1500 ms.
// Then the node sid map filed only when a skin names joints by sid: this benchmark at
// 10^4 nodes without notes, the whole process under callgrind 2,945 M -> 2,909 M
// instructions (the document written once, then the runs' reads); .dae -> text at 10^4
// 1,155.8 M -> 1,146.6 M.
// Then the indentation between tags left out of the parsed tree, no attribute tested
// for an ID, the first characters of a node's child tags compared before the call and
// the node id map filed only when a look-up asks: .dae -> text at 10^4 nodes 1,072.7 M
// -> 1,017.3 M instructions, peak at 10^5 640 -> 534 MB; this benchmark with notes at
// 10^5 nodes, three alternating runs on one core, 1313-1432 -> 989-1131 ms, peak
// 679 -> 547 MB.
void BM_ColladaReadWrittenNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string path = TempPath("written.dae");
    WriteOnce(path, [&](DezIOSettings&, DezScene* scene) { NodeScene(scene, count); });
    ReadEveryIteration(state, path, state.range(1) != 0);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaReadWrittenNodes)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Figures of the writer with its elements made in their document from the start and
// the transform texts formatted in place (callgrind instructions of Write, which
// are steadier than times on a shared machine): 10^4 nodes in one matrix each,
// 822 M -> 700 M per write. The road text -> .dae of 10^4 and 10^5 empty nodes (the
// perf_scenes.py scenes, best user seconds of 3 alternating runs): 0.33 s -> 0.25 s
// and 4.33 s -> 3.97 s, peak 881 MB -> 850 MB at 10^5; the writer's instructions
// 887 M -> 720 M at 10^4 and 8.88 G -> 7.30 G at 10^5 (flat per node), the road's
// 1.89 G -> 1.72 G and 18.8 G -> 17.2 G.
// Then the transform sids and technique profiles held once by the document's
// dictionary, a node's attribute looked up once, and the top nodes kept only in a
// scene with curves: the writer's instructions 673 M -> 662 M at 10^4 and 6.76 G ->
// 6.64 G at 10^5 (flat per node, 66 k), the road's 1.490 G -> 1.473 G and 14.85 G ->
// 14.67 G; peak 846 MB -> 838 MB at 10^5. The name codec's records kept in its map's
// own nodes: the writer 662 M -> 657 M at 10^4 (the codec 50.7 M -> 45.7 M). User seconds of the road are within this
// machine's noise (10^4 0.32 -> 0.26-0.34 s, 10^5 4.1-4.8 -> 4.2-4.5 s). Sharing each
// node's name, id and sid text through the dictionary as well cut 12 MB more but made
// 10^5 nodes 0.5 s slower: libxml2's dictionary stops growing its table at a few
// thousand slots, so its chains lengthen with every unique name.
// Then the names of the elements and attributes every node element holds looked up
// once per document, the parent taken from the walk, the node's name read in place and
// the codec's cheaper class test, one search and no name copy per name: the writer's
// instructions on the txt-to-dae road 504.5 M -> 463.6 M at 10^4 (the codec 34.0 M ->
// 25.0 M), the road's 1,101.5 M -> 1,061.0 M and 10.89 G -> 10.49 G at 10^5; same peak.
// Then the nodes written as text as the walk makes them, with no tree of them built,
// saved and freed (perf_scenes.py scenes, text -> .dae): the road's instructions at
// 10^4 999.9 M -> 885.6 M, the writer's 446.5 M -> 333.5 M; at 10^5 on one pinned core
// user+sys 2.32-2.53 s -> 1.68-1.80 s (best of alternating runs), peak 523 MB -> 387 MB.
void BM_ColladaWriteNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool singleMatrix = state.range(1) != 0;
    const std::string path = TempPath("write.dae");
    WriteEveryIteration(state, path,
                        [&](DezIOSettings& settings, DezScene* scene)
                        {
                            settings.SetBoolProp(kExportColladaSingleMatrix, singleMatrix);
                            NodeScene(scene, count);
                        });
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak MB"] = PeakRssMB();
    std::remove(path.c_str());
}
BENCHMARK(BM_ColladaWriteNodes)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
