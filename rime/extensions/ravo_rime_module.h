#pragma once
// The program's own librime module "ravo", linked into the program and
// registered in-process: the streaming chord processor, the deployment tasks
// that compile dictionaries in parallel, and the entries librime 1.8's
// function table lacks, offered as the module's API.

#include <rime_api.h>

#ifdef __cplusplus
extern "C" {
#endif

// The composition split in three texts; each is null when empty and owned by
// the record until free_composition_split.
typedef struct {
    int data_size;  // set by the caller: sizeof the record less this field
    char* converted_prefix;
    char* current_candidate;
    char* remaining_input;
} RimeCompositionSplit;

typedef struct {
    int data_size;
    Bool (*set_input)(RimeSessionId session_id, const char* input);
    // Moves the highlight to an absolute candidate index of the last segment.
    Bool (*highlight_candidate)(RimeSessionId session_id, size_t index);
    Bool (*get_composition_split)(RimeSessionId session_id, RimeCompositionSplit* split);
    Bool (*free_composition_split)(RimeCompositionSplit* split);
} RavoRimeApi;

// Registers the module "ravo" with librime; safe to call more than once.
void ravo_rime_link_plugins(void);

#ifdef __cplusplus
}
#endif

namespace ravo {
inline constexpr const char* rimeModuleName = "ravo";
}
