// Tests of the platform layer on real files and a real child program.
#include "platform.h"

#include "harness.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read_text(const std::string& path)
{
    FilePtr in = file_open(path.c_str(), "r");
    std::string text;
    if (!in) return "<cannot open>";
    char buffer[7];  // small, so line ends fall across reads
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
    return text;
}

TEST(FileNames, TrailingDotAndLetterCaseFindTheExistingFile)
{
    TempDir dir;
    dir.write("elevation", "E");
    dir.write("SCENEJOB.BAT", "B");
    EXPECT_EQ(read_text(dir.path("elevation.")), "E");
    EXPECT_EQ(read_text(dir.path("Elevation...")), "E");
    EXPECT_EQ(read_text(dir.path("scenejob.bat")), "B");
    EXPECT_FALSE(file_open(dir.path("missing").c_str(), "rb"));
}

// The rest of a stream, more than one block of it, byte for byte; a stream
// that cannot be read or written is named as the failure.
TEST(StreamCopy, RestOfTheStreamOrTheFailure)
{
    TempDir dir;
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 131 % 251);
    dir.write("from", bytes);
    {
        FilePtr from = file_open(dir.path("from").c_str(), "rb");
        FilePtr to = file_open(dir.path("to").c_str(), "wb");
        ASSERT_TRUE(from && to);
        ASSERT_EQ(std::fseek(from.get(), 5, SEEK_SET), 0);
        EXPECT_EQ(stream_copy(from.get(), to.get()), STREAM_COPIED);
        EXPECT_EQ(file_close_output(to), 1);
    }
    EXPECT_EQ(dir.read("to"), bytes.substr(5));
    FilePtr from = file_open(dir.path("from").c_str(), "rb");
    FilePtr read_only = file_open(dir.path("to").c_str(), "rb");
    ASSERT_TRUE(from && read_only);
    EXPECT_EQ(stream_copy(from.get(), read_only.get()), STREAM_WRITE_FAILED);
#ifndef _WIN32
    // (The Windows C library reads a stream opened for writing as empty.)
    FilePtr write_only = file_open(dir.path("other").c_str(), "wb");
    FilePtr to = file_open(dir.path("third").c_str(), "wb");
    ASSERT_TRUE(write_only && to);
    EXPECT_EQ(stream_copy(write_only.get(), to.get()), STREAM_READ_FAILED);
#endif
}

TEST(FileNames, CreatedFilesTakeTheNameWithoutTrailingDots)
{
    TempDir dir;
    {
        FilePtr out = file_open(dir.path("elevation.").c_str(), "wb");
        ASSERT_TRUE(out);
        EXPECT_EQ(file_close_output(out), 1);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"elevation"});
    // Writing under another letter case replaces the existing file.
    dir.write("Texture.TGA", "old");
    {
        FilePtr out = file_open(dir.path("texture.tga").c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs("new", out.get());
        EXPECT_EQ(file_close_output(out), 1);
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Texture.TGA", "elevation"}));
    EXPECT_EQ(dir.read("Texture.TGA"), "new");
    EXPECT_EQ(file_remove(dir.path("TEXTURE.tga").c_str()), 1);
    EXPECT_EQ(file_remove(dir.path("TEXTURE.tga").c_str()), 0);
}

TEST(FileNames, SameFileUnderItsOtherNames)
{
    TempDir dir;
    dir.write("Color.tga", "c");
    dir.write("other.tga", "o");
    EXPECT_EQ(file_same(dir.path("color.TGA.").c_str(), dir.path("Color.tga").c_str()), 1);
    EXPECT_EQ(file_same(dir.path("other.tga").c_str(), dir.path("Color.tga").c_str()), 0);
    EXPECT_EQ(file_same(dir.path("missing.tga").c_str(), dir.path("missing.tga").c_str()), 0);
}

TEST(FileNames, FoldersAreNoFiles)
{
    TempDir dir;
    EXPECT_FALSE(file_open(path_text(dir.root()).c_str(), "rb"));
    EXPECT_FALSE(file_open(path_text(dir.root()).c_str(), "r"));
    EXPECT_EQ(file_is_directory(path_text(dir.root()).c_str()), 1);
}

TEST(TextFiles, ReadingJoinsCarriageReturnAndLineFeed)
{
    TempDir dir;
    struct Case {
        std::string on_disk, read;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"lone\rcr", "lone\rcr"},
        {"end\r", "end\r"},
        {"\r\r\n\n", "\r\n\n"},
        {"123456\r\n7", "123456\n7"},  // the pair split across two reads
        {"", ""},
    };
    for (const Case& c : cases) {
        dir.write("t.txt", c.on_disk);
        EXPECT_EQ(read_text(dir.path("t.txt")), c.read) << testing::PrintToString(c.on_disk);
    }
    // Binary mode reads the bytes as they are.
    FilePtr raw = file_open(dir.path("t.txt").c_str(), "rb");
    ASSERT_TRUE(raw);
}

