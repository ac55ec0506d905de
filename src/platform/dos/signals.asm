; Ctrl-C and critical errors: the handlers, which DOS calls with registers
; of its own, and the calls that set them, in assembly. The compiled code
; runs in real mode with 32-bit operands (g++ -m16) on SS = DS = ES.
bits 16
cpu 386

extern dos_break, data_seg, child_running

; The handlers are in place before main: the start-up runs this with the
; constructors.
section .init_array progbits alloc write align=4
    dd dos_install_handlers

section .text align=1

old_break dd 0

; void dos_install_handlers(void)
; Ctrl-C ends MOVRA through dos_break (files cleaned up); while a program
; runs it gets DOS's own handling. A critical error fails the call instead
; of asking Abort, Retry, Fail.
global dos_install_handlers
dos_install_handlers:
    push es
    push ebx
    mov ax, 0x3523
    int 0x21
    mov [cs:old_break], bx
    mov [cs:old_break + 2], es
    pop ebx
    pop es
    push ds
    push cs
    pop ds
    mov dx, break_handler
    mov ax, 0x2523
    int 0x21
    mov dx, critical_handler
    mov ax, 0x2524
    int 0x21
    pop ds
    o32 ret

break_handler:
    cmp byte [cs:child_running], 0
    jne .child
    mov ax, [cs:data_seg]
    mov ds, ax
    mov es, ax
    and esp, 0xFFFF
    call dword dos_break        ; never returns
.child:
    jmp far [cs:old_break]

critical_handler:
    mov al, 3                   ; fail the call
    iret
