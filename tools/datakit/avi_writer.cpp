/*
 * Builds AVI files in memory. FormatAviFile checks the movie, codes 8-bit frames with
 * EncodeRle8Frame (each against the frame before it), and writes the RIFF tree through the local
 * Writer. Each Writer Begin returns the offset of a size field that its End fills in later, so
 * inner chunks must end before the chunks that hold them. The headers come first, then the "movi"
 * list with each frame's video chunk followed by its share of the sound, then the "idx1" index,
 * whose entries are gathered while the chunks are written. WriteAviFile writes the finished bytes
 * in one step, and TwoColourFrame and DemoMovie make sample content.
 */
#include "tools/datakit/avi_writer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/datakit/wave_writer.h"

namespace datakit
{

namespace
{

// The main header's AVIF_HASINDEX flag, set because an idx1 index is always written.
constexpr uint32_t kAvifHasIndex = 0x10;
// The AVIIF_KEYFRAME flag of an index entry.
constexpr uint32_t kAviifKeyframe = 0x10;
constexpr int kMaxSide = 1024;

class Writer
{
public:
    // The whole file as it grows; offsets returned by Begin stay valid because bytes are only
    // appended or overwritten in place.
    std::vector<uint8_t> out;

    void Tag(const char* tag) { out.insert(out.end(), tag, tag + 4); }
    void U32(uint32_t v) { AppendLittleEndian(out, v, 4); }
    void U16(uint32_t v) { AppendLittleEndian(out, v, 2); }
    // Starts a chunk or list; the size is filled in by End.
    size_t Begin(const char* tag)
    {
        Tag(tag);
        // The returned offset is where the four size bytes sit, right after the tag.
        size_t at = out.size();
        U32(0);
        return at;
    }
    void End(size_t sizeAt)
    {
        // The size counts the bytes after the size field: a chunk with 7 data bytes records 7 and
        // gets one pad byte, which lies outside its own size but inside the size of any chunk that
        // holds it.
        uint64_t size = out.size() - sizeAt - 4;
        if (size > 0xFFFFFFF0u)
            throw Error("the movie is too large for an AVI file");
        for (int i = 0; i < 4; ++i)
            out[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
        if (size & 1)
            out.push_back(0);
    }
};

// Pixels [0, n) of a row: runs of three or more as counted runs, the rest as absolute stretches
// (three or more pixels, padded to a word) or single runs.
void EncodeRle8Stretch(std::vector<uint8_t>& out, const uint8_t* p, int n)
{
    // Example: 5 5 5 5 7 8 9 9 9 gives the run (4, 5), then 7 and 8 as runs of one because their
    // stretch is shorter than three, then the run (3, 9).
    int i = 0;
    while (i < n)
    {
        int run = 1;
        while (i + run < n && run < 255 && p[i + run] == p[i])
            ++run;
        // A run is coded as its count followed by its value.
        if (run >= 3)
        {
            out.insert(out.end(), {static_cast<uint8_t>(run), p[i]});
            i += run;
            continue;
        }
        int j = i;
        // The stretch stops where three equal pixels begin, so they become a run on the next pass,
        // or at 255 pixels, the most a count byte holds. It is never empty, because a run shorter
        // than three means p[i] does not begin such a triple.
        while (j < n && j - i < 255 && !(j + 2 < n && p[j] == p[j + 1] && p[j] == p[j + 2]))
            ++j;
        const int length = j - i;
        // Literal mode needs at least three pixels, because a zero followed by 0, 1 or 2 means end
        // of line, end of frame or skip. Shorter stretches go out as runs of one.
        if (length < 3)
        {
            for (int k = i; k < j; ++k)
                out.insert(out.end(), {1, p[k]});
        }
        else
        {
            out.insert(out.end(), {0, static_cast<uint8_t>(length)});
            out.insert(out.end(), p + i, p + j);
            // Literal data is padded to an even length.
            if (length & 1)
                out.push_back(0);
        }
        i = j;
    }
}

} // namespace

std::vector<uint8_t> EncodeRle8Frame(const std::vector<uint8_t>& frame,
                                     const std::vector<uint8_t>* previous, int width, int height)
{
    const size_t size = static_cast<size_t>(width) * height;
    if (width <= 0 || height <= 0 || frame.size() != size ||
        (previous != nullptr && previous->size() != size))
        throw Error("an 8-bit frame is width x height indices");
    // Unchanged stretches shorter than this are coded with the changes around them.
    constexpr int kShortestSkip = 4;
    std::vector<uint8_t> out;
    const auto same = [&](size_t at)
    { return previous != nullptr && frame[at] == (*previous)[at]; };
    // Rows go bottom first, matching the positive height in the stream format.
    for (int row = height - 1; row >= 0; --row)
    {
        const size_t first = static_cast<size_t>(row) * width;
        // Nothing changed from here to the top: the frame ends.
        if (previous != nullptr &&
            std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(first + width),
                       previous->begin()))
            break;
        int x = 0;
        while (x < width)
        {
            // An unchanged stretch is skipped with delta escapes (0, 2, dx, 0). One that reaches
            // the row's end needs no escape, because the end-of-line code moves on anyway.
            if (same(first + x))
            {
                int x2 = x;
                while (x2 < width && same(first + x2))
                    ++x2;
                if (x2 == width)
                    break;
                // Each escape skips at most 255 pixels: a skip of 300 becomes dx 255 and then 45.
                for (; x < x2;)
                {
                    const int dx = std::min(255, x2 - x);
                    out.insert(out.end(), {0, 2, static_cast<uint8_t>(dx), 0});
                    x += dx;
                }
                continue;
            }
            // The changed stretch, taking in unchanged gaps too short to skip.
            int x2 = x;
            // Example: with changes at x 0-2 and 5 and the rest unchanged, the gap at 3-4 is
            // shorter than kShortestSkip, so x2 reaches 6; the unchanged tail from 6 then ends
            // both this loop and the row.
            while (x2 < width)
            {
                if (!same(first + x2))
                {
                    ++x2;
                    continue;
                }
                int gap = x2;
                while (gap < width && same(first + gap))
                    ++gap;
                if (gap == width || gap - x2 >= kShortestSkip)
                    break;
                x2 = gap;
            }
            // The stretch holds at least one pixel, because the pixel at x differs from the
            // previous frame.
            EncodeRle8Stretch(out, frame.data() + first + x, x2 - x);
            x = x2;
        }
        // Every coded row but the top one (row 0) ends with end-of-line; the top row is followed
        // directly by end-of-bitmap.
        if (row > 0)
            out.insert(out.end(), {0, 0});
    }
    // End of bitmap, also reached through the early break, so the unchanged upper rows keep the
    // previous frame's pixels.
    out.insert(out.end(), {0, 1});
    return out;
}

std::vector<uint8_t> FormatAviFile(const AviMovie& movie)
{
    if (movie.width <= 0 || movie.height <= 0 || movie.width > kMaxSide || movie.height > kMaxSide)
        throw Error("a movie frame is 1 to 1,024 pixels a side");
    if (movie.framesPerSecond <= 0 || movie.framesPerSecond > 100)
        throw Error("a movie runs at 1 to 100 frames a second");
    if (movie.frames.empty())
        throw Error("a movie needs at least one frame");
    // A palette makes the movie 8-bit, with one index per pixel in each frame.
    const bool indexed = !movie.palette.empty();
    if (movie.palette.size() > 256)
        throw Error("a movie's palette holds at most 256 colours");
    // The raw frame size, before the stored rows are padded to four bytes.
    size_t frameBytes = static_cast<size_t>(movie.width) * movie.height * (indexed ? 1 : 3);
    for (const auto& frame : movie.frames)
    {
        if (frame.size() != frameBytes)
            throw Error("every frame of the movie must be " + std::to_string(frameBytes) +
                        " bytes");
        if (indexed)
            for (uint8_t index : frame)
                if (index >= movie.palette.size())
                    throw Error("a movie's frame uses colour " + std::to_string(index) + " of " +
                                std::to_string(movie.palette.size()));
    }
    bool sound = !movie.sound.empty();
    if (sound && movie.soundRate != 11025 && movie.soundRate != 22050)
        throw Error("a movie's sound is 11,025 or 22,050 Hz");

    uint32_t frames = static_cast<uint32_t>(movie.frames.size());
    // Stored rows are padded to four bytes, so a 5-pixel 24-bit row of 15 bytes takes 16.
    // imageBytes is one uncompressed frame, the size the headers give as the frame buffer.
    uint32_t rowBytes = (static_cast<uint32_t>(movie.width) * (indexed ? 1 : 3) + 3) & ~3u;
    uint32_t imageBytes = rowBytes * static_cast<uint32_t>(movie.height);
    // An 8-bit movie's frames coded, each from the one before.
    std::vector<std::vector<uint8_t>> coded;
    if (indexed)
        for (size_t f = 0; f < movie.frames.size(); ++f)
        {
            // The first frame has no frame before it, so it is coded whole.
            coded.push_back(EncodeRle8Frame(movie.frames[f], f > 0 ? &movie.frames[f - 1] : nullptr,
                                            movie.width, movie.height));
            // A chunk of an uncompressed frame's size reads as one: a skip of nothing in front.
            if (coded.back().size() == imageBytes)
                coded.back().insert(coded.back().begin(), {0, 2, 0, 0});
        }
    size_t soundSamples = movie.sound.size();
    // Each frame's share of the sound, so the two streams stay side by side in the file.
    auto soundBefore = [&](uint32_t frame) { return soundSamples * frame / frames; };
    // soundBefore(frames) equals the sample count, so the shares add up exactly: 44,100 samples
    // over 24 frames give chunks of 1,837 and 1,838 samples in turn. The largest chunk in bytes
    // becomes the audio buffer size.
    uint32_t maxSoundChunk = 0;
    for (uint32_t f = 0; f < frames; ++f)
        maxSoundChunk = std::max<uint32_t>(
            maxSoundChunk, static_cast<uint32_t>(soundBefore(f + 1) - soundBefore(f)) * 2);

    Writer w;
    size_t riff = w.Begin("RIFF");
    w.Tag("AVI ");
    size_t hdrl = w.Begin("LIST");
    w.Tag("hdrl");
    size_t avih = w.Begin("avih");
    // Main header: microseconds per frame, a rough maximum data rate, no padding granularity, the
    // flags, the frame count, no initial frames, the stream count, the largest chunk, the frame
    // size, then four reserved words.
    w.U32(static_cast<uint32_t>(1000000 / movie.framesPerSecond));
    w.U32(imageBytes * static_cast<uint32_t>(movie.framesPerSecond) + movie.soundRate * 2);
    w.U32(0);
    w.U32(kAvifHasIndex);
    w.U32(frames);
    w.U32(0);
    w.U32(sound ? 2 : 1);
    w.U32(std::max(imageBytes, maxSoundChunk));
    w.U32(static_cast<uint32_t>(movie.width));
    w.U32(static_cast<uint32_t>(movie.height));
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.End(avih);

    size_t strl = w.Begin("LIST");
    w.Tag("strl");
    size_t strh = w.Begin("strh");
    w.Tag("vids");
    // Stream type and handler: "mrle" for run-length coded frames, "DIB " for raw ones.
    w.Tag(indexed ? "mrle" : "DIB ");
    w.U32(0);                                            // flags
    w.U16(0), w.U16(0);                                  // priority, language
    w.U32(0);                                            // initial frames
    w.U32(1);                                            // scale
    w.U32(static_cast<uint32_t>(movie.framesPerSecond)); // rate
    w.U32(0);                                            // start
    w.U32(frames);                                       // length
    w.U32(imageBytes);                                   // suggested buffer size
    w.U32(0xFFFFFFFFu);                                  // quality
    w.U32(0);                                            // sample size
    // The frame rectangle: left, top, right and bottom.
    w.U16(0), w.U16(0), w.U16(static_cast<uint32_t>(movie.width)),
        w.U16(static_cast<uint32_t>(movie.height));
    w.End(strh);
    size_t strf = w.Begin("strf");
    // The stream format: a 40-byte BITMAPINFOHEADER.
    w.U32(40);
    w.U32(static_cast<uint32_t>(movie.width));
    w.U32(static_cast<uint32_t>(movie.height)); // positive: bottom row first
    w.U16(1);
    w.U16(indexed ? 8 : 24);
    w.U32(indexed ? 1 : 0); // BI_RLE8 or BI_RGB
    // The image size given is that of an uncompressed frame, for coded frames as well.
    w.U32(imageBytes);
    w.U32(0), w.U32(0);
    // The colours used and needed, then (8-bit) the palette: blue, green, red, 0 each.
    w.U32(indexed ? 256 : 0), w.U32(0);
    if (indexed)
        for (size_t i = 0; i < 256; ++i)
        {
            // Entries past the movie's palette are written as black, so the table always holds 256
            // entries.
            const std::array<uint8_t, 3> c =
                i < movie.palette.size() ? movie.palette[i] : std::array<uint8_t, 3>{0, 0, 0};
            w.out.insert(w.out.end(), {c[2], c[1], c[0], 0});
        }
    w.End(strf);
    w.End(strl);

    if (sound)
    {
        size_t astrl = w.Begin("LIST");
        w.Tag("strl");
        size_t ah = w.Begin("strh");
        w.Tag("auds");
        w.U32(0);
        w.U32(0);
        w.U16(0), w.U16(0);
        w.U32(0);
        w.U32(2);                   // scale: the block alignment
        w.U32(movie.soundRate * 2); // rate: bytes a second
        w.U32(0);
        // The length is in the scale's units of one two-byte sample, so it equals the sample
        // count.
        w.U32(static_cast<uint32_t>(soundSamples));
        w.U32(maxSoundChunk);
        w.U32(0xFFFFFFFFu);
        w.U32(2); // sample size
        w.U16(0), w.U16(0), w.U16(0), w.U16(0);
        w.End(ah);
        size_t af = w.Begin("strf");
        // PCM format: tag 1, one channel, the sample rate, bytes a second, two-byte blocks, 16
        // bits a sample.
        w.U16(1);
        w.U16(1);
        w.U32(movie.soundRate);
        w.U32(movie.soundRate * 2);
        w.U16(2);
        w.U16(16);
        w.End(af);
        w.End(astrl);
    }
    w.End(hdrl);

    struct IndexEntry
    {
        const char* id;
        uint32_t offset;
        uint32_t size;
        bool key;
    };
    std::vector<IndexEntry> index;
    size_t movi = w.Begin("LIST");
    // Index offsets are counted from the "movi" tag to each chunk's own tag. The sizes recorded
    // leave out any pad byte that End adds.
    size_t moviTag = w.out.size();
    w.Tag("movi");
    for (uint32_t f = 0; f < frames; ++f)
    {
        if (indexed)
        {
            index.push_back({"00dc", static_cast<uint32_t>(w.out.size() - moviTag),
                             static_cast<uint32_t>(coded[f].size()), f == 0});
            size_t chunk = w.Begin("00dc");
            w.out.insert(w.out.end(), coded[f].begin(), coded[f].end());
            w.End(chunk);
        }
        else
        {
            index.push_back(
                {"00db", static_cast<uint32_t>(w.out.size() - moviTag), imageBytes, true});
            size_t chunk = w.Begin("00db");
            const auto& frame = movie.frames[f];
            // Bottom row first, each row padded with zeros to rowBytes.
            for (int y = movie.height - 1; y >= 0; --y)
            {
                const uint8_t* row = frame.data() + static_cast<size_t>(y) * movie.width * 3;
                for (int x = 0; x < movie.width; ++x)
                {
                    // BI_RGB stores blue, green, red.
                    w.out.push_back(row[x * 3 + 2]);
                    w.out.push_back(row[x * 3 + 1]);
                    w.out.push_back(row[x * 3]);
                }
                w.out.resize(w.out.size() + (rowBytes - static_cast<uint32_t>(movie.width) * 3), 0);
            }
            w.End(chunk);
        }
        if (sound)
        {
            // Frame f's samples run from soundBefore(f) up to soundBefore(f + 1) and are written
            // after its picture.
            size_t from = soundBefore(f), to = soundBefore(f + 1);
            uint32_t bytes = static_cast<uint32_t>(to - from) * 2;
            index.push_back({"01wb", static_cast<uint32_t>(w.out.size() - moviTag), bytes, true});
            size_t a = w.Begin("01wb");
            for (size_t i = from; i < to; ++i)
                w.U16(static_cast<uint16_t>(movie.sound[i]));
            w.End(a);
        }
    }
    w.End(movi);
    size_t idx1 = w.Begin("idx1");
    for (const IndexEntry& e : index)
    {
        w.Tag(e.id);
        w.U32(e.key ? kAviifKeyframe : 0);
        w.U32(e.offset);
        w.U32(e.size);
    }
    w.End(idx1);
    // The RIFF size is filled in last, after the index, so it covers the whole file except its
    // first eight bytes.
    w.End(riff);
    return w.out;
}

void WriteAviFile(const std::filesystem::path& path, const AviMovie& movie)
{
    // The whole file is built in memory before anything is written.
    WriteFileAtomically(path, FormatAviFile(movie));
}

// A split of 0 or less gives the bottom colour everywhere; a split at or past the height gives the
// top colour everywhere.
std::vector<uint8_t> TwoColourFrame(int width, int height, int split, const uint8_t (&top)[3],
                                    const uint8_t (&bottom)[3])
{
    std::vector<uint8_t> frame;
    frame.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint8_t(&c)[3] = y < split ? top : bottom;
            frame.insert(frame.end(), c, c + 3);
        }
    return frame;
}

