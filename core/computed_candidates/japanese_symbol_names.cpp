/*
 * Looks a kana reading up in a fixed table and returns a reference to the stored symbol list, so a
 * call copies no symbols.
 */
#include "core/computed_candidates/japanese_symbol_names.h"

#include <map>

namespace ravo::JapaneseSymbolNames {

const std::vector<std::string>& symbols(std::string_view reading) {
    // Built once, on the first call. The transparent comparator std::less<> lets find take the
    // string_view without making a std::string of it.
    static const std::map<std::string, std::vector<std::string>, std::less<>> table{
        {"やじるし", {"→", "←", "↑", "↓", "⇒", "⇔"}},
        {"まる", {"○", "●", "◎"}},
        {"さんかく", {"△", "▲", "▽", "▼"}},
        {"しかく", {"□", "■", "◇", "◆"}},
        {"ほし", {"★", "☆"}},
        {"こめ", {"※"}},
        {"ゆうびん", {"〒"}},
        {"おんぷ", {"♪", "♬"}},
        {"ばつ", {"×"}},
        {"かっこ", {"【】", "『』", "〈〉", "《》", "［］"}},
        {"せっし", {"℃"}},
        {"ふとうごう", {"≠", "≦", "≧", "＜", "＞"}},
        {"にあいこーる", {"≒"}},
        {"るーと", {"√"}},
        {"むげん", {"∞"}},
        {"ぱーみる", {"‰"}},
        {"ゆえに", {"∴"}},
        {"なぜならば", {"∵"}},
        {"せくしょん", {"§"}},
        {"だがー", {"†", "‡"}},
        {"あるふぁ", {"α"}},
        {"べーた", {"β"}},
        {"がんま", {"γ"}},
        {"でるた", {"δ", "Δ"}},
        {"しぐま", {"σ", "Σ"}},
        {"ぱい", {"π"}},
        {"らむだ", {"λ"}},
        {"おめが", {"ω", "Ω"}},
    };
    // A miss must also return a reference, so it needs a list that outlives the call.
    static const std::vector<std::string> none;
    auto it = table.find(reading);
    return it == table.end() ? none : it->second;
}

}  // namespace ravo::JapaneseSymbolNames
