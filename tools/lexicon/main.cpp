// Writes the lexicon resources from packaged data:
//   lexicon --rime pinyin_simp.dict.yaml --words american-english --edict edict
//           [--notice NAME=FILE ...] --output resources/Lexicon

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/lexicon/lexicon_generator.h"

// Turns the command line into a Sources and hands it to generate(), which does all the reading and
// writing. Exit code 2 means a wrong command line, 1 that generation threw, 0 success.
int main(int argc, char** argv) {
    lexicon_generator::Sources sources;
    std::string output;
    // Arguments are taken two at a time, and the i + 1 < argc bound keeps argv[i + 1] in range, so
    // a last option without a value is not read: with argc 4 only argv[1] and argv[2] are looked
    // at. A name that matches no branch is passed over with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--rime") sources.rimeDictionary = value;
        else if (option == "--words") sources.wordList = value;
        else if (option == "--edict") sources.edict = value;
        else if (option == "--output") output = value;
        else if (option == "--notice" && value.find('=') != std::string::npos)
            sources.notices.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    }
    if (output.empty() || sources.rimeDictionary.empty() || sources.wordList.empty() || sources.edict.empty()) {
        std::fprintf(stderr, "usage: %s --rime FILE --words FILE --edict FILE [--notice NAME=FILE ...] --output FOLDER\n",
                     argv[0]);
        return 2;
    }
    // The steady clock does not jump when the system time is set, so the printed duration cannot
    // come out negative.
    const auto start = std::chrono::steady_clock::now();
    try {
        const auto s = lexicon_generator::generate(sources, output);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("lexicon: %zu syllables, %zu pinyin words, %zu English words, %zu loanword spellings in %.1f s\n",
                    s.syllables, s.pinyinWords, s.englishWords, s.loanwordKeys, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lexicon: %s\n", e.what());
        return 1;
    }
    return 0;
}
