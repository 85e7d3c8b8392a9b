// layercheck ROOT ORDERFILE: checks the quoted includes of every library and program
// source under ROOT against the folder order written in ORDERFILE (see LAYERS at
// the top of the repository for the format and the rules), and that every member
// function is defined in the folder of its class unless the class's header names the
// defining file (its path from ROOT) in a comment; the same for a free function that
// a header of another folder declares; and that no benchmark includes a folder of a
// layer above the folder it measures; and that a file named as a "home" line says
// lies in that line's folder; and that a header of a lower folder which only the folder
// of an "only user" line includes lies in that folder. Prints one line per broken rule,
// naming file and line, and exits 1 when there is any.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fnmatch.h>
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
    // Folders standing apart: folder -> the number of its "apart" line. Two folders of
    // one line never include each other.
    std::map<std::string, int> apartGroup;
    // Named exceptions for tests and benchmarks: folder -> the folders standing apart
    // from it whose headers (and test or benchmark helpers) its tests and benchmarks
    // may include.
    std::map<std::string, std::set<std::string>> apartExceptions;
    // Home folders: folder -> the file-name patterns of the files that live only there.
    std::map<std::string, std::vector<std::string>> homes;
    // Only users: folder -> the lower folders whose headers it alone includes may not
    // stay there (they are its code).
    std::map<std::string, std::set<std::string>> onlyUsers;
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

