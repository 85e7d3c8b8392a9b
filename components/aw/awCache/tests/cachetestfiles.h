// Scratch folders, whole-file reads and a builder of IFF bytes written by hand
// (independently of the cache writer) for the cache tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cachetest
{

/// A new empty folder under the temporary folder the environment names, removed
/// with everything in it at the end.
struct Folder
{
    std::string path; ///< with a trailing "/"
    Folder()
    {
        std::string patternText = ::testing::TempDir() + "awcachetestXXXXXX";
        char* pattern = patternText.data();
        const char* made = mkdtemp(pattern);
        path = made ? std::string(made) + "/" : std::string();
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string operator+(const std::string& name) const { return path + name; } ///< a file in the folder
};

inline std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/// IFF bytes of either family, built by hand: chunks with their padding, groups
/// whose sizes are filled in when they end.
struct Iff
{
    bool wide; ///< "FOR8" groups, 16-byte headers, 8-byte padding
    std::vector<unsigned char> bytes;
    std::vector<size_t> open;

    explicit Iff(bool w) : wide(w) {}
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void be(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void size(uint64_t s)
    {
        if (wide)
        {
            be(0, 4);
            be(s, 8);
        }
        else
            be(s, 4);
    }
    void begin(const char* type)
    {
        tag(wide ? "FOR8" : "FOR4");
        open.push_back(bytes.size());
        size(0);
        tag(type);
    }
    void end()
    {
        const size_t at = open.back();
        open.pop_back();
        const size_t field = wide ? at + 4 : at;
        const uint64_t s = bytes.size() - (wide ? at + 12 : at + 4);
        const int n = wide ? 8 : 4;
        for (int i = 0; i < n; ++i)
            bytes[field + i] = static_cast<unsigned char>(s >> (8 * (n - 1 - i)));
    }
    /// A chunk with a declared size (by default the data's) and zero padding.
    void chunk(const char* t, const std::vector<unsigned char>& data, int64_t declared = -1)
    {
        tag(t);
        size(declared < 0 ? data.size() : static_cast<uint64_t>(declared));
        bytes.insert(bytes.end(), data.begin(), data.end());
        const size_t unit = wide ? 8 : 4;
        bytes.insert(bytes.end(), (unit - data.size() % unit) % unit, 0); // padding counts from the data's start
    }
    static std::vector<unsigned char> int32(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        return {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    }
    static std::vector<unsigned char> text(const std::string& s)
    {
        std::vector<unsigned char> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    }
    static std::vector<unsigned char> floats(const std::vector<float>& values)
    {
        std::vector<unsigned char> v;
        for (const float f : values)
        {
            uint32_t u = 0;
            std::memcpy(&u, &f, 4);
            for (int i = 3; i >= 0; --i)
                v.push_back(static_cast<unsigned char>(u >> (8 * i)));
        }
        return v;
    }
    void header(int start, int endTime)
    {
        begin("CACH");
        chunk("VRSN", text("0.1"));
        chunk("STIM", int32(start));
        chunk("ETIM", int32(endTime));
        end();
    }
};

} // namespace cachetest
