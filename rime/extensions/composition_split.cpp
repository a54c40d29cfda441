/*
 * Describes a live librime composition as three texts: what the segments before the focused one
 * yield, the focused segment's candidate, and the input left after it. The caller's record is
 * cleared first and filled last, so a False result leaves no text in it. The texts are heap copies
 * that the caller gives back through freeCompositionSplit. Each access to a field first checks
 * that the size declared by the caller reaches it, so a shorter record works too.
 */
#include "rime/extensions/composition_split.h"

#include <rime/candidate.h>
#include <rime/composition.h>
#include <rime/context.h>
#include <rime/menu.h>
#include <rime/service.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace ravo {
namespace {

// Bytes of the record after data_size that the caller declared and the record has:
// never more than the record, whatever data_size says.
std::size_t clearableBytes(const RimeCompositionSplit* split) {
    // data_size counts the bytes after itself, as in librime's own versioned structs. Callers
    // check that it is positive before coming here, since a negative value would turn into a huge
    // one in the cast.
    constexpr std::size_t recordBytes = sizeof(RimeCompositionSplit) - sizeof(split->data_size);
    return std::min<std::size_t>(static_cast<std::size_t>(split->data_size), recordBytes);
}

void clear(RimeCompositionSplit* split) {
    std::memset(reinterpret_cast<char*>(split) + sizeof(split->data_size), 0, clearableBytes(split));
}

// Whether the caller's record reaches this field.
bool holds(const RimeCompositionSplit* split, char* const* field) {
    // Offset just past the field, so one that the declared size cuts through counts as absent.
    const auto end = reinterpret_cast<const char*>(field + 1) - reinterpret_cast<const char*>(split);
    return static_cast<std::ptrdiff_t>(sizeof(split->data_size) + clearableBytes(split)) >= end;
}

std::string bytes(const std::string& text, std::size_t start, std::size_t end) {
    if (start >= text.size() || end <= start) return {};
    return text.substr(start, std::min(end, text.size()) - start);
}

rime::an<rime::Candidate> selectedCandidate(const rime::Segment& segment) {
    if (!segment.menu) return nullptr;
    // Prepare builds candidates up to the requested number and returns how many there are; for
    // index 2 it is asked for 3, and a return of 2 means the selection does not exist.
    if (segment.menu->Prepare(segment.selected_index + 1) <= segment.selected_index) return nullptr;
    return segment.menu->GetCandidateAt(segment.selected_index);
}

char* copy(const std::string& text) {
    // Null stands for an empty text. Otherwise the array comes from new[], which matches the
    // delete[] in freeCompositionSplit.
    if (text.empty()) return nullptr;
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void store(RimeCompositionSplit* split, char** field, const std::string& text) {
    if (holds(split, field)) *field = copy(text);
}

}  // namespace

Bool getCompositionSplit(RimeSessionId sessionID, RimeCompositionSplit* split) {
    if (split == nullptr || split->data_size <= 0) return False;
    // Null pointers from here on let the handler below free the record even if only some fields
    // were stored. Pointers from an earlier call are overwritten, so they must have been freed
    // before.
    clear(split);
    try {
        auto session = rime::Service::instance().GetSession(sessionID);
        rime::Context* context = session ? session->context() : nullptr;
        if (context == nullptr) return False;
        const rime::Composition& composition = context->composition();
        const std::string& compositionInput = composition.input();
        const std::string source = context->input().empty() ? compositionInput : context->input();

        std::string prefix, current, remaining;
        if (composition.empty()) {
            current = source;
        } else {
            // The focus is the last segment that covers some input, or segment 0. With segments
            // 0-2, 2-5 and an empty 5-5 the focus is the second. The composition is not empty
            // here, so size() - 1 cannot wrap.
            std::size_t focus = 0;
            for (std::size_t i = composition.size() - 1; i >= 1; --i) {
                if (composition[i].start < composition[i].end) {
                    focus = i;
                    break;
                }
            }
            for (std::size_t i = 0; i < focus; ++i) {
                const rime::Segment& segment = composition[i];
                auto candidate = selectedCandidate(segment);
                // A segment without a selectable candidate contributes its raw input, so no part
                // of the prefix is lost.
                prefix += candidate ? candidate->text() : bytes(compositionInput, segment.start, segment.end);
            }
            const rime::Segment& segment = composition[focus];
            std::size_t end = segment.end;
            auto candidate = selectedCandidate(segment);
            if (candidate && !candidate->text().empty()) {
                current = candidate->text();
                // A candidate may cover less than its segment: for the input "abcde" and a
                // candidate ending at 4, the remaining input is "e".
                end = candidate->end();
            } else {
                current = bytes(compositionInput, segment.start, segment.end);
            }
            if (end < source.size()) remaining = source.substr(end);
        }
        if (current.empty()) return False;
        store(split, &split->converted_prefix, prefix);
        store(split, &split->current_candidate, current);
        store(split, &split->remaining_input, remaining);
        return True;
    } catch (...) {
        // Copying can run out of memory halfway; the copies already stored are freed and the
        // fields are null again.
        freeCompositionSplit(split);
        return False;
    }
}

Bool freeCompositionSplit(RimeCompositionSplit* split) {
    if (split == nullptr) return False;
    if (split->data_size > 0) {
        if (holds(split, &split->converted_prefix)) delete[] split->converted_prefix;
        if (holds(split, &split->current_candidate)) delete[] split->current_candidate;
        if (holds(split, &split->remaining_input)) delete[] split->remaining_input;
        // Leaves data_size as it is and nulls the pointers, so a second call deletes only nulls
        // and the record can be used again.
        clear(split);
    }
    return True;
}

}  // namespace ravo
