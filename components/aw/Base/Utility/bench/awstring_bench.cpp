// UTF-8 <-> wide conversions of IString beside raw iconv with a kept descriptor
// (per character, at 10^3 and 10^6 characters), and the canonical form of names
// with many "/../" steps.
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <string>
#include <vector>

#include "components/aw/Base/Utility/awosfilename.h"
#include "components/aw/Base/Utility/awstring.h"

namespace
{
// Mixed text: ASCII with two- and three-byte characters.
std::string utf8Text(size_t chars)
{
    // One round of eight characters takes 11 bytes, so 1000 characters make 1375 bytes.
    static const char* pieces[] = {"a", "b", "\xc3\xa9", "c", "\xe2\x82\xac", "d", " ", "x"};
    std::string s;
    for (size_t i = 0; i < chars; ++i)
        s += pieces[i % 8];
    return s;
}

// One raw iconv pass over the whole text.
size_t rawDecode(iconv_t cd, const std::string& text, std::vector<wchar_t>& out)
{
    // iconv wants a non-const input pointer but only reads through it. It advances the pointers
    // and counts it is given, so these are local copies and the caller's text and buffer can be
    // used again in the next pass.
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t room = out.size() * sizeof(wchar_t);
    return iconv(cd, &in, &left, &dst, &room);
}

void BM_DecodeUTF8(benchmark::State& state)
{
    const std::string text = utf8Text(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        awString::IString s(text.c_str(), awString::kUTF8, nullptr);
        benchmark::DoNotOptimize(s.length());
    }
    // Counted in characters, not bytes, so that the rates compare with the raw iconv runs.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EncodeUTF8(benchmark::State& state)
{
    const awString::IString s(utf8Text(static_cast<size_t>(state.range(0))).c_str(), awString::kUTF8, nullptr);
    for (auto _ : state)
    {
        awString::IString copy(s.asWChar()); // a fresh string: no cached bytes
        benchmark::DoNotOptimize(copy.asUTF8());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawIconvDecode(benchmark::State& state)
{
    const std::string text = utf8Text(static_cast<size_t>(state.range(0)));
    // UCS-4LE matches a four-byte little-endian wchar_t; on a platform with another wchar_t the
    // output would not be wide text.
    iconv_t cd = iconv_open("UCS-4LE", "UTF-8");
    // UTF-8 needs at least one byte per character, so one slot per byte is always enough.
    std::vector<wchar_t> out(text.size() + 1);
    for (auto _ : state)
    {
        // With null arguments iconv returns the descriptor to its initial state, so one pass
        // leaves nothing behind for the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(rawDecode(cd, text, out));
    }
    iconv_close(cd);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawIconvEncode(benchmark::State& state)
{
    const awString::IString s(utf8Text(static_cast<size_t>(state.range(0))).c_str(), awString::kUTF8, nullptr);
    iconv_t cd = iconv_open("UTF-8", "UCS-4LE");
    // Four bytes is the longest UTF-8 form of a character, so the output cannot run out of room:
    // 4000 bytes for 1000 characters, where this text needs 1375.
    std::string out(s.length() * 4, '\0');
    for (auto _ : state)
    {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(s.asWChar()));
        // iconv counts bytes, so the length is scaled by the size of wchar_t.
        size_t left = s.length() * sizeof(wchar_t);
        char* dst = out.data();
        size_t room = out.size();
        benchmark::DoNotOptimize(iconv(cd, &in, &left, &dst, &room));
    }
    iconv_close(cd);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What a conversion cost when it opened and closed its own descriptor, twice
// (counting, then converting): the cost the kept descriptors avoid.
void BM_IconvOpenedPerCall(benchmark::State& state)
{
    const std::string text = utf8Text(static_cast<size_t>(state.range(0)));
    std::vector<wchar_t> out(text.size() + 1);
    for (auto _ : state)
        for (int pass = 0; pass < 2; ++pass)
        {
            iconv_t cd = iconv_open("UCS-4LE", "UTF-8");
            benchmark::DoNotOptimize(rawDecode(cd, text, out));
            iconv_close(cd);
        }
    // The text is decoded twice in a pass but counted once, so the time per character includes
    // both rounds.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A name "a/b/../c/../d/..." with n "/../" steps.
void BM_CanonicalDotDot(benchmark::State& state)
{
    std::wstring name = L"/root";
    // Each step adds seven characters that cancel out. With "/root" and "/file" the name has 7n +
    // 10 characters, 7010 for n = 1000.
    for (int64_t i = 0; i < state.range(0); ++i)
        name += L"/dir/..";
    name += L"/file";
    const awString::IString text(name.c_str());
    for (auto _ : state)
    {
        awString::IString out;
        awOS::Filename::canonicalize(text, L'/', out);
        benchmark::DoNotOptimize(out.length());
    }
    // Hands n to the fit that Complexity() requests at registration.
    state.SetComplexityN(state.range(0));
}
} // namespace

BENCHMARK(BM_DecodeUTF8)->Arg(10)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_RawIconvDecode)->Arg(1000)->Arg(1000000);
// Short texts only, where opening a descriptor weighs most against the conversion itself.
BENCHMARK(BM_IconvOpenedPerCall)->Arg(10)->Arg(1000);
BENCHMARK(BM_EncodeUTF8)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_RawIconvEncode)->Arg(1000)->Arg(1000000);
// The sizes grow tenfold, so linear work takes about ten times longer at each step and quadratic
// work about a hundred times.
BENCHMARK(BM_CanonicalDotDot)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
