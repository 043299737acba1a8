// Glyphs the built-in 8x8 set lacks: the Windows-1252 letters the key names use, drawn the same
// way (a row a byte, the leftmost pixel in the top bit). The capitals are squeezed into rows 1-6
// under an accent or two dots in row 0; the small a keeps its place under an acute.
#pragma once

#include <array>
#include <cstdint>

namespace datakit
{

struct ExtraGlyph
{
    uint8_t code;
    std::array<uint8_t, 8> rows;
};

inline constexpr std::array<ExtraGlyph, 4> kLatinGlyphs = {{
    {0xE1, {{0x08, 0x10, 0x38, 0x04, 0x3C, 0x44, 0x3C, 0x00}}}, // a acute
    {0xD9, {{0x30, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00}}}, // U grave
    {0xDA, {{0x18, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00}}}, // U acute
    {0xDC, {{0x28, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38, 0x00}}}, // U diaeresis
}};

} // namespace datakit
