// percent_expand_test.cpp -- the percent signs of a batch line.
#include "percent_expand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// Matches names exactly, so the lower-case row passes only because percent_expand asks again in
// upper case.
const char* test_lookup(const char* name)
{
    if (std::strcmp(name, "HOME_DIR") == 0) return "/home/u";
    // Set but empty, unlike the nullptr of an unset name.
    if (std::strcmp(name, "EMPTY") == 0) return "";
    return nullptr;
}

struct ExpandCase {
    const char* name;
    const char* line;
    const char* expanded;
};

// In "a%%%b" the first two signs give "%", the third finds no closing sign and is dropped, and b
// stays: "a%b".
const ExpandCase EXPAND_CASES[] = {
    {"NoPercent", "grab /f \"http://h/a b\" x", "grab /f \"http://h/a b\" x"},
    {"DoublePercentIsOne", "grab /f \"http://h/a%%20b%%\" x", "grab /f \"http://h/a%20b%\" x"},
    {"Parameters", "%0 %1 %2 %9", "job.bat first second "},
    {"AllParameters", "echo %*.", "echo first second."},
    {"Variable", "cd %HOME_DIR%/x", "cd /home/u/x"},
    // Names ignore letter case: the upper-case form is looked up too.
    {"VariableLowerCase", "%home_dir%", "/home/u"},
    {"UnsetVariableIsNothing", "a%NOT_SET%b", "ab"},
    {"EmptyVariable", "a%EMPTY%b", "ab"},
    {"LonePercentDropped", "50% done", "50 done"},
    {"TwoPercentsEmptyName", "a%%%b", "a%b"},
};

// googletest calls this to show the batch line when a row fails.
void PrintTo(const ExpandCase& c, std::ostream* os)
{
    *os << c.line;
}

class PercentExpand : public testing::TestWithParam<ExpandCase> {};

TEST_P(PercentExpand, ReplacesThePercentSigns)
{
    const ExpandCase& c = GetParam();
    // Three parameters are passed, so %9 lies past the end of the list and gives nothing.
    EXPECT_EQ(percent_expand(c.line, {"job.bat", "first", "second"}, test_lookup), c.expanded);
}

INSTANTIATE_TEST_SUITE_P(Lines, PercentExpand, testing::ValuesIn(EXPAND_CASES),
                         [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

}  // namespace
