// The part of the C library's standard I/O that MOVRA uses, sized for DOS:
// a stream is a DOS handle with one buffer, written out with one DOS call,
// and the formatter knows what MOVRA's texts and catalogs can hold (d i o u
// x X c s %, with flags, width, precision and length), printed as the
// host's C library prints them. newlib's general stdio and printf took
// about 11 KB of the one code segment, and a message half a millisecond.
#include "crt/stream.h"

#include "crt/int21.h"
#include "crt/string_ops.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using crt::as_stream;
using crt::stream;

namespace {

constexpr unsigned FILE_BUFFER_BYTES = 1024;
constexpr unsigned OUTPUT_BUFFER_BYTES = 1024;
constexpr unsigned ERROR_BUFFER_BYTES = 128;
constexpr unsigned INPUT_BUFFER_BYTES = 16;

char output_buffer[OUTPUT_BUFFER_BYTES];
char error_buffer[ERROR_BUFFER_BYTES];
char input_buffer[INPUT_BUFFER_BYTES];
stream standard_in{0, false, false, false, false, false, false, EOF, 0, 0, sizeof input_buffer, input_buffer};
stream standard_out{1, true, true, false, false, false, false, EOF, 0, 0, sizeof output_buffer, output_buffer};
stream standard_err{2, true, true, false, true, false, false, EOF, 0, 0, sizeof error_buffer, error_buffer};

std::FILE* as_file(stream* s) { return reinterpret_cast<std::FILE*>(s); }

int flush(stream* s) {
    if (!s->writing || s->next == 0) return s->failed ? EOF : 0;
    const dos::path_result r = dos::write(static_cast<unsigned>(s->handle), s->buffer, s->next);
    // Fewer bytes than asked: the disk is full.
    if (r.carry || r.ax != s->next) s->failed = true;
    s->next = 0;
    return s->failed ? EOF : 0;
}

[[gnu::always_inline]] inline void put_bytes(stream* s, const char* p, unsigned long n) {
    while (n > 0) {
        if (s->next == s->size) flush(s);
        const unsigned room = s->size - s->next;
        const unsigned piece = n < room ? static_cast<unsigned>(n) : room;
        crt::copy_bytes(s->buffer + s->next, p, piece);
        s->next += piece;
        p += piece;
        n -= piece;
    }
}

void put(stream* s, const char* p, unsigned long n) {
    if (!s->text) return put_bytes(s, p, n);
    while (n > 0) {
        const char* end = crt::find_byte(p, '\n', n);
        if (!end) return put_bytes(s, p, n);
        put_bytes(s, p, static_cast<unsigned long>(end - p));
        put_bytes(s, "\r\n", 2);
        if (s->line_buffered) flush(s);
        n -= static_cast<unsigned long>(end - p) + 1;
        p = end + 1;
    }
}

void flush_standard(struct _reent*) {
    flush(&standard_out);
    flush(&standard_err);
}

[[gnu::constructor]] void open_standard_streams() {
    // A device (the console) sees each line as it is done.
    unsigned info;
    standard_out.line_buffered = dos::get_device_info(static_cast<unsigned>(standard_out.handle), info) && (info & 0x80);
    _impure_ptr->_stdin = as_file(&standard_in);
    _impure_ptr->_stdout = as_file(&standard_out);
    _impure_ptr->_stderr = as_file(&standard_err);
    // What exit() runs before it ends the program.
    _global_impure_ptr->__cleanup = flush_standard;
}

// ---- the formatter ----------------------------------------------------

// Where formatted text goes: a stream, or a string of limited room.
struct sink {
    stream* to;
    char* at;
    char* end;  // the string's last byte, kept for its zero
    unsigned long count;
};

[[gnu::always_inline]] inline void emit(sink& k, const char* p, unsigned long n) {
    k.count += n;
    if (k.to) {
        put(k.to, p, n);
        return;
    }
    const unsigned long room = static_cast<unsigned long>(k.end - k.at);
    const unsigned long fits = n < room ? n : room;
    crt::copy_bytes(k.at, p, fits);
    k.at += fits;
}

void repeat(sink& k, char c, long n) {
    for (; n > 0; --n) emit(k, &c, 1);
}

// Divides v by base in place; the remainder. Two 32-bit divisions, for
// the C library's 64-bit division is not linked.
unsigned divide(unsigned long long& v, unsigned base) {
    const unsigned long high = static_cast<unsigned long>(v >> 32);
    unsigned long low = static_cast<unsigned long>(v), rest = high % base;
    asm("divl %4" : "=a"(low), "=d"(rest) : "a"(low), "d"(rest), "rm"(static_cast<unsigned long>(base)));
    v = (static_cast<unsigned long long>(high / base) << 32) | low;
    return static_cast<unsigned>(rest);
}

struct spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    long width = 0;
    long precision = -1;
    int length = 0;  // -2 hh, -1 h, 0 none, 1 l (z t: as long), 2 ll (j L q)
};

