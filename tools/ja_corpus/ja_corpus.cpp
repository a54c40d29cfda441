/*
 * Turns documents in roff, plain text, HTML or gzip form into Japanese reading and frequency data.
 * The extractors yield paragraphs or lines, which japaneseRuns or sentenceRuns cut into stretches
 * that Analyser splits into MeCab tokens. Those tokens feed either the test-case builders, which
 * pair a hiragana reading with its written text, or the counters, which add up over calls and
 * print tab-separated tables. The stages do not call each other, so the caller passes each result
 * on and uses splitOf to decide by document name which text is counted and which is held out.
 * MeCab's context ids and costs pass through unchanged and mean something only together with the
 * dictionary that produced them.
 */
#include "tools/ja_corpus/ja_corpus.h"

#include <mecab.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include <algorithm>
#include <cctype>

#include "kanakanji/composing/character_utils.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"
#include "tools/lm_builder/chinese_prose.h"

namespace jacorpus {
namespace {

// The views point into the given text, so it must outlive them. Blank lines are kept, because
// plainText needs them as paragraph breaks, but a final newline adds none: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// The range stops at 0x30FA and then adds the long mark ー (0x30FC), which leaves out the middle
// dot ・ (0x30FB).
bool isKana(char32_t c) { return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }
bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
bool isJapanese(char32_t c) { return isKana(c) || c == U'、' || c == U'々' || platform::text::isIdeographic(c); }

// Removes roff escapes: fonts (\fB, \f(CW, \f[I]), named characters (\(em,
// \[..]), strings (\*x, \*(xx), and the zero-width ones.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the line has nothing to escape and is kept as text.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        // On entry i is on the escape letter, and on exit it is on the last character of the name,
        // since the loop's own ++i steps past it. For \f(CW that is i + 3, the W. A name cut off
        // by the end of the line, or a bracket that never closes, swallows the rest.
        auto skipName = [&] {
            if (i + 1 >= s.size()) return;
            if (s[i + 1] == '(') i = std::min(s.size() - 1, i + 3);
            else if (s[i + 1] == '[') {
                const auto close = s.find(']', i + 1);
                i = close == std::string_view::npos ? s.size() - 1 : close;
            } else ++i;
        };
        switch (e) {
            case 'f': case '*': case 'n': case 'k': skipName(); break;
            // Here i is already on the parenthesis, so the two-letter name ends at i + 2, one less
            // than in skipName. The named character itself prints nothing.
            case '(': i = std::min(s.size() - 1, i + 2); break;
            case '[': { const auto close = s.find(']', i); i = close == std::string_view::npos ? s.size() - 1 : close; break; }
            case '-': out += '-'; break;
            case 'e': case '\\': out += '\\'; break;
            case '"': return out;  // comment to the end of the line
            case 's': while (i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+' || isdigit(static_cast<unsigned char>(s[i + 1])))) ++i; break;
            case ' ': case '~': out += ' '; break;
            default: break;  // \& \| \^ \c \% and the like print nothing
        }
    }
    return out;
}

}  // namespace

