// layercheck ROOT ORDERFILE: checks the quoted includes of every library and program
// source under ROOT against the folder order written in ORDERFILE (see LAYERS at
// the top of the repository for the format and the rules). Prints one line per
// broken rule, naming file and line, and exits 1 when there is any.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Folders whose sources are not library or program code.
const char* const kSkippedFolders[] = {"tests", "bench", "fuzz"};

struct Order
{
    std::vector<std::string> layerNames;
    std::map<std::string, int> layerOfFolder; // folder (relative to ROOT) -> layer index
    // Private headers whose users are named: header -> the files of its folder that include it.
    std::map<std::string, std::set<std::string>> privateUsers;
};

struct Include
{
    std::string file; // including file, relative to ROOT
    int line;
    std::string target; // included file, relative to ROOT
};

std::vector<std::string> Problems;

void Report(const std::string& where, const std::string& text)
{
    Problems.push_back(where + ": " + text);
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads "name: folder folder ..." lines, bottom layer first, and "private header:
// file file ..." lines; '#' starts a comment.
bool ReadOrder(const fs::path& path, Order& order)
{
    std::ifstream in(path);
    if (!in)
    {
        std::fprintf(stderr, "%s: cannot be read\n", path.string().c_str());
        return false;
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text))
    {
        ++number;
        text = Trim(text.substr(0, text.find('#')));
        if (text.empty())
            continue;
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
        {
            std::fprintf(stderr, "%s:%d: expected \"layer: folder ...\"\n", path.string().c_str(), number);
            return false;
        }
        if (text.compare(0, 8, "private ") == 0)
        {
            const std::string header = Trim(text.substr(8, colon - 8));
            std::set<std::string>& users = order.privateUsers[header];
            std::istringstream names(text.substr(colon + 1));
            std::string name;
            while (names >> name)
                users.insert(header.substr(0, header.rfind('/') + 1) + name);
            continue;
        }
        const int layer = static_cast<int>(order.layerNames.size());
        order.layerNames.push_back(Trim(text.substr(0, colon)));
        std::istringstream folders(text.substr(colon + 1));
        std::string folder;
        while (folders >> folder)
        {
            if (!order.layerOfFolder.emplace(folder, layer).second)
            {
                std::fprintf(stderr, "%s:%d: folder %s is listed twice\n", path.string().c_str(), number,
                             folder.c_str());
                return false;
            }
        }
    }
    return !order.layerOfFolder.empty();
}

bool IsSource(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".c" ||
           extension == ".inl";
}

bool IsHeader(const std::string& path)
{
    const std::string extension = fs::path(path).extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".inl";
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// `path` with "." and ".." steps folded; empty when it climbs out of ROOT.
std::string Normalize(const std::string& path)
{
    std::vector<std::string> parts;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
    {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (parts.empty())
                return std::string();
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& p : parts)
        result += (result.empty() ? "" : "/") + p;
    return result;
}

// The quoted includes of one file; a name not found beside the file is taken from ROOT.
void ReadIncludes(const fs::path& root, const std::string& file, std::vector<Include>& includes)
{
    std::ifstream in(root / file);
    std::string text;
    int number = 0;
    while (std::getline(in, text))
    {
        ++number;
        size_t i = text.find_first_not_of(" \t");
        if (i == std::string::npos || text[i] != '#')
            continue;
        i = text.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || text.compare(i, 7, "include") != 0)
            continue;
        i = text.find_first_not_of(" \t", i + 7);
        if (i == std::string::npos || text[i] != '"')
            continue;
        const size_t end = text.find('"', i + 1);
        if (end == std::string::npos)
            continue;
        const std::string name = text.substr(i + 1, end - i - 1);
        std::string target = Normalize(FolderOf(file) + "/" + name);
        if (target.empty() || !fs::exists(root / target))
            target = Normalize(name);
        includes.push_back(Include{file, number, target});
    }
}

