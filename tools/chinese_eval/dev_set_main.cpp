// Builds the Chinese development set:
//   ravo-chinese-dev-set [--lengths SHORTEST,LONGEST] <rime dictionary> <output.tsv> <catalogue.mo>...
// Clauses of 4 to 12 Han characters (or as --lengths says), each once, in
// catalogue order, those the dictionary's words cover; at most 400 from each
// catalogue, so that no one program's vocabulary fills the set.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <exception>
#include <set>

#include "platform/files.h"
#include "tools/chinese_eval/dev_set.h"

int main(int argc, char** argv) {
    using namespace ravo::chineseeval;
    std::size_t shortest = 4, longest = 12;
    if (argc > 2 && std::string_view(argv[1]) == "--lengths") {
        char* end = nullptr;
        shortest = std::strtoul(argv[2], &end, 10);
        longest = *end == ',' ? std::strtoul(end + 1, nullptr, 10) : shortest;
        argv += 2;
        argc -= 2;
    }
    if (argc < 4 || shortest == 0 || longest < shortest) {
        std::fprintf(stderr, "usage: %s [--lengths SHORTEST,LONGEST] <rime dictionary> <output.tsv> <catalogue.mo>...\n",
                     argv[0]);
        return 2;
    }
    try {
        const Readings readings(platform::readFile(argv[1]));
        std::set<std::string> seen;
        std::vector<Clause> out;
        for (int i = 3; i < argc; ++i) {
            std::size_t taken = 0;
            for (const auto& message : moTranslations(platform::readFile(argv[i])))
                for (auto& clause : clauses(message, shortest, longest)) {
                    if (taken >= 400 || !seen.insert(clause).second) continue;
                    auto pinyin = readings.pinyin(clause);
                    if (pinyin.empty()) continue;
                    out.push_back({std::move(clause), std::move(pinyin)});
                    ++taken;
                }
        }
        platform::atomicWrite(argv[2], format(out));
        std::printf("%s: %zu clauses\n", argv[2], out.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-chinese-dev-set: %s\n", e.what());
        return 1;
    }
    return 0;
}