// A request line loses its first word and keeps its arguments as text, so .SH "ファイル \fB一覧\fR"
// gives ファイル 一覧. Each input line stays a separate entry; lines are not joined into paragraphs.
std::vector<std::string> roffText(std::string_view roff) {
    std::vector<std::string> out;
    for (auto line : lines(roff)) {
        if (line.starts_with(".\\\"") || line.starts_with("'\\\"") || line.starts_with("\\\"")) continue;
        if (!line.empty() && (line.front() == '.' || line.front() == '\'')) {
            const auto space = line.find_first_of(" \t");
            // A request without arguments, such as .PP, carries no text.
            if (space == std::string_view::npos) continue;
            line.remove_prefix(space + 1);
        }
        std::string text = unescape(line);
        // The quotes must go after unescape, which needs the one in \" to recognise a comment.
        std::erase(text, '"');
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// Wrapped lines are joined with nothing between them, because Japanese puts no space at a line
// break; a word split over two lines becomes whole again.
std::vector<std::string> plainText(std::string_view text) {
    std::vector<std::string> out;
    std::string paragraph;
    for (auto line : lines(text)) {
        const auto trimmed = platform::text::trimmed(line);
        if (trimmed.empty()) {
            if (!paragraph.empty()) out.push_back(std::move(paragraph));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // paragraph is added to it.
            paragraph.clear();
        } else {
            paragraph += trimmed;
        }
    }
    if (!paragraph.empty()) out.push_back(std::move(paragraph));
    return out;
}

namespace {

// Runs of Japanese cut at every other character; for sentences, digits stay
// (half-width) and quotes are dropped without a cut.
std::vector<std::string> runs(std::string_view line, bool sentences) {
    std::vector<std::string> out;
    std::u32string run;
    // Commas are kept only between other characters: 、設定、変更、 becomes 設定、変更, and a run of nothing
    // but commas disappears.
    auto flush = [&] {
        while (!run.empty() && run.front() == U'、') run.erase(run.begin());
        while (!run.empty() && run.back() == U'、') run.pop_back();
        if (!run.empty()) out.push_back(platform::text::fromScalars(run));
        run.clear();
    };
    for (char32_t c : platform::text::scalars(line)) {
        // Full-width digits are folded first, so that the test below and the later digit checks
        // have to know only 0 to 9: ７ becomes 7.
        if (sentences && c >= U'０' && c <= U'９') c = c - U'０' + U'0';
        if (isJapanese(c) || (sentences && c >= U'0' && c <= U'9')) run += c;
        else if (sentences && (c == U'「' || c == U'」' || c == U'『' || c == U'』' || c == U'“' || c == U'”' || c == U'"'))
            continue;
        else flush();
    }
    flush();
    return out;
}

}  // namespace

// Digits and quotes cut here: 第3章 gives 第 and 章, and 「設定」を開く gives 設定 and を開く. With sentenceRuns
// the same inputs stay whole, as 第3章 and 設定を開く.
std::vector<std::string> japaneseRuns(std::string_view line) { return runs(line, false); }

std::vector<std::string> sentenceRuns(std::string_view line) { return runs(line, true); }

// Tuning and development documents both count as held out.
bool heldOut(std::string_view documentName) { return splitOf(documentName) != Split::counted; }

// The result depends only on the name, so renaming a document can move it to another split.
// Changing the hash or either divisor reassigns documents, and counts made before that no longer
// match the held-out set.
Split splitOf(std::string_view documentName) {
    // A fixed hash: the split is the same on every machine.
    const auto hash = platform::FNVHash{}.add(documentName).value;
    if (hash % heldOutEvery != 0) return Split::counted;
    // The quotient is used because the remainder is 0 for every hash that gets here and could not
    // divide them evenly. If the divisors were 10 and 2, hash 40 would give 4 and go to tuning,
    // and hash 30 would give 3 and go to development.
    return (hash / heldOutEvery) % tuningEvery == 0 ? Split::tuning : Split::development;
}

namespace {

// The name must be given in lower case, since only the HTML side is folded. The character after it
// must not be a letter or digit, so "p" matches <p> and <p class=...> but not <pre>.
bool startsWithTag(std::string_view html, std::size_t at, std::string_view name) {
    if (html.size() < at + name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(html[at + k])) != name[k]) return false;
    const std::size_t after = at + name.size();
    return after >= html.size() || !std::isalnum(static_cast<unsigned char>(html[after]));
}

// Tags that end a paragraph (opening or closing).
bool isBlockTag(std::string_view html, std::size_t lessThan) {
    std::size_t i = lessThan + 1;
    if (i < html.size() && html[i] == '/') ++i;
    static constexpr std::string_view blocks[] = {"p",  "div", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6",
                                                   "td", "th",  "tr", "table", "br", "pre", "dt", "dd", "dl",
                                                   "title", "blockquote", "section", "body", "head", "caption",
                                                   "figcaption", "hr", "tbody", "thead", "option", "nav"};
    for (const auto name : blocks)
        if (startsWithTag(html, i, name)) return true;
    return false;
}

}  // namespace

// Scans for block tags and hands the stretch between two of them to htmlText as one piece. Inline
// tags stay inside the stretch, so 設<b>定</b> comes out as a single paragraph 設定.
std::vector<std::string> htmlParagraphs(std::string_view html) {
    std::vector<std::string> out;
    std::size_t blockStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > blockStart) {
            std::string joined;
            // The text nodes are joined without a separator, because an inline tag may fall in the
            // middle of a word.
            for (const auto& node : ravo::lmbuilder::htmlText(html.substr(blockStart, end - blockStart)))
                joined += node;
            const auto trimmed = platform::text::trimmed(joined);
            if (!trimmed.empty()) out.emplace_back(trimmed);
        }
    };
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') continue;
        // Comments are stepped over so that tags inside them do not split a paragraph. The comment
        // itself stays in the stretch given to htmlText.
        if (html.compare(i, 4, "<!--") == 0) {
            const auto end = html.find("-->", i);
            // An unclosed comment ends the scan, but the flush after the loop still passes on
            // everything since the last block tag.
            if (end == std::string_view::npos) break;
            i = end + 2;
            continue;
        }
        const bool script = startsWithTag(html, i + 1, "script"), style = startsWithTag(html, i + 1, "style");
        if (script || style || isBlockTag(html, i)) {
            // The text before the tag is flushed before blockStart moves; the other way round it
            // would be lost.
            flush(i);
            std::size_t end = html.find('>', i);
            if (script || style) {
                // The contents of a script or style element are jumped over whole, since a '<' in
                // them is not markup and their text is not prose.
                const auto close = html.find(script ? "</script" : "</style", i);
                end = close == std::string_view::npos ? std::string_view::npos : html.find('>', close);
            }
            // A tag that never closes leaves no further text to trust as a paragraph; what came
            // before it has already been flushed.
            if (end == std::string_view::npos) return out;
            i = end;
            blockStart = end + 1;
        }
    }
    flush(html.size());
    return out;
}

