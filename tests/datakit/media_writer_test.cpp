// The sound and movie writers: the bytes they lay down and what they refuse.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/avi_writer.h"
#include "tools/datakit/wave_writer.h"

namespace
{

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // Reads four bytes little-endian; the top byte is widened to uint32_t before the shift by 24,
    // because an int shift of a byte of 128 or more would overflow, while the lower three bytes
    // fit in an int as they are.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

std::string Tag(const std::vector<uint8_t>& b, size_t at)
{
    // The four bytes at `at` as text, used for chunk ids and list types; the caller must keep at +
    // 4 within the vector.
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

TEST(WaveWriter, AFileIsTheHeaderTheSamplesAndASilentTail)
{
    const int16_t samples[] = {1, -2, 0x1234};
    std::vector<uint8_t> file = datakit::FormatWaveFile(samples, 11025);
    const uint8_t header[44] = {'R', 'I', 'F',  'F',  142, 0,   0,    0,    'W', 'A', 'V',
                                'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                1,   0,   0x11, 0x2B, 0,   0,   0x22, 0x56, 0,   0,   2,
                                0,   16,  0,    'd',  'a', 't', 'a',  106,  0,   0,   0};
    // Three samples of two bytes each follow the 44-byte header, then 100 bytes of zeros.
    ASSERT_EQ(file.size(), 44u + 6 + 100);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 44),
              std::vector<uint8_t>(header, header + 44));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.begin() + 50),
              (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 50, file.end()), std::vector<uint8_t>(100, 0));

    // Four samples in two channels: byte 22 carries the channel count, bytes 28 to 31 the bytes a
    // second (22050 frames of 4 bytes), byte 32 the bytes a frame.
    std::vector<uint8_t> stereo = datakit::FormatWaveFile(std::vector<int16_t>(4, 7), 22050, 2);
    EXPECT_EQ(stereo[22], 2);
    EXPECT_EQ(U32(stereo, 28), 22050u * 4);
    EXPECT_EQ(stereo[32], 4);

    struct Case
    {
        const char* what;
        uint32_t rate;
        int channels;
        size_t samples;
    };
    // 11025 and 22050 Hz are accepted above; these rates, three channels, and a stereo sample
    // count that doesn't split into whole frames must each throw.
    for (Case c : {Case{"44,100 Hz", 44100, 1, 4}, Case{"8,000 Hz", 8000, 1, 4},
                   Case{"three channels", 22050, 3, 6}, Case{"half a stereo frame", 22050, 2, 3}})
        EXPECT_THROW(datakit::FormatWaveFile(std::vector<int16_t>(c.samples), c.rate, c.channels),
                     datakit::Error)
            << c.what;
}

TEST(WaveWriter, TonesAndNoiseAreOurOwnAndRepeatable)
{
    // 441 cycles over one second of 22050 samples cross zero twice each, so about 882 sign
    // changes, with the peak near the amplitude 10000.
    std::vector<int16_t> tone = datakit::Tone(441.0, 22050, 22050, 10000);
    int crossings = 0, peak = 0;
    for (size_t i = 1; i < tone.size(); ++i)
    {
        // A sign change counts each time a sample moves across zero, and zero itself counts as
        // non-negative.
        crossings += (tone[i - 1] < 0) != (tone[i] < 0);
        peak = std::max(peak, std::abs(static_cast<int>(tone[i])));
    }
    EXPECT_NEAR(crossings, 882, 2);
    EXPECT_NEAR(peak, 10000, 30);

    // The same seed must give the same samples, and another seed different ones.
    std::vector<int16_t> noise = datakit::Noise(10000, 8000, 7);
    EXPECT_EQ(noise, datakit::Noise(10000, 8000, 7));
    EXPECT_NE(noise, datakit::Noise(10000, 8000, 8));
    int low = 0, high = 0;
    for (int16_t s : noise)
    {
        EXPECT_LE(std::abs(static_cast<int>(s)), 8000);
        low += s < -4000;
        high += s > 4000;
    }
    // With more than 2000 of the 10000 samples beyond 4000 on each side, the noise is spread
    // across its range rather than gathered near zero.
    EXPECT_GT(low, 2000);
    EXPECT_GT(high, 2000);
}

