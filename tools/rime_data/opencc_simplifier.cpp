/*
 * Converts batches of texts through OpenCC's C interface. Each call of convertWithOpenCC opens and
 * closes its own converter, and simplifiedWithOpenCC calls it repeatedly on its own results.
 */
#include "tools/rime_data/opencc_simplifier.h"

#include <opencc.h>

#include <stdexcept>

#include "platform/text.h"

namespace ravo {

std::vector<std::string> convertWithOpenCC(const std::string& configuration, const std::vector<std::string>& texts) {
    opencc_t converter = opencc_open(configuration.c_str());
    // opencc_open signals failure with the pointer value -1, not with null.
    if (converter == reinterpret_cast<opencc_t>(-1))
        throw std::runtime_error("OpenCC cannot open " + configuration + ": " + opencc_error());
    auto convert = [&](const std::string& text) {
        char* result = opencc_convert_utf8(converter, text.data(), text.size());
        // A failed conversion keeps the text as it was. The result belongs to the library and must
        // go back through its own free function.
        std::string out = result ? result : text;
        if (result) opencc_convert_utf8_free(result);
        return out;
    };
    // One call for all texts, one per line: conversion never joins words across a line break.
    std::string all;
    for (const auto& t : texts) {
        all += t;
        all += '\n';
    }
    std::vector<std::string> out;
    const std::string converted = convert(all);
    std::size_t start = 0;
    while (start < converted.size()) {
        const std::size_t end = converted.find('\n', start);
        if (end == std::string::npos) break;
        out.push_back(converted.substr(start, end - start));
        start = end + 1;
    }
    // A text with a line break inside spoils the count: "a\nb" alone comes back as two pieces for
    // one text. Converting one by one restores one result per text.
    if (out.size() != texts.size()) {
        out.clear();
        for (const auto& t : texts) out.push_back(convert(t));
    }
    opencc_close(converter);
    return out;
}

std::vector<std::string> simplifiedWithOpenCC(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(platform::text::nfc(t));
    // A chain of two mappings takes three passes, the last finding no change. The limit ends the
    // loop even if mappings never settle.
    for (int pass = 0; pass < 4; ++pass) {
        auto next = convertWithOpenCC("t2s.json", out);
        if (next == out) break;
        out = std::move(next);
    }
    return out;
}

}  // namespace ravo
