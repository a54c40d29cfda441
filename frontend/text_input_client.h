#pragma once
// The session's view of one client application's text over the framework's
// client text object: counts in characters on the session's side, UTF-16
// ranges on the client's. Also the caret rectangle the windows attach to.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/input_client.h"
#include "platform/input_method/input_method.h"

namespace ravo {

class TextInputClient final : public InputClient {
public:
    struct Marked {
        std::vector<CompositionSegment> segments;
        int caret = 0;
        bool operator==(const Marked&) const = default;
    };
    struct MarkedRect {
        int character = 0;
        platform::Rect rect;
    };

    // Clients that need marked text before an insertion to take it.
    static bool takesMarkedTextBeforeInsertion(const std::optional<std::string>& bundleIdentifier);

    TextInputClient(std::shared_ptr<platform::ClientText> client, std::weak_ptr<platform::InputController> controller);

    const std::shared_ptr<platform::ClientText>& client() const { return client_; }
    std::shared_ptr<platform::InputController> controller() const { return controller_.lock(); }
    bool hasController() const { return !controller_.expired(); }
    bool wraps(const platform::ClientText* object) const { return object && object == client_.get(); }
    const std::optional<Marked>& marked() const { return marked_; }

    // InputClient
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    void insertText(const std::string& text) override;
    void setMarkedText(const std::vector<CompositionSegment>& segments, int caret) override;
    std::optional<std::string> textBefore(int count) const override;
    std::optional<std::string> textAfter(int count) const override;
    bool deleteBefore(int count) override;
    std::optional<std::string> selectedText() const override;

    platform::Rect caretRect(int character);
    std::optional<std::int64_t> caretLocation() const;

private:
    void showMarked(const std::vector<CompositionSegment>& segments, int caret);

    std::shared_ptr<platform::ClientText> client_;
    std::weak_ptr<platform::InputController> controller_;
    std::optional<Marked> marked_;
    std::optional<MarkedRect> markedRect_;
    std::optional<std::string> bundleIdentifier_;
};

}  // namespace ravo
