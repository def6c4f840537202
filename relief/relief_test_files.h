// relief_test_files.h -- what relief's unit tests share: the DEM texts of
// the test harness and a fixture that builds the grid of one DEM with its
// printed lines caught.
#ifndef RELIEF_RELIEF_TEST_FILES_H
#define RELIEF_RELIEF_TEST_FILES_H

#include "dem_header.h"
#include "relief.h"

#include "dem_text.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::string name_of(const char* name)
{
    return name;
}

// elevation_grid_build of one DEM, with what it prints caught.
class GridBuild : public testing::Test {
protected:
    TempDir dir;
    RasterImage raster{};
    CornerPoints corners{};

    int build(const std::string& dem, std::string* out = nullptr, std::string* err = nullptr)
    {
        dir.write("g.dem", dem);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = elevation_grid_build({dir.path("g.dem")}, raster, corners);
        std::string printed = testing::internal::GetCapturedStdout();
        std::string errors = testing::internal::GetCapturedStderr();
        if (out) *out = printed;
        if (err) *err = errors;
        return result;
    }
};

#endif
