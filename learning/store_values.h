#pragma once
// How the learned store binds its values: modes and scripts by name (no script
// is the empty text), kinds as integers, dates as seconds since 2001.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/learned_word.h"
#include "learning/learned_store.h"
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

// Counts and dates as read from a damaged or foreign file or another device,
// kept where the store's arithmetic cannot overflow: counts from 0 to
// `maximumCount`, dates finite and within what a clock time holds.
inline std::int64_t clampedCount(std::int64_t count) {
    return std::clamp<std::int64_t>(count, 0, LearnedStore::maximumCount);
}
inline Date clampedDate(double seconds) {
    constexpr double limit = 9e9;  // about the year 2286, either way
    return Date{std::isnan(seconds) ? 0 : std::clamp(seconds, -limit, limit)};
}

}  // namespace ravo::store
