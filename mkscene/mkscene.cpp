// mkscene.cpp -- writes the SCY scenery parameter file.
//
// Of the elevation and the texture raster only the headers are read: the
// file gets the observer position from the texture size and the X and Y
// scales from the texture pixels per elevation sample; every other line is
// a fixed default.  The file is written in text mode, so each line ends in
// CR LF.
#include "mkscene.h"

#include "platform.h"
#include "raster.h"

namespace {

// Positions of the command-line arguments.
constexpr int ARG_ELEVATION = 1;
constexpr int ARG_TEXTURE = 2;
constexpr int ARG_SCENERY = 3;
// Counted without the program name, so mkscene_main expects argc to be 4.
constexpr int ARGUMENT_COUNT = 3;

// The Z scale pair: fine for a 1200-row texture, coarse for any other.
const char* const Z_SCALE_FINE = "0.011";
// Both scales are kept as text and written through %s, so they reach the file digit for digit,
// without rounding.
const char* const Z_SCALE_COARSE = "0.033";

// The elevation and texture sizes of one run.
struct SceneSizes {
    // Each header reader fills its own half of the sizes; the zeros stand until then.
    unsigned elevation_width = 0;
    unsigned elevation_height = 0;
    unsigned texture_width = 0;
    unsigned texture_height = 0;
};

// Goes to standard error, which keeps it apart from the banner on standard output.
void usage_print()
{
    std::fprintf(stderr,
                 "Version 4.0\n"
                 "Copyright (C) the authors of the scenery tool chain.\n"
                 "Free software, provided as is and without any warranty.\n"
                 "\n"
                 "To write a standard SCY scenery file.\n"
                 "\n"
                 "Usage: mkscene parameters\n"
                 "\n"
                 "parameters (all mandatory):\n"
                 "     (elevation file name): name of elevation file (TGA)\n"
                 "       (texture file name): name of texture file (TGA)\n"
                 "       (scenery file name): name of output file (SCY)\n");
}

// Fills the elevation half of sizes. On failure it prints the message itself and leaves sizes
// unchanged, so the caller only has to pick the exit code.
int elevation_header_read(const char* path, SceneSizes& sizes)
{
    TGAFILEHEADER header;
    if (!raster_read_header(path, header)) {
        std::fprintf(stderr, "Cannot read elevation file \"%s\".\n", path);
        return 0;
    }
    sizes.elevation_width = header.width;
    sizes.elevation_height = header.height;
    return 1;
}

// Does the same for the texture half; it has its own message, and mkscene_main its own exit code
// for it: 2 here, 3 for the elevation.
int texture_header_read(const char* path, SceneSizes& sizes)
{
    TGAFILEHEADER header;
    if (!raster_read_header(path, header)) {
        std::fprintf(stderr, "Cannot read texture file \"%s\".\n", path);
        return 0;
    }
    sizes.texture_width = header.width;
    sizes.texture_height = header.height;
    return 1;
}

// The X and Y scales divide by the elevation sizes: a raster without rows
// or columns has no scale and would put "inf" into the file.
int elevation_size_check(const char* path, const SceneSizes& sizes)
{
    // One empty side is enough to fail: 1201 x 0 is refused, with both numbers in the message.
    if (sizes.elevation_width != 0 && sizes.elevation_height != 0) return 1;
    std::fprintf(stderr, "Elevation file \"%s\" has no pixels (width %u, height %u).\n", path,
                 sizes.elevation_width, sizes.elevation_height);
    return 0;
}

int scy_file_open(const char* path, FilePtr& file)
{
    // Mode "w" empties an existing file, so this call belongs after the checks of the inputs. The
    // path takes the place of %s in the message.
    return output_open(path, "w", file, "Cannot open SCY file \"%s\".\n");
}

}  // namespace

