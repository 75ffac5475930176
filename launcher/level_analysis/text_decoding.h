// Package texts (readmes, ini files) in Windows-1252, UTF-8 with or without a mark, or UTF-16
// of either order with or without a mark: the text test, one decoder into UTF-8 with line feeds
// only, and the readme score and choice by file name. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

// Whether the bytes are text: UTF-16 without a mark by the shape of its zero bytes, a UTF-16
// mark, or at least one byte and no zero byte.
bool IsText(std::string_view bytes);
// The bytes as UTF-8 in which tab and line feed are the only control characters.
std::string DecodeText(std::string_view bytes);
// 0 (no readme) to 100 (surely the level's readme), by the file name alone.
std::int32_t LevelReadmeScore(std::string_view path);
// The best-scoring path, ties broken by fewer "/", then shorter, then byte order; empty when
// every path scores 0. Independent of the order of `paths`.
std::string ChooseReadme(const std::vector<std::string> &paths);

}  // namespace dvh
