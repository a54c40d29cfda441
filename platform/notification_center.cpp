/*
 * Keeps observers in a registry under one mutex and runs their callbacks on the thread that posts.
 * The center owns the registry and each token holds only a weak reference to it, so a token may
 * outlive its center. Adding returns a token, and resetting or destroying that token removes the
 * entry.
 */
#include "platform/notification_center.h"

#include <vector>

namespace platform {

struct ObserverRegistry {
    struct Observer {
        std::string name;
        const void* sender;
        // Shared so that a post that has copied it can still call it after the observer is
        // removed.
        std::shared_ptr<std::function<void(const Notification&)>> callback;
    };
    std::mutex mutex;
    // Starts at 1 because id 0 marks a token that holds no observer.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Observer> observers;
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken() { reset(); }

void ObserverToken::reset() {
    // The locked pointer keeps the mutex alive until the guard has released it.
    if (auto registry = registry_.lock(); registry && id_ != 0) {
        std::lock_guard lock(registry->mutex);
        registry->observers.erase(id_);
    }
    registry_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverRegistry>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender,
                                              std::function<void(const Notification&)> callback) {
    std::lock_guard lock(registry_->mutex);
    const std::uint64_t id = registry_->nextId++;
    registry_->observers.emplace(
        id, ObserverRegistry::Observer{std::move(name), sender,
                                       std::make_shared<std::function<void(const Notification&)>>(
                                           std::move(callback))});
    return ObserverToken(registry_, id);
}

void NotificationCenter::post(const std::string& name, const void* sender) const {
    // Callbacks run outside the lock so they may add or remove observers.
    std::vector<std::shared_ptr<std::function<void(const Notification&)>>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        // Ids only grow, so observers are called in the order they were added.
        for (const auto& [id, o] : registry_->observers)
            if (o.name == name && (o.sender == nullptr || o.sender == sender)) targets.push_back(o.callback);
    }
    const Notification notification{name, sender};
    for (const auto& callback : targets) (*callback)(notification);
}

}  // namespace platform