void write_scy_file(std::FILE* stream, unsigned elevation_width, unsigned elevation_height,
                    unsigned texture_width, unsigned texture_height)
{
    // Converted to double before the sign changes below: negating an unsigned height would wrap
    // around, with 768 becoming 4294966528 in 32 bits.
    const double tw = texture_width;
    const double th = texture_height;
    // A texture of 1024 x 768 puts the observer at 512.00, -384.00, 384.00; the height sets both Y
    // and Z.
    const double observer_x = tw / 2.0;
    const double observer_y = -th / 2.0;
    const double observer_z = th / 2.0;
    // A 1024-pixel texture over 256 samples gives 4.00000, and 1200 over 1201 gives 0.99917. The
    // divisors must not be 0, which mkscene_main checks before it calls.
    const double scale_x = tw / static_cast<double>(elevation_width);
    const double scale_y = th / static_cast<double>(elevation_height);
    // The height must match exactly: 1199 and 1201 both get the coarse scale, and the elevation's
    // own height plays no part.
    const char* z_scale =
        texture_height == SCY_FINE_Z_TEXTURE_HEIGHT ? Z_SCALE_FINE : Z_SCALE_COARSE;

    std::fprintf(stream, "[Param]\n");
    std::fprintf(stream, "BeobXA=%0.2f\n", observer_x);
    std::fprintf(stream, "BeobYA=%0.2f\n", observer_y);
    std::fprintf(stream, "BeobZA=%0.2f\n", observer_z);
    std::fprintf(stream, "RichtungA=0.0\n");
    std::fprintf(stream, "NeigungA=-32\n");
    std::fprintf(stream, "BrennA=500.0\n");
    std::fprintf(stream, "VerkantenA=0.0\n");
    // The lines ending in E repeat the values of those ending in A, so a change to one group has
    // to be made in the other to keep them equal.
    std::fprintf(stream, "BeobXE=%0.2f\n", observer_x);
    std::fprintf(stream, "BeobYE=%0.2f\n", observer_y);
    std::fprintf(stream, "BeobZE=%0.2f\n", observer_z);
    std::fprintf(stream, "RichtungE=0.0\n");
    std::fprintf(stream, "NeigungE=-32\n");
    std::fprintf(stream, "BrennE=500.0\n");
    std::fprintf(stream, "VerkantenE=0.0\n");
    std::fprintf(stream, "Bildanzahl=1\n");
    std::fprintf(stream, "Offset=0\n");
    std::fprintf(stream, "StartbildNr=0\n");
    std::fprintf(stream, "EndbildNr=0\n");
    std::fprintf(stream, "LichtX=-1.0\n");
    std::fprintf(stream, "LichtY=1.0\n");
    std::fprintf(stream, "LichtZ=-2.0\n");
    std::fprintf(stream, "NebelA=10000.0\n");
    std::fprintf(stream, "NebelE=10000.0\n");
    std::fprintf(stream, "Traegheit=0.0\n");
    std::fprintf(stream, "AusgabeTGA=1\n");
    std::fprintf(stream, "AusgabeYUV=0\n");
    // The doubled percent sign is for fprintf; the file itself gets image%03d.tga.
    std::fprintf(stream, "AusDateiname=image%%03d.tga\n");
    std::fprintf(stream, "TDateiVerwenden=1\n");
    std::fprintf(stream, "TDateiname=texture.tga\n");
    std::fprintf(stream, "HDateiname=elevation.tga\n");
    std::fprintf(stream, "HDateiSkalaX=%0.5f\n", scale_x);
    std::fprintf(stream, "HDateiSkalaY=%0.5f\n", scale_y);
    std::fprintf(stream, "HDateiSkalaZA=%s\n", z_scale);
    std::fprintf(stream, "HDateiSkalaZE=%s\n", z_scale);
    std::fprintf(stream, "MDateiVerwenden=0\n");
    std::fprintf(stream, "MaskenDateiName=\n");
    std::fprintf(stream, "AusBreite=640\n");
    std::fprintf(stream, "AusHoehe=480\n");
    std::fprintf(stream, "AusAuflX=64\n");
    std::fprintf(stream, "AusAuflY=64\n");
    std::fprintf(stream, "HintergrundVerwenden=0\n");
    std::fprintf(stream, "GenauRechnen=1\n");
    std::fprintf(stream, "Hintergrund=0\n");
    std::fprintf(stream, "Rundflug=0\n");
    std::fprintf(stream, "HoeheUeberBoden=50.0\n");
    std::fprintf(stream, "VerkantenFaktor=5.0\n");
    std::fprintf(stream, "Voraussicht=50.0\n");
    std::fprintf(stream, "Recorder=0\n");
}

// mkscene: the scenery file writer.
int mkscene_main(int argc, char** argv)
{
    // Printed before the arguments are checked, so it also appears ahead of the usage text.
    std::printf("Solvane's MKSCENE\n");
    if (argc != ARGUMENT_COUNT + 1) {
        usage_print();
        return MKSCENE_USAGE;
    }
    const char* elevation_path = argv[ARG_ELEVATION];
    const char* texture_path = argv[ARG_TEXTURE];
    const char* scenery_path = argv[ARG_SCENERY];
    SceneSizes sizes;
    FilePtr scy(nullptr, std::fclose);

    if (!elevation_header_read(elevation_path, sizes)) return MKSCENE_ELEVATION_UNREADABLE;
    if (!texture_header_read(texture_path, sizes)) return MKSCENE_TEXTURE_UNREADABLE;
    // Needs the sizes read above, and runs before the output is opened so that an empty raster
    // does not cost an existing scenery file. Texture sizes are only divided, never divisors, so a
    // 0 there gives a scale of 0.00000 and not "inf".
    if (!elevation_size_check(elevation_path, sizes)) return MKSCENE_ELEVATION_EMPTY;
    if (!scy_file_open(scenery_path, scy)) return MKSCENE_SCY_OPEN;
    write_scy_file(scy.get(), sizes.elevation_width, sizes.elevation_height, sizes.texture_width,
                   sizes.texture_height);
    // Buffered lines may reach the disk only on closing, so a full disk can first show up here;
    // success must not be reported before this.
    if (!output_close(scenery_path, scy)) return MKSCENE_WRITE_ERROR;
    return MKSCENE_OK;
}
