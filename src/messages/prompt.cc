#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>

#include "base/text.h"
#include "platform/platform.h"

namespace {

// Keys pressed before the question was on the screen must not answer it.
void discard_typeahead() {
    while (dos_kbhit()) (void)dos_getch();
}

void end_answer_line() {
    dos_putch('\n');
    dos_putch('\r');
}

int vmsg_ask(int yes_result, int other_result, int set, int number, const char* default_format,
             std::va_list args) {
    std::vfprintf(stdout, catalog_get(set, number, default_format), args);
    // Keys pressed before the question shows are dropped first, so that a
    // key pressed once it shows always answers it.
    discard_typeahead();
    std::fflush(stdout);
    const message& yes = message_table[MSG_YES_LETTER];
    const char yes_letter = catalog_get(yes.set, yes.number, yes.text)[0];
    const int key = static_cast<unsigned char>(fold_upper(static_cast<char>(dos_getche())));
    end_answer_line();
    // An empty yes text must not let the end of input (key 0) answer yes.
    return (yes_letter != '\0' && key == static_cast<unsigned char>(yes_letter)) ? yes_result : other_result;
}

}  // namespace

int msg_ask(int yes_result, int other_result, int set, int number, const char* default_format, ...) {
    std::va_list args;
    va_start(args, default_format);
    const int answer = vmsg_ask(yes_result, other_result, set, number, default_format, args);
    va_end(args);
    return answer;
}

int msg_ask(int yes_result, int other_result, message_id id, ...) {
    if (id < 0 || id >= MSG_COUNT) return other_result;
    const message& m = message_table[id];
    std::va_list args;
    va_start(args, id);
    const int answer = vmsg_ask(yes_result, other_result, m.set, m.number, m.text, args);
    va_end(args);
    return answer;
}

void wait_for_key() {
    msg_print(MSG_PRESS_ANY_KEY);
    discard_typeahead();
    std::fflush(stdout);
    (void)dos_getch();
    end_answer_line();
}
