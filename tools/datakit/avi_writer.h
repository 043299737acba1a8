// Movie files (".avi"): a RIFF AVI file with one video stream and, when the movie has sound, one
// stream of 16-bit mono PCM. The video is uncompressed (24-bit BI_RGB frames, stored bottom row
// first), or, for a movie with a palette, 8-bit and run-length coded (BI_RLE8, the palette after
// the stream's format): the first frame whole, each later one only where it differs from the
// frame before (the rest skipped), so that pictures of flat colours that change in places take
// little room. The chunks of each frame and its share of the sound are interleaved in the "movi"
// list, and an "idx1" index follows it, the first frame its key frame.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

struct AviMovie
{
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    // Each frame: width x height red, green, blue triples, top row first; or, with a palette,
    // width x height indices into it.
    std::vector<std::vector<uint8_t>> frames;
    // Up to 256 colours, red, green, blue; empty for 24-bit frames.
    std::vector<std::array<uint8_t, 3>> palette;
    std::vector<int16_t> sound; // mono, may be empty
    uint32_t soundRate = 22050;
};

// The file's bytes. Throws Error for a movie without frames, frames of the wrong size, a size
// or rate out of reason, more than 256 colours or an index past them, or a file too large for
// RIFF.
std::vector<uint8_t> FormatAviFile(const AviMovie& movie);
void WriteAviFile(const std::filesystem::path& path, const AviMovie& movie);

// One 8-bit frame run-length coded as BI_RLE8 (rows bottom first, each ended, the frame ended):
// whole, or with `previous` (a frame of the same size) only the pixels that differ from it, the
// others skipped. No run or skip passes a row's end.
std::vector<uint8_t> EncodeRle8Frame(const std::vector<uint8_t>& frame,
                                     const std::vector<uint8_t>* previous, int width, int height);

// A frame filled with one colour above row `split` and another from it down.
std::vector<uint8_t> TwoColourFrame(int width, int height, int split, const uint8_t (&top)[3],
                                    const uint8_t (&bottom)[3]);

// The demo movie: a bar sweeping across a colour ramp, with a falling tone.
AviMovie DemoMovie();

} // namespace datakit