// Reads "name: folder folder ..." lines, bottom layer first, "private header:
// file file ..." lines, "apart: folder folder ..." lines, "apart exception:
// folder other other ..." lines, "home folder: pattern ..." lines and "only user
// folder: lower ..." lines; '#' starts a comment.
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
        if (Trim(text.substr(0, colon)) == "apart exception")
        {
            std::istringstream folders(text.substr(colon + 1));
            std::string folder, other;
            folders >> folder;
            while (folders >> other)
                order.apartExceptions[folder].insert(other);
            continue;
        }
        if (text.compare(0, 5, "home ") == 0)
        {
            std::vector<std::string>& patterns = order.homes[Trim(text.substr(5, colon - 5))];
            std::istringstream names(text.substr(colon + 1));
            std::string name;
            while (names >> name)
                patterns.push_back(name);
            continue;
        }
        if (text.compare(0, 10, "only user ") == 0)
        {
            std::set<std::string>& lowers = order.onlyUsers[Trim(text.substr(10, colon - 10))];
            std::istringstream folders(text.substr(colon + 1));
            std::string folder;
            while (folders >> folder)
                lowers.insert(folder);
            continue;
        }
        if (Trim(text.substr(0, colon)) == "apart")
        {
            std::istringstream folders(text.substr(colon + 1));
            std::string folder;
            while (folders >> folder)
                order.apartGroup[folder] = number;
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
    for (const auto& [folder, line] : order.apartGroup)
    {
        if (!order.layerOfFolder.count(folder))
        {
            std::fprintf(stderr, "%s:%d: folder %s stands apart but has no layer\n", path.string().c_str(), line,
                         folder.c_str());
            return false;
        }
    }
    for (const auto& [folder, others] : order.apartExceptions)
    {
        std::set<std::string> named = others;
        named.insert(folder);
        for (const std::string& each : named)
            if (!order.apartGroup.count(each))
            {
                std::fprintf(stderr, "%s: folder %s has an apart exception but does not stand apart\n",
                             path.string().c_str(), each.c_str());
                return false;
            }
    }
    for (const auto& [folder, patterns] : order.homes)
    {
        if (!order.layerOfFolder.count(folder))
        {
            std::fprintf(stderr, "%s: home folder %s has no layer\n", path.string().c_str(), folder.c_str());
            return false;
        }
    }
    for (const auto& [folder, lowers] : order.onlyUsers)
    {
        std::set<std::string> named = lowers;
        named.insert(folder);
        for (const std::string& each : named)
            if (!order.layerOfFolder.count(each))
            {
                std::fprintf(stderr, "%s: folder %s of an \"only user\" line has no layer\n", path.string().c_str(),
                             each.c_str());
                return false;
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
// The folder a file belongs to, its tests and benchmarks counted with it
// ("diviva/x/tests/a.h" -> "diviva/x").
std::string OwnerOf(const std::string& path)
{
    std::string folder = FolderOf(path);
    for (const char* skipped : kSkippedFolders)
    {
        const std::string part = std::string("/") + skipped;
        const size_t at = (folder + "/").find(part + "/");
        if (at != std::string::npos)
            return folder.substr(0, at);
    }
    return folder;
}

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

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The quoted includes of one file; a name not found beside the file is taken from ROOT.
void ReadIncludes(const fs::path& root, const std::string& file, const std::string& content,
                  std::vector<Include>& includes)
{
    std::istringstream in(content);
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

// True when `file` is one of the sources named as `header` in its folder: "x.cpp",
// "x_inl.h" and the like for "x.h".
bool NamedAsHeader(const std::string& file, const std::string& header)
{
    if (file == header || FolderOf(file) != FolderOf(header))
        return false;
    const std::string stem = fs::path(header).stem().string();
    const std::string name = fs::path(file).filename().string();
    return name.compare(0, stem.size(), stem) == 0 && name.size() > stem.size() &&
           (name[stem.size()] == '.' || name[stem.size()] == '_');
}

// Reports each header of a folder an "only user" line names as lower that, besides the
// sources named as it is, only sources of that line's folder include: it is that
// folder's code, whatever its name, and belongs there with its sources.
void ReportOnlyUsed(const Order& order, const std::vector<std::string>& files, const std::vector<Include>& includes)
{
    std::map<std::string, std::vector<const Include*>> users; // header -> its includes from other sources
    for (const Include& include : includes)
        if (!NamedAsHeader(include.file, include.target))
            users[include.target].push_back(&include);
    for (const auto& [folder, lowers] : order.onlyUsers)
        for (const std::string& header : files)
        {
            const auto found = users.find(header);
            if (!IsHeader(header) || !lowers.count(FolderOf(header)) || found == users.end())
                continue;
            const std::vector<const Include*>& by = found->second;
            if (std::all_of(by.begin(), by.end(), [&](const Include* each) { return FolderOf(each->file) == folder; }))
                Report(header, "only " + folder + " includes it (" + by.front()->file + ":" +
                                   std::to_string(by.front()->line) + "): it is code of " + folder +
                                   " and belongs there, with the sources named as it is");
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

// ---------------------------------------------------------------------------
// Where members are defined

// A source split in two texts of the same length: `code` with comments, the contents
// of string and character literals and preprocessor lines blanked, and `comments`
// with only the comments' text; line ends stay in both so positions give lines.
struct SplitSource
{
    std::string code;
    std::string comments;
};

SplitSource Split(const std::string& text)
{
    SplitSource out{std::string(text.size(), ' '), std::string(text.size(), ' ')};
    const size_t n = text.size();
    bool lineStart = true;
    for (size_t i = 0; i < n;)
    {
        const char c = text[i];
        if (c == '\n')
        {
            out.code[i] = out.comments[i] = '\n';
            lineStart = true;
            ++i;
            continue;
        }
        if (lineStart && c == '#')
        {
            // A preprocessor line with its continuations.
            while (i < n && text[i] != '\n')
            {
                if (text[i] == '\\' && i + 1 < n && text[i + 1] == '\n')
                {
                    out.code[i + 1] = out.comments[i + 1] = '\n';
                    i += 2;
                    continue;
                }
                ++i;
            }
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\r')
            lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/')
        {
            for (; i < n && text[i] != '\n'; ++i)
                out.comments[i] = text[i];
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*')
        {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            for (; i < stop; ++i)
            {
                out.comments[i] = text[i];
                if (text[i] == '\n')
                    out.code[i] = '\n';
            }
            continue;
        }
        if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
        {
            // A raw string: R"delimiter( ... )delimiter".
            const size_t open = text.find('(', i + 2);
            if (open != std::string::npos)
            {
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t end = text.find(close, open);
                const size_t stop = end == std::string::npos ? n : end + close.size();
                out.code[i] = 'R';
                out.code[i + 1] = out.code[stop - 1] = '"';
                for (i += 2; i < stop - 1; ++i)
                    if (text[i] == '\n')
                        out.code[i] = out.comments[i] = '\n';
                i = stop;
                continue;
            }
        }
        // A quote after a digit or letter is a digit separator or part of a prefix
        // (u8'x' aside, which no source uses).
        if (c == '"' || (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))))
        {
            out.code[i++] = c;
            while (i < n && text[i] != c && text[i] != '\n')
                i += (text[i] == '\\') ? 2 : 1;
            if (i < n && text[i] == c)
                out.code[i++] = c;
            continue;
        }
        out.code[i] = c;
        ++i;
    }
    return out;
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Skips blanks and line ends backwards from `i` (exclusive); returns the index after
// the last non-blank character before it.
size_t SkipBlanksBack(const std::string& code, size_t i)
{
    while (i > 0 && std::isspace(static_cast<unsigned char>(code[i - 1])))
        --i;
    return i;
}

// The classes a file defines (class or struct with a body or a base list), by their
// last name: "class A::B : public C" gives B.
void ReadClassNames(const std::string& code, std::vector<std::string>& names)
{
    for (size_t i = 0; (i = code.find_first_of("cs", i)) != std::string::npos; ++i)
    {
        size_t at;
        if (code.compare(i, 5, "class") == 0)
            at = i + 5;
        else if (code.compare(i, 6, "struct") == 0)
            at = i + 6;
        else
            continue;
        if ((i > 0 && IsWordChar(code[i - 1])) || (at < code.size() && IsWordChar(code[at])))
            continue;
        std::string name;
        size_t j = at;
        while (true)
        {
            while (j < code.size() && std::isspace(static_cast<unsigned char>(code[j])))
                ++j;
            const size_t start = j;
            while (j < code.size() && IsWordChar(code[j]))
                ++j;
            if (j == start)
                break;
            name = code.substr(start, j - start);
            if (code.compare(j, 2, "::") != 0)
                break;
            j += 2;
        }
        if (name.empty() || name == "final")
            continue;
        while (j < code.size() && std::isspace(static_cast<unsigned char>(code[j])))
            ++j;
        if (j < code.size() && code[j] == '<')
        {
            // A specialisation: skip its arguments.
            int depth = 0;
            for (; j < code.size(); ++j)
            {
                depth += code[j] == '<' ? 1 : code[j] == '>' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            ++j;
        }
        while (j < code.size() && std::isspace(static_cast<unsigned char>(code[j])))
            ++j;
        if (code.compare(j, 5, "final") == 0)
            j += 5;
        while (j < code.size() && std::isspace(static_cast<unsigned char>(code[j])))
            ++j;
        if (j < code.size() && (code[j] == '{' || (code[j] == ':' && code.compare(j, 2, "::") != 0)))
            names.push_back(name);
    }
}

struct MemberDefinition
{
    int line;
    std::string className; // the name before the last "::"
    std::string member;    // as written: "A::B::f", "A::~A", "A::operator=="
};

// The member function whose parameter list opens at `paren`, when a qualified name
// stands right before it (after `begin`, the end of the text before it): its class
// (the last qualifier) and the whole name.
bool MemberBefore(const std::string& code, size_t begin, size_t paren, std::string& className,
                  std::string& member)
{
    const size_t colons = code.rfind("::", paren);
    if (colons == std::string::npos || colons < begin + 1)
        return false;
    // The member's own name: ~name, name or operator...
    std::string name = code.substr(colons + 2, SkipBlanksBack(code, paren) - colons - 2);
    if (name.compare(0, 8, "operator") != 0)
    {
        const size_t first = name[0] == '~' ? 1 : 0;
        if (name.size() == first ||
            !std::all_of(name.begin() + static_cast<long>(first), name.end(), IsWordChar))
            return false;
    }
    // The qualifier before the "::", template arguments skipped.
    size_t i = SkipBlanksBack(code, colons);
    if (i > begin && code[i - 1] == '>')
    {
        int depth = 0;
        while (i > begin)
        {
            --i;
            depth += code[i] == '>' ? 1 : code[i] == '<' ? -1 : 0;
            if (depth == 0)
                break;
        }
        i = SkipBlanksBack(code, i);
    }
    const size_t qualifierEnd = i;
    while (i > begin && IsWordChar(code[i - 1]))
        --i;
    if (i == qualifierEnd || std::isdigit(static_cast<unsigned char>(code[i])))
        return false;
    className = code.substr(i, qualifierEnd - i);
    // The whole qualified name, for the report.
    size_t start = i;
    while (start >= begin + 2 && code.compare(start - 2, 2, "::") == 0)
    {
        start -= 2;
        while (start > begin &&
               (IsWordChar(code[start - 1]) || code[start - 1] == '>' || code[start - 1] == '<'))
            --start;
    }
    member = code.substr(start, colons - start) + "::" + name;
    member.erase(std::remove_if(member.begin(), member.end(),
                                [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                 member.end());
    return true;
}

// An "=" at `at` that belongs to an operator's name ("operator=", "operator<=" ...).
bool IsOperatorName(const std::string& code, size_t at)
{
    size_t i = at;
    while (i > 0 && std::strchr("=!<>+-*/%^&|~ \t\n", code[i - 1]))
        --i;
    return i >= 8 && code.compare(i - 8, 8, "operator") == 0;
}

// The member function a namespace-scope statement defines, if any: the first
// parameter list outside parentheses that follows a qualified name (a macro call
// before it is passed over), with no "=" before it. `paren` gets its position.
bool FindMemberName(const std::string& code, size_t begin, size_t end, std::string& className,
                    std::string& member, size_t& paren)
{
    int depth = 0;
    size_t segment = begin; // after the last closed parenthesis
    for (size_t i = begin; i < end; ++i)
    {
        const char c = code[i];
        if (c == '(' && depth++ == 0 && MemberBefore(code, segment, i, className, member))
        {
            paren = i;
            return true;
        }
        if (c == ')' && depth > 0 && --depth == 0)
            segment = i + 1;
        if (c == '=' && depth == 0 && !IsOperatorName(code, i))
            return false; // an initialiser: a variable, not a function
    }
    return false;
}

// The member functions a source defines at namespace scope. Bodies and class bodies
// are skipped; namespace and extern "C" blocks are entered.
void ReadMemberDefinitions(const std::string& code, std::vector<MemberDefinition>& definitions)
{
    std::vector<bool> scopes; // per open brace: true for a namespace or extern block
    size_t statement = 0;     // start of the current namespace-scope statement
    int line = 1;
    size_t counted = 0; // line ends are counted up to here
    auto atScope = [&]() { return std::find(scopes.begin(), scopes.end(), false) == scopes.end(); };
    auto take = [&](size_t end)
    {
        std::string className, member;
        size_t paren = 0;
        if (FindMemberName(code, statement, end, className, member, paren))
        {
            line += static_cast<int>(std::count(code.begin() + static_cast<long>(counted),
                                                code.begin() + static_cast<long>(paren), '\n'));
            counted = paren;
            definitions.push_back(MemberDefinition{line, className, member});
        }
    };
    for (size_t i = 0; i < code.size(); ++i)
    {
        const char c = code[i];
        if (c != '{' && c != '}' && c != ';')
            continue;
        const bool outside = atScope();
        if (c == '{')
        {
            bool block = false;
            if (outside)
            {
                // "namespace", "namespace a::b", "inline namespace a" or extern "C".
                const std::string head = code.substr(statement, i - statement);
                std::istringstream words(head);
                std::string word;
                while (words >> word)
                    block = word == "namespace" || word == "extern" || (block && word != "=");
                if (!block)
                    take(i);
            }
            scopes.push_back(block);
        }
        else if (c == '}')
        {
            if (!scopes.empty())
                scopes.pop_back();
        }
        else if (outside)
        {
            take(i);
        }
        if (atScope())
            statement = i + 1;
    }
}

// ---------------------------------------------------------------------------
// Where free functions are defined

struct FreeFunction
{
    int line;
    std::string name;
};

// The unqualified function name before the first parameter list of a namespace-scope
// statement between `begin` and `end`, as FindMemberName looks for members: a name
// after "::", an operator, an initialiser or a word of capitals (a macro call) gives
// none. `paren` gets the position of the list.
bool FindFreeName(const std::string& code, size_t begin, size_t end, std::string& name, size_t& paren)
{
    int depth = 0;
    for (size_t i = begin; i < end; ++i)
    {
        const char c = code[i];
        if (c == '=' && depth == 0 && !IsOperatorName(code, i))
            return false;
        if (c == ')' && depth > 0)
            --depth;
        if (c != '(' || depth++ != 0)
            continue;
        const size_t wordEnd = SkipBlanksBack(code, i);
        size_t wordStart = wordEnd;
        while (wordStart > begin && IsWordChar(code[wordStart - 1]))
            --wordStart;
        if (wordStart == wordEnd || std::isdigit(static_cast<unsigned char>(code[wordStart])))
            return false;
        const std::string word = code.substr(wordStart, wordEnd - wordStart);
        if (std::all_of(word.begin(), word.end(),
                        [](char w) { return std::isupper(static_cast<unsigned char>(w)) || w == '_' ||
                                            std::isdigit(static_cast<unsigned char>(w)); }))
            continue; // a macro call before the declaration
        if (wordStart >= begin + 2 && code.compare(SkipBlanksBack(code, wordStart) - 2, 2, "::") == 0)
            return false; // a qualified name: a member, or a function of another namespace
        static const char* const kNotNames[] = {"decltype", "alignas", "noexcept", "sizeof", "static_assert",
                                                "operator", "__attribute__", "requires"};
        if (std::find(std::begin(kNotNames), std::end(kNotNames), word) != std::end(kNotNames))
            return false;
        // Declarations that are not functions of this namespace.
        std::istringstream words(code.substr(begin, wordStart - begin));
        std::string first;
        while (words >> first)
            if (first == "using" || first == "typedef" || first == "friend" || first == "static" ||
                first == "return" || first == "class" || first == "struct" || first == "enum" || first == "union")
                return false;
        name = word;
        paren = i;
        return true;
    }
    return false;
}

// The free functions a file declares (`definitions` false: statements ending in ";")
// or defines (true: statements followed by a body) at namespace scope, outside
// anonymous namespaces and class bodies.
void ReadFreeFunctions(const std::string& code, bool definitions, std::vector<FreeFunction>& found)
{
    enum Scope { kNamespace, kAnonymous, kOther };
    std::vector<Scope> scopes;
    size_t statement = 0;
    auto atScope = [&]()
    { return std::all_of(scopes.begin(), scopes.end(), [](Scope s) { return s == kNamespace; }); };
    auto take = [&](size_t end)
    {
        std::string name;
        size_t paren = 0;
        if (FindFreeName(code, statement, end, name, paren))
            found.push_back(FreeFunction{
                1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(paren), '\n')), name});
    };
    for (size_t i = 0; i < code.size(); ++i)
    {
        const char c = code[i];
        if (c != '{' && c != '}' && c != ';')
            continue;
        const bool outside = atScope();
        if (c == '{')
        {
            Scope scope = kOther;
            std::istringstream words(code.substr(statement, i - statement));
            std::string word, last;
            bool block = false;
            while (words >> word)
            {
                block = word == "namespace" || word == "extern" || (block && word != "=");
                last = word;
            }
            if (block)
                scope = last == "namespace" ? kAnonymous : kNamespace;
            else if (outside && definitions)
                take(i);
            scopes.push_back(scope);
        }
        else if (c == '}')
        {
            if (!scopes.empty())
                scopes.pop_back();
        }
        else if (outside && !definitions)
        {
            take(i);
        }
        if (atScope())
            statement = i + 1;
    }
}

// True when `file` defines what one of `declaring` declares in its own folder, or one
// of them names `file` in a comment.
template <class Files>
bool DefinedWhereDeclared(const std::string& file, const Files& declaring,
                          const std::map<std::string, std::string>& headerComments)
{
    for (const std::string& header : declaring)
    {
        const auto comments = headerComments.find(header);
        if (FolderOf(header) == FolderOf(file) ||
            (comments != headerComments.end() && comments->second.find(file) != std::string::npos))
            return true;
    }
    return false;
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
    std::vector<std::pair<std::string, std::string>> benchmarks; // (source, the folder it measures)
    std::vector<std::pair<std::string, std::string>> besides;    // tests and benchmarks: (source, their folder)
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
                if (name == "bench" || name == "tests")
                    for (const auto& entry : fs::recursive_directory_iterator(it->path()))
                        if (entry.is_regular_file() && IsSource(entry.path()))
                        {
                            const std::string source = fs::relative(entry.path(), root).generic_string();
                            const std::string owner = fs::relative(it->path().parent_path(), root).generic_string();
                            besides.emplace_back(source, owner);
                            if (name == "bench")
                                benchmarks.emplace_back(source, owner);
                        }
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && IsSource(it->path()))
                files.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(benchmarks.begin(), benchmarks.end());
    std::sort(besides.begin(), besides.end());

    std::vector<Include> includes;
    std::map<std::string, std::vector<std::string>> classFiles; // class name -> the files defining it
    std::map<std::string, std::string> headerComments;          // header -> its comments' text
    std::vector<std::pair<std::string, MemberDefinition>> definitions;
    std::map<std::string, std::set<std::string>> freeDeclarations; // function name -> the headers declaring it
    std::vector<std::pair<std::string, FreeFunction>> freeDefinitions;
    for (const std::string& file : files)
    {
        if (!order.layerOfFolder.count(FolderOf(file)))
        {
            Report(file, "folder " + FolderOf(file) + " is not in the folder order");
            continue;
        }
        const std::string fileName = fs::path(file).filename().string();
        for (const auto& [home, patterns] : order.homes)
        {
            if (FolderOf(file) == home)
                continue;
            for (const std::string& pattern : patterns)
                if (fnmatch(pattern.c_str(), fileName.c_str(), 0) == 0)
                {
                    Report(file, "named as the files of " + home + " (pattern " + pattern +
                                     " of its home line), which it belongs in");
                    break;
                }
        }
        const std::string text = ReadFile(root / file);
        ReadIncludes(root, file, text, includes);
        SplitSource split = Split(text);
        std::vector<std::string> names;
        ReadClassNames(split.code, names);
        for (const std::string& name : names)
            classFiles[name].push_back(file);
        if (IsHeader(file))
        {
            std::vector<FreeFunction> declared;
            ReadFreeFunctions(split.code, false, declared);
            for (const FreeFunction& function : declared)
                freeDeclarations[function.name].insert(file);
            headerComments[file] = std::move(split.comments);
            continue;
        }
        std::vector<FreeFunction> defined;
        ReadFreeFunctions(split.code, true, defined);
        for (FreeFunction& function : defined)
            freeDefinitions.emplace_back(file, std::move(function));
        std::vector<MemberDefinition> found;
        ReadMemberDefinitions(split.code, found);
        for (MemberDefinition& definition : found)
            definitions.emplace_back(file, std::move(definition));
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
        const auto fromApart = order.apartGroup.find(from);
        const auto toApart = order.apartGroup.find(to);
        if (to != from && fromApart != order.apartGroup.end() && toApart != order.apartGroup.end() &&
            fromApart->second == toApart->second)
            Report(where, "includes " + include.target + ": " + from + " and " + to +
                              " stand apart and may not include each other");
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
    ReportOnlyUsed(order, files, includes);

    // A benchmark stands beside what it measures: it includes its folder's layer and the
    // layers below, never a higher one (siblings of its layer are allowed, as in tests).
    for (const auto& [file, measured] : benchmarks)
    {
        const auto own = order.layerOfFolder.find(measured);
        if (own == order.layerOfFolder.end())
            continue;
        std::vector<Include> used;
        ReadIncludes(root, file, ReadFile(root / file), used);
        for (const Include& include : used)
        {
            const std::string to = FolderOf(include.target);
            const auto layer = order.layerOfFolder.find(to);
            if (layer != order.layerOfFolder.end() && layer->second > own->second)
                Report(file + ":" + std::to_string(include.line),
                       "benchmark of " + measured + " includes " + include.target + " (layer \"" +
                           order.layerNames[layer->second] + "\"); it belongs beside what it measures");
        }
    }

    // Tests and benchmarks of a folder standing apart include no neighbour standing apart
    // (nor its tests' or benchmarks' helpers), unless an "apart exception" line names the pair.
    for (const auto& [file, owner] : besides)
    {
        const auto ownApart = order.apartGroup.find(owner);
        if (ownApart == order.apartGroup.end())
            continue;
        const auto allowed = order.apartExceptions.find(owner);
        std::vector<Include> used;
        ReadIncludes(root, file, ReadFile(root / file), used);
        for (const Include& include : used)
        {
            const std::string to = OwnerOf(include.target);
            const auto toApart = order.apartGroup.find(to);
            if (to == owner || toApart == order.apartGroup.end() || toApart->second != ownApart->second)
                continue;
            if (allowed != order.apartExceptions.end() && allowed->second.count(to))
                continue;
            Report(file + ":" + std::to_string(include.line),
                   "test or benchmark of " + owner + " includes " + include.target + ": " + owner + " and " + to +
                       " stand apart; go through the folder below them or name the pair in an \"apart exception\" line");
        }
    }

    // A member defined outside its class's folder must be named by the class's header.
    for (const auto& [file, definition] : definitions)
    {
        const auto declared = classFiles.find(definition.className);
        if (declared == classFiles.end())
            continue; // a namespace, or a class no source of the order defines
        if (DefinedWhereDeclared(file, declared->second, headerComments))
            continue;
        std::string header = declared->second.front();
        for (const std::string& declaring : declared->second)
            if (IsHeader(declaring))
            {
                header = declaring;
                break;
            }
        Report(file + ":" + std::to_string(definition.line),
               "defines " + definition.member + " outside the folder of its class (" + header +
                   "); move it there or name this file in a comment of the class's header");
    }

    // A free function a header of another folder declares must be named there too,
    // unless a header of the defining folder declares it as well (an overload of its own).
    for (const auto& [file, function] : freeDefinitions)
    {
        const auto declared = freeDeclarations.find(function.name);
        if (declared == freeDeclarations.end())
            continue;
        if (!DefinedWhereDeclared(file, declared->second, headerComments))
            Report(file + ":" + std::to_string(function.line),
                   "defines " + function.name + ", which " + *declared->second.begin() +
                       " declares in another folder; move it there or name this file in a comment of that header");
    }

    for (const std::string& problem : Problems)
        std::printf("%s\n", problem.c_str());
    if (!Problems.empty())
    {
        std::printf("folder order broken: %zu problem(s)\n", Problems.size());
        return 1;
    }
    std::printf("folder order kept: %zu files, %zu includes, %zu member and %zu free function definitions\n",
                files.size(), includes.size(), definitions.size(), freeDefinitions.size());
    return 0;
}
