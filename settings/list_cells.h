#pragma once
// The cells of the settings window's tables and the platform formatters they
// use: plain and secondary text cells, application cells (icon and name), the
// file-name ordering of names, grouped integers and relative dates.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/computed_candidates/date.h"
#include "settings/control.h"
#include "settings/settings_services.h"

namespace ravo {

// A text cell, in the secondary colour when asked.
std::shared_ptr<Control> textCell(const std::string& text, bool secondary = false);
// An application's icon and name: the desktop's name for it, else the identifier.
std::shared_ptr<Control> appCell(const std::string& identifier, const Workspace* workspace);
std::string applicationDisplayName(const std::string& identifier, const Workspace* workspace);

// The ordering of file names in the file manager: digit runs by their value,
// letters by the current locale. Sort keys make large sorts cheap.
class StandardOrder {
public:
    StandardOrder();
    ~StandardOrder();
    StandardOrder(const StandardOrder&) = delete;
    StandardOrder& operator=(const StandardOrder&) = delete;
    // Compare keys with plain byte order.
    std::string sortKey(std::string_view text) const;
    bool operator()(std::string_view a, std::string_view b) const { return sortKey(a) < sortKey(b); }

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

// The text folded for a case-insensitive comparison.
std::string caseFolded(std::string_view text);
// 12345 as "12,345", grouped as the current locale groups digits.
std::string formatInteger(std::int64_t value);
// How long ago (or ahead) `date` is from `now`, in the current locale's words ("5 minutes ago").
std::string relativeDate(Date date, Date now);

}  // namespace ravo
