// Writing binary DEZ files: a 10^7-double array raw and compressed, and 10^6
// small records, beside a plain fwrite of the same bytes and zlib's compress2.
#include "diviva/fileio/dezcontainer/dezio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{
// 10^7 doubles of 8 bytes give 80,000,000 bytes, the input size of each array benchmark here and
// the figure behind their throughput.
constexpr int kDoubles = 10000000;

const std::vector<double>& Doubles()
{
    // Built on the first call and shared afterwards. The benchmarks call Doubles() before their
    // timed loops, so generating the data is not measured.
    static std::vector<double> data = []
    {
        // The product i * 2654435761u is unsigned and wraps modulo 2^32, so the noise is the same
        // on every run. For i = 1 the terms are 10.0, 0.001 and 12 * 1e-6 (2654435761 % 97 is 12),
        // which gives 10.001012.
        std::vector<double> v(kDoubles);
        // Mesh-like coordinates: smooth with some noise, so deflate has work to do.
        for (int i = 0; i < kDoubles; ++i)
            v[static_cast<size_t>(i)] = (i % 3) * 10.0 + (i % 1000) * 0.001 + (i * 2654435761u % 97) * 1e-6;
        return v;
    }();
    return data;
}

// The process id keeps two runs at the same time from writing to one file, and the tag does the
// same for the benchmarks within a run.
std::string OutPath(const char* tag)
{
    return std::string("/tmp/dezwrite_bench_") + tag + "_" + std::to_string(::getpid()) + ".dez";
}

// Times whole files: each pass builds a new DezIO, creates the project, writes `copies` fields and
// closes it, so setup and closing count as well as the array write.
void WriteArrayFile(benchmark::State& state, bool compress, int copies = 1)
{
    const std::vector<double>& data = Doubles();
    const std::string path = OutPath(compress ? "zarray" : "array");
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        io.CompressArrays(compress);
        // The same level as the compress2 and libdeflate benchmarks below use, so the compressed
        // run can be set against the bare compressors.
        io.CompressLevel(1);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7700;
        io.ProjectCreate(path.c_str(), nullptr, true, false, &info);
        // Each copy is a field of its own, written from the same pointer, so the arrays are equal
        // byte for byte.
        for (int c = 0; c < copies; ++c)
        {
            io.FieldWriteBegin("Vertices");
            io.FieldWriteArrayD(kDoubles, data.data());
            io.FieldWriteEnd();
        }
        if (!io.ProjectClose())
            state.SkipWithError("write failed");
    }
    // All passes write to the same path, so one removal is enough, and after the loop it is not
    // timed.
    std::remove(path.c_str());
    // Counts the doubles handed in, not the bytes that reach the disk, so raw and compressed runs
    // share one scale. With copies = 2 a pass counts 160,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8 * copies);
}
} // namespace

static void BM_DezWriteArrayRaw(benchmark::State& state)
{
    WriteArrayFile(state, false);
}
BENCHMARK(BM_DezWriteArrayRaw)->Unit(benchmark::kMillisecond);

static void BM_DezWriteArrayCompressed(benchmark::State& state)
{
    WriteArrayFile(state, true);
}
BENCHMARK(BM_DezWriteArrayCompressed)->Unit(benchmark::kMillisecond);

// The same array twice, as a mesh's equal index arrays: the second reuses the first stream.
static void BM_DezWriteArrayCompressedTwice(benchmark::State& state)
{
    // Both copies count as input, so whatever the second one saves shows as a higher rate than in
    // the single-copy run.
    WriteArrayFile(state, true, 2);
}
BENCHMARK(BM_DezWriteArrayCompressedTwice)->Unit(benchmark::kMillisecond);

// The floor for the raw array write: the same 80,000,000 bytes in one fwrite, without any
// container around them.
static void BM_FwriteSameBytes(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const std::string path = OutPath("fwrite");
    for (auto _ : state)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), sizeof(double), data.size(), f);
        // Closing flushes what stdio still buffers, so that work falls inside the timed pass too.
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);

static void BM_Compress2Level1(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const uLong in = static_cast<uLong>(data.size() * sizeof(double));
    // compressBound gives the worst-case stream size, so compress2 cannot run out of room.
    // Allocating outside the loop leaves only compression to be timed.
    std::vector<Bytef> out(compressBound(in));
    for (auto _ : state)
    {
        // compress2 reads len as the capacity and overwrites it with the stream's size, so it must
        // be set anew before each call.
        uLongf len = static_cast<uLongf>(out.size());
        compress2(out.data(), &len, reinterpret_cast<const Bytef*>(data.data()), in, 1);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(in));
}
BENCHMARK(BM_Compress2Level1)->Unit(benchmark::kMillisecond);

// libdeflate at level 1, the compressor the writer uses, on the same bytes.
static void BM_LibdeflateLevel1(benchmark::State& state)
{
    const std::vector<double>& data = Doubles();
    const size_t in = data.size() * sizeof(double);
    // One compressor serves all passes, so its allocation is not timed.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    std::vector<unsigned char> out(libdeflate_zlib_compress_bound(compressor, in));
    size_t len = 0;
    for (auto _ : state)
    {
        // The result is 0 when the stream does not fit, which the bound used to size `out` rules
        // out.
        len = libdeflate_zlib_compress(compressor, data.data(), in, out.data(), out.size());
        benchmark::DoNotOptimize(len);
    }
    libdeflate_free_compressor(compressor);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in));
    // Size of the last pass's stream in units of 2^20 bytes. On this scale the input is about
    // 76.3, which gives the compression ratio.
    state.counters["stream_MB"] = static_cast<double>(len) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LibdeflateLevel1)->Unit(benchmark::kMillisecond);

// 10^6 small records, each a name, an int, a double and a string, a tenth of
// them with a nested block of two children, as the scene writers produce.
static void BM_DezWriteSmallRecords(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const std::string path = OutPath("records");
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        DezIOFileHeaderInfo info;
        info.mFileVersion = 7700;
        io.ProjectCreate(path.c_str(), nullptr, true, false, &info);
        for (int i = 0; i < records; ++i)
        {
            io.FieldWriteBegin("P");
            io.FieldWriteI(i);
            io.FieldWriteD(i * 0.5);
            io.FieldWriteC("Lcl Translation");
            // True for i = 0, 10, 20 and so on: 100,000 of 1,000,000 records. The block is opened
            // and closed before FieldWriteEnd, so it belongs to this record.
            if (i % 10 == 0)
            {
                io.FieldWriteBlockBegin();
                io.FieldWriteI("A", 1);
                io.FieldWriteD("B", 2.0);
                io.FieldWriteBlockEnd();
            }
            io.FieldWriteEnd();
        }
        if (!io.ProjectClose())
            state.SkipWithError("write failed");
    }
    std::remove(path.c_str());
    // An item is one top-level record; the nested children are part of their record's cost and are
    // not counted.
    state.SetItemsProcessed(state.iterations() * records);
}
// Two sizes a factor of ten apart show whether the cost per record stays level as the file grows.
BENCHMARK(BM_DezWriteSmallRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
