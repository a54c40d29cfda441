/*
 * Holds one Preferences value in memory and mirrors it as JSON text under a single key of the user
 * defaults. The constructor fills it from the stored text or the languages, update() changes it
 * from inside the program, and reloadStored() takes over what is stored. Both later paths post the
 * notification after the new value is in place, so an observer that calls preferences() sees the
 * new settings.
 */
#include "core/preferences_store.h"

#include "core/log.h"
#include "platform/files.h"

namespace ravo {

PreferencesStore::PreferencesStore(platform::UserDefaults& defaults,
                                   const std::vector<std::string>& preferredLanguages,
                                   platform::NotificationCenter& center)
    : defaults_(defaults), center_(center) {
    const auto stored = defaults_.value(std::string(key));
    const bool hasData = stored && stored->is_string();
    if (hasData) {
        try {
            // Repairs made while decoding stay in memory until the next change.
            preferences_ = Preferences::decode(stored->get_ref<const std::string&>());
            return;
        } catch (const DecodingError&) {
        }
    }
    preferences_ = Preferences(preferredLanguages);
    // Unreadable data stays as it is until a change writes over it.
    if (hasData) return;
    try {
        store(preferences_.encode());
    } catch (const PreferencesEncodingError& e) {
        Log::app().error("Preferences not saved: %{public}s", e.what());
    }
}

void PreferencesStore::update(const std::function<void(Preferences&)>& change) {
    Preferences changed = preferences_;
    change(changed);
    // Repaired here, so that what is announced is what the next launch reads back.
    changed.normalise();
    // Compared after the repair, so a change that normalise() undoes writes nothing and posts
    // nothing.
    if (changed == preferences_) return;
    std::string bytes;
    try {
        // Encoded before preferences_ is touched, so a value that JSON cannot hold leaves memory,
        // storage and observers as they were.
        bytes = changed.encode();
    } catch (const PreferencesEncodingError& e) {
        Log::app().error("Preferences not changed, they cannot be saved: %{public}s", e.what());
        return;
    }
    preferences_ = std::move(changed);
    store(bytes);
    center_.post(std::string(didChangeNotification), this);
}

bool PreferencesStore::reloadStored() {
    const auto stored = defaults_.value(std::string(key));
    if (!stored || !stored->is_string()) return false;
    Preferences read;
    try {
        read = Preferences::decode(stored->get_ref<const std::string&>());
    } catch (const DecodingError&) {
        return false;
    }
    // An equal value posts nothing, so repeated calls over unchanged storage announce a change at
    // most once.
    if (read == preferences_) return false;
    preferences_ = std::move(read);
    center_.post(std::string(didChangeNotification), this);
    return true;
}

void PreferencesStore::store(const std::string& bytes) {
    try {
        defaults_.set(std::string(key), bytes);
    } catch (const platform::FileError& e) {
        Log::app().error("Preferences not saved: %{public}s", e.what());
    }
}

}  // namespace ravo
