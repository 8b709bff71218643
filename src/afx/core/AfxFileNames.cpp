#include "afx/core/AfxFileNames.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>

namespace {

const std::string kSeparator = "\" \"";
const char* const kBlanks = " \t\n\v\f\r";
// No longer path can name a file (PATH_MAX holds the terminator too).
constexpr size_t kLongestPath = PATH_MAX - 1;

bool NamesFile(const std::string& folder, const std::string& name)
{
    if (name.empty())
        return false;
    const std::string path = AfxFileNames::PathOf(folder, name);
    struct stat st;
    return path.size() <= kLongestPath && stat(path.c_str(), &st) == 0;
}

// Splits the inside of a quoted list at separators so that every piece names
// a file, trying the earliest separators first. A piece starts at the
// body's start or behind a separator, and ends at a later separator or at
// the body's end. The walk keeps its path in a vector, one step per name
// taken, and remembers the starts from which no split reaches the end, so
// that each start is tried once: a list of any length takes one pass when
// its names hold no separator, and never more stack.
bool SplitAtSeparators(const std::string& body, const std::string& folder, std::vector<std::string>& names)
{
    std::vector<size_t> separators;
    for (size_t at = body.find(kSeparator); at != std::string::npos; at = body.find(kSeparator, at + 1))
        separators.push_back(at);
    const size_t nEnds = separators.size() + 1;   // the separators, then the body's end
    auto firstEndFrom = [&](size_t start) {
        return static_cast<size_t>(std::lower_bound(separators.begin(), separators.end(), start) - separators.begin());
    };

    // Starts are numbered 0 for the body's start and k + 1 for the one behind
    // separator k.
    struct Step
    {
        size_t nStart;     // the start's number
        size_t start;      // its offset in body
        size_t nextEnd;    // the next end to try: a separator's index, or nEnds - 1 for the body's end
    };
    std::vector<char> failed(nEnds, 0);
    std::vector<Step> steps{ { 0, 0, firstEndFrom(0) } };
    names.clear();
    while (!steps.empty()) {
        Step& step = steps.back();
        const size_t k = step.nextEnd++;
        const size_t end = k < separators.size() ? separators[k] : body.size();
        // Past the last end, or a piece too long for a path (the later ones
        // are longer): no split from this start.
        if (k >= nEnds || end - step.start > kLongestPath) {
            failed[step.nStart] = 1;
            steps.pop_back();
            if (!steps.empty())
                names.pop_back();
            continue;
        }
        if (k + 1 < nEnds && failed[k + 1])
            continue;
        std::string piece = body.substr(step.start, end - step.start);
        if (!NamesFile(folder, piece))
            continue;
        names.push_back(std::move(piece));
        if (k + 1 == nEnds)
            return true;
        const size_t next = end + kSeparator.size();
        steps.push_back({ k + 1, next, firstEndFrom(next) });
    }
    names.clear();
    return false;
}

} // namespace

std::vector<std::string> AfxFileNames::Read(const std::string& text, const std::string& folder)
{
    if (text.find('"') == std::string::npos)
        return Pieces(text);
    if (NamesFile(folder, text))
        return { text };
    const size_t first = text.find_first_not_of(kBlanks), last = text.find_last_not_of(kBlanks);
    if (first != std::string::npos && last > first && text[first] == '"' && text[last] == '"') {
        std::vector<std::string> names;
        if (SplitAtSeparators(text.substr(first + 1, last - first - 1), folder, names))
            return names;
    }
    return Pieces(text);
}

std::vector<std::string> AfxFileNames::Pieces(const std::string& text)
{
    if (text.find('"') == std::string::npos)
        return text.empty() ? std::vector<std::string>() : std::vector<std::string>{ text };
    // The text's parts between quotation marks lie alternately outside and
    // inside them, the first outside; an unclosed last part is inside.
    std::vector<std::string> names;
    bool bInside = false;
    for (size_t from = 0, at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != '"')
            continue;
        if (bInside && at > from)
            names.push_back(text.substr(from, at - from));
        bInside = !bInside;
        from = at + 1;
    }
    return names;
}

std::string AfxFileNames::Write(const std::vector<std::string>& names)
{
    if (names.size() == 1)
        return names.front();
    std::string text;
    for (const std::string& name : names)
        text += '"' + name + "\" ";
    return text;
}

std::string AfxFileNames::NameIn(const std::string& folder, const std::string& path)
{
    const bool bSlash = !folder.empty() && folder.back() == '/';
    const size_t nPrefix = folder.size() + (bSlash ? 0 : 1);
    if (path.size() > nPrefix && path.compare(0, folder.size(), folder) == 0 && path[nPrefix - 1] == '/')
        return path.substr(nPrefix);
    return path;
}

std::string AfxFileNames::PathOf(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::string AfxFileNames::Result(const std::string& folder, const std::vector<std::string>& names)
{
    if (names.empty())
        return std::string();
    if (names.size() == 1)
        return PathOf(folder, names.front()) + '\0';
    std::string result = folder + '\0';
    for (const std::string& name : names)
        result += name + '\0';
    return result + '\0';
}

size_t AfxFileNames::ResultSize(const std::string& folder, const std::vector<std::string>& names)
{
    if (names.size() <= 1)
        return names.empty() ? 0 : PathOf(folder, names.front()).size() + 1;
    size_t nSize = folder.size() + 2;
    for (const std::string& name : names)
        nSize += name.size() + 1;
    return nSize;
}
