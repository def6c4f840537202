// output.cpp -- how a program writes its output: into a new temporary file
// beside it, which replaces the output only once every write and the close
// have succeeded.  A run that fails on the way, however it fails, leaves an
// older file of the output's name as it was, and removes the temporary file.
//
// An output name that stands for something other than a file (the null
// device, a full device, a pipe) is written in place, as there is no file to
// replace.
//
// The temporary files open now are entered in a table of fixed size made
// before the program starts, so that a signal handler can remove them
// without allocating and without taking a lock: a slot is claimed with an
// atomic exchange, filled, and only then marked ready; the handler reads
// only ready slots, which it claims for itself the same way.  An output
// stays in the table until its temporary file has been renamed or removed.
//
// A temporary file that a program killed outright (or a power cut) left
// behind is removed by the next program that writes an output of that name
// in that folder, once no living process holds it (files_os.h).
#include "platform.h"
#include "files_os.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>

const char* const OUTPUT_OPEN_MESSAGE = "Cannot open output file \"%s\".\n";
const char* const OUTPUT_WRITE_MESSAGE = "Cannot write output file \"%s\".\n";

namespace {

// Tries at finding a temporary name that is not taken yet.
constexpr int TEMP_NAME_ATTEMPTS = 100;
// The outputs a program may have open at once; a program has one or two.
constexpr int PENDING_SLOTS = 16;
// The longest temporary name the table holds, its terminating zero included.
constexpr std::size_t PENDING_NAME_SIZE = 4096;
// What stands between the final name and ".part" in a temporary name: a
// dot and eight hexadecimal digits.
constexpr std::size_t TEMP_MARK_DIGITS = 8;
constexpr const char* TEMP_NAME_END = ".part";

// The life of a slot of the table.
enum SlotState {
    SLOT_FREE,      // no output
    SLOT_FILLING,   // claimed by output_open, its name being written
    SLOT_READY,     // an open output: temp_name is complete
    SLOT_REMOVING   // taken by the handler of an ending signal
};

struct PendingSlot {
    std::atomic<int> state;
    std::FILE* stream;
    char temp_name[PENDING_NAME_SIZE];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table without locks");

// The table; zero-initialised before the program starts (every slot free).
PendingSlot pending_slots[PENDING_SLOTS];
// The name each ready slot replaces once complete; read only by the thread
// that writes the output, never by a handler.
std::string pending_final_names[PENDING_SLOTS];

// The slot of an open output of this program, or -1.
int pending_find(std::FILE* stream)
{
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (pending_slots[i].state.load(std::memory_order_acquire) == SLOT_READY &&
            pending_slots[i].stream == stream) {
            return i;
        }
    }
    return -1;
}

// Gives a slot back once its temporary file is gone or renamed.  A handler
// that took it meanwhile keeps it: the program is ending.
void pending_release(int slot)
{
    int ready = SLOT_READY;
    pending_slots[slot].state.compare_exchange_strong(ready, SLOT_FREE, std::memory_order_acq_rel);
}

// The closer of an output that did not get as far as output_close: its
// temporary file goes.
int output_discard(std::FILE* stream)
{
    const int slot = pending_find(stream);
    const int closed = std::fclose(stream);
    if (slot >= 0) {
        file_unlink_now(pending_slots[slot].temp_name);
        pending_release(slot);
    }
    return closed;
}

// The handler of an exception that nothing caught: the temporary files go
// before the program ends as it would have.
std::terminate_handler previous_terminate = nullptr;

void output_terminate()
{
    output_pending_remove_all();
    if (previous_terminate) previous_terminate();
    std::abort();
}

// Installs the guards with the first output.
void output_guards_prepare()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous_terminate = std::set_terminate(output_terminate);
    output_guards_install();
}

bool is_hex_digit(char c)
{
    return text_is_digit(c) || (c >= 'a' && c <= 'f');
}

// Makes a temporary file beside final_name in slot, which the caller holds
// in SLOT_FILLING: 1 with the file open and its name in the slot.
int temp_file_make(const std::string& final_name, const char* mode, const char* limit, PendingSlot& slot,
                   FilePtr& file)
{
    std::string folder;
    std::string name;
    file_name_split(final_name, folder, name);
    std::random_device seed;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const int length = std::snprintf(slot.temp_name, PENDING_NAME_SIZE, "%s.%s.%08x%s", folder.c_str(),
                                         name.c_str(), static_cast<unsigned>(seed()), TEMP_NAME_END);
        if (length < 0 || static_cast<std::size_t>(length) >= PENDING_NAME_SIZE) return 0;
        // Created exclusively: no other file is overwritten.
        if (file_create_new(slot.temp_name, mode, final_name, limit, file)) return 1;
        if (!file_name_taken()) return 0;
    }
    return 0;
}