TEST(AviWriter, TheFileHoldsItsStreamsFramesAndIndex)
{
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    datakit::AviMovie movie;
    // Three pixels of three bytes make 9 bytes, rounded up to a multiple of 4, so 12 bytes a row
    // and 24 a frame, which is what each "00db" index entry must hold.
    movie.width = 3; // rows padded to 12 bytes
    movie.height = 2;
    movie.framesPerSecond = 10;
    movie.frames = {datakit::TwoColourFrame(3, 2, 1, red, blue),
                    datakit::TwoColourFrame(3, 2, 1, blue, red)};
    // 4411 samples of two bytes each, 8822 bytes split over the two "01wb" chunks.
    movie.sound = std::vector<int16_t>(4411, 5);
    std::vector<uint8_t> file = datakit::FormatAviFile(movie);

    EXPECT_EQ(Tag(file, 0), "RIFF");
    EXPECT_EQ(U32(file, 4), file.size() - 8);
    EXPECT_EQ(Tag(file, 8), "AVI ");
    // Walk the top level: the header list, the movie list and the index.
    std::vector<std::string> top;
    size_t moviAt = 0, idxAt = 0;
    // Chunks start after the 12 bytes of "RIFF", size and "AVI "; each has an 8-byte id and size
    // header, and an odd size is padded by one byte.
    for (size_t at = 12; at + 8 <= file.size();)
    {
        std::string id = Tag(file, at);
        uint32_t size = U32(file, at + 4);
        ASSERT_LE(at + 8 + size, file.size()) << id;
        top.push_back(id == "LIST" ? Tag(file, at + 8) : id);
        // moviAt points at the "movi" list type, the position that idx1 offsets count from.
        if (top.back() == "movi")
            moviAt = at + 8;
        if (id == "idx1")
            idxAt = at;
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(top, (std::vector<std::string>{"hdrl", "movi", "idx1"}));
    ASSERT_NE(idxAt, 0u);
    // Four chunks in the index: each frame and its share of the sound, in file order.
    uint32_t entries = U32(file, idxAt + 4) / 16;
    ASSERT_EQ(entries, 4u);
    const char* ids[] = {"00db", "01wb", "00db", "01wb"};
    uint32_t sound = 0;
    for (uint32_t i = 0; i < entries; ++i)
    {
        size_t e = idxAt + 8 + i * 16;
        EXPECT_EQ(Tag(file, e), ids[i]);
        // The offset must land on a chunk with the same id, and that chunk's size must match the
        // index.
        size_t chunk = moviAt + U32(file, e + 8);
        EXPECT_EQ(Tag(file, chunk), ids[i]);
        EXPECT_EQ(U32(file, chunk + 4), U32(file, e + 12));
        if (ids[i][2] == 'd')
            EXPECT_EQ(U32(file, e + 12), 24u);
        else
            sound += U32(file, e + 12);
    }
    EXPECT_EQ(sound, 4411u * 2) << "all the sound, split between the frames";
    // The first frame, bottom row first, blue-green-red: the blue row, then the red one.
    size_t first = moviAt + U32(file, idxAt + 8 + 8) + 8;
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(first),
                                   file.begin() + static_cast<long>(first) + 3),
              (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(first) + 12,
                                   file.begin() + static_cast<long>(first) + 15),
              (std::vector<uint8_t>{0, 0, 255}));
}

// A BI_RLE8 frame decoded into `picture` (rows top first) by the format's rules: a count and an
// index repeat it; 0 0 ends a row, 0 1 the frame, 0 2 dx dy moves right and up; 0 n (3 or more)
// copies n indices, padded to a word. False for a code past the picture, a run or copy past its
// row, or a skip that lands on a row's end or past it, which the movie player's decoder refuses.
bool DecodeRle8(const std::vector<uint8_t>& code, int width, int height,
                std::vector<uint8_t>& picture)
{
    // The code runs from the bottom row up, while `picture` is stored top row first, so the row
    // index starts at height - 1.
    int x = 0, row = height - 1; // rows counted from the bottom
    // A lone trailing byte, or code that runs out before 0 1, falls through to the final false.
    for (size_t at = 0; at + 1 < code.size();)
    {
        const int count = code[at], value = code[at + 1];
        at += 2;
        // This check runs after every code, so an end of row on the top row followed by 0 1 still
        // fails; the frame must end straight after its last pixels.
        if (row < 0)
            return false;
        uint8_t* line = picture.data() + static_cast<size_t>(row) * width;
        if (count > 0)
        {
            // A run may fill its row exactly (x reaches width); after that only an end of row or
            // end of frame can follow without failing.
            if (x + count > width)
                return false;
            std::fill(line + x, line + x + count, static_cast<uint8_t>(value));
            x += count;
        }
        else if (value == 0)
            x = 0, --row;
        else if (value == 1)
            return at == code.size();
        else if (value == 2)
        {
            // A skip needs its two offset bytes.
            if (at + 2 > code.size())
                return false;
            x += code[at], row -= code[at + 1];
            at += 2;
            // A skip that lands at x == width fails. With width 301, for example, a skip of 255
            // from x 46 reaches 301 and is refused.
            if (row < 0 || x >= width)
                return false;
        }
        else
        {
            if (x + value > width || at + value > code.size())
                return false;
            std::copy(code.begin() + static_cast<long>(at),
                      code.begin() + static_cast<long>(at) + value, line + x);
            x += value;
            // An odd copy is padded to a word: copying 3 indices consumes 4 bytes.
            at += static_cast<size_t>(value + (value & 1));
        }
    }
    return false;
}

