// dem_scan_test.cpp -- the numbers of a chunk's table against dem_read_number,
// and the scan on worker threads against the stream.
#include "dem_scan.h"

#include "dem_stream.h"
#include "elevation_grid.h"
#include "relief_test_files.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CHUNK_BYTES = ScanWindow{}.chunk_bytes;
constexpr std::size_t OVERLAP_BYTES = ScanWindow{}.overlap_bytes;

// A number as a table holds it: its stored value, where it ends, whether it
// is counted.
struct Scanned {
    std::int32_t stored;
    std::int64_t end;
    bool positive;
    bool operator==(const Scanned& other) const
    {
        return stored == other.stored && end == other.end && positive == other.positive;
    }
};

std::ostream& operator<<(std::ostream& out, const Scanned& s)
{
    return out << s.stored << " to " << s.end << (s.positive ? " +" : "");
}

// The numbers dem_read_number reads from the start of the file.
std::vector<Scanned> read_in_turn(const TempDir& dir, const std::string& text)
{
    dir.write("n.dem", text);
    DemStream stream;
    EXPECT_EQ(dem_stream_open(stream, dir.path("n.dem").c_str(), REAL_RUN_WINDOW), 1);
    std::vector<Scanned> numbers;
    double value = 0.0;
    while (dem_read_number(stream, value)) {
        const PointValue point = point_from_real(value);
        numbers.push_back({point.stored, dem_stream_offset(stream), point.positive});
    }
    return numbers;
}

// The chunk of text from offset on, of length own bytes, holding the rest.
ScanChunk chunk_of(const std::string& text, std::size_t offset, std::size_t length)
{
    ScanChunk chunk;
    chunk.offset = static_cast<std::int64_t>(offset);
    chunk.length = length;
    chunk.held = text.size() - offset;
    chunk.file_end = true;
    chunk.bytes.assign(1 + chunk.held + BLOCK_TAIL, '\0');
    chunk.bytes[0] = offset == 0 ? ' ' : text[offset - 1];
    text.copy(chunk.bytes.data() + 1, chunk.held, offset);
    chunk_scan(chunk);
    return chunk;
}

void table_append(const ScanChunk& chunk, std::vector<Scanned>& numbers)
{
    for (std::size_t i = 0; i < chunk.count; ++i) {
        numbers.push_back({chunk.values[i], chunk.offset + chunk.ends[i],
                           chunk.positives[i + 1] > chunk.positives[i]});
    }
}

struct ChunkCase {
    const char* name;
    std::string text;
};

const ChunkCase CHUNK_CASES[] = {
    {"Blanks", "   634   650 -12 0 1"},
    {"TouchingVoidMarks", " -32767-32767-9999 5"},
    {"MinusRuns", "--5 -.5 5-3 -"},
    {"Fractions", " 12.75 0.5 -0.5 1.2.3 .7"},
    {"LettersAndLineEnds", "12abc34\r\n+5D+03\n\n7"},
    {"LongDigitRuns", " 1234567890123456 123456789012345 00000000000000000042"},
    {"ZeroByte", std::string("4\0" "5 6", 5)},
};