Analyser::Analyser(const std::string& dictionaryFolder) {
    const std::string arguments = "-d " + dictionaryFolder;
    tagger_ = mecab_new2(arguments.c_str());
    // There is no tagger to ask when creation fails, so MeCab is asked for its global error with a
    // null pointer.
    if (!tagger_) throw std::runtime_error("MeCab cannot open " + dictionaryFolder + ": " + mecab_strerror(nullptr));
}

Analyser::~Analyser() { mecab_destroy(static_cast<mecab_t*>(tagger_)); }

// MeCab owns the nodes and reuses them on the next parse, so everything needed is copied into the
// tokens. A null result from MeCab gives an empty list.
std::vector<Token> Analyser::analyse(const std::string& text) {
    std::vector<Token> tokens;
    const mecab_node_t* node = mecab_sparse_tonode2(static_cast<mecab_t*>(tagger_), text.data(), text.size());
    for (; node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        Token t;
        // The surface points into the sentence and is not null-terminated, so the length is
        // required.
        t.surface.assign(node->surface, node->length);
        t.lcid = node->lcAttr;
        t.rcid = node->rcAttr;
        t.known = node->stat == MECAB_NOR_NODE;
        t.wordCost = node->wcost;
        // This is the total cost from the start of the sentence up to and including this node, not
        // the cost of the node alone; Counts::add relies on that.
        t.pathCost = node->cost;
        // IPADIC features: pos x4, conjugation x2, base form, reading, pronunciation.
        std::string_view feature(node->feature);
        // Finds the second comma, so only two levels of part of speech are kept, as in 名詞,接尾. The
        // exact comparisons elsewhere depend on this form.
        const auto second = feature.find(',', feature.find(',') + 1);
        t.partOfSpeech = std::string(feature.substr(0, second));
        // Each turn drops one field, so the base form is at the front when field is 6 and the
        // reading is at the front after the loop. For 動詞,自立,*,*,五段・ラ行,基本形,走る,ハシル,ハシル these are 走る
        // and ハシル. Unknown words have fewer fields and end with an empty reading.
        for (int field = 0; field < 7; ++field) {
            if (field == 6) t.baseForm = std::string(feature.substr(0, feature.find(',')));
            const auto comma = feature.find(',');
            feature = comma == std::string_view::npos ? std::string_view{} : feature.substr(comma + 1);
        }
        if (t.baseForm == "*") t.baseForm.clear();
        t.reading = std::string(feature.substr(0, feature.find(',')));
        if (t.reading == "*") t.reading.clear();
        tokens.push_back(std::move(t));
    }
    return tokens;
}

