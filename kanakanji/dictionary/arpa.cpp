/*
 * Pulls the n-grams of one order out of an ARPA text. It finds the heading and goes line by line
 * until the next heading, and leaves out lines it cannot use without stopping. The words it
 * returns are views, so the text has to stay alive and unchanged as long as the grams are used.
 */
#include "kanakanji/dictionary/arpa.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/text.h"

namespace kanakanji::arpa {

namespace {

// For n = 2 this is "\2-grams:".
std::string title(int n) { return "\\" + std::to_string(n) + "-grams:"; }

// Runs of spaces give no empty words: "a  b" has two, which keeps the word count right.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto space = text.find(' ');
        if (space != 0) out.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return out;
}

}  // namespace

bool hasSection(std::string_view text, int n) { return text.find(title(n)) != std::string_view::npos; }

std::vector<Gram> readSection(std::string_view text, int n) {
    const std::string heading = title(n);
    std::vector<Gram> grams;
    const auto start = text.find(heading);
    if (start == std::string_view::npos) return grams;
    std::string_view rest = text.substr(start + heading.size());
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Without this, a CR LF blank line would not look empty, and the last field would keep the
        // CR.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Words come after a tab, so a word that starts with a backslash does not end the section.
        if (line.front() == '\\') break;  // the next section
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        Gram g;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, g.probability);
        // The number must fill the field up to the tab, so "-1.5x" is refused. A log10 above 0
        // would be a probability above 1.
        if (ec != std::errc{} || ptr != line.data() + tab || !std::isfinite(g.probability) || g.probability > 0) continue;
        auto field = line.substr(tab + 1);
        if (const auto second = field.find('\t'); second != std::string_view::npos) {
            const auto b = field.substr(second + 1);
            const auto [bp, bec] = std::from_chars(b.data(), b.data() + b.size(), g.backoff);
            // Unlike a bad probability, a bad back-off does not cost the line.
            if (bec != std::errc{} || !std::isfinite(g.backoff)) g.backoff = 0;
            field = field.substr(0, second);
        }
        g.words = split(field);
        if (static_cast<int>(g.words.size()) != n) continue;
        if (!std::all_of(g.words.begin(), g.words.end(), [](std::string_view w) { return platform::text::isValidUTF8(w); }))
            continue;
        grams.push_back(std::move(g));
    }
    return grams;
}

}  // namespace kanakanji::arpa
