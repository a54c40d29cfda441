/*
 * Answers questions about the client's text and makes one edit to it, taking text back. The read
 * functions pass through readsText first, so secure input and the application's setting are
 * checked before any text is requested. The client is locked afresh in each call because it may
 * have gone away in between; a missing client gives an empty result or false. Nothing is cached
 * here, so changed preferences apply at the next call.
 */
#include "input/client_text.h"

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "core/keyboard/zhuyin_syllable.h"
#include "input/trimmed.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

std::optional<std::string> ClientText::bundleIdentifier() const {
    auto client = this->client();
    return client ? client->bundleIdentifier() : std::nullopt;
}

bool ClientText::readsText() const {
    // Secure input overrides whatever the preferences say for the application.
    if (isSecureInput_) return false;
    const auto id = bundleIdentifier();
    return preferences_.readsContext(id ? std::optional<std::string_view>(*id) : std::nullopt);
}

bool ClientText::mayEdit() const {
    return readsText() && !Preferences::terminalApps().contains(bundleIdentifier().value_or(""));
}

std::string ClientText::leftContext() const {
    // The settings are tested first, so with ranking off the client is never asked for text.
    if (!preferences_.leftContextRanking || !readsText()) return "";
    auto client = this->client();
    if (!client) return "";
    return client->textBefore(200).value_or("");
}

// Needs left-context ranking on as well as its own setting.
std::string ClientText::vocabulary() const {
    if (!preferences_.leftContextRanking || !preferences_.documentVocabulary || !readsText()) return "";
    auto client = this->client();
    if (!client) return "";
    // The newline keeps the text on either side of the caret from running together. If the client
    // can give neither part, the result is a lone newline, not an empty string.
    return client->textBefore(1000).value_or("") + "\n" + client->textAfter(1000).value_or("");
}

std::optional<std::string> ClientText::characterBeforeCaret() const {
    if (!readsText()) return std::nullopt;
    auto client = this->client();
    if (!client) return std::nullopt;
    auto before = client->textBefore(1);
    if (!before || before->empty()) return std::nullopt;
    // Cut again to one character, in case the client returned more than was requested.
    return text::suffix(*before, 1);
}

std::optional<std::string> ClientText::selection(std::size_t limit) const {
    if (!readsText()) return std::nullopt;
    auto client = this->client();
    if (!client) return std::nullopt;
    auto selection = client->selectedText();
    // A selection beyond the limit is refused rather than handed on whole.
    if (!selection || selection->empty() || text::characterCount(*selection) > limit) return std::nullopt;
    return selection;
}

// Does not consult readsText or mayEdit; a caller that needs those conditions checks them itself.
bool ClientText::takeBack(const std::string& shown) {
    auto client = this->client();
    if (!client) return false;
    const auto n = static_cast<int>(text::characterCount(shown));
    const auto before = client->textBefore(n);
    // The comparison comes before the deletion, so text that has changed since the commit is left
    // alone. The count is in characters, as the client expects, not in bytes.
    return before && text::canonicallyEqual(*before, shown) && client->deleteBefore(n);
}

WordDraft ClientText::wordDraft(InputMode mode, LearnedStoreInterface* store, EngineSource& engines) const {
    WordDraft empty{"", "", mode};
    if (!readsText()) return empty;
    auto client = this->client();
    if (!client) return empty;
    const auto selection = client->selectedText();
    if (!selection) return empty;
    // Trimmed before counting, so surrounding space does not use up the 12 characters.
    const auto word = trimmed(*selection);
    if (word.empty() || text::characterCount(word) > 12) return empty;
    std::string reading;
    if (mode == InputMode::japanese) {
        const auto hiragana = WidthConversion::hiragana(word);
        // A word that is all kana once converted is its own reading; only other words need the
        // store.
        if (isHiraganaReading(hiragana)) reading = hiragana;
        else if (store) reading = store->reading(word, InputMode::japanese).value_or("");
    } else {
        std::optional<std::string> stored;
        if (store) stored = store->reading(word, InputMode::chinese);
        // A stored reading in zhuyin codes is no pinyin for the sheet.
        if (stored && !Zhuyin::syllablesOfCodes(*stored)) reading = *stored;
        else reading = engines.pinyin(word).value_or("");
    }
    return WordDraft{word, reading, mode};
}

}  // namespace ravo