// An 8-bit movie's frames run-length coded, each after the first from the one before: decoded in
// turn over the picture so far, they give the frames back. The frames hold long runs (past 255),
// short and long stretches of changes, unchanged gaps short and long (past 255), odd-length
// copies, rows unchanged and a frame unchanged.
TEST(AviWriter, AnEightBitMovieIsCodedFrameOnFrameAndDecodesBack)
{
    // A width of 301 exceeds the 255 a single count byte holds, so long runs and long skips must
    // be split.
    constexpr int kWidth = 301, kHeight = 7;
    datakit::AviMovie movie;
    movie.width = kWidth;
    movie.height = kHeight;
    movie.framesPerSecond = 10;
    for (int c = 0; c < 16; ++c)
        movie.palette.push_back({static_cast<uint8_t>(c * 16), 0, static_cast<uint8_t>(255 - c)});
    // Frame 0 is all index 3; the edits below add changes to frame 1, frame 2 repeats it, and
    // frame 3 edits that again.
    std::vector<uint8_t> frame(kWidth * kHeight, 3);
    movie.frames.push_back(frame);
    for (int x = 0; x < kWidth; ++x)
        frame[2 * kWidth + x] = static_cast<uint8_t>(x % 7 < 2 ? x % 16 : 5);
    frame[4 * kWidth + 10] = 9;
    frame[4 * kWidth + 12] = 9;
    // Two changes two pixels apart, then a gap of more than 255 to pixel 290.
    frame[4 * kWidth + 290] = 1;
    movie.frames.push_back(frame);
    movie.frames.push_back(frame);
    for (int x = 40; x < 43; ++x)
        frame[static_cast<size_t>(x)] = 15;
    // The last pixel of the bottom row, coded first, sits at a row's end where a skip cannot land.
    frame[6 * kWidth + kWidth - 1] = 2;
    movie.frames.push_back(frame);

    // Starting from zeros, decoding frame 0 must set every pixel, since nothing is skipped over
    // before it.
    std::vector<uint8_t> picture(kWidth * kHeight, 0);
    for (size_t f = 0; f < movie.frames.size(); ++f)
    {
        SCOPED_TRACE(f);
        // With no previous frame (null) the first frame is coded whole; later codes leave
        // unchanged pixels as the decoded picture already holds them.
        const std::vector<uint8_t> code = datakit::EncodeRle8Frame(
            movie.frames[f], f > 0 ? &movie.frames[f - 1] : nullptr, kWidth, kHeight);
        ASSERT_TRUE(DecodeRle8(code, kWidth, kHeight, picture));
        EXPECT_EQ(picture, movie.frames[f]);
        if (f == 2)
        {
            EXPECT_EQ(code, (std::vector<uint8_t>{0, 1})) << "nothing changed";
        }
    }

    // In the file: the stream coded (handler "mrle", 8 bits, BI_RLE8) with its palette after the
    // format, "00dc" chunks and the first frame alone a key frame in the index.
    const std::vector<uint8_t> file = datakit::FormatAviFile(movie);
    size_t strf = 0, idx = 0, movi = 0;
    // A byte-by-byte search keeps the first "strf" and "movi" and the last "idx1".
    for (size_t at = 12; at + 8 <= file.size(); ++at)
    {
        if (Tag(file, at) == "strf" && strf == 0)
            strf = at;
        if (Tag(file, at) == "movi" && movi == 0)
            movi = at;
        if (Tag(file, at) == "idx1")
            idx = at;
    }
    ASSERT_NE(strf, 0u);
    ASSERT_NE(idx, 0u);
    // The format is a 40-byte bitmap header and all 256 palette slots of four bytes, although only
    // 16 colours are given.
    EXPECT_EQ(U32(file, strf + 4), 40u + 256 * 4);
    // The header starts at strf + 8; bytes 14 and 15 hold the bit count, 16 to 19 the compression.
    EXPECT_EQ(file[strf + 8 + 14] | file[strf + 8 + 15] << 8, 8);
    EXPECT_EQ(U32(file, strf + 8 + 16), 1u) << "BI_RLE8";
    // The palette starts at strf + 48. Colour 15 is red 240, green 0, blue 255 - 15 = 240, stored
    // blue, green, red, 0.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(strf) + 48 + 4 * 15,
                                   file.begin() + static_cast<long>(strf) + 48 + 4 * 16),
              (std::vector<uint8_t>{240, 0, 240, 0}))
        << "colour 15: blue, green, red, 0";
    EXPECT_NE(std::string(file.begin(), file.end()).find("mrle"), std::string::npos);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const size_t e = idx + 8 + i * 16;
        EXPECT_EQ(Tag(file, e), "00dc");
        // Flag 0x10 marks the key frame, which is entry 0 alone.
        EXPECT_EQ(U32(file, e + 4), i == 0 ? 0x10u : 0u) << "the key frame";
        const size_t chunk = movi + U32(file, e + 8);
        ASSERT_LE(chunk + 8 + U32(file, e + 12), file.size());
        // Each chunk is decoded over the frame before it, or over zeros for the first.
        std::vector<uint8_t> picture2 =
            i == 0 ? std::vector<uint8_t>(kWidth * kHeight, 0) : movie.frames[i - 1];
        const std::vector<uint8_t> code(file.begin() + static_cast<long>(chunk) + 8,
                                        file.begin() + static_cast<long>(chunk) + 8 +
                                            static_cast<long>(U32(file, e + 12)));
        ASSERT_TRUE(DecodeRle8(code, kWidth, kHeight, picture2)) << i;
        EXPECT_EQ(picture2, movie.frames[i]) << i;
    }
}

