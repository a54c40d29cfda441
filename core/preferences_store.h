#pragma once
// Keeps the current Preferences in the user defaults and announces every change.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preferences.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

namespace ravo {

class PreferencesStore {
public:
    static constexpr std::string_view key = "Preferences";
    static constexpr std::string_view didChangeNotification = "RavoPreferencesDidChange";

    // Reads the stored value, or starts from the first values for the preferred
    // languages and stores them when nothing is stored. Never fails; posts nothing.
    // `defaults` and `center` are owned by the caller and outlive the store.
    PreferencesStore(platform::UserDefaults& defaults, const std::vector<std::string>& preferredLanguages,
                     platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    Preferences preferences() const { return preferences_; }

    // Applies `change` to a copy; when the repaired result differs from the
    // current value it becomes current, is stored, and didChangeNotification is
    // posted with the store as sender. A value that cannot be encoded is refused.
    void update(const std::function<void(Preferences&)>& change);
    // Takes the stored value again (another process may have written it):
    // when it reads as other than the current value, it becomes current and
    // didChangeNotification is posted. A stored value that cannot be read
    // leaves the current one. True when it changed.
    bool reloadStored();

private:
    // The stored form: the compact JSON text, kept as one string value.
    void store(const std::string& bytes);

    platform::UserDefaults& defaults_;
    platform::NotificationCenter& center_;
    Preferences preferences_;
};

}  // namespace ravo