// Returns the hiragana reading and the written text, or nothing if a single token is doubtful. It
// is stricter than sentenceCase: an unknown word or a missing reading rejects the whole run, even
// if it is a number or katakana.
std::optional<std::pair<std::string, std::string>> developmentCase(const std::vector<Token>& tokens) {
    std::string reading, sentence;
    bool kanji = false, hiragana = false;
    if (tokens.empty()) return std::nullopt;
    const auto& first = tokens.front().partOfSpeech;
    // A run that opens with a particle, auxiliary, suffix or symbol was probably cut out of the
    // middle of a sentence.
    if (first.starts_with("助詞") || first.starts_with("助動詞") || first == "名詞,接尾" ||
        first.starts_with("記号"))
        return std::nullopt;
    for (const auto& t : tokens) {
        if (!t.known || t.reading.empty()) return std::nullopt;
        if (t.surface == "行" && t.reading == "クダリ") return std::nullopt;
        for (const char32_t c : platform::text::scalars(t.surface)) {
            if (platform::text::isIdeographic(c)) kanji = true;
            if (isHiragana(c)) hiragana = true;
        }
        // A reading must be kana only (the symbol 、 reads as itself).
        for (const char32_t c : platform::text::scalars(t.reading))
            if (!isKana(c) && c != U'、') return std::nullopt;
        reading += t.reading;
        sentence += t.surface;
    }
    // Without kanji there is little to convert, and without hiragana the run is more likely a bare
    // compound or label than a phrase.
    if (!kanji || !hiragana) return std::nullopt;
    return std::make_pair(kanakanji::toHiragana(reading), sentence);
}

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Tells clauses which tokens continue the open clause. It covers more than startsBadly: a
// dependent noun such as こと may open a sentence case but does not start a clause.
bool attachesToPrevious(const std::string& pos) {
    return pos.starts_with("助詞") || pos.starts_with("助動詞") || pos == "名詞,接尾" || pos == "名詞,非自立" ||
           pos == "動詞,非自立" || pos == "動詞,接尾" || pos == "形容詞,非自立" || pos == "形容詞,接尾" ||
           pos.starts_with("記号");
}

bool startsBadly(const Token& first) {
    const auto& pos = first.partOfSpeech;
    return pos.starts_with("助詞") || pos.starts_with("助動詞") || pos == "名詞,接尾" || pos.starts_with("記号") ||
           pos == "動詞,非自立" || pos == "動詞,接尾";
}

bool allKatakana(const std::u32string& text) {
    if (text.empty()) return false;
    for (const char32_t c : text)
        if (!((c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC)) return false;
    return true;
}

// The reading a person types for a token, in katakana (digits as they are);
// none when it cannot be told.
std::optional<std::string> typedReading(const Token& t) {
    const auto surface = platform::text::scalars(t.surface);
    // Digits are tested before the dictionary reading, so a number is typed as its digits and not
    // as the words it is read with.
    if (!surface.empty() && std::all_of(surface.begin(), surface.end(), isDigit)) return t.surface;
    if (t.surface == "行" && t.reading == "クダリ") return std::nullopt;
    if (t.known && !t.reading.empty()) {
        for (const char32_t c : platform::text::scalars(t.reading))
            if (!isKana(c) && c != U'、') return std::nullopt;
        return t.reading;
    }
    // Reached when the dictionary offers no reading; katakana spells out its own.
    if (allKatakana(surface)) return t.surface;
    return std::nullopt;
}

}  // namespace

// Accepts what typedReading can resolve, so numbers and unknown katakana words may appear in the
// sentence, unlike in developmentCase.
std::optional<std::pair<std::string, std::string>> sentenceCase(const std::vector<Token>& tokens) {
    if (tokens.empty() || startsBadly(tokens.front())) return std::nullopt;
    std::string reading, sentence;
    bool kanji = false, hiragana = false;
    for (const auto& t : tokens) {
        const auto r = typedReading(t);
        if (!r) return std::nullopt;
        for (const char32_t c : platform::text::scalars(t.surface)) {
            if (platform::text::isIdeographic(c)) kanji = true;
            if (isHiragana(c)) hiragana = true;
        }
        reading += *r;
        sentence += t.surface;
    }
    if (!kanji || !hiragana) return std::nullopt;
    return std::make_pair(kanakanji::toHiragana(reading), sentence);
}

