// faults_fixtures.h -- inputs and checks shared by the fault tests.
//
// The fault tests run every program of the chain against full devices,
// truncated inputs, folders and devices where files are expected, hostile
// batch job inputs and failed runs next to an existing output.  The inputs
// are small so that a run at every truncation length stays quick: the
// harness has no timeout, so a hang shows as a test that never ends.
#ifndef TESTS_CLI_FAULTS_FIXTURES_H
#define TESTS_CLI_FAULTS_FIXTURES_H

#include "harness.h"
#include "raster.h"
#include "tga_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace faults {

// A program ended by a signal reports 128 + the signal number; -1 means it
// could not be started.  Every exit code of the chain is below 128.
inline bool ended_normally(const ProgramRun& run)
{
    return run.exit_code >= 0 && run.exit_code < 128;
}

inline bool ends_with(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A raster file of width x height whose pixel bytes count up from seed.
inline std::string tga_bytes(int width, int height, int seed = 1)
{
    std::string file = tga_header_bytes(raster_make_header(width, height));
    for (int i = 0; i < width * height * TGA_BYTES_PER_PIXEL; ++i) file += static_cast<char>((seed + i * 7) & 0xFF);
    return file;
}

// A test file of tests/data/faults/.
inline std::string fault_data(const std::string& name)
{
    return read_file(std::string(TEST_DATA_DIR) + "/faults/" + name);
}

// The small DEM: a 2 x 3 grid of three profiles of four points, one a void.
inline std::string small_dem()
{
    return fault_data("small.dem");
}

// An interlaced 6 x 9 GIF image with a global colour table.
inline std::string small_gif()
{
    return fault_data("small.gif");
}

}  // namespace faults

#endif