AviMovie DemoMovie()
{
    AviMovie movie;
    movie.width = 96;
    movie.height = 72;
    movie.framesPerSecond = 12;
    constexpr int kFrames = 24;
    for (int f = 0; f < kFrames; ++f)
    {
        std::vector<uint8_t> frame;
        // The 8-pixel bar moves 4 pixels a frame (96 / 24), from x 0 to x 92; at 92 the frame's
        // edge cuts it to 4 pixels.
        int barX = f * movie.width / kFrames;
        for (int y = 0; y < movie.height; ++y)
            for (int x = 0; x < movie.width; ++x)
            {
                bool bar = x >= barX && x < barX + 8;
                // Red rises with x, green with y, and blue stays at 96.
                frame.push_back(bar ? 255 : static_cast<uint8_t>(x * 255 / movie.width));
                frame.push_back(bar ? 255 : static_cast<uint8_t>(y * 255 / movie.height));
                frame.push_back(bar ? 255 : 96);
            }
        movie.frames.push_back(std::move(frame));
    }
    movie.soundRate = 22050;
    // 22,050 × 24 / 12 = 44,100 samples: two seconds, the same length as the frames.
    size_t samples = movie.soundRate * kFrames / movie.framesPerSecond;
    movie.sound.resize(samples);
    double phase = 0.0;
    for (size_t i = 0; i < samples; ++i)
    {
        // The pitch falls linearly from 880 Hz toward 440 Hz over the movie.
        double hertz = 880.0 - 440.0 * static_cast<double>(i) / samples;
        // The phase is accumulated, not computed as frequency times time, so the wave has no jumps
        // while the pitch changes.
        phase += 6.28318530717958647692 * hertz / movie.soundRate;
        movie.sound[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(phase)));
    }
    return movie;
}

} // namespace datakit