void text_field(sink& k, const spec& s, const char* p, unsigned long n) {
    const long pad = s.width - static_cast<long>(n);
    if (pad > 0 && !s.left) repeat(k, ' ', pad);
    emit(k, p, n);
    if (pad > 0 && s.left) repeat(k, ' ', pad);
}

void number_field(sink& k, spec s, char conversion, va_list& args) {
    unsigned long long v;
    const char* sign = "";
    if (conversion == 'd' || conversion == 'i') {
        long long n = s.length >= 2 ? va_arg(args, long long) : s.length == 1 ? va_arg(args, long) : va_arg(args, int);
        if (s.length == -1) n = static_cast<short>(n);
        if (s.length <= -2) n = static_cast<signed char>(n);
        v = n < 0 ? 0 - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        sign = n < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
    } else {
        v = s.length >= 2 ? va_arg(args, unsigned long long)
            : s.length == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        if (s.length == -1) v = static_cast<unsigned short>(v);
        if (s.length <= -2) v = static_cast<unsigned char>(v);
    }
    const unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
    const char* prefix = sign;
    if (s.alt && v != 0 && base == 16) prefix = conversion == 'x' ? "0x" : "0X";
    const char* symbols = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    long n = 0;
    for (; v != 0; ++n) digits[sizeof digits - 1 - n] = symbols[divide(v, base)];
    long least = s.precision < 0 ? 1 : s.precision;  // digits
    if (s.alt && base == 8 && least <= n) least = n + 1;
    long zeros = least > n ? least - n : 0;
    const long prefix_length = static_cast<long>(std::strlen(prefix));
    long total = prefix_length + zeros + n;
    if (s.zero && !s.left && s.precision < 0 && s.width > total) {
        zeros += s.width - total;
        total = s.width;
    }
    if (!s.left) repeat(k, ' ', s.width - total);
    emit(k, prefix, static_cast<unsigned long>(prefix_length));
    repeat(k, '0', zeros);
    emit(k, digits + sizeof digits - n, static_cast<unsigned long>(n));
    if (s.left) repeat(k, ' ', s.width - total);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text's length, or -1 when it ends inside a conversion. The plain
// runs between conversions are found with the string routines, which cost
// an emulated program one step a byte.
long format(sink& k, const char* f, va_list args) {
    const char* const end = f + crt::length_of(f);
    while (f < end) {
        const char* percent = crt::find_byte(f, '%', static_cast<std::size_t>(end - f));
        if (!percent) {
            emit(k, f, static_cast<unsigned long>(end - f));
            break;
        }
        if (percent != f) emit(k, f, static_cast<unsigned long>(percent - f));
        f = percent;
        // The common plain %s.
        if (f[1] == 's') {
            const char* text = va_arg(args, const char*);
            if (!text) text = "(null)";
            emit(k, text, crt::length_of(text));
            f += 2;
            continue;
        }
        const char* directive = f++;
        spec s;
        for (;; ++f) {
            if (*f == '-') s.left = true;
            else if (*f == '+') s.plus = true;
            else if (*f == ' ') s.space = true;
            else if (*f == '#') s.alt = true;
            else if (*f == '0') s.zero = true;
            else if (*f != '\'') break;
        }
        if (*f == '*') {
            s.width = va_arg(args, int);
            if (s.width < 0) {
                s.left = true;
                s.width = -s.width;
            }
            ++f;
        }
        for (; is_digit(*f); ++f) s.width = s.width * 10 + (*f - '0');
        if (*f == '.') {
            ++f;
            s.precision = 0;
            if (*f == '*') {
                s.precision = va_arg(args, int);
                if (s.precision < 0) s.precision = -1;
                ++f;
            }
            for (; is_digit(*f); ++f) s.precision = s.precision * 10 + (*f - '0');
        }
        for (;; ++f) {
            if (*f == 'h') --s.length;
            else if (*f == 'l') ++s.length;
            else if (*f == 'j' || *f == 'L' || *f == 'q') s.length = 2;
            else if (*f != 'z' && *f != 't') break;
        }
        const char conversion = *f;
        if (!conversion) return -1;
        ++f;
        switch (conversion) {
        case '%':
            emit(k, "%", 1);
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            text_field(k, s, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text) text = s.precision < 0 || s.precision >= 6 ? "(null)" : "";
            const unsigned long n = s.precision < 0 ? std::strlen(text)
                : [&] {
                      const void* zero = std::memchr(text, '\0', static_cast<std::size_t>(s.precision));
                      return zero ? static_cast<unsigned long>(static_cast<const char*>(zero) - text)
                                  : static_cast<unsigned long>(s.precision);
                  }();
            text_field(k, s, text, n);
            break;
        }
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            number_field(k, s, conversion, args);
            break;
        default:  // a conversion MOVRA never uses goes out as written
            emit(k, directive, static_cast<unsigned long>(f - directive));
        }
    }
    return static_cast<long>(k.count);
}

