// words_test.cpp -- the words of a batch line.
#include "words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Quotes group blanks and are removed; a quote left open runs to the end.
TEST(WordsSplit, QuotesGroupAndVanish)
{
    EXPECT_EQ(words_split("  a\t\"b c\"d  \"\" e\"f g", 0),
              (std::vector<std::string>{"a", "b cd", "", "ef g"}));
    EXPECT_EQ(words_split("del x y", 3), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(words_split(" \t ", 0).empty());
}

TEST(CommandName, LowerCaseLettersOnly)
{
    EXPECT_EQ(command_name("ECHO.text"), "echo");
    EXPECT_EQ(command_name("Goto:end"), "goto");
    EXPECT_EQ(command_name("1prog"), "");
    EXPECT_EQ(blanks_trim(" \t a b \t"), "a b");
}

}  // namespace
