// composing_probe [--style STYLE] KEYS
//
// Types KEYS into a composing text and prints the convert target, the cursor,
// the input elements and the position map (input index:surface index).
// STYLE is roman2kana (default), direct, azik, kana-jis, kana-us, empty, or
// file:PATH for a table file. In KEYS every character is one key, except
// {sep} (a composition separator), {shift X} (key X with shift), {left},
// {right} (cursor moves) and {bs}, {del} (delete before and after the cursor).

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "kanakanji/composing/composing_text.h"

using namespace kanakanji;

namespace {

std::optional<InputStyle> styleNamed(std::string_view name) {
    if (name == "roman2kana") return InputStyle::roman2kana();
    if (name == "direct") return InputStyle::direct();
    if (name == "azik") return InputStyle::mapped(InputTableID::defaultAZIK());
    if (name == "kana-jis") return InputStyle::mapped(InputTableID::defaultKanaJIS());
    if (name == "kana-us") return InputStyle::mapped(InputTableID::defaultKanaUS());
    if (name == "empty") return InputStyle::mapped(InputTableID::empty());
    if (name.starts_with("file:"))
        return InputStyle::mapped(InputTableID::custom(FileURL::fromPath(std::string(name.substr(5)))));
    return std::nullopt;
}

// Applies one brace command; false when it names none.
bool command(ComposingText& text, std::string_view token, const InputStyle& style) {
    using Element = ComposingText::InputElement;
    if (token == "sep") {
        text.insertAtCursorPosition({Element(InputPiece::compositionSeparator(), style)});
    } else if (token.starts_with("shift ") && characterCount(token.substr(6)) == 1) {
        text.insertAtCursorPosition(
            {Element(InputPiece::key(Character(token.substr(6)), {InputPiece::Modifier::shift}), style)});
    } else if (token == "left") {
        text.moveCursorFromCursorPosition(-1);
    } else if (token == "right") {
        text.moveCursorFromCursorPosition(1);
    } else if (token == "bs") {
        text.deleteBackwardFromCursorPosition(1);
    } else if (token == "del") {
        text.deleteForwardFromCursorPosition(1);
    } else {
        return false;
    }
    return true;
}

std::string describe(const ComposingText::InputElement& e) {
    if (e.piece.isCompositionSeparator()) return "{sep}";
    if (e.piece.isKey()) {
        const auto intention = e.piece.intention();
        return std::string(e.piece.modifiers().contains(InputPiece::Modifier::shift) ? "{shift " : "{key ") +
               (intention ? intention->text() : "") + "}";
    }
    return e.piece.character().text();
}

}  // namespace

int main(int argc, char** argv) {
    InputStyle style = InputStyle::roman2kana();
    std::optional<std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--style" && i + 1 < argc) {
            const auto named = styleNamed(argv[++i]);
            if (!named) {
                std::cerr << "unknown style: " << argv[i] << "\n";
                return 2;
            }
            style = *named;
        } else if (!keys) {
            keys = arg;
        } else {
            std::cerr << "usage: composing_probe [--style STYLE] KEYS\n";
            return 2;
        }
    }
    if (!keys) {
        std::cerr << "usage: composing_probe [--style STYLE] KEYS\n";
        return 2;
    }

    ComposingText text;
    const CharacterList chars = characters(*keys);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].text() == "{") {
            std::size_t j = i + 1;
            while (j < chars.size() && chars[j].text() != "}") ++j;
            if (j < chars.size() && command(text, joined(std::span(chars).subspan(i + 1, j - i - 1)), style)) {
                i = j;
                continue;
            }
        }
        text.insertAtCursorPosition({ComposingText::InputElement(chars[i], style)});
    }

    std::cout << "convert target: " << text.convertTarget << "\n";
    std::cout << "cursor: " << text.convertTargetCursorPosition << "\n";
    std::cout << "position map:";
    for (const auto& [input, surface] : text.inputIndexToSurfaceIndexMap()) std::cout << " " << input << ":" << surface;
    std::cout << "\ninput:";
    for (const auto& element : text.input) std::cout << " " << describe(element);
    std::cout << "\n";
    return 0;
}