int print_to(stream* s, const char* f, va_list args) {
    sink k{s, nullptr, nullptr, 0};
    const long n = format(k, f, args);
    if (s->unbuffered) flush(s);
    return s->failed ? EOF : static_cast<int>(n);
}

// The last stream closed, kept for the next open: files are opened and
// closed one after another, once per package of a store.
stream* spare = nullptr;

}  // namespace

namespace crt {

// Reads the file's next piece into the buffer, which has been read whole;
// false at the file's end or on an error. Out of line: it runs once a
// buffer, and the byte and line readers it serves are compiled in widely.
[[gnu::noinline]] bool refill(stream* s) {
    if (s->at_end || s->failed || s->writing) return false;
    const dos::path_result r = dos::read(static_cast<unsigned>(s->handle), s->buffer, s->size);
    if (r.carry) s->failed = true;
    else if (r.ax == 0) s->at_end = true;
    if (r.carry || r.ax == 0) return false;
    s->next = 0;
    s->held = r.ax;
    return true;
}

int get(stream* s) {
    if (s->pushed != EOF) {
        const int c = s->pushed;
        s->pushed = EOF;
        return c;
    }
    if (s->next == s->held && !refill(s)) return EOF;
    return static_cast<unsigned char>(s->buffer[s->next++]);
}

// Writes n bytes of text and a line end to standard output, a text stream.
// Text that holds no line end of its own (`plain`) and fits goes into the
// buffer in one copy with its CR LF: a listing writes hundreds.
void put_line(const char* text, std::size_t n, bool plain) {
    stream* const s = &standard_out;
    if (plain && !s->line_buffered && !s->unbuffered && n + 2 <= s->size - s->next) {
        char* at = s->buffer + s->next;
        crt::copy_bytes(at, text, n);
        at[n] = '\r';
        at[n + 1] = '\n';
        s->next += static_cast<unsigned>(n) + 2;
        return;
    }
    put(s, text, n);
    put(s, "\n", 1);
    if (s->unbuffered) flush(s);
}

}  // namespace crt

extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
    dos::path_result r;
    if (mode[0] == 'w') r = dos::create(path);
    else if (mode[0] == 'r') r = dos::open(path);
    else return nullptr;
    if (r.carry) return nullptr;
    stream* s = spare ? spare : static_cast<stream*>(std::malloc(sizeof(stream) + FILE_BUFFER_BYTES));
    spare = nullptr;
    if (!s) {
        (void)dos::close(r.ax);
        return nullptr;
    }
    *s = stream{static_cast<int>(r.ax), mode[0] == 'w', false, false, false, false, false, EOF, 0, 0,
                FILE_BUFFER_BYTES, reinterpret_cast<char*>(s + 1)};
    return as_file(s);
}

