// Fuzzes the raster loader: any bytes as a TGA file, loaded whole and by
// header, then every pixel read back.
#include "fuzz_input.h"
#include "raster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    TGAFILEHEADER header;
    int header_ok = raster_read_header(path.c_str(), header);
    RasterImage raster;
    if (raster_read(path.c_str(), raster)) {
        if (!header_ok) __builtin_trap();  // a loadable file has a readable header
        unsigned char pixel[3] = {0, 0, 0};
        for (int y = -1; y <= raster.header.height; ++y)
            for (int x = -1; x <= raster.header.width; ++x) raster_get_pixel(raster, x, y, pixel);
    }
    return 0;
}
