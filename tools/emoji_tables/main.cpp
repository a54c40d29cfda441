// emoji_tables EMOJI_TEST ANNOTATIONS_XML DERIVED_XML OUTPUT_DIR [VERSION...]
// Writes OUTPUT_DIR/emoji_all_E<version>.txt for each version the data reaches.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/files.h"
#include "tools/emoji_tables/emoji_table_generator.h"

// Exit status 2 means bad arguments, 1 means data that is too old or any exception. The data is
// parsed once and serves each version in turn, so files written before a failing version stay on
// disk.
int main(int argc, char** argv) {
    // argc counts the program name, so four paths and at least one version make six.
    if (argc < 6) {
        std::fprintf(stderr, "usage: emoji_tables EMOJI_TEST ANNOTATIONS DERIVED OUTPUT_DIR VERSION...\n");
        return 2;
    }
    try {
        const auto data = emoji_tables::parseEmojiTest(platform::readFile(argv[1]));
        emoji_tables::Annotations annotations;
        emoji_tables::addAnnotations(platform::readFile(argv[2]), annotations);
        // The order matters: an emoji already annotated by the first file keeps those keys.
        emoji_tables::addAnnotations(platform::readFile(argv[3]), annotations);
        const std::filesystem::path output = argv[4];
        for (int i = 5; i < argc; ++i) {
            const std::string version = argv[i];
            int major = 0, minor = 0;
            if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2) return 2;
            // The minor number counts only when the majors are equal: with 15.0 data, 14.9 passes
            // and 15.1 is refused.
            if (major > data.major || (major == data.major && minor > data.minor)) {
                std::fprintf(stderr, "emoji_tables: the data is version %d.%d, not %s\n", data.major, data.minor,
                             version.c_str());
                return 1;
            }
            platform::atomicWrite(output / ("emoji_all_E" + version + ".txt"),
                                  emoji_tables::makeTable(data, annotations, major, minor));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "emoji_tables: %s\n", error.what());
        return 1;
    }
    return 0;
}
