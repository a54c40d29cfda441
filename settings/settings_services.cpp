#include "settings/settings_services.h"

#include "platform/user_defaults.h"

namespace ravo {

std::optional<std::int64_t> ModelLibraryDownloads::updateSize(Item item) const {
    auto found = library_.updates().find(item);
    if (found == library_.updates().end()) return std::nullopt;
    return found->second.download.size;
}

std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::system: return "";
        case AppLanguage::english: return "en";
        case AppLanguage::japanese: return "ja";
        case AppLanguage::simplifiedChinese: return "zh-Hans";
        case AppLanguage::traditionalChinese: return "zh-Hant";
    }
    return "";
}

AppLanguage DefaultsAppLanguage::current() const {
    auto stored = defaults_.value(std::string(key));
    if (!stored || !stored->is_array() || stored->empty() || !(*stored)[0].is_string()) return AppLanguage::system;
    auto code = (*stored)[0].get<std::string>();
    for (auto language : {AppLanguage::english, AppLanguage::japanese, AppLanguage::simplifiedChinese,
                          AppLanguage::traditionalChinese})
        if (rawValue(language) == code) return language;
    return AppLanguage::system;
}

void DefaultsAppLanguage::setCurrent(AppLanguage language) {
    if (language == AppLanguage::system) defaults_.remove(std::string(key));
    else defaults_.set(std::string(key), nlohmann::json::array({std::string(rawValue(language))}));
}

}  // namespace ravo
