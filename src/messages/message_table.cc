#include "messages/messages.h"

// Defined here as a constant expression, so that its order is checked below.
constexpr message message_table[MSG_COUNT] = {
#define MOVRA_MESSAGE_ROW(name, set, number, text) {set, number, text},
    MOVRA_MESSAGES(MOVRA_MESSAGE_ROW)
#undef MOVRA_MESSAGE_ROW
};

namespace {

constexpr bool before(const message& a, const message& b) {
    return a.set < b.set || (a.set == b.set && a.number < b.number);
}

constexpr bool sorted() {
    for (int i = 1; i < MSG_COUNT; ++i)
        if (!before(message_table[i - 1], message_table[i])) return false;
    return true;
}
// message_default halves the table.
static_assert(sorted(), "the messages must be listed by set, then number");

// The help prints set 0 by message number, from the help's banner on.
constexpr bool help_in_order() {
    for (int i = MSG_HELP_BANNER; i <= MSG_HELP_31; ++i)
        if (message_table[i].set != 0 || message_table[i].number != i - MSG_HELP_BANNER) return false;
    return true;
}
static_assert(help_in_order(), "the help lines must be listed as set 0 from number 0 on");

}  // namespace

const char* message_default(int set, int number) {
    const message key{set, number, nullptr};
    int low = 0, high = MSG_COUNT;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (before(message_table[middle], key)) low = middle + 1;
        else high = middle;
    }
    if (low < MSG_COUNT && message_table[low].set == set && message_table[low].number == number)
        return message_table[low].text;
    return nullptr;
}
