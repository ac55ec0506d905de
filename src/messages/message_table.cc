#include "messages/messages.h"

const message message_table[MSG_COUNT] = {
#define MOVRA_MESSAGE_ROW(name, set, number, text) {set, number, text},
    MOVRA_MESSAGES(MOVRA_MESSAGE_ROW)
#undef MOVRA_MESSAGE_ROW
};

const char* message_default(int set, int number) {
    for (const message& m : message_table)
        if (m.set == set && m.number == number) return m.text;
    return nullptr;
}
