// Black-box tests of the Windows build of grab: the uses the batch job makes
// of it, and the failures it must see as exit codes.
#include "harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file URL of a path: "file:///C:/folder/name", blanks as "%20", other
// letters in the system's code page as they are.
std::string file_url(const fs::path& path)
{
    std::string url = "file:///";
    for (char c : path_text(fs::absolute(path))) {
        if (c == ' ') url += "%20";
        else if (c == '\\') url += '/';
        else url += c;
    }
    return url;
}

// The same with every letter beyond ASCII written as its UTF-8 escapes.
std::string file_url_escaped(const fs::path& path)
{
    std::string url = "file:///";
    char escape[4];
    for (char c : fs::absolute(path).generic_u8string()) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte >= 0x80) {
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            url += escape;
        } else {
            url += c;
        }
    }
    return url;
}

TEST(GrabStandIn, FetchesFileUrlsAndKeepsOlderFilesOnFailure)
{
    TempDir source;
    fs::create_directory(source.root() / "with blank");
    write_file(source.root() / "with blank" / "dem.gz", "DEM bytes");

    TempDir dir;
    ProgramRun run = run_program(GRAB_PATH, {"/f", file_url(source.root() / "with blank" / "dem.gz"),
                                             "elevation.gz"}, dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"elevation.gz"});
    EXPECT_EQ(dir.read("elevation.gz"), "DEM bytes");

    // A trailing dot is not part of the name.
    EXPECT_EQ(run_program(GRAB_PATH, {"/P", "-F", file_url(source.root() / "with blank" / "dem.gz"),
                                      "elevation."}, dir).exit_code, 0);
    EXPECT_EQ(dir.read("elevation"), "DEM bytes");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
    };
    fs::create_directory(dir.root() / "folder");
    const Case cases[] = {
        {"MissingFile", {"/f", file_url(source.root() / "missing.gz"), "elevation.gz"}, 1},
        {"OtherScheme", {"/f", "gopher://example/x", "elevation.gz"}, 1},
        {"TargetIsAFolder", {"/f", file_url(source.root() / "with blank" / "dem.gz"), "folder"}, 2},
        {"NoFetchSwitch", {file_url(source.root() / "with blank" / "dem.gz"), "elevation.gz"}, 10},
        {"NoTarget", {"/f", file_url(source.root() / "with blank" / "dem.gz")}, 10},
    };
    for (const Case& c : cases) {
        dir.write("elevation.gz", "older");
        EXPECT_EQ(run_program(GRAB_PATH, c.args, dir).exit_code, c.exit_code) << c.name;
        EXPECT_EQ(dir.read("elevation.gz"), "older") << c.name;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"elevation", "elevation.gz", "folder"})) << c.name;
    }
}

// A folder with a letter beyond ASCII, "Zo\u00EB dir": a file URL names it
// by its UTF-8 escapes or by the letter of the code page (1252 here), and
// the target lies in such a folder, named in the code page as the
// program's arguments are.
TEST(GrabStandIn, FoldersWithLettersOfTheCodePage)
{
    if (::GetACP() != 1252) GTEST_SKIP() << "the test's letter is that of code page 1252";
    TempDir source;
    const fs::path folder = source.root() / fs::path(L"Zo\u00EB dir");
    fs::create_directory(folder);
    write_file(folder / "dem.gz", "DEM bytes");
    TempDir dir;
    fs::create_directory(dir.root() / fs::path(L"Zo\u00EB dir"));
    for (const std::string& url : {file_url_escaped(folder / "dem.gz"), file_url(folder / "dem.gz")}) {
        std::error_code ignored;
        fs::remove(dir.root() / fs::path(L"Zo\u00EB dir") / "elevation.gz", ignored);
        ProgramRun run = run_program(GRAB_PATH, {"/f", url, "Zo\xEB dir\\elevation.gz"}, dir);
        EXPECT_EQ(run.exit_code, 0) << url << ": " << run.err;
        EXPECT_EQ(read_file(dir.root() / fs::path(L"Zo\u00EB dir") / "elevation.gz"), "DEM bytes") << url;
    }
}

}  // namespace
