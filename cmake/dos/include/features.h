/* libstdc++'s configuration asks glibc for its version; newlib has none. */
#pragma once
#define __GLIBC_PREREQ(major, minor) 0
