/*
 * Reads one option word at a time into the shared settings run_mode, force, extract_only and
 * desc_field, and prints the help. A word is walked letter by letter, so several one-letter
 * options can be joined, while longer words such as install are matched against all that remains.
 * Settings persist between calls, so a later word overrides an earlier one, including those from
 * the environment variable that the driver reads first.
 */
#include "base/text.h"
#include "driver/driver.h"
#include "messages/messages.h"
#include "packages/packages.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int HELP_LAST = 17;           // the short help: 0.0 to 0.17
constexpr int HELP_EXTENDED_LAST = 31;  // then the exit codes: 0.18 to 0.31
constexpr std::size_t DESC_WORD_CHARS = 4;


// The help is message 0.N for every N, in the order of the message list.
static_assert(MSG_HELP_31 - MSG_HELP_BANNER == HELP_EXTENDED_LAST);

// Adds the number to the first help message's id, so the help messages must have consecutive ids
// in the order shown.
void print_help_lines(int first, int last) {
    for (int number = first; number <= last; ++number) msg_print(static_cast<message_id>(MSG_HELP_BANNER + number));
}

}  // namespace

int switch_arg(char* text) {
    if (text == nullptr) return EXIT_SWITCH_FAILED;
    backslashes_to_slashes(text);
    std::printf(TEXT_SET_LINE, text);
    // The driver asks for a package only while its result is below EXIT_SWITCH_OK, so a lone /S
    // does not bring the message about missing arguments.
    return EXIT_SWITCH_OK;
}

void show_help() {
    print_help_lines(0, HELP_LAST);
    // Reads the shared mode, which is why parse_option sets it before it calls here.
    if (run_mode != MODE_HELP_EXTENDED) return;
    wait_for_key();
    print_help_lines(HELP_LAST + 1, HELP_EXTENDED_LAST);
}

int parse_option(char* word) {
    if (word == nullptr || *word == '\0') {
        msg_print(MSG_INVALID_OPTION, "");
        return EXIT_INVALID_ARGS;
    }
    const std::size_t length = std::strlen(word);
    std::size_t at = 0;
    // The word FE, for instance, sets force in the first round and extract_only in the second.
    // Letters without a case of their own are passed over.
    while (at < length) {
        char* rest = word + at;
        switch (fold_upper(*rest)) {
        case '?':
        case 'H':
            if (fold_upper(rest[1]) == 'E') run_mode = MODE_HELP_EXTENDED;
            show_help();
            return EXIT_INVALID_PATH;
        case 'B':
            run_mode = MODE_LEGACY;
            break;
        case 'E':
            extract_only = 1;
            break;
        case 'F':
        case 'Y':
            force = 1;
            break;
        case '-':
            if (rest[1] == '\0') break;
            switch (fold_upper(rest[1])) {
            case 'F':
            case 'Y':
                force = 0;
                break;
            case 'E':
                extract_only = 0;
                break;
            default:
                break;
            }
            // Steps onto the letter, and the step at the loop's end passes it. Without this, -F
            // would clear force and the next round would read F and set it again.
            ++at;  // the pair is done
            break;
        case 'S': {
            char* text = rest + 1;
            if (*text == ':' || *text == '=') ++text;
            // The rest of the word is the setting's text, so its letters must not be read as
            // options: S:A=B hands over A=B.
            return switch_arg(text);
        }
        case 'I':
            if (equals_nocase(rest, "install")) {
                run_mode = MODE_INSTALL;
                return EXIT_OK;
            }
            break;
        case 'L':
            if (equals_nocase(rest, "look")) {
                run_mode = MODE_LOOK;
                return EXIT_OK;
            }
            break;
        case 'U':
            if (equals_nocase(rest, "up")) {
                run_mode = MODE_UP;
                return EXIT_OK;
            }
            break;
        case 'R':
            if (equals_nocase(rest, "remove")) {
                run_mode = MODE_REMOVE;
                return EXIT_OK;
            }
            break;
        case 'C':
            if (equals_nocase(rest, "check")) {
                run_mode = MODE_CHECK;
                return EXIT_OK;
            }
            if (equals_nocase(rest, "configure")) {
                run_mode = MODE_CONFIGURE;
                return EXIT_OK;
            }
            break;
        case 'D':
            if (starts_nocase(rest, "desc")) {
                run_mode = MODE_DESC;
                const char* after = rest + DESC_WORD_CHARS;
                if (*after == ':') {
                    const char* field = after + 1;
                    // Tested before the copy, so that a long name is refused rather than cut to
                    // one that could mean another field.
                    if (std::strlen(field) > DESC_FIELD_MAX) {
                        msg_print(MSG_INVALID_FIELD, field);
                        return EXIT_INVALID_ARGS;
                    }
                    std::snprintf(desc_field, sizeof desc_field, "%s", field);
                    return EXIT_OK;
                }
                // Clears a field that an earlier option word may have left.
                desc_field[0] = '\0';
                // For desc alone, the position goes to 4 and then to 5, beyond the length of 4, so
                // the loop has to test with < and not for equality.
                at += DESC_WORD_CHARS;  // and the character after it, unexamined
                break;
            }
            if (equals_nocase(rest, "display")) {
                run_mode = MODE_DISPLAY;
                return EXIT_OK;
            }
            break;
        default:
            break;
        }
        ++at;
    }
    return EXIT_OK;
}
