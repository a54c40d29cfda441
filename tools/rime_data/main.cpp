// ravo-rime-data: writes the Rime shared data folder from Debian's packaged data.
//
//   ravo-rime-data --output DIR --work DIR --algebra FILE --version TEXT
//                  [--rime-data DIR] [--opencc DIR] [--cldr DIR]
//                  [--tables DIR] [--annotations FILE]
//
// --tables takes ready tables (DIR/dicts/zi.dict.yaml, ci.dict.yaml) instead of
// making them from the rime data, and --annotations one annotation file instead
// of CLDR's Chinese ones: the tests' small shared folder is made that way.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"
#include "tools/rime_data/opencc_simplifier.h"
#include "tools/rime_data/pinyin_tables.h"
#include "tools/rime_data/rime_shared_data.h"

namespace fs = std::filesystem;

namespace {

// Written to SOURCES.txt in the output folder. It names inputs and licences by hand, so it has to
// be changed along with the data that is read below.
const char* const sources =
    "Ravo's Rime shared data, generated from Debian packages:\n"
    "- dicts/zi, dicts/ci, dicts/ravo_syllables: rime-data-terra-pinyin (LGPL-3.0; readings after CC-CEDICT, "
    "CC BY-SA 3.0), rime-essay (LGPL-3.0), rime-data-luna-pinyin (LGPL-3.0), https://github.com/rime; "
    "simplified with OpenCC; dicts/zi_toneless and dicts/ci_toneless are the same tables without tone marks.\n"
    "- wanxiang_algebra.yaml: Ravo's own spelling algebra, adapted from luna_pinyin's pinyin.yaml (LGPL-3.0) and "
    "rime-double-pinyin (GPL-3.0).\n"
    "- opencc/: libopencc-data (Apache-2.0), https://github.com/BYVoid/OpenCC; S2JP*.ocd2 composed from its "
    "STPhrases, STCharacters and JPVariants.\n"
    "- opencc/emoji.ocd2: unicode-cldr-core annotations (Unicode License), https://cldr.unicode.org.\n";

}  // namespace

// Works in two stages: the tables and the algebra are put into the work folder, then
// RimeSharedData::write fills the output folder from there. Returns 2 for a missing option, 1 when
// a step throws and 0 on success.
int main(int argc, char** argv) {
    std::map<std::string, std::string> options = {
        {"--rime-data", "/usr/share/rime-data"},
        {"--opencc", "/usr/share/opencc"},
        {"--cldr", "/usr/share/unicode/cldr/common/annotations"},
    };
    // Arguments are taken in pairs, and a given value replaces the default. A last name without a
    // value is dropped: with "--output out --work" only the first pair is stored, and --work is
    // then reported as missing. Names are not checked here, so an unknown one is stored and has no
    // effect.
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const char* required : {"--output", "--work", "--algebra", "--version"}) {
        if (!options.contains(required)) {
            std::fprintf(stderr, "ravo-rime-data: %s is missing\n", required);
            return 2;
        }
    }
    try {
        const fs::path output = options["--output"];
        const fs::path work = options["--work"];
        const std::string version = options["--version"];

        // Either branch must leave zi.dict.yaml and ci.dict.yaml in the work folder's "dicts",
        // because the write step below takes its tables from there.
        if (options.contains("--tables")) {
            for (const char* table : {"zi.dict.yaml", "ci.dict.yaml"})
                platform::atomicWrite(work / "dicts" / table,
                                      platform::readFile(fs::path(options["--tables"]) / "dicts" / table));
        } else {
            const fs::path rimeData = options["--rime-data"];
            ravo::PinyinTables::Sources input{platform::readFile(rimeData / "terra_pinyin.dict.yaml"),
                                              platform::readFile(rimeData / "luna_pinyin.dict.yaml"),
                                              platform::readFile(rimeData / "essay.txt")};
            // The simplifier returns one result per text in the same order, which build relies on
            // to pair them up. The weight limit for essay words stays at its default.
            const auto tables = ravo::PinyinTables::build(
                input, [](const auto& texts) { return ravo::convertWithOpenCC("t2s.json", texts); }, version);
            platform::atomicWrite(work / "dicts" / "zi.dict.yaml", tables.zi);
            platform::atomicWrite(work / "dicts" / "ci.dict.yaml", tables.ci);
        }
        // Stored under a fixed name whatever the given file is called, since RimeSharedData::write
        // looks for exactly this name in the table folder.
        platform::atomicWrite(work / "wanxiang_algebra.yaml", platform::readFile(options["--algebra"]));

        std::vector<std::string> annotations;
        // A named annotation file has to be readable, while the CLDR files are optional one by
        // one: an absent language is skipped and the others keep their order.
        if (options.contains("--annotations")) {
            annotations.push_back(platform::readFile(options["--annotations"]));
        } else {
            // The simplified annotations first, then the traditional ones.
            for (const char* language : {"zh.xml", "zh_Hant.xml", "zh_Hant_HK.xml"})
                if (auto text = platform::readFileIfPresent(fs::path(options["--cldr"]) / language))
                    annotations.push_back(std::move(*text));
        }
        ravo::RimeSharedData::write(output, work, options["--opencc"], annotations, version);
        // Comes last, so a run that fails earlier does not write a new source list.
        platform::atomicWrite(output / "SOURCES.txt", sources);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ravo-rime-data: %s\n", error.what());
        return 1;
    }
    return 0;
}