// Finds the cycles of the folder graph of one layer and reports one per back edge.
void ReportCycles(const Order& order, const std::map<std::pair<std::string, std::string>, Include>& edges)
{
    std::map<std::string, std::vector<std::string>> next;
    for (const auto& [edge, include] : edges)
        next[edge.first].push_back(edge.second);
    std::map<std::string, int> state; // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    auto visit = [&](auto&& self, const std::string& folder) -> void
    {
        state[folder] = 1;
        path.push_back(folder);
        for (const std::string& to : next[folder])
        {
            if (state[to] == 1)
            {
                const auto from = std::find(path.begin(), path.end(), to);
                std::string text = "headers of the layer \"" + order.layerNames[order.layerOfFolder.at(to)] +
                                   "\" include each other in a cycle:";
                for (auto it = from; it != path.end(); ++it)
                {
                    const std::string& target = (it + 1 == path.end()) ? to : *(it + 1);
                    const Include& include = edges.at({*it, target});
                    text += " " + *it + " -> " + target + " (" + include.file + ":" +
                            std::to_string(include.line) + ")";
                }
                Report(to, text);
            }
            else if (state[to] == 0)
            {
                self(self, to);
            }
        }
        path.pop_back();
        state[folder] = 2;
    };
    for (const auto& [folder, targets] : next)
    {
        if (state[folder] == 0)
            visit(visit, folder);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: layercheck ROOT ORDERFILE\n");
        return 2;
    }
    const fs::path root = argv[1];
    Order order;
    if (!ReadOrder(argv[2], order))
        return 2;

    // Every source below the top folders named in the order (diviva, components,
    // converter, ...), tests, benchmarks and fuzz targets excepted.
    std::set<std::string> tops;
    for (const auto& [folder, layer] : order.layerOfFolder)
        tops.insert(folder.substr(0, folder.find('/')));
    std::vector<std::string> files;
    for (const std::string& top : tops)
    {
        if (!fs::is_directory(root / top))
            continue;
        for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator();
             ++it)
        {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders),
                                                name) != std::end(kSkippedFolders))
            {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && IsSource(it->path()))
                files.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());

    std::vector<Include> includes;
    for (const std::string& file : files)
    {
        if (!order.layerOfFolder.count(FolderOf(file)))
            Report(file, "folder " + FolderOf(file) + " is not in the folder order");
        else
            ReadIncludes(root, file, includes);
    }

    std::map<std::pair<std::string, std::string>, Include> sameLayerHeaderEdges;
    for (const Include& include : includes)
    {
        const std::string where = include.file + ":" + std::to_string(include.line);
        const std::string from = FolderOf(include.file);
        const std::string to = FolderOf(include.target);
        const auto toLayer = order.layerOfFolder.find(to);
        if (toLayer == order.layerOfFolder.end())
        {
            // Names outside the ordered folders (system or third-party headers in quotes) are not ours.
            if (tops.count(include.target.substr(0, include.target.find('/'))))
                Report(where, "includes " + include.target + " from folder " + to +
                                  ", which is not in the folder order");
            continue;
        }
        const int fromLayer = order.layerOfFolder.at(from);
        if (toLayer->second > fromLayer)
            Report(where, "includes " + include.target + ": " + from + " (layer \"" +
                              order.layerNames[fromLayer] + "\") may not include " + to + " (layer \"" +
                              order.layerNames[toLayer->second] + "\")");
        const std::string name = fs::path(include.target).filename().string();
        if (name.size() >= 6 && name.compare(name.size() - 6, 6, "impl.h") == 0)
        {
            const auto users = order.privateUsers.find(include.target);
            if (to != from)
                Report(where, "includes " + include.target + ", a private header of folder " + to);
            else if (users != order.privateUsers.end() && !users->second.count(include.file) &&
                     include.file != include.target)
                Report(where, "includes " + include.target +
                                  ", a private header whose users are listed in the "
                                  "folder order");
        }
        if (toLayer->second == fromLayer && to != from && IsHeader(include.file) && IsHeader(include.target))
            sameLayerHeaderEdges.emplace(std::make_pair(from, to), include);
    }
    ReportCycles(order, sameLayerHeaderEdges);

    for (const std::string& problem : Problems)
        std::printf("%s\n", problem.c_str());
    if (!Problems.empty())
    {
        std::printf("folder order broken: %zu problem(s)\n", Problems.size());
        return 1;
    }
    std::printf("folder order kept: %zu files, %zu includes\n", files.size(), includes.size());
    return 0;
}
