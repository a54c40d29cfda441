#pragma once
// How the learned store binds its values: modes and scripts by name (no script
// is the empty text), kinds as integers, dates as seconds since 2001.

#include <optional>
#include <string>

#include "core/learned_word.h"
#include "learning/sqlite_database.h"

namespace ravo::store {

inline SQLiteDatabase::Value value(InputMode mode) { return SQLiteDatabase::Value::text(std::string(rawValue(mode))); }
inline SQLiteDatabase::Value value(std::optional<ChineseScript> script) {
    return SQLiteDatabase::Value::text(script ? std::string(rawValue(*script)) : std::string());
}
inline SQLiteDatabase::Value value(LearnedWord::Kind kind) {
    return SQLiteDatabase::Value::integer(static_cast<std::int64_t>(kind));
}
inline SQLiteDatabase::Value value(Date date) { return SQLiteDatabase::Value::real(date.secondsSinceReferenceDate); }
inline SQLiteDatabase::Value value(const std::string& text) { return SQLiteDatabase::Value::text(text); }
inline SQLiteDatabase::Value value(std::int64_t n) { return SQLiteDatabase::Value::integer(n); }
inline SQLiteDatabase::Value value(bool flag) { return SQLiteDatabase::Value::integer(flag ? 1 : 0); }

}  // namespace ravo::store
