/*
 * Turns three Rime sources into two weighted tables of simplified text with tone-marked readings.
 * Builder gathers characters, phrases and essay weights, then gives out entries still in
 * traditional text with numbered tones. build simplifies the distinct texts in one batch, and
 * table converts the readings, merges entries that have become equal and prints them. terra_pinyin
 * has to be added before luna_pinyin, whose toneless words take their tones from its characters
 * and give way to its phrases.
 */
#include "tools/rime_data/pinyin_tables.h"

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "core/keyboard/tone_marked_pinyin.h"
#include "platform/text.h"
#include "tools/rime_data/fields.h"
#include "rime/rime_schema.h"

namespace ravo::PinyinTables {
namespace {

struct Row {
    std::string text;
    std::string reading;
    std::string weight;  // as written: "", "90%" or an integer
};

// The lines are views into the given text, which must outlive them. Windows line ends are
// stripped, so that a header's "..." still compares equal.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (auto line : splitFields(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
    }
    return out;
}

// The rows of a Rime dictionary: everything after the header's closing "...".
std::vector<Row> rows(std::string_view dictionary) {
    std::vector<Row> out;
    // Text without a closing "..." is taken to have no header, and its rows are read from the
    // first line on.
    bool body = dictionary.find("\n...") == std::string_view::npos;
    for (auto line : lines(dictionary)) {
        if (!body) {
            body = line == "...";
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        auto fields = splitFields(line, '\t');
        // A row needs a text and a reading; the weight may be absent and is then left empty.
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) continue;
        out.push_back({std::string(fields[0]), std::string(fields[1]), fields.size() > 2 ? std::string(fields[2]) : ""});
    }
    return out;
}

// Accepts only a finite, non-negative number that fills the whole field: "12x" gives none.
// from_chars also reads "inf" and "nan", hence the extra test.
std::optional<double> number(std::string_view s) {
    double value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// A character's share of its readings, in percent (100 when not given).
double percentage(const std::string& weight) {
    // "90%" gives 90. A plain integer is no share and counts as 100, while a percentage that
    // cannot be read counts as 0.
    if (weight.empty() || weight.back() != '%') return 100;
    return number(std::string_view(weight).substr(0, weight.size() - 1)).value_or(0);
}

// Counts code points, not bytes: a common Chinese character takes three bytes in UTF-8 and must
// still count as one.
std::size_t scalarCount(const std::string& s) { return platform::text::scalars(s).size(); }

// Drops the trailing tone digits, so "hao3" becomes "hao" and can be compared with luna_pinyin's
// syllables.
std::string toneless(std::string_view code) {
    while (!code.empty() && code.back() >= '0' && code.back() <= '9') code.remove_suffix(1);
    return std::string(code);
}

struct Reading {
    std::string code;  // numbered, as terra_pinyin writes it
    double percent = 100;
};

class Builder {
public:
    explicit Builder(std::int64_t essayMinimumWeight) : essayMinimum_(essayMinimumWeight) {}

    void addTerra(std::string_view dictionary) {
        for (auto& row : rows(dictionary)) {
            if (scalarCount(row.text) == 1) {
                // A character keeps all its readings, one per row, whereas a phrase below keeps
                // only the first reading found.
                charReadings_[row.text].push_back({row.reading, percentage(row.weight)});
            } else {
                phraseReadings_.emplace(row.text, row.reading);
            }
        }
    }

    void addLuna(std::string_view dictionary) {
        for (auto& row : rows(dictionary)) {
            // Single characters are left to terra_pinyin. A word whose tones cannot be found is
            // not stored here, but words() may still add it from the essay by its characters'
            // primary readings.
            if (scalarCount(row.text) < 2 || phraseReadings_.contains(row.text)) continue;
            if (auto code = withTones(row.text, row.reading)) phraseReadings_.emplace(row.text, *code);
        }
    }

    void addEssay(std::string_view essay) {
        for (auto line : lines(essay)) {
            auto fields = splitFields(line, '\t');
            if (fields.size() < 2 || fields[0].empty()) continue;
            // The first weight of a repeated text stays, and a line with an unreadable weight is
            // dropped.
            if (auto weight = number(fields[1])) essayWeights_.emplace(std::string(fields[0]), *weight);
        }
    }

    // Rows of (traditional text, numbered reading, weight).
    struct Entry {
        std::string text;
        std::string code;
        double weight;
    };

    std::vector<Entry> characters() const {
        std::vector<Entry> out;
        for (const auto& [text, readings] : charReadings_) {
            const double base = essayWeight(text);
            // Splits the essay weight by the reading's share: 2000 at 90% gives 1800. A character
            // the essay lacks is still listed, with weight 0.
            for (const auto& r : readings) out.push_back({text, r.code, base * r.percent / 100});
        }
        return out;
    }

    std::vector<Entry> words() const {
        std::vector<Entry> out;
        // Words with a dictionary reading are listed whatever their weight, even 0. The minimum
        // applies only to the essay's own words below: with a limit of 100, a weight of 99 is left
        // out and 100 is kept.
        for (const auto& [text, code] : phraseReadings_) out.push_back({text, code, essayWeight(text)});
        for (const auto& [text, weight] : essayWeights_) {
            if (scalarCount(text) < 2 || phraseReadings_.contains(text) || weight < essayMinimum_) continue;
            if (auto code = primaryReading(text)) out.push_back({text, *code, weight});
        }
        return out;
    }

private:
    double essayWeight(const std::string& text) const {
        auto it = essayWeights_.find(text);
        return it == essayWeights_.end() ? 0 : it->second;
    }

    // A null syllable admits every reading. Among equal shares the first row wins, because only a
    // greater one replaces it. The result points into charReadings_ and is valid only while that
    // is unchanged.
    const Reading* bestReading(const std::string& character, const std::string* syllable) const {
        auto it = charReadings_.find(character);
        if (it == charReadings_.end()) return nullptr;
        const Reading* best = nullptr;
        for (const auto& r : it->second)
            if ((!syllable || toneless(r.code) == *syllable) && (!best || r.percent > best->percent)) best = &r;
        return best;
    }

    // The toneless reading of a word, with each syllable's tone from its character.
    std::optional<std::string> withTones(const std::string& text, const std::string& reading) const {
        const auto characters = platform::text::scalars(text);
        const auto syllables = splitFields(reading, ' ');
        // Characters and syllables are paired by position, so unequal counts cannot be matched.
        // One character without a fitting reading also gives up the whole word, as a partial code
        // would be wrong.
        if (characters.size() != syllables.size()) return std::nullopt;
        std::string code;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const std::string syllable(syllables[i]);
            const Reading* r = bestReading(platform::text::fromScalar(characters[i]), &syllable);
            if (!r) return std::nullopt;
            if (!code.empty()) code += ' ';
            code += r->code;
        }
        return code;
    }

    // A word no dictionary spells: each character's most common reading.
    std::optional<std::string> primaryReading(const std::string& text) const {
        std::string code;
        for (char32_t c : platform::text::scalars(text)) {
            const Reading* r = bestReading(platform::text::fromScalar(c), nullptr);
            if (!r) return std::nullopt;
            if (!code.empty()) code += ' ';
            code += r->code;
        }
        return code;
    }

    std::int64_t essayMinimum_;
    std::map<std::string, std::vector<Reading>> charReadings_;
    // Filled by emplace, so whichever source adds a word first decides its reading.
    std::map<std::string, std::string> phraseReadings_;
    std::map<std::string, double> essayWeights_;
};

