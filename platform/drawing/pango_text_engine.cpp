/*
 * Shapes, measures and draws single lines of text with Pango on a font map and context private to
 * the engine. Text and font become a layout, whose font family depends on the script found in the
 * text; the layout is then wrapped in a line object that measures it once and draws it later. Font
 * descriptions are cached on first use and shared by later layouts, even through const methods.
 * Widths and heights leave in points, converted from Pango's integer units.
 */
#include "platform/drawing/pango_text_engine.h"

#include <pango/pangocairo.h>

#include <map>
#include <tuple>

#include "platform/text.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps what it parsed of its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace platform {

namespace {

// Pango units in one point; a double, so the divisions below keep fractions.
constexpr double units = PANGO_SCALE;

// Kana picks the Japanese forms of the shared ideographs; anything else the simplified Chinese ones.
bool hasKana(std::string_view text) {
    for (char32_t c : text::scalars(text)) {
        // The ranges are hiragana with katakana, the katakana phonetic extensions, and halfwidth
        // katakana. One such character decides for the whole text; ideographs alone never do.
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F)) {
            return true;
        }
    }
    return false;
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutHandle = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Owns the layout for as long as the line lives, because the layout line it draws belongs to that
// layout.
class PangoLine final : public TextLine {
public:
    explicit PangoLine(LayoutHandle layout) : layout_(std::move(layout)) {
        PangoRectangle logical;
        // Measured once here, so width and ellipsizing must be set on the layout before it is
        // handed over.
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout_.get(), 0), nullptr, &logical);
        width_ = logical.width / units;
        // The logical rectangle is relative to the baseline with y downwards, so its top is
        // negative. With y -12288 and height 15360, the ascent is 12 and the descent 3.
        ascent_ = -logical.y / units;
        descent_ = (logical.height + logical.y) / units;
    }
    double width() const override { return width_; }
    double ascent() const override { return ascent_; }
    double descent() const override { return descent_; }
    void draw(Canvas& canvas, Point origin, Color color) const override {
        cairo_t* cr = canvas.context();
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        // Pango draws a layout line from its baseline, so origin is the left end of the baseline,
        // not the top left corner.
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout_.get(), 0));
    }

private:
    LayoutHandle layout_;
    double width_ = 0;
    double ascent_ = 0;
    double descent_ = 0;
};

}  // namespace

// Owns the font map, the context made from it and the cached descriptions, and releases them
// together.
struct PangoTextEngine::Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    // Descriptions by (size, design, weight, Japanese).
    mutable std::map<std::tuple<double, int, int, bool>, PangoFontDescription*> descriptions;

    Fonts() {
        map = pango_cairo_font_map_new();
        // At 72 dpi one point is one pixel, which matches the drawing surfaces.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
        context = pango_font_map_create_context(map);
        pango_cairo_context_set_resolution(context, 72);
        // Unhinted metrics and unrounded positions keep widths proportional to the size.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        // The context keeps its own copy of the options, so these can go.
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }
    ~Fonts() {
        for (auto& [key, description] : descriptions) pango_font_description_free(description);
        g_object_unref(context);
        g_object_unref(map);
    }

    // The returned description stays owned by the cache and is valid until Fonts is destroyed;
    // callers must not free it. The size is compared exactly, so every distinct size adds an
    // entry.
    const PangoFontDescription* description(const Font& font, bool japanese) const {
        const auto key = std::make_tuple(font.size, static_cast<int>(font.design), static_cast<int>(font.weight),
                                         japanese);
        auto found = descriptions.find(key);
        if (found != descriptions.end()) return found->second;
        PangoFontDescription* d = pango_font_description_new();
        const bool mono = font.design == FontDesign::monospacedDigit;
        pango_font_description_set_family(
            d, japanese ? (mono ? "Noto Sans Mono CJK JP" : "Noto Sans CJK JP")
                        : (mono ? "Noto Sans Mono CJK SC" : "Noto Sans CJK SC"));
        // An absolute size is in device units and independent of the resolution: 13 points become
        // 13312.
        pango_font_description_set_absolute_size(d, font.size * units);
        switch (font.weight) {
            case FontWeight::regular: pango_font_description_set_weight(d, PANGO_WEIGHT_NORMAL); break;
            case FontWeight::medium: pango_font_description_set_weight(d, PANGO_WEIGHT_MEDIUM); break;
            case FontWeight::semibold: pango_font_description_set_weight(d, PANGO_WEIGHT_SEMIBOLD); break;
        }
        descriptions.emplace(key, d);
        return d;
    }

    LayoutHandle layout(std::string_view text, const Font& font) const {
        LayoutHandle layout(pango_layout_new(context));
        pango_layout_set_font_description(layout.get(), description(font, hasKana(text)));
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        // The byte length is passed because a string_view need not end in a null character.
        pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
        return layout;
    }
};

PangoTextEngine::PangoTextEngine() : fonts_(std::make_unique<Fonts>()) {}

PangoTextEngine::~PangoTextEngine() = default;

FontMetrics PangoTextEngine::metrics(const Font& font) const {
    PangoFontMetrics* m = pango_context_get_metrics(fonts_->context, fonts_->description(font, false), nullptr);
    // Pango reports the descent as a positive distance; FontMetrics takes it negative. The metrics
    // come from the simplified Chinese family whatever text is laid out later.
    const FontMetrics result{pango_font_metrics_get_ascent(m) / units, -pango_font_metrics_get_descent(m) / units};
    pango_font_metrics_unref(m);
    return result;
}

std::shared_ptr<const TextLine> PangoTextEngine::makeLine(std::string_view text, const Font& font) const {
    return std::make_shared<PangoLine>(fonts_->layout(text, font));
}

std::shared_ptr<const TextLine> PangoTextEngine::truncatedLine(std::string_view text, const Font& font,
                                                               double width) const {
    // Written this way round to refuse NaN as well as zero and negative widths; Pango would take
    // -1 as no limit at all.
    if (!(width > 0)) return nullptr;
    LayoutHandle layout = fonts_->layout(text, font);
    pango_layout_set_width(layout.get(), static_cast<int>(width * units));
    // Cuts at the end, and only when the text is wider than the limit; a text that fits keeps its
    // full form.
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    auto line = std::make_shared<PangoLine>(std::move(layout));
    // A line without width, such as one from empty text, counts as no line.
    if (line->width() <= 0) return nullptr;
    return line;
}

}  // namespace platform
