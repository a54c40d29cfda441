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

// The characters a special key reports (the platform's function-key range).
std::string keyCharacters(std::uint16_t code) {
    switch (code) {
        case VirtualKey::returnKey: return "\r";
        case VirtualKey::keypadEnter: return "\x03";
        case VirtualKey::tab: return "\t";
        case VirtualKey::space: return " ";
        case VirtualKey::deleteKey: return "\x7f";
        case VirtualKey::escape: return "\x1b";
        case VirtualKey::up: return "\uF700";
        case VirtualKey::down: return "\uF701";
        case VirtualKey::left: return "\uF702";
        case VirtualKey::right: return "\uF703";
        default: return "\uF704";
    }
}

// US keyboard virtual key codes of the printable keys.
std::uint16_t codeOf(char c) {
    static const std::string row = "asdfhgzxcv?bqweryt123465=97-80]ou[ip?lj'k;\\,/nm.";
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto at = row.find(lower);
    if (at != std::string::npos && lower != '?') return static_cast<std::uint16_t>(at);
    if (c == '`') return 50;
    return 0xFFFF;
}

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
    if (auto it = keyNames().find(w[0]); it != keyNames().end()) {
        const auto chars = keyCharacters(it->second);
        out.emplace_back(it->second, chars, chars, modifiers, false);
        return out;
    }
    for (const auto& character : platform::text::characters(w[0])) {
        const char c = character.size() == 1 ? character[0] : '\0';
        std::string typed = character;
        std::string ignoring = character;
        if (c >= 'a' && c <= 'z') {
            if (modifiers.contains(KeyModifiers::shift)) typed = std::string(1, static_cast<char>(c - 'a' + 'A'));
            if (modifiers.contains(KeyModifiers::control)) typed = std::string(1, static_cast<char>(c - 'a' + 1));
        }
        out.emplace_back(codeOf(c), typed, ignoring, modifiers, false);
    }
    return out;
}

}  // namespace ravo::testing
