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

// The learned-words dictionary's file read into a table of its own (see
// learned_words_db.h); owned by the caller until free_learned_words.
typedef struct RavoLearnedWords RavoLearnedWords;

typedef struct {
    int data_size;
    Bool (*set_input)(RimeSessionId session_id, const char* input);
    // Moves the highlight to an absolute candidate index of the last segment.
    Bool (*highlight_candidate)(RimeSessionId session_id, size_t index);
    Bool (*get_composition_split)(RimeSessionId session_id, RimeCompositionSplit* split);
    Bool (*free_composition_split)(RimeCompositionSplit* split);
    // Reads `file` (librime's read-only table format) for the database `db_name`
    // of the class "ravo_learned_db"; safe on any thread. Null when it cannot be read.
    RavoLearnedWords* (*load_learned_words)(const char* file, const char* db_name);
    // On librime's thread, between compositions: the table becomes the contents
    // of every open database of its name (the handle keeps the old contents).
    Bool (*adopt_learned_words)(RavoLearnedWords* loaded);
    void (*free_learned_words)(RavoLearnedWords* loaded);
    // On any thread: reads the table ahead for the databases of its name that
    // open until it is forgotten, which take copies of it instead of reading
    // the file while the file is still the one read.
    Bool (*offer_learned_words)(const char* file, const char* db_name);
    void (*forget_offered_learned_words)(void);
} RavoRimeApi;

// Registers the module "ravo" with librime; safe to call more than once.
void ravo_rime_link_plugins(void);

#ifdef __cplusplus
}
#endif

namespace ravo {
inline constexpr const char* rimeModuleName = "ravo";
}
