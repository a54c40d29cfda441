#pragma once
// The keys of the Chinese development set's clauses ("reading<TAB>text" a
// line, the reading's syllables separated by blanks): each clause's letters
// as they are typed whole.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravo::bench {

inline std::vector<std::string> chineseClauseKeys(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("no development set at " + file.string() + " (build chinese_dev_set)");
    std::vector<std::string> clauses;
    for (std::string line; std::getline(in, line);) {
        std::string keys;
        for (char c : line.substr(0, line.find('\t')))
            if (c >= 'a' && c <= 'z') keys += c;
        if (!keys.empty()) clauses.push_back(std::move(keys));
    }
    if (clauses.empty()) throw std::runtime_error("empty development set " + file.string());
    return clauses;
}

}  // namespace ravo::bench
