// The C library's streams as the DOS platform reads and writes them
// directly: a text file's lines from its buffer, and standard output's
// lines into its buffer.
#pragma once

#include <cstddef>
#include <cstdio>

namespace crt {

// A std::FILE: a DOS handle with one buffer.
struct stream {
    int handle;
    bool writing;        // else reading
    bool text;           // a line feed goes out as CR LF
    bool line_buffered;  // written out at each line end
    bool unbuffered;     // written out at the end of each call
    bool failed;
    bool at_end;
    int pushed;          // a byte given back by ungetc, or EOF
    unsigned next;       // reading: the next byte held; writing: bytes held
    unsigned held;       // reading: bytes held
    unsigned size;
    char* buffer;
};

inline stream* as_stream(std::FILE* f) { return reinterpret_cast<stream*>(f); }

// Reads the file's next piece into the buffer, which has been read whole;
// false at the file's end or on an error.
bool refill(stream* s);

// The next byte (one given back first), or EOF.
int get(stream* s);

// Writes n bytes of text and a line end to standard output. `plain`: the
// text holds no line end of its own.
void put_line(const char* text, std::size_t n, bool plain);

}  // namespace crt
