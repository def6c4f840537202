// lines.cpp -- the lines of scenejob's text files: settings, DEM list,
// rectification file.
//
// Each line is read whole and handed over without its line end.  A line
// longer than the 511 characters a line buffer holds is refused, naming the
// file and the line: cut into pieces it would change what the job runs (the
// tail of a comment read as a setting, of a record as a record of its own).
// A UTF-8 byte-order mark before the first line, which editors save, is
// passed over.
#include "scenejob.h"

#include <cstring>

namespace {

const char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr std::size_t BYTE_ORDER_MARK_LENGTH = sizeof UTF8_BYTE_ORDER_MARK - 1;
constexpr std::size_t MAX_LINE_LENGTH = LINE_BUFFER_SIZE - 1;

}  // namespace

// text_line_read -- the next line of the reader's file into line: LINE_READ,
// LINE_END when the file has no more, or LINE_TOO_LONG after its message.
LineStatus text_line_read(TextLineReader& reader, char (&line)[LINE_BUFFER_SIZE])
{
    // Room for the line, a byte-order mark before it, and one character
    // more, which tells that the line is too long.
    char held[LINE_BUFFER_SIZE + BYTE_ORDER_MARK_LENGTH + 1];
    std::size_t length = 0;
    bool any = false;
    int c;
    while ((c = std::getc(reader.file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (length < sizeof held) held[length] = static_cast<char>(c);
        ++length;
    }
    if (!any) return LINE_END;
    ++reader.number;
    std::size_t start = 0;
    if (reader.number == 1 && length >= BYTE_ORDER_MARK_LENGTH &&
        std::memcmp(held, UTF8_BYTE_ORDER_MARK, BYTE_ORDER_MARK_LENGTH) == 0) {
        start = BYTE_ORDER_MARK_LENGTH;
    }
    if (length - start > MAX_LINE_LENGTH) {
        std::fprintf(stderr, "Line %ld of \"%s\" is longer than %zu characters.\n", reader.number, reader.path,
                     MAX_LINE_LENGTH);
        return LINE_TOO_LONG;
    }
    std::memcpy(line, held + start, length - start);
    line[length - start] = '\0';
    return LINE_READ;
}
