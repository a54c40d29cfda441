#pragma once
// The learned-words dictionary's database class "ravo_learned_db": librime's
// read-only table format, whose contents can be replaced in place. The file is
// read on any thread into a table of its own (no session touched); the thread
// that runs the sessions then swaps that table into every open database of the
// name, so a reload needs no session reopened and no parse on that thread.

#include "rime/extensions/ravo_rime_module.h"

namespace ravo {

inline constexpr const char* learnedWordsDbClass = "ravo_learned_db";

// Registers the class with librime's registry (from the module's initialisation).
void registerLearnedWordsDb();

// The module's entries (see RavoRimeApi).
RavoLearnedWords* loadLearnedWords(const char* file, const char* dbName);
Bool adoptLearnedWords(RavoLearnedWords* loaded);
void freeLearnedWords(RavoLearnedWords* loaded);
Bool offerLearnedWords(const char* file, const char* dbName);
void forgetOfferedLearnedWords();

}  // namespace ravo
