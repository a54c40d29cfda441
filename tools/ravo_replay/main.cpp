// ravo-replay: drives one input session from a script of key events and
// prints the display and commits after every key.

#include <fstream>
#include <iostream>

#include "platform/files.h"
#include "tools/chinese_replay/chinese_engine_kinds.h"
#include "tools/hub_replay/hub_source.h"
#include "tools/japanese_replay/japanese_engine_kinds.h"
#include "tools/ravo_replay/replay.h"

int main(int argc, char** argv) {
    // The Chinese engines deploy the Rime shared data of the resources.
    const auto resources = platform::Locations::standard().resources;
    ravo::replay::addChineseEngineKinds(resources / "Rime");
    // The Japanese engine reads the default dictionary and the character models of the resources.
    ravo::replay::addJapaneseEngineKind(resources / "LM");
    // "!source hub": the engine hub over the shipped data.
    ravo::replay::addHubSource({resources / "Rime", resources / "Lexicon", resources / "LM"});
    if (argc > 2) {
        std::cerr << "usage: ravo-replay [script]   (reads standard input without a script)\n";
        return 2;
    }
    if (argc == 2) {
        std::ifstream file(argv[1]);
        if (!file) {
            std::cerr << "ravo-replay: cannot read " << argv[1] << "\n";
            return 1;
        }
        std::cout << ravo::replay::run(file);
    } else {
        std::cout << ravo::replay::run(std::cin);
    }
    return 0;
}
