/*
 * Runs text through a chain of OpenCC converters, each step taking the previous step's output.
 * toScript() turns the names from chain() into paths and make() opens them; the resulting object
 * owns the handles until its destructor closes them.
 */
#include "rime/script_converter.h"

#include <opencc/opencc.h>

namespace ravo {
namespace {

// opencc_open reports failure as -1 cast to a pointer, so a null test alone would miss it.
bool isOpen(opencc_t handle) { return handle != nullptr && handle != reinterpret_cast<opencc_t>(-1); }

}  // namespace

std::unique_ptr<ScriptConverter> ScriptConverter::make(const std::vector<std::filesystem::path>& configurations) {
    std::vector<void*> handles;
    for (const auto& file : configurations) {
        opencc_t handle = opencc_open(file.string().c_str());
        if (!isOpen(handle)) {
            // No converter object exists yet to close these in its destructor.
            for (void* opened : handles) opencc_close(opened);
            return nullptr;
        }
        handles.push_back(handle);
    }
    return std::unique_ptr<ScriptConverter>(new ScriptConverter(std::move(handles)));
}

std::vector<std::string_view> ScriptConverter::chain(ChineseScript script) {
    // The s2 configurations expect simplified input, so Japanese and traditional forms are first
    // brought to simplified. Hong Kong text thus takes three steps: jp2t, t2s, s2hk.
    std::vector<std::string_view> names = {"jp2t.json", "t2s.json"};
    switch (script) {
        case ChineseScript::simplified: break;
        case ChineseScript::traditional: names.push_back("s2t.json"); break;
        case ChineseScript::traditionalTaiwan: names.push_back("s2twp.json"); break;
        case ChineseScript::traditionalHongKong: names.push_back("s2hk.json"); break;
        case ChineseScript::japanese: names.push_back("s2jp.json"); break;
    }
    return names;
}

std::unique_ptr<ScriptConverter> ScriptConverter::toScript(ChineseScript script, const std::filesystem::path& openCC) {
    std::vector<std::filesystem::path> files;
    for (auto name : chain(script)) files.push_back(openCC / name);
    return make(files);
}

ScriptConverter::~ScriptConverter() {
    for (void* handle : handles_) opencc_close(handle);
}

std::string ScriptConverter::convert(std::string_view text) const {
    std::string current(text);
    for (void* handle : handles_) {
        char* result = opencc_convert_utf8(handle, current.data(), current.size());
        if (!result) continue;
        // Copied before OpenCC's buffer is freed on the next line.
        current = result;
        opencc_convert_utf8_free(result);
    }
    return current;
}

}  // namespace ravo
