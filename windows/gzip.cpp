// gzip.cpp -- the part of gzip that the scenery batch job uses, for Windows,
// where Debian has no build of gzip to offer.
//
// gzip -d[q|v] FILE.gz
//
// Unpacks FILE.gz (every member, as gzip does) into FILE and removes FILE.gz
// once FILE is complete.  A failed unpacking removes what was written of FILE
// and keeps FILE.gz.  An existing FILE is not overwritten.  "-q" prints
// nothing but errors, "-v" names the file it replaced.  Exit codes as gzip's:
// 0 success, 1 an error, 2 a warning (a name without a known suffix, an
// existing output).
#include <zlib.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

enum GzipExit {
    GZIP_SUCCESS = 0,
    GZIP_ERROR = 1,   // a usage error, a missing input, a damaged input, a write error
    GZIP_WARNING = 2  // nothing done: no known suffix, or the output exists
};

// Bytes moved per read of the packed file.
constexpr unsigned COPY_BUFFER_SIZE = 64 * 1024;

struct GzCloser {
    void operator()(gzFile file) const { gzclose(file); }
};
using GzPtr = std::unique_ptr<std::remove_pointer<gzFile>::type, GzCloser>;
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool ends_with_ignoring_case(const std::string& name, const char* suffix)
{
    std::size_t length = std::strlen(suffix);
    return name.size() > length && _stricmp(name.c_str() + name.size() - length, suffix) == 0;
}

// FILE for FILE.gz (or FILE.z), empty for any other name.
std::string unpacked_name(const std::string& packed)
{
    for (const char* suffix : {".gz", "-gz", ".z", "-z", "_z"}) {
        if (ends_with_ignoring_case(packed, suffix)) {
            return packed.substr(0, packed.size() - std::strlen(suffix));
        }
    }
    return std::string();
}

void usage_print()
{
    std::fputs("usage: gzip -d[q|v] FILE.gz\n", stderr);
}

// "-d[q|v] FILE.gz", the flags in one word or several; 0 when it is not that.
int arguments_parse(int argc, char** argv, bool& quiet, bool& verbose, const char*& packed_arg)
{
    bool decompress = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1]) {
            for (const char* flag = arg + 1; *flag; ++flag) {
                if (*flag == 'd') decompress = true;
                else if (*flag == 'q') quiet = true;
                else if (*flag == 'v') verbose = true;
                else return 0;
            }
        } else if (!packed_arg) {
            packed_arg = arg;
        } else {
            return 0;
        }
    }
    return decompress && packed_arg ? 1 : 0;
}

// Unpacks packed into output; 1 or 0 with a message.
int unpack(const std::string& packed, const std::string& output)
{
    GzPtr in(gzopen(packed.c_str(), "rb"));
    if (!in) {
        std::fprintf(stderr, "gzip: %s: No such file or directory\n", packed.c_str());
        return 0;
    }
    // zlib would copy a file that is not packed as it is; gzip refuses it.
    if (gzdirect(in.get())) {
        std::fprintf(stderr, "gzip: %s: not in gzip format\n", packed.c_str());
        return 0;
    }
    FilePtr out(std::fopen(output.c_str(), "wb"), std::fclose);
    if (!out) {
        std::fprintf(stderr, "gzip: %s: cannot create\n", output.c_str());
        return 0;
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    int got;
    while ((got = gzread(in.get(), buffer.data(), COPY_BUFFER_SIZE)) > 0) {
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out.get()) !=
            static_cast<std::size_t>(got)) {
            std::fprintf(stderr, "gzip: %s: write error\n", output.c_str());
            return 0;
        }
    }
    int error = Z_OK;
    const char* reason = gzerror(in.get(), &error);
    if (got < 0 || (error != Z_OK && error != Z_STREAM_END)) {
        std::fprintf(stderr, "gzip: %s: %s\n", packed.c_str(), reason);
        return 0;
    }
    std::FILE* stream = out.release();
    if (std::fflush(stream) != 0 || std::ferror(stream)) {
        std::fclose(stream);
        std::fprintf(stderr, "gzip: %s: write error\n", output.c_str());
        return 0;
    }
    if (std::fclose(stream) != 0) {
        std::fprintf(stderr, "gzip: %s: write error\n", output.c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    bool verbose = false;
    const char* packed_arg = nullptr;
    if (!arguments_parse(argc, argv, quiet, verbose, packed_arg)) {
        usage_print();
        return GZIP_ERROR;
    }

    const std::string packed = packed_arg;
    const std::string output = unpacked_name(packed);
    if (output.empty()) {
        if (!quiet) std::fprintf(stderr, "gzip: %s: unknown suffix -- ignored\n", packed.c_str());
        return GZIP_WARNING;
    }
    if (GetFileAttributesA(packed.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "gzip: %s: No such file or directory\n", packed.c_str());
        return GZIP_ERROR;
    }
    if (GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!quiet) {
            std::fprintf(stderr, "gzip: %s already exists; not overwritten\n", output.c_str());
        }
        return GZIP_WARNING;
    }
    if (!unpack(packed, output)) {
        DeleteFileA(output.c_str());
        return GZIP_ERROR;
    }
    if (!DeleteFileA(packed.c_str())) {
        std::fprintf(stderr, "gzip: %s: cannot remove\n", packed.c_str());
        return GZIP_WARNING;
    }
    if (verbose) std::fprintf(stderr, "%s:\t -- replaced with %s\n", packed.c_str(), output.c_str());
    return GZIP_SUCCESS;
}