// Groups each independent word with what attaches to it and returns (hiragana reading, text)
// pairs. 設定 を 変更 する gives せっていを/設定を and へんこうする/変更する. A clause that cannot be used is still
// followed to its end and then dropped, so its words do not leak into the next one.
std::vector<std::pair<std::string, std::string>> clauses(const std::vector<Token>& tokens) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string reading, text;
    bool usable = false, open = false;
    // Stores the finished clause if it may be used and resets the state. The first call has no
    // open clause and only sets usable to true.
    auto flush = [&] {
        if (open && usable && !reading.empty()) out.emplace_back(kanakanji::toHiragana(reading), text);
        reading.clear();
        text.clear();
        usable = true;
        open = false;
    };
    const Token* previous = nullptr;
    for (const auto& t : tokens) {
        const bool noun = t.partOfSpeech.starts_with("名詞") && !attachesToPrevious(t.partOfSpeech);
        const bool previousNoun = previous && previous->partOfSpeech.starts_with("名詞");
        const bool previousPrefix = previous && previous->partOfSpeech.starts_with("接頭詞");
        // 指定 + する is one clause.
        const bool suru = previous && previous->partOfSpeech == "名詞,サ変接続" && t.baseForm == "する";
        // A token opens a clause unless it attaches to the word before, follows a prefix,
        // continues a row of nouns, or is する after a verbal noun.
        const bool starts = !attachesToPrevious(t.partOfSpeech) && !previousPrefix && !(noun && previousNoun) && !suru;
        if (starts || !open) {
            flush();
            // A run cut out of a longer sentence may begin with an attached word.
            if (!starts) usable = false;
        }
        open = true;
        if (t.partOfSpeech.starts_with("記号")) usable = false;
        const auto r = typedReading(t);
        // Clauses with digits, commas or an unknown reading are marked unusable here, and the
        // missing reading does no harm because flush then drops the pair.
        if (!r || r->find_first_of("0123456789") != std::string::npos || *r == "、") usable = false;
        else reading += *r;
        text += t.surface;
        previous = &t;
    }
    flush();
    return out;
}

void ClauseCounts::add(const std::vector<Token>& tokens) {
    for (auto& c : clauses(tokens)) ++times[std::move(c)];
}

std::string ClauseCounts::weightedTable() const {
    std::vector<std::pair<std::pair<std::string, std::string>, std::int64_t>> rows(times.begin(), times.end());
    // The stable sort keeps clauses with equal counts in the order of the times container, which
    // keeps the rows from depending on the sort.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out = "# weighted: reading, text, times in the held-out text\n";
    for (const auto& [key, n] : rows) out += key.first + '\t' + key.second + '\t' + std::to_string(n) + '\n';
    return out;
}

