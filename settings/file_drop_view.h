#pragma once
// A drop target for files dragged from the file manager: the background of the
// Dictionaries pane and, twice, of the import sheet (the sheet itself and its
// visible well). A renderer calls these as drags move over the target's widget.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "settings/control.h"

namespace ravo::FileDropView {

// A target that passes the dropped files to `onDrop`; with none it refuses every drag.
std::shared_ptr<Control> make(bool isWell, std::function<void(std::vector<std::filesystem::path>)> onDrop = nullptr);
// Sets what a drop on `target` does.
void setOnDrop(Control& target, std::function<void(std::vector<std::filesystem::path>)> onDrop);

// A drag entered carrying these files (none for a drag of text or other
// addresses): true (copy) when it is accepted, and the target shows it.
bool dragEntered(Control& target, const std::vector<std::filesystem::path>& files);
void dragExited(Control& target);
// The drop: true when the files went to the target's callback, all in one call.
bool performDrop(Control& target, std::vector<std::filesystem::path> files);

// The local files of a "text/uri-list": "file:" addresses only, percent-escapes
// decoded, comments and other addresses left out, in list order.
std::vector<std::filesystem::path> filesOfURIList(std::string_view uriList);

}  // namespace ravo::FileDropView
