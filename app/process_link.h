#pragma once
// The engine and the settings window run in two processes over the same
// files: the settings, the learned-word store, and a small link file of their
// own for what they tell each other beyond the settings (the Chinese engine's
// failure, and the window's requests to try Chinese again and to take up a
// model it installed or removed). Each process follows what the other wrote
// when a file monitor reports it and, in the engine, before every key.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/preferences_store.h"
#include "engines/model_host.h"
#include "learning/learned_store.h"
#include "platform/file_monitor.h"
#include "platform/input_method/input_method.h"
#include "platform/main_loop.h"
#include "platform/user_defaults.h"
#include "settings/settings_services.h"

namespace ravo {

// The link file: "<bundle identifier>.link" beside the settings. A request is
// a counter the asking side raises; the engine acts once per raise.
class EngineLink {
public:
    static constexpr const char* chineseErrorKey = "chineseError";
    static constexpr const char* retryChineseKey = "retryChinese";
    static constexpr const char* modelsKey = "models";
    static std::string domain(const std::string& bundleIdentifier) { return bundleIdentifier + ".link"; }

    // The file outlives the link. What was asked before it was made counts as done.
    explicit EngineLink(platform::UserDefaults& file);
    platform::UserDefaults& file() { return file_; }

    // The engine's side.
    void publishChineseError(const std::optional<std::string>& error);
    struct Requests {
        bool retryChinese = false;
        std::vector<ModelItem> models;  // installed or removed since the last look
        bool operator==(const Requests&) const = default;
    };
    // What was asked since the last call.
    Requests takeRequests();

    // The settings window's side.
    std::optional<std::string> chineseError() const;
    void requestChineseRetry();
    void requestModelReload(ModelItem item);

private:
    std::int64_t counter(const std::string& key) const;
    std::int64_t modelCounter(ModelItem item) const;
    void raise(const std::string& key, std::optional<ModelItem> item);

    platform::UserDefaults& file_;
    std::int64_t retriesSeen_ = 0;
    std::map<ModelItem, std::int64_t> modelsSeen_;
};

// The Chinese engine's status as the settings window's process sees it: what
// the engine last published, and retries asked of it over the link.
class LinkedChineseStatus final : public ChineseEngineStatus {
public:
    explicit LinkedChineseStatus(EngineLink& link) : link_(link), shown_(link.chineseError()) {}
    std::optional<std::string> chineseError() const override { return link_.chineseError(); }
    void setOnChineseStatusChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    void retryChinese() override { link_.requestChineseRetry(); }
    // The link file changed: tells the window when the failure did.
    void linkChanged();

private:
    EngineLink& link_;
    std::optional<std::string> shown_;
    std::function<void()> onChange_;
};

// The model library's host in the settings window's process: the engine's
// folder layout, and word of a changed model passed to the engine.
class LinkedModelHost final : public ModelHost {
public:
    LinkedModelHost(EngineHubLocations locations, EngineLink& link) : locations_(std::move(locations)), link_(link) {}
    EngineHubLocations locations() const override { return locations_; }
    void modelDidChange(ModelItem item) override { link_.requestModelReload(item); }

private:
    EngineHubLocations locations_;
    EngineLink& link_;
};

// Takes up what another process wrote: the settings (the store announces a
// changed value), the link (`linkChanged` runs) and the learned-word store
// (it reads itself again and announces it). Everything given outlives it.
class OtherProcesses {
public:
    struct Followed {
        platform::UserDefaults& defaults;
        PreferencesStore& preferences;
        platform::UserDefaults& link;
        LearnedStore* store = nullptr;  // none without a learned store
        std::filesystem::path storeFile;
        std::function<void()> linkChanged;
    };
    OtherProcesses(platform::MainLoop& loop, Followed followed);

    // Cheap when nothing changed: a look at each file's stamp and the store's data version.
    void follow();

private:
    Followed followed_;
    std::unique_ptr<platform::FileMonitor> monitor_;
};

// The engine's controller of one client, which looks at what the settings
// window changed before it takes each key, so a change shows in the very next key.
class FollowingController final : public platform::InputController {
public:
    FollowingController(std::shared_ptr<platform::InputController> inner, std::function<void()> follow)
        : inner_(std::move(inner)), follow_(std::move(follow)) {}
    std::uint64_t recognizedEvents() override { return inner_->recognizedEvents(); }
    bool handleEvent(const platform::Event* event, const std::shared_ptr<platform::ClientText>& sender) override;
    void activateServer(const std::shared_ptr<platform::ClientText>& sender) override;
    void deactivateServer(const std::shared_ptr<platform::ClientText>& sender) override {
        inner_->deactivateServer(sender);
    }
    void commitComposition(const std::shared_ptr<platform::ClientText>& sender) override {
        inner_->commitComposition(sender);
    }
    void inputControllerWillClose() override { inner_->inputControllerWillClose(); }
    void hidePalettes() override { inner_->hidePalettes(); }
    std::shared_ptr<platform::Menu> menu() override;
    void performMenuAction(const platform::MenuSender& sender) override { inner_->performMenuAction(sender); }
    platform::Attributes markAttributes(int style, platform::Range range) const override {
        return inner_->markAttributes(style, range);
    }
    const std::shared_ptr<platform::InputController>& inner() const { return inner_; }

private:
    std::shared_ptr<platform::InputController> inner_;
    std::function<void()> follow_;
};

}  // namespace ravo
