/*
 * Turns one script line into key events. The first word gives the key or the text, and the words
 * after it are modifiers that apply to every event of the line. Modifiers are read before any
 * event is built, so one unknown name fails the whole line.
 */
#include "input/testing/key_lines.h"

#include <map>
#include <sstream>

#include "platform/text.h"

namespace ravo::testing {

namespace {

const std::map<std::string, std::uint16_t>& keyNames() {
    static const std::map<std::string, std::uint16_t> names{
        {"return", VirtualKey::returnKey}, {"tab", VirtualKey::tab}, {"space", VirtualKey::space},
        {"delete", VirtualKey::deleteKey}, {"escape", VirtualKey::escape}, {"keypadEnter", VirtualKey::keypadEnter},
        {"f6", VirtualKey::f6}, {"f7", VirtualKey::f7}, {"f8", VirtualKey::f8}, {"f9", VirtualKey::f9},
        {"f10", VirtualKey::f10}, {"eisu", VirtualKey::eisu}, {"kana", VirtualKey::kana}, {"home", VirtualKey::home},
        {"pageUp", VirtualKey::pageUp}, {"forwardDelete", VirtualKey::forwardDelete}, {"end", VirtualKey::end},
        {"pageDown", VirtualKey::pageDown}, {"left", VirtualKey::left}, {"right", VirtualKey::right},
        {"down", VirtualKey::down}, {"up", VirtualKey::up}};
    return names;
}

// Names match exactly, case included: "capsLock" is known, "capslock" is not.
std::optional<KeyModifiers> modifierNamed(const std::string& name) {
    static const std::map<std::string, KeyModifiers> names{
        {"shift", KeyModifiers::shift}, {"control", KeyModifiers::control}, {"option", KeyModifiers::option},
        {"command", KeyModifiers::command}, {"capsLock", KeyModifiers::capsLock},
        {"numericPad", KeyModifiers::numericPad}, {"function", KeyModifiers::function}};
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
}


}  // namespace

std::vector<std::string> scriptWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::optional<std::vector<KeyInput>> parseKeys(const std::string& line) {
    auto w = scriptWords(line);
    if (w.empty()) return std::nullopt;
    KeyModifiers modifiers;
    for (std::size_t i = 1; i < w.size(); ++i) {
        auto m = modifierNamed(w[i]);
        if (!m) return std::nullopt;
        modifiers.insert(*m);
    }
    std::vector<KeyInput> out;
    // Key names win over text: "left" is one arrow key, while "lef" is typed as three letters.
    if (auto it = keyNames().find(w[0]); it != keyNames().end()) {
        const auto chars = VirtualKey::characters(it->second);
        out.emplace_back(it->second, chars, chars, modifiers, false);
        return out;
    }
    for (const auto& character : platform::text::characters(w[0])) {
        // A character of more than one byte becomes '\0' here, which keeps it out of the ASCII
        // letter rules below; its text still goes into the event unchanged.
        const char c = character.size() == 1 ? character[0] : '\0';
        std::string typed = character;
        std::string ignoring = character;
        if (c >= 'a' && c <= 'z') {
            if (modifiers.contains(KeyModifiers::shift)) typed = std::string(1, static_cast<char>(c - 'a' + 'A'));
            // Comes after shift, so control wins when both are held: "c control" types the byte 3,
            // since 'c' - 'a' + 1 = 3, while the ignoring text stays "c". With shift alone, "c"
            // types "C".
            if (modifiers.contains(KeyModifiers::control)) typed = std::string(1, static_cast<char>(c - 'a' + 1));
        }
        out.emplace_back(VirtualKey::ofCharacter(c), typed, ignoring, modifiers, false);
    }
    return out;
}

}  // namespace ravo::testing
