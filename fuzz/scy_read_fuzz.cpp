// Fuzzes the SCY reader and the output name pattern: any bytes as the
// scenery file.  A file that is read holds for every number key a finite
// number, and for every key not given mkscene's value; the output pattern,
// when it parses, puts any frame number between its two texts, and the
// name check never reads outside the name.
#include "fuzz_input.h"
#include "scy_file.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    SceneFile scene;
    int unreadable = 0;
    if (!scy_read(path.c_str(), scene, unreadable)) return 0;
    if (unreadable) fuzz_fail("a file that was read is reported unreadable");
    scy_defaults_compute(scene, 2 + size % 7, 2 + size % 5, 1 + size % 11, 1200);
    for (int k = 0; k < SCY_KEY_COUNT; ++k) {
        const ScyValue& value = scene.values[k];
        if (SCY_KEYS[k].kind != SCY_TEXT && !std::isfinite(value.number)) fuzz_fail("a number key holds no number");
        if (!value.given && SCY_KEYS[k].usual && value.text != SCY_KEYS[k].usual) fuzz_fail("a missing key lost mkscene's value");
    }
    OutputPattern pattern;
    std::string problem;
    if (pattern_parse(scene.values[AUS_DATEINAME].text, pattern, problem)) {
        for (std::int64_t number : {std::int64_t{0}, std::int64_t{-7}, std::int64_t{INT32_MAX} + 5}) {
            const std::string name = pattern_expand(pattern, number);
            if (name.compare(0, pattern.before.size(), pattern.before) != 0 ||
                name.size() < pattern.before.size() + pattern.after.size() ||
                name.compare(name.size() - pattern.after.size(), std::string::npos, pattern.after) != 0) {
                fuzz_fail("the number is not between the pattern's texts");
            }
            name_inside(name, problem);
        }
    }
    return 0;
}
