; The floor of MOVRA /DESC NAME: look for NAME.LSM here, then in the
; store's appinfo folder; read the one found and write its description.
;   DESC NAME C:\DOS
%include "common.inc"

start:  mov     si, 81h
        mov     di, stem
        call    next_arg
        mov     di, dosdir
        call    next_arg
        mov     dx, dta
        mov     ah, 1Ah
        int     21h
        ; NAME.LSM in the current folder
        mov     di, path
        mov     si, stem
        call    copy_str
        mov     si, lsm
        call    copy_str
        mov     dx, path
        mov     cx, 27h
        mov     ah, 4Eh
        int     21h
        jnc     .found_here
        ; DOSDIR\APPINFO\NAME.LSM
        mov     di, path
        mov     si, dosdir
        call    copy_str
        mov     si, appinfo
        call    copy_str
        mov     bx, di          ; where the found name goes
        mov     si, stem
        call    copy_str
        mov     si, lsm
        call    copy_str
        push    bx
        mov     dx, path
        mov     cx, 27h
        mov     ah, 4Eh
        int     21h
        pop     di
        jc      .none
        mov     si, dta + 1Eh
        call    copy_str
        jmp     .open
.found_here:
        mov     di, path
        mov     si, dta + 1Eh
        call    copy_str
.open:  mov     dx, path
        mov     ax, 3D00h
        int     21h
        jc      .none
        mov     bx, ax
        mov     dx, text
        mov     cx, 4000
        mov     ah, 3Fh
        int     21h
        jc      .none
        mov     si, ax          ; bytes read
        mov     ah, 3Eh
        int     21h
        mov     byte [text + si], 0
        ; the line that begins with the field's name and a colon
        mov     si, text
.line:  mov     di, field
        mov     bx, si
.cmp:   mov     al, [di]
        test    al, al
        jz      .value
        cmp     al, [si]
        jne     .skip
        inc     si
        inc     di
        jmp     .cmp
.skip:  mov     si, bx
.eol:   lodsb
        test    al, al
        jz      .none
        cmp     al, 10
        jne     .eol
        jmp     .line
.value: cmp     byte [si], ' '
        jne     .end
        inc     si
        jmp     .value
.end:   mov     dx, si
.scan:  lodsb
        cmp     al, 13
        je      .write
        cmp     al, 10
        je      .write
        test    al, al
        jnz     .scan
.write: dec     si
        mov     word [si], 0A0Dh
        lea     cx, [si + 2]
        sub     cx, dx
        call    write_out
        xor     al, al
        jmp     quit
.none:  mov     al, 1
        jmp     quit

lsm:     db      ".LSM", 0
appinfo: db      "\APPINFO\", 0
field:   db      "Description:", 0

section .bss
dta:     resb    64
stem:    resb    128
dosdir:  resb    128
path:    resb    160
text:    resb    4002
