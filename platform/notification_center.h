#pragma once
// Named notifications with a sender, delivered synchronously to observers
// on the posting thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;
};

class NotificationCenter;
struct ObserverRegistry;

// Removes its observer when destroyed or reset.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept;
    ObserverToken& operator=(ObserverToken&&) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();
    void reset();

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<ObserverRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<ObserverRegistry> registry_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    NotificationCenter();
    static NotificationCenter& defaultCenter();

    // `sender` null observes every sender of the name.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender,
                                            std::function<void(const Notification&)> callback);
    void post(const std::string& name, const void* sender = nullptr) const;

private:
    std::shared_ptr<ObserverRegistry> registry_;
};

}  // namespace platform
