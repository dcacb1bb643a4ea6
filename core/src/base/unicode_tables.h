#pragma once
// The tables behind quarv::unicode, written by tools/gen_unicode.py into
// unicode_tables.cpp. Every table is sorted by code point for binary search.
#include <cstdint>
#include <span>

namespace quarv::unicode::tables {

struct Range {
  char32_t first, last;  // inclusive
};

// Codes first, first + stride, ..., last map to code + delta.
struct CaseRun {
  char32_t first, last;
  std::int32_t delta;
  std::uint32_t stride;
};

// A full mapping of up to three characters (unused places are 0).
struct SpecialCase {
  char32_t code;
  char32_t to[3];
};

extern const std::span<const Range> alphabetic;
extern const std::span<const Range> white_space;
extern const std::span<const Range> numeric;  // general categories Nd, Nl, No
extern const std::span<const Range> cased;
extern const std::span<const Range> case_ignorable;

// Simple mappings from UnicodeData, then the unconditional SpecialCasing
// mappings that differ from them (these win).
extern const std::span<const CaseRun> upper_runs;
extern const std::span<const CaseRun> lower_runs;
extern const std::span<const SpecialCase> special_upper;
extern const std::span<const SpecialCase> special_lower;

}  // namespace quarv::unicode::tables
