#pragma once
// Chinese text from one character form into another through a chain of OpenCC
// converters. Opening a configuration is slow, so converters are made once and kept.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings_values.h"

namespace ravo {

class ScriptConverter {
public:
    // Opens the configurations in order; none when one cannot be opened (those
    // opened so far are closed). An empty list changes nothing.
    static std::unique_ptr<ScriptConverter> make(const std::vector<std::filesystem::path>& configurations);
    // The chain that brings any Chinese text (simplified, traditional or
    // Japanese forms) into `script`, from the configurations in `openCC`.
    static std::unique_ptr<ScriptConverter> toScript(ChineseScript script, const std::filesystem::path& openCC);
    // The configuration names of that chain, in order.
    static std::vector<std::string_view> chain(ChineseScript script);

    ~ScriptConverter();
    ScriptConverter(const ScriptConverter&) = delete;
    ScriptConverter& operator=(const ScriptConverter&) = delete;

    // A step OpenCC cannot convert leaves the text as it was for that step.
    std::string convert(std::string_view text) const;

private:
    explicit ScriptConverter(std::vector<void*> handles) : handles_(std::move(handles)) {}
    std::vector<void*> handles_;
};

}  // namespace ravo
