// Reading binary DEZ files: a 10^7-double array raw and compressed, a file
// of 10^6 small records and files of 10^3, 10^4 and 10^5 node-like objects (a
// name, a class and a block of string properties each, read as the scene reader
// reads them; the time per object should not grow with their count), beside
// reading the same bytes with fread and inflating them with zlib and with
// libdeflate directly.
#include "diviva/fileio/dezcontainer/dezio.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{
constexpr int kDoubles = 10000000;
constexpr int kRecords = 1000000;

std::vector<double> Doubles()
{
    std::vector<double> v(kDoubles);
    for (int i = 0; i < kDoubles; ++i)
        v[static_cast<size_t>(i)] = (i % 3) * 10.0 + (i % 1000) * 0.001 + (i * 2654435761u % 97) * 1e-6;
    return v;
}

std::string Path(const char* tag)
{
    return std::string("/tmp/dezread_bench_") + tag + "_" + std::to_string(::getpid()) + ".dez";
}

/// Writes the benchmark files once per process.
const std::string& File(int which)
{
    static std::string paths[3];
    if (!paths[which].empty())
        return paths[which];
    static const char* tags[3] = {"array", "zarray", "records"};
    paths[which] = Path(tags[which]);
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    io.CompressArrays(which == 1);
    io.CompressLevel(1);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    io.ProjectCreate(paths[which].c_str(), nullptr, true, false, &info);
    if (which < 2)
    {
        std::vector<double> data = Doubles();
        io.FieldWriteBegin("Vertices");
        io.FieldWriteArrayD(kDoubles, data.data());
        io.FieldWriteEnd();
    }
    else
    {
        io.FieldWriteBegin("Objects");
        io.FieldWriteBlockBegin();
        for (int i = 0; i < kRecords; ++i)
        {
            io.FieldWriteBegin("P");
            io.FieldWriteI(i);
            io.FieldWriteD(i * 0.5);
            io.FieldWriteEnd();
        }
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.ProjectClose();
    return paths[which];
}

long long FileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Reads the array of file `which`; `into` inflates it into storage of the caller's,
// as the scene reader takes large arrays, instead of the field's own copy.
void ReadArray(benchmark::State& state, int which, bool into = false)
{
    const std::string& path = File(which);
    std::vector<double> storage;
    auto room = [&storage](int n) -> double* {
        storage.resize(size_t(n));
        return storage.data();
    };
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        if (!io.ProjectOpen(path.c_str(), nullptr, false, true))
        {
            state.SkipWithError("open failed");
            break;
        }
        io.FieldReadBegin("Vertices");
        int n = 0;
        const double* values = into ? nullptr : io.FieldReadArrayD(n);
        if (into)
        {
            n = io.FieldReadArrayInto<double>(room);
            values = storage.data();
        }
        if (n != kDoubles)
            state.SkipWithError("short array");
        benchmark::DoNotOptimize(values[n - 1]);
        io.ProjectClose();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}

void BM_ReadRawArray(benchmark::State& state)
{
    ReadArray(state, 0);
}
void BM_ReadZlibArray(benchmark::State& state)
{
    ReadArray(state, 1);
}
void BM_ReadZlibArrayInto(benchmark::State& state)
{
    ReadArray(state, 1, true);
}

void BM_ReadSmallRecords(benchmark::State& state)
{
    const std::string& path = File(2);
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        io.ProjectOpen(path.c_str(), nullptr, false, true);
        io.FieldReadBegin("Objects");
        io.FieldReadBlockBegin();
        long long sum = 0;
        while (io.FieldReadBegin("P"))
        {
            sum += io.FieldReadI();
            sum += static_cast<long long>(io.FieldReadD());
            io.FieldReadEnd();
        }
        io.FieldReadBlockEnd();
        benchmark::DoNotOptimize(sum);
        io.ProjectClose();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

/// A file of `count` objects, each a record with an id, a name and a class and a
/// nested block of five properties given by their name, type and label (written once
/// per process and count).
const std::string& ObjectFile(int count)
{
    static std::map<int, std::string> paths;
    std::string& path = paths[count];
    if (!path.empty())
        return path;
    path = Path(("objects" + std::to_string(count)).c_str());
    DezStatus status;
    DezIO io(DezIO::eBinary64, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    info.mFileVersion = 7700;
    io.ProjectCreate(path.c_str(), nullptr, true, false, &info);
    io.FieldWriteBegin("Objects");
    io.FieldWriteBlockBegin();
    static const char* kProperties[5] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility",
                                         "DefaultAttributeIndex"};
    for (int i = 0; i < count; ++i)
    {
        io.FieldWriteBegin("Model");
        io.FieldWriteLL(1000 + i);
        io.FieldWriteC(("Model::node" + std::to_string(i)).c_str());
        io.FieldWriteC("Null");
        io.FieldWriteBlockBegin();
        io.FieldWriteBegin("Properties70");
        io.FieldWriteBlockBegin();
        for (const char* name : kProperties)
        {
            io.FieldWriteBegin("P");
            io.FieldWriteC(name);
            io.FieldWriteC("Vector3D");
            io.FieldWriteC("A");
            io.FieldWriteEnd();
        }
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    }
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    io.ProjectClose();
    return path;
}

/// Reads every object of the file of state.range(0) objects, every string of it.
void BM_ReadObjectRecords(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string& path = ObjectFile(count);
    for (auto _ : state)
    {
        DezStatus status;
        DezIO io(DezIO::eBinary64, status);
        io.Dez7Support(true);
        io.ProjectOpen(path.c_str(), nullptr, false, true);
        io.FieldReadBegin("Objects");
        io.FieldReadBlockBegin();
        size_t length = 0;
        int objects = 0;
        while (io.FieldReadBegin("Model"))
        {
            length += static_cast<size_t>(io.FieldReadLL());
            length += std::strlen(io.FieldReadC()) + std::strlen(io.FieldReadC());
            io.FieldReadBlockBegin();
            io.FieldReadBegin("Properties70");
            io.FieldReadBlockBegin();
            while (io.FieldReadBegin("P"))
            {
                for (int v = 0; v < 3; ++v)
                    length += std::strlen(io.FieldReadC());
                io.FieldReadEnd();
            }
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            ++objects;
        }
        io.FieldReadBlockEnd();
        if (objects != count)
            state.SkipWithError("objects missing");
        benchmark::DoNotOptimize(length);
        io.ProjectClose();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Time per object: flat across the three sizes when the reading is linear.
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

/// The same bytes with fread into one buffer.
void BM_FreadBaseline(benchmark::State& state)
{
    const std::string& path = File(0);
    long long size = FileSize(path);
    std::vector<char> buffer(static_cast<size_t>(size));
    for (auto _ : state)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}

/// The same bytes with fread into a newly allocated buffer each time, as a
/// reader must (fresh pages cost a fault each on first touch).
void BM_FreadFreshBaseline(benchmark::State& state)
{
    const std::string& path = File(0);
    long long size = FileSize(path);
    for (auto _ : state)
    {
        char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(buffer, 1, static_cast<size_t>(size), f);
        std::fclose(f);
        benchmark::DoNotOptimize(buffer[got - 1]);
        std::free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}

/// The compressed array's zlib stream, out of its file.
std::vector<unsigned char> Stream()
{
    const std::string& path = File(1);
    long long size = FileSize(path);
    std::vector<unsigned char> file(static_cast<size_t>(size));
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t got = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    file.resize(got);
    // The stream starts with the zlib header 0x78 after the array's 13-byte head.
    for (size_t i = 0; i + 13 < file.size(); ++i)
        if (file[i] == 'd' && file[i + 5] == 1 && file[i + 13] == 0x78)
            return std::vector<unsigned char>(file.begin() + static_cast<long>(i) + 13, file.end());
    return {};
}

/// libdeflate inflating the stream into fresh memory: the raw speed the reader's
/// compressed arrays compare with.
void BM_LibdeflateInflateBaseline(benchmark::State& state)
{
    const std::vector<unsigned char> stream = Stream();
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    for (auto _ : state)
    {
        std::unique_ptr<double[]> out(new double[kDoubles]);
        size_t in = 0, produced = 0;
        libdeflate_zlib_decompress_ex(inflater, stream.data(), stream.size(), out.get(), size_t(kDoubles) * 8, &in,
                                      &produced);
        benchmark::DoNotOptimize(out[kDoubles - 1]);
    }
    libdeflate_free_decompressor(inflater);
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}

/// zlib inflating the compressed array's stream straight into a buffer.
void BM_InflateBaseline(benchmark::State& state)
{
    const std::vector<unsigned char> stream = Stream();
    std::vector<double> out(kDoubles);
    for (auto _ : state)
    {
        uLongf outSize = kDoubles * 8;
        uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize, stream.data(), static_cast<uLong>(stream.size()));
        benchmark::DoNotOptimize(out[kDoubles - 1]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kDoubles) * 8);
}

struct Cleanup
{
    ~Cleanup()
    {
        for (int k = 0; k < 3; ++k)
            std::remove(Path(k == 0 ? "array" : (k == 1 ? "zarray" : "records")).c_str());
        for (int count : {1000, 10000, 100000})
            std::remove(Path(("objects" + std::to_string(count)).c_str()).c_str());
    }
} gCleanup;
} // namespace

BENCHMARK(BM_ReadRawArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZlibArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZlibArrayInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjectRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadFreshBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateInflateBaseline)->Unit(benchmark::kMillisecond);