int output_open_through(const char* path, const char* mode, FilePtr& file, const char* limit,
                        const char* open_message)
{
    std::string final_name;
    int in_place = 0;
    output_guards_prepare();
    if (output_target_find(path, final_name, in_place)) {
        if (in_place) {
            file = file_open(path, mode);
            if (file) return 1;
        } else if (output_temp_open(final_name, mode, file, limit)) {
            return 1;
        }
    }
    std::fprintf(stderr, open_message, path);
    return 0;
}

}  // namespace

// Called from a signal handler: only atomics, reads of complete names and
// the system's own unlink.  A slot still being filled is counted, for a
// handler that runs on another thread than the one filling it.
int output_pending_remove_all()
{
    int filling = 0;
    for (PendingSlot& slot : pending_slots) {
        int ready = SLOT_READY;
        if (slot.state.compare_exchange_strong(ready, SLOT_REMOVING, std::memory_order_acq_rel)) {
            file_unlink_now(slot.temp_name);
        } else if (ready == SLOT_FILLING) {
            ++filling;
        }
    }
    return filling;
}

// A temporary name of an output named name: ".NAME.XXXXXXXX.part".
int output_temp_name_matches(const char* entry, const std::string& name)
{
    const std::size_t end_length = std::strlen(TEMP_NAME_END);
    const std::size_t length = std::strlen(entry);
    if (length != 1 + name.size() + 1 + TEMP_MARK_DIGITS + end_length) return 0;
    if (entry[0] != '.' || name.compare(0, name.size(), entry + 1, name.size()) != 0) return 0;
    const char* mark = entry + 1 + name.size();
    if (mark[0] != '.') return 0;
    for (std::size_t i = 1; i <= TEMP_MARK_DIGITS; ++i) {
        if (!is_hex_digit(mark[i])) return 0;
    }
    return std::strcmp(mark + 1 + TEMP_MARK_DIGITS, TEMP_NAME_END) == 0 ? 1 : 0;
}

// 1 when path is the temporary file of an output of this program open now.
int output_temp_is_ours(const char* path)
{
    for (PendingSlot& slot : pending_slots) {
        if (slot.state.load(std::memory_order_acquire) == SLOT_READY && std::strcmp(slot.temp_name, path) == 0) {
            return 1;
        }
    }
    return 0;
}

// Opens the temporary file of final_name and enters it in the table; the
// ending signals wait meanwhile, so that no file exists that the table does
// not name.
int output_temp_open(const std::string& final_name, const char* mode, FilePtr& file, const char* limit)
{
    output_leftovers_remove(final_name);
    OutputSignalHold hold;
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        PendingSlot& slot = pending_slots[i];
        int free_state = SLOT_FREE;
        if (!slot.state.compare_exchange_strong(free_state, SLOT_FILLING, std::memory_order_acq_rel)) continue;
        FilePtr temp(nullptr, std::fclose);
        if (!temp_file_make(final_name, mode, limit, slot, temp)) {
            slot.state.store(SLOT_FREE, std::memory_order_release);
            return 0;
        }
        slot.stream = temp.get();
        pending_final_names[i] = final_name;
        slot.state.store(SLOT_READY, std::memory_order_release);
        file = FilePtr(temp.release(), output_discard);
        return 1;
    }
    return 0;
}

// The temporary name is the final one with a leading dot and a random part,
// so it stays out of the way of a listing and of the final name's lookup.
// The file is the caller's to rename or remove; it is in no table.
int file_temp_create(const std::string& final_name, const char* mode, FilePtr& file, std::string& temp_name)
{
    PendingSlot scratch;
    if (!temp_file_make(final_name, mode, nullptr, scratch, file)) {
        temp_name.clear();
        return 0;
    }
    temp_name = scratch.temp_name;
    return 1;
}

int output_open(const char* path, const char* mode, FilePtr& file, const char* open_message)
{
    return output_open_through(path, mode, file, nullptr, open_message);
}

int output_open_copy(const char* path, const char* mode, FilePtr& file, const char* source,
                     const char* open_message)
{
    return output_open_through(path, mode, file, source, open_message);
}

// A write that failed on the way (a full disk) shows as the stream's error
// or as a failed flush or close.  An output written through a temporary
// file then replaces the older file, or leaves it as it was; it leaves the
// table only after that.
int file_close_output(FilePtr& file)
{
    std::FILE* stream = file.release();
    if (!stream) return 0;
    const int slot = pending_find(stream);
    int ok = std::fflush(stream) == 0 && !std::ferror(stream);
    if (std::fclose(stream) != 0) ok = 0;
    if (slot >= 0) {
        if (ok) ok = file_replace(pending_slots[slot].temp_name, pending_final_names[slot]);
        if (!ok) file_unlink_now(pending_slots[slot].temp_name);
        pending_release(slot);
    }
    return ok;
}

// written is 0 when the caller already saw a write fail: the output is then
// dropped unfinished.
int output_close(const char* path, FilePtr& file, int written, const char* write_message)
{
    if (written && file_close_output(file)) return 1;
    file.reset();
    std::fprintf(stderr, write_message, path);
    return 0;
}
