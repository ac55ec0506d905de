; The floor of MOVRA /DISPLAY *: search the store for every entry with the
; package mask, and write each folder's name as one line.
;   DISPLAY C:\DOS\PACKAGES\*.*
%include "common.inc"

start:  mov     si, 81h
        mov     di, pattern
        call    next_arg
        mov     dx, dta
        mov     ah, 1Ah
        int     21h
        mov     dx, pattern
        mov     cx, 33h
        mov     ah, 4Eh
        int     21h
        jc      .done
.entry: test    byte [dta + 15h], 10h
        jz      .next
        cmp     byte [dta + 1Eh], '.'
        je      .next
        mov     di, dta + 1Eh
        mov     cx, 13
        xor     al, al
        repne   scasb
        dec     di
        mov     word [di], 0A0Dh
        lea     cx, [di + 2]
        sub     cx, dta + 1Eh
        mov     dx, dta + 1Eh
        call    write_out
.next:  mov     ah, 4Fh
        int     21h
        jnc     .entry
.done:  xor     al, al
        jmp     quit

section .bss
dta:     resb    64
pattern: resb    128
