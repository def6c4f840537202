// Tests of stitch's row copy: the positions it seeks to, and an input whose
// rows cannot be sought.
#include "stitch.h"

#include "harness.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <unistd.h>
#endif

namespace {

TEST(StitchRowPosition, CountsFromTheEndOfTheHeaderIn64Bits)
{
    EXPECT_EQ(stitch_row_position(0, 6), 18);
    EXPECT_EQ(stitch_row_position(4, 6), 42);  // 18 + 4 * 6
    // The last row of a 65535 x 65535 raster: 18 + 65534 * 196605, beyond
    // what 32 bits hold.
    EXPECT_EQ(stitch_row_position(65534, 65535 * 3), INT64_C(12884312088));
}

#ifdef __linux__
// A pipe has no positions: the row is reported, and nothing is written for
// it.
TEST(StitchRowCopy, UnseekableInputIsReported)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    StitchInput input;
    input.number = 1;
    input.path = "pipe.tga";
    input.file = FilePtr(::fdopen(ends[0], "rb"), std::fclose);
    ASSERT_TRUE(input.file);
    const char bytes[] = "ABCDEFGHIJKLMNOPQRSTUVWX";
    ASSERT_EQ(::write(ends[1], bytes, 24), 24);
    ::close(ends[1]);
    input.row_bytes = 6;

    TempDir dir;
    StitchJob job;
    job.output = file_open(dir.path("out.tga").c_str(), "wb");
    ASSERT_TRUE(job.output);
    job.row.assign(6, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(row_copy(job, input), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot read input file \"pipe.tga\".\n");
    ASSERT_EQ(file_close_output(job.output), 1);
    EXPECT_EQ(dir.read("out.tga"), "");
}
#endif

}  // namespace
