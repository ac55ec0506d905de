; The floor of MOVRA /CHECK *: search the store for its folders; for each,
; read its DEPENDS.TXT, ask DOS whether each named package's folder is
; there, ask for its DEPENDS.BAT, and write the verdict as one line.
;   CHECK C:\DOS\PACKAGES
%include "common.inc"

start:  mov     si, 81h
        mov     di, store
        call    next_arg
        mov     si, store       ; the length of the store's path
        mov     di, path
        call    copy_str
        mov     [store_end], di
        mov     si, all
        call    copy_str
        mov     dx, dta
        mov     ah, 1Ah
        int     21h
        mov     dx, path
        mov     cx, 33h
        mov     ah, 4Eh
        int     21h
        jc      .done
.entry: test    byte [dta + 15h], 10h
        jz      .next
        cmp     byte [dta + 1Eh], '.'
        je      .next
        call    check_one
.next:  mov     ah, 4Fh
        int     21h
        jnc     .entry
.done:  xor     al, al
        jmp     quit

; One package: the folder's name is in the DTA.
check_one:
        mov     di, [store_end]
        mov     al, '\'
        stosb
        mov     si, dta + 1Eh
        call    copy_str
        mov     [name_end], di
        mov     si, depends_txt
        call    copy_str
        mov     dx, path
        mov     ax, 3D00h
        int     21h
        jc      .bat
        mov     bx, ax
        mov     dx, text
        mov     cx, 512
        mov     ah, 3Fh
        int     21h
        jnc     .read
        xor     ax, ax
.read:  mov     si, ax
        mov     byte [text + si], 0
        mov     ah, 3Eh
        int     21h
        mov     si, text
.line:  cmp     byte [si], 0
        je      .bat
        mov     al, [si]
        cmp     al, 13
        je      .eol
        cmp     al, 10
        je      .eol
        cmp     al, '!'
        je      .mark
        cmp     al, '&'
        jne     .need
.mark:  inc     si
.need:  mov     di, [store_end]  ; STORE\NAME of the named package
        mov     al, '\'
        stosb
.copy:  lodsb
        cmp     al, 13
        je      .cut
        cmp     al, 10
        je      .cut
        test    al, al
        jz      .last
        stosb
        jmp     .copy
.last:  dec     si
.cut:   mov     byte [di], 0
        push    si
        mov     dx, path
        mov     ax, 4300h
        int     21h
        pop     si
.eol:   cmp     byte [si], 10
        jne     .line_end
        inc     si
.line_end:
        cmp     byte [si], 13
        je      .crlf
        jmp     .line
.crlf:  inc     si
        jmp     .eol
.bat:   mov     di, [store_end]   ; STORE\NAME\DEPENDS.BAT
        mov     al, '\'
        stosb
        mov     si, dta + 1Eh
        call    copy_str
        mov     si, depends_bat
        call    copy_str
        mov     dx, path
        mov     ax, 4300h
        int     21h
        mov     dx, verdict
        mov     cx, verdict_len
        call    write_out
        ret

all:         db      "\*.*", 0
depends_txt: db      "\DEPENDS.TXT", 0
depends_bat: db      "\DEPENDS.BAT", 0
verdict:     db      "Dependencies met or there aren't dependencies.", 13, 10
verdict_len  equ     $ - verdict

section .bss
store_end: resw  1
name_end:  resw  1
dta:       resb  64
store:     resb  128
path:      resb  160
text:      resb  514
