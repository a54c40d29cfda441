#pragma once
// What the settings window needs of the rest of the program, as small seams the
// composition root fills from the real services and tests fill from scripts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/learned_word.h"
#include "core/preferences.h"
#include "engines/model_library.h"

namespace platform {
class UserDefaults;
}

namespace ravo {

// The model library as the settings window uses it.
class DownloadLibrary {
public:
    using Item = ModelLibrary::Item;
    using State = ModelLibrary::State;
    virtual ~DownloadLibrary() = default;
    virtual State state(Item item) const = 0;
    virtual bool isInstalled(Item item) const = 0;
    // The pinned download's size in bytes.
    virtual std::int64_t downloadSize(Item item) const = 0;
    // The size of the pending update's download, none without one.
    virtual std::optional<std::int64_t> updateSize(Item item) const = 0;
    virtual void setOnChange(std::function<void(Item)> onChange) = 0;
    virtual void install(Item item) = 0;
    virtual void cancel(Item item) = 0;
    virtual void remove(Item item) = 0;
    virtual void checkForUpdates(platform::TimePoint now) = 0;
};

// The real library, with the pinned sizes of its catalogue.
class ModelLibraryDownloads final : public DownloadLibrary {
public:
    // Both outlive this adapter (the composition root owns them).
    ModelLibraryDownloads(ModelLibrary& library, std::function<std::int64_t(Item)> pinnedSize)
        : library_(library), pinnedSize_(std::move(pinnedSize)) {}
    State state(Item item) const override { return library_.state(item); }
    bool isInstalled(Item item) const override { return library_.isInstalled(item); }
    std::int64_t downloadSize(Item item) const override { return pinnedSize_(item); }
    std::optional<std::int64_t> updateSize(Item item) const override;
    void setOnChange(std::function<void(Item)> onChange) override { library_.setOnChange(std::move(onChange)); }
    void install(Item item) override { library_.install(item); }
    void cancel(Item item) override { library_.cancel(item); }
    void remove(Item item) override { library_.remove(item); }
    void checkForUpdates(platform::TimePoint now) override { library_.checkForUpdates(now); }

private:
    ModelLibrary& library_;
    std::function<std::int64_t(Item)> pinnedSize_;
};

// The Chinese engine's status on the engine hub.
class ChineseEngineStatus {
public:
    virtual ~ChineseEngineStatus() = default;
    virtual std::optional<std::string> chineseError() const = 0;
    // A single slot: called when the engine goes between working and failed.
    virtual void setOnChineseStatusChange(std::function<void()> onChange) = 0;
    virtual void retryChinese() = 0;
};

// The interface language, kept apart from Preferences in the program's own defaults.
enum class AppLanguage { system, english, japanese, simplifiedChinese, traditionalChinese };
std::string_view rawValue(AppLanguage language);

class AppLanguageSetting {
public:
    virtual ~AppLanguageSetting() = default;
    virtual AppLanguage current() const = 0;
    virtual void setCurrent(AppLanguage language) = 0;
    // Restarts the program on the settings window; throws when it cannot.
    virtual void relaunch() = 0;
};

// "AppleLanguages" in the program's defaults: the first code, matched exactly.
class DefaultsAppLanguage : public AppLanguageSetting {
public:
    static constexpr std::string_view key = "AppleLanguages";
    // `defaults` outlives this object.
    DefaultsAppLanguage(platform::UserDefaults& defaults, std::function<void()> relaunch)
        : defaults_(defaults), relaunch_(std::move(relaunch)) {}
    AppLanguage current() const override;
    void setCurrent(AppLanguage language) override;
    void relaunch() override {
        if (relaunch_) relaunch_();
    }

private:
    platform::UserDefaults& defaults_;
    std::function<void()> relaunch_;
};

// What the language assistant says of the platform's models.
struct AssistantFacts {
    bool hasPrivateCloudEntitlement = false;
    std::function<bool(LanguageModelLevel)> isAvailable = [](LanguageModelLevel) { return false; };
};

// The desktop as the settings window reaches it: applications' names, opening
// addresses and files in their default programs, showing a folder.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The name the desktop shows for the application with this desktop file
    // identifier; none when no application has it.
    virtual std::optional<std::string> applicationName(const std::string& identifier) const = 0;
    // A web address or a file, in the program the desktop opens it with.
    // `notOpened`, when given, runs on any thread once it is known that
    // nothing opened it (no opener, or no application for it).
    virtual void open(const std::string& address, std::function<void()> notOpened = {}) = 0;
    // The folder in the file manager.
    virtual void reveal(const std::filesystem::path& folder) = 0;
    // The identifier a program named by hand is known by while it runs: the
    // desktop file identifier of the application entry that starts it (by its
    // identifier, window class or command), else the name itself.
    virtual std::string applicationIdentifier(const std::string& program) const { return program; }
};

// The freedesktop one: application entries under the XDG data folders, and
// "gio open" started without a shell (the address is one argument, never parsed).
class DesktopWorkspace final : public Workspace {
public:
    // $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> standardDataFolders();
    // `opener` is the program run as "OPENER open ADDRESS".
    explicit DesktopWorkspace(std::vector<std::filesystem::path> dataFolders = standardDataFolders(),
                              std::string opener = "gio")
        : dataFolders_(std::move(dataFolders)), opener_(std::move(opener)) {}
    std::optional<std::string> applicationName(const std::string& identifier) const override;
    void open(const std::string& address, std::function<void()> notOpened = {}) override;
    void reveal(const std::filesystem::path& folder) override { open(folder.string()); }
    std::string applicationIdentifier(const std::string& program) const override;

private:
    std::vector<std::filesystem::path> dataFolders_;
    std::string opener_;
};

// The "Name" of a desktop entry's main group; none without one.
std::optional<std::string> desktopEntryName(std::string_view contents);

}  // namespace ravo