std::string table(std::string_view name, std::string_view description, std::string_view version,
                  const std::vector<Builder::Entry>& entries, const std::unordered_map<std::string, std::string>& simple) {
    // Simplified forms of different traditional words merge; their weights add up.
    std::map<std::pair<std::string, std::string>, double> merged;
    for (const auto& e : entries) {
        auto reading = tonedReading(e.code);
        if (!reading) continue;
        auto it = simple.find(e.text);
        // If 後 and 后 both become 后 with the reading hòu, weights of 300 and 20 give one row of
        // 320. Different readings of the same text stay separate rows.
        merged[{it == simple.end() ? e.text : it->second, *reading}] += e.weight;
    }
    // The header ends in the "..." line that rows() looks for. Weights are rounded only after
    // adding up: 0.4 and 0.4 print as 1, not 0.
    std::string out = "# Generated by Ravo from " + std::string(description) + "\n---\nname: " + std::string(name) +
                      "\nversion: " + quotedYAML(version) + "\nsort: by_weight\n...\n";
    for (const auto& [key, weight] : merged)
        out += key.first + "\t" + key.second + "\t" + std::to_string(std::llround(weight)) + "\n";
    return out;
}

}  // namespace

std::optional<std::string> tonedReading(std::string_view numbered) {
    std::string out;
    for (auto syllable : splitFields(numbered, ' ')) {
        // An empty input or a doubled space yields an empty piece and so no reading at all;
        // table() then leaves the entry out.
        if (syllable.empty()) return std::nullopt;
        auto toned = Zhuyin::tonedPinyin(syllable);
        if (!toned) return std::nullopt;
        if (!out.empty()) out += ' ';
        out += *toned;
    }
    return out;
}

Tables build(const Sources& sources, const Simplifier& simplify, std::string_view version,
             std::int64_t essayMinimumWeight) {
    Builder builder(essayMinimumWeight);
    builder.addTerra(sources.terraPinyin);
    builder.addLuna(sources.lunaPinyin);
    builder.addEssay(sources.essay);
    const auto characters = builder.characters();
    const auto words = builder.words();

    // A character appears once per reading, and the set reduces that to one text to simplify. The
    // order of texts also fixes which result belongs to which text.
    std::set<std::string> distinct;
    for (const auto* list : {&characters, &words})
        for (const auto& e : *list) distinct.insert(e.text);
    const std::vector<std::string> texts(distinct.begin(), distinct.end());
    const std::vector<std::string> simplified = simplify(texts);
    std::unordered_map<std::string, std::string> simple;
    // Results are matched by position, which only makes sense when the counts agree. Otherwise the
    // map stays empty and table() writes the texts unsimplified.
    if (simplified.size() == texts.size())
        for (std::size_t i = 0; i < texts.size(); ++i) simple.emplace(texts[i], simplified[i]);

    Tables tables;
    tables.zi = table("zi", "the characters of terra_pinyin (LGPL-3.0; readings after CC-CEDICT, CC BY-SA 3.0), "
                            "weighted by rime-essay (LGPL-3.0), simplified with OpenCC (Apache-2.0).",
                      version, characters, simple);
    tables.ci = table("ci", "the words of terra_pinyin (LGPL-3.0; readings after CC-CEDICT, CC BY-SA 3.0), "
                            "luna_pinyin (LGPL-3.0) and rime-essay (LGPL-3.0), simplified with OpenCC (Apache-2.0).",
                      version, words, simple);
    return tables;
}

}  // namespace ravo::PinyinTables
