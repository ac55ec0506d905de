// movra-dos: runs one DOS command line inside DOSBox with MOVRA's drive
// mapping. A host program, not part of MOVRA itself: it may use POSIX.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/drive_map.h"

inline constexpr int BRIDGE_FAILED = 255;
inline constexpr unsigned DEFAULT_TIMEOUT_SECONDS = 300;
// DOSBox reads batch lines of up to 4096 characters; a command line is
// kept well below that, with room for the prefix the bridge adds.
inline constexpr std::size_t LINE_MAX_CHARS = 2048;

// What the bridge hands DOSBox for one run.
struct dos_job {
    std::string mounts[posix::DRIVES];    // host folder per drive, "" when unmapped
    std::string images[posix::DRIVES];    // FAT image file per drive, "" for none
    int scratch_drive = -1;               // the letter of the bridge's own folder
    std::string line;                     // the DOS command line, as typed
    std::string cwd = "C:\\";             // DOS current drive and directory
    std::vector<std::string> env;         // NAME=value, PATH last
    std::string input;                    // host file of DOS standard input, "" for none
};

// 1 when `word` is a host path: it begins with '/' and holds a second '/'.
int is_host_path(const std::string& word);

// The DOS path of a host path inside a mapped drive, upper case, each part
// an 8.3 name. On failure returns "" and sets `why`.
std::string dos_path_of_host(const std::string& host, std::string& why);

// 1 when `part` is a DOS 8.3 name DOSBox shows unchanged (apart from case).
int is_dos_name(const std::string& part);

// Fills the job from the words after /c and the environment. 0 on success,
// else BRIDGE_FAILED with the reason in `why`.
int prepare_job(const std::vector<std::string>& words, dos_job& job, std::string& why);

// The seconds of MOVRA_DOS_TIMEOUT: the default when unset, empty, zero or
// not a number.
unsigned timeout_seconds(const char* value);

// RUN.BAT for the job: environment, drive and directory, a CALL of
// LINE.BAT, then the text screen dumped to SCREEN.BIN and the ERRORLEVEL
// written to RC.TXT on the scratch drive. The command's standard output
// goes to OUT.TXT there, its standard input comes from IN.TXT (the bytes of
// the job's input file, or none).
std::string run_batch(const dos_job& job);

// LINE.BAT: the command line alone, as typed. CALL would take a /? word
// for itself; a batch file named on the line takes LINE.BAT's place and
// so still returns to RUN.BAT.
std::string line_batch(const dos_job& job);

// The bridge's own DOSBox configuration: no sound, no window, no devices.
std::string dosbox_conf();

// The -c start-up commands that mount the drives and call RUN.BAT.
std::vector<std::string> startup_commands(const dos_job& job, const std::string& scratch);

// DOS text as host text: CR LF becomes LF.
std::string host_text(const std::string& dos);

// The ERRORLEVEL that RC.TXT holds, or -1 when it holds none.
int parse_errorlevel(const std::string& text);

// The text of a SCREEN.COM dump: each row with its trailing blanks cut and
// an LF, trailing empty rows dropped; "" for a dump of no text screen.
// `full` becomes 1 when the cursor stands on the last row, so that lines
// may have scrolled off the top.
std::string screen_text(const std::string& dump, int& full);
// True when the dump says standard output had gone back to the screen (the
// screen then holds output that the file missed); false when the output
// file was still in place, so the screen holds only what was written to
// it or to standard error.
bool screen_is_output(const std::string& dump);

// STDIO.COM OUT IN (assembled from stdio.asm): makes the calling shell's
// standard output the new file OUT and its standard input the file IN;
// clears the screen into 80 x 50 text.
extern const unsigned char STDIO_COM[];
extern const std::size_t STDIO_COM_SIZE;

// SCREEN.COM (assembled from screen.asm): writes the BIOS video data and the
// text screen into the file named on its command line.
extern const unsigned char SCREEN_COM[];
extern const std::size_t SCREEN_COM_SIZE;

// Runs the job in DOSBox; prints the command's output on standard output.
// Returns its ERRORLEVEL, or BRIDGE_FAILED after one line on standard error.
int run_in_dosbox(const dos_job& job);
