// Builds the Chinese development set:
//   ravo-chinese-dev-set <rime dictionary> <output.tsv> <catalogue.mo>...
// Clauses of 4 to 12 Han characters, each once, in catalogue order, those the
// dictionary's words cover; at most 400 from each catalogue, so that no one
// program's vocabulary fills the set.
#include <cstdio>
#include <exception>
#include <set>

#include "platform/files.h"
#include "tools/chinese_eval/dev_set.h"

int main(int argc, char** argv) {
    using namespace ravo::chineseeval;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <rime dictionary> <output.tsv> <catalogue.mo>...\n", argv[0]);
        return 2;
    }
    try {
        const Readings readings(platform::readFile(argv[1]));
        std::set<std::string> seen;
        std::vector<Clause> out;
        for (int i = 3; i < argc; ++i) {
            std::size_t taken = 0;
            for (const auto& message : moTranslations(platform::readFile(argv[i])))
                for (auto& clause : clauses(message, 4, 12)) {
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