TEST(TextFiles, FgetsSeesOneLineEndPerPair)
{
    TempDir dir;
    dir.write("s.txt", "KEY value\r\nlast");
    FilePtr in = file_open(dir.path("s.txt").c_str(), "r");
    ASSERT_TRUE(in);
    char line[512];
    ASSERT_TRUE(std::fgets(line, sizeof line, in.get()));
    EXPECT_STREQ(line, "KEY value\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, in.get()));
    EXPECT_STREQ(line, "last");
    EXPECT_FALSE(std::fgets(line, sizeof line, in.get()));
}

TEST(TextFiles, WritingPutsCarriageReturnBeforeEveryLineFeed)
{
    TempDir dir;
    {
        FilePtr out = file_open(dir.path("o.txt").c_str(), "w");
        ASSERT_TRUE(out);
        std::fprintf(out.get(), "[Param]\nA=%d\n\n:end", 1);
        EXPECT_EQ(file_close_output(out), 1);
    }
    EXPECT_EQ(dir.read("o.txt"), "[Param]\r\nA=1\r\n\r\n:end");
}

TEST(BinaryFiles, SizeAndSeekCountBytesOnDisk)
{
    TempDir dir;
    dir.write("b.bin", "0123456789");
    FilePtr in = file_open(dir.path("b.bin").c_str(), "rb");
    ASSERT_TRUE(in);
    EXPECT_EQ(file_size(in.get()), 10);
    ASSERT_EQ(file_seek(in.get(), 7), 1);
    EXPECT_EQ(std::fgetc(in.get()), '7');
}

// Positioned reads stop at the end of the file and leave the stream where
// it was.
TEST(BinaryFiles, PositionedReadsStopAtTheEnd)
{
    TempDir dir;
    dir.write("b.bin", "0123456789");
    FilePtr in = file_open(dir.path("b.bin").c_str(), "rb");
    ASSERT_TRUE(in);
    ASSERT_EQ(std::fgetc(in.get()), '0');
    char bytes[8] = {};
    EXPECT_EQ(file_read_up_to(in.get(), 3, bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_EQ(file_read_up_to(in.get(), 8, bytes, 4), 2u);
    EXPECT_EQ(std::string(bytes, 2), "89");
    EXPECT_EQ(file_read_up_to(in.get(), 10, bytes, 4), 0u);
    EXPECT_EQ(file_read_up_to(in.get(), 50, bytes, 4), 0u);
    EXPECT_EQ(file_read_at(in.get(), 6, bytes, 4), 1);
    EXPECT_EQ(file_read_at(in.get(), 7, bytes, 4), 0);
    EXPECT_EQ(std::fgetc(in.get()), '1');
}

TEST(Outputs, FullDeviceIsAFailedClose)
{
    for (const char* mode : {"wb", "w"}) {
        FilePtr out = file_open("/dev/full", mode);
        ASSERT_TRUE(out) << mode;
        std::fputs("some bytes\n", out.get());
        EXPECT_EQ(file_close_output(out), 0) << mode;
    }
}

// An output replaces the older file only when output_close finds every
// write done; before that the older file keeps its bytes and the folder
// holds nothing else.
TEST(Outputs, ReplaceTheOlderFileOnlyWhenComplete)
{
    TempDir dir;
    dir.write("out.tga", "old");
    const std::string path = dir.path("out.tga");
    for (const char* mode : {"wb", "w"}) {
        {
            FilePtr out(nullptr, std::fclose);
            ASSERT_EQ(output_open(path.c_str(), mode, out), 1) << mode;
            std::fputs("new\n", out.get());
            std::fflush(out.get());
            EXPECT_EQ(dir.read("out.tga"), "old") << mode;
            // Dropped without output_close: a failed step.
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tga"}) << mode;
        EXPECT_EQ(dir.read("out.tga"), "old") << mode;
        FilePtr out(nullptr, std::fclose);
        ASSERT_EQ(output_open(path.c_str(), mode, out), 1) << mode;
        std::fputs("new\n", out.get());
        // A write the caller saw fail.
        EXPECT_EQ(output_close(path.c_str(), out, 0), 0) << mode;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tga"}) << mode;
        EXPECT_EQ(dir.read("out.tga"), "old") << mode;
    }
    FilePtr out(nullptr, std::fclose);
    ASSERT_EQ(output_open(path.c_str(), "w", out), 1);
    std::fputs("new\n", out.get());
    EXPECT_EQ(output_close(path.c_str(), out), 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.tga"});
    EXPECT_EQ(dir.read("out.tga"), "new\r\n");
}

// The name rules apply to the file replaced: the older file of another
// letter case keeps its name, and a trailing dot is no part of a new name.
TEST(Outputs, NameRulesApplyToTheFinalName)
{
    TempDir dir;
    dir.write("Texture.TGA", "old");
    for (const char* name : {"texture.tga", "elevation."}) {
        FilePtr out(nullptr, std::fclose);
        ASSERT_EQ(output_open(dir.path(name).c_str(), "wb", out), 1) << name;
        std::fputs("new", out.get());
        EXPECT_EQ(output_close(dir.path(name).c_str(), out), 1) << name;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Texture.TGA", "elevation"}));
    EXPECT_EQ(dir.read("Texture.TGA"), "new");
}

TEST(Outputs, FolderIsRefused)
{
    TempDir dir;
    std::filesystem::create_directory(dir.root() / "d");
    FilePtr out(nullptr, std::fclose);
    EXPECT_EQ(output_open(dir.path("d").c_str(), "wb", out), 0);
    EXPECT_FALSE(out);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d"});
}

#ifndef _WIN32
// The replaced file keeps its permission bits, and a link to it stays a
// link to the new bytes; the null device is written, not replaced.
TEST(Outputs, PermissionsLinksAndDevicesStay)
{
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("private.tga", "old");
    fs::permissions(dir.root() / "private.tga", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("private.tga", dir.root() / "link.tga");
    const std::string link = dir.path("link.tga");
    FilePtr out(nullptr, std::fclose);
    ASSERT_EQ(output_open(link.c_str(), "wb", out), 1);
    std::fputs("new", out.get());
    ASSERT_EQ(output_close(link.c_str(), out), 1);
    EXPECT_TRUE(fs::is_symlink(dir.root() / "link.tga"));
    EXPECT_EQ(dir.read("private.tga"), "new");
    EXPECT_EQ(fs::status(dir.root() / "private.tga").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.tga", "private.tga"}));

    ASSERT_EQ(output_open(NULL_DEVICE_PATH, "wb", out), 1);
    std::fputs("gone", out.get());
    EXPECT_EQ(output_close(NULL_DEVICE_PATH, out), 1);
    EXPECT_TRUE(fs::is_character_file(NULL_DEVICE_PATH));

    // A link to a file not made yet, through a second link: the file is
    // made where the last link points, both links stay.
    fs::create_directory(dir.root() / "sub");
    fs::create_symlink("sub/hop.tga", dir.root() / "first.tga");
    fs::create_symlink("made.tga", dir.root() / "sub" / "hop.tga");
    const std::string first = dir.path("first.tga");
    ASSERT_EQ(output_open(first.c_str(), "wb", out), 1);
    std::fputs("made", out.get());
    ASSERT_EQ(output_close(first.c_str(), out), 1);
    EXPECT_TRUE(fs::is_symlink(dir.root() / "first.tga"));
    EXPECT_TRUE(fs::is_symlink(dir.root() / "sub" / "hop.tga"));
    EXPECT_EQ(dir.read("sub/made.tga"), "made");
}

// output_open_copy: the copy's bits stay within its source's, also where
// an older file of the name had more.
TEST(Outputs, CopiesNeverWiderThanTheirSource)
{
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("source", "s");
    fs::permissions(dir.root() / "source", fs::perms::owner_read | fs::perms::owner_write);
    dir.write("older", "o");
    fs::permissions(dir.root() / "older", fs::perms::all);
    const std::string source = dir.path("source");
    for (const char* name : {"older", "new"}) {
        FilePtr out(nullptr, std::fclose);
        ASSERT_EQ(output_open_copy(dir.path(name).c_str(), "wb", out, source.c_str()), 1) << name;
        EXPECT_EQ(output_close(dir.path(name).c_str(), out), 1) << name;
        EXPECT_EQ(fs::status(dir.root() / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
}

// What a killed program left beside an output goes with the next output of
// that name once it is old; younger files, other names and names of
// another pattern stay.
TEST(Outputs, LeftoversOfKilledProgramsGo)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const char* const old_leftover = ".out.tga.0123abcd.part";
    const std::vector<std::string> kept = {".out.tga.0123abce.part", ".out.tga.0123abcd.partial",
                                           ".out.tga.0123ABCD.part", ".other.tga.0123abcd.part", ".out.tga.123.part"};
    dir.write(old_leftover, "left");
    for (const std::string& name : kept) dir.write(name, "kept");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const std::string& name : kept) fs::last_write_time(dir.root() / name, old_time);
    fs::last_write_time(dir.root() / old_leftover, old_time);
    fs::last_write_time(dir.root() / kept[0], fs::file_time_type::clock::now());
    FilePtr out(nullptr, std::fclose);
    ASSERT_EQ(output_open(dir.path("out.tga").c_str(), "wb", out), 1);
    ASSERT_EQ(output_close(dir.path("out.tga").c_str(), out), 1);
    EXPECT_FALSE(dir.exists(old_leftover));
    for (const std::string& name : kept) EXPECT_TRUE(dir.exists(name)) << name;
}
#endif

TEST(Programs, ArgumentsReachTheChildExactly)
{
    TempDir dir;
    RunOptions options;
    options.stdout_path = dir.path("out.txt");
    // The backslash cases are those a Windows command line must quote:
    // backslashes before a double quote and at the end of a quoted word.
    const std::vector<std::string> args = {"7", "two words", "\"quoted\"", "", "a&b|c>d", "%PATH%",
                                           "tab\there", "end\\", "a \\\"b\\", "c:\\x\\y", "*.txt"};
    RunResult result = program_run(ARGDUMP_PATH, args, options);
    ASSERT_EQ(result.status, RUN_EXITED);
    EXPECT_EQ(result.exit_code, 7);
    // The child writes text, with the platform's own line ends.
    EXPECT_EQ(read_text(dir.path("out.txt")),
              "[two words]\n[\"quoted\"]\n[]\n[a&b|c>d]\n[%PATH%]\n[tab\there]\n[end\\]\n"
              "[a \\\"b\\]\n[c:\\x\\y]\n[*.txt]\n");
}

// A lock is held by one open of the file at a time, leaves the file's bytes
// alone, and is free again once dropped.
TEST(Locks, OneHolderAtATime)
{
    TempDir dir;
    dir.write("job.bat", "@echo kept\r\n");
    {
        FileLock first;
        ASSERT_EQ(file_lock_take(dir.path("job.bat"), first), LOCK_TAKEN);
        FileLock second;
        EXPECT_EQ(file_lock_take(dir.path("job.bat"), second), LOCK_BUSY);
        EXPECT_EQ(dir.read("job.bat"), "@echo kept\r\n");
    }
    FileLock again;
    EXPECT_EQ(file_lock_take(dir.path("job.bat"), again), LOCK_TAKEN);
    FileLock missing_folder;
    EXPECT_EQ(file_lock_take(dir.path("no/such/job.bat"), missing_folder), LOCK_FAILED);
    FileLock created;
    EXPECT_EQ(file_lock_take(dir.path("new.bat"), created), LOCK_TAKEN);
    EXPECT_EQ(dir.read("new.bat"), "");
}

// A program is found along PATH, with or without ".exe"; on POSIX systems
// never in the current folder, where a program could be planted (the
// original platform's rule looks there first).
TEST(Programs, FoundByNameAlongThePathWithOrWithoutExe)
{
    TempDir dir;
    TempDir current;
#ifdef _WIN32
    // A program is a .exe file here; a name without extension finds it.
    std::filesystem::copy_file(ARGDUMP_PATH, dir.root() / "child.exe");
    std::filesystem::copy_file(ARGDUMP_PATH, current.root() / "planted.exe");
    const int planted_status = RUN_EXITED;
#else
    std::filesystem::copy_file(ARGDUMP_PATH, dir.root() / "child");
    std::filesystem::copy_file(ARGDUMP_PATH, current.root() / "planted");
    const int planted_status = RUN_NOT_FOUND;
#endif
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    variable_set("PATH", path_text(dir.root()).c_str());
    std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(current.root());
    RunResult plain = program_run("child", {"3"});
    RunResult exe = program_run("CHILD.exe", {"4"});
    RunResult planted = program_run("planted", {"5"});
    RunResult missing = program_run("no-such-program-here", {});
    std::filesystem::current_path(old);
    variable_set("PATH", old_path ? saved_path.c_str() : nullptr);
    EXPECT_EQ(plain.status, RUN_EXITED);
    EXPECT_EQ(plain.exit_code, 3);
    EXPECT_EQ(exe.status, RUN_EXITED);
    EXPECT_EQ(exe.exit_code, 4);
    EXPECT_EQ(planted.status, planted_status);
    EXPECT_EQ(missing.status, RUN_NOT_FOUND);
}

#ifdef _WIN32
// Windows alone: the command interpreter is the system's, a batch file would
// reach it through CreateProcess with its own parsing of the arguments, and
// exit codes are 32 bits wide.
TEST(Programs, WindowsInterpreterBatchFilesAndWideExitCodes)
{
    TempDir dir;
    dir.write("job.bat", "@exit 3\r\n");
    EXPECT_EQ(program_run(dir.path("job.bat"), {}).status, RUN_FAILED);
    EXPECT_FALSE(program_find(DEFAULT_COMMAND_INTERPRETER).empty());
    RunResult wide = program_run(ARGDUMP_PATH, {"300"});
    ASSERT_EQ(wide.status, RUN_EXITED);
    EXPECT_EQ(wide.exit_code, 300);
}

// "x" creates a file that does not exist yet, and fails on one that does.
TEST(FileNames, WindowsExclusiveCreation)
{
    TempDir dir;
    for (const char* mode : {"wbx", "wx"}) {
        std::string name = dir.path(std::string("new-") + mode[1]);
        FilePtr created = file_open(name.c_str(), mode);
        ASSERT_TRUE(created) << mode;
        std::fputs("one\n", created.get());
        EXPECT_EQ(file_close_output(created), 1) << mode;
        EXPECT_FALSE(file_open(name.c_str(), mode)) << mode;
    }
    EXPECT_EQ(dir.read("new-b"), "one\n");
    EXPECT_EQ(dir.read("new-x"), "one\r\n");
}

// Names hold letters of the system's code page (here "\xEB" and "\xE9" of
// code page 1252, as a user's folder "Zo\xEB" does): outputs, their
// temporary files and the test of one file under two names work there.
TEST(FileNames, WindowsLettersOfTheCodePage)
{
    if (::GetACP() != 1252) GTEST_SKIP() << "the test's letters are those of code page 1252";
    TempDir dir;
    const std::string folder = path_text(dir.root()) + "\\Zo\xEB dir";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    const std::string path = folder + "\\r\xE9sultat.tga";
    for (const char* text : {"old", "new"}) {
        FilePtr out(nullptr, std::fclose);
        ASSERT_EQ(output_open(path.c_str(), "wb", out), 1) << text;
        std::fputs(text, out.get());
        ASSERT_EQ(output_close(path.c_str(), out), 1) << text;
    }
    FilePtr in = file_open(path.c_str(), "rb");
    ASSERT_TRUE(in);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, in.get()), 3u);
    EXPECT_STREQ(bytes, "new");
    in.reset();
    EXPECT_EQ(file_same(path.c_str(), (folder + "\\R\xC9SULTAT.TGA").c_str()), 1);
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do {
        if (entry.cFileName[0] != '.' || entry.cFileName[1] > '.') names.push_back(entry.cFileName);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    EXPECT_EQ(names, std::vector<std::string>{"r\xE9sultat.tga"});
    EXPECT_EQ(file_remove(path.c_str()), 1);
    // The batch job's text in the console's code page: the same letter there.
    const std::string encoded = batch_text_encode("C:\\Zo\xEB dir");
    wchar_t letter = 0;
    ASSERT_EQ(encoded.size(), 10u);
    UINT console = ::GetConsoleOutputCP();
    ASSERT_EQ(::MultiByteToWideChar(console ? console : CP_OEMCP, 0, encoded.c_str() + 5, 1, &letter, 1), 1);
    EXPECT_EQ(letter, L'\u00EB');
    EXPECT_EQ(encoded.substr(0, 5), "C:\\Zo");
}

// A console never ends: inputs are files on disk or the null device.
TEST(FileNames, WindowsInputsAreFilesOrTheNullDevice)
{
    for (const char* name : {"CON", "con", "COM1"}) {
        EXPECT_FALSE(file_open(name, "rb")) << name;
        EXPECT_FALSE(file_open(name, "r")) << name;
    }
    for (const char* name : {"NUL", "nul"}) {
        FilePtr in = file_open(name, "rb");
        ASSERT_TRUE(in) << name;
        EXPECT_EQ(std::fgetc(in.get()), EOF) << name;
    }
}
#endif

TEST(Conversions, LeadingNumberOrZeroAndClampedOnOverflow)
{
    EXPECT_EQ(text_to_long("  -42abc"), -42);
    EXPECT_EQ(text_to_long("+7"), 7);
    EXPECT_EQ(text_to_long("word"), 0);
    EXPECT_EQ(text_to_long(""), 0);
    EXPECT_EQ(text_to_long("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(text_to_long("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(text_to_long("4294967296"), INT32_MAX);
    EXPECT_EQ(text_to_int(" 12 13"), 12);
    EXPECT_EQ(text_to_double(" 0.125x"), 0.125);
    EXPECT_EQ(text_to_double("-77.1250"), -77.125);
    EXPECT_EQ(text_to_double("none"), 0.0);
}

// "--size=V" and "--size V" give V (the second moves past it); "--size" at
// the end has no value; a longer or shorter name is another argument.
TEST(Options, LongOptionValues)
{
    struct Case {
        std::vector<const char*> argv;
        OptionValue expected;
        const char* value;
        int at_after;
    };
    const Case cases[] = {
        {{"p", "--size=3x4"}, OPTION_VALUE, "3x4", 1},   {{"p", "--size="}, OPTION_VALUE, "", 1},
        {{"p", "--size", "5x6"}, OPTION_VALUE, "5x6", 2}, {{"p", "--size"}, OPTION_NO_VALUE, nullptr, 1},
        {{"p", "--sizes"}, OPTION_OTHER, nullptr, 1},      {{"p", "--siz"}, OPTION_OTHER, nullptr, 1},
    };
    for (const Case& c : cases) {
        int at = 1;
        const char* value = nullptr;
        EXPECT_EQ(option_value(static_cast<int>(c.argv.size()), c.argv.data(), at, "--size", value), c.expected)
            << c.argv[1];
        EXPECT_EQ(at, c.at_after) << c.argv[1];
        if (c.value) {
            ASSERT_NE(value, nullptr) << c.argv[1];
            EXPECT_STREQ(value, c.value) << c.argv[1];
        }
    }
}

// Every item runs once, whatever the number of threads.
TEST(ParallelFor, EveryItemOnce)
{
    for (int threads : {1, 3, 16}) {
        std::vector<std::atomic<int>> runs(37);
        parallel_for(37, threads, [&runs](std::int32_t item) { ++runs[static_cast<std::size_t>(item)]; });
        for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k << ", " << threads;
    }
    parallel_for(0, 4, [](std::int32_t) { ADD_FAILURE() << "an item of none"; });
}

// SCENERY_THREADS decides when it is a whole number of at least 1; without
// it, small work gets one thread and large work the processors, at most
// THREAD_COUNT_MAX.  (The test sets the variable of its own process.)
TEST(ThreadCount, SettingThenSize)
{
    const char* saved = std::getenv(THREAD_COUNT_VARIABLE);
    const std::string before = saved ? saved : "";
    variable_set(THREAD_COUNT_VARIABLE, "2");
    EXPECT_EQ(thread_count(10, 1000), 2);
    EXPECT_EQ(thread_count(1 << 30, 1000), 2);
    // A larger setting counts as the cap.
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int cap = std::min(THREAD_SETTING_PER_PROCESSOR * processors, THREAD_SETTING_MAX);
    for (const char* large : {"100000", "99999999999"}) {
        variable_set(THREAD_COUNT_VARIABLE, large);
        EXPECT_EQ(thread_count(10, 1000), cap) << large;
    }
    for (const char* ignored : {"0", "-2", "many", ""}) {
        variable_set(THREAD_COUNT_VARIABLE, ignored);
        EXPECT_EQ(thread_count(10, 1000), 1) << "\"" << ignored << "\"";
    }
    variable_set(THREAD_COUNT_VARIABLE, nullptr);
    EXPECT_EQ(thread_count(999, 1000), 1);
    const int large = thread_count(1000, 1000);
    EXPECT_GE(large, 1);
    EXPECT_LE(large, THREAD_COUNT_MAX);
    variable_set(THREAD_COUNT_VARIABLE, saved ? before.c_str() : nullptr);
}

}  // namespace
