#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// A shortest edit script between two sequences of lines: Myers' O((N + M) D) difference
// algorithm, in its linear-space form (the middle snake found from both ends, each half done
// the same way), so that two pages of thousands of lines that differ on every one of them take
// memory of their size, not of its square.

enum class TLineChange : std::uint8_t { Kept, Removed, Added };

// The changes that make `after` from `before`, in order: a Kept line is the next of both, a
// Removed one the next of `before`, an Added one the next of `after`. There are as few Removed
// and Added lines as there can be; where several scripts are that short, the removals of a
// place come before its additions. Raises nothing but std::bad_alloc.
std::vector<TLineChange> DiffLines(std::span<const std::string_view> before,
                                   std::span<const std::string_view> after);
