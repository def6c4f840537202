// Fuzzes grab's command line: the input is the argument list, its words
// separated by zero bytes.  An accepted list must hand on exactly its last
// two words as URL and file, non-empty, with low-speed values of at least
// 0 and "/f" among the words before them; a refused one must end in the
// usage text and its exit code, without fetching anything.
#include "fuzz_input.h"
#include "grab.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fetch switch in any letter case, with "/" or "-".
bool is_fetch_switch(const std::string& word)
{
    return word.size() == 2 && (word[0] == '/' || word[0] == '-') && (word[1] == 'f' || word[1] == 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words = {"grab"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    GrabOptions options;
    if (!grab_arguments_parse(argc, argv.data(), options)) {
        if (fuzz_main_run(grab_main, words) != GRAB_USAGE) fuzz_fail("a refused command line did not end with the usage code");
        return 0;
    }
    if (argc < 4 || options.url != words[argc - 2] || options.target != words[argc - 1])
        fuzz_fail("URL and file are not the last two words");
    if (options.url.empty() || options.target.empty()) fuzz_fail("an empty URL or file was accepted");
    if (options.low_speed_limit < 0 || options.low_speed_time < 0) fuzz_fail("a negative low-speed value");
    bool fetch = false;
    for (int i = 1; i < argc - 2; ++i) fetch = fetch || is_fetch_switch(words[i]);
    if (!fetch) fuzz_fail("accepted without the fetch switch");
    const std::string sent = url_for_transfer(options.url);
    if (sent.find(' ') != std::string::npos) fuzz_fail("a blank reached the transfer");
    return 0;
}
