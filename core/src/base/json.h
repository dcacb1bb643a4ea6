#pragma once
// The program's JSON value: objects keep the order their keys were read or
// inserted in. Writers never throw: invalid UTF-8 in texts is replaced.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarv {

using Json = nlohmann::ordered_json;

namespace json {

// The deepest nesting of lists and objects that parse accepts: no file or
// answer of ours comes near it, and every deeper text is refused.
inline constexpr std::size_t MAX_DEPTH = 128;

// Parses one JSON value filling the whole text; the error tells what is wrong
// and, where the reader knows it, the line and column. A text nested deeper
// than MAX_DEPTH is an error too.
Result<Json> parse(std::string_view text);

// Equality that ignores the order of object keys (at every depth).
bool equal(const Json& a, const Json& b);

// Compact text: no blanks; integers stay integers; floats print the shortest
// text that reads back the same, keeping a decimal point for whole values
// (640.0); NaN and infinities as null.
std::string compact(const Json& value);

// Two-space indented text.
std::string pretty(const Json& value);

// The text of a JSON string, or `fallback` for any other value.
std::string text_or(const Json& value, std::string_view fallback = "");

}  // namespace json
}  // namespace quarv
