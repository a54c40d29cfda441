// Draws one candidate page (a benchmark sample or candidates given on the
// command line) or the mode indicator into a PNG, for people to look at.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/candidate_view.h"
#include "frontend/draw_benchmark.h"
#include "frontend/floating_panel.h"
#include "frontend/mode_indicator.h"
#include "platform/drawing/fixed_advance_text_engine.h"
#include "platform/drawing/pango_text_engine.h"

namespace {

constexpr std::string_view usage =
    "usage: candidate_png [--page 1-4 | --candidates TEXT[:ANNOTATION],... | --indicator GLYPH]\n"
    "                     [--highlight N] [--previous] [--next] [--layout vertical|horizontal]\n"
    "                     [--size POINTS] [--dark] [--high-contrast] [--fixed] --out FILE.png\n";

// Prints the message with the usage text and returns 2, so that a bad command line ends in "return
// fail(...)" and can be told from a failure while drawing or writing, which returns 1.
int fail(std::string_view message) {
    std::cerr << "candidate_png: " << message << "\n" << usage;
    return 2;
}

// Cuts the list at commas and each item at its first colon: "A,B:x:y" gives A without an
// annotation and B with the annotation "x:y". "B:" gives an empty annotation, which is not the
// same as none. An empty item between two commas becomes a candidate with empty text, but a
// trailing comma adds nothing, because the loop ends once the list is empty.
std::vector<ravo::Candidate> parseCandidates(std::string_view list) {
    std::vector<ravo::Candidate> out;
    while (!list.empty()) {
        const auto comma = list.find(',');
        // Without a comma the count is npos, so substr takes all that is left; the colon below
        // works the same way.
        const std::string_view item = list.substr(0, comma);
        const auto colon = item.find(':');
        std::optional<std::string> annotation;
        if (colon != std::string_view::npos) annotation = std::string(item.substr(colon + 1));
        out.emplace_back(std::string(item.substr(0, colon)), ravo::Candidate::Source::engine(0), annotation);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<ravo::CandidatePresentation> page;
    std::optional<std::string> indicator, out;
    std::optional<int> highlight;
    bool previous = false, next = false, dark = false, contrast = false, fixed = false;
    ravo::CandidateLayout layout = ravo::CandidateLayout::vertical;
    double size = 16;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument and moves i past it, so it may run only once per option. The
        // chain below therefore tests the switches without a value first; one tested after this
        // call would swallow the argument that follows it.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--previous") {
            previous = true;
        } else if (arg == "--next") {
            next = true;
        } else if (arg == "--dark") {
            dark = true;
        } else if (arg == "--high-contrast") {
            contrast = true;
        } else if (arg == "--fixed") {
            fixed = true;
        } else if (const auto v = value(); !v) {
            // An unknown option at the very end also lands here, hence the two-part message. With
            // another argument after it, it falls through to the last branch instead.
            return fail(std::string(arg) + " needs a value or is unknown");
        } else if (arg == "--page") {
            const int n = std::atoi(std::string(*v).c_str());
            const auto samples = ravo::sampleCandidatePresentations();
            // atoi gives 0 for text that is not a number, so the lower bound refuses that too.
            if (n < 1 || n > static_cast<int>(samples.size())) return fail("there are sample pages 1 to 4");
            page = samples[static_cast<std::size_t>(n - 1)];
        } else if (arg == "--candidates") {
            // Starts from an empty page, so the later of --page and --candidates wins. Highlight
            // and arrows are applied after the loop and may stand anywhere on the command line.
            page = ravo::CandidatePresentation{};
            page->candidates = parseCandidates(*v);
        } else if (arg == "--indicator") {
            indicator = std::string(*v);
        } else if (arg == "--highlight") {
            highlight = std::atoi(std::string(*v).c_str());
        } else if (arg == "--layout") {
            const auto parsed = ravo::fromRaw<ravo::CandidateLayout>(*v);
            if (!parsed) return fail("the layout is vertical or horizontal");
            layout = *parsed;
        } else if (arg == "--size") {
            size = std::atof(std::string(*v).c_str());
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused along with 0 from unreadable text.
            if (!(size >= 6 && size <= 96)) return fail("the size is 6 to 96 points");
        } else if (arg == "--out") {
            out = std::string(*v);
        } else {
            return fail("unknown option " + std::string(arg));
        }
    }
    if (!out) return fail("--out is needed");
    // An indicator takes precedence when both are given; past this check one of the two is set,
    // which the page branch below relies on.
    if (!page && !indicator) return fail("say what to draw");

    std::unique_ptr<platform::TextEngine> engine;
    if (fixed) {
        engine = std::make_unique<platform::FixedAdvanceTextEngine>();
    } else {
        engine = std::make_unique<platform::PangoTextEngine>();
    }
    // A made-up desktop with a single 1440 by 900 screen stands in for the real one, so the layout
    // does not depend on the machine's screens.
    platform::Desktop desktop;
    desktop.screens = {{platform::Rect::make(0, 0, 1440, 900), platform::Rect::make(0, 0, 1440, 900)}};
    desktop.appearance = dark ? platform::Appearance::dark : platform::Appearance::light;
    desktop.accessibility.increaseContrast = contrast;

    try {
        // Empty until one of the two branches fills it; both do so before it is written.
        std::optional<platform::ImageSurface> image;
        if (indicator) {
            // Declared before the controller so that it outlives it. The loop is never run here:
            // the image is taken straight after show.
            platform::MainLoop loop;
            ravo::ModeIndicatorController controller(loop, desktop, *engine);
            controller.textSize = size;
            controller.show(*indicator, *indicator, platform::Rect::make(100, 400, 2, 18));
            image = controller.panel().render(desktop.appearance);
        } else {
            // Without --highlight a sample page keeps its own highlighted candidate.
            if (highlight) page->highlightedIndex = highlight;
            // The switches can only add an arrow: a sample that already has a previous or next
            // page keeps it when the switch is absent.
            page->hasPreviousPage = page->hasPreviousPage || previous;
            page->hasNextPage = page->hasNextPage || next;
            ravo::CandidateView view(*engine, desktop);
            const auto panel = ravo::FloatingPanel::make(view, desktop);
            // The view lays out the page first, and the size it returns becomes the panel's frame;
            // rendering has to come after both.
            panel->setFrame(platform::Rect{{}, view.update(*page, layout, size)}, true);
            image = panel->render(desktop.appearance);
        }
        image->writePNG(*out);
        std::cout << *out << ": " << image->width() << " x " << image->height() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "candidate_png: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