// Adds up all spellings of a reading to rank it, but prints only the commonest spelling. If かえる
// was seen as 変える 5 times and 帰る 3 times, it ranks with 8 and shows 変える. At most the given number
// of rows is written, after the heading line.
std::string ClauseCounts::firstCandidateTable(std::size_t rows) const {
    struct Reading {
        std::int64_t total = 0, best = 0;
        std::string text;
    };
    std::map<std::string, Reading> readings;
    for (const auto& [key, n] : times) {
        auto& r = readings[key.first];
        r.total += n;
        // The strict comparison lets the spelling met first win a tie.
        if (n > r.best) r.best = n, r.text = key.second;
    }
    std::vector<std::pair<std::string, Reading>> sorted(readings.begin(), readings.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
    std::string out = "# The most frequent clause readings of the held-out text and their most frequent spelling.\n";
    for (std::size_t i = 0; i < sorted.size() && i < rows; ++i)
        out += sorted[i].first + '\t' + sorted[i].second.text + '\n';
    return out;
}

namespace {

// Nouns that join a compound: not numbers, pronouns or dependent nouns; a suffix only after a noun.
bool joinsCompound(const Token& t, bool first) {
    if (!t.known || t.reading.empty() || !t.partOfSpeech.starts_with("名詞")) return false;
    if (t.partOfSpeech == "名詞,数" || t.partOfSpeech == "名詞,代名詞" || t.partOfSpeech == "名詞,非自立" ||
        t.partOfSpeech == "名詞,特殊")
        return false;
    return !(first && t.partOfSpeech == "名詞,接尾");
}

}  // namespace

// Adds one analysed run to three counts: noun compounds, single words, and neighbouring context
// ids. Call it once per run, since the start and end of the list are counted as sentence
// boundaries.
void Counts::add(const std::vector<Token>& tokens) {
    for (std::size_t start = 0; start < tokens.size();) {
        std::size_t end = start;
        while (end < tokens.size() && joinsCompound(tokens[end], end == start)) ++end;
        // The run is as long as it can be, and one of five or more nouns is skipped whole, not cut
        // into shorter compounds.
        if (end - start >= 2 && end - start <= 4) {
            std::string surface, reading;
            for (std::size_t i = start; i < end; ++i) surface += tokens[i].surface, reading += tokens[i].reading;
            auto& c = compounds[{surface, reading, tokens[start].lcid, tokens[end - 1].rcid}];
            // The difference of path costs covers everything after the first word, so the first
            // word's own cost is added back; the connection into the compound stays out. With path
            // costs 5000 and 9000 and a first word cost of 3000, the result is 9000 - 5000 + 3000
            // = 7000.
            const long cost = tokens[end - 1].pathCost - tokens[start].pathCost + tokens[start].wordCost;
            // The lowest cost seen is kept. The first occurrence is taken as it is, because there
            // is no earlier cost to compare with.
            c.cost = c.times == 0 ? cost : std::min(c.cost, cost);
            ++c.times;
        }
        // Moves on by one token when nothing joined, which is what keeps the loop from standing
        // still.
        start = end == start ? start + 1 : end;
    }
    // Context id 0 is MeCab's sentence boundary. Each pair is the right id of one word and the
    // left id of the next, so words with ids (5, 6) and (7, 8) count (0, 5), (6, 7) and (8, 0).
    int previous = 0;
    for (const auto& t : tokens) {
        if (t.known && !t.reading.empty()) ++words[{t.surface, t.reading, t.lcid, t.rcid}];
        // A katakana word MeCab does not know (ダイアログ, ブラウザ) reads as it is written.
        else if (!t.known && platform::text::characterCount(t.surface) >= 2 && allKatakana(platform::text::scalars(t.surface)))
            ++words[{t.surface, t.surface, t.lcid, t.rcid}];
        // Pairs are counted for every token, including those left out of words, so the chain of
        // neighbours has no gaps.
        ++pairs[{previous, t.lcid}];
        previous = t.rcid;
    }
    ++pairs[{previous, 0}];
}

std::string Counts::wordTable() const {
    std::string out;
    for (const auto& [key, times] : words) {
        const auto& [surface, reading, lcid, rcid] = key;
        out += surface + '\t' + reading + '\t' + std::to_string(lcid) + '\t' + std::to_string(rcid) + '\t' +
               std::to_string(times) + '\n';
    }
    return out;
}

std::string Counts::pairTable() const {
    std::string out;
    for (const auto& [key, times] : pairs)
        out += std::to_string(key.first) + '\t' + std::to_string(key.second) + '\t' + std::to_string(times) + '\n';
    return out;
}

// The key columns match those of wordTable, followed by the count and then the lowest cost.
std::string Counts::compoundTable() const {
    std::string out;
    for (const auto& [key, c] : compounds) {
        const auto& [surface, reading, lcid, rcid] = key;
        out += surface + '\t' + reading + '\t' + std::to_string(lcid) + '\t' + std::to_string(rcid) + '\t' +
               std::to_string(c.times) + '\t' + std::to_string(c.cost) + '\n';
    }
    return out;
}

std::string gunzip(const std::filesystem::path& file) {
    // The unique_ptr closes the file on every way out, including the throws below, and does not
    // call gzclose when gzopen returned null.
    std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(file.c_str(), "rb"), gzclose);
    if (!in) throw std::runtime_error("Cannot open " + file.string());
    std::string out;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(in.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    // gzread returns 0 at the end of the data and a negative number on an error, so the text
    // collected so far is discarded in the second case.
    if (n < 0) throw std::runtime_error("Cannot read " + file.string());
    return out;
}

}  // namespace jacorpus