TEST(AviWriter, MoviesOutOfReasonAreRefused)
{
    const uint8_t grey[3] = {128, 128, 128};
    // Frames are built at least 1 by 1, so that movies of zero width or height can still be handed
    // a frame.
    auto movie = [&](int w, int h, int fps, int frames)
    {
        datakit::AviMovie m;
        m.width = w;
        m.height = h;
        m.framesPerSecond = fps;
        for (int i = 0; i < frames; ++i)
            m.frames.push_back(
                datakit::TwoColourFrame(std::max(w, 1), std::max(h, 1), 0, grey, grey));
        return m;
    };
    datakit::AviMovie wrongFrame = movie(4, 4, 10, 2);
    // The second frame ends up one byte short of the first.
    wrongFrame.frames[1].pop_back();
    datakit::AviMovie oddRate = movie(4, 4, 10, 1);
    oddRate.sound = {1, 2};
    oddRate.soundRate = 44100;
    struct Case
    {
        const char* what;
        datakit::AviMovie m;
    };
    datakit::AviMovie manyColours = movie(4, 4, 10, 1);
    manyColours.palette.assign(257, {0, 0, 0});
    // One 4 by 4 frame of palette indices, one byte a pixel.
    manyColours.frames = {std::vector<uint8_t>(16, 0)};
    datakit::AviMovie pastTheColours = manyColours;
    pastTheColours.palette.resize(4);
    // With 4 colours, index 4 is past the palette.
    pastTheColours.frames[0][5] = 4;
    datakit::AviMovie rgbFrameWithColours = movie(4, 4, 10, 1);
    // The palette makes the movie 8-bit, but its frame keeps three bytes a pixel.
    rgbFrameWithColours.palette.assign(4, {0, 0, 0});
    const Case cases[] = {{"no frames", movie(4, 4, 10, 0)},
                          {"no width", movie(0, 4, 10, 1)},
                          {"too tall", movie(4, 1025, 10, 1)},
                          {"no rate", movie(4, 4, 0, 1)},
                          {"a frame of the wrong size", wrongFrame},
                          {"sound at 44,100 Hz", oddRate},
                          {"257 colours", manyColours},
                          {"a colour past the palette", pastTheColours},
                          {"an 8-bit frame of 24-bit pixels", rgbFrameWithColours}};
    for (const Case& c : cases)
        EXPECT_THROW(datakit::FormatAviFile(c.m), datakit::Error) << c.what;
    // The demo movie passes every one of these checks.
    EXPECT_NO_THROW(datakit::FormatAviFile(datakit::DemoMovie()));
}

} // namespace
