/* MOVRA.EXE: a small-model MZ program. The code segment comes first, the
   data segment (read-only data, constructors, data, zeroed data, stack)
   follows on a paragraph boundary, and the heap grows above the stack. The
   MZ header is written here, so no other tool is needed. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
/* The stack: a chain of needs NEEDS_DEPTH_MAX (32) deep takes about 450
   bytes a level (the search that a level holds lies on the heap), the
   deepest work below its last level the reserve that dos_check_stack keeps
   (platform/dos/process.cc), with about 3 KB to spare. A link may set a
   smaller one. */
STACK_SIZE = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x6000;

SECTIONS
{
  .header 0x20000 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__image_size % 512)
    SHORT((__image_size + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT(__extra_paras)
    SHORT(0xFFFF)
    SHORT(__code_paras)
    SHORT(__stack_top)
    SHORT(0)
    SHORT(_start)
    SHORT(0)
    SHORT(0x1C)
    SHORT(0)
    LONG(0)
  }
  .text 0 : AT(32) {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paras = SIZEOF(.text) / 16;
  /* Offset 0 to 15 of the data segment hold nothing, so no object sits at
     a null pointer. */
  .data 16 : AT(32 + SIZEOF(.text) + 16) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(4);
  }
  /* Buffers that are always written before they are read stay out of the
     zeroed data: clearing 13 KB more at every start costs a slow machine
     milliseconds. */
  .noinit (NOLOAD) : {
    *(.bss.*catalog_text* .bss.*lsm_value* .bss.*output_buffer*)
    . = ALIGN(4);
  }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_limit = __bss_end;
  __stack_top = ALIGN(__bss_end + STACK_SIZE, 16);
  __data_paras = __stack_top / 16;
  __image_size = 32 + SIZEOF(.text) + 16 + SIZEOF(.data);
  __extra_paras = MAX(__code_paras + __data_paras - (SIZEOF(.text) + 16 + SIZEOF(.data) + 15) / 16, 1);
  ASSERT(SIZEOF(.text) <= 0x10000, "MOVRA.EXE: the code does not fit in one segment")
  ASSERT(__stack_top <= 0xF000, "MOVRA.EXE: the data leave no room for a heap")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}
