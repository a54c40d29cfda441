/*
 * Carries requests and status between processes through a shared defaults file, and keeps a
 * process in step with files that others write. A request is a counter raised in the file; the
 * receiver compares it with the value it last saw, so nothing has to be reset or acknowledged. A
 * file monitor, and the controller wrapper before it passes input on, prompt the rereading.
 */
#include "app/process_link.h"

#include "core/coding.h"
#include "core/log.h"
#include "platform/files.h"

namespace ravo {

namespace {

// A counter past the largest value goes on from the smallest: still a change
// to the side that follows it.
std::int64_t raised(std::int64_t counter) {
    // The sum is made unsigned because signed overflow is undefined; the largest value thus wraps
    // to the smallest.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(counter) + 1);
}

}  // namespace

EngineLink::EngineLink(platform::UserDefaults& file) : file_(file) {
    // Counts already in the file are the starting point, so requests raised before this object
    // existed are not reported.
    retriesSeen_ = counter(retryChineseKey);
    for (auto item : allCases<ModelItem>()) modelsSeen_[item] = modelCounter(item);
}

std::int64_t EngineLink::counter(const std::string& key) const { return file_.integer(key).value_or(0); }

std::int64_t EngineLink::modelCounter(ModelItem item) const {
    const auto models = file_.value(modelsKey);
    if (!models || !models->is_object()) return 0;
    const auto found = models->find(std::string(rawValue(item)));
    return found != models->end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

void EngineLink::raise(const std::string& key, std::optional<ModelItem> item) {
    try {
        // Another process may have raised a counter since the last read; adding to an old value
        // could repeat a number already seen.
        file_.reloadIfChanged();
        if (!item) {
            file_.set(key, raised(counter(key)));
            return;
        }
        auto models = file_.value(modelsKey).value_or(nlohmann::json::object());
        // A stored value of another type is replaced by an empty object, matching modelCounter,
        // which reads it as 0.
        if (!models.is_object()) models = nlohmann::json::object();
        models[std::string(rawValue(*item))] = raised(modelCounter(*item));
        file_.set(modelsKey, models);
    } catch (const platform::FileError& e) {
        Log::app().error("Request to the engine not written: %{public}s", e.what());
    }
}

void EngineLink::publishChineseError(const std::optional<std::string>& error) {
    try {
        // No error is stored as an absent key, which chineseError reads back as nullopt.
        if (error) file_.set(chineseErrorKey, *error);
        else file_.remove(chineseErrorKey);
    } catch (const platform::FileError& e) {
        Log::app().error("Engine status not written: %{public}s", e.what());
    }
}

EngineLink::Requests EngineLink::takeRequests() {
    Requests requests;
    const auto retries = counter(retryChineseKey);
    // Any difference counts, not only a larger value, so a wrapped counter still registers. Raises
    // between two calls merge: from 4 to 7 gives one retry.
    requests.retryChinese = retries != retriesSeen_;
    retriesSeen_ = retries;
    for (auto item : allCases<ModelItem>()) {
        const auto seen = modelCounter(item);
        if (seen != modelsSeen_[item]) requests.models.push_back(item);
        modelsSeen_[item] = seen;
    }
    return requests;
}

std::optional<std::string> EngineLink::chineseError() const { return file_.string(chineseErrorKey); }

void EngineLink::requestChineseRetry() { raise(retryChineseKey, std::nullopt); }

void EngineLink::requestModelReload(ModelItem item) { raise(modelsKey, item); }

void LinkedChineseStatus::linkChanged() {
    auto now = link_.chineseError();
    // The link file also changes for request counters, so an unchanged error must not call
    // onChange_.
    if (now == shown_) return;
    shown_ = std::move(now);
    if (onChange_) onChange_();
}

OtherProcesses::OtherProcesses(platform::MainLoop& loop, Followed followed) : followed_(std::move(followed)) {
    std::vector<std::filesystem::path> files{followed_.defaults.file(), followed_.link.file()};
    if (followed_.store) {
        // A commit lands in the write-ahead log, a checkpoint in the database itself.
        files.push_back(followed_.storeFile);
        files.push_back(followed_.storeFile.string() + "-wal");
    }
    monitor_ = std::make_unique<platform::FileMonitor>(loop, std::move(files), [this] { follow(); });
}

void OtherProcesses::follow() {
    if (followed_.defaults.reloadIfChanged()) followed_.preferences.reloadStored();
    if (followed_.link.reloadIfChanged() && followed_.linkChanged) followed_.linkChanged();
    if (followed_.store) followed_.store->followOtherConnections();
}

bool FollowingController::handleEvent(const platform::Event* event,
                                      const std::shared_ptr<platform::ClientText>& sender) {
    // Following comes first, so the event is handled with what it brought in.
    if (follow_) follow_();
    return inner_->handleEvent(event, sender);
}

void FollowingController::activateServer(const std::shared_ptr<platform::ClientText>& sender) {
    if (follow_) follow_();
    inner_->activateServer(sender);
}

std::shared_ptr<platform::Menu> FollowingController::menu() {
    // The menu shows the settings as they are now.
    if (follow_) follow_();
    return inner_->menu();
}

}  // namespace ravo
