// gzip.cpp -- the steps of the chain's gzip (gzip.h): the packed file read
// (mapped where it can be), its members unpacked one after the other, the
// output written as every output of the chain is (a temporary file that
// takes the output's name only when complete), the packed file removed.
#include "gzip.h"
#include "inflate.h"
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The two bytes a gzip member begins with.
constexpr unsigned char GZIP_MAGIC_1 = 0x1f;
constexpr unsigned char GZIP_MAGIC_2 = 0x8b;
// A member's header and trailer, as gzip's ratio leaves them out.
constexpr std::size_t GZIP_FRAME_BYTES = 18;

// What the command line asks for.
struct GzipOptions {
    bool decompress = false;
    bool quiet = false;
    bool verbose = false;
    const char* packed = nullptr;
};

// The suffixes gzip unpacks, as gzip lists them.
const char* const SUFFIXES[] = {".gz", "-gz", ".z", "-z", "_z"};

void usage_print()
{
    std::fputs("usage: gzip -d[q][v] FILE.gz\n"
               "This gzip only unpacks, for the scenery batch job.\n",
               stderr);
}

// The case of the suffix does not matter, as the platform's names ignore it.
bool ends_with_ignoring_case(const std::string& name, const char* suffix)
{
    std::size_t length = std::strlen(suffix);
    if (name.size() <= length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[name.size() - length + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// FILE for FILE.gz (and the other suffixes), empty for any other name.
std::string unpacked_name(const std::string& packed)
{
    for (const char* suffix : SUFFIXES) {
        if (ends_with_ignoring_case(packed, suffix)) return packed.substr(0, packed.size() - std::strlen(suffix));
    }
    return std::string();
}

// Flags in one word or several ("-dq", "-d -q"); 1, or 0 after gzip's message.
int arguments_parse(int argc, char** argv, GzipOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1]) {
            for (const char* flag = arg + 1; *flag; ++flag) {
                if (*flag == 'd') {
                    options.decompress = true;
                } else if (*flag == 'q') {
                    options.quiet = true;
                    options.verbose = false;
                } else if (*flag == 'v') {
                    options.verbose = true;
                    options.quiet = false;
                } else {
                    std::fprintf(stderr, "gzip: invalid option -- '%c'\n", *flag);
                    usage_print();
                    return 0;
                }
            }
        } else if (!options.packed) {
            options.packed = arg;
        } else {
            usage_print();
            return 0;
        }
    }
    if (!options.decompress || !options.packed) {
        usage_print();
        return 0;
    }
    return 1;
}

// True when every byte is zero: padding gzip ignores after the last member.
bool all_zero(const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// Unpacks every member into output, counting its bytes; GZIP_OK,
// GZIP_WARNING (trailing garbage, the output written; no message under
// -q) or GZIP_ERROR after gzip's message.
int members_unpack(const char* name, const PackedBytes& packed, bool quiet, std::FILE* output,
                   std::int64_t& output_size)
{
    std::size_t at = 0;
    do {
        if (packed.size - at < 2 || packed.data[at] != GZIP_MAGIC_1 || packed.data[at + 1] != GZIP_MAGIC_2) {
            if (at == 0) {
                std::fprintf(stderr, "gzip: %s: not in gzip format\n", name);
                return GZIP_ERROR;
            }
            if (all_zero(packed.data + at, packed.size - at)) return GZIP_OK;
            if (!quiet) std::fprintf(stderr, "gzip: %s: decompression OK, trailing garbage ignored\n", name);
            return GZIP_WARNING;
        }
        InflatedBytes member;
        std::size_t used = 0;
        switch (gzip_member_inflate(packed.data + at, packed.size - at, member, used)) {
        case INFLATE_OK:
            break;
        case INFLATE_BAD_DATA:
            std::fprintf(stderr, "gzip: %s: invalid compressed data--format violated\n", name);
            return GZIP_ERROR;
        case INFLATE_NO_MEMORY:
            std::fprintf(stderr, "gzip: %s: out of memory\n", name);
            return GZIP_ERROR;
        }
        if (member.size > 0 && std::fwrite(member.bytes.get(), 1, member.size, output) != member.size) {
            return GZIP_ERROR;
        }
        output_size += static_cast<std::int64_t>(member.size);
        at += used;
    } while (at < packed.size);
    return GZIP_OK;
}

// gzip's figure for -v: how much smaller the packed data is than the output.
double ratio_percent(std::size_t packed_size, std::int64_t output_size)
{
    if (output_size <= 0) return 0.0;
    double packed_data = packed_size > GZIP_FRAME_BYTES ? static_cast<double>(packed_size - GZIP_FRAME_BYTES) : 0.0;
    return 100.0 * (static_cast<double>(output_size) - packed_data) / static_cast<double>(output_size);
}

}  // namespace

int gzip_main(int argc, char** argv)
{
    GzipOptions options;
    if (!arguments_parse(argc, argv, options)) return GZIP_ERROR;

    const std::string packed_name = options.packed;
    const std::string output_name = unpacked_name(packed_name);
    if (file_is_directory(options.packed)) {
        if (!options.quiet) std::fprintf(stderr, "gzip: %s is a directory -- ignored\n", options.packed);
        return GZIP_WARNING;
    }
    if (output_name.empty()) {
        if (!options.quiet) std::fprintf(stderr, "gzip: %s: unknown suffix -- ignored\n", options.packed);
        return options.quiet ? GZIP_OK : GZIP_WARNING;
    }
    FilePtr input = file_open(options.packed, "rb");
    if (!input) {
        std::fprintf(stderr, "gzip: %s: No such file or directory\n", options.packed);
        return GZIP_ERROR;
    }
    if (file_open(output_name.c_str(), "rb") || file_is_directory(output_name.c_str())) {
        std::fprintf(stderr, "gzip: %s already exists;\tnot overwritten\n", output_name.c_str());
        return GZIP_WARNING;
    }
    PackedBytes packed;
    if (!packed_bytes_read(input.get(), packed)) {
        std::fprintf(stderr, "gzip: %s: read error\n", options.packed);
        return GZIP_ERROR;
    }

    FilePtr output(nullptr, std::fclose);
    if (!output_open(output_name.c_str(), "wb", output, "gzip: %s: cannot create\n")) return GZIP_ERROR;
    std::int64_t output_size = 0;
    int status = members_unpack(options.packed, packed, options.quiet, output.get(), output_size);
    if (status == GZIP_ERROR) {
        // Dropping the output removes what was written of it.
        if (std::ferror(output.get())) std::fprintf(stderr, "gzip: %s: write error\n", output_name.c_str());
        return GZIP_ERROR;
    }
    if (!output_close(output_name.c_str(), output, 1, "gzip: %s: write error\n")) return GZIP_ERROR;
    // A mapped or open file cannot be removed on every platform.
    const double ratio = ratio_percent(packed.size, output_size);
    packed = PackedBytes();
    input.reset();
    if (!file_remove(options.packed)) {
        std::fprintf(stderr, "gzip: %s: cannot remove\n", options.packed);
        return GZIP_WARNING;
    }
    if (options.verbose) {
        std::fprintf(stderr, "%s:\t%5.1f%% -- replaced with %s\n", options.packed,
                     ratio, output_name.c_str());
    }
    return status;
}