void PrintTo(const ChunkCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChunkTable : public testing::TestWithParam<ChunkCase> {
protected:
    TempDir dir;
};

// Cut into two chunks at every position, the tables hold the numbers that
// dem_read_number reads, each in the chunk where it starts.
TEST_P(ChunkTable, TwoChunksAtEveryCutHoldTheNumbersInTurn)
{
    const std::string& text = GetParam().text;
    const std::vector<Scanned> expected = read_in_turn(dir, text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const ScanChunk first = chunk_of(text, 0, cut);
        const ScanChunk second = chunk_of(text, cut, text.size() - cut);
        EXPECT_EQ(first.complete, first.length);
        EXPECT_EQ(second.complete, second.length);
        std::vector<Scanned> numbers;
        table_append(first, numbers);
        table_append(second, numbers);
        EXPECT_EQ(numbers, expected) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(DemScan, ChunkTable, testing::ValuesIn(CHUNK_CASES),
                         [](const testing::TestParamInfo<ChunkCase>& info) {
                             return std::string(info.param.name);
                         });

// A number that runs past the bytes a chunk holds, or past the token
// limit, ends its table where it starts.
TEST(ChunkTable, NumberPastTheHeldBytesEndsTheTable)
{
    std::string text = " 1 2 " + std::string(300, '9') + " 3";
    ScanChunk chunk = chunk_of(text, 0, text.size());
    EXPECT_EQ(chunk.complete, 5u);
    ASSERT_EQ(chunk.count, 2u);
    EXPECT_EQ(chunk.values[0], 1);
    EXPECT_EQ(chunk.values[1], 2);

    text = " 1 22222";
    chunk = chunk_of(text, 0, 4);
    chunk.file_end = false;
    chunk_scan(chunk);
    EXPECT_EQ(chunk.complete, 3u);
    ASSERT_EQ(chunk.count, 1u);
    EXPECT_EQ(chunk.values[0], 1);
}

// The stream over the workers' chunks gives the file's bytes, and the
// chunks' tables its numbers in turn, whatever the number of workers and
// wherever the file ends: the workers read their chunks at once, and some
// read past the end before it is known.
TEST(DemScanRing, ChunksGiveTheFileAndItsNumbers)
{
    std::string numbers_text;
    for (int i = 0; numbers_text.size() < 3 * CHUNK_BYTES + 1000; ++i) {
        numbers_text += (i % 7 == 0 ? "-32767" : std::to_string(i % 5000 - 100)) + (i % 11 ? " " : "\r\n");
    }
    const std::size_t sizes[] = {0, 1, CHUNK_BYTES - 1, CHUNK_BYTES, CHUNK_BYTES + 1,
                                 CHUNK_BYTES + OVERLAP_BYTES,
                                 CHUNK_BYTES + OVERLAP_BYTES + 1, 2 * CHUNK_BYTES,
                                 numbers_text.size()};
    for (const std::size_t size : sizes) {
        TempDir dir;
        const std::string text = numbers_text.substr(0, size);
        const std::vector<Scanned> expected = read_in_turn(dir, text);
        for (int threads : {1, 2, 5, 16}) {
            DemScan scan;
            ASSERT_EQ(dem_scan_start(scan, dir.path("n.dem").c_str(), threads), 1);
            std::vector<Scanned> numbers;
            std::string bytes;
            std::int64_t chunks = 0;
            for (std::int64_t k = 0;; ++k) {
                const ScanChunk* chunk = dem_scan_chunk(scan, k);
                if (!chunk) break;
                ++chunks;
                EXPECT_EQ(chunk->complete, chunk->length);
                table_append(*chunk, numbers);
                std::string piece(chunk->length, '\0');
                EXPECT_EQ(dem_scan_copy(scan, chunk->offset, chunk->offset, piece.data(), piece.size()), piece.size());
                bytes += piece;
                dem_scan_release_before(scan, k + 1);
            }
            dem_scan_stop(scan);
            const auto whole_chunks = static_cast<std::int64_t>((size + CHUNK_BYTES - 1) / CHUNK_BYTES);
            EXPECT_EQ(chunks, std::max<std::int64_t>(1, whole_chunks)) << size << " bytes, " << threads << " threads";
            EXPECT_TRUE(bytes == text) << size << " bytes, " << threads << " threads";
            EXPECT_EQ(numbers, expected) << size << " bytes, " << threads << " threads";
        }
    }
}

// The size that decides the thread count is found by the platform's rules
// for names, as the DEM itself is: "elevation." is "elevation".
TEST(DemScanThreads, SizeOfTheFileTheNameStandsFor)
{
    TempDir dir;
    dir.write("elevation", "12345");
    EXPECT_EQ(dem_file_bytes(dir.path("elevation").c_str()), 5);
    EXPECT_EQ(dem_file_bytes(dir.path("elevation.").c_str()), 5);
    EXPECT_EQ(dem_file_bytes(dir.path("missing").c_str()), -1);
}

// ---------------------------------------------------------------------
// The scan's window: DEMs whose reading leaves the chunks the ring holds.

// A window of small chunks, so that small DEMs cross many of them and
// leave the window the ring holds (32 slots of 256 bytes at 16 threads).
constexpr ScanWindow SMALL_WINDOW{256, 32, 2};

// Points of a profile: a pattern of elevations, voids among them.
std::vector<std::string> profile_points(int count, int seed)
{
    std::vector<std::string> values;
    for (int k = 0; k < count; ++k) {
        values.push_back(k % 17 == 5 ? "-32767" : std::to_string((seed * 31 + k * 7) % 1500 - 20));
    }
    return values;
}

// 3 profiles of 50 points, a run of 20000 blanks before the second.
std::string blanks_before_a_profile()
{
    std::string dem = dem_record(0, 0, 90, 1500, 30, 30, 3) + dem_profile(1, 0, 0, profile_points(50, 1));
    dem += std::string(20000, ' ');
    return dem + dem_profile(2, 30, 0, profile_points(50, 2)) + dem_profile(3, 60, 0, profile_points(50, 3));
}

// 40 profiles of 200 points; among the points of profile 20 a run of
// 20000 bytes of filler (blanks, or letters, which the number reading
// passes over as well).
std::string run_among_points(char filler)
{
    std::string dem = dem_record(0, 0, 1200, 6000, 30, 30, 40);
    for (int p = 0; p < 40; ++p) {
        std::string profile = dem_profile(p + 1, 30.0 * p, 0, profile_points(200, p));
        if (p == 20) profile.insert(profile.size() / 2 / 6 * 6, std::string(20000, filler));
        dem += profile;
    }
    return dem;
}

// A profile of 6000 points whose first elevation has 301 digits, between
// two ordinary ones.
std::string long_first_elevation()
{
    std::vector<std::string> points = profile_points(6000, 4);
    points[0] = "1" + std::string(300, '0');
    return dem_record(0, 0, 90, 180000, 30, 30, 3) + dem_profile(1, 0, 0, profile_points(300, 5)) +
           dem_profile(2, 30, 0, points) + dem_profile(3, 60, 0, profile_points(300, 6));
}

struct WindowCase {
    const char* name;
    std::string dem;
};

std::vector<WindowCase> window_cases()
{
    const std::string blanks = blanks_before_a_profile();
    const std::string among = run_among_points(' ');
    return {
        {"BlanksBeforeAProfile", blanks},
        {"BlanksAmongPoints", among},
        {"LettersAmongPoints", run_among_points('x')},
        {"LongFirstElevation", long_first_elevation()},
        // Files that end inside the run, or inside the long number.
        {"EndsInTheBlanks", blanks.substr(0, blanks.size() / 2)},
        {"EndsInTheRun", among.substr(0, among.size() / 2)},
        {"EndsInTheLongNumber", long_first_elevation().substr(0, 1024 + 2 * 6 + 2000 + 300 * 6 + 9 * 24 + 100)},
    };
}

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

// The grid of one DEM built with a thread count, under a time limit: a
// hang ends the tests instead of stopping them.
struct WindowBuild {
    int ok = 0;
    RasterImage raster{};
    CornerPoints corners{};
    std::string out;
};

WindowBuild window_build(const std::string& path, const char* threads, const ScanWindow& window)
{
    WindowBuild built;
    variable_set(THREAD_COUNT_VARIABLE, threads);
    within_time_limit(30, std::string("the grid with ") + threads + " threads", [&] {
        testing::internal::CaptureStdout();
        built.ok = elevation_grid_build({path}, built.raster, built.corners, window);
        built.out = testing::internal::GetCapturedStdout();
    });
    variable_set(THREAD_COUNT_VARIABLE, nullptr);
    return built;
}

class ScanWindowDem : public testing::TestWithParam<WindowCase> {};

// Whatever leaves the window (a run of any bytes, a long number, a file
// that ends in either), every thread count ends, with the raster, corners
// and count of one thread.
TEST_P(ScanWindowDem, EveryThreadCountEndsWithTheRasterOfOne)
{
    TempDir dir;
    dir.write("w.dem", GetParam().dem);
    const std::string path = dir.path("w.dem");
    const WindowBuild alone = window_build(path, "1", SMALL_WINDOW);
    ASSERT_EQ(alone.ok, 1);
    for (const char* threads : {"2", "3", "8", "16"}) {
        for (const ScanWindow& window : {SMALL_WINDOW, ScanWindow{}}) {
            const WindowBuild built = window_build(path, threads, window);
            const std::string where = std::string(threads) + " threads, chunks of " + std::to_string(window.chunk_bytes);
            EXPECT_EQ(built.ok, 1) << where;
            EXPECT_TRUE(built.raster.pixels == alone.raster.pixels) << where;
            EXPECT_EQ(built.raster.header.width, alone.raster.header.width) << where;
            EXPECT_EQ(built.raster.header.height, alone.raster.header.height) << where;
            EXPECT_EQ(std::vector<int>({built.corners.xUL, built.corners.yUL, built.corners.xUR, built.corners.yUR,
                                        built.corners.xLL, built.corners.yLL, built.corners.xLR, built.corners.yLR}),
                      std::vector<int>({alone.corners.xUL, alone.corners.yUL, alone.corners.xUR, alone.corners.yUR,
                                        alone.corners.xLL, alone.corners.yLL, alone.corners.xLR, alone.corners.yLR}))
                << where;
            EXPECT_EQ(built.out, alone.out) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DemScan, ScanWindowDem, testing::ValuesIn(window_cases()),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             return std::string(info.param.name);
                         });

// A worker that fails (here: a chunk too large to be held) ends the build
// with its failure on the reading thread, every thread joined: no
// terminate.
TEST(DemScanFailure, WorkerFailureComesBackToTheReader)
{
    TempDir dir;
    dir.write("w.dem", blanks_before_a_profile());
    variable_set(THREAD_COUNT_VARIABLE, "3");
    RasterImage raster{};
    CornerPoints corners{};
    const ScanWindow unholdable{static_cast<std::size_t>(PTRDIFF_MAX), 32, 2};
    within_time_limit(30, "the failing scan", [&] {
        testing::internal::CaptureStdout();
        EXPECT_ANY_THROW(elevation_grid_build({dir.path("w.dem")}, raster, corners, unholdable));
        testing::internal::GetCapturedStdout();
    });
    variable_set(THREAD_COUNT_VARIABLE, nullptr);
}

}  // namespace