int fclose(std::FILE* f) {
    stream* s = as_stream(f);
    int result = flush(s);
    if (s->buffer != reinterpret_cast<char*>(s + 1)) return result;  // a standard stream stays
    if (!dos::close(static_cast<unsigned>(s->handle))) result = EOF;
    if (spare) std::free(spare);
    spare = s;
    return result;
}

int fflush(std::FILE* f) {
    if (!f) {
        flush_standard(nullptr);
        return standard_out.failed || standard_err.failed ? EOF : 0;
    }
    return flush(as_stream(f));
}

int ferror(std::FILE* f) { return as_stream(f)->failed ? 1 : 0; }

int getc(std::FILE* f) { return crt::get(as_stream(f)); }
int fgetc(std::FILE* f) { return crt::get(as_stream(f)); }

int ungetc(int c, std::FILE* f) {
    if (c == EOF) return EOF;
    stream* s = as_stream(f);
    s->pushed = static_cast<unsigned char>(c);
    s->at_end = false;
    return s->pushed;
}

int fputs(const char* text, std::FILE* f) {
    stream* s = as_stream(f);
    put(s, text, crt::length_of(text));
    if (s->unbuffered) flush(s);
    return s->failed ? EOF : 0;
}

int puts(const char* text) {
    const std::size_t n = crt::length_of(text);
    crt::put_line(text, n, !crt::find_byte(text, '\n', n));
    return standard_out.failed ? EOF : 0;
}

size_t fwrite(const void* data, size_t size, size_t count, std::FILE* f) {
    stream* s = as_stream(f);
    put(s, static_cast<const char*>(data), static_cast<unsigned long>(size) * count);
    if (s->unbuffered) flush(s);
    return s->failed ? 0 : count;
}

size_t fread(void* data, size_t size, size_t count, std::FILE* f) {
    stream* s = as_stream(f);
    char* out = static_cast<char*>(data);
    const unsigned long want = static_cast<unsigned long>(size) * count;
    unsigned long got = 0;
    for (int c; got < want && (c = crt::get(s)) != EOF;) out[got++] = static_cast<char>(c);
    return size ? got / size : 0;
}

int fseek(std::FILE* f, long offset, int whence) {
    stream* s = as_stream(f);
    if (flush(s) != 0) return -1;
    // Bytes held but not read yet lie ahead of DOS's position.
    if (whence == SEEK_CUR && !s->writing) offset -= static_cast<long>(s->held - s->next) + (s->pushed != EOF);
    unsigned long at;
    if (!dos::seek(static_cast<unsigned>(s->handle), static_cast<unsigned>(whence), static_cast<unsigned long>(offset), at))
        return -1;
    s->next = s->held = 0;
    s->pushed = EOF;
    s->at_end = false;
    return 0;
}

long ftell(std::FILE* f) {
    stream* s = as_stream(f);
    unsigned long position;
    if (!dos::seek(static_cast<unsigned>(s->handle), SEEK_CUR, 0, position)) return -1;
    const long at = static_cast<long>(position);
    if (s->writing) return at + static_cast<long>(s->next);
    return at - static_cast<long>(s->held - s->next) - (s->pushed != EOF);
}

void rewind(std::FILE* f) {
    (void)fseek(f, 0, SEEK_SET);
    as_stream(f)->failed = false;
}

int vfprintf(std::FILE* f, const char* format_text, va_list args) {
    return print_to(as_stream(f), format_text, args);
}

int printf(const char* format_text, ...) {
    va_list args;
    va_start(args, format_text);
    const int n = print_to(&standard_out, format_text, args);
    va_end(args);
    return n;
}

int vsnprintf(char* out, size_t size, const char* format_text, va_list args) {
    sink k{nullptr, out, size ? out + size - 1 : out, 0};
    const long n = format(k, format_text, args);
    if (size) *k.at = '\0';
    return static_cast<int>(n);
}

int snprintf(char* out, size_t size, const char* format_text, ...) {
    va_list args;
    va_start(args, format_text);
    const int n = vsnprintf(out, size, format_text, args);
    va_end(args);
    return n;
}

}  // extern "C"
